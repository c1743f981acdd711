#include "CDeviceDiscovery.h"

#include "CHIDInterface.h"
#include "Clock.h"
#include "DiscoveryRules.h"
#include "Log.h"
#include "ManagerHost.h"
#include "HidManagers.h"

#include <exception>

bool CDeviceDiscovery::DeferredDue(const std::atomic<uint32_t>& deadline, const std::atomic<uint32_t>& deferred,
                                   uint32_t now)
{
    if (deferred.load() == 0)
        return false;
    const uint32_t d = deadline.load();
    return d == 0 || platform::TickReached(now, d);
}

bool CDeviceDiscovery::ClaimRun(uint32_t now)
{
    uint32_t deadline = m_deadline.load();
    for (;;) {
        if (deadline != 0 && !platform::TickReached(now, deadline))
            return false;
        if (m_deadline.compare_exchange_weak(deadline, platform::TickDeadline(now, kRunDeadlineMs)))
            return true;
    }
}

void CDeviceDiscovery::OnDeviceArrival()
{
    LogPrint(1, "DeviceArrival::Starts");
    if (!ClaimRun(platform::GetTickCount())) {
        // Another discovery runs: the main loop runs one more once it ends.
        m_deferred = 1;
        return;
    }
    m_deferred = 0;
    try {
        Walk();
    } catch (const std::exception& e) {
        LogPrint(1, "DeviceArrival:Exception: %s", e.what());
    }
    m_deadline = 0;
    m_host.ForgetFirmwareLoad(false);
    LogPrint(1, "DeviceArrival::Ends\n");
}

void CDeviceDiscovery::Walk()
{
    CHIDInterface walk;
    const bool bgr = m_host.HasBgrAttach();
    DiscoverySwitches switches;
    switches.atbocr = m_host.ReadSetting(Settings::ATBOCR);
    switches.manage0744 = m_host.ReadSetting(Settings::Manage0744);
    switches.manageHHPHID = m_host.ReadSetting(Settings::ManageHHPHID);

    for (uint32_t index = 0; index < kMaxInterfaces; ++index) {
        CHIDInterface::HANDLE handle = walk.GetDeviceViaInterface(platform::hid::kHidClassGuid, index);
        const std::string path = walk.GetDevicePath();
        if (!handle) {
            if (path.empty()) {
                LogPrint(1, "DeviceArrival::No device path\n");
                break;
            }
            continue;  // present, but another opener holds it
        }

        // The boarding-gate-reader module takes the interface and its handle;
        // no other rule may then start a manager on the same handle.
        if (bgr && m_host.IsBGRS(path) != 0) {
            LogPrint(1, "DeviceArrival::Found BGRS\n");
            if (m_host.AttachBGR(path, std::move(handle)) != 0)
                LogPrint(1, "DeviceArrival::BGRS Attached\n");
            continue;
        }

        const std::vector<ManagerKind> kinds = MatchManagerRules(path, switches);
        bool handled = false;
        // The rules are not exclusive: every manager that matched shares the
        // one open handle (the ATB/OCR lists do not overlap, so in practice
        // an interface gets one).
        for (ManagerKind kind : kinds) {
            if (kind == ManagerKind::XModem)
                m_host.ForgetFirmwareLoad(true);
            const ManagerProc proc = ManagerProcFor(kind);
            if (proc == nullptr)
                continue;
            auto record = std::make_unique<ManagerStartRecord>();
            record->service = &m_host;
            record->devicePath = path;
            record->handle = handle;
            record->deviceNumber = walk.GetDeviceNumber();
            // The thread owns the record; a thread that never starts frees it here.
            auto holder = std::make_shared<std::unique_ptr<ManagerStartRecord>>(std::move(record));
            if (m_host.StartManagerThread(ManagerKindName(kind), [proc, holder] { proc(std::move(*holder)); }))
                handled = true;
        }
        if (!handled) {
            LogPrint(1, "DeviceArrival - Unhandled Device, ClosingDevice\n");
            walk.CloseDevice();
        }
        handle.reset();
    }
    LogPrint(1, "DeviceArrival::Dont Close NULL Handle\n");
}
