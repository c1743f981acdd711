// Names of a capture device in the form the system knows from Windows:
//   \\?\usb#vid_0db5&pid_2004&mi_00#1&1&4&1&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global
// "&mi_" appears only on composite devices (the camera heads are: video on
// interface 0, the HID control channel on interface 2). The instance part
// holds digits and '&' only (the same rule as HID paths), so a search for a
// vendor or product text in a path never matches it by accident; a virtual
// camera's is "0&N", which no USB device has (buses count from 1).
#pragma once

#include "video/Video.h"

#include <cstdint>
#include <string>

namespace platform::video {

struct VideoIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1;    // -1: none
    unsigned interfaceCount = 1; // interfaces of the USB device
    std::string instance;        // any text; made digits and '&' only
};

std::string VideoDevicePath(const VideoIdentity& id);

// Sysfs attributes of a video4linux node, as udev shows them: those of its
// "usb_interface" and "usb_device" parents (empty for a device that is not
// on USB).
struct VideoSysfsAttributes {
    std::string node;             // /dev/video0
    std::string name;             // the node's "name" attribute
    std::string interfaceSysname; // "1-1.4:1.0"
    std::string bInterfaceNumber; // "00" (hex)
    std::string bNumInterfaces;   // " 2"
    std::string idVendor;         // "0db5" (hex)
    std::string idProduct;        // "2004" (hex)
    std::string product;          // the device's product string
};

// Fills `out` from recorded attributes. False for a node that is not on USB
// (no vendor or product id), which the engine could not name.
bool InfoFromSysfs(const VideoSysfsAttributes& attrs, DeviceInfo& out);

} // namespace platform::video
