/*
 * Converts a BGR image stored bottom-up, with rows packed at width * 3, into top-down frames.
 * YuyvFromBgrBottomUp writes packed YUYV at a given stride, and MjpegFromBgrBottomUp writes a JPEG
 * through libjpeg at a given quality. Both read input row height - 1 - y for output row y.
 */
#include "FrameEncoding.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace kernelmodel {

namespace {

uint8_t Clamp(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

std::vector<uint8_t> YuyvFromBgrBottomUp(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride)
{
    std::vector<uint8_t> out(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bgr + static_cast<size_t>(height - 1 - y) * width * 3;
        uint8_t* o = out.data() + y * stride;
        // Pixels are handled in pairs as Y0 U Y1 V, with U and V averaged over the pair; with an
        // odd width the last column stays zero. White (255, 255, 255) gives Y = ((56100 + 128) >>
        // 8) + 16 = 235 and U = V = 128.
        for (uint32_t x = 0; x + 1 < width; x += 2) {
            int sumU = 0, sumV = 0;
            for (uint32_t k = 0; k < 2; ++k) {
                const int b = row[(x + k) * 3], g = row[(x + k) * 3 + 1], r = row[(x + k) * 3 + 2];
                o[(x + k) * 2] = Clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
                sumU += ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
                sumV += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
            }
            o[x * 2 + 1] = Clamp(sumU / 2);
            o[x * 2 + 3] = Clamp(sumV / 2);
        }
    }
    return out;
}

std::vector<uint8_t> MjpegFromBgrBottomUp(const uint8_t* bgr, uint32_t width, uint32_t height, int quality)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    // JCS_EXT_BGR lets libjpeg-turbo take the rows in their stored byte order.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        JSAMPROW p = const_cast<uint8_t*>(bgr + static_cast<size_t>(height - 1 - info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated this buffer; it has already been copied out, so it is freed here.
    std::free(mem);
    return out;
}

} // namespace kernelmodel
