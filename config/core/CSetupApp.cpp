/*
 * Runs the setup program: it applies command-line keywords that change the service's registry
 * settings, virtual ports, logging and processes, and it opens the configuration sheet when
 * nothing was asked for or when a keyword asks for it. ProcessCommandLine matches each argument
 * against the Keywords table and calls the handler of the first matching entry; that entry's Then
 * value decides whether to go on, end the run, or open the sheet. InitInstance then starts the
 * window system, shows the sheet, and starts the service again once the sheet closes. Handlers
 * share state across arguments: m_force changes later initialise and log arguments, m_messageTitle
 * applies to later mbtext arguments, and m_write gathers the parts of writetrevaloreg arguments.
 * m_exitCode carries the result.
 */
#include "CSetupApp.h"

#include "RebootMarker.h"
#include "Root.h"
#include "ServiceSettings.h"
#include "SetupRegistry.h"
#include "SetupSettings.h"
#include "Clock.h"
#include "process/Process.h"
#include "registry/RegFile.h"
#include "registry/Registry.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

namespace reg = platform::reg;
using namespace SetupSettings;
using FlatbedSettings::kBarcodeEnabled;
using FlatbedSettings::kMRZValidation;
using FlatbedSettings::kSounder;
using SetupRegistry::OpenSection;
using SetupRegistry::ReadDword;
using SetupRegistry::ReadString;

namespace {

constexpr uint32_t kStopPauseMs = 500;        // after "stoptrevalo"
constexpr uint32_t kDelayMs = 5000;           // "delay"
constexpr uint32_t kBgrPauseMs = 2000;        // around the BGR report
constexpr uint32_t kTerminateWaitMs = 1000;   // after ending a process
constexpr uint32_t kCheckedPorts = 50;        // "checksafe"
// The first five virtual port indexes, 0 to 4, have their COM database bit cleared.
constexpr uint32_t kUninstalledPorts = 5;     // "uninstall": the host's and four BGRs'
// Caps the list of names InitialisePorts has handed out, against which later readers are checked.
constexpr size_t kAssignedNames = 6;
// Byte limits passed to ReadString, each counting the terminating zero.
constexpr uint32_t kPortNameBytes = 128;      // a stored port name, with its zero
constexpr uint32_t kQlTextBytes = 512;        // a stored upgrade version or path, with its zero
constexpr uint32_t kLogDirectoryBytes = 512;
// A marker, not a level: WriteLogValues keeps the stored level for it, or sets every bit when
// forced.
constexpr uint32_t kKeepLevel = 255;          // "log=on": the stored level

// Characters trimmed from a keyword's value: blanks, '=', newline and double quote.
const char* const kBlanksAndEquals = " =\n\"";
const char* const kNameTrims = ";:/=-# \t";

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips the given characters from both ends; text made only of them gives an empty string, and
// Trim(" =COM5 ", " =") gives "COM5".
std::string Trim(const std::string& s, const char* chars)
{
    const size_t begin = s.find_first_not_of(chars);
    if (begin == std::string::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(chars) - begin + 1);
}

// A decimal number as the C library's atoi reads one: leading white space, a
// sign, digits up to the first other character; 0 when there are none.
uint32_t Decimal(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    uint32_t n = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        n = n * 10 + static_cast<uint32_t>(s[i] - '0');
    // A negative number wraps round: "-1" gives 4294967295. Too many digits wrap modulo 2^32 in
    // the same way.
    return negative ? 0u - n : n;
}

// The first n characters of both texts are equal (a shorter text counts as
// ending there).
bool Matches(const std::string& text, const char* keyword, size_t n)
{
    // substr returns the whole text when it is shorter than n, so "log" matches keyword "log" at n
    // 3, while "lo" does not.
    return text.substr(0, n) == std::string(keyword).substr(0, n);
}

std::string Absolute(const std::string& path)
{
    // Empty and already absolute paths come back unchanged.
    if (path.empty() || path[0] == '/')
        return path;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    // A path that cannot be resolved against the current directory is returned as given.
    return ec ? path : p.lexically_normal().string();
}

} // namespace

CSetupApp::CSetupApp(IServiceControl& service, IPortSystem& ports, IBgrLink& bgr, IUserInterface& ui)
    : m_service(service), m_ports(ports), m_bgr(bgr), m_ui(ui)
{
}

