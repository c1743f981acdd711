// The command line as one table: arguments in, registry values, service calls
// with their clock times, the outcome and what was shown out.
#include "CSetupApp.h"
#include "QelsFakes.h"
#include "RebootMarker.h"
#include "TestRegistry.h"

#include "Clock.h"
#include "Root.h"
#include "TempRoot.h"
#include "process/Process.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using platform::testing::TempRoot;
using qels::testing::FakeBgrLink;
using qels::testing::FakePorts;
using qels::testing::FakeServiceControl;
using qels::testing::InjectedClock;
using qels::testing::ScriptedUserInterface;
using qels::testing::Create;
using qels::testing::kParams;
using qels::testing::kSettings;
using qels::testing::SetDword;
using qels::testing::SetString;
using qels::testing::Value;
namespace reg = platform::reg;

namespace {

// Registry key outside the Parameters tree where the flatbedbarcode switch is expected to store
// BarcodeEnabled.
const std::string kEngine = "SOFTWARE\\Tarsel\\Docuvane";
// Start time given to both the injected clock and the fake service, so the service log reads as
// milliseconds since the case began: "stop@0" is a stop at clock 1000.
constexpr uint64_t kStart = 1000;

// One registry check, compared with what Value renders: "dword:N", "sz:text", or "absent" when the
// value is missing.
struct Expect {
    std::string key;
    const char* name;
    std::string value;
};

// One command-line run: arguments, preparation, and everything the run is expected to leave
// behind.
struct Case {
    const char* title;
    std::vector<std::string> args;
    // Runs before the app is built, so it can remove registry keys, seed stored values or set
    // which ports exist and are busy.
    std::function<void(FakePorts&)> setUp;
    std::vector<Expect> values;
    // The fake service's log as space-separated "verb@ms" entries; empty when the run never
    // touches the service.
    std::string serviceCalls;
    int outcome; // ProcessCommandLine: 0 sheet, 1 end
    // Messages in the order the scripted interface received them, each as "caption: text".
    std::vector<std::string> shown {};
    // Calls recorded by the fake ports, such as "release COM7"; an empty list means no port was
    // released.
    std::vector<std::string> portCalls {};
    // Expected ExitInstance result; only the checksafe case with a busy port expects something
    // other than 0.
    int exitCode = 0;
};

// The log directory of the case's own root, filled in when it is checked.
const std::string kLogDir = "sz:<root log directory>";

// Builds a fresh table on each call, so a test that changes a case cannot affect another. Each
// restart is one stop followed by a start 2000 ms later; with two restarts in a run the log
// becomes "stop@0 start@2000 stop@2000 start@4000", as the log=0, log=7 case shows.
std::vector<Case> Cases()
{
    // Leaves the machine as the test loop made it: only the Settings key exists and every port
    // list is as the fake starts.
    auto none = [](FakePorts&) {};
    // Log of one restart: stop when the case starts, start 2000 ms later. Most switches that
    // change a setting expect exactly this.
    const std::string stop2000start = "stop@0 start@2000";
    return {
        {"slash and any case: hhpoff", {"/HHPOFF"}, none, {{kSettings, "ManageHHPHID", "dword:0"}}, stop2000start, 1},
        {"hhpoff compared on its six characters", {"hhpoffX"}, none, {{kSettings, "ManageHHPHID", "dword:0"}},
         stop2000start, 1},
        {"hhpon", {"-hhpon"}, none, {{kSettings, "ManageHHPHID", "dword:1"}}, stop2000start, 1},
        {"a switch without Settings does nothing",
         {"hhpon"},
         [](FakePorts&) { reg::Key p = Create(kParams); p.DeleteTree("Settings"); },
         {{kSettings, "ManageHHPHID", "absent"}},
         "",
         1},
        {"stoptrevalo, then 500 ms", {"-STOPTREVALO", "delay", "starttrevalo"}, none, {},
         "stop@0 start@5500", 1},
        {"stoptrevalo with one more letter is ignored", {"stoptrevaloX"}, none, {}, "", 1},
        {"deskoon continues", {"deskoonX"}, none, {{kSettings, "Manage0744", "dword:1"}}, stop2000start, 1},
        {"deskooff", {"deskooff"}, none, {{kSettings, "Manage0744", "dword:0"}}, stop2000start, 1},
        {"title and text as typed", {"mbtitle=Setup Title", "/MBTEXT=Hello There"}, none, {}, "", 1,
         {"Setup Title: Hello There"}},
        {"a text alone has the program's caption", {"mbtext==Alone="}, none, {}, "", 1, {"Qels: Alone"}},
        {"registry write key, name, value; the rest is not handled",
         {"writetrevaloregkey=\\Settings", "writetrevaloregname=Format", "writetrevaloregdword=3", "hhpoff"}, none,
         {{kSettings, "Format", "dword:3"}, {kSettings, "ManageHHPHID", "absent"}}, "", 1},
        {"registry write value, name, key",
         {"WriteTrevaloRegDword=3", "writetrevaloregname=Format", "writetrevaloregkey=\\\\Settings"}, none,
         {{kSettings, "Format", "dword:3"}}, "", 1},
        {"registry write of a string into Parameters",
         {"writetrevaloregkey=", "writetrevaloregstring=Mixed Case", "writetrevaloregname=Note"}, none,
         {{kParams, "Note", "sz:Mixed Case"}}, "", 1},
        {"a key not led by a backslash names no key beside Parameters",
         {"writetrevaloregkey=Settings", "writetrevaloregname=Format", "writetrevaloregdword=3", "hhpon"}, none,
         {{kParams + "Settings", "Format", "absent"}, {kSettings, "Format", "absent"},
          {kSettings, "ManageHHPHID", "dword:1"}},
         stop2000start, 1},
        {"full=off goes on", {"full=off", "passthru=1"}, none,
         {{kSettings, "FullOptions", "dword:0"}, {kSettings, "PassThru", "dword:1"}}, "", 1},
        {"full=on opens the sheet after what came before", {"passthru=2", "full=on", "hhpon"}, none,
         {{kSettings, "FullOptions", "dword:1"}, {kSettings, "PassThru", "dword:2"},
          {kSettings, "ManageHHPHID", "absent"}},
         "", 0},
        {"log=on keeps the stored level",
         {"log=on"},
         [](FakePorts&) {
             // Seeds stored log values so log=on can be seen keeping level 3, size 100 and the
             // directory, while the generations count, the BGR subkey and the Flatbed subkey
             // receive their own values.
             SetDword(kSettings, "Log Level", 3);
             SetDword(kSettings, "Log Max Size", 100);
             SetString(kSettings, "Log Directory", "/var/log/x/");
         },
         {{kSettings, "Log Enabled", "dword:1"}, {kSettings, "Log Level", "dword:3"},
          {kSettings, "Log Max Size", "dword:100"}, {kSettings, "Log Max Generations", "dword:20"},
          {kSettings, "Log Directory", "sz:/var/log/x/"}, {kParams + "\\BGR", "Log Level", "dword:1"},
          {kParams + "\\Settings\\Flatbed", "Log Enabled", "dword:1"}},
         stop2000start, 1},
        {"force, then log=on stores the level as given and the defaults",
         {"force", "LOG=\"on\""},
         [](FakePorts&) {
             // With force first, these stored values are replaced: the level, the size and the
             // directory all take the values listed below, and the directory is also written under
             // BGR.
             SetDword(kSettings, "Log Level", 3);
             SetString(kSettings, "Log Directory", "/var/log/x/");
         },
         {{kSettings, "Log Level", "dword:4294967295"}, {kSettings, "Log Max Size", "dword:15000000"},
          {kSettings, "Log Directory", kLogDir}, {kParams + "\\BGR", "Log Directory", kLogDir}},
         stop2000start, 1},
        {"log=off leaves BGR alone without force", {"log=off"}, none,
         {{kSettings, "Log Enabled", "dword:0"}, {kSettings, "Log Level", "dword:0"},
          {kSettings, "Log Max Size", "dword:15000000"}, {kParams + "\\BGR", "Log Enabled", "absent"},
          {kParams + "\\Settings\\Flatbed", "Log Enabled", "dword:0"}},
         stop2000start, 1},
        {"log=0 and log=7", {"log=0", "log=7"}, none, {{kSettings, "Log Level", "dword:7"}},
         "stop@0 start@2000 stop@2000 start@4000", 1},
        {"log=x does nothing", {"log=x", "log=12"}, none, {{kSettings, "Log Enabled", "absent"}}, "", 1},
        {"upgradeql with an empty path",
         {"upgradeql=QL1.2,,LV1"},
         [](FakePorts&) {
             // Stored paths that an empty path field in upgradeql must delete, while both versions
             // are written and Upgrade is set to 0.
             SetString(kSettings, "TRLFWV QL Path", "/old/ql.bin");
             SetString(kSettings, "TRLFWV QL Loader Path", "/old/loader.bin");
         },
         {{kSettings, "TRLFWV QL Version", "sz:QL1.2"}, {kSettings, "TRLFWV QL Path", "absent"},
          {kSettings, "TRLFWV QL Loader Version", "sz:LV1"}, {kSettings, "TRLFWV QL Loader Path", "absent"},
          {kSettings, "TRLFWV QL Upgrade", "dword:0"}},
         stop2000start, 1},
        {"upgradeql as typed, relative paths made absolute",
         {"UPGRADEQL=\"QL4.10A, 'Fw/QL.bin' ,LDR2,/abs/Loader.bin\""}, none,
         {{kSettings, "TRLFWV QL Version", "sz:QL4.10A"},
          {kSettings, "TRLFWV QL Path", "sz:" + std::filesystem::current_path().string() + "/Fw/QL.bin"},
          {kSettings, "TRLFWV QL Loader Version", "sz:LDR2"},
          {kSettings, "TRLFWV QL Loader Path", "sz:/abs/Loader.bin"}, {kSettings, "TRLFWV QL Upgrade", "dword:1"}},
         stop2000start, 1},
        {"upgradeql=on asks for the upgrade when version and path are stored",
         {"upgradeql=on"},
         [](FakePorts&) {
             // Version and path are both stored, so upgradeql=on can set Upgrade to 1; the version
             // is read back unchanged.
             SetString(kSettings, "TRLFWV QL Version", "QL1");
             SetString(kSettings, "TRLFWV QL Path", "/fw/ql.bin");
         },
         {{kSettings, "TRLFWV QL Upgrade", "dword:1"}, {kSettings, "TRLFWV QL Version", "sz:QL1"}},
         stop2000start, 1},
        {"upgradeql=off",
         {"upgradeql=OFF"},
         [](FakePorts&) {
             // Upgrade is already 1; upgradeql=off sets it to 0 and leaves the stored version
             // alone.
             SetDword(kSettings, "TRLFWV QL Upgrade", 1);
             SetString(kSettings, "TRLFWV QL Version", "QL1");
         },
         {{kSettings, "TRLFWV QL Upgrade", "dword:0"}, {kSettings, "TRLFWV QL Version", "sz:QL1"}},
         stop2000start, 1},
        {"freeport com7 and LPT1", {"freeport=com7", "freeport:LPT1"}, none, {}, "", 1, {}, {"release COM7"}},
        {"sita with kind sections 0 and 3 only",
         {"sita"},
         [](FakePorts&) {
             // Only kind sections 0 and 3 exist; sita resets Parsing and OutputType in both to 0,
             // sets Format to 1 and creates no section 1.
             SetDword(kSettings + "\\0", "Parsing", 1);
             SetDword(kSettings + "\\3", "OutputType", 2);
         },
         {{kSettings, "Format", "dword:1"}, {kSettings + "\\0", "Parsing", "dword:0"},
          {kSettings + "\\0", "OutputType", "dword:0"}, {kSettings + "\\3", "Parsing", "dword:0"},
          {kSettings + "\\3", "OutputType", "dword:0"}, {kSettings + "\\1", "Parsing", "absent"}},
         "", 1},
        {"arinc", {"ARINC"}, none, {{kSettings, "Format", "dword:0"}}, "", 1},
        {"version upper-cased", {"version = 4.2b#"}, none, {{kSettings, "InstallVersion", "sz:4.2B"}}, "", 1},
        {"flatbed switches",
         {"flatbed=on", "flatbedsound=off", "flatbedsounder=on", "flatbedmrzvalidation=off", "flatbedbarcode=on"},
         [](FakePorts&) { reg::Key p = Create(kParams); p.DeleteTree("Settings"); },
         {{kSettings, "Flatbed Enabled", "dword:1"}, {kSettings + "\\Flatbed", "Sounder", "dword:1"},
          {kSettings + "\\Flatbed", "MRZValidation", "dword:0"}, {kEngine, "BarcodeEnabled", "dword:1"}},
         "stop@0 start@2000 stop@2000 start@4000 stop@4000 start@6000 stop@6000 start@8000 stop@8000 start@10000",
         1},
        {"checksafe finds a port in use and ends",
         {"checksafe", "hhpon"},
         [](FakePorts& p) {
             // COM8 is both a virtual port and busy, so checksafe shows the close-first message,
             // the later hhpon is never reached and ExitInstance returns -100.
             p.virtualPorts = {"COM6", "COM8"};
             p.busy = {"COM8"};
         },
         {{kSettings, "ManageHHPHID", "absent"}},
         "",
         1,
         {"Qel Setup: Tarsel Serial Port COM8 must be closed before upgrade\n\rPlease close all "
          "applications/services and then restart setup..."},
         {},
         -100},
        {"checksafe with every port free", {"checksafe"}, [](FakePorts& p) { p.virtualPorts = {"COM6"}; }, {}, "", 1},
        {"upgradebgr without the reader", {"upgradebgr", "hhpon"}, none, {{kSettings, "ManageHHPHID", "absent"}},
         "stop@0 start@4000", 1, {"Qel Setup: Unable to communicate with BGR - please retry"}},
        {"uninstall releases the names of the virtual ports",
         {"uninstall", "hhpon"},
         [](FakePorts& p) { p.virtualPorts = {"COM6", "COM9"}; },
         {{kSettings, "ManageHHPHID", "absent"}},
         "stop@0 delete@0",
         1,
         {},
         {"release COM6", "release COM9"}},
        {"uninstall is compared whole", {"uninstallnow"}, none, {}, "", 1},
        {"NOEL and unknown words are skipped", {"/NOEL", "/noel", "typemorph", "starttypemorph"}, none, {}, "", 1},
        {"kw6 takes its path as typed", {"kw6=Rules/My.PAR"}, none, {}, "", 1,
         {"Qels: Unable to open file."}},
    };
}

} // namespace

