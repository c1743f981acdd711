/*
 * Checks device-independent bitmap sections. CreateDibSection turns a header into a handle and a
 * pixel buffer, GetDibSection reads back the header it settled on and the same buffer, and
 * DeleteBitmap frees the handle once. The image sizes expected below show each row rounded up to a
 * multiple of four bytes.
 */
#include "bitmap/Bitmap.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Bitmap, create_info_and_delete)
{
    BITMAPINFOHEADER h;
    h.biWidth = 3;
    h.biHeight = 2;
    void* bits = nullptr;
    // Only width and height are set, yet the section reports 32 bits a pixel: 3 pixels × 4 bytes ×
    // 2 rows gives the 24-byte image checked below, whose last byte is index 23.
    const HBITMAP b = CreateDibSection(h, &bits);
    ASSERT_NE(b, 0u);
    ASSERT_NE(bits, nullptr);
    BITMAPINFOHEADER info;
    void* again = nullptr;
    ASSERT_TRUE(GetDibSection(b, &info, &again));
    EXPECT_EQ(again, bits);
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, 3);
    EXPECT_EQ(info.biHeight, 2);
    EXPECT_EQ(info.biBitCount, 32);
    EXPECT_EQ(info.biSizeImage, 24u);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[23], 0);
    EXPECT_TRUE(DeleteBitmap(b));
}

TEST(Bitmap, a_second_delete_is_detected_not_a_crash)
{
    BITMAPINFOHEADER h;
    h.biWidth = 1;
    h.biHeight = 1;
    const HBITMAP b = CreateDibSection(h, nullptr);
    ASSERT_NE(b, 0u);
    EXPECT_TRUE(DeleteBitmap(b));
    // After the first delete the handle is gone, so a second delete and a lookup both fail; 0 and
    // an arbitrary value fail the same way.
    EXPECT_FALSE(DeleteBitmap(b));
    EXPECT_FALSE(GetDibSection(b, nullptr, nullptr));
    EXPECT_FALSE(DeleteBitmap(0));
    EXPECT_FALSE(DeleteBitmap(12345));
}

TEST(Bitmap, rows_are_padded_and_bad_headers_refused)
{
    struct Case {
        int32_t width;
        int32_t height;
        uint16_t bits;
        uint32_t compression;
        uint32_t sizeImage; // 0: refused
    } cases[] = {
        {3, 2, 24, BI_RGB, 24},   // 9 bytes a row padded to 12
        {5, 1, 8, BI_RGB, 8},
        {2, -2, 32, BI_RGB, 16},  // top-down
        {0, 2, 32, BI_RGB, 0},
        {2, 0, 32, BI_RGB, 0},
        {2, 2, 16, BI_RGB, 0},
        {2, 2, 32, 3, 0},
        {20000, 2, 32, BI_RGB, 0},
    };
    // Second case: 5 one-byte pixels round up to 8. Third: a negative height is a top-down image
    // of 2 rows, 8 bytes × 2 = 16. The rest are refused: a zero dimension, 16 bits, the other
    // compression value, and a width of 20000.
    for (const auto& c : cases) {
        BITMAPINFOHEADER h;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biBitCount = c.bits;
        h.biCompression = c.compression;
        const HBITMAP b = CreateDibSection(h, nullptr);
        if (c.sizeImage == 0) {
            EXPECT_EQ(b, 0u) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_NE(b, 0u);
        BITMAPINFOHEADER info;
        ASSERT_TRUE(GetDibSection(b, &info, nullptr));
        EXPECT_EQ(info.biSizeImage, c.sizeImage) << c.width << "x" << c.height;
        DeleteBitmap(b);
    }
}