const std::vector<CSetupApp::Keyword>& CSetupApp::Keywords()
{
    // Each entry holds the keyword, the number of leading characters compared (0 means the whole
    // argument must match exactly), an optional alternative keyword with its own count, the
    // characters trimmed from the value, whether the value keeps its typed case, the handler, and
    // what follows. The value is whatever follows the compared characters: "mbtitle=Hello"
    // compared at 7 leaves "=Hello", which trims to "Hello". A count longer than the keyword, as
    // with stoptrevalo, accepts only the keyword itself.
    static const std::vector<Keyword> table = {
        {"uninstall", 0, nullptr, 0, "", false, &CSetupApp::Uninstall, Then::End},
        {"initrebootreq", 13, nullptr, 0, "", false, &CSetupApp::InitRebootReq, Then::Next},
        {"hhpon", 5, nullptr, 0, "", false, &CSetupApp::HhpOn, Then::Next},
        {"hhpoff", 6, nullptr, 0, "", false, &CSetupApp::HhpOff, Then::Next},
        {"deskoon", 7, nullptr, 0, "", false, &CSetupApp::DeskoOn, Then::Next},
        {"deskooff", 8, nullptr, 0, "", false, &CSetupApp::DeskoOff, Then::Next},
        {"sita", 4, nullptr, 0, "", false, &CSetupApp::Sita, Then::Next},
        {"arinc", 5, nullptr, 0, "", false, &CSetupApp::Arinc, Then::Next},
        {"mbtitle", 7, nullptr, 0, "=", true, &CSetupApp::MbTitle, Then::Next},
        {"mbtext", 6, nullptr, 0, "=", true, &CSetupApp::MbText, Then::Next},
        {"writetrevaloreg", 15, nullptr, 0, "", true, &CSetupApp::WriteTrevaloReg, Then::EndIf},
        {"full", 4, nullptr, 0, "=", false, &CSetupApp::Full, Then::SheetIf},
        {"upgradeql", 9, nullptr, 0, kBlanksAndEquals, true, &CSetupApp::UpgradeQl, Then::Next},
        {"kw6", 3, nullptr, 0, "=", true, &CSetupApp::Kw6, Then::SheetIf},
        {"passthru", 8, nullptr, 0, "=", false, &CSetupApp::PassThru, Then::Next},
        {"initialise", 10, nullptr, 0, "", false, &CSetupApp::Initialise, Then::Next},
        {"load", 4, nullptr, 0, "", false, &CSetupApp::Load, Then::Next},
        {"save", 4, nullptr, 0, "", false, &CSetupApp::Save, Then::Next},
        {"starttrevalo", 12, nullptr, 0, "", false, &CSetupApp::StartTrevalo, Then::Next},
        {"stoptrevalo", 12, nullptr, 0, "", false, &CSetupApp::StopTrevalo, Then::Next},
        {"delay", 5, nullptr, 0, "", false, &CSetupApp::Delay, Then::Next},
        {"freeport", 8, nullptr, 0, kNameTrims, false, &CSetupApp::FreePort, Then::Next},
        {"force", 5, nullptr, 0, "", false, &CSetupApp::Force, Then::Next},
        {"log", 3, nullptr, 0, kBlanksAndEquals, false, &CSetupApp::Log, Then::Next},
        {"flatbedbarcode=on", 17, nullptr, 0, "", false, &CSetupApp::FlatbedBarcodeOn, Then::Next},
        {"flatbedbarcode=off", 18, nullptr, 0, "", false, &CSetupApp::FlatbedBarcodeOff, Then::Next},
        {"flatbedsounder=on", 17, "flatbedsound=on", 15, "", false, &CSetupApp::FlatbedSounderOn, Then::Next},
        {"flatbedsounder=off", 18, "flatbedsound=off", 16, "", false, &CSetupApp::FlatbedSounderOff, Then::Next},
        {"flatbedmrzvalidation=on", 23, nullptr, 0, "", false, &CSetupApp::FlatbedMrzValidationOn, Then::Next},
        {"flatbedmrzvalidation=off", 24, nullptr, 0, "", false, &CSetupApp::FlatbedMrzValidationOff, Then::Next},
        {"flatbed=on", 10, nullptr, 0, "", false, &CSetupApp::FlatbedOn, Then::Next},
        {"flatbed=off", 11, nullptr, 0, "", false, &CSetupApp::FlatbedOff, Then::Next},
        {"version", 7, nullptr, 0, kNameTrims, false, &CSetupApp::Version, Then::Next},
        {"checksafe", 9, nullptr, 0, "", false, &CSetupApp::CheckSafe, Then::End},
        {"upgradebgr", 10, nullptr, 0, "", false, &CSetupApp::UpgradeBgr, Then::End},
        {"starttypemorph", 14, nullptr, 0, "", false, &CSetupApp::StartTypeMorph, Then::Next},
        {"stoptypemorph", 13, nullptr, 0, "", false, &CSetupApp::StopTypeMorph, Then::Next},
    };
    return table;
}

// Returns false in every case; the outcome reaches the caller through m_exitCode.
bool CSetupApp::InitInstance(const std::vector<std::string>& args)
{
    // The sheet is wanted only when ProcessCommandLine returns 0: with no arguments, or after a
    // full or kw6 argument whose handler succeeded.
    const bool sheet = ProcessCommandLine(args) == 0;
    // Without a display the run ends with what the commands left (a run with
    // nothing to do ends with kExitNoDisplay).
    if (sheet && !StartWindowSystem()) {
        m_ui.Note(std::string(kAppTitle) + ": no display: the configuration window cannot open.");
        // Only a run without arguments gets kExitNoDisplay here; with arguments, the code the
        // commands left stands.
        if (args.empty())
            m_exitCode = kExitNoDisplay;
    }
    // RunSheet is called only when the window system is actually running.
    const bool shown = sheet && m_windowSystem == WindowSystem::Running && RunSheet();
    // Also ends a window system that a file dialog started during the commands.
    EndWindowSystem();
    if (shown) {
        // Whatever closed the sheet, the service runs again.
        platform::SleepMs(kSheetClosedPauseMs);
        m_service.StartTrevaloService();
        platform::SleepMs(kSheetStartedPauseMs);
        // Once the sheet has been shown, the run ends with 0 whatever the commands set earlier.
        m_exitCode = 0;
    }
    return false;
}

bool CSetupApp::StartWindowSystem()
{
    // Decided once: Running or Unavailable is cached until EndWindowSystem resets the state, so an
    // unavailable display is not tried again in the same run.
    if (m_windowSystem == WindowSystem::NotStarted) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A display needs DISPLAY or WAYLAND_DISPLAY set to a non-empty value, as well as a sheet
        // whose Start succeeds.
        const bool display = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
        m_windowSystem = display && m_sheet != nullptr && m_sheet->Start() ? WindowSystem::Running
                                                                             : WindowSystem::Unavailable;
    }
    return m_windowSystem == WindowSystem::Running;
}

void CSetupApp::EndWindowSystem()
{
    if (m_windowSystem == WindowSystem::Running)
        m_sheet->End();
    m_windowSystem = WindowSystem::NotStarted;
}

