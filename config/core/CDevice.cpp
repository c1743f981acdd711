/*
 * Loads one port device's record from the machine hive's device key into the CDevice fields, and
 * reads or writes the names kept under the device's "Device Parameters" subkey. Read must run
 * first: it sets instanceId, which GetPortName, GetPeerPortName, SetPortName and Restart all use
 * to find the device. The hardware id is taken from the first entry of a multi-string value or
 * from a plain string value.
 */
#include "CDevice.h"

#include "registry/Registry.h"
#include "serial/VcomLines.h"
#include "serial/VirtualPortDevices.h"

#include <vector>

namespace reg = platform::reg;
namespace devices = platform::serial::devices;

namespace {

// The status of GetString is ignored and value starts empty, so a missing or unreadable value
// yields an empty string.
std::string Text(const reg::Key& key, const char* name)
{
    std::string value;
    key.GetString(name, value);
    return value;
}

// Empty when the device's "Device Parameters" subkey cannot be opened for reading, or when the
// value is absent there.
std::string Parameter(const std::string& instanceId, const char* name)
{
    reg::Key params;
    if (reg::Key::Open(reg::Hive::LocalMachine, devices::DeviceKeyPath(instanceId) + "\\" + devices::kDeviceParametersKey,
                       reg::kKeyRead, params) != reg::kSuccess)
        return {};
    return Text(params, name);
}

} // namespace

bool CDevice::Read(const std::string& id)
{
    reg::Key key;
    if (reg::Key::Open(reg::Hive::LocalMachine, devices::DeviceKeyPath(id), reg::kKeyRead, key) != reg::kSuccess)
        return false;
    // instanceId is set only after the key has opened, so a failed Read leaves every field as it
    // was.
    instanceId = id;
    description = Text(key, devices::kDeviceDescValue);
    friendlyName = Text(key, devices::kFriendlyNameValue);
    manufacturer = Text(key, devices::kMfgValue);
    driverKey = Text(key, devices::kDriverValue);
    className = Text(key, devices::kClassValue);
    std::vector<uint8_t> ids;
    uint32_t type = 0;
    // Cleared first so that a device without a hardware-id value does not keep an earlier one;
    // hardwareIds is replaced only when the value reads.
    hardwareId.clear();
    if (key.GetBinary(devices::kHardwareIdValue, ids, &type) == reg::kSuccess) {
        // The raw bytes and their registry type are kept whatever the type is, so Type() tells how
        // to read them.
        hardwareIds = CMultiSz(ids, type);
        if (type == reg::kRegMultiSz) {
            const auto list = hardwareIds.Strings();
            if (!list.empty())
                hardwareId = list.front();
        } else if (type == reg::kRegSz) {
            // A single-string value is read again as text rather than converted from the bytes
            // just fetched.
            hardwareId = Text(key, devices::kHardwareIdValue);
        }
    }
    return true;
}

std::string CDevice::GetPortName() const { return Parameter(instanceId, devices::kPortNameValue); }

std::string CDevice::GetPeerPortName() const { return Parameter(instanceId, devices::kPeerPortNameValue); }

void CDevice::SetPortName(const std::string& name)
{
    reg::Key device;
    if (reg::Key::Open(reg::Hive::LocalMachine, devices::DeviceKeyPath(instanceId), reg::kKeyAllAccess, device) !=
        reg::kSuccess)
        return;
    reg::Key params;
    if (device.OpenSubKey(devices::kDeviceParametersKey, reg::kKeyAllAccess, params) != reg::kSuccess ||
        params.SetString(devices::kPortNameValue, name) != reg::kSuccess)
        return;
    // Rebuilt only after PortName was written, since every earlier failure returns first;
    // description "Virtual Port" and name "COM9" give "Virtual Port (COM9)".
    friendlyName = description + " (" + name + ")";
    // The in-memory friendlyName is already updated when this write runs, whatever it returns.
    device.SetString(devices::kFriendlyNameValue, friendlyName);
}

// True only when the restart call returns 0.
bool CDevice::Restart() const { return platform::serial::VcomRestartDevice(instanceId) == 0; }
