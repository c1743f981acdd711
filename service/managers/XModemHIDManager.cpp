// The manager of a reader in its boot loader (pid_813b): tells the loader to
// run the reader's application, or, when the settings ask for an upgrade,
// runs a load sequence (CXModemLoad) that may load a new loader first, then
// the firmware, then starts the application. Nothing reaches the host; the
// outcome shows in the log and, while the manager runs, in the store.
#include "HidManagers.h"

#include "CDeviceInfoStore.h"
#include "CHidLoaderLink.h"
#include "CRememberedLoad.h"
#include "CXModemLoad.h"
#include "Clock.h"
#include "LoaderReports.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "ManagerHost.h"

#include <exception>

using namespace managers;

namespace {

constexpr uint32_t kAfterRunMs = 100;
constexpr uint32_t kBeforeLoadMs = 500;
constexpr uint32_t kRunPassMs = 20;

// The report 0x00 0x81 0xE7: leave the loader and run the application.
void SendRunApplication(CHIDInterface& link)
{
    const uint8_t report[] = {loader::kReportId, loader::kCountFlag | 1, loader::kRunApplication};
    link.WriteReport(report, sizeof report);
}

void Drain(CHIDInterface& link)
{
    uint8_t b = 0;
    while (link.GetNextByte(b)) {
    }
}

} // namespace

void XModemHIDManager(std::unique_ptr<ManagerStartRecord> record)
{
    if (!record || record->service == nullptr)
        return;
    ManagerHost& host = *record->service;
    CDeviceInfoStore& store = host.DeviceInfoStore();
    const std::string path = record->devicePath;
    CHIDInterface::HANDLE handle = std::move(record->handle);
    CHIDInterface link;

    int slot = store.DeviceInfoStoreAppendByPath(path, "", "");
    if (slot < 0)
        slot = store.DeviceInfoStoreAppendDevice(path, "TARSEL", "GLRXXX", "", "", 0);
    LogPrint(1, "XModemHIDManager - Starting Engine (%s)\n", path.c_str());

    link.SetDevicePath(path);
    if (!link.OpenDevice(handle)) {
        LogPrint(1, "XModemHIDManager - Unable to Open Device\n");
        link.CloseDevice();
        store.DeviceInfoStoreRemove(slot);
        return;
    }
    LogPrint(1, "XModemHIDManager - Found Tarsel (TRL) XModem Loader Engine\n");

    std::unique_ptr<CHidLoaderLink> loaderLink;
    std::unique_ptr<CXModemLoad> load;
    try {
        if (host.ReadSetting(Settings::QLUpgrade) == 0) {
            SendRunApplication(link);
            LogPrint(1, "XModemHIDManager::FirmwareUpgrade - Upgrade Disabled - Running Firmware");
            platform::SleepMs(kAfterRunMs);
            TheRememberedLoad().Forget();
            link.CloseDevice();
            store.DeviceInfoStoreRemove(slot);
            return;
        }
        const std::string version = host.ReadSetting(Settings::QLVersion);
        const std::string firmwarePath = host.ReadSetting(Settings::QLPath);
        std::string loaderVersion = host.ReadSetting(Settings::QLLoaderVersion);
        std::string loaderPath = host.ReadSetting(Settings::QLLoaderPath);
        const char* cancelled = nullptr;
        if (version.empty() || firmwarePath.empty())
            cancelled = "XModemHIDManager::FirmwareUpgrade - Cancelled - Upgrade Path or Version Missing - Running "
                        "Firmware";
        else if (!managers::CanOpenForReading(firmwarePath))
            cancelled = "XModemHIDManager::FirmwareUpgrade - Cancelled - Unable to access Upgrade Path - Running "
                        "Firmware";
        if (cancelled != nullptr) {
            SendRunApplication(link);
            LogPrint(1, "%s", cancelled);
            platform::SleepMs(kAfterRunMs);
            link.CloseDevice();
            store.DeviceInfoStoreRemove(slot);
            return;
        }
        if (!loaderVersion.empty() && !loaderPath.empty() && !managers::CanOpenForReading(loaderPath)) {
            LogPrint(1, "XModemHIDManager::FirmwareUpgrade - Loader Validation not enabled");
            loaderVersion.clear();
            loaderPath.clear();
        }

        platform::SleepMs(kBeforeLoadMs);
        Drain(link);
        loaderLink = std::make_unique<CHidLoaderLink>(link, path, std::move(handle));
        load = std::make_unique<CXModemLoad>(path, loaderLink.get());
        load->SetFirmwarePath(firmwarePath);
        load->SetLoaderPath(loaderPath);
        load->SetLoaderVersion(loaderVersion);
        // A load on this path that ended moments ago: the loader is not asked
        // for its version again.
        load->SetValidate(!TheRememberedLoad().IsRemembered(path, platform::GetTickCount()));
        load->Start();

        while (!load->IsFinished() && ServiceRuns(host) && link.IsOpen()) {
            load->Run();
            platform::SleepMs(kRunPassMs);
        }
    } catch (const std::exception& e) {
        LogPrint(1, "XModemHIDManager - Exception Error: %s", e.what());
    }

    load.reset();
    LogPrint(1, "XModemHIDManager - Closing Engine %s\n", path.c_str());
    TheRememberedLoad().Remember(path, platform::GetTickCount());
    loaderLink.reset();
    link.CloseDevice();
    store.DeviceInfoStoreRemove(slot);
}