CSetupApp::FileChoice CSetupApp::ChooseFile(const IUserInterface::FileDialog& dialog, std::string& path)
{
    // Without a sheet object the window system is skipped and the UI's dialog is asked straight
    // away.
    if (m_sheet != nullptr && !StartWindowSystem()) {
        m_ui.Note(std::string(kAppTitle) + ": no display: the file dialog cannot open.");
        m_exitCode = kExitNoDisplay;
        return FileChoice::NoDisplay;
    }
    return m_ui.ChooseFile(dialog, path) ? FileChoice::Chosen : FileChoice::Cancelled;
}

bool CSetupApp::RunSheet()
{
    // An empty name for virtual port 0 means the ports cannot be found; the run ends with -1 and
    // no sheet.
    if (m_ports.GetVirtualPortName(0).empty()) {
        m_ui.MessageBox("Unable to locate Tarsel Serial Port. Administrative Privileges required...",
                        "Tarsel Serial Setup", IUserInterface::Icon::Warning);
        m_exitCode = -1;
        return false;
    }
    reg::Key settings;
    uint32_t passThru = 0;
    // The warning appears only when the Settings section opens and PassThru reads as non-zero; a
    // missing value shows nothing.
    if (OpenSection(kSettings, false, settings) == reg::kSuccess &&
        ReadDword(settings, Settings::PassThru.name, passThru) && passThru != 0)
        m_ui.MessageBox("Warning - PASSTHRU Enabled", kAppTitle, IUserInterface::Icon::Warning);
    // Closed before Show so the key is not held open while the sheet is shown.
    settings.Close();
    m_sheet->Show(*this);
    return true;
}

// Returns 0 when the sheet should open and 1 when the run should end.
int CSetupApp::ProcessCommandLine(const std::vector<std::string>& args)
{
    // No elevation on this platform: a user without the rights does nothing.
    if (!IsUserAdmin()) {
        m_ui.Note(std::string(kAppTitle) + ": administrator rights are needed (run it as root).");
        m_exitCode = kExitNotAdministrator;
        return 1;
    }
    if (args.empty())
        return 0;
    for (const std::string& raw : args) {
        std::string typed = raw;
        // One leading '-' or '/' is dropped before matching, so "/Log=on" is handled as "log=on".
        if (!typed.empty() && (typed[0] == '-' || typed[0] == '/'))
            typed.erase(0, 1);
        // Compared with its case as typed and skipped without a handler.
        if (typed == "NOEL")
            continue;
        Argument arg;
        arg.typed = typed;
        arg.lower = Lower(typed);
        // Only the first matching entry runs; the break after the switch moves on to the next
        // argument, and an argument that matches no entry is ignored.
        for (const Keyword& k : Keywords()) {
            size_t compared = 0;
            if (k.compared == 0) {
                if (arg.lower != k.text)
                    continue;
                // For an exact match the value is empty, because everything was compared.
                compared = arg.lower.size();
            } else if (Matches(arg.lower, k.text, k.compared)) {
                compared = k.compared;
            } else if (k.alternative != nullptr && Matches(arg.lower, k.alternative, k.alternativeCompared)) {
                compared = k.alternativeCompared;
            } else {
                continue;
            }
            // Entries marked valueAsTyped keep the value's case, as in message texts and registry
            // names.
            const std::string& source = k.valueAsTyped ? arg.typed : arg.lower;
            // The min covers a count longer than the argument: "stoptrevalo" has 11 characters but
            // is compared at 12.
            arg.value = Trim(source.substr(std::min(compared, source.size())), k.trims);
            const bool result = (this->*k.handler)(arg);
            // End stops at once; SheetIf opens the sheet when the handler succeeds; EndIf ends the
            // run when it succeeds; otherwise the next argument is processed.
            switch (k.then) {
            case Then::Next: break;
            case Then::End: return 1;
            case Then::SheetIf:
                if (result)
                    return 0;
                break;
            case Then::EndIf:
                if (result)
                    return 1;
                break;
            }
            break;
        }
    }
    // Every argument was handled without opening the sheet, so the run ends.
    return 1;
}

// --- Keywords ---------------------------------------------------------------

bool CSetupApp::Uninstall(const Argument&)
{
    // The service is stopped before it is deleted.
    m_service.StopTrevaloService();
    m_service.DeleteTrevaloService();
    for (uint32_t i = 0; i < kUninstalledPorts; ++i) {
        const std::string name = m_ports.GetVirtualPortName(i);
        // Ports without a name are skipped; the others have their COM database bit cleared.
        if (!name.empty())
            m_ports.SetComDbBit(name, false);
    }
    return true;
}

bool CSetupApp::InitRebootReq(const Argument&) { return RebootMarker::Set(platform::ProgramDirectory()); }

// create is true only for the flatbed switches; the Settings switches need the section to exist
// already.
bool CSetupApp::SetSwitch(const char* section, const char* name, uint32_t value, bool create)
{
    reg::Key key;
    if (OpenSection(section, create, key) != reg::kSuccess)
        return false;
    key.SetDword(name, value);
    key.Close();
    // The key is closed before the restart so the service reads the new value; true is returned
    // whatever SetDword returned.
    m_service.Restart();
    return true;
}

bool CSetupApp::HhpOn(const Argument&) { return SetSwitch(kSettings, Settings::ManageHHPHID.name, 1, false); }
bool CSetupApp::HhpOff(const Argument&) { return SetSwitch(kSettings, Settings::ManageHHPHID.name, 0, false); }
bool CSetupApp::DeskoOn(const Argument&) { return SetSwitch(kSettings, Settings::Manage0744.name, 1, false); }
bool CSetupApp::DeskoOff(const Argument&) { return SetSwitch(kSettings, Settings::Manage0744.name, 0, false); }

