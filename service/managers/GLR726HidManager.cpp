// The light-swipe engine (pid_0130): identified by its reply to the SO-form
// query and by its revision ("3%03d"); its 65-byte reports carry a count in
// byte 1 and the bytes from byte 2. Bytes that never make up a whole report
// are dropped after a while. The engine hears of every change of the host's
// readiness; it has no pass-through.
#include "HidManagers.h"

#include "Clock.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "ManagerFrame.h"
#include "ReportQueue.h"

#include <cstdio>
#include <exception>

using namespace managers;

namespace {

constexpr uint8_t kReportId = 0;
constexpr uint8_t kHostReady = 0x80;
constexpr uint8_t kNoStateSent = 0xFF;
constexpr size_t kReportLength = 65;      // report id and 64 bytes
constexpr size_t kReadyBlockLength = 64;  // the state byte and 63 zeros
constexpr size_t kFirstData = 2;
// Only the low six bits of byte 1 count data bytes, so at most 63 bytes are read, which fits in
// indices 2 to 64 of a 65-byte report.
constexpr uint8_t kCountMask = 0x3F;
constexpr uint32_t kPassMs = 50;
// The deadline for a partial report starts kFirstDeadlineMs out. It is reset to kIdleDeadlineMs
// ahead on every pass that finds nothing queued, grows by kReportDeadlineMs for each whole report,
// and is set kClearedDeadlineMs ahead after a clear.
constexpr uint32_t kFirstDeadlineMs = 2000;
constexpr uint32_t kIdleDeadlineMs = 1000;
constexpr uint32_t kReportDeadlineMs = 1000;
constexpr uint32_t kClearedDeadlineMs = 2000;
constexpr uint32_t kLastReportWaitMs = 10;

// Sends a 64-byte block whose first byte is the state and whose other bytes are zero, and returns
// what Write returns.
bool SendHostReady(CHIDInterface& link, uint8_t state)
{
    uint8_t block[kReadyBlockLength] = {};
    block[0] = state;
    return link.Write(kReportId, block, sizeof block, 0);
}

// Reads and drops every byte the link already holds, so the report loop starts from an empty
// queue.
void DiscardQueued(CHIDInterface& link)
{
    uint8_t b = 0;
    while (link.GetNextByte(b)) {
    }
}

// "3%03d" of the revision, when one is known.
std::string EngineVersion(const ManagerStartRecord& record, const CHIDInterface& link, const std::string& reply)
{
    uint32_t number = 0;
    // Without a chosen device number the identification reply is used as the version; number 7
    // gives "3007".
    if (!ChosenDeviceNumber(record.deviceNumber, link.GetDeviceNumber(), number))
        return reply;
    char text[16];
    std::snprintf(text, sizeof text, "3%03d", static_cast<int>(number));
    return text;
}

void QueueEngineMessage(ManagerHost& host, std::unique_ptr<CData> message)
{
    const ByteText& sita = message->GetSita();
    LogPrint(3, "GLR726HidManager - GLR726 Data Rx - %c - \n%s\n", message->GetKind(),
             LogFormatData(2, sita.data(), sita.size()).c_str());
    host.AddData(std::move(message));
}

} // namespace

void GLR726HidManager(std::unique_ptr<ManagerStartRecord> record)
{
    if (!record || record->service == nullptr)
        return;
    LogPrint(1, "GLR726HidManager - Starting GLR726 Interface\n");
    ManagerFrame frame(*record);
    if (!frame.Open("GLR726HidManager - Finished - Unable to Open Device %s\n"))
        return;

    try {
        WaitReaderRunning(frame.link);
        frame.link.Write(kReportId, kQuerySoForm, sizeof kQuerySoForm, 0);
        std::string version = ReadIdentificationReply(frame.host, frame.link, frame.path, frame.slot);
        DiscardQueued(frame.link);
        version = EngineVersion(*record, frame.link, version);
        // A slot is added only when the identification found none: first by path with the version,
        // and as a new TARSEL GLR726 entry when that also fails.
        if (frame.slot < 0) {
            frame.slot = frame.store.DeviceInfoStoreAppendByPath(frame.path, version, "");
            if (frame.slot < 0)
                frame.slot = frame.store.DeviceInfoStoreAppendDevice(frame.path, "TARSEL", "GLR726", version, "", 0);
        }
        frame.Count();
        LogPrint(1, "GLR726HidManager - Found Hid Device\n");
    } catch (const std::exception& e) {
        LogPrint(1, "GLR726HidManager - InputManager:Exception1:%s", e.what());
    }

    // Counted stays false when the identification step threw before Count; the loop is then
    // skipped, but the not-ready block and End still run.
    if (frame.Counted()) {
        try {
            frame.LoopStarts();
            ReportQueue pending;
            uint64_t deadline = platform::NowMs() + kFirstDeadlineMs;
            // 0xFF matches neither 0x80 nor 0, so the first pass always sends the current state.
            uint8_t lastState = kNoStateSent;
            while (ServiceRuns(frame.host) && frame.link.IsOpen() && frame.link.IsReaderRunning()) {
                pending.Fill(frame.link);
                const uint64_t now = platform::NowMs();
                // An empty queue keeps the deadline one idle period ahead, so a clear happens only
                // when bytes have sat short of a whole report.
                if (pending.Size() == 0) {
                    deadline = now + kIdleDeadlineMs;
                } else if (pending.Size() >= kReportLength) {
                    // Take removes exactly 65 bytes; a report with another id is consumed and
                    // dropped without being fed.
                    const std::vector<uint8_t> report = pending.Take(kReportLength);
                    if (report[0] == kReportId)
                        FeedReport(report, kFirstData, (report[1] & kCountMask) + kFirstData, frame.message,
                                   [&](std::unique_ptr<CData> m) { QueueEngineMessage(frame.host, std::move(m)); });
                    // The deadline grows from its old value, not from now, so three reports in a
                    // row add 3000 ms of slack for leftover bytes.
                    deadline += kReportDeadlineMs;
                } else if (now >= deadline) {
                    LogPrint(1, "GLR726HidManager - GLR726 Data Buffer Cleared - %d\n",
                             static_cast<int>(pending.Size()));
                    pending.Clear();
                    deadline = now + kClearedDeadlineMs;
                }
                platform::SleepMs(kPassMs);
                // The state is checked once per pass, after the sleep, and written only when it
                // differs from the last one sent.
                const uint8_t state = frame.host.IsHostReady() ? kHostReady : 0;
                if (state != lastState) {
                    lastState = state;
                    SendHostReady(frame.link, state);
                }
            }
        } catch (const std::exception& e) {
            LogPrint(1, "GLR726HidManager - InputManager:Exception2:%s", e.what());
        }
    }

    try {
        // The not-ready block goes out in its own try, so a failed write still reaches End; the
        // thread then waits kLastReportWaitMs before closing.
        SendHostReady(frame.link, 0);
        platform::SleepMs(kLastReportWaitMs);
    } catch (const std::exception& e) {
        LogPrint(1, "GLR726HidManager - InputManager:Exception3:%s", e.what());
    }

    LogPrint(1, "GLR726HidManager - Closing ATBOCR Input Interface (want stop = %u)\n", frame.link.IsOpen() ? 1u : 0u);
    frame.End();
}
