/*
 * Fills 32-bit bottom-up bitmaps from OpenCV matrices. CreateDib makes the bitmap and points a
 * write cursor at its pixels, and PutPixel writes one BGR pixel and steps four bytes. The Create
 * methods walk the image from its last row up, so the memory order matches the bitmap's.
 */
#include "OpenCvBitmap.h"

using platform::BITMAPINFOHEADER;

void MakeBitmap::CreateDib(int width, int height)
{
    BITMAPINFOHEADER header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = 32;
    void* bits = nullptr;
    m_bitmap = platform::CreateDibSection(header, &bits);
    m_cursor = static_cast<uint8_t*>(bits);
    // With no bitmap, m_end stays null. Otherwise it marks four bytes per pixel past the start,
    // the bound PutPixel checks before each write.
    m_end = m_bitmap ? m_cursor + static_cast<size_t>(width) * height * 4 : nullptr;
}

void MakeBitmap::DeleteHeld()
{
    if (m_bitmap != 0)
        platform::DeleteBitmap(m_bitmap);
    m_bitmap = 0;
    m_cursor = m_end = nullptr;
}

namespace openCvBitmapGlobal {

void OpenCvBitmap::PutPixel(const uint8_t* bgr)
{
    if (m_cursor == nullptr || m_cursor + 4 > m_end)
        return;
    m_cursor[0] = bgr[0];
    m_cursor[1] = bgr[1];
    m_cursor[2] = bgr[2];
    // Only three bytes are written; the fourth byte of each pixel is stepped over.
    m_cursor += 4;
}

void OpenCvBitmap::CreateFromImage(const cv::Mat& image)
{
    DeleteHeld();
    // The held bitmap is deleted first, so an empty or non-8-bit image leaves the object holding
    // none.
    if (image.empty() || image.depth() != CV_8U)
        return;
    CreateDib(image.cols, image.rows);
    if (m_bitmap == 0)
        return;
    const int channels = image.channels();
    for (int r = image.rows - 1; r >= 0; --r) {
        const uint8_t* row = image.ptr<uint8_t>(r);
        for (int c = 0; c < image.cols; ++c) {
            const uint8_t* px = row + static_cast<size_t>(c) * channels;
            if (channels == 3) {
                PutPixel(px);
            } else {
                const uint8_t grey[3] = {px[0], px[0], px[0]};
                PutPixel(grey);
            }
        }
    }
}

int OpenCvBitmap::CreateFromRegion(const cv::Mat& image, int left, int top, int width, int height)
{
    // The region is checked before DeleteHeld, so a refused region keeps the bitmap made before.
    // On a 100-wide image, left 10 with width 90 is refused (10 + 90 >= 100), while width 89 is
    // taken.
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width >= image.cols ||
        top + height >= image.rows || image.type() != CV_8UC3)
        return 0;
    DeleteHeld();
    CreateDib(width, height);
    if (m_bitmap == 0)
        return 1;
    for (int r = top + height - 1; r >= top; --r) {
        const uint8_t* row = image.ptr<uint8_t>(r);
        for (int c = left; c < left + width; ++c)
            PutPixel(row + static_cast<size_t>(c) * 3);
    }
    return 1;
}

} // namespace openCvBitmapGlobal
