// The generated documents' conditions that the benchmark applies to whole
// frames itself.
#include "BenchSamples.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>

namespace {

TEST(UnevenLight, the_light_falls_linearly_from_full_to_far_along_its_direction)
{
    // A frame of one colour: where the light is full it keeps its colour,
    // at the far side it keeps `far` of it, halfway between the two.
    struct Case {
        double degrees;
        cv::Point full, far, halfway;
    } cases[] = {
        {0, {0, 50}, {399, 50}, {200, 10}},
        {90, {200, 0}, {200, 299}, {10, 150}},
        {180, {399, 120}, {0, 120}, {200, 290}},
        {270, {30, 299}, {30, 0}, {380, 150}},
        {45, {0, 0}, {399, 299}, {399, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        cv::Mat frame(300, 400, CV_8UC3, cv::Scalar(200, 150, 100));
        LightFrameUnevenly(frame, c.degrees, 0.4);
        const auto near = [](const cv::Vec3b& p, double gain) {
            return std::abs(p[0] - 200 * gain) <= 1 && std::abs(p[1] - 150 * gain) <= 1 &&
                   std::abs(p[2] - 100 * gain) <= 1;
        };
        EXPECT_TRUE(near(frame.at<cv::Vec3b>(c.full), 1.0)) << frame.at<cv::Vec3b>(c.full);
        EXPECT_TRUE(near(frame.at<cv::Vec3b>(c.far), 0.4)) << frame.at<cv::Vec3b>(c.far);
        const cv::Vec3b middle = frame.at<cv::Vec3b>(c.halfway);
        EXPECT_GT(middle[0], 200 * 0.4 + 2);
        EXPECT_LT(middle[0], 200 - 2);
    }
    // Halfway along the direction the light is halfway between.
    cv::Mat grey(300, 401, CV_8UC1, cv::Scalar(200));
    LightFrameUnevenly(grey, 0, 0.5);
    EXPECT_NEAR(grey.at<uint8_t>(100, 200), 150, 1);
    EXPECT_EQ(grey.at<uint8_t>(0, 0), 200);
    EXPECT_NEAR(grey.at<uint8_t>(299, 400), 100, 1);
}

TEST(UnevenLight, the_unevenly_lit_level_is_a_frames_level_after_the_others)
{
    // A level's documents are drawn from its place in the list: the levels
    // before it keep theirs, and so their documents.
    const char* const before[] = {"clean",      "nominal",  "hard",      "ood-sharp",  "ood-blur",
                                  "ood-pitch15", "ood-pitch30", "negatives", "frames",    "ood-tilt",
                                  "ood-looks",  "ood-glyphs", "ood-lowres", "ood-smallframes"};
    const auto& levels = BenchLevels();
    ASSERT_EQ(levels.size(), std::size(before) + 1);
    for (size_t i = 0; i < std::size(before); ++i)
        EXPECT_STREQ(levels[i].name, before[i]);
    EXPECT_STREQ(levels.back().name, "ood-light");
    EXPECT_TRUE(levels.back().frames);
    EXPECT_FALSE(levels.back().negative);

    // Its documents are colour frames for the crop road, lit unevenly.
    const int light = static_cast<int>(levels.size()) - 1;
    const Sample s = MakeSample({light, 2, 0}, kBenchSeed);
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_TRUE(s.colour);
    EXPECT_EQ(s.image.size(), cv::Size(1280, 960));
    EXPECT_EQ(s.image.type(), CV_8UC3);
    EXPECT_EQ(s.made.rfind("lit unevenly", 0), 0u) << s.made;
}

} // namespace
