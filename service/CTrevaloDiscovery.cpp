// CTrevalo's device discovery (CDeviceDiscovery over the service's discovery
// deadline and deferred flag) and what the manager threads use of the service
// beyond its own members (ManagerHost.h).
#include "CTrevalo.h"

#include "CDeviceDiscovery.h"
#include "OutsideModules.h"

#include <unistd.h>

void CTrevalo::OnDeviceArrival()
{
    CDeviceDiscovery(*this, m_discoveryDeadline, m_deferredDiscovery).OnDeviceArrival();
}

CDeviceInfoStore& CTrevalo::DeviceInfoStore()
{
    return m_deviceInfoStore;
}

void CTrevalo::SignalDeviceRemoved()
{
    SetDeviceRemoved();
}

uint32_t CTrevalo::ReadSetting(const DwordSetting& setting) const
{
    return GetParameter(setting);
}

std::string CTrevalo::ReadSetting(const StringSetting& setting) const
{
    return GetParameter(setting);
}

bool CTrevalo::HasBgrAttach()
{
    return m_bgrCount != 0 && m_bgrModule.IsLoaded() && m_bgrModule.Symbol("IsBGRS") != nullptr &&
           m_bgrModule.Symbol("AttachBGR") != nullptr;
}

int CTrevalo::IsBGRS(const std::string& devicePath)
{
    const auto isBgrs = m_bgrModule.Function<IsBGRSFunction>("IsBGRS");
    return isBgrs != nullptr ? isBgrs(devicePath.c_str()) : 0;
}

int CTrevalo::AttachBGR(const std::string& devicePath, CHIDInterface::HANDLE handle)
{
    const auto attach = m_bgrModule.Function<AttachBGRFunction>("AttachBGR");
    if (attach == nullptr || !handle)
        return 0;
    // The module gets a descriptor of its own; the service's copy closes with
    // the handle.
    const int fd = ::dup(handle->HandleValue());
    if (fd < 0)
        return 0;
    return attach(devicePath.c_str(), fd);
}
