// Bitmaps as the engine hands images to its hosts: an id in one process-wide
// table (shared by the engine library and its host) naming a header in the
// layout of a device-independent bitmap's info header and pixel memory that
// the table owns. Rows are bottom-up when the height is positive and padded
// to 4 bytes. Deleting an id twice, or an id that never was, fails cleanly.
#pragma once

#include <cstdint>

namespace platform {

using HBITMAP = std::uintptr_t; // 0 is no bitmap

constexpr uint32_t BI_RGB = 0;

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // positive: bottom-up rows
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 32;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header keeps its 40-byte layout");

// Creates an uncompressed bitmap of 8, 24 or 32 bits a pixel with zeroed pixels;
// *bits (when given) receives its pixel memory. biSizeImage is filled in. 0
// when the header is unusable (no size, over 16384 pixels a side, another
// depth or compression) or memory runs out.
HBITMAP CreateDibSection(const BITMAPINFOHEADER& header, void** bits);

// The header and pixel memory of a live bitmap; false for any other id.
bool GetDibSection(HBITMAP bitmap, BITMAPINFOHEADER* header, void** bits);

// Frees the bitmap. False (and nothing happens) for an id that is not live,
// such as one deleted before.
bool DeleteBitmap(HBITMAP bitmap);

// Bytes per row of a bitmap: padded to a multiple of 4.
uint32_t DibStride(int32_t width, uint16_t bitCount);

} // namespace platform