bool CSetupApp::SetFormat(uint32_t format)
{
    reg::Key settings;
    if (OpenSection(kSettings, false, settings) != reg::kSuccess)
        return false;
    settings.SetDword(Settings::Format.name, format);
    // Each format kind subkey that exists has its parsing and output type reset to 0; missing
    // kinds are skipped. Unlike SetSwitch, the service is not restarted.
    for (uint32_t n = 0; n < Settings::KindCount; ++n) {
        reg::Key kind;
        if (settings.OpenSubKey(std::to_string(n), reg::kKeyAllAccess, kind) != reg::kSuccess)
            continue;
        kind.SetDword(Settings::ParsingName, 0);
        kind.SetDword(Settings::OutputTypeName, 0);
    }
    return true;
}

bool CSetupApp::Sita(const Argument&) { return SetFormat(1); }
bool CSetupApp::Arinc(const Argument&) { return SetFormat(0); }

bool CSetupApp::MbTitle(const Argument& arg)
{
    // Kept for the mbtext arguments that follow, so "mbtitle=..." must come before "mbtext=...".
    m_messageTitle = arg.value;
    return true;
}

bool CSetupApp::MbText(const Argument& arg)
{
    // An empty title falls back to the application's title.
    m_ui.MessageBox(arg.value, m_messageTitle.empty() ? kAppTitle : m_messageTitle, IUserInterface::Icon::None);
    return true;
}

bool CSetupApp::WriteTrevaloReg(const Argument& arg)
{
    // 15 is the length of "writetrevaloreg"; what follows names the part, such as "key", "name",
    // "string" or "dword".
    const std::string lower = arg.lower.substr(std::min<size_t>(15, arg.lower.size()));
    const std::string typed = arg.typed.substr(std::min<size_t>(15, arg.typed.size()));
    // The value is cut from the typed text so that names and strings keep their case; only the
    // part word is matched in lower case.
    auto valueAfter = [&typed](size_t n) { return Trim(typed.substr(std::min(n, typed.size())), "="); };
    if (Matches(lower, "key", 3)) {
        const std::string sub = valueAfter(3);
        // Only the Parameters key or a key below it: a value not led by '\'
        // would name a sibling of Parameters.
        if (!sub.empty() && sub[0] != '\\')
            return false;
        std::string path = std::string(kParametersKey) + sub;
        // Each doubled backslash is collapsed and the search starts again, so any run of
        // backslashes ends up as one.
        for (size_t at; (at = path.find("\\\\")) != std::string::npos;)
            path.erase(at, 1);
        m_write.key = path;
        m_write.keyGiven = true;
    } else if (Matches(lower, "name", 4)) {
        m_write.name = valueAfter(4);
        m_write.nameGiven = true;
    } else if (Matches(lower, "string", 6)) {
        m_write.text = valueAfter(6);
        m_write.isDword = false;
        m_write.valueGiven = true;
    } else if (Matches(lower, "dword", 5)) {
        // Text that is not a number stores 0.
        m_write.number = Decimal(valueAfter(5));
        m_write.isDword = true;
        m_write.valueGiven = true;
    } else {
        return false;
    }
    // Parts arrive as separate arguments and gather in m_write; until key, name and value have all
    // been given this returns false, so the EndIf entry lets the following arguments run.
    if (!m_write.keyGiven || !m_write.nameGiven || !m_write.valueGiven)
        return false;
    reg::Key key;
    // The key is created when it is missing; once all three parts are known, every further part
    // argument writes again.
    if (reg::Key::Create(reg::Hive::LocalMachine, m_write.key, reg::kKeyAllAccess, key) == reg::kSuccess) {
        if (m_write.isDword)
            key.SetDword(m_write.name, m_write.number);
        else
            key.SetString(m_write.name, m_write.text);
    }
    return true;
}

bool CSetupApp::Full(const Argument& arg)
{
    reg::Key key;
    if (OpenSection(kSettings, false, key) != reg::kSuccess)
        return false;
    // The value is lower case here, so "ON" counts as "on"; other text is read as a decimal,
    // "full=3" giving 3 and "full=x" giving 0.
    const uint32_t value = arg.value == "on" ? 1 : arg.value == "off" ? 0 : Decimal(arg.value);
    key.SetDword(kFullOptions, value);
    // A non-zero value returns true, which opens the sheet through SheetIf.
    return value != 0;
}

bool CSetupApp::UpgradeQl(const Argument& arg)
{
    reg::Key key;
    if (OpenSection(kSettings, true, key) != reg::kSuccess)
        return false;
    // The flag is cleared first and set again at the end only when a version and a path are both
    // stored.
    key.SetDword(Settings::QLUpgrade.name, 0);
    const std::string lower = Lower(arg.value);
    // "off" or an empty value leaves the flag cleared; "on" keeps the stored fields and only
    // checks them again.
    if (!arg.value.empty() && lower != "off") {
        if (lower != "on") {
            // Version, path, loader version, loader path; an empty or missing
            // field deletes its value. Paths are kept absolute.
            const char* const names[] = {Settings::QLVersion.name, Settings::QLPath.name,
                                         Settings::QLLoaderVersion.name, Settings::QLLoaderPath.name};
            const bool isPath[] = {false, true, false, true};
            size_t pos = 0;
            // "1.2,/opt/ql,,ldr" stores version "1.2" and path "/opt/ql", deletes the loader
            // version for the empty field, and stores the loader path as the absolute form of
            // "ldr"; fields missing at the end are deleted.
            for (size_t i = 0; i < 4; ++i) {
                std::string field;
                // A comma at the current position is an empty field, which deletes that value.
                if (pos < arg.value.size() && arg.value[pos] == ',') {
                    ++pos;
                } else if (pos < arg.value.size()) {
                    const size_t comma = arg.value.find(',', pos);
                    field = Trim(arg.value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos),
                                 "\"' ");
                    pos = comma == std::string::npos ? arg.value.size() : comma + 1;
                }
                if (field.empty())
                    key.DeleteValue(names[i]);
                else
                    key.SetString(names[i], isPath[i] ? Absolute(field) : field);
            }
        }
        std::string version;
        std::string path;
        if (ReadString(key, Settings::QLVersion.name, kQlTextBytes, version) && !version.empty() &&
            ReadString(key, Settings::QLPath.name, kQlTextBytes, path) && !path.empty())
            key.SetDword(Settings::QLUpgrade.name, 1);
    }
    key.Close();
    // The service restarts whatever the value was.
    m_service.Restart();
    return true;
}

