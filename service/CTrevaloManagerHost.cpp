/*
 * Forwards each ManagerHost call to the CTrevalo it was built with, so device discovery and the
 * manager threads reach the service's device count, host link, flags, data queue and settings
 * through this one object.
 */
#include "CTrevaloManagerHost.h"

#include "CData.h"
#include "CTrevalo.h"

int CTrevaloManagerHost::IncrementDeviceCount() { return m_service.IncrementDeviceCount(); }
int CTrevaloManagerHost::DecrementDeviceCount() { return m_service.DecrementDeviceCount(); }
bool CTrevaloManagerHost::IsHostReady() { return m_service.IsHostReady(); }

// Returns false only when host link 1 is closed; otherwise it hands the byte on and returns true,
// whatever the service's write reports.
bool CTrevaloManagerHost::WriteHostByte(uint8_t byte)
{
    // A byte the port cannot take at once is finished in the background.
    if (!m_service.HostLink1().IsOpen())
        return false;
    m_service.WriteHostByte(byte);
    return true;
}

bool CTrevaloManagerHost::WantStop() const { return m_service.WantStop(); }
bool CTrevaloManagerHost::IsBusy() const { return m_service.IsBusy(); }
bool CTrevaloManagerHost::IsPassThru() const { return m_service.PassThru() != 0; }
void CTrevaloManagerHost::AppendData(std::unique_ptr<CData> message) { m_service.AddData(std::move(message)); }
CDeviceInfoStore& CTrevaloManagerHost::DeviceInfoStore() { return m_service.DeviceInfoStore(); }
void CTrevaloManagerHost::SetDeviceRemoved() { CTrevalo::SetDeviceRemoved(); }
// Reads the setting straight through GetParameter, as CTrevalo::ReadSetting does.
uint32_t CTrevaloManagerHost::ReadSetting(const DwordSetting& setting) const
{
    return m_service.GetParameter(setting);
}
