/*
 * Tests CCropAndRotate, which finds a paper document on dark glass and cuts it out upright, and
 * its helpers. These are the label image whose bit k marks pixels within colour threshold k of a
 * reference colour, GatherMaskOutlines' per-bit outlines, PyramidDown and MaskProfiles. Frames are
 * made by warping a plain paper-coloured document with a dark marker near its top-left corner onto
 * 1280 x 960 glass at a chosen angle and shift. The tests call Analyse (or Locate) first, then
 * read HasDocument, Best, Candidate, Label, ReachesFrameEdge, LineRunsOffFrame or CropImage for
 * that frame.
 */
#include "CropAndRotate.h"
#include "MaskProfiles.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <random>

namespace {

constexpr int kDocWidth = 600;
constexpr int kDocHeight = 420;
const cv::Rect kMarker(40, 40, 120, 80); // dark block near the document's top-left corner

cv::Scalar PaperBgr()
{
    // The paper colour is given in HSV, the space the labels are computed in, with hue on OpenCV's
    // 0 to 179 scale, and converted to BGR for drawing.
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(30, 15, 170)), bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    const cv::Vec3b p = bgr.at<cv::Vec3b>(0);
    return cv::Scalar(p[0], p[1], p[2]);
}

// A 1280 x 960 frame of dark glass with the document turned by `degrees`
// (counter-clockwise as seen) about its centre, which lies `shift` from the
// frame's.
cv::Mat Frame(double degrees, int docWidth = kDocWidth, int docHeight = kDocHeight, cv::Point2f shift = {})
{
    cv::Mat doc(docHeight, docWidth, CV_8UC3, PaperBgr());
    cv::rectangle(doc, kMarker, cv::Scalar(30, 30, 30), cv::FILLED);
    cv::Mat frame(960, 1280, CV_8UC3, cv::Scalar(25, 25, 25));
    const cv::Point2f centre = cv::Point2f(640, 480) + shift;
    // The document turns about its own centre, then the translation moves that centre to the
    // frame's centre plus shift.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(docWidth / 2.0f, docHeight / 2.0f), degrees, 1.0);
    m.at<double>(0, 2) += centre.x - docWidth / 2.0;
    m.at<double>(1, 2) += centre.y - docHeight / 2.0;
    // BORDER_TRANSPARENT leaves frame pixels outside the warped document as they are, so the glass
    // keeps its 25 instead of a border colour.
    cv::warpAffine(doc, frame, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return frame;
}

double Brightness(const cv::Mat& image, int x, int y)
{
    // at takes row then column, so y comes first; the result is the mean of the three channels.
    const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
    return (p[0] + p[1] + p[2]) / 3.0;
}

} // namespace

TEST(CropAndRotate, every_pose_comes_out_upright_and_tight)
{
    for (double degrees : {0.0, 5.0, -5.0, 30.0, -30.0, 60.0, -60.0, 89.0}) {
        SCOPED_TRACE(degrees);
        CCropAndRotate crop;
        cv::Mat out;
        // Analyse returns 1 when it finds a document and then fills out with the crop.
        ASSERT_EQ(crop.Analyse(Frame(degrees), out), 1);
        EXPECT_EQ(crop.HasDocument(), 1);
        EXPECT_NEAR(out.cols, kDocWidth, 12);
        EXPECT_NEAR(out.rows, kDocHeight, 12);
        // Whatever the pose, the chosen box's angle must lie in (-90, 90].
        const double a = crop.Candidate(crop.Best()).box.angle;
        EXPECT_GT(a, -90.0);
        EXPECT_LE(a, 90.0);
        // The marker is at the top left, and nowhere else.
        const int mx = kMarker.x + kMarker.width / 2, my = kMarker.y + kMarker.height / 2;
        EXPECT_LT(Brightness(out, mx, my), 80);
        EXPECT_GT(Brightness(out, out.cols - mx, my), 120);
        EXPECT_GT(Brightness(out, mx, out.rows - my), 120);
        EXPECT_GT(Brightness(out, out.cols - mx, out.rows - my), 120);
    }
}

