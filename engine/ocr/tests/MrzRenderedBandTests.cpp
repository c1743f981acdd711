// Rendered bands that segmentation once read wrongly, each from a seed of the
// renderer: every row and box of the zone must be found.
#include "SegmentationCheck.h"

#include <gtest/gtest.h>

using namespace mrzrender;

namespace {

TEST(MrzRenderedBand, zones_on_a_wavy_background_or_with_pieces_beside_a_row_are_segmented_whole)
{
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    struct Case {
        DocFormat format;
        uint64_t seed;
        double pattern; // the background's depth; below 0 as the seed gives it
        const char* fault;
    } cases[] = {
        {DocFormat::OneLine30, 236, 6, "the background's pieces set the pitch: every character cut in two"},
        {DocFormat::TwoLine34, 17, 6, "two pieces beyond a row's end kept: rows of 34 and 36"},
        {DocFormat::TD1, 207, -1, "pieces beyond two rows' ends: the clean top row taken as a zone of one line"},
    };
    for (const Case& c : cases) {
        Rng rng(c.seed);
        Degradation d = Degradation::Random(rng, 0.3);
        if (c.pattern >= 0)
            d.pattern = c.pattern;
        const Rendered band = renderer.RenderBand(RandomMrz(c.format, rng), d, rng);
        ASSERT_FALSE(band.image.empty());
        LoadIntoGreyStore(band.image, 100, 340);
        EXPECT_EQ(SegmentLoaded(), kMrzSegmentRowsFound) << c.fault;
        const SegmentationVerdict v = CompareWithTruth(band, 100, 340, 2);
        EXPECT_TRUE(v.rowsRight) << c.fault << ": " << v.rows << " rows";
        EXPECT_EQ(v.boxesRight, v.boxes) << c.fault << ": worst edge " << v.worstError << " px";
    }
}

} // namespace
