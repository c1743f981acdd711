// Where the chip-reader scan finds the machine's USB devices: their device
// instance ids as Windows gives them ("USB\VID_0DB5&PID_0138\<instance>",
// "USB\VID_0DB5&PID_0128&MI_00\<instance>" for an interface of a composite
// device), in enumeration order. Tests feed lists of their own.
#pragma once

#include <string>
#include <vector>

class UsbDeviceSource {
public:
    virtual ~UsbDeviceSource() = default;
    // Empty when no device could be enumerated.
    virtual std::vector<std::string> InstanceIds() = 0;
};
