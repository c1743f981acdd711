#include "video/VirtualVideoBus.h"

#include "Root.h"

namespace platform::video {

std::string VirtualVideoBusDirectory()
{
    return RunDirectory() + "/vvideo";
}

std::vector<DeviceInfo> EnumerateVirtualCameras()
{
    return {};
}

VideoStatus OpenVirtualCamera(const DeviceInfo& info, DeviceHandle& out)
{
    (void)info;
    out.reset();
    return kVideoFileNotFound;
}

bool VirtualCameraEndpoint::Plug(const VirtualCameraDescriptor& d)
{
    (void)d;
    return false;
}

void VirtualCameraEndpoint::Unplug()
{
}

} // namespace platform::video
