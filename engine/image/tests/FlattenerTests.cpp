/*
 * Tests MakeFlattener, which builds a corrector from a kind number and a FlattenerContext holding
 * either a column profile with a divisor or a calibration image. Kinds 1 and 3 read the image and
 * kinds 2 and 4 read the profile, as the names checked below show. Each test checks the
 * corrector's Name, its IsValid result and what Apply writes for 8-bit three-channel sources. The
 * cases cover the null corrector, which copies the source and returns false, gains that clip to 0
 * or 255, and a clone that outlives the corrector it came from.
 */
#include "Flattener.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// In every test that leaves the divisor at its default of 0, the profile is used as given.
FlattenerContext Profile(std::vector<unsigned> values, int divisor = 0)
{
    FlattenerContext c;
    c.profile = std::move(values);
    c.divisor = divisor;
    return c;
}

FlattenerContext Image(const cv::Mat& image)
{
    FlattenerContext c;
    c.image = image;
    return c;
}

cv::Mat Grey(int rows, int cols, int value)
{
    return cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(value));
}

} // namespace

TEST(Flattener, a_profile_of_190_gives_0_95_and_turns_200_into_190_while_100_turns_150_into_255)
{
    // The gain is 0.95·190 divided by the profile value. A value of 190 gives 0.95, so 200 becomes
    // 190. A value of 100 gives 1.805, so 150 becomes 270.75, which saturates to 255.
    std::vector<unsigned> profile(1280, 190);
    profile[7] = 100;  // gain 1.805
    auto f = MakeFlattener(2, Profile(profile));
    ASSERT_EQ(f->Name(), "Flattener_Profile_1D");
    ASSERT_TRUE(f->IsValid());
    cv::Mat source = Grey(3, 1280, 200);
    source.col(7).setTo(cv::Scalar::all(150));
    cv::Mat out;
    ASSERT_TRUE(f->Apply(source, out));
    ASSERT_EQ(out.type(), CV_8UC3);
    ASSERT_EQ(out.size(), source.size());
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            ASSERT_EQ(out.at<cv::Vec3b>(y, x), cv::Vec3b::all(x == 7 ? 255 : 190)) << x << "," << y;
}

TEST(Flattener, a_short_profile_is_stretched_to_the_frame)
{
    // Two profile values are stretched over three columns. Column 0 takes gain 0.95 (100 becomes
    // 95) and column 2 takes gain 1.9 (100 becomes 190); the middle column is not checked.
    auto f = MakeFlattener(2, Profile({190, 95}));  // gains 0.95 and 1.9
    cv::Mat out;
    ASSERT_TRUE(f->Apply(Grey(2, 3, 100), out));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 0)[0], 95);
    EXPECT_EQ(out.at<cv::Vec3b>(1, 2)[2], 190);
}

TEST(Flattener, a_divisor_divides_the_profile)
{
    // Only column 0 is checked: 380 / 2 = 190, which gives gain 0.95, so 200 becomes 190.
    auto f = MakeFlattener(2, Profile({380, 380, 381}, 2));  // 190 after the divisor
    cv::Mat out;
    ASSERT_TRUE(f->Apply(Grey(1, 3, 200), out));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b::all(190));
}

TEST(Flattener, calibrations_without_a_gain_give_the_null_corrector_that_copies)
{
    struct Case {
        const char* name;
        int type;
        FlattenerContext context;
    };
    // Each of these gives the null corrector: a flat profile, a single value, no profile, no
    // image, a one-channel calibration image, or a kind outside 1 to 4.
    const Case cases[] = {
        {"constant profile", 2, Profile(std::vector<unsigned>(1280, 190))},
        {"one value", 2, Profile({190})},
        {"no profile", 4, Profile({})},
        {"no image 1D", 1, FlattenerContext()},
        {"no image 2D", 3, FlattenerContext()},
        {"grey image", 3, Image(cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)))},
        {"type 5", 5, Profile({100, 190})},
        {"type -1", -1, Profile({100, 190})},
        {"type 0", 0, Profile({100, 190})},
    };
    const cv::Mat source = Grey(2, 2, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = MakeFlattener(c.type, c.context);
        EXPECT_EQ(f->Name(), "Flattener_null");
        EXPECT_FALSE(f->IsValid());
        cv::Mat out;
        EXPECT_FALSE(f->Apply(source, out));
        // Even when Apply returns false, out holds an exact copy of the source in its own buffer.
        EXPECT_EQ(cv::norm(out, source, cv::NORM_INF), 0.0);
        EXPECT_NE(out.data, source.data);  // a copy
    }
}