// An empty value stays empty through Absolute, so the import opens a file dialog; a successful
// import opens the sheet through SheetIf.
bool CSetupApp::Kw6(const Argument& arg) { return ImportParsingFile(Absolute(arg.value)); }

bool CSetupApp::PassThru(const Argument& arg)
{
    reg::Key key;
    if (OpenSection(kSettings, false, key) != reg::kSuccess)
        return false;
    // The service is not restarted after this write.
    key.SetDword(Settings::PassThru.name, Decimal(arg.value));
    return true;
}

bool CSetupApp::Initialise(const Argument&)
{
    // Reads m_force as it stands, so "force" only counts when it comes before "initialise".
    InitialisePorts(m_force);
    return true;
}

bool CSetupApp::Load(const Argument&) { return LoadSaveSettings(true) == 0; }
bool CSetupApp::Save(const Argument&) { return LoadSaveSettings(false) == 0; }
bool CSetupApp::StartTrevalo(const Argument&) { return m_service.StartTrevaloService(); }

bool CSetupApp::StopTrevalo(const Argument&)
{
    const bool ok = m_service.StopTrevaloService();
    // Pauses after stopping even when the stop failed.
    platform::SleepMs(kStopPauseMs);
    return ok;
}

bool CSetupApp::Delay(const Argument&)
{
    platform::SleepMs(kDelayMs);
    return true;
}

bool CSetupApp::FreePort(const Argument& arg)
{
    // The value has already lost the kNameTrims characters; "freeport=com5" frees "COM5", and a
    // name without the COM prefix is refused.
    const std::string name = Upper(arg.value);
    if (name.compare(0, 3, "COM") != 0)
        return false;
    return m_ports.SetComDbBit(name, false);
}

bool CSetupApp::Force(const Argument&)
{
    // Affects only initialise and log arguments that come after it.
    m_force = true;
    return true;
}

bool CSetupApp::Log(const Argument& arg)
{
    const std::string v = Lower(arg.value);
    bool enabled = false;
    uint32_t level = 0;
    // "off" disables with level 0, while "0" disables with level 1 and is checked before the
    // single-digit case; "on" enables with the keep-level marker; one digit enables at that level,
    // so "log=3" gives 3 and "log=10" is refused.
    if (v == "off") {
        enabled = false;
        level = 0;
    } else if (v == "0") {
        enabled = false;
        level = 1;
    } else if (v == "on") {
        enabled = true;
        level = kKeepLevel;
    } else if (v.size() == 1 && std::isdigit(static_cast<unsigned char>(v[0]))) {
        enabled = true;
        level = static_cast<uint32_t>(v[0] - '0');
    } else {
        return false;
    }
    if (!SetLogging(enabled, level, m_force))
        return false;
    // The service restarts only when some section was written.
    m_service.Restart();
    return true;
}

bool CSetupApp::SetEngineBarcode(uint32_t value)
{
    reg::Key key;
    // The engine key is created when it is missing.
    if (reg::Key::Create(reg::Hive::LocalMachine, kEngineKey, reg::kKeyAllAccess, key) != reg::kSuccess)
        return false;
    key.SetDword(kBarcodeEnabled, value);
    key.Close();
    m_service.Restart();
    return true;
}

bool CSetupApp::FlatbedBarcodeOn(const Argument&) { return SetEngineBarcode(1); }
bool CSetupApp::FlatbedBarcodeOff(const Argument&) { return SetEngineBarcode(0); }
bool CSetupApp::FlatbedSounderOn(const Argument&) { return SetSwitch(kFlatbed, kSounder, 1, true); }
bool CSetupApp::FlatbedSounderOff(const Argument&) { return SetSwitch(kFlatbed, kSounder, 0, true); }
bool CSetupApp::FlatbedMrzValidationOn(const Argument&) { return SetSwitch(kFlatbed, kMRZValidation, 1, true); }
bool CSetupApp::FlatbedMrzValidationOff(const Argument&) { return SetSwitch(kFlatbed, kMRZValidation, 0, true); }
bool CSetupApp::FlatbedOn(const Argument&) { return SetSwitch(kSettings, Settings::FlatbedEnabled.name, 1, true); }
bool CSetupApp::FlatbedOff(const Argument&) { return SetSwitch(kSettings, Settings::FlatbedEnabled.name, 0, true); }

bool CSetupApp::Version(const Argument& arg)
{
    reg::Key key;
    if (OpenSection(kSettings, true, key) != reg::kSuccess)
        return false;
    // Stored in upper case; true only when the write succeeds.
    return key.SetString(kInstallVersion, Upper(arg.value)) == reg::kSuccess;
}

