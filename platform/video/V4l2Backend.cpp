#include "video/V4l2Backend.h"

namespace platform::video {

std::vector<DeviceInfo> EnumerateV4l2Devices()
{
    return {};
}

VideoStatus OpenV4l2Device(const DeviceInfo& info, DeviceHandle& out)
{
    (void)info;
    out.reset();
    return kVideoFileNotFound;
}

} // namespace platform::video
