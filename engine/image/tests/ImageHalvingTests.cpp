#include "ImageHalving.h"
#include "MaskProfiles.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <random>

namespace {

constexpr HalvingRoad kRoads[] = {HalvingRoad::Widest, HalvingRoad::Narrow, HalvingRoad::Plain};

cv::Mat Reference(const cv::Mat& image)
{
    cv::Mat out;
    cv::pyrDown(image, out, cv::Size(image.cols / 2, image.rows / 2), cv::BORDER_DEFAULT);
    return out;
}

// Random values with sharp edges: every weight and the mirrored border show.
cv::Mat NoisyImage(cv::Size size, int type, std::mt19937& rng)
{
    cv::Mat image(size, type);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    std::uniform_int_distribution<int> x(0, size.width - 1), y(0, size.height - 1);
    for (int i = 0; i < 3; ++i)
        cv::rectangle(image, cv::Point(x(rng), y(rng)), cv::Point(x(rng), y(rng)), cv::Scalar::all(255), cv::FILLED);
    return image;
}

TEST(ImageHalving, each_pixel_matches_the_library_pyramid_at_every_size_and_channel_count)
{
    // Odd and even sides, rows shorter and longer than a vector, and the
    // crop's frame; one to four channels.
    const cv::Size sizes[] = {{5, 5},   {6, 5},   {5, 8},   {7, 9},    {11, 6},   {16, 16},  {17, 13},
                              {31, 7},  {32, 10}, {33, 12}, {45, 21},  {64, 33},  {100, 75}, {161, 121},
                              {320, 240}, {641, 481}, {1280, 960}};
    std::mt19937 rng(20261215);
    for (int channels = 1; channels <= 4; ++channels)
        for (const cv::Size& size : sizes) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << size);
            const cv::Mat image = NoisyImage(size, CV_8UC(channels), rng);
            const cv::Mat want = Reference(image);
            for (const HalvingRoad road : kRoads) {
                SCOPED_TRACE(static_cast<int>(road));
                cv::Mat out;
                ASSERT_TRUE(HalveImage(image, out, road));
                ASSERT_EQ(out.type(), want.type());
                ASSERT_EQ(out.size(), want.size());
                EXPECT_EQ(cv::norm(out, want, cv::NORM_INF), 0);
            }
        }
}

TEST(ImageHalving, halving_with_a_copy_gives_the_copy_and_the_halving_apart)
{
    // Sides odd and even, the least that halves, rows shorter and longer
    // than a vector, and the crop's frame; one to four channels; each image
    // alone and as a view into a larger one (rows apart by more than their
    // length).
    const cv::Size sizes[] = {{5, 5}, {6, 7}, {17, 13}, {33, 12}, {161, 121}, {1280, 960}};
    std::mt19937 rng(61);
    for (int channels = 1; channels <= 4; ++channels)
        for (const cv::Size& size : sizes)
            for (const int margin : {0, 3}) {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << size << ", margin " << margin);
                const cv::Mat whole = NoisyImage(size + cv::Size(2 * margin, 2 * margin), CV_8UC(channels), rng);
                const cv::Mat image = whole(cv::Rect(margin, margin, size.width, size.height));
                cv::Mat want;
                ASSERT_TRUE(HalveImage(image, want));
                for (const HalvingRoad road : kRoads) {
                    SCOPED_TRACE(static_cast<int>(road));
                    cv::Mat out;
                    cv::Mat copy(size, image.type(), cv::Scalar::all(7));
                    ASSERT_TRUE(HalveAndCopyImage(image, out, copy, road));
                    EXPECT_EQ(cv::norm(copy, image, cv::NORM_INF), 0);
                    ASSERT_EQ(out.size(), want.size());
                    EXPECT_EQ(cv::norm(out, want, cv::NORM_INF), 0);
                }
            }
    // A copy that does not fit, or an image that does not halve: neither is
    // written.
    const cv::Mat image(20, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat out(2, 2, CV_8UC3, cv::Scalar::all(9));
    cv::Mat copy(20, 31, CV_8UC3, cv::Scalar::all(9));
    EXPECT_FALSE(HalveAndCopyImage(image, out, copy));
    cv::Mat small(4, 30, CV_8UC3, cv::Scalar::all(9));
    EXPECT_FALSE(HalveAndCopyImage(cv::Mat(4, 30, CV_8UC3, cv::Scalar::all(1)), out, small));
    EXPECT_EQ(out.size(), cv::Size(2, 2));
    EXPECT_EQ(cv::countNonZero(copy.reshape(1) != 9) + cv::countNonZero(small.reshape(1) != 9), 0);
}

TEST(ImageHalving, extreme_values_do_not_overflow_the_sums)
{
    // All 255 gives the largest sums; a checkerboard of 0 and 255 the
    // largest differences between neighbours.
    cv::Mat white(48, 70, CV_8UC3, cv::Scalar::all(255));
    cv::Mat board(48, 70, CV_8UC3);
    for (int y = 0; y < board.rows; ++y)
        for (int x = 0; x < board.cols; ++x)
            board.at<cv::Vec3b>(y, x) = (x + y) % 2 ? cv::Vec3b(255, 0, 255) : cv::Vec3b(0, 255, 0);
    for (const cv::Mat& image : {white, board})
        for (const HalvingRoad road : kRoads) {
            cv::Mat out;
            ASSERT_TRUE(HalveImage(image, out, road));
            EXPECT_EQ(cv::norm(out, Reference(image), cv::NORM_INF), 0) << static_cast<int>(road);
        }
}

TEST(ImageHalving, other_images_are_left_to_the_library)
{
    cv::Mat out(2, 2, CV_8UC1, cv::Scalar(9));
    EXPECT_FALSE(HalveImage(cv::Mat(), out));
    EXPECT_FALSE(HalveImage(cv::Mat(4, 40, CV_8UC3), out));
    EXPECT_FALSE(HalveImage(cv::Mat(40, 4, CV_8UC1), out));
    EXPECT_FALSE(HalveImage(cv::Mat(40, 40, CV_16UC1), out));
    EXPECT_FALSE(HalveImage(cv::Mat(40, 40, CV_32FC3), out, HalvingRoad::Plain));
    EXPECT_EQ(out.size(), cv::Size(2, 2));
    EXPECT_EQ(out.at<uint8_t>(1, 1), 9);
    // The pyramid halves such images with the library.
    const cv::Mat small(4, 9, CV_8UC3, cv::Scalar(10, 20, 30));
    PyramidDown(1, small, out);
    EXPECT_EQ(cv::norm(out, Reference(small), cv::NORM_INF), 0);
}

TEST(ImageHalving, the_pyramid_halves_in_place_and_twice_as_the_library_does)
{
    std::mt19937 rng(3);
    const cv::Mat frame = NoisyImage({1281, 961}, CV_8UC3, rng);
    cv::Mat reduced;
    PyramidDown(2, frame, reduced);
    EXPECT_EQ(cv::norm(reduced, Reference(Reference(frame)), cv::NORM_INF), 0);
    cv::Mat same = frame.clone();
    ASSERT_TRUE(HalveImage(same, same));
    EXPECT_EQ(cv::norm(same, Reference(frame), cv::NORM_INF), 0);
}

} // namespace
