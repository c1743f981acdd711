// The vendor 0x0744 input device (pid_001d mi_02, served when Manage0744 is
// set): not identified and not in the device-information store. Its 33-byte
// reports are report id 0, '0', a count and the bytes from byte 3; it hears
// of every change of the host's readiness through one of two fixed blocks.
#include "HidManagers.h"

#include "Clock.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "ManagerFrame.h"
#include "ReportQueue.h"

#include <exception>

using namespace managers;

namespace {

constexpr uint8_t kReportId = 0;
constexpr uint8_t kMarker = '0';
constexpr uint8_t kNoStateSent = 0xFF;
constexpr size_t kReportLength = 33;
constexpr size_t kFirstData = 3;
constexpr uint32_t kPassMs = 50;

const uint8_t kHostReadyBlock[32] = {0x10, 0x00, 0x00, 0xf8, 0x4c, 0x68, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0xf8, 0x54, 0x68, 0x00, 0xb4, 0xff, 0xb8, 0x00, 0x86, 0x5f, 0x40,
                                     0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kHostNotReadyBlock[32] = {0x20, 0x00, 0x00, 0xe0, 0x49, 0x71, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x20, 0x4f, 0x71, 0x00, 0xb4, 0xff, 0xc1, 0x00, 0x86, 0x5f, 0x40,
                                        0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

} // namespace

void DoHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    if (!record || record->service == nullptr)
        return;
    LogPrint(1, "DoHidManager - Starting 744 Input Interface\n");
    // This manager does not ask for a new discovery when it ends.
    ManagerFrame frame(*record, false);
    if (!frame.Open("DoRHidManager - Unable to open, ClosingDevice\n"))
        return;

    try {
        WaitReaderRunning(frame.link);
        frame.Count();
        LogPrint(1, "DoHidManager - Found Hid Device\n");

        ReportQueue pending;
        uint8_t lastState = kNoStateSent;
        while (ServiceRuns(frame.host) && frame.link.IsOpen() && frame.link.IsReaderRunning()) {
            pending.Fill(frame.link);
            if (pending.Size() >= kReportLength) {
                const std::vector<uint8_t> report = pending.Take(kReportLength);
                if (report[0] == kReportId && report[1] == kMarker)
                    FeedReport(report, kFirstData, report[2] + kFirstData, frame.message,
                               [&](std::unique_ptr<CData> m) { frame.host.AddData(std::move(m)); });
            }
            platform::SleepMs(kPassMs);
            const uint8_t state = frame.host.IsHostReady() ? 1 : 0;
            if (state != lastState) {
                lastState = state;
                const uint8_t* block = state != 0 ? kHostReadyBlock : kHostNotReadyBlock;
                frame.link.Write(kReportId, block, sizeof kHostReadyBlock, 0);
            }
        }
    } catch (const std::exception& e) {
        LogPrint(1, "DoHidManager - InputManager:Exception:%s", e.what());
    }

    LogPrint(1, "DoHidManager - Closing ATBOCR Input Interface (want stop = %u)\n", frame.link.IsOpen() ? 1u : 0u);
    frame.End();
}
