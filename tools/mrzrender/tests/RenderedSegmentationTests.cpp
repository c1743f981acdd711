// The engine's MRZ segmentation over rendered zones: every row and every box
// of the zone found, in order, within two pixels of the ground truth.
#include "SegmentationCheck.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

using namespace mrzrender;

namespace {

MrzRenderer& renderer()
{
    static MrzRenderer r;
    return r;
}

constexpr int kTolerance = 2;

void expectWhole(const Rendered& r, int x, int y, const char* what)
{
    LoadIntoGreyStore(r.image, x, y);
    EXPECT_EQ(SegmentLoaded(), kMrzSegmentRowsFound) << what;
    const SegmentationVerdict v = CompareWithTruth(r, x, y, kTolerance);
    EXPECT_TRUE(v.rowsRight) << what << ": " << v.rows << " rows";
    EXPECT_EQ(v.boxesRight, v.boxes) << what << ": worst edge " << v.worstError << " px";
}

} // namespace

TEST(RenderedSegmentation, specimen_bands_at_nominal_conditions)
{
    ASSERT_TRUE(renderer().Ok()) << renderer().Error();
    const double phases[][2] = {{0, 0}, {0.5, 0.25}, {0.8, 0.6}};
    for (DocFormat format : {DocFormat::TD1, DocFormat::TD2, DocFormat::TD3}) {
        for (const auto& phase : phases) {
            Rng rng(17);
            Degradation d = Degradation::Nominal();
            d.phaseX = phase[0];
            d.phaseY = phase[1];
            const Rendered band = renderer().RenderBand(SpecimenMrz(format), d, rng);
            expectWhole(band, 40, 300, Layout(format).name);
        }
    }
}

TEST(RenderedSegmentation, seeded_random_bands_at_nominal_conditions)
{
    Rng rng(2024);
    for (DocFormat format : {DocFormat::TD1, DocFormat::TD2, DocFormat::TD3}) {
        for (int i = 0; i < 4; ++i) {
            Degradation d = Degradation::Nominal();
            d.phaseX = rng.Unit();
            d.phaseY = rng.Unit();
            const Rendered band = renderer().RenderBand(RandomMrz(format, rng), d, rng);
            expectWhole(band, static_cast<int>(rng.Int(0, 60)), static_cast<int>(rng.Int(10, 600)), Layout(format).name);
        }
    }
}

TEST(RenderedSegmentation, visual_zone_text_above_the_zone)
{
    Rng rng(8);
    for (DocFormat format : {DocFormat::TD1, DocFormat::TD3}) {
        BandOptions options;
        options.vizLines = 3;
        const Rendered band = renderer().RenderBand(SpecimenMrz(format), Degradation::Nominal(), rng, options);
        expectWhole(band, 30, 200, Layout(format).name);
    }
}

TEST(RenderedSegmentation, the_zone_of_a_whole_page_in_the_window_the_crop_gives)
{
    // The window of the decode driver after a crop: the 300 rows above the
    // bottom of the straightened page.
    Rng rng(31);
    const Rendered page = renderer().RenderPage(DocFormat::TD3, SpecimenMrz(DocFormat::TD3), Degradation::Nominal(), rng);
    ASSERT_LE(page.image.cols, 1280);
    ASSERT_LE(page.image.rows, 960);
    LoadIntoGreyStore(page.image, 0, 0);
    SetMrzWindow(page.image.rows - 300, 300, 0, page.image.cols);
    EXPECT_EQ(SegmentLoaded(), kMrzSegmentRowsFound);
    const SegmentationVerdict v = CompareWithTruth(page, 0, 0, kTolerance);
    EXPECT_TRUE(v.rowsRight) << v.rows;
    EXPECT_EQ(v.boxesRight, v.boxes) << "worst " << v.worstError;
}

TEST(RenderedSegmentation, the_zone_of_a_straight_camera_frame)
{
    // A TD1 card at pitch 20 placed straight on the glass of a 1280 x 960
    // frame; the window is the band of the zone's rows.
    Rng rng(41);
    Degradation d = Degradation::Nominal();
    d.pitch = 20;
    const Rendered page = renderer().RenderPage(DocFormat::TD1, SpecimenMrz(DocFormat::TD1), d, rng);
    const Rendered frame = renderer().RenderFrame(page, 1280, 960, 0, rng);
    ASSERT_FALSE(frame.image.empty());
    int top = 960, bottom = 0;
    for (const auto& line : frame.boxes)
        for (const CharBox& c : line) {
            top = std::min(top, c.box.top);
            bottom = std::max(bottom, c.box.bottom);
        }
    LoadIntoGreyStore(frame.image, 0, 0);
    SetMrzWindow(top - 30, bottom - top + 61, 0, 1280);
    EXPECT_EQ(SegmentLoaded(), kMrzSegmentRowsFound);
    const SegmentationVerdict v = CompareWithTruth(frame, 0, 0, kTolerance);
    EXPECT_TRUE(v.rowsRight) << v.rows;
    EXPECT_EQ(v.boxesRight, v.boxes) << "worst " << v.worstError;
}

TEST(RenderedSegmentation, a_character_broken_across_its_middle_keeps_its_place_in_the_zone)
{
    // A stripe of paper two pixels tall across the middle of one character
    // (a pale joint of the print, a step of the ground) leaves two pieces:
    // at a pitch of 22 less tall than any character, which the blob filter
    // drops, so that the line would be a character short and the zone's
    // format lost; at 25 tall enough to stay, at two heights, the line
    // parted into rows or the character's box half of it. The character is
    // the last of the first line, the first of the last, or one of the
    // middle of a line.
    struct Case {
        DocFormat format;
        int line;
        int at; // -1: the line's last character
        double pitch;
    } cases[] = {
        {DocFormat::TD1, 0, -1, 22}, {DocFormat::TD1, 2, 0, 22}, {DocFormat::TD3, 0, -1, 22},
        {DocFormat::TD2, 1, 20, 22}, {DocFormat::TD1, 1, 12, 25}, {DocFormat::TD3, 1, 30, 25},
    };
    for (const Case& c : cases) {
        Rng rng(5);
        Degradation d = Degradation::Nominal();
        d.pitch = c.pitch;
        Rendered band = renderer().RenderBand(SpecimenMrz(c.format), d, rng);
        ASSERT_FALSE(band.image.empty());
        const auto& line = band.boxes[static_cast<size_t>(c.line)];
        const PixelBox& b = line[static_cast<size_t>(c.at < 0 ? static_cast<int>(line.size()) - 1 : c.at)].box;
        const int middle = (b.top + b.bottom) / 2;
        const uint8_t paper = band.image.at<uchar>(0, 0);
        band.image(cv::Rect(b.left - 1, middle - 1, b.right - b.left + 3, 2)).setTo(cv::Scalar(paper));
        expectWhole(band, 50, 300, Layout(c.format).name);
    }
}
