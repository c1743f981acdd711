/*
 * Puts the two camera backends behind one interface. EnumerateDevices joins their device lists,
 * and OpenDevice sends each open to the backend named in the DeviceInfo. OpenPath finds a device
 * by a case-insensitive path match over a fresh enumeration. ErrorText gives the system's message
 * text for a status.
 */
#include "video/Video.h"

#include "DeviceSystem.h"
#include "hid/HidPaths.h"
#include "video/V4l2Backend.h"
#include "video/VirtualVideoBus.h"

namespace platform::video {

std::string ErrorText(VideoStatus status)
{
    // A code outside the ten named ones falls to the default, so for example 1 gives the empty
    // string.
    switch (status) {
    case kVideoOk: return "The operation completed successfully.";
    case kVideoFileNotFound: return "The system cannot find the file specified.";
    case kVideoAccessDenied: return "Access is denied.";
    case kVideoNotReady: return "The device is not ready.";
    case kVideoGenFailure: return "A device attached to the system is not functioning.";
    case kVideoSharingViolation: return "The process cannot access the file because it is being used by another process.";
    case kVideoNotSupported: return "The request is not supported.";
    case kVideoInvalidParameter: return "The parameter is incorrect.";
    case kVideoDeviceNotConnected: return "The device is not connected.";
    case kVideoTimeout: return "This operation returned because the timeout period expired.";
    default: return "";
    }
}

std::vector<DeviceInfo> EnumerateDevices()
{
    std::vector<DeviceInfo> all = EnumerateV4l2Devices();
    // Returning early keeps each simulated camera from being listed twice.
    if (Devices().ShowsVirtualBuses())
        return all;  // the model shows the simulated devices itself
    std::vector<DeviceInfo> virt = EnumerateVirtualCameras();
    all.insert(all.end(), std::make_move_iterator(virt.begin()), std::make_move_iterator(virt.end()));
    return all;
}

VideoStatus OpenDevice(const DeviceInfo& info, DeviceHandle& out)
{
    // Any backend tag other than Virtual goes to V4L2.
    return info.backend == DeviceInfo::Backend::Virtual ? OpenVirtualCamera(info, out) : OpenV4l2Device(info, out);
}

VideoStatus OpenPath(const std::string& path, DeviceHandle& out)
{
    // The handle is cleared first, so after kVideoFileNotFound the caller holds no device left
    // over from an earlier call.
    out.reset();
    // Both sides are lowered before comparing, so a path written with "VID_0DB5" matches one
    // enumerated as "vid_0db5".
    const std::string wanted = hid::ToLower(path);
    // Each call enumerates anew, so a device that has gone is not found; the first match is the
    // one opened.
    for (const DeviceInfo& info : EnumerateDevices())
        if (hid::ToLower(info.path) == wanted)
            return OpenDevice(info, out);
    return kVideoFileNotFound;
}

} // namespace platform::video
