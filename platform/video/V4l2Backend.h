// The V4L2 backend: the machine's real cameras, found through libudev
// (video4linux nodes that can capture, on USB).
#pragma once

#include "video/Video.h"

#include <vector>

namespace platform::video {

// The capture nodes present, in udev's order (by device node).
std::vector<DeviceInfo> EnumerateV4l2Devices();

// Opens a V4L2 node exclusively (flock on the node).
VideoStatus OpenV4l2Device(const DeviceInfo& info, DeviceHandle& out);

} // namespace platform::video