TEST(CropAndRotate, the_box_and_fill_are_those_of_every_mask_point)
{
    // The document turned, its marker a hole in each mask: every candidate's
    // count is all of its mask's points, and its box is the smallest
    // rectangle around all of them (points as row, column).
    CCropAndRotate crop;
    cv::Mat out;
    ASSERT_EQ(crop.Analyse(Frame(-23), out), 1);
    // Each byte of the label holds eight masks, bit k for mask k.
    const cv::Mat& label = crop.Label();
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        std::vector<cv::Point> points;
        for (int r = 0; r < label.rows; ++r)
            for (int c = 0; c < label.cols; ++c)
                if (label.at<uint8_t>(r, c) & (1 << k))
                    points.emplace_back(r, c);
        const CropCandidate& cand = crop.Candidate(k);
        // The count covers every point of the mask, not only those of one connected piece.
        ASSERT_EQ(cand.fill.count, static_cast<int>(points.size()));
        if (points.size() < 6)
            continue;
        const cv::RotatedRect all = cv::minAreaRect(points);
        // The area is the product of the rounded sides of the smallest rectangle around all
        // points: sides 119.6 and 80.4 give 120 * 80 = 9600.
        EXPECT_EQ(cand.fill.area, std::lround(all.size.width) * std::lround(all.size.height));
        EXPECT_EQ(cand.box.center, cv::Point2f(all.center.y, all.center.x));
    }
    EXPECT_GT(crop.Candidate(crop.Best()).fill.count, 0);
}

TEST(CropAndRotate, mask_outlines_of_one_pass_are_those_of_a_scan_of_each_bit)
{
    // Labels of random bits with runs of empty pixels, rows shorter and
    // longer than a word of eight, alone and as views into larger labels:
    // each bit's outline is what a scan of that bit alone finds, row by row
    // its first and last pixel and its count.
    struct Case {
        cv::Size size;
        cv::Point offset; // within a larger label when not (0, 0)
    } cases[] = {
        {{1, 1}, {0, 0}},   {{3, 1}, {0, 0}},    {{1, 9}, {0, 0}},    {{7, 5}, {0, 0}},   {{8, 8}, {0, 0}},
        {{9, 3}, {0, 0}},   {{17, 11}, {0, 0}},  {{64, 2}, {0, 0}},   {{320, 240}, {0, 0}}, {{9, 4}, {3, 2}},
        {{23, 13}, {5, 1}}, {{160, 40}, {7, 9}}, {{2100, 3}, {0, 0}}, {{2047, 2}, {1, 0}},
    };
    std::mt19937 rng(20261215);
    for (const Case& c : cases)
        for (int density = -1; density < 3; ++density) {
            SCOPED_TRACE(testing::Message() << c.size << " at " << c.offset << ", density " << density);
            // The whole matrix has the offset as a margin on every side, so the view sits in its
            // middle.
            cv::Mat whole(c.size.height + 2 * c.offset.y, c.size.width + 2 * c.offset.x, CV_8UC1);
            cv::randu(whole, cv::Scalar(0), cv::Scalar(256));
            // Every bit everywhere; empty pixels in runs: none, some, most.
            if (density < 0)
                whole.setTo(cv::Scalar(255));
            std::uniform_int_distribution<int> keep(0, 3);
            for (int r = 0; r < whole.rows; ++r) {
                bool empty = false;
                for (int x = 0; x < whole.cols; ++x) {
                    if (x % 5 == 0)
                        empty = density > 0 && keep(rng) < density + 1;
                    if (empty)
                        whole.at<uint8_t>(r, x) = 0;
                }
            }
            const cv::Mat label = whole(cv::Rect(c.offset, c.size));
            MaskOutline outlines[8];
            // GatherMaskOutlines fills all eight outlines from a single pass over the label.
            GatherMaskOutlines(label, outlines);
            for (int k = 0; k < 8; ++k) {
                SCOPED_TRACE(k);
                std::vector<cv::Point> points;
                int count = 0;
                for (int r = 0; r < label.rows; ++r) {
                    int first = -1, last = -1;
                    for (int x = 0; x < label.cols; ++x)
                        if (label.at<uint8_t>(r, x) >> k & 1) {
                            ++count;
                            if (first < 0)
                                first = x;
                            last = x;
                        }
                    if (first < 0)
                        continue;
                    // A row with a single pixel of the bit gives one point, not two; rows without
                    // the bit give none.
                    points.emplace_back(r, first);
                    if (last != first)
                        points.emplace_back(r, last);
                }
                EXPECT_EQ(outlines[k].count, count);
                EXPECT_EQ(outlines[k].points, points);
            }
        }
}

