/*
 * Joins the two backends into one HID layer. Enumeration lists hidraw interfaces first and virtual
 * ones after, opening goes to whichever backend the DeviceInfo names, and a path is opened by
 * enumerating afresh and matching it.
 */
#include "hid/Hid.h"

#include "DeviceSystem.h"
#include "hid/HidPaths.h"
#include "hid/HidrawBackend.h"
#include "hid/VirtualBus.h"

namespace platform::hid {

std::string ErrorText(HidStatus status)
{
    switch (status) {
    case kHidOk: return "The operation completed successfully.";
    case kHidFileNotFound: return "The system cannot find the file specified.";
    case kHidAccessDenied: return "Access is denied.";
    case kHidInvalidHandle: return "The handle is invalid.";
    case kHidGenFailure: return "A device attached to the system is not functioning.";
    case kHidSharingViolation: return "The process cannot access the file because it is being used by another process.";
    case kHidInvalidParameter: return "The parameter is incorrect.";
    case kHidTimeout: return "This operation returned because the timeout period expired.";
    case kHidDeviceNotConnected: return "The device is not connected.";
    default: return "";
    }
}

std::vector<DeviceInfo> EnumerateDevices()
{
    std::vector<DeviceInfo> all = EnumerateHidrawDevices();
    // The virtual devices are appended only when the device system does not already show the
    // virtual buses itself.
    if (Devices().ShowsVirtualBuses())
        return all;  // the model shows the simulated devices itself
    std::vector<DeviceInfo> virt = EnumerateVirtualDevices();
    all.insert(all.end(), std::make_move_iterator(virt.begin()), std::make_move_iterator(virt.end()));
    return all;
}

HidStatus OpenDevice(const DeviceInfo& info, DeviceHandle& out)
{
    return info.backend == DeviceInfo::Backend::Virtual ? OpenVirtualDevice(info, out)
                                                        : OpenHidrawDevice(info, out);
}

HidStatus OpenPath(const std::string& path, DeviceHandle& out)
{
    // Reset first, so a path that matches nothing leaves no earlier handle in out.
    out.reset();
    // Both sides are lower-cased, so "\\?\HID#VID_0DB5..." finds the generated
    // "\\?\hid#vid_0db5..."; the first enumerated match is the one opened.
    const std::string wanted = ToLower(path);
    for (const DeviceInfo& info : EnumerateDevices())
        if (ToLower(info.path) == wanted)
            return OpenDevice(info, out);
    return kHidFileNotFound;
}

} // namespace platform::hid