TEST(Flattener, zero_divisors_give_gain_zero)
{
    cv::Mat blackColumn = Grey(4, 3, 95);
    blackColumn.col(1).setTo(cv::Scalar::all(0));
    cv::Mat blackPixel = Grey(3, 3, 100);
    blackPixel.at<cv::Vec3b>(1, 1) = cv::Vec3b(0, 0, 0);
    struct Case {
        const char* name;
        int type;
        FlattenerContext context;
        cv::Point zero;  // where the output is 0
    };
    // Each context puts a zero under column 1, or under pixel (1,1) for the 2D image. cv::Point
    // takes x before y, so {1, 0} is column 1 of row 0. Pixel (row 0, column 2) confirms that
    // other positions still get a positive gain.
    const Case cases[] = {
        {"profile value 0", 2, Profile({190, 0, 190}), {1, 0}},
        {"profile value 0, grey", 4, Profile({190, 0, 190}), {1, 0}},
        {"black column", 1, Image(blackColumn), {1, 0}},
        {"black pixel", 3, Image(blackPixel), {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = MakeFlattener(c.type, c.context);
        ASSERT_TRUE(f->IsValid());
        cv::Mat out;
        ASSERT_TRUE(f->Apply(Grey(3, 3, 200), out));
        EXPECT_EQ(out.at<cv::Vec3b>(c.zero), cv::Vec3b(0, 0, 0));
        EXPECT_GT(out.at<cv::Vec3b>(0, 2)[0], 0);
    }
}

TEST(Flattener, one_dimensional_image_gain_is_0_95_times_190_over_the_column_mean)
{
    // Column 1 has a blue mean of 95, so its blue gain is 0.95·190/95 = 1.9 and 100 becomes 190.
    // Every other channel has mean 190, so its gain is 0.95 and 100 becomes 95.
    cv::Mat image = Grey(4, 2, 190);
    image.col(1).setTo(cv::Scalar(95, 190, 190));
    auto f = MakeFlattener(1, Image(image));
    ASSERT_EQ(f->Name(), "Flattener_1D");
    cv::Mat out;
    ASSERT_TRUE(f->Apply(Grey(2, 2, 100), out));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 0), cv::Vec3b::all(95));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(190, 95, 95));
}

TEST(Flattener, two_dimensional_gain_never_rises_above_1_2)
{
    // randu draws from [1, 256), so no calibration value is 0 and every expected gain below is
    // finite.
    cv::Mat image(8, 8, CV_8UC3);
    cv::randu(image, cv::Scalar::all(1), cv::Scalar::all(256));
    image.at<cv::Vec3b>(2, 3) = cv::Vec3b(5, 5, 5);  // far below the mean: capped
    auto f = MakeFlattener(3, Image(image));
    ASSERT_EQ(f->Name(), "Flattener_2D");
    cv::Mat source(8, 8, CV_8UC3);
    cv::randu(source, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat out;
    ASSERT_TRUE(f->Apply(source, out));
    const cv::Scalar mean = cv::mean(image);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) {
                const int s = source.at<cv::Vec3b>(y, x)[c], o = out.at<cv::Vec3b>(y, x)[c];
                // The expected gain is 1.1 times the channel mean divided by the calibration
                // value, capped at 1.2. The output may differ from it by one through rounding and
                // must saturate at 255.
                const double g = std::min(1.2, 1.1 * mean[c] / image.at<cv::Vec3b>(y, x)[c]);
                ASSERT_LE(o, static_cast<int>(1.2f * s)) << x << "," << y;
                ASSERT_NEAR(o, std::min(255.0, g * s), 1.0) << x << "," << y;
            }
    cv::Mat bright = Grey(8, 8, 100);
    ASSERT_TRUE(f->Apply(bright, out));
    // Row 2, column 3 holds 5, so its uncapped gain would be far above 1.2. The cap gives 100 ×
    // 1.2 = 120.
    EXPECT_EQ(out.at<cv::Vec3b>(2, 3), cv::Vec3b::all(120));
}