// Each case runs on its own root, clock and fakes, so registry values and call logs from one case
// never reach the next.
TEST(CommandLine, arguments_give_registry_values_service_calls_and_outcome)
{
    for (const Case& c : Cases()) {
        // Attaches the case title to every failure reported inside this iteration.
        SCOPED_TRACE(c.title);
        // Declared first so it outlives the clock, fakes and app declared after it, which are
        // destroyed in reverse order.
        TempRoot root;
        InjectedClock clock(kStart);
        // Several switches do nothing without Settings (see the hhpon case that deletes it), so
        // every case starts with the key present and setUp may take it away.
        Create(kSettings);
        FakeServiceControl service(kStart);
        FakePorts ports;
        FakeBgrLink bgr;
        ScriptedUserInterface ui;
        // Called before the app is constructed, so the app sees the adjusted ports and registry
        // from its first step.
        c.setUp(ports);
        CSetupApp app(service, ports, bgr, ui);
        EXPECT_EQ(app.ProcessCommandLine(c.args), c.outcome);
        for (const Expect& e : c.values)
            EXPECT_EQ(Value(e.key, e.name), e.value == kLogDir ? "sz:" + platform::LogDirectory() : e.value)
                << e.key << " " << e.name;
        // The log is compared as a whole string, so the order and the time of every call both
        // count.
        EXPECT_EQ(service.Calls(), c.serviceCalls);
        EXPECT_EQ(ui.shown, c.shown);
        EXPECT_EQ(ports.calls, c.portCalls);
        // Checked last: the exit code reflects what ProcessCommandLine recorded, such as -100
        // after a busy port.
        EXPECT_EQ(app.ExitInstance(), c.exitCode);
    }
}

