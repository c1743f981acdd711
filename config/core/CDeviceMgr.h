// The devices of one root enumerator ("ROOT\PORTS": the keys below
// Enum\ROOT\PORTS), present or not, in instance-id order. A device is present
// while vcomd serves it. Nothing is cached: each manager reads afresh.
#pragma once

#include "CDevice.h"

#include <string>
#include <vector>

class CDeviceMgr {
public:
    explicit CDeviceMgr(const std::string& enumerator);
    virtual ~CDeviceMgr() = default;

    const std::vector<CDevice>& Devices() const { return m_devices; }
    std::vector<CDevice>& Devices() { return m_devices; }

    // The first device with that instance id, or hardware id, that is not yet
    // marked present; null when there is none.
    CDevice* FindByInstanceId(const std::string& instanceId);
    CDevice* FindByHardwareId(const std::string& hardwareId);

private:
    std::vector<CDevice> m_devices;
};