bool CSetupApp::CheckSafe(const Argument&)
{
    // Scans up to 50 virtual ports and stops at the first one without a name.
    for (uint32_t i = 0; i < kCheckedPorts; ++i) {
        const std::string name = m_ports.GetVirtualPortName(i);
        if (name.empty())
            break;
        if (!m_ports.IsPortFree(name)) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "Tarsel Serial Port %s must be closed before upgrade\n\rPlease close all "
                          "applications/services and then restart setup...",
                          name.c_str());
            m_ui.MessageBox(text, "Qel Setup", IUserInterface::Icon::Error);
            // The first port still in use ends the check; the keyword's End entry ends the run
            // either way.
            m_exitCode = kExitNoPortInUse;
            return false;
        }
    }
    m_exitCode = 0;
    return true;
}

bool CSetupApp::UpgradeBgr(const Argument&)
{
    // The service is stopped while the report is sent and started again whether or not it went
    // out, with a pause on each side.
    m_service.StopTrevaloService();
    platform::SleepMs(kBgrPauseMs);
    const bool sent = m_bgr.SendUpgradeReport();
    if (!sent)
        m_ui.MessageBox("Unable to communicate with BGR - please retry", "Qel Setup", IUserInterface::Icon::Error);
    platform::SleepMs(kBgrPauseMs);
    m_service.StartTrevaloService();
    return sent;
}

// Does nothing and succeeds.
bool CSetupApp::StartTypeMorph(const Argument&) { return true; }

bool CSetupApp::StopTypeMorph(const Argument&)
{
    const pid_t pid = FindProcessByName("TYPEMORPH.EXE");
    if (pid == 0)
        return false;
    platform::process::Process process;
    uint32_t error = 0;
    if (!platform::process::Process::Open(pid, process, error))
        return false;
    // Ends the process with exit code 0 and waits up to kTerminateWaitMs; true once the process
    // was opened, whatever the wait returned.
    process.Terminate(0);
    process.Wait(kTerminateWaitMs);
    return true;
}

// --- Ports and logging ------------------------------------------------------

std::string CSetupApp::NormalisePortName(const std::string& name)
{
    // Anything not starting with COM in any case, an empty name included, becomes "COM6";
    // otherwise only spaces are trimmed and the case is kept, so "com7 " gives "com7".
    if (name.size() < 3 || Upper(name.substr(0, 3)) != "COM")
        return "COM6";
    return Trim(name, " ");
}

void CSetupApp::InitialisePorts(bool force)
{
    reg::Key settings;
    if (OpenSection(kSettings, false, settings) != reg::kSuccess)
        return;
    std::vector<std::string> assigned;
    uint32_t index = 0;
    bool changed = false;

    uint32_t atbocr = 0;
    reg::Key host;
    // The host port takes virtual port 0 only when ATBOCR is non-zero and the Host section opens;
    // otherwise reader 1 gets port 0.
    if (ReadDword(settings, Settings::ATBOCR.name, atbocr) && atbocr != 0 &&
        OpenSection(kHost, false, host) == reg::kSuccess) {
        // The default stands when the stored value cannot be read.
        std::string stored = Settings::HostPortName.defaultValue;
        ReadString(host, Settings::HostPortName.name, kPortNameBytes, stored);
        const std::string current = NormalisePortName(m_ports.GetVirtualPortName(0));
        std::string wanted = NormalisePortName(stored);
        // With force, the stored name is applied as it is and nothing is recorded in assigned, so
        // no clash checks happen.
        if (!force) {
            // A name the port system cannot offer keeps the port's own.
            const std::string usable = m_ports.FindFreeComName(wanted, false);
            wanted = usable.empty() ? current : usable;
            assigned.push_back(wanted);
        }
        m_ports.RenameVirtualPort(current, wanted, 0);
        const std::string now = m_ports.GetVirtualPortName(0);
        // What the port reports is stored when it starts with COM; otherwise the name that was
        // asked for is stored.
        host.SetString(Settings::HostPortName.name, now.compare(0, 3, "COM") == 0 ? now : wanted);
        changed = true;
        // The readers take the indexes after the host port.
        index = 1;
    }

    reg::Key bgr;
    uint32_t count = 0;
    if (OpenSection(kBgr, false, bgr) == reg::kSuccess && ReadDword(bgr, Settings::BGRCount.name, count)) {
        // Virtual ports 1 to 4 serve the readers, whatever the count says.
        for (uint32_t n = 1; n <= std::min(count, kMaxBgrPorts); ++n) {
            char valueName[32];
            std::snprintf(valueName, sizeof valueName, kBgrPortFormat, n);
            std::string stored;
            ReadString(bgr, valueName, kPortNameBytes, stored);
            const std::string current = NormalisePortName(m_ports.GetVirtualPortName(index));
            std::string wanted = NormalisePortName(stored);
            if (!force) {
                std::string usable = m_ports.FindFreeComName(wanted, false);
                // A name already handed out, compared without case, is replaced by asking
                // FindFreeComName again with that name and true, and the scan starts over; the
                // loop ends on a name unlike every assigned one, or on an empty result, which
                // keeps the current name.
                for (size_t i = 0; !usable.empty() && i < assigned.size();) {
                    if (!assigned[i].empty() && Upper(assigned[i]) == Upper(usable)) {
                        usable = m_ports.FindFreeComName(usable, true);
                        i = 0;
                    } else {
                        ++i;
                    }
                }
                wanted = usable.empty() ? current : usable;
                // At most kAssignedNames names are recorded; later ones are no longer checked
                // against.
                if (assigned.size() < kAssignedNames)
                    assigned.push_back(wanted);
            }
            m_ports.RenameVirtualPort(current, wanted, static_cast<int>(index));
            const std::string now = m_ports.GetVirtualPortName(index);
            bgr.SetString(valueName, now.compare(0, 3, "COM") == 0 ? now : wanted);
            changed = true;
            ++index;
        }
    }

    // Any host or reader pass counts as a change, even one that left the name the same.
    if (changed) {
        settings.SetDword(kSetupRebootRequired, 1);
        m_ports.RestartVirtualPorts();
    }
}

