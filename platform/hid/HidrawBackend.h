// The hidraw backend: the machine's real HID interfaces, found through libudev.
#pragma once

#include "hid/Hid.h"

#include <vector>

namespace platform::hid {

// The hidraw interfaces present, in udev's order (by device node).
std::vector<DeviceInfo> EnumerateHidrawDevices();

// Opens a hidraw interface exclusively (flock on the node).
HidStatus OpenHidrawDevice(const DeviceInfo& info, DeviceHandle& out);

} // namespace platform::hid