TEST(CropAndRotate, each_label_holds_the_bits_of_the_thresholds_its_colour_is_within)
{
    // Colours swept around the reference document colour: the reduced
    // frame's pixels, after the hue fix, hold bit k exactly when their
    // squared distance from the reference is below threshold k's square.
    const int thresholds[8] = {35, 41, 47, 53, 59, 65, 71, 77};
    const cv::Size sizes[] = {{1280, 960}, {641, 479}, {64, 48}, {9, 7}};
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(size);
        cv::Mat hsvFrame(size, CV_8UC3);
        for (int r = 0; r < size.height; ++r)
            for (int c = 0; c < size.width; ++c)
                hsvFrame.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uint8_t>((c * 7 + r) % 180),
                                                         static_cast<uint8_t>((r * 5 + c * 3) % 120),
                                                         static_cast<uint8_t>(110 + (r * 3 + c * 11) % 146));
        cv::Mat frame;
        cv::cvtColor(hsvFrame, frame, cv::COLOR_HSV2BGR);
        CCropAndRotate crop;
        // Locate alone fills the label; no crop is asked for.
        crop.Locate(frame);
        cv::Mat reduced, hsv;
        // The label has the reduced frame's size, so the expected bits come from the same
        // two-level reduction.
        PyramidDown(2, frame, reduced);
        cv::cvtColor(reduced, hsv, cv::COLOR_BGR2HSV);
        const cv::Mat& label = crop.Label();
        ASSERT_EQ(label.size(), hsv.size());
        int within = 0;
        for (int r = 0; r < hsv.rows; ++r)
            for (int c = 0; c < hsv.cols; ++c) {
                cv::Vec3b p = hsv.at<cv::Vec3b>(r, c);
                // The hue fix: a pixel whose hue is above kLightH and value at most kLightV takes
                // the reference hue, so its hue difference is zero.
                if (p[0] > HsvFixedImage::kLightH && p[2] <= HsvFixedImage::kLightV)
                    p[0] = CCropAndRotate::kReferenceH;
                const int dh = p[0] - CCropAndRotate::kReferenceH;
                const int ds = p[1] - CCropAndRotate::kReferenceS;
                const int dv = p[2] - CCropAndRotate::kReferenceV;
                // For differences (3, 20, 30): 9 + 400 + 900 = 1309, not below 35² = 1225 but
                // below 41² = 1681, so bits 1 to 7 are set: 254.
                const int d2 = dh * dh + ds * ds + dv * dv;
                int bits = 0;
                for (int k = 0; k < 8; ++k)
                    bits |= d2 < thresholds[k] * thresholds[k] ? 1 << k : 0;
                within += bits != 0 ? 1 : 0;
                ASSERT_EQ(label.at<uint8_t>(r, c), bits) << r << ", " << c;
            }
        // The 9 x 7 frame reduces to 2 x 1 pixels and may hold no colour within a threshold; the
        // larger ones must hold some.
        if (hsv.total() > 100) {
            EXPECT_GT(within, 0);
        }
    }
}