TEST(CommandLine, without_arguments_or_display_the_run_ends_with_one_and_a_note)
{
    TempRoot root;
    // Both display variables are cleared so neither run can open the window, whatever machine runs
    // the test.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    FakeServiceControl service(0);
    FakePorts ports;
    FakeBgrLink bgr;
    ScriptedUserInterface ui;
    {
        // Scoped so this app is destroyed before the second one is built on the same fakes.
        CSetupApp app(service, ports, bgr, ui);
        // With no arguments the command line asks for the sheet, returning 0.
        EXPECT_EQ(app.ProcessCommandLine({}), 0);
        // InitInstance returns false because the sheet cannot open, ending the run.
        EXPECT_FALSE(app.InitInstance({}));
        EXPECT_EQ(app.ExitInstance(), 1);
    }
    // A sheet asked for by a command ends with the commands' code.
    Create(kSettings);
    CSetupApp app(service, ports, bgr, ui);
    // full=1 asks for the sheet; since the window cannot open, the run ends with the commands'
    // code 0 rather than 1.
    EXPECT_FALSE(app.InitInstance({"full=1"}));
    EXPECT_EQ(app.ExitInstance(), 0);
    // Each run shows the same note once, giving two identical entries.
    EXPECT_EQ(ui.shown, std::vector<std::string>(2, "Qels: no display: the configuration window cannot open."));
    EXPECT_EQ(service.Calls(), "");
}