// Without force, the stored size, generation count and directory are kept and the keep-level
// marker reads the stored level, falling back to 1 when enabling and 0 when not. With force, the
// defaults replace the stored values.
void CSetupApp::WriteLogValues(const reg::Key& key, bool enabled, uint32_t level, bool force)
{
    key.SetDword(kLogEnabled, enabled ? 1 : 0);
    uint32_t size = kDefaultLogMaxSize;
    uint32_t generations = kDefaultLogMaxGenerations;
    // The service's own default: the log directory of the machine root.
    std::string directory = platform::LogDirectory();
    if (force) {
        // "On" with force: every level, all bits set.
        if (level == kKeepLevel)
            level = 0xFFFFFFFF;
    } else {
        if (level == kKeepLevel && !ReadDword(key, kLogLevel, level))
            level = enabled ? 1 : 0;
        if (!ReadDword(key, kLogMaxSize, size))
            size = kDefaultLogMaxSize;
        if (!ReadDword(key, kLogMaxGenerations, generations))
            generations = kDefaultLogMaxGenerations;
        std::string stored;
        if (ReadString(key, kLogDirectory, kLogDirectoryBytes, stored) && !stored.empty())
            directory = stored;
    }
    // An enabled log needs a non-zero level, size and generation count; a stored 0 is raised.
    if (level == 0 && enabled)
        level = 1;
    if (size == 0 && enabled)
        size = kDefaultLogMaxSize;
    if (generations == 0 && enabled)
        generations = kDefaultLogMaxGenerations;
    key.SetDword(kLogLevel, level);
    key.SetDword(kLogMaxSize, size);
    key.SetDword(kLogMaxGenerations, generations);
    key.SetString(kLogDirectory, directory);
}

bool CSetupApp::SetLogging(bool enabled, uint32_t level, bool force)
{
    bool written = false;
    reg::Key key;
    // The Settings and flatbed sections are opened with create set and always receive the values
    // when they open.
    if (OpenSection(kSettings, true, key) == reg::kSuccess) {
        WriteLogValues(key, enabled, level, force);
        written = true;
    }
    // The BGR section is written only when logging is enabled or forced, so "log=off" without
    // force leaves its logging as it was.
    if (OpenSection(kBgr, true, key) == reg::kSuccess && (force || enabled)) {
        WriteLogValues(key, enabled, level, force);
        written = true;
    }
    if (OpenSection(kFlatbed, true, key) == reg::kSuccess) {
        WriteLogValues(key, enabled, level, force);
        written = true;
    }
    // True when at least one section was written.
    return written;
}

// --- The system -------------------------------------------------------------

pid_t CSetupApp::FindProcessByName(const std::string& name)
{
    // Compared without case and with a trailing ".EXE" dropped on both sides, so "APP.EXE" matches
    // an image file named "app" or "App.exe".
    std::string wanted = Upper(name);
    if (wanted.size() > 4 && wanted.compare(wanted.size() - 4, 4, ".EXE") == 0)
        wanted.resize(wanted.size() - 4);
    // An empty name finds nothing rather than matching every process.
    if (wanted.empty())
        return 0;
    for (const pid_t pid : platform::process::EnumProcesses()) {
        const std::string path = platform::process::ProcessImagePath(pid);
        if (path.empty())
            continue;
        std::string file = Upper(std::filesystem::path(path).filename().string());
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".EXE") == 0)
            file.resize(file.size() - 4);
        // The first match in enumeration order is returned; 0 means none was found.
        if (file == wanted)
            return pid;
    }
    return 0;
}

bool CSetupApp::IsUserAdmin()
{
    if (geteuid() == 0)
        return true;
    // The registry store and its directory (which holds the store's journal).
    const std::string store = platform::RegistryPath();
    const std::string root = platform::RootDirectory();
    // Without root, the user needs write and search access to the root directory, checked with the
    // effective ids.
    if (faccessat(AT_FDCWD, root.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    // A store that does not exist yet passes; an existing one must be writable.
    return faccessat(AT_FDCWD, store.c_str(), F_OK, AT_EACCESS) != 0 ||
           faccessat(AT_FDCWD, store.c_str(), W_OK, AT_EACCESS) == 0;
}

namespace {

// Rule files and settings files are read whole, up to 1 MiB.
constexpr size_t kMaxFileBytes = 1 << 20;
// Files holding more rules than this are refused whole.
constexpr size_t kMaxRules = 1024;

// A regular file of at most `limit` bytes, read whole; a FIFO or device is
// refused without blocking.
bool ReadRegularFile(const std::string& path, size_t limit, std::string& out)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; fstat then refuses
    // anything that is not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The size is checked before reading and again while reading, so a file that grows past the
    // limit fails.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= limit;
    out.clear();
    char buf[65536];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of file succeeds; a read error fails.
            ok = n == 0;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
        ok = out.size() <= limit;
    }
    close(fd);
    return ok;
}

std::string SettingsKeyName()
{
    // The full key name as a REG file writes it, used to limit an import to the Settings key.
    return std::string("HKEY_LOCAL_MACHINE\\") + SetupSettings::kParametersKey + "\\" + SetupSettings::kSettings;
}

} // namespace

