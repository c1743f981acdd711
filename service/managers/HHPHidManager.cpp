// The barcode scan engines on HID: the outside vendor's imagers (configured
// with menu commands, then read) and the maker's light-swipe engines (checked
// against the configured firmware upgrade, identified, given the host's
// option value and triggered on request). Every reading becomes a barcode
// message RS STX code-letter data CR ETX US on the data queue.
#include "HidManagers.h"

#include "ByteText.h"
#include "CData.h"
#include "CDeviceInfoStore.h"
#include "Clock.h"
#include "HHPCodeLetter.h"
#include "HHPMenu.h"
#include "HHPTrigger.h"
#include "HHPUpgradeCap.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "ManagerHost.h"

#include <deque>
#include <exception>

using namespace managers;

namespace {

constexpr uint32_t kPassMs = 10;
constexpr uint32_t kSettleMs = 10;
constexpr uint32_t kLoaderSwitchMs = 100;
constexpr uint32_t kUntriggerAtEndMs = 100;

constexpr char RS = 0x1E, STX = 0x02, ETX = 0x03, US = 0x1F, CR = '\r';
// 0xFF marks that no option has been sent yet; SendOption is only called with values below 0x80,
// so the first valid value always differs from it.
constexpr uint8_t kNoOption = 0xFF;

// A device path containing kEnginePath makes the engine the maker's (m_tarsel), and only paths
// that also contain kUpgradePath are considered for a firmware upgrade.
const char kEnginePath[] = "0db5";
const char kUpgradePath[] = "hid#vid_0db5&pid_013b";
// A non-barcode text from the maker's engine whose body starts with one of these requests or
// cancels a trigger.
const char kTriggerRequest[] = "\x16I\rTRIG:1";
const char kTriggerCancel[] = "\x16I\rTRIG:0";

// Symbology settings of the outside vendor's imagers, sent in this order.
const char* const kImagerSettings[] = {"ALLENA0", "PDFDFT",  "IDMDFT",  "AZTDFT",  "QRCENA1",
                                       "I25DFT",  "C39DFT",  "A25ENA1", "128DFT",  "R25ENA1",
                                       "E13ENA1", "EA8ENA1", "COMENA1", "CPNENA1"};

// What the version and serial replies are trimmed of.
const char kReplyTrim[] = " \x06\r\n\t";
// The imager's revision reply is also trimmed of ':'.
const char kImagerVersionTrim[] = " :\x06\r\n\t";

// Compares only the first strlen(lead) characters, so a text shorter than lead never matches.
bool StartsWith(const std::string& text, const char* lead)
{
    return text.compare(0, std::char_traits<char>::length(lead), lead) == 0;
}


// One manager's engine: its link, store slot, trigger and the option value it
// was given, and the readings set aside while a command waited for its reply.
class Engine {
public:
    // m_path refers to the caller's string, which must outlive the Engine; m_tarsel is fixed here
    // from the path.
    Engine(ManagerHost& host, CHIDInterface& link, const std::string& path)
        : m_host(host), m_link(link), m_path(path), m_tarsel(PathHas(path, kEnginePath))
    {
    }

    // Steps before the loop: configuration or upgrade check, identification.
    void Prepare();
    void Run();
    void Finish();
    int Slot() const { return m_slot; }

private:
    // Every command goes through CheckSend with m_readings, so readings that arrive while a reply
    // is awaited are kept for Run.
    std::string Send(const std::string& name, char terminator)
    {
        return hhp::CheckSend(m_link, name, terminator, m_readings);
    }
    void PrepareImager();
    void PrepareTarselEngine();
    bool WantUpgrade();
    void UpgradeIfNeeded(const std::string& version, const std::string& wanted);
    void SendOption(uint8_t value);
    bool NextText(std::string& text);
    void HandleText(const std::string& text);
    void HandleNonBarcode(const std::string& body);
    void HandleReading(char code, char modifier, const std::string& data);
    void TriggerOn();
    void TriggerOff();
    void Idle();

