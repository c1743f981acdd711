// The engine's whole reading (segmentation, classification with the trained
// tables, post-processing, format validation) over rendered zones at nominal
// conditions, on a seed the trainer never saw.
#include "SegmentationCheck.h"

#include "MrzClassTables.h"
#include "MrzFormats.h"
#include "MrzReadCharacters.h"

#include <gtest/gtest.h>

using namespace mrzrender;

namespace {

TEST(RenderedReading, trained_tables_read_nominal_zones)
{
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    Rng rng(424242);
    long chars = 0, right = 0;
    int bands = 0, valid = 0, validWithWrong = 0;
    for (DocFormat format : {DocFormat::TD1, DocFormat::TD2, DocFormat::TD3}) {
        for (int i = 0; i < 20; ++i) {
            const std::vector<std::string> zone = RandomMrz(format, rng);
            Degradation d = Degradation::Nominal();
            d.phaseX = rng.Unit();
            d.phaseY = rng.Unit();
            const Rendered band = renderer.RenderBand(zone, d, rng);
            ASSERT_FALSE(band.image.empty());
            const int x = static_cast<int>(rng.Int(0, 1270 - band.image.cols));
            const int y = static_cast<int>(rng.Int(10, 950 - band.image.rows));
            LoadIntoGreyStore(band.image, x, y);
            SegmentLoaded();
            ReadMrzCharacters(0);
            ++bands;
            bool wrong = false;
            for (size_t l = 0; l < zone.size(); ++l) {
                for (size_t j = 0; j < zone[l].size(); ++j) {
                    ++chars;
                    const int row = static_cast<int>(l);
                    const bool ok = row < mrzRowCount() && static_cast<int>(j) < mrzRowChars(row) &&
                                    g_MrzOcr.rowTable.boxes[row][j].character == static_cast<uint8_t>(zone[l][j]);
                    right += ok ? 1 : 0;
                    wrong = wrong || !ok;
                }
            }
            if (validateMrzLines(g_MrzOcr.text, static_cast<int>(zone.size()))) {
                ++valid;
                if (wrong)
                    ++validWithWrong;
            }
        }
    }
    const double rate = static_cast<double>(right) / static_cast<double>(chars);
    std::printf("characters right %ld of %ld (%.4f); zones valid %d of %d\n", right, chars, rate, valid, bands);
    // The figures the committed tables reach on this set: 5000 of 5000
    // characters, 60 of 60 zones valid, none valid with a wrong character.
    EXPECT_GE(right * 10000, chars * 9998);
    EXPECT_EQ(validWithWrong, 0);
    EXPECT_GE(valid, bands - 1);
}

} // namespace
