// The port devices of the virtual serial port driver, as the registry keeps
// them: one device record per virtual port under the root enumerator's PORTS
// key, with its hardware id, description and friendly name, and the port's
// COM name in the device's "Device Parameters" subkey. The configuration
// program finds, renames and restarts these devices; vcomd serves them.
//
// Each device is one host port: the port the service opens (PortName) wired
// to the port the host software opens (PeerPortName).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::serial::devices {

// Below HKEY_LOCAL_MACHINE.
inline constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum";
inline constexpr const char* kPortsEnumerator = "ROOT\\PORTS";
inline constexpr const char* kPortsKey = "SYSTEM\\CurrentControlSet\\Enum\\ROOT\\PORTS";

// The driver's hardware id; a device is a virtual port when its hardware id
// holds this text.
inline constexpr const char* kVirtualPortHardwareId = "ZVN\\Porlink";

// Values of a device key.
inline constexpr const char* kHardwareIdValue = "HardwareID";     // REG_MULTI_SZ
inline constexpr const char* kDeviceDescValue = "DeviceDesc";     // REG_SZ
inline constexpr const char* kFriendlyNameValue = "FriendlyName"; // REG_SZ, "<DeviceDesc> (<PortName>)"
inline constexpr const char* kMfgValue = "Mfg";                   // REG_SZ
inline constexpr const char* kClassValue = "Class";               // REG_SZ
inline constexpr const char* kClassGuidValue = "ClassGUID";       // REG_SZ
inline constexpr const char* kDriverValue = "Driver";             // REG_SZ

// The device's hardware key, below the device key, and its values.
inline constexpr const char* kDeviceParametersKey = "Device Parameters";
inline constexpr const char* kPortNameValue = "PortName";         // REG_SZ, the service's end
inline constexpr const char* kPeerPortNameValue = "PeerPortName"; // REG_SZ, the host software's end

// What the driver writes for its devices.
inline constexpr const char* kVirtualPortDescription = "Porlink Virtual Serial Port";
inline constexpr const char* kVirtualPortManufacturer = "ZVN";
inline constexpr const char* kPortsClass = "Ports";
inline constexpr const char* kPortsClassGuid = "{4d36e978-e325-11ce-bfc1-08002be10318}";

// The COM name database: bit n-1 of the binary value reserves COMn (byte
// (n-1)/8, bit (n-1)%8 from the least significant bit).
inline constexpr const char* kComNameArbiterKey = "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";
inline constexpr const char* kComDbValue = "ComDB";
constexpr uint32_t kComDbBytes = 32;

// The COM number of a name that has a bit in the database (1 to 256), else 0.
uint32_t ComDbNumber(std::string_view comName);

// Claims or releases the name's bit. The value is read whole and extended
// with zeros to reach the bit; only that bit changes. A missing key or value
// is made, as the driver's installer does. 0 when done; 87 for a name with no
// bit (nothing changes); 13 when the value is not a readable binary value (it
// is left alone); else the registry's error code for the key.
uint32_t SetComDbBit(std::string_view comName, bool claim);

// True when the name's bit is set; false for a name with no bit, or without
// a readable binary value.
bool IsComDbBitSet(std::string_view comName);

struct VirtualPortDevice {
    std::string instanceId;    // "ROOT\PORTS\0000"
    std::string hardwareId;    // the first entry of HardwareID
    std::string description;
    std::string friendlyName;
    std::string portName;      // as stored; may be anything an administrator wrote
    std::string peerPortName;
};

// The device key's path below HKLM for an instance id ("ROOT\PORTS\0000").
std::string DeviceKeyPath(std::string_view instanceId);

// True when the hardware id marks a device of the virtual port driver.
bool IsVirtualPortHardwareId(std::string_view hardwareId);

// Reads one device record. 0, or the registry's error code (2: no such device).
uint32_t ReadVirtualPortDevice(std::string_view instanceId, VirtualPortDevice& device);

// Every device under the PORTS key whose hardware id marks a virtual port, in
// key order.
std::vector<VirtualPortDevice> ListVirtualPortDevices();

// Creates the next free device "ROOT\PORTS\nnnn" for a pair of COM names, as
// the driver's installer does, and reserves both names in the COM name
// database. 87 when a name is not a COM name or both are the same, 183
// (already exists) when a virtual port already uses one of them; else 0 with
// the new instance id, or the registry's error code.
uint32_t AddVirtualPortPair(std::string_view portName, std::string_view peerPortName,
                            std::string& instanceId);

} // namespace platform::serial::devices
