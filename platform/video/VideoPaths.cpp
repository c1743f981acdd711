/*
 * Builds the Windows-style device path of a capture device from its USB identity, and turns a V4L2
 * node's recorded sysfs attributes into a DeviceInfo. InfoFromSysfs parses the attribute text into
 * a VideoIdentity and hands it to VideoDevicePath.
 */
#include "video/VideoPaths.h"

#include "hid/HidPaths.h"

#include <cstdio>

namespace platform::video {

std::string VideoDevicePath(const VideoIdentity& id)
{
    char text[64];
    snprintf(text, sizeof text, "vid_%04x&pid_%04x", id.vendorId, id.productId);
    std::string ids = text;
    // The "&mi_" part appears only for a device with more than one interface and a number that
    // fits one byte. For example, interface 0 of a 2-interface device gives "&mi_00", and a
    // single-interface device has none.
    if (id.interfaceCount > 1 && id.interfaceNumber >= 0 && id.interfaceNumber <= 0xFF) {
        snprintf(text, sizeof text, "&mi_%02x", static_cast<unsigned>(id.interfaceNumber));
        ids += text;
    }
    return "\\\\?\\usb#" + ids + "#" + hid::InstanceFromText(id.instance) + "#" + kVideoClassGuid + "\\global";
}

bool InfoFromSysfs(const VideoSysfsAttributes& attrs, DeviceInfo& out)
{
    uint32_t vendor = 0, product = 0;
    // Both ids must parse as hex and fit 16 bits; otherwise the node is rejected and out is left
    // untouched.
    if (!hid::ParseHex(attrs.idVendor, vendor) || !hid::ParseHex(attrs.idProduct, product) || vendor > 0xFFFF ||
        product > 0xFFFF)
        return false;
    VideoIdentity id;
    id.vendorId = static_cast<uint16_t>(vendor);
    id.productId = static_cast<uint16_t>(product);
    uint32_t v = 0;
    // A missing or out-of-range interface number leaves -1.
    if (hid::ParseHex(attrs.bInterfaceNumber, v) && v <= 0xFF)
        id.interfaceNumber = static_cast<int>(v);
    // A missing or zero interface count keeps the default of 1, which leaves "&mi_" out of the
    // path.
    if (hid::ParseDecimal(attrs.bNumInterfaces, v) && v > 0)
        id.interfaceCount = v;
    id.instance = attrs.interfaceSysname;
    out.backend = DeviceInfo::Backend::V4l2;
    out.node = attrs.node;
    out.path = VideoDevicePath(id);
    // The USB product string is preferred; the node's own name is the fallback.
    out.friendlyName = !attrs.product.empty() ? attrs.product : attrs.name;
    out.vendorId = id.vendorId;
    out.productId = id.productId;
    out.interfaceNumber = id.interfaceNumber;
    return true;
}

} // namespace platform::video