// The fake service takes stopMs to stop and startMs to start; hhpon then hhpoff gives two
// restarts. For stopMs 5000 the stop ends at 5000, the start follows 2000 ms later at 7000, and
// the second restart repeats this to reach 14000.
TEST(CommandLine, a_restart_waits_for_a_slow_service_to_stop_or_start)
{
    struct {
        uint64_t stopMs;
        uint64_t startMs;
        const char* calls;
    } cases[] = {
        {0, 0, "stop@0 start@2000 stop@2000 start@4000"},
        {5000, 0, "stop@0 start@7000 stop@7000 start@14000"},
        // The second restart's stop waits until the first start has run.
        {0, 3000, "stop@0 start@2000 stop@5000 start@7000"},
        // Not stopped within 30 s: the start is asked after the bound and
        // refused; the next restart asks its stop until the service has
        // stopped, then starts it.
        {60000, 0, "stop@0 start-refused@32000 start@62000"},
    };
    for (const auto& c : cases) {
        TempRoot root;
        InjectedClock clock(kStart);
        Create(kSettings);
        FakeServiceControl service(kStart);
        // How long the fake takes to reach the stopped state after a stop is asked.
        service.stopMs = c.stopMs;
        service.startMs = c.startMs;
        FakePorts ports;
        FakeBgrLink bgr;
        ScriptedUserInterface ui;
        CSetupApp app(service, ports, bgr, ui);
        // Two switches, so two restarts whose times depend on the delays above.
        app.ProcessCommandLine({"hhpon", "hhpoff"});
        EXPECT_EQ(service.Calls(), c.calls) << c.stopMs << " " << c.startMs;
    }
}