// Rule files: one rule a line, "type, value, option" in hexadecimal, "//"
// starting a comment. Every format kind 0 to 6 whose section exists gets the
// same rules as type, option, 0, value.
bool CSetupApp::ImportParsingFile(const std::string& chosen)
{
    std::string path = chosen;
    if (path.empty()) {
        IUserInterface::FileDialog dialog;
        dialog.open = true;
        dialog.extension = "*.PAR";
        dialog.filter = "Tarsel Parsing Files (*.PAR)|*.PAR||";
        // A cancelled dialog, or one that cannot open without a display, imports nothing.
        if (ChooseFile(dialog, path) != FileChoice::Chosen)
            return false;
    }
    std::string text;
    if (!ReadRegularFile(path, kMaxFileBytes, text)) {
        m_ui.MessageBox("Unable to open file.", kAppTitle, IUserInterface::Icon::Error);
        return false;
    }
    std::vector<uint8_t> rules;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Lines are split on '\n' only; a trailing '\r' is trimmed below.
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (const size_t comment = line.find("//"); comment != std::string::npos)
            line.resize(comment);
        constexpr const char* kTrimmed = " \t\r,";
        const size_t last = line.find_last_not_of(kTrimmed);
        // Blank and comment-only lines are skipped.
        if (last == std::string::npos)
            continue;
        // Blanks, tabs, carriage returns and commas are trimmed from both ends.
        line = line.substr(0, last + 1).substr(line.find_first_not_of(kTrimmed));
        unsigned type = 0, value = 0, option = 0;
        // Lines that do not give three hexadecimal numbers are skipped silently.
        if (std::sscanf(line.c_str(), "%x, %x, %x", &type, &value, &option) != 3)
            continue;
        // Checked before adding, so exactly 1024 rules are accepted, and a 1025th aborts with
        // nothing written.
        if (rules.size() / 4 == kMaxRules) {
            m_ui.MessageBox("The file holds more than 1024 rules; nothing was imported.", kAppTitle,
                            IUserInterface::Icon::Error);
            return false;
        }
        // Each number is cut to a byte and stored as type, option, 0, value: "1A, 2B, 3C" becomes
        // 1A 3C 00 2B.
        rules.insert(rules.end(), {static_cast<uint8_t>(type), static_cast<uint8_t>(option), 0,
                                   static_cast<uint8_t>(value)});
    }
    const uint8_t none = 0;
    for (unsigned kind = 0; kind <= 6; ++kind) {
        platform::reg::Key key;
        if (SetupRegistry::OpenSection(std::string(SetupSettings::kSettings) + "\\" + std::to_string(kind), false,
                                       key) != platform::reg::kSuccess)
            continue;
        // With no rules, a zero-length value is written, with a pointer to a dummy byte given for
        // its data.
        key.SetValue("ParseString", platform::reg::kRegBinary, rules.empty() ? &none : rules.data(),
                     static_cast<uint32_t>(rules.size()));
    }
    return true;
}

// Settings files: the service's Settings key with its subkeys as a REG file.
// Both ways run in this process. The version values are carried in the file
// as ExportedVersion and ExportedBetaText (the live key keeps its own), and a
// load touches nothing outside Settings and never the target's version.
int CSetupApp::LoadSaveSettings(bool load)
{
    IUserInterface::FileDialog dialog;
    dialog.open = load;
    dialog.fileName = "Settings.Reg";
    dialog.extension = ".REG";
    dialog.filter = "Registry Files (*.REG) | *.REG | All Files (*.*) | *.* ||";
    dialog.overwritePrompt = true;
    std::string path;
    // When there is no display, ChooseFile has already set the exit code and nothing more is
    // reported.
    const FileChoice choice = ChooseFile(dialog, path);
    if (choice == FileChoice::Cancelled)
        m_ui.Note(std::string(kAppTitle) + (load ? ": no settings file was chosen; nothing was loaded."
                                                 : ": no settings file was chosen; nothing was saved."));
    // Always returns 0, so the load and save keywords always succeed.
    if (choice != FileChoice::Chosen)
        return 0;
    using namespace platform::reg;
    const std::string keyPath = std::string(SetupSettings::kParametersKey) + "\\" + SetupSettings::kSettings;
    if (!load) {
        ExportOptions options;
        // In the file, the version values are renamed to their exported names.
        options.renames = {{SetupSettings::kInstallVersion, "ExportedVersion"},
                           {SetupSettings::kBetaText, "ExportedBetaText"}};
        std::vector<uint8_t> file;
        const Status s = ExportRegFile(Hive::LocalMachine, keyPath, file, options);
        bool written = false;
        if (s == kSuccess) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            out.close();
            // Counts as written only when the stream is still good after close.
            written = static_cast<bool>(out);
        }
        if (written)
            m_ui.MessageBox("The settings were saved to " + path + ".", kAppTitle, IUserInterface::Icon::Information);
        else
            m_ui.MessageBox("Unable to save the settings to " + path + ".", kAppTitle, IUserInterface::Icon::Error);
        return 0;
    }
    std::string text;
    if (!ReadRegularFile(path, kMaxFileBytes, text)) {
        m_ui.MessageBox("Unable to open file.", kAppTitle, IUserInterface::Icon::Error);
        return 0;
    }
    ImportOptions options;
    // Keys outside Settings are not imported; they are listed back as skipped.
    options.filter = SettingsKeyName();
    // The target keeps its own version values, whatever the file holds.
    options.skipValues = {SetupSettings::kInstallVersion, SetupSettings::kBetaText};
    ImportReport report;
    const Status s = ImportRegFile(std::vector<uint8_t>(text.begin(), text.end()), report, options);
    if (s != kSuccess) {
        m_ui.MessageBox("Unable to load the settings from " + path + (report.error.empty() ? "" : " (" + report.error + ")") + ".",
                        kAppTitle, IUserInterface::Icon::Error);
        return 0;
    }
    std::string message = "The settings were loaded from " + path + ".";
    if (!report.skippedKeys.empty()) {
        message += "\nSkipped, outside " + options.filter + ":";
        for (const auto& key : report.skippedKeys)
            message += "\n" + key;
    }
    m_ui.MessageBox(message, kAppTitle, IUserInterface::Icon::Information);
    return 0;
}
