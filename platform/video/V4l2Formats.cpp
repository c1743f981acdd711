#include "video/V4l2Formats.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace platform::video {

namespace {

uint8_t Clip(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool Convertible(uint32_t fourcc)
{
    return fourcc == kFourccYuyv || fourcc == kFourccMjpeg;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

extern "C" void OnJpegError(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

extern "C" void OnJpegMessage(j_common_ptr)
{
    // Warnings (a corrupt entropy segment) are not printed: the frame either
    // decodes or is dropped.
}

} // namespace

std::vector<FrameSize> SizesOf(const std::vector<FormatOffer>& offers)
{
    std::vector<FrameSize> sizes;
    for (const FormatOffer& o : offers)
        if (Convertible(o.fourcc) && std::find(sizes.begin(), sizes.end(), o.size) == sizes.end())
            sizes.push_back(o.size);
    return sizes;
}

bool ChooseOffer(const std::vector<FormatOffer>& offers, uint32_t width, uint32_t height, FormatOffer& out)
{
    bool found = false;
    for (const FormatOffer& o : offers) {
        if (!Convertible(o.fourcc) || o.size.width != width || o.size.height != height)
            continue;
        const bool better = !found || o.maxMilliFps > out.maxMilliFps ||
                            (o.maxMilliFps == out.maxMilliFps && o.fourcc == kFourccYuyv && out.fourcc != kFourccYuyv);
        if (better)
            out = o;
        found = true;
    }
    return found;
}

bool YuyvToBgrBottomUp(const uint8_t* src, size_t length, size_t stride, uint32_t width, uint32_t height,
                       uint8_t* out)
{
    if (src == nullptr || out == nullptr || width == 0 || height == 0 || width % 2 != 0 ||
        stride < static_cast<size_t>(width) * 2 || length < stride * (height - 1) + static_cast<size_t>(width) * 2)
        return false;
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* s = src + stride * r;
        uint8_t* d = out + static_cast<size_t>(height - 1 - r) * width * 3;
        for (uint32_t c = 0; c < width; c += 2, s += 4) {
            // BT.601 limited range, in 8.8 fixed point.
            const int u = s[1] - 128, v = s[3] - 128;
            const int bu = 516 * u + 128, guv = -100 * u - 208 * v + 128, rv = 409 * v + 128;
            for (int k = 0; k < 2; ++k, d += 3) {
                const int y = 298 * (s[k * 2] - 16);
                d[0] = Clip((y + bu) >> 8);
                d[1] = Clip((y + guv) >> 8);
                d[2] = Clip((y + rv) >> 8);
            }
        }
    }
    return true;
}

bool MjpegToBgrBottomUp(const uint8_t* src, size_t length, uint32_t width, uint32_t height, uint8_t* out)
{
    if (src == nullptr || out == nullptr || length < 4 || length > (1u << 30))
        return false;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = OnJpegError;
    error.mgr.output_message = OnJpegMessage;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, src, static_cast<unsigned long>(length));
    // UVC cameras leave the Huffman tables out of their MJPEG frames (the
    // payload format says to use the standard ones); libjpeg-turbo puts the
    // standard tables in where a frame has none.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (info.output_width != width || info.output_height != height || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + static_cast<size_t>(height - 1 - info.output_scanline) * width * 3;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
    }
    // A frame cut short on the bus decodes with a warning (the rest grey):
    // it is dropped like a broken one.
    const bool whole = info.output_scanline == info.output_height && error.mgr.num_warnings == 0;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return whole;
}

UvcUnits FindUvcUnits(const uint8_t* d, size_t length, const uint8_t makerGuid[16])
{
    UvcUnits units;
    // A walk over descriptors: bLength, bDescriptorType, then the body.
    // Class-specific interface descriptors (0x24) of the video control
    // interface: input terminal (subtype 2) of type camera (0x0201),
    // extension unit (subtype 6, its GUID from byte 4).
    for (size_t pos = 0; d != nullptr && pos + 2 <= length;) {
        const size_t size = d[pos];
        if (size < 2 || pos + size > length)
            break;
        const uint8_t* p = d + pos;
        if (p[1] == 0x24 && size >= 8 && p[2] == 0x02 && p[4] == 0x01 && p[5] == 0x02 && units.cameraTerminal == 0)
            units.cameraTerminal = p[3];
        if (p[1] == 0x24 && size >= 20 && p[2] == 0x06 && std::memcmp(p + 4, makerGuid, 16) == 0 &&
            units.makerExtension == 0)
            units.makerExtension = p[3];
        pos += size;
    }
    return units;
}

ControlMap ControlOfProperty(PropertySet set, int32_t property)
{
    if (set == PropertySet::VideoProcAmp) {
        switch (property) {
        case kProcAmpBrightness: return {V4L2_CID_BRIGHTNESS, 0};
        case kProcAmpContrast: return {V4L2_CID_CONTRAST, 0};
        case kProcAmpHue: return {V4L2_CID_HUE, V4L2_CID_HUE_AUTO};
        case kProcAmpSaturation: return {V4L2_CID_SATURATION, 0};
        case kProcAmpSharpness: return {V4L2_CID_SHARPNESS, 0};
        case kProcAmpGamma: return {V4L2_CID_GAMMA, 0};
        case kProcAmpWhiteBalance: return {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE};
        case kProcAmpBacklightCompensation: return {V4L2_CID_BACKLIGHT_COMPENSATION, 0};
        case kProcAmpGain: return {V4L2_CID_GAIN, 0};
        default: return {};
        }
    }
    switch (property) {
    case kCameraPan: return {V4L2_CID_PAN_ABSOLUTE, 0};
    case kCameraTilt: return {V4L2_CID_TILT_ABSOLUTE, 0};
    case kCameraZoom: return {V4L2_CID_ZOOM_ABSOLUTE, 0};
    case kCameraExposure: return {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO};
    case kCameraIris: return {V4L2_CID_IRIS_ABSOLUTE, 0};
    case kCameraFocus: return {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO};
    default: return {};  // roll goes to the camera terminal (below)
    }
}

// The auto control's value for "the device sets it" and for "as given";
// exposure's menu counts manual as 1 and aperture priority as 3.
int32_t AutoControlValue(uint32_t control, bool automatic)
{
    if (control == V4L2_CID_EXPOSURE_AUTO)
        return automatic ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL;
    return automatic ? 1 : 0;
}

} // namespace platform::video
