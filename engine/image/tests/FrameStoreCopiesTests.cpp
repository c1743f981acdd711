#include "FrameStoreCopies.h"

#include "FrameStores.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint8_t& grey(int x, int y) { return FrameStores::Instance().Grey()[y * FrameStores::kGreyStride + x]; }
uint8_t* colour(int x, int y) { return FrameStores::Instance().Colour() + y * FrameStores::kColourStride + 3 * x; }

TEST(FrameStoreCopies, turning_a_region_moves_its_corners_and_leaves_the_rest)
{
    std::memset(FrameStores::Instance().Grey(), 0, FrameStores::kGreyBytes);
    grey(0, 0) = 10;   // top-left of the region
    grey(99, 0) = 20;  // top-right
    grey(0, 49) = 30;  // bottom-left
    grey(100, 0) = 40; // just outside, right
    grey(0, 50) = 50;  // just outside, below
    turnGreyStore180(50, 100);
    EXPECT_EQ(grey(99, 49), 10);
    EXPECT_EQ(grey(0, 49), 20);
    EXPECT_EQ(grey(99, 0), 30);
    EXPECT_EQ(grey(0, 0), 0);
    EXPECT_EQ(grey(100, 0), 40);
    EXPECT_EQ(grey(0, 50), 50);
    turnGreyStore180(50, 100);
    EXPECT_EQ(grey(0, 0), 10);
    EXPECT_EQ(grey(99, 0), 20);
}

TEST(FrameStoreCopies, a_turn_is_the_region_flipped_both_ways)
{
    // Odd and even counts of rows (a middle row of its own) and columns (a
    // tail of less than eight).
    struct Size {
        int rows, columns;
    } sizes[] = {{1, 1}, {2, 7}, {3, 8}, {5, 13}, {50, 100}, {961, 1281}, {FrameStores::kHeight, FrameStores::kWidth}};
    for (const Size& size : sizes) {
        uint8_t* const store = FrameStores::Instance().Grey();
        for (size_t i = 0; i < FrameStores::kGreyBytes; ++i)
            store[i] = static_cast<uint8_t>((i * 7919u) >> 3);
        const cv::Mat whole(FrameStores::kHeight, FrameStores::kWidth, CV_8UC1, store, FrameStores::kGreyStride);
        cv::Mat expected = whole.clone();
        const cv::Rect region(0, 0, size.columns, size.rows);
        cv::flip(whole(region), expected(region), -1);
        turnGreyStore180(size.rows, size.columns);
        SCOPED_TRACE(::testing::Message() << size.rows << " x " << size.columns);
        EXPECT_EQ(cv::countNonZero(whole != expected), 0);
    }
}

TEST(FrameStoreCopies, a_turn_beyond_the_store_is_cut_and_an_empty_one_does_nothing)
{
    std::memset(FrameStores::Instance().Grey(), 0, FrameStores::kGreyBytes);
    grey(0, 0) = 7;
    turnGreyStore180(0, 100);
    turnGreyStore180(100, -1);
    EXPECT_EQ(grey(0, 0), 7);
    turnGreyStore180(5000, 5000); // the whole store
    EXPECT_EQ(grey(FrameStores::kWidth - 1, FrameStores::kHeight - 1), 7);
    EXPECT_EQ(grey(0, 0), 0);
}

TEST(FrameStoreCopies, the_working_image_goes_into_both_stores_by_its_green_channel)
{
    std::memset(FrameStores::Instance().Grey(), 99, FrameStores::kGreyBytes);
    std::memset(FrameStores::Instance().Colour(), 99, FrameStores::kColourBytes);
    cv::Mat image(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    image.at<cv::Vec3b>(2, 3) = cv::Vec3b(7, 8, 9);
    writeImageToStores(image);
    EXPECT_EQ(grey(0, 0), 2);
    EXPECT_EQ(grey(3, 2), 8);
    EXPECT_EQ(grey(4, 0), 0); // beyond the image: 0
    EXPECT_EQ(grey(0, 3), 0);
    EXPECT_EQ(colour(3, 2)[0], 8);
    EXPECT_EQ(colour(3, 2)[2], 8);
    EXPECT_EQ(colour(4, 0)[1], 0);
    // The rest of the image's rows and every row below, to the stores' ends.
    EXPECT_EQ(grey(2047, 2), 0);
    EXPECT_EQ(colour(2047, 2)[2], 0);
    EXPECT_EQ(grey(2047, 1535), 0);
    EXPECT_EQ(colour(2047, 1535)[2], 0);
    cv::Mat grey1(2, 2, CV_8UC1, cv::Scalar(55));
    writeImageToStores(grey1);
    EXPECT_EQ(grey(1, 1), 55);
    EXPECT_EQ(colour(1, 1)[1], 55);
}

TEST(FrameStoreCopies, a_region_copy_is_cut_to_the_store)
{
    FrameStores::Instance().ClearColour();
    colour(2047, 1535)[0] = 5;
    colour(10, 20)[2] = 6;
    cv::Mat m = copyStoreRegionToMat(2040, 1530, 100, 100);
    ASSERT_EQ(m.cols, 8);
    ASSERT_EQ(m.rows, 6);
    EXPECT_EQ(m.at<cv::Vec3b>(5, 7)[0], 5);
    m = copyStoreRegionToMat(10, 20, 3, 2);
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[2], 6);
    EXPECT_TRUE(copyStoreRegionToMat(3000, 0, 10, 10).empty());
    EXPECT_TRUE(copyStoreRegionToMat(-20, -20, 10, 10).empty());
}

} // namespace
