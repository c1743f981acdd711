// The output interface of the maker's ATB/OCR readers (pid_0120 mi_01,
// pid_0137 mi_01, pid_0122 mi_03): sends the identification query, then tells
// the reader every 600 ms whether the host is ready.
#include "HidManagers.h"

#include "Clock.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "ManagerHost.h"

#include <exception>

using namespace managers;

namespace {

constexpr uint8_t kReportId = 2;
constexpr uint8_t kFsFormFlags = 0x80;
constexpr uint8_t kHostReady = 0x80;
constexpr uint32_t kPassMs = 100;
constexpr uint32_t kReadyEveryMs = 600;

} // namespace

void ATBOCROutputHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    if (!record || record->service == nullptr)
        return;
    ManagerHost& host = *record->service;
    const std::string& path = record->devicePath;

    LogPrint(1, "ATBOCROutputHidManager - Starting ATBOCR Output Interface\n");
    CHIDInterface link;
    link.SetDevicePath(path);
    if (!link.OpenDevice(std::move(record->handle))) {
        LogPrint(1, "ATBOCROutputHidManager - Unable to open, ClosingDevice\n");
        link.CloseDevice();
        SignalDeviceRemoved(*record, 0);
        return;
    }

    bool counted = false;
    uint64_t loopStart = 0;
    uint64_t loopMs = 0;
    try {
        if (PathHas(path, "pid_0137")) {
            platform::SleepMs(100);
            link.Write(kReportId, kQuerySoForm, sizeof kQuerySoForm, 0);
        } else if (PathHas(path, "pid_0120")) {
            platform::SleepMs(100);
            link.Write(kReportId, kQueryFsForm, sizeof kQueryFsForm, kFsFormFlags);
            platform::SleepMs(200);
        }
        host.IncrementDeviceCount();
        counted = true;

        loopStart = platform::NowMs();
        bool first = true;
        uint64_t lastReport = 0;
        while (ServiceRuns(host) && link.IsOpen()) {
            platform::SleepMs(kPassMs);
            const uint64_t now = platform::NowMs();
            if (!first && now - lastReport < kReadyEveryMs)
                continue;
            first = false;
            lastReport = now;
            const uint8_t state = host.IsHostReady() ? kHostReady : 0;
            if (!link.Write(kReportId, nullptr, 0, state)) {
                LogPrint(1, "ATBOCROutputHidManager - Unable to write, ClosingDevice\n");
                link.CloseDevice();
            }
        }
        loopMs = platform::NowMs() - loopStart;
    } catch (const std::exception& e) {
        LogPrint(1, "ATBOCROutputHidManager - OutputManager:Exception:%s", e.what());
        loopMs = loopStart != 0 ? platform::NowMs() - loopStart : 0;
    }

    LogPrint(1, "ATBOCROutputHidManager - Closing ATBOCR Output Interface (%x)\n", link.IsOpen() ? 1u : 0u);
    link.CloseDevice();
    if (counted)
        host.DecrementDeviceCount();
    SignalDeviceRemoved(*record, loopMs);
}
