// Matrices turned into the bitmaps the engine hands its hosts: 32 bits a pixel,
// bottom-up, blue, green, red and a zero byte. Each object holds the bitmap it
// made last and deletes it when it makes the next; a caller that deletes a
// handle itself takes it over (a second delete of an id is refused by the
// bitmap table, so nothing is freed twice). Destroying the object leaves its
// last bitmap alone.
#pragma once

#include "bitmap/Bitmap.h"

#include <opencv2/core.hpp>

#include <cstdint>

class MakeBitmap {
public:
    MakeBitmap() = default;
    virtual ~MakeBitmap() = default;
    MakeBitmap(const MakeBitmap&) = delete;
    MakeBitmap& operator=(const MakeBitmap&) = delete;

    // A 32-bit bottom-up bitmap of width x height; the cursor is set to its
    // pixels. On failure the handle is 0.
    void CreateDib(int width, int height);

    platform::HBITMAP Bitmap() const { return m_bitmap; }
    // The caller took the last bitmap over (and will delete it).
    void Forget() { m_bitmap = 0; }

protected:
    void DeleteHeld();

    platform::HBITMAP m_bitmap = 0;
    uint8_t* m_cursor = nullptr;
    uint8_t* m_end = nullptr;
};

namespace openCvBitmapGlobal {

class OpenCvBitmap : public MakeBitmap {
public:
    // The whole image, its last row first; 3 channels as they are, any other
    // count as grey from the first channel.
    virtual void CreateFromImage(const cv::Mat& image);
    // A region of a 3-channel image. 0, changing nothing, when the region
    // reaches the right or bottom edge (or lies outside); 1 otherwise.
    virtual int CreateFromRegion(const cv::Mat& image, int left, int top, int width, int height);
    virtual void PutPixel(const uint8_t* bgr);
};

} // namespace openCvBitmapGlobal
