// What the V4L2 backend does with the formats a camera offers and the frames
// it sends, apart from the device: which pixel format serves a frame size,
// and the conversions of YUYV and MJPEG frames to packed bottom-up BGR.
#pragma once

#include "video/Video.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::video {

// The pixel formats the backend takes (V4L2 fourcc codes).
constexpr uint32_t kFourccYuyv = 0x56595559;  // 'YUYV'
constexpr uint32_t kFourccMjpeg = 0x47504A4D; // 'MJPG'

// One discrete size a camera offers in one pixel format, with the highest
// frame rate it offers there (frames per second x 1000; 0: not known).
struct FormatOffer {
    uint32_t fourcc = 0;
    FrameSize size;
    uint32_t maxMilliFps = 0;
};

// The frame sizes the offers give, each once, in the order first offered;
// offers of pixel formats the backend cannot convert are left out.
std::vector<FrameSize> SizesOf(const std::vector<FormatOffer>& offers);

// The offer that serves exactly width x height: of the convertible ones at
// that size the fastest, YUYV before MJPEG at the same rate (no compression
// loss). False when none is of that size.
bool ChooseOffer(const std::vector<FormatOffer>& offers, uint32_t width, uint32_t height, FormatOffer& out);

// YUYV (4:2:2, Y0 U Y1 V; `stride` bytes a row, at least width x 2) to packed
// BGR, rows bottom-up, into `out` (width x height x 3 bytes), with the BT.601
// limited-range matrix UVC cameras use. False when the source is too short or
// the width is odd.
bool YuyvToBgrBottomUp(const uint8_t* src, size_t length, size_t stride, uint32_t width, uint32_t height,
                       uint8_t* out);

// One MJPEG frame (a JPEG image, possibly without Huffman tables) to packed
// BGR, rows bottom-up. False when it does not decode to exactly width x height.
bool MjpegToBgrBottomUp(const uint8_t* src, size_t length, uint32_t width, uint32_t height, uint8_t* out);

// The standard properties as V4L2 controls: the value's control, and the
// control that switches the device's own setting on (0: none, the flags are
// always manual); {0, 0} for a property V4L2 has no control for (the camera
// terminal's roll goes through a UVC query).
struct ControlMap {
    uint32_t value = 0;
    uint32_t automatic = 0;
};
ControlMap ControlOfProperty(PropertySet set, int32_t property);

// The auto control's value for "the device sets it" and for "as given";
// exposure's menu counts manual as 1 and aperture priority as 3.
int32_t AutoControlValue(uint32_t control, bool automatic);

// The units of a UVC camera's class-specific descriptors (the usb_device's
// "descriptors" file in sysfs) that the backend talks to through UVC control
// queries: the camera terminal (roll) and the maker's extension unit (its own
// property set, found by its GUID as it stands in the descriptor). 0: none.
struct UvcUnits {
    uint8_t cameraTerminal = 0;
    uint8_t makerExtension = 0;
};
UvcUnits FindUvcUnits(const uint8_t* descriptors, size_t length, const uint8_t makerGuid[16]);

} // namespace platform::video