// StopBeforeApply stops only while the StoppedByUs flag is clear and sets it; StartOnActivation
// starts only while the flag is set and clears it. The second activation therefore adds no start,
// and the next StopBeforeApply stops again at 2500.
TEST(CommandLine, the_page_protocol_stops_once_and_starts_on_activation)
{
    TempRoot root;
    InjectedClock clock(kStart);
    FakeServiceControl service(kStart);
    service.StopBeforeApply();
    EXPECT_TRUE(service.StoppedByUs());
    // Ignored: the flag is already set, so the log still holds a single stop.
    service.StopBeforeApply();
    EXPECT_EQ(service.Calls(), "stop@0");
    service.StartOnActivation(1500);
    EXPECT_FALSE(service.StoppedByUs());
    service.StartOnActivation(500);
    service.StopBeforeApply();
    EXPECT_EQ(service.Calls(), "stop@0 start@2500 stop@2500");
    // A refused stop leaves the flag clear; the page writes after the pause.
    FakeServiceControl missing(kStart);
    // The service is missing, so its stop is refused.
    missing.installed = false;
    const uint64_t before = platform::NowMs();
    missing.StopBeforeApply();
    EXPECT_FALSE(missing.StoppedByUs());
    // The pause before the page writes is still taken, measured on the injected clock.
    EXPECT_EQ(platform::NowMs() - before, 1000u);
}

