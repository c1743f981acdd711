/*
 * Builds the list of devices found under one enumerator of the machine's Enum key and marks the
 * ones the serial layer currently serves. The constructor reads every subkey into a CDevice,
 * dropping those whose record cannot be opened, then asks for each device's status and marks the
 * served ones present through the two finders. Both finders skip devices already marked, so each
 * served entry marks a different device.
 */
#include "CDeviceMgr.h"

#include "registry/Registry.h"
#include "serial/VcomLines.h"
#include "serial/VirtualPortDevices.h"

namespace reg = platform::reg;
namespace devices = platform::serial::devices;

CDeviceMgr::CDeviceMgr(const std::string& enumerator)
{
    reg::Key key;
    // When the enumerator key cannot be opened, the list stays empty.
    if (reg::Key::Open(reg::Hive::LocalMachine, std::string(devices::kEnumKey) + "\\" + enumerator, reg::kKeyRead,
                       key) != reg::kSuccess)
        return;
    // The store enumerates in name order, so the list is in instance-id order.
    std::string name;
    for (uint32_t i = 0; key.EnumKey(i, name) == reg::kSuccess; ++i) {
        CDevice device;
        if (device.Read(enumerator + "\\" + name))
            m_devices.push_back(std::move(device));
    }
    // Every device's status is queried before any is marked, so the finders below see the list
    // unmarked.
    std::vector<std::pair<std::string, std::string>> served; // instance id, hardware id
    for (const CDevice& d : m_devices) {
        std::string port, peer;
        if (platform::serial::VcomDeviceStatus(d.instanceId, port, peer) == 0)
            served.emplace_back(d.instanceId, d.hardwareId);
    }
    for (const auto& [instanceId, hardwareId] : served) {
        CDevice* device = FindByInstanceId(instanceId);
        // Falls back to the first unmarked device sharing the hardware id when the instance id
        // finds none.
        if (device == nullptr)
            device = FindByHardwareId(hardwareId);
        if (device != nullptr)
            device->present = 1;
    }
}

CDevice* CDeviceMgr::FindByInstanceId(const std::string& instanceId)
{
    for (CDevice& d : m_devices) {
        if (d.present == 0 && d.instanceId == instanceId)
            return &d;
    }
    return nullptr;
}

CDevice* CDeviceMgr::FindByHardwareId(const std::string& hardwareId)
{
    for (CDevice& d : m_devices) {
        if (d.present == 0 && d.hardwareId == hardwareId)
            return &d;
    }
    return nullptr;
}