TEST(CropAndRotate, empty_glass_has_no_document)
{
    CCropAndRotate crop;
    cv::Mat out(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(crop.Analyse(cv::Mat(960, 1280, CV_8UC3, cv::Scalar(25, 25, 25)), out), 0);
    EXPECT_EQ(crop.HasDocument(), 0);
    EXPECT_EQ(out.cols, 2); // left alone
    // CropImage crops by what the last Analyse found, not by the frame given, so after empty glass
    // it leaves out alone even for a frame holding a document.
    crop.CropImage(Frame(0), out, "colour");
    EXPECT_EQ(out.cols, 2);
}

TEST(CropAndRotate, a_document_running_past_the_frame_reaches_its_edge)
{
    struct Case {
        const char* what;
        double degrees;
        cv::Point2f shift;
        bool reaches;
    } cases[] = {
        {"centred", 0, {0, 0}, false},
        {"whole, 20 px from the right side", 0, {640 - 20 - kDocWidth / 2.0f, 0}, false},
        {"whole, 20 px from the top", 0, {0, -(480 - 20 - kDocHeight / 2.0f)}, false},
        {"sliding in from the right", 0, {500, 0}, true},
        {"its right side on the frame's last column", 0, {640 - kDocWidth / 2.0f, 0}, true},
        {"past the left side", 0, {-400, 0}, true},
        {"turned, a corner past the bottom", 30, {0, 300}, true},
    };
    for (const Case& c : cases) {
        CCropAndRotate crop;
        cv::Mat out;
        ASSERT_EQ(crop.Analyse(Frame(c.degrees, kDocWidth, kDocHeight, c.shift), out), 1) << c.what;
        EXPECT_EQ(crop.ReachesFrameEdge(), c.reaches) << c.what;
    }
    CCropAndRotate crop;
    cv::Mat out;
    crop.Analyse(cv::Mat(960, 1280, CV_8UC3, cv::Scalar(25, 25, 25)), out);
    EXPECT_FALSE(crop.ReachesFrameEdge()) << "no document";
}

TEST(CropAndRotate, a_line_runs_off_the_frame_only_where_the_frame_cuts_the_document)
{
    // A level line across the straightened document, where a zone lies (at
    // 85 % of its height, from 30 % to 70 % of its width), carried on to the
    // right and to the left.
    struct Case {
        const char* what;
        double degrees;
        cv::Point2f shift;
        bool right, left;
    } cases[] = {
        {"centred", 0, {0, 0}, false, false},
        {"whole, 12 px from the right side", 0, {640 - 12 - kDocWidth / 2.0f, 0}, false, false},
        {"whole, 12 px from the left side", 0, {-(640 - 12 - kDocWidth / 2.0f), 0}, false, false},
        {"sliding in from the right", 0, {500, 0}, true, false},
        {"its right side on the frame's last column", 0, {640 - kDocWidth / 2.0f, 0}, true, false},
        {"past the left side", 0, {-400, 0}, false, true},
        {"cut at the top: the frame's edge crosses no such line", 0, {0, -400}, false, false},
        {"turned a little, sliding in from the right", 4, {450, 0}, true, false},
        {"turned a little, whole, near the right side", 4, {640 - 30 - kDocWidth / 2.0f, 0}, false, false},
        {"turned a little, a corner just past the right side", 4, {640 + 4 - 314, 0}, false, false},
        {"turned a little, a corner just past the left side", -4, {-(640 + 4 - 314), 0}, false, false},
        {"turned a little, in the top right corner, a corner just past each side", 4, {328, -252}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCropAndRotate crop;
        cv::Mat out;
        ASSERT_EQ(crop.Analyse(Frame(c.degrees, kDocWidth, kDocHeight, c.shift), out), 1);
        // a and b are in the straightened output's pixels; LineRunsOffFrame(a, b) is asked about
        // the line carried on beyond b, so swapping the ends asks about the other side.
        const double y = 0.85 * out.rows;
        const cv::Point2d a(0.3 * out.cols, y), b(0.7 * out.cols, y);
        EXPECT_EQ(crop.LineRunsOffFrame(a, b), c.right);
        EXPECT_EQ(crop.LineRunsOffFrame(b, a), c.left);
    }
    CCropAndRotate crop;
    cv::Mat out;
    crop.Analyse(cv::Mat(960, 1280, CV_8UC3, cv::Scalar(25, 25, 25)), out);
    // With no document found the answer is false for any line.
    EXPECT_FALSE(crop.LineRunsOffFrame({10, 10}, {20, 10})) << "no document";
}

TEST(CropAndRotate, crop_of_a_larger_grab_scales_the_box)
{
    CCropAndRotate crop;
    cv::Mat out;
    const cv::Mat frame = Frame(-30);
    ASSERT_EQ(crop.Analyse(frame, out), 1);
    cv::Mat big;
    cv::resize(frame, big, cv::Size(2560, 1920), 0, 0, cv::INTER_LINEAR);
    cv::Mat bigOut;
    crop.CropImage(big, bigOut, "ir");
    // The box was found in the reduced frame, a quarter of 1280 x 960; a grab twice that size
    // scales it by 4 * 2 = 8.
    EXPECT_NEAR(crop.Candidate(crop.Best()).scale, 8.0, 1e-9);
    EXPECT_NEAR(bigOut.cols, 2 * out.cols, 8);
    EXPECT_NEAR(bigOut.rows, 2 * out.rows, 8);
}

TEST(CropAndRotate, a_portrait_box_is_turned_to_landscape)
{
    CCropAndRotate crop;
    cv::Mat out;
    // A 420 x 600 document stands on its short side: its box is given turned by about 90 degrees,
    // so width stays the longer side.
    ASSERT_EQ(crop.Analyse(Frame(0, 420, 600), out), 1);
    const CropCandidate& c = crop.Candidate(crop.Best());
    EXPECT_GT(c.box.size.width, c.box.size.height);
    EXPECT_NEAR(std::abs(c.box.angle), 90.0, 1.0);
    EXPECT_GT(out.cols, out.rows);
}

TEST(CropAndRotate, equal_fill_ratios_select_the_later_mask)
{
    CCropAndRotate crop;
    cv::Mat out;
    // Uniform paper everywhere lies within every threshold, so all eight masks have the same fill
    // ratio and the tie goes to mask 7.
    crop.Analyse(cv::Mat(480, 640, CV_8UC3, PaperBgr()), out);
    EXPECT_EQ(crop.Best(), 7);
    for (int k = 1; k < 8; ++k)
        EXPECT_EQ(crop.Candidate(k).fill.fillRatio, crop.Candidate(0).fill.fillRatio);
    // Every bit of the label is set on the paper.
    EXPECT_EQ(crop.Label().at<uint8_t>(10, 10), 255);
}

TEST(CropAndRotate, validity_limits)
{
    struct Case {
        float width, height;
        double fill;
        int count;
        int state;
        bool valid;
    } cases[] = {
        {100, 16, 0.5, 100, 0, true},  {100, 15, 0.5, 100, 0, false}, {16, 16, 0.5, 100, 0, true},
        {15, 100, 0.5, 100, 0, false}, {100, 50, 0.1, 100, 0, true},  {100, 50, 0.0999, 100, 0, false},
        {100, 50, 0.5, 5, 0, false},   {100, 50, 0.5, 6, 0, true},    {100, 50, 0.5, 100, 1, false},
    };
    for (const auto& c : cases) {
        CropCandidate cand;
        cand.box = cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(c.width, c.height), 0);
        cand.fill.fillRatio = c.fill;
        cand.fill.count = c.count;
        cand.state = c.state;
        EXPECT_EQ(cand.IsValid(), c.valid) << c.width << "x" << c.height << " " << c.fill << " " << c.count;
    }
}

TEST(CropAndRotate, pyramid_halves_twice_and_profiles_count_masks)
{
    cv::Mat reduced;
    // Each level halves and drops an odd pixel: 1281 to 640 to 320, and 961 to 480 to 240.
    PyramidDown(2, cv::Mat(961, 1281, CV_8UC3, cv::Scalar(1, 2, 3)), reduced);
    EXPECT_EQ(reduced.cols, 320);
    EXPECT_EQ(reduced.rows, 240);

    cv::Mat image(2, 3, CV_8UC1, cv::Scalar(10));
    cv::Mat mask = cv::Mat::zeros(2, 3, CV_8UC1);
    mask.at<uint8_t>(1, 2) = 255;
    mask.at<uint8_t>(0, 2) = 254; // only 255 counts
    const MaskProfiles p(image, {mask});
    // The profiles add the mask's 255 for each counted pixel, not the image's values; rowSums and
    // columnSums add the image, 3 x 10 = 30 per row and 2 x 10 = 20 per column.
    EXPECT_EQ(p.pixelCounts, (std::vector<int> {1}));
    EXPECT_EQ(p.rowProfiles[0], (std::vector<int> {0, 255}));
    EXPECT_EQ(p.columnProfiles[0], (std::vector<int> {0, 0, 255}));
    EXPECT_EQ(p.rowSums, (std::vector<int> {30, 30}));
    EXPECT_EQ(p.columnSums, (std::vector<int> {20, 20, 20}));
}
