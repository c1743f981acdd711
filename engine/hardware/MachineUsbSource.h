// The machine's USB devices for the chip-reader scan: first the devices and
// interfaces libudev shows, in sysfs order, then the simulated ones of the
// machine root: the virtual HID bus, the virtual cameras and the presence
// files of run/vusb/. Each is named by the instance id Windows would give it:
//   USB\VID_0DB5&PID_0138\<serial>            a device with a usable serial
//   USB\VID_0DB5&PID_0138\1&1&4               one without (from "1-1.4")
//   USB\VID_0DB5&PID_0128&MI_00\1&1&4&1&0     an interface of a composite device
// Hex in upper case, as Windows writes it (sysfs has it in lower case). The
// simulated devices carry "0&N" as instance part, as on the virtual buses.
#pragma once

#include "UsbDeviceSource.h"

#include <string>
#include <vector>

// What udev shows of a USB device or interface. For an interface, the
// vendor, product, serial and interface count are its device's.
struct UsbSysfsAttributes {
    std::string devtype;          // "usb_device" or "usb_interface"
    std::string sysname;          // "1-1.4", "1-1.4:1.0"
    std::string idVendor;         // "0db5" (hex)
    std::string idProduct;        // "0138" (hex)
    std::string serial;           // may be empty
    std::string bNumInterfaces;   // " 2"
    std::string bInterfaceNumber; // "00" (hex), interfaces only
};

// The instance id of a device, or of an interface of a composite device;
// empty for anything else (an interface of a single-interface device is the
// device itself on Windows, and has no id of its own).
std::string UsbInstanceId(const UsbSysfsAttributes& attrs);

// A serial number Windows takes as the instance part: printable ASCII with
// no blank, ',' or '\', at most 126 characters.
bool UsableSerial(const std::string& serial);

class MachineUsbSource : public UsbDeviceSource {
public:
    std::vector<std::string> InstanceIds() override;

    // The two halves.
    static std::vector<std::string> UdevInstanceIds();
    static std::vector<std::string> SimulatedInstanceIds();
};