TEST(Flattener, sources_other_than_8_bit_colour_are_copied_and_reported)
{
    auto f = MakeFlattener(2, Profile({190, 100, 190}));
    ASSERT_TRUE(f->IsValid());
    // A valid corrector meets sources it cannot correct. For each one, Apply returns false and out
    // is a copy with the same type and size.
    const cv::Mat sources[] = {
        cv::Mat(3, 3, CV_8UC4, cv::Scalar::all(200)),   // one channel more than the gain
        cv::Mat(3, 3, CV_8UC1, cv::Scalar(200)),
        cv::Mat(3, 3, CV_16UC3, cv::Scalar::all(200)),
        cv::Mat(),
    };
    for (const cv::Mat& source : sources) {
        SCOPED_TRACE(source.type());
        cv::Mat out;
        EXPECT_FALSE(f->Apply(source, out));
        EXPECT_EQ(out.type(), source.type());
        EXPECT_EQ(out.size(), source.size());
        if (!source.empty()) {
            EXPECT_EQ(cv::norm(out, source, cv::NORM_INF), 0.0);
        }
    }
}

TEST(Flattener, a_negative_gain_writes_0)
{
    // A divisor of -1 makes every gain negative. Every byte saturates to 0, and reshape(1) lets
    // countNonZero count all channels.
    auto f = MakeFlattener(2, Profile({190, 100, 190}, -1));
    ASSERT_TRUE(f->IsValid());
    cv::Mat out;
    ASSERT_TRUE(f->Apply(Grey(1, 3, 200), out));
    EXPECT_EQ(cv::countNonZero(out.reshape(1)), 0);
}

TEST(Flattener, the_grey_kind_gives_grey_in_all_three_channels)
{
    // Column 2 has the lowest profile value, so it gets the highest gain and its grey comes out
    // brighter than column 0's.
    auto f = MakeFlattener(4, Profile({190, 190, 100}));
    ASSERT_EQ(f->Name(), "Flattener_Profile_1D_Grey");
    cv::Mat source(1, 3, CV_8UC3, cv::Scalar(10, 100, 200));
    cv::Mat out;
    ASSERT_TRUE(f->Apply(source, out));
    ASSERT_EQ(out.type(), CV_8UC3);
    for (int x = 0; x < 3; ++x) {
        const cv::Vec3b p = out.at<cv::Vec3b>(0, x);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
    EXPECT_GT(out.at<cv::Vec3b>(0, 2)[0], out.at<cv::Vec3b>(0, 0)[0]);
}

TEST(Flattener, a_clone_keeps_the_gain_and_outlives_its_original)
{
    auto f = MakeFlattener(2, Profile({190, 100}));
    cv::Mat before;
    f->Apply(Grey(2, 2, 150), before);
    // The clone is taken after an Apply and used after the original is destroyed, so it must hold
    // its own gain.
    auto copy = f->Clone();
    f.reset();
    ASSERT_EQ(copy->Name(), "Flattener_Profile_1D");
    cv::Mat after;
    ASSERT_TRUE(copy->Apply(Grey(2, 2, 150), after));
    EXPECT_EQ(cv::norm(before, after, cv::NORM_INF), 0.0);
}
