/*
 * Tests how OpenCvBitmap turns OpenCV images into 32-bit DIB sections: a grey pixel spread over
 * three bytes, the bottom-up row order, the bounds on regions and the release of the previous
 * handle on each new creation. Each test reads the pixels back through GetDibSection and deletes
 * the last handle with DeleteBitmap itself.
 */
#include "OpenCvBitmap.h"

#include <gtest/gtest.h>

using namespace platform;
using openCvBitmapGlobal::OpenCvBitmap;

namespace {
// Returns the section's pixel bits; a handle that is not a DIB section fails the expectation.
const uint8_t* Pixels(HBITMAP b)
{
    void* bits = nullptr;
    EXPECT_TRUE(GetDibSection(b, nullptr, &bits));
    return static_cast<const uint8_t*>(bits);
}
} // namespace

TEST(OpenCvBitmap, grey_pixel_becomes_three_equal_bytes_and_a_zero)
{
    OpenCvBitmap bmp;
    bmp.CreateFromImage(cv::Mat(1, 1, CV_8UC1, cv::Scalar(200)));
    ASSERT_NE(bmp.Bitmap(), 0u);
    const uint8_t* p = Pixels(bmp.Bitmap());
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 200);
    EXPECT_EQ(p[2], 200);
    // The fourth byte of every 32-bit pixel is zero.
    EXPECT_EQ(p[3], 0);
    BITMAPINFOHEADER h;
    ASSERT_TRUE(GetDibSection(bmp.Bitmap(), &h, nullptr));
    EXPECT_EQ(h.biBitCount, 32);
    // A positive height is the Windows convention for rows stored bottom up.
    EXPECT_EQ(h.biHeight, 1);
    DeleteBitmap(bmp.Bitmap());
}

TEST(OpenCvBitmap, rows_are_stored_bottom_up)
{
    cv::Mat image(2, 2, CV_8UC3);
    image.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);
    image.at<cv::Vec3b>(0, 1) = cv::Vec3b(4, 5, 6);
    image.at<cv::Vec3b>(1, 0) = cv::Vec3b(7, 8, 9);
    image.at<cv::Vec3b>(1, 1) = cv::Vec3b(10, 11, 12);
    OpenCvBitmap bmp;
    bmp.CreateFromImage(image);
    const uint8_t* p = Pixels(bmp.Bitmap());
    // Image row 1 comes first, then row 0, each pixel padded to four bytes.
    const uint8_t expected[16] = {7, 8, 9, 0, 10, 11, 12, 0, 1, 2, 3, 0, 4, 5, 6, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], expected[i]) << i;
    DeleteBitmap(bmp.Bitmap());
}

TEST(OpenCvBitmap, regions_touching_the_edge_are_refused)
{
    cv::Mat image(10, 20, CV_8UC3, cv::Scalar(5, 6, 7));
    OpenCvBitmap bmp;
    // A region from x 2, y 2, four wide and three high, lies inside the 20 by 10 image.
    ASSERT_EQ(bmp.CreateFromRegion(image, 2, 2, 4, 3), 1);
    const HBITMAP first = bmp.Bitmap();
    ASSERT_NE(first, 0u);
    // Its end at 0 + 20 equals the width, so a region must end strictly inside the image.
    EXPECT_EQ(bmp.CreateFromRegion(image, 0, 0, 20, 3), 0); // reaches the right edge
    EXPECT_EQ(bmp.CreateFromRegion(image, 0, 5, 4, 5), 0);  // reaches the bottom edge
    EXPECT_EQ(bmp.CreateFromRegion(image, -1, 0, 4, 3), 0);
    // A refused region leaves the earlier handle in place and still valid.
    EXPECT_EQ(bmp.Bitmap(), first);
    EXPECT_TRUE(GetDibSection(first, nullptr, nullptr));
    DeleteBitmap(first);
}

TEST(OpenCvBitmap, a_new_creation_deletes_the_previous_bitmap)
{
    OpenCvBitmap bmp;
    bmp.CreateFromImage(cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 1, 1)));
    const HBITMAP first = bmp.Bitmap();
    bmp.CreateFromImage(cv::Mat(2, 2, CV_8UC3, cv::Scalar(2, 2, 2)));
    EXPECT_FALSE(GetDibSection(first, nullptr, nullptr));
    EXPECT_TRUE(GetDibSection(bmp.Bitmap(), nullptr, nullptr));
    // A caller that deleted the handle itself: the next creation does not
    // free anything twice.
    EXPECT_TRUE(DeleteBitmap(bmp.Bitmap()));
    // The handle is already gone, so this creation must not delete it again.
    bmp.CreateFromImage(cv::Mat(1, 1, CV_8UC3, cv::Scalar(3, 3, 3)));
    EXPECT_TRUE(GetDibSection(bmp.Bitmap(), nullptr, nullptr));
    DeleteBitmap(bmp.Bitmap());
}
