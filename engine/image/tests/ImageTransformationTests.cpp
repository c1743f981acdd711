/*
 * Tests the image transformation classes: HSV conversion with and without a hue fix, the
 * monochromiser's named operations, per-instance window names with the live instance count, and
 * the plain copying transform. Each test builds one-pixel images, runs Process and reads Output,
 * so results can be compared exactly with OpenCV's own cvtColor.
 */
#include "ImageTransformation.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// One-pixel 8-bit three-channel image whose channels hold a, b and c in that order.
cv::Mat Pixel(uint8_t a, uint8_t b, uint8_t c) { return cv::Mat(1, 1, CV_8UC3, cv::Scalar(a, b, c)); }

// A BGR pixel whose HSV form is (h, s, v).
cv::Mat FromHsv(uint8_t h, uint8_t s, uint8_t v)
{
    cv::Mat hsv = Pixel(h, s, v), bgr;
    // The hue is in OpenCV's 8-bit range of 0 to 179.
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    return bgr;
}

} // namespace

// With no SetFixedValue call, the fixed variant must match HsvImage byte for byte and still report
// hsvFixedConvert as its operation.
TEST(ImageTransformation, hsv_fixed_without_a_fixed_value_is_plain_hsv)
{
    const cv::Mat bgr = FromHsv(120, 40, 100);
    HsvImage plain(cv::Mat(), 0, 0);
    HsvFixedImage fixed(cv::Mat(), 0, 0);
    ASSERT_EQ(plain.Process(bgr), 1);
    ASSERT_EQ(fixed.Process(bgr), 1);
    EXPECT_EQ(cv::norm(plain.Output(), fixed.Output(), cv::NORM_INF), 0);
    EXPECT_EQ(fixed.CurrentOperation(), "hsvFixedConvert");
}

TEST(ImageTransformation, hue_fix_applies_above_84_and_up_to_247)
{
    // Each case gives the input hue and value and the hue expected afterwards: 85 at value 247
    // becomes 30, while hue 84, or value 248, sits just outside the bounds and keeps its hue.
    struct Case {
        int h, v;
        int expectedH;
    } cases[] = {
        {85, 247, 30}, {84, 247, 84}, {85, 248, 85}, {170, 100, 30}, {10, 100, 10},
    };
    HsvFixedImage fixed(cv::Mat(), 0, 0);
    // In these cases every hue that is fixed becomes 30, the first argument.
    fixed.SetFixedValue(30, 15, 170);
    for (const auto& c : cases) {
        // Build the HSV image directly and feed it through the "none" road of
        // the conversion: take a BGR pixel whose conversion gives exactly (h, s, v).
        cv::Mat hsvIn = Pixel(static_cast<uint8_t>(c.h), 255, static_cast<uint8_t>(c.v));
        cv::Mat bgr;
        cv::cvtColor(hsvIn, bgr, cv::COLOR_HSV2BGR);
        cv::Mat roundTrip;
        // Converting back checks that the fixture gives exactly the intended hue and value, so a
        // failure points at the fixture rather than at the fix.
        cv::cvtColor(bgr, roundTrip, cv::COLOR_BGR2HSV);
        const int h = roundTrip.at<cv::Vec3b>(0)[0];
        const int v = roundTrip.at<cv::Vec3b>(0)[2];
        ASSERT_EQ(h, c.h) << "fixture hue";
        ASSERT_EQ(v, c.v) << "fixture value";
        fixed.Process(bgr);
        EXPECT_EQ(fixed.Output().at<cv::Vec3b>(0)[0], c.expectedH) << c.h << "," << c.v;
    }
}

TEST(ImageTransformation, monochromiser_operations)
{
    std::string name;
    // The name is passed by reference; an empty one is filled in with the default maxChannel.
    Monochromiser mono(cv::Mat(), name, 0, 0);
    EXPECT_EQ(name, "maxChannel");
    EXPECT_EQ(mono.CurrentOperation(), "maxChannel");
    // The largest of 10, 200 and 50 is 200.
    mono.Process(Pixel(10, 200, 50));
    ASSERT_EQ(mono.Output().type(), CV_8UC1);
    EXPECT_EQ(mono.Output().at<uint8_t>(0), 200);

    std::string hsvName = "hsvChannel";
    Monochromiser hue(cv::Mat(), hsvName, 0, 0);
    hue.Process(FromHsv(100, 200, 200));
    ASSERT_EQ(hue.Output().type(), CV_8UC1);
    // Within 1, since the HSV to BGR to HSV round trip rounds the hue.
    EXPECT_NEAR(hue.Output().at<uint8_t>(0), 100, 1);
    // Four channels leave the output as it was.
    const cv::Mat before = hue.Output().clone();
    hue.Process(cv::Mat(1, 1, CV_8UC4, cv::Scalar(1, 2, 3, 4)));
    EXPECT_EQ(cv::norm(hue.Output(), before, cv::NORM_INF), 0);

    std::string bad = "noSuchOperation";
    Monochromiser broken(cv::Mat(), bad, 0, 0);
    // An unknown name leaves the operation as an empty callable, so calling it throws.
    EXPECT_THROW(broken.Process(Pixel(1, 2, 3)), std::bad_function_call);
}

TEST(ImageTransformation, window_names_number_the_open_objects)
{
    const int open = ImageTransformation::InstanceCount();
    {
        HsvFixedImage first(cv::Mat(), 0, 0);
        // Window names are the class name, the instance count when the object was made, and _input
        // or _output.
        EXPECT_EQ(first.WindowNames()[0], "HsvFixedImage_" + std::to_string(open) + "_input");
        HsvFixedImage second(cv::Mat(), 0, 0);
        EXPECT_EQ(second.WindowNames()[1], "HsvFixedImage_" + std::to_string(open + 1) + "_output");
        EXPECT_EQ(ImageTransformation::InstanceCount(), open + 2);
        EXPECT_EQ(second.ClassName(), "class HsvFixedImage");
        std::unique_ptr<ImageTransformation> base = std::make_unique<HsvFixedImage>(cv::Mat(), 0, 0);
        EXPECT_EQ(ImageTransformation::InstanceCount(), open + 3);
        // Deleting through the base pointer must still lower the count by one.
        base.reset(); // deleted through the base class
        EXPECT_EQ(ImageTransformation::InstanceCount(), open + 2);
    }
    EXPECT_EQ(ImageTransformation::InstanceCount(), open);
}

TEST(ImageTransformation, none_copies_and_counts_frames)
{
    // The constructor's image counts as the first frame.
    ImageTransformation t(Pixel(1, 2, 3), 0, 0);
    EXPECT_EQ(t.FrameCount(), 1);
    const cv::Mat frame = Pixel(4, 5, 6);
    EXPECT_EQ(t.Process(frame), 1);
    EXPECT_EQ(t.FrameCount(), 2);
    EXPECT_EQ(t.Output().at<cv::Vec3b>(0), cv::Vec3b(4, 5, 6));
    // The output is a separate buffer, not the input frame.
    EXPECT_NE(t.Output().data, frame.data);
}
