// Names of a HID interface in the form the system knows from Windows:
//   device path  \\?\hid#vid_0db5&pid_0120&mi_00#1&1&4&1&0#{4d1e55b2-f16f-11cf-88cb-001111000030}
//   hardware id  HID\VID_0DB5&PID_0120&REV_0102&MI_00
//   instance id  HID\VID_0DB5&PID_0120&MI_00\1&1&4&1&0
// "&mi_" appears only on composite devices (more than one interface). The
// instance part holds digits and '&' only, so a search for a vendor or product
// text in a path never matches it by accident.
#pragma once

#include "hid/Hid.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::hid {

struct InterfaceIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;  // bcdDevice: 0x0102 gives REV_0102
    int interfaceNumber = -1;    // -1: none
    unsigned interfaceCount = 1; // interfaces of the USB device
    std::string instance;        // digits and '&' only
};

// The instance part made from any text: each run of digits is kept, each run
// of other characters becomes one '&' (none at either end). "1-1.4:1.0" gives
// "1&1&4&1&0"; a text without digits gives "0".
std::string InstanceFromText(std::string_view text);

std::string DevicePath(const InterfaceIdentity& id);
std::string HardwareId(const InterfaceIdentity& id);
std::string InstanceId(const InterfaceIdentity& id);

// Sysfs attributes of a hidraw node, as udev shows them: those of the "hid"
// parent, and of the "usb_interface" and "usb_device" parents when the device
// is a USB one (empty otherwise).
struct SysfsAttributes {
    std::string hidId;            // HID_ID, "0003:00000DB5:00000120" (bus:vendor:product)
    std::string hidPhys;          // HID_PHYS, "usb-0000:00:14.0-1.4/input0"
    std::string hidSysname;       // sysname of the hid device, "0003:0DB5:0120.0001"
    std::string interfaceSysname; // sysname of the USB interface, "1-1.4:1.0"
    std::string bInterfaceNumber; // "00" (hex)
    std::string bNumInterfaces;   // " 2"
    std::string bcdDevice;        // "0102" (hex)
    std::string manufacturer;
    std::string product;
    std::string serial;
};

// Fills the identity and names of `out` from recorded attributes. False when
// HID_ID cannot be read.
bool InfoFromSysfs(const SysfsAttributes& attrs, DeviceInfo& out);

// Fills the names of `out` (path, hardware id, instance id) from its ids.
void FillNames(const InterfaceIdentity& id, DeviceInfo& out);

// A sysfs attribute's number: hexadecimal of at most 8 digits, or decimal
// of at most 9, blanks around it allowed.
bool ParseHex(std::string_view text, uint32_t& value);
bool ParseDecimal(std::string_view text, uint32_t& value);

// ASCII lower case.
std::string ToLower(std::string_view text);

} // namespace platform::hid
