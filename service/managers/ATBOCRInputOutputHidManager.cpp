// The readers that use one interface for both directions: the keyboard-type
// reader (pid_0156 mi_02), the QCR and OCR readers that answer the ACK-form
// identification query (pid_015b mi_00, pid_013e) and pid_0127 mi_02. The
// manager identifies the reader, tells it whether the host is ready (on every
// change and every 600 ms), and turns its bytes into messages on the data
// queue, or passes them straight to the host.
#include "HidManagers.h"

#include "Clock.h"
#include "KeyboardReplyParser.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "ManagerFrame.h"

#include <exception>
#include <vector>

using namespace managers;

namespace {

constexpr uint8_t kReportId = 0;
constexpr uint8_t kHostReady = 0x80;
constexpr uint8_t kNoStateSent = 0xFF;
constexpr uint8_t ETX = 0x03;
constexpr uint32_t kPassMs = 50;
constexpr uint32_t kReadyEveryMs = 600;
constexpr size_t kBytesPerPass = 51;
constexpr uint32_t kCommandGapMs = 50;
constexpr uint32_t kFirstReplyWaitMs = 100;
constexpr uint32_t kIdentifyLimitMs = 2000;
constexpr uint32_t kIdentifyPassMs = 10;
const char kSource[] = "ATBOCRInputOutputHidManager";

const uint8_t kVersionRequest[] = {0xFF, 0x02};
const uint8_t kSerialNumberRequest[] = {0xFF, 0x03};
const uint8_t kQueryAckForm[] = {0x06, 0x0E, 0x02, 0x1B, 0x51, 0x03, 0x0F};  // ACK SO STX ESC 'Q' ETX SI

// A command that fills the output report after the report id, zero-padded.
bool WriteWhole(CHIDInterface& link, const uint8_t* command, size_t length)
{
    const size_t orl = link.GetOutputReportLength();
    if (orl < 2 || length > orl - 1)
        return false;
    std::vector<uint8_t> data(orl - 1, 0);
    std::copy(command, command + length, data.begin());
    return link.Write(kReportId, data.data(), static_cast<uint32_t>(data.size()), 0);
}

bool IdentifyTimeLeft(const ManagerHost& host, uint64_t start)
{
    return ServiceRuns(host) && platform::NowMs() - start < kIdentifyLimitMs;
}

// The keyboard-type reader: its version and serial number from the replies
// to FF 02 and FF 03, which the link lets through only with the raw-report
// switch on.
void AskKeyboardReader(ManagerHost& host, CHIDInterface& link, std::string& version, std::string& serialNumber)
{
    link.SetRawReports(true);
    platform::SleepMs(kCommandGapMs);
    WriteWhole(link, kVersionRequest, sizeof kVersionRequest);
    platform::SleepMs(kCommandGapMs);
    WriteWhole(link, kSerialNumberRequest, sizeof kSerialNumberRequest);
    platform::SleepMs(kFirstReplyWaitMs);
    KeyboardReplyParser parser;
    const uint64_t start = platform::NowMs();
    while (!parser.Complete() && IdentifyTimeLeft(host, start)) {
        // All that is queued at once: a reply report is queued whole, so a
        // text is never cut off by the test for both texts.
        uint8_t b = 0;
        while (link.GetNextByte(b))
            parser.Add(b);
        if (!parser.Complete())
            platform::SleepMs(kIdentifyPassMs);
    }
    version = parser.Version();
    serialNumber = parser.SerialNumber();
}

// The QCR and OCR readers: every byte up to and with ETX is the reply text.
std::string AskWithAckQuery(ManagerHost& host, CHIDInterface& link)
{
    platform::SleepMs(kCommandGapMs);
    WriteWhole(link, kQueryAckForm, sizeof kQueryAckForm);
    platform::SleepMs(kFirstReplyWaitMs);
    std::string text;
    bool complete = false;
    const uint64_t start = platform::NowMs();
    while (!complete && IdentifyTimeLeft(host, start)) {
        uint8_t b = 0;
        while (!complete && link.GetNextByte(b)) {
            text.push_back(static_cast<char>(b));
            complete = b == ETX;
        }
        if (!complete)
            platform::SleepMs(kIdentifyPassMs);
    }
    return text;
}

} // namespace

void ATBOCRInputOutputHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    if (!record || record->service == nullptr)
        return;
    LogPrint(1, "ATBOCRInputOutputHidManager - Starting ATBOCR Output Interface\n");
    ManagerFrame frame(*record);
    if (!frame.Open("ATBOCRInputOutputHidManager - Unable to open, ClosingDevice\n"))
        return;

    try {
        WaitReaderRunning(frame.link);
        frame.link.Write(kReportId, nullptr, 0, 0);

        std::string version;
        std::string serialNumber;
        if (PathHas(frame.path, "pid_0156")) {
            AskKeyboardReader(frame.host, frame.link, version, serialNumber);
            frame.slot = frame.store.DeviceInfoStoreAppendByPath(frame.path, version, serialNumber);
            DiscardUntilQuiet(frame.host, frame.link);
            frame.link.SetRawReports(false);
        } else if (PathHas(frame.path, "pid_015b") || PathHas(frame.path, "pid_013e")) {
            const std::string text = AskWithAckQuery(frame.host, frame.link);
            if (IsDeviceInfoText(text))
                frame.slot = frame.store.DeviceInfoStoreAppendQueryString(frame.path, text);
            DiscardUntilQuiet(frame.host, frame.link);
        } else {
            version = VersionFromDeviceNumber(record->deviceNumber, frame.link.GetDeviceNumber());
        }
        if (frame.slot < 0)
            frame.slot =
                frame.store.DeviceInfoStoreAppendDevice(frame.path, "TARSEL", "OCR/MSR", version, serialNumber, 0);
        frame.Count();

        frame.LoopStarts();
        uint8_t lastState = kNoStateSent;
        uint64_t lastReport = 0;
        while (ServiceRuns(frame.host) && frame.link.IsOpen() && frame.link.IsReaderRunning()) {
            const uint8_t state = frame.host.IsHostReady() ? kHostReady : 0;
            const uint64_t now = platform::NowMs();
            if (state != lastState || now - lastReport >= kReadyEveryMs) {
                lastState = state;
                lastReport = now;
                if (!frame.link.Write(kReportId, nullptr, 0, state)) {
                    LogPrint(1, "ATBOCRInputOutputHidManager - Unable to write, ClosingDevice\n");
                    frame.link.CloseDevice();
                    break;
                }
            }
            uint8_t b = 0;
            for (size_t n = 0; n < kBytesPerPass && frame.link.GetNextByte(b); ++n)
                QueueMessage(frame.host, HandleByte(frame.host, frame.message, b), kSource);
            platform::SleepMs(kPassMs);
        }
    } catch (const std::exception& e) {
        LogPrint(1, "ATBOCRInputOutputHidManager - OutputManager:Exception:%s", e.what());
    }

    LogPrint(1, "ATBOCRInputOutputHidManager - Closing ATBOCR Interface (want stop = %u)\n",
             frame.link.IsOpen() ? 1u : 0u);
    frame.End();
}