    ManagerHost& m_host;
    CHIDInterface& m_link;
    const std::string& m_path;
    const bool m_tarsel;  // the maker's engine
    // Stays -1 until Prepare gets a store slot; HHPHidManager passes Slot() to
    // DeviceInfoStoreRemove in either case.
    int m_slot = -1;
    uint8_t m_option = kNoOption;  // the option value last sent
    std::string m_wantedVersion;   // TRLFWV QL Version, when an upgrade is wanted
    hhp::HHPTrigger m_trigger;
    std::deque<std::string> m_readings;  // readings that came while a command waited
};

void Engine::Prepare()
{
    if (m_tarsel)
        PrepareTarselEngine();
    else
        PrepareImager();
}

// Sends each setting in order with '!' and ignores the replies, then takes the REV_WA? reply from
// character 6 on as the version.
void Engine::PrepareImager()
{
    LogPrint(1, "HHPHidManager - Found HHP Engine\n");
    for (const char* setting : kImagerSettings)
        Send(setting, '!');
    const std::string version = bytetext::Trim(bytetext::Mid(Send("REV_WA?", '.'), 6), kImagerVersionTrim);
    CDeviceInfoStore& store = m_host.DeviceInfoStore();
    // Looks for a slot by path first, and adds a new HHP IT entry only when that fails.
    m_slot = store.DeviceInfoStoreAppendByPath(m_path, version, "");
    if (m_slot < 0)
        m_slot = store.DeviceInfoStoreAppendDevice(m_path, "HHP", "IT", version, "", 0);
}

bool Engine::WantUpgrade()
{
    std::string version;
    std::string file;
    // Version and file are read only when QLUpgrade is nonzero and the path holds kUpgradePath;
    // otherwise they stay empty and the check cancels with the missing-setting line.
    if (m_host.ReadSetting(Settings::QLUpgrade) != 0 && PathHas(m_path, kUpgradePath)) {
        version = m_host.ReadSetting(Settings::QLVersion);
        file = m_host.ReadSetting(Settings::QLPath);
    }
    if (version.empty() || file.empty()) {
        LogPrint(1, "HHPHidManager::FirmwareUpgrade - Cancelled - Upgrade Path or Version Missing\n");
        return false;
    }
    // The upgrade file must also open for reading; only then is the wanted version kept for
    // UpgradeIfNeeded, which trims it.
    if (!managers::CanOpenForReading(file)) {
        LogPrint(1, "HHPHidManager::FirmwareUpgrade - Cancelled - Cannot Open Upgrade Path\n");
        return false;
    }
    m_wantedVersion = version;
    return true;
}

void Engine::PrepareTarselEngine()
{
    LogPrint(1, "HHPHidManager - Found Tarsel (TRL) GLR Engine\n");
    // The upgrade is decided before the engine is queried, but acted on only after the version and
    // serial have been stored.
    const bool upgrade = WantUpgrade();

    // The version is the VQRFWV1 reply from character 8 on and the serial is the TRLAMS? reply
    // from character 7 on, both trimmed of kReplyTrim; a serial starting with NAK counts as none.
    const std::string version = bytetext::Trim(bytetext::Mid(Send("VQRFWV1", '.'), 8), kReplyTrim);
    std::string serial = bytetext::Trim(bytetext::Mid(Send("TRLAMS?", '.'), 7), kReplyTrim);
    if (!serial.empty() && serial[0] == hhp::NAK)
        serial.clear();

    CDeviceInfoStore& store = m_host.DeviceInfoStore();
    m_slot = store.DeviceInfoStoreAppendByPath(m_path, version, serial);
    if (m_slot < 0)
        m_slot = store.DeviceInfoStoreAppendDevice(m_path, "TARSEL", "GLRXXX", version, serial, 0);

    if (upgrade)
        UpgradeIfNeeded(version, bytetext::Trim(m_wantedVersion));

    // An option value of 0x80 or more is not sent; Idle sends a later value once it drops below
    // 0x80.
    const uint8_t option = m_host.EmulatedOptionValue();
    if (option < 0x80)
        SendOption(option);
}

void Engine::UpgradeIfNeeded(const std::string& version, const std::string& wanted)
{
    // Three checks in order: the version must start with "QL", it must differ from the wanted one,
    // and the per-path cap must allow another attempt; only then is TRLGTL1 sent.
    if (!StartsWith(version, "QL")) {
        LogPrint(255, "HHPHidManager::FirmwareUpgrade - Not Required - Not Quillon Unit (%s)\n", version.c_str());
        return;
    }
    if (version == wanted) {
        LogPrint(255, "HHPHidManager::FirmwareUpgrade - Not Required - Correct Version Found (%s)\n",
                 version.c_str());
        return;
    }
    // An engine whose new firmware still reports another version would be
    // sent back to its loader every time it comes back.
    if (!hhp::TheUpgradeCap().TakeAttempt(m_path)) {
        LogPrint(255, "HHPHidManager::FirmwareUpgrade - Cancelled - %u Attempts Made (%s)\n",
                 hhp::HHPUpgradeCap::kMaxAttempts, version.c_str());
        return;
    }
    const std::string reply = Send("TRLGTL1", '.');
    // An ACK anywhere from the reply's second character on is taken as the switch, followed by a
    // 100 ms wait; any other reply changes nothing.
    if (reply.find(hhp::ACK, 1) != std::string::npos) {
        LogPrint(1, "HHPHidManager::FirmwareUpgrade - Switched to loader\n");
        platform::SleepMs(kLoaderSwitchMs);
    }
}

void Engine::SendOption(uint8_t value)
{
    // The option byte itself is the command's terminator, so the command is "VQR_BO" plus that
    // byte; m_option is updated whether or not a reply came.
    Send("VQR_BO", static_cast<char>(value));
    m_option = value;
}

// Readings set aside by CheckSend are served first, oldest first, before any new text from the
// link, so their order is kept.
bool Engine::NextText(std::string& text)
{
    if (!m_readings.empty()) {
        text = std::move(m_readings.front());
        m_readings.pop_front();
        return true;
    }
    return m_link.GetNextText(text);
}

void Engine::Run()
{
    // Runs until the service stops, the link closes or its reader stops; the maker's engine gets
    // Idle only on passes that find no text.
    while (ServiceRuns(m_host) && m_link.IsOpen() && m_link.IsReaderRunning()) {
        std::string text;
        if (NextText(text))
            HandleText(text);
        else if (m_tarsel)
            Idle();
        platform::SleepMs(kPassMs);
    }
}

void Engine::HandleText(const std::string& text)
{
    LogTraceData(2, "Rx", "HHPHidManager::Barcode", text.data(), text.size());
    // Characters 1 and 2 are the AIM code character and modifier, and the data starts at character
    // 3.
    const char code = static_cast<char>(bytetext::At(text, 1));
    const char modifier = static_cast<char>(bytetext::At(text, 2));
    const std::string body = bytetext::Mid(text, 3);
    // 'Z' texts are not barcodes, so they never reach HHPCodeLetter.
    if (code == 'Z')
        HandleNonBarcode(body);
    else
        HandleReading(code, modifier, body);
}

void Engine::HandleNonBarcode(const std::string& body)
{
    if (!m_tarsel) {
        LogPrint(3, "HHPHidManager - Non Barcode Read: %s\n", body.c_str());
        return;
    }
    // A request writes the trigger report only when m_trigger answers TriggerOn; a cancel is
    // passed to m_trigger and writes nothing here.
    if (StartsWith(body, kTriggerRequest)) {
        if (m_trigger.OnRequest(platform::GetTickCount()) == hhp::HHPTrigger::Action::TriggerOn)
            TriggerOn();
    } else if (StartsWith(body, kTriggerCancel)) {
        m_trigger.OnCancel();
    } else {
        LogPrint(3, "HHPHidManager - Non Barcode Read (TRLImager) : %s\n", body.c_str());
    }
}

void Engine::HandleReading(char code, char modifier, const std::string& data)
{
    // When m_trigger says the reading answers a trigger, VQRXXR0 is sent before the message is
    // queued.
    if (m_trigger.OnReading(platform::GetTickCount())) {
        Send("VQRXXR0", '.');
        LogPrint(1, "HHPHidManager::Barcode Read - Send Good Read\n");
    }
    ByteText message;
    // Six framing characters surround the data: code 'A' with data "123" gives RS STX 'b' "123" CR
    // ETX US, nine characters in all.
    message.reserve(data.size() + 6);
    message += RS;
    message += STX;
    message += hhp::HHPCodeLetter(code, modifier);
    message += data;
    message += CR;
    message += ETX;
    message += US;
    std::unique_ptr<CData> barcode = NewMessage();
    for (const char c : message)
        barcode->AddByte(static_cast<uint8_t>(c));
    m_host.AddData(std::move(barcode));
}

void Engine::TriggerOn()
{
    m_link.WriteReport(hhp::kTriggerOn, sizeof hhp::kTriggerOn);
    LogPrint(1, "HHPHidManager::Triggered - Send Trigger\n");
}

void Engine::TriggerOff()
{
    m_link.WriteReport(hhp::kTriggerOff, sizeof hhp::kTriggerOff);
    LogPrint(1, "HHPHidManager::Triggered Timeout - Send Untrigger\n");
}

void Engine::Idle()
{
    // The option value is read again on each idle pass and resent only when it has changed and is
    // below 0x80.
    const uint8_t option = m_host.EmulatedOptionValue();
    if (option != m_option && option < 0x80)
        SendOption(option);
    // Poll decides from the tick count whether to write the trigger or untrigger report on this
    // pass.
    switch (m_trigger.Poll(platform::GetTickCount())) {
    case hhp::HHPTrigger::Action::TriggerOn: TriggerOn(); break;
    case hhp::HHPTrigger::Action::TriggerOff: TriggerOff(); break;
    case hhp::HHPTrigger::Action::None: break;
    }
}

void Engine::Finish()
{
    // A trigger still pending at the end is undone with the untrigger report and a 100 ms wait,
    // and m_trigger is then told of a cancel.
    if (m_tarsel && m_trigger.NeedsUntriggerAtEnd()) {
        m_link.WriteReport(hhp::kTriggerOff, sizeof hhp::kTriggerOff);
        platform::SleepMs(kUntriggerAtEndMs);
        LogPrint(1, "HHPHidManager::Triggered Timeout - Send Untrigger\n");
        m_trigger.OnCancel();
    }
}

} // namespace

void HHPHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    if (!record || record->service == nullptr)
        return;
    ManagerHost& host = *record->service;
    const std::string& path = record->devicePath;

    LogPrint(1, "HHPHidManager - Starting Engine\n");
    CHIDInterface link;
    link.SetDevicePath(path);
    // Text mode from the first report on, so nothing the engine sends before
    // the switch is lost.
    link.SetTextMode(true);
    // When the open fails, the link is closed and removal is signalled with a loop time of 0;
    // nothing has been counted.
    if (!link.OpenDevice(std::move(record->handle))) {
        LogPrint(1, "HHPHidManager - Unable to Open Device\n");
        link.CloseDevice();
        SignalDeviceRemoved(*record, 0);
        return;
    }

    Engine engine(host, link, path);
    // counted makes the decrement match the increment even after an exception, and loopStart stays
    // 0 when Prepare throws, so loopMs is then 0.
    bool counted = false;
    uint64_t loopStart = 0;
    try {
        WaitReaderRunning(link);
        engine.Prepare();
        platform::SleepMs(kSettleMs);
        host.IncrementDeviceCount();
        counted = true;
        loopStart = platform::NowMs();
        engine.Run();
        // Finish runs only when Run returned normally; an exception skips it.
        engine.Finish();
    } catch (const std::exception& e) {
        LogPrint(1, "HHPHidManager - Exception Error: %s", e.what());
    }
    const uint64_t loopMs = loopStart != 0 ? platform::NowMs() - loopStart : 0;

    // The end runs in this order: count down, close the link, free the store slot, then signal
    // removal with the loop's duration.
    if (counted)
        host.DecrementDeviceCount();
    LogPrint(1, "HHPHidManager - Closing Engine\n");
    link.CloseDevice();
    host.DeviceInfoStore().DeviceInfoStoreRemove(engine.Slot());
    SignalDeviceRemoved(*record, loopMs);
}
