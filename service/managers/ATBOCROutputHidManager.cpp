// The output interface of the maker's ATB/OCR readers (pid_0120 mi_01,
// pid_0137 mi_01, pid_0122 mi_03): sends the identification query, then tells
// the reader every 600 ms whether the host is ready.
#include "HidManagers.h"

#include "Clock.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "ManagerFrame.h"

#include <exception>

using namespace managers;

namespace {

// Every write on this interface uses report id 2.
constexpr uint8_t kReportId = 2;
constexpr uint8_t kFsFormFlags = 0x80;
// The host-ready state byte: 0x80 when the host is ready, 0 otherwise.
constexpr uint8_t kHostReady = 0x80;
constexpr uint32_t kPassMs = 100;
constexpr uint32_t kReadyEveryMs = 600;

} // namespace

void ATBOCROutputHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    if (!record || record->service == nullptr)
        return;
    LogPrint(1, "ATBOCROutputHidManager - Starting ATBOCR Output Interface\n");
    ManagerFrame frame(*record);
    if (!frame.Open("ATBOCROutputHidManager - Unable to open, ClosingDevice\n"))
        return;
    ManagerHost& host = frame.host;
    const std::string& path = frame.path;
    CHIDInterface& link = frame.link;

    try {
        // pid_0137 gets the SO-form query and pid_0120 the FS-form query with its flags. Any other
        // path sends no query.
        if (PathHas(path, "pid_0137")) {
            platform::SleepMs(100);
            link.Write(kReportId, kQuerySoForm, sizeof kQuerySoForm, 0);
        } else if (PathHas(path, "pid_0120")) {
            platform::SleepMs(100);
            link.Write(kReportId, kQueryFsForm, sizeof kQueryFsForm, kFsFormFlags);
            // After the FS-form query, the manager waits another 200 ms before counting the
            // device.
            platform::SleepMs(200);
        }
        frame.Count();

        frame.LoopStarts();
        // The first pass reports the state at once, after the first 100 ms sleep.
        bool first = true;
        uint64_t lastReport = 0;
        while (ServiceRuns(host) && link.IsOpen()) {
            platform::SleepMs(kPassMs);
            const uint64_t now = platform::NowMs();
            // After that, a report is sent only when at least 600 ms have passed. With 100 ms
            // passes, that is about every sixth pass.
            if (!first && now - lastReport < kReadyEveryMs)
                continue;
            first = false;
            lastReport = now;
            const uint8_t state = host.IsHostReady() ? kHostReady : 0;
            // A failed write closes the device without breaking out. The loop goes on only while
            // the link reports itself open.
            if (!link.Write(kReportId, nullptr, 0, state)) {
                LogPrint(1, "ATBOCROutputHidManager - Unable to write, ClosingDevice\n");
                link.CloseDevice();
            }
        }
    } catch (const std::exception& e) {
        LogPrint(1, "ATBOCROutputHidManager - OutputManager:Exception:%s", e.what());
    }

    LogPrint(1, "ATBOCROutputHidManager - Closing ATBOCR Output Interface (%x)\n", link.IsOpen() ? 1u : 0u);
    frame.End();
}
