// The service object as device discovery and the manager threads see it
// (ManagerHost): every call goes to the one CTrevalo. The boarding-gate-reader
// module's discovery functions are not passed on yet (no interface is handed
// to the module).
#pragma once

#include "ManagerHost.h"

class CTrevalo;

class CTrevaloManagerHost : public ManagerHost {
public:
    explicit CTrevaloManagerHost(CTrevalo& service) : m_service(service) {}

    int IncrementDeviceCount() override;
    int DecrementDeviceCount() override;
    bool IsHostReady() override;
    bool WriteHostByte(uint8_t byte) override;
    bool WantStop() const override;
    bool IsBusy() const override;
    bool IsPassThru() const override;
    void AppendData(std::unique_ptr<CData> message) override;
    CDeviceInfoStore& DeviceInfoStore() override;
    void SetDeviceRemoved() override;
    uint32_t ReadSetting(const DwordSetting& setting) const override;

private:
    CTrevalo& m_service;
};