// Names that do not start with COM in any case, including ones with leading spaces, fall back to
// COM6; trailing spaces are dropped and the letters' case is kept.
TEST(CommandLine, port_names_are_normalised)
{
    const std::pair<const char*, const char*> cases[] = {
        {"COM9", "COM9"}, {"  com12 ", "COM6"}, {"com12  ", "com12"}, {"Com3", "Com3"},
        {"LPT1", "COM6"}, {"", "COM6"}, {"CO", "COM6"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CSetupApp::NormalisePortName(in), out) << in;
}

TEST(CommandLine, the_reboot_marker_keeps_other_programs_pairs)
{
    TempRoot root;
    const std::string bin = root.Dir() + "/bin";
    std::filesystem::create_directories(bin);
    // The marker file is made in the program directory; it is reset at the end so later tests do
    // not see this path.
    platform::SetProgramDirectory(bin);
    FakeServiceControl service(0);
    FakePorts ports;
    FakeBgrLink bgr;
    ScriptedUserInterface ui;
    CSetupApp app(service, ports, bgr, ui);
    const std::string sm = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

    // Without the Session Manager key nothing happens.
    app.ProcessCommandLine({"initrebootreq"});
    EXPECT_FALSE(std::filesystem::exists(bin + "/qelsetuptestreboot.delme"));

    // Pairs from other programs, one with an empty target, which the rename list uses for a
    // deletion; both must survive every run.
    const std::vector<RebootMarker::RenamePair> others = {{"\\??\\/a/old", ""},
                                                          {"\\??\\/b/x", "\\??\\/b/y"}};
    const std::string ours = "\\??\\" + bin + "/qelsetuptestreboot.delme";
    {
        reg::Key key = Create(sm);
        const auto data = RebootMarker::JoinPairs(others);
        // Stored as the multi-string bytes that JoinPairs builds from the pairs.
        key.SetValue("PendingFileRenameOperations", reg::kRegMultiSz, data.data(), static_cast<uint32_t>(data.size()));
    }
    // Reads the list back and parses it, so each check sees the registry as the app left it.
    auto pairs = [&] {
        reg::Key key;
        std::vector<uint8_t> data;
        reg::Key::Open(reg::Hive::LocalMachine, sm, reg::kKeyRead, key);
        key.GetBinary("PendingFileRenameOperations", data);
        return RebootMarker::ParsePairs(data);
    };
    // Two spellings in one run still add the pair once, as the expected list shows.
    app.ProcessCommandLine({"initrebootreq", "/InitRebootReq"});
    auto expected = others;
    expected.emplace_back(ours, "");
    EXPECT_EQ(pairs(), expected);
    EXPECT_TRUE(std::filesystem::is_regular_file(bin + "/qelsetuptestreboot.delme"));

    // A marker that cannot be made (here a link) takes away our pair only; the
    // link's target is not touched.
    std::filesystem::remove(bin + "/qelsetuptestreboot.delme");
    // A link whose target does not exist stands where the marker file would be made.
    std::filesystem::create_symlink(root.Dir() + "/elsewhere", bin + "/qelsetuptestreboot.delme");
    app.ProcessCommandLine({"initrebootreq"});
    // Only our pair is gone; the other programs' pairs are kept in order.
    EXPECT_EQ(pairs(), others);
    EXPECT_FALSE(std::filesystem::exists(root.Dir() + "/elsewhere"));
    // Restores the default so later tests use the real program directory.
    platform::SetProgramDirectory("");
}

// The rename list is a run of null-terminated strings taken two at a time, source then target.
TEST(CommandLine, rename_lists_parse_with_empty_targets_and_odd_ends)
{
    using P = std::vector<RebootMarker::RenamePair>;
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Eight bytes: "a" with an empty target, then "b" renamed to "c".
    EXPECT_EQ(RebootMarker::ParsePairs(bytes(std::string("a\0\0b\0c\0\0", 8))), (P {{"a", ""}, {"b", "c"}}));
    // A source with no terminator and no target still yields one pair with an empty target.
    EXPECT_EQ(RebootMarker::ParsePairs(bytes("a")), (P {{"a", ""}}));
    EXPECT_EQ(RebootMarker::ParsePairs({}), P {});
    // Join writes "a", its terminator, the empty target's terminator and a closing terminator:
    // four bytes.
    EXPECT_EQ(RebootMarker::JoinPairs({{"a", ""}}), bytes(std::string("a\0\0\0", 4)));
}

TEST(CommandLine, stoptypemorph_ends_only_the_program_of_that_name)
{
    // Root declared first so the copied programs live under it for the whole test.
    TempRoot root;
    // Copies, so each process runs a file of its own name.
    const std::string child = platform::testing::BinDirectory() + "/process_test_child";
    const std::string exact = root.Dir() + "/TypeMorph";
    const std::string longer = root.Dir() + "/TypeMorphHelper";
    std::filesystem::copy_file(child, exact);
    std::filesystem::copy_file(child, longer);
    platform::process::Process target;
    platform::process::Process other;
    uint32_t error = 0;
    // Both copies run with "sleep", so they stay alive until ended.
    ASSERT_TRUE(platform::process::Process::Spawn(exact, {"sleep"}, target, error));
    ASSERT_TRUE(platform::process::Process::Spawn(longer, {"sleep"}, other, error));
    // The programs' images are readable once they run.
    for (int i = 0; i < 500 && CSetupApp::FindProcessByName("typemorph.exe") != target.Pid(); ++i)
        usleep(10000);
    // The lookup ignores case and matches "TypeMorph" against a name with ".exe" added.
    EXPECT_EQ(CSetupApp::FindProcessByName("TYPEMORPH.EXE"), target.Pid());
    // A name that is only the end of a running program's name finds nothing, giving 0.
    EXPECT_EQ(CSetupApp::FindProcessByName("MORPH"), 0);

    FakeServiceControl service(0);
    FakePorts ports;
    FakeBgrLink bgr;
    ScriptedUserInterface ui;
    CSetupApp app(service, ports, bgr, ui);
    // starttypemorph is skipped as an unknown word; StopTypeMorph ends the program named exactly
    // TypeMorph.
    app.ProcessCommandLine({"starttypemorph", "/StopTypeMorph"});
    EXPECT_TRUE(target.Wait(10000));
    // Wait(0) returning false means the longer-named program is still running.
    EXPECT_FALSE(other.Wait(0));
    // Ends the leftover program so the test does not leave a process behind.
    other.Terminate(0);
    EXPECT_TRUE(other.Wait(10000));
}

namespace {

// A sheet that keeps what the application asked of it.
class RecordingSheet : public ISetupSheet {
public:
    // What Start returns; false stands for a machine where the window cannot open.
    bool display = true;
    std::vector<std::string> calls;
    bool Start() override
    {
        calls.push_back("start");
        return display;
    }
    // Records the clock time, so a test can see when the sheet was shown.
    void Show(CSetupApp&) override { calls.push_back("show@" + std::to_string(platform::NowMs())); }
    void End() override { calls.push_back("end"); }
};

// One window-mode run: what the sheet was asked, what was shown, the service log and the exit
// code.
struct WindowCase {
    const char* title;
    std::function<void(FakePorts&, RecordingSheet&)> setUp;
    std::vector<std::string> sheetCalls;
    std::vector<std::string> shown;
    std::string serviceCalls;
    int exitCode;
};

TEST(WindowMode, the_sheet_opens_on_a_machine_with_a_virtual_port_and_the_service_starts_after_it)
{
    // The variable is saved and restored at the end so later tests see the machine's own value.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    // Any non-empty value lets the app try the sheet; the RecordingSheet decides whether it opens.
    setenv("DISPLAY", ":1", 1);
    const std::vector<WindowCase> cases = {
        {"the sheet, then 2000 ms, start, 500 ms", [](FakePorts&, RecordingSheet&) {},
         {"start", "show@0", "end"}, {}, "start@0", 0},
        {"pass-through warned about",
         [](FakePorts&, RecordingSheet&) { SetDword(kSettings, "PassThru", 2); },
         {"start", "show@0", "end"}, {"Qels: Warning - PASSTHRU Enabled"}, "start@0", 0},
        {"no virtual port: no sheet, no start",
         [](FakePorts& p, RecordingSheet&) { p.virtualPorts.clear(); },
         {"start", "end"},
         {"Tarsel Serial Setup: Unable to locate Tarsel Serial Port. Administrative Privileges required..."}, "",
         -1},
        {"no display", [](FakePorts&, RecordingSheet& s) { s.display = false; }, {"start"},
         {"Qels: no display: the configuration window cannot open."}, "", 1},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.title);
        TempRoot root;
        InjectedClock clock(0);
        Create(kSettings);
        FakeServiceControl service(2000); // times counted from the sheet's close
        // Stopped, so closing the sheet must start it.
        service.running = false;
        FakePorts ports;
        // One virtual port, so the sheet opens unless a case clears the list.
        ports.virtualPorts = {"COM6"};
        FakeBgrLink bgr;
        ScriptedUserInterface ui;
        RecordingSheet sheet;
        c.setUp(ports, sheet);
        CSetupApp app(service, ports, bgr, ui);
        // Set before InitInstance so the recording sheet is used instead of a real window.
        app.SetSheet(&sheet);
        EXPECT_FALSE(app.InitInstance({}));
        EXPECT_EQ(sheet.calls, c.sheetCalls);
        EXPECT_EQ(ui.shown, c.shown);
        EXPECT_EQ(service.Calls(), c.serviceCalls);
        EXPECT_EQ(app.ExitInstance(), c.exitCode);
        if (c.exitCode == 0) {
            // Sheet shown at 0, the start 2000 ms after it closes, then 500 ms more: the clock
            // ends at 2500.
            EXPECT_EQ(platform::NowMs(), 2500u);
        }
    }
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace
