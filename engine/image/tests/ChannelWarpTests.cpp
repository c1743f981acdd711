/*
 * Checks the single-channel affine warps against OpenCV's own. For each case a noisy 8-bit image
 * is warped whole with cv::warpAffine and bilinear interpolation, and the wanted channel is
 * extracted. That result is compared pixel for pixel with WarpChannel, WarpChannelInto and
 * WarpChannelReplicatedInto, each run with widest true and false. A second test builds transforms
 * the way the crop maps a rotated box onto an upright output. A third checks which inputs give an
 * empty output or leave given pixels untouched. Equality is exact, so any rounding difference in
 * the interpolation fails.
 */
#include "ChannelWarp.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

namespace {

// A noisy image with sharp edges: every fraction of a position shows in the
// interpolated values.
cv::Mat NoisyImage(cv::Size size, int type, std::mt19937& rng)
{
    cv::Mat image(size, type);
    // randu's upper bound is exclusive, so each channel takes byte values 0 to 255.
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    std::uniform_int_distribution<int> x(0, size.width - 1), y(0, size.height - 1);
    // Six filled rectangles with random corners add hard steps between 255 and 0, so a sample
    // position off by a fraction changes the interpolated byte; a one-channel image takes only the
    // first component, 255.
    for (int i = 0; i < 6; ++i)
        cv::rectangle(image, cv::Point(x(rng), y(rng)), cv::Point(x(rng), y(rng)), cv::Scalar(255, 0, 255, 0),
                      cv::FILLED);
    return image;
}

// The reference: the library's warp of the whole image, then the channel.
cv::Mat ReferenceWarp(const cv::Mat& image, int channel, const cv::Mat& transform, cv::Size size,
                      const cv::Scalar& border)
{
    cv::Mat warped, out;
    // BORDER_CONSTANT fills samples outside the image with one border value per channel, so the
    // extracted channel sees border[channel], the same byte the tests hand WarpChannel as its
    // fill.
    cv::warpAffine(image, warped, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
    cv::extractChannel(warped, out, channel);
    return out;
}

// One comparison: a trace label, the image type, the channel to take, rotation in degrees
// (positive counter-clockwise, as getRotationMatrix2D takes it), scale about the image's centre,
// the shift and the output size.
struct WarpCase {
    const char* what;
    int type;
    int channel;
    double degrees;
    double scale;
    cv::Point2d shift; // where the image's centre lands, from the output's centre
    cv::Size size;
};

TEST(ChannelWarp, each_pixel_matches_the_library_warp_of_the_whole_image)
{
    const WarpCase cases[] = {
        {"the crop's case: a small turn of a colour frame, green", CV_8UC3, 1, 2.7, 1.0, {-40, 25}, {420, 300}},
        {"a turn the other way, blue", CV_8UC3, 0, -11.3, 1.0, {13.37, -8.5}, {420, 300}},
        {"upside down and far off the image, red", CV_8UC3, 2, 181.0, 1.0, {300, 200}, {500, 360}},
        {"a quarter turn, enlarged", CV_8UC3, 1, 90.0, 1.7, {0.25, 0.75}, {300, 300}},
        {"reduced and turned, a grey image", CV_8UC1, 0, 33.0, 0.45, {-3.1, 7.9}, {256, 200}},
        {"no turn, a fraction off, four channels", CV_8UC4, 3, 0.0, 1.0, {0.40625, -0.21875}, {320, 240}},
        {"an output larger than the image", CV_8UC3, 1, -0.4, 1.0, {0, 0}, {700, 520}},
        {"one output pixel", CV_8UC3, 1, 5.0, 1.0, {0, 0}, {1, 1}},
        {"the straightening's case: rows of a grey frame, a small turn, enlarged", CV_8UC1, 0, -7.5, 1.3, {0, -60},
         {400, 120}},
        {"a grey frame turned and carried far beyond its edge", CV_8UC1, 0, 14.0, 1.0, {-250, 160}, {420, 300}},
    };
    // A fixed seed makes the noise, and so any failure, repeat from run to run; the one engine
    // feeds each case's image in turn.
    std::mt19937 rng(20261215);
    for (const WarpCase& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat image = NoisyImage({400, 280}, c.type, rng);
        // The turn is about the centre (200, 140) of the 400 x 280 image; adding half the output
        // size minus that centre, then the shift, moves it. For 420 x 300 and shift (-40, 25): x
        // gains 210 - 200 - 40 = -30, y gains 150 - 140 + 25 = 35.
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(200, 140), c.degrees, c.scale);
        m.at<double>(0, 2) += c.size.width / 2.0 - 200 + c.shift.x;
        m.at<double>(1, 2) += c.size.height / 2.0 - 140 + c.shift.y;
        // Components differ by channel, so the channel 2 and 3 cases check a non-zero fill (255
        // and 77) while channels 0 and 1 fill with 0.
        const cv::Scalar border(0, 0, 255, 77);
        const cv::Mat want = ReferenceWarp(image, c.channel, m, c.size, border);
        // Both settings, traced as eight and four at once, must give the same bytes as the
        // reference.
        for (const bool widest : {true, false}) {
            SCOPED_TRACE(widest ? "eight at once" : "four at once");
            cv::Mat out;
            WarpChannel(image, c.channel, m, c.size, static_cast<uint8_t>(border[c.channel]), out, widest);
            // ASSERT stops the test here, because comparing matrices of different type or size
            // would raise an error rather than fail cleanly.
            ASSERT_EQ(out.type(), CV_8UC1);
            ASSERT_EQ(out.size(), c.size);
            EXPECT_EQ(cv::countNonZero(out != want), 0);
            // Into a view of a larger matrix: the view takes the same
            // pixels, the rest of the matrix keeps its own.
            cv::Mat larger(c.size.height + 3, c.size.width + 5, CV_8UC1, cv::Scalar(77));
            // The view starts at column 2, row 1, so its rows are not contiguous; writing by width
            // instead of by the view's step would spill bytes outside it.
            const cv::Rect inside(2, 1, c.size.width, c.size.height);
            cv::Mat view = larger(inside);
            WarpChannelInto(image, c.channel, m, static_cast<uint8_t>(border[c.channel]), view, widest);
            EXPECT_EQ(cv::countNonZero(view != want), 0);
            // Refilling the view with 77 leaves the whole larger matrix at 77 only if nothing
            // outside the view was written.
            larger(inside).setTo(77);
            EXPECT_EQ(cv::countNonZero(larger != 77), 0);
            // The image's nearest pixel beyond its edge, as the library's
            // replicated border.
            cv::Mat warped, wantReplicated;
            cv::warpAffine(image, warped, m, c.size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            cv::extractChannel(warped, wantReplicated, c.channel);
            // Pre-filled with 77 so a pixel the warp leaves unwritten shows up against the
            // reference.
            cv::Mat replicated(c.size, CV_8UC1, cv::Scalar(77));
            WarpChannelReplicatedInto(image, c.channel, m, replicated, widest);
            EXPECT_EQ(cv::countNonZero(replicated != wantReplicated), 0);
        }
    }
}

TEST(ChannelWarp, the_crops_own_transforms_match_the_library_warp)
{
    // The crop maps three corners of the document's box (scaled from the
    // reduced frame) onto the output's corners: random boxes of that kind.
    std::mt19937 rng(7);
    // Centres are in full-frame pixels and divided by four into the reduced frame; angles run from
    // -89.9 up to but not including 90, and the height is 0.7 of a second draw of side.
    std::uniform_real_distribution<float> centreX(200, 1080), centreY(150, 810), angle(-89.9f, 90.0f),
        side(40, 240);
    const cv::Mat frame = NoisyImage({1280, 960}, CV_8UC3, rng);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const cv::RotatedRect box(cv::Point2f(centreX(rng) / 4, centreY(rng) / 4), cv::Size2f(side(rng), side(rng) * 0.7f),
                                  angle(rng));
        cv::Point2f corners[4];
        box.points(corners);
        const float s = 4.0f;
        // box.points gives bottom-left, top-left, top-right and bottom-right; the first three,
        // scaled by four, are mapped onto the output's bottom-left, top-left and top-right.
        const cv::Point2f from[3] = {corners[0] * s, corners[1] * s, corners[2] * s};
        const cv::Point2f to[3] = {cv::Point2f(0, box.size.height * s), cv::Point2f(0, 0),
                                   cv::Point2f(box.size.width * s, 0)};
        const cv::Mat m = cv::getAffineTransform(from, to);
        // The size truncates the scaled sides, and the reference uses the same size, so both cover
        // the same pixels.
        const cv::Size size(static_cast<int>(box.size.width * s), static_cast<int>(box.size.height * s));
        // The reference border's channel 1 is 0, the same fill byte given to WarpChannel.
        const cv::Mat want = ReferenceWarp(frame, 1, m, size, cv::Scalar(0, 0, 255));
        for (const bool widest : {true, false}) {
            cv::Mat out;
            WarpChannel(frame, 1, m, size, 0, out, widest);
            EXPECT_EQ(cv::countNonZero(out != want), 0) << (widest ? "eight at once" : "four at once");
        }
    }
}

TEST(ChannelWarp, what_it_cannot_warp_gives_an_empty_output)
{
    // The identity in 2 x 3 double form; each following call changes one input to one WarpChannel
    // refuses: an empty image, channel 3 of three, zero width, 16-bit pixels, a 3 x 3 matrix.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
    const cv::Mat colour(10, 10, CV_8UC3, cv::Scalar(1, 2, 3));
    // out starts non-empty so an empty result proves the call cleared it.
    cv::Mat out(3, 3, CV_8UC1);
    WarpChannel(cv::Mat(), 0, m, {5, 5}, 0, out);
    EXPECT_TRUE(out.empty());
    out = cv::Mat(3, 3, CV_8UC1);
    WarpChannel(colour, 3, m, {5, 5}, 0, out);
    EXPECT_TRUE(out.empty());
    WarpChannel(colour, 1, m, {0, 5}, 0, out);
    EXPECT_TRUE(out.empty());
    WarpChannel(cv::Mat(10, 10, CV_16UC1, cv::Scalar(1)), 0, m, {5, 5}, 0, out);
    EXPECT_TRUE(out.empty());
    WarpChannel(colour, 1, cv::Mat::eye(3, 3, CV_64F), {5, 5}, 0, out);
    EXPECT_TRUE(out.empty());
    WarpChannel(colour, 1, m, {5, 5}, 0, out);
    // Under the identity, output (4, 4) samples source (4, 4), whose channel 1 is 2.
    EXPECT_EQ(out.at<uint8_t>(4, 4), 2);
    // Into given pixels: nothing is written where the warp cannot run.
    cv::Mat given(5, 5, CV_8UC1, cv::Scalar(9));
    WarpChannelInto(colour, 3, m, 0, given);
    WarpChannelInto(cv::Mat(), 0, m, 0, given);
    WarpChannelInto(colour, 1, cv::Mat::eye(3, 3, CV_64F), 0, given);
    EXPECT_EQ(cv::countNonZero(given != 9), 0);
    cv::Mat wide(5, 5, CV_16UC1, cv::Scalar(9));
    // A 16-bit destination is refused as well.
    WarpChannelInto(colour, 1, m, 0, wide);
    EXPECT_EQ(cv::countNonZero(wide != 9), 0);
    // CanWarpChannel answers the same question without warping: a zero width fails, a 5 x 5 output
    // passes.
    EXPECT_FALSE(CanWarpChannel(colour, 1, m, {0, 5}));
    EXPECT_TRUE(CanWarpChannel(colour, 1, m, {5, 5}));
}

} // namespace
