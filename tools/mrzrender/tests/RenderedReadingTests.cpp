// The engine's whole reading (segmentation, classification with the trained
// tables, post-processing, format validation) over rendered zones at nominal
// conditions, on a seed the trainer never saw; the classifier over the zeros
// issuing printers print, and over squarish zeros beyond the trained shapes;
// the reading of other printers' 'M'; of characters a dot of the background
// touches below the baseline; of passports with squarish zeros in their
// numbers and round letters in their names, and with zeros refused near
// their zone's own zeros (one printer's rings, some squarer than the rest);
// of bold or soft enlarged print, and of '<' printed over a grey '('; of thin
// print from a small scan enlarged by interpolation or by repeating pixels;
// and of zeros and round letters from small scans, told apart by their
// height.
#include "SegmentationCheck.h"

#include "MrzCharGrid.h"
#include "MrzClassTables.h"
#include "MrzClassify.h"
#include "MrzFieldCharacters.h"
#include "MrzFormats.h"
#include "MrzReadCharacters.h"
#include "MrzTrainedTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A line of "P<" and 28 characters drawn from the alphabet, rendered at
// nominal conditions at a pitch of 22 to 27 with what shape sets besides,
// loaded and segmented; empty when the row or its boxes are not found.
template <typename Shape>
std::string segmentedLineOf(MrzRenderer& renderer, Rng& rng, const std::string& alphabet, Shape shape)
{
    std::string line = "P<";
    while (line.size() < 30)
        line += alphabet[static_cast<size_t>(rng.Int(0, static_cast<int64_t>(alphabet.size()) - 1))];
    Degradation d = Degradation::Nominal();
    d.pitch = rng.Uniform(22, 27);
    d.phaseX = rng.Unit();
    d.phaseY = rng.Unit();
    shape(d);
    const Rendered band = renderer.RenderBand({line}, d, rng);
    if (band.image.empty()) {
        ADD_FAILURE() << "no band for " << line;
        return {};
    }
    LoadIntoGreyStore(band.image, 100, 300);
    SegmentLoaded();
    if (mrzRowCount() != 1 || mrzRowChars(0) != static_cast<int>(line.size()))
        return {};
    return line;
}

TEST(RenderedReading, printers_zeros_are_read_as_zeros_never_as_round_letters)
{
    // Zeros as wide as 'O' or a little narrower, printed bold (ink spread)
    // and lying at a slant, among the round letters they could be taken
    // for. (The tables before real print was trained took 2 of 326 such
    // zeros for 'O' and rejected 5.)
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    Rng rng(7);
    const std::string alphabet = "00000OOOODQGCU8B";
    int zeros = 0, zerosRight = 0, wrong = 0, read = 0;
    for (int b = 0; b < 40; ++b) {
        const std::string line = segmentedLineOf(renderer, rng, alphabet, [&rng](Degradation& d) {
            d.embolden = rng.Uniform(0.3, 1.5);
            d.rotation = rng.Uniform(-2.5, 2.5);
            d.glyphVariants = 1;
        });
        if (line.empty())
            continue;
        for (int j = 2; j < static_cast<int>(line.size()); ++j) {
            const uint8_t truth = static_cast<uint8_t>(line[static_cast<size_t>(j)]);
            uint8_t c = '*';
            if (ExtractCharGrid(j, 0, false, false)) {
                int32_t classByte = 0, spare = 0, confidence = 0;
                c = ClassifyCharGrid(0, 2, classByte, spare, confidence);
            }
            ++read;
            if (truth == '0') {
                ++zeros;
                zerosRight += c == '0';
            }
            if (c != truth && c != '*') {
                ++wrong;
                ADD_FAILURE() << "'" << truth << "' read as '" << c << "' in band " << b << " at " << j;
            }
        }
    }
    ASSERT_GE(read, 30 * 28); // the rows are found
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(zerosRight * 100, zeros * 98) << zerosRight << " of " << zeros;
}

// Nominal conditions at a random phase, a little bold or not, with other
// printers' shapes beyond the trained ones for the share of the glyphs given.
Degradation printersNominal(Rng& rng, double printerGlyphs)
{
    Degradation d = Degradation::Nominal();
    d.phaseX = rng.Unit();
    d.phaseY = rng.Unit();
    d.printerGlyphs = printerGlyphs;
    d.embolden = rng.Uniform(0, 1.0);
    return d;
}

// Renders the zone, loads it and segments it.
void loadAndSegment(MrzRenderer& renderer, Rng& rng, const std::vector<std::string>& zone, const Degradation& d)
{
    const Rendered band = renderer.RenderBand(zone, d, rng);
    ASSERT_FALSE(band.image.empty());
    LoadIntoGreyStore(band.image, 100, 300);
    SegmentLoaded();
}

// Whether the segmentation found a passport zone's two rows of 44 boxes.
bool passportRowsFound()
{
    return mrzRowCount() == 2 && mrzRowChars(0) == 44 && mrzRowChars(1) == 44;
}

// A passport zone whose names are two words of four letters drawn from
// letters (a letter listed more than once drawn as often more).
std::vector<std::string> passportNamedFrom(const std::string& letters, Rng& rng)
{
    std::vector<std::string> zone = RandomMrz(DocFormat::TD3, rng);
    std::string& names = zone[0];
    for (size_t j = 5; j < names.size(); ++j)
        names[j] = j < 9 || (j >= 11 && j < 15)
                       ? letters[static_cast<size_t>(rng.Int(0, static_cast<int64_t>(letters.size()) - 1))]
                       : '<';
    return zone;
}

TEST(RenderedReading, printers_m_whose_middle_meets_anywhere_is_read_as_m_and_its_look_alikes_never)
{
    // Passports at nominal conditions, a little bold or not, whose names hold
    // many an 'M' that other printers draw (a middle from under half the
    // height down to the baseline, lighter or bolder) beside the font's 'H',
    // 'N', 'U' and 'W', some of them in other printers' weights too. An 'M'
    // the prototypes refuse is read as 'M' by its stems and the diagonals
    // from their tops, however deep its middle; one they take for an 'H' is
    // read as 'M' where its middle is darker below than above (a middle
    // reaching far down), else in doubt with 'M' its rival (no check digit
    // covers a name); no other letter is read as 'M', and no zone is
    // reported with a name wrong. (The reading before took 58 of these 611
    // 'M's, all of a middle reaching far down, for an 'H' in doubt and
    // reported 137 of the 200 zones; before that, it read 493 'M's, took 70
    // for an 'H' in doubt and reported 92 zones, one with an 'M' of a long
    // middle read as 'W'; before that, it took a bold 'M' with a deep middle
    // for an 'H' without doubt and reported wrong names.)
    const std::string letters = "MMMHNUWA";
    int ms = 0, mRead = 0, mAsH = 0, valid = 0;
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    Rng rng(61);
    for (int b = 0; b < 200; ++b) {
        std::vector<std::string> zone = passportNamedFrom(letters, rng);
        const std::string& names = zone[0];
        loadAndSegment(renderer, rng, zone, printersNominal(rng, 0.4));
        ReadMrzCharacters(0);
        if (mrzRowCount() == 2 && mrzRowChars(0) == static_cast<int>(names.size())) {
            for (size_t j = 5; j < names.size(); ++j) {
                const MrzCharBox& box = g_MrzOcr.rowTable.boxes[0][j];
                EXPECT_FALSE(names[j] != 'M' && box.character == 'M')
                    << "'" << names[j] << "' read as 'M' in zone " << b << " at " << j;
                if (names[j] != 'M')
                    continue;
                ++ms;
                mRead += box.character == 'M';
                if (box.character != 'H')
                    continue;
                ++mAsH;
                const uint8_t* end = box.rivals + kMrzMaxRivals;
                const bool mRival = std::find(box.rivals, end, 'M') != end;
                EXPECT_TRUE(mRival) << "'M' read as 'H' without 'M' in doubt in zone " << b << " at " << j;
            }
        }
        if (!validateMrzLines(g_MrzOcr.text, 2))
            continue;
        ++valid;
        EXPECT_EQ(std::string(g_MrzOcr.text[0]), names) << "zone " << b;
    }
    std::printf("'M' %d, read %d, read as 'H' %d; zones valid %d\n", ms, mRead, mAsH, valid);
    // The committed reading: all 611 'M's, 200 zones.
    EXPECT_GE(mRead * 100, ms * 99);
    EXPECT_GE(valid, 190);
}

TEST(RenderedReading, blurred_h_whose_middle_narrows_as_an_m_stays_h)
{
    // Passports in the benchmark's random conditions (severity 0.3), blurred
    // as far as its blurred level and a little beyond (sigma 1.6 to 2.2
    // pixels), whose names hold many an
    // 'H' beside 'M's and 'N's. Blur closes an 'H''s middle from the stems'
    // tops down as an 'M''s diagonals do, so that many a blurred 'H' narrows
    // as an 'M' does; its grey stays alike above and below its bar, and no
    // 'H' is read as 'M' (turning every 'H' that narrows into an 'M' read
    // most of these as 'M'); no zone is reported with a name wrong.
    const std::string letters = "HHHMN";
    int hs = 0, hNarrowing = 0, valid = 0;
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    Rng rng(1961);
    for (int b = 0; b < 100; ++b) {
        std::vector<std::string> zone = passportNamedFrom(letters, rng);
        const std::string& names = zone[0];
        Degradation d = Degradation::Random(rng, 0.3);
        d.blur = rng.Uniform(1.6, 2.2);
        loadAndSegment(renderer, rng, zone, d);
        ReadMrzCharacters(0);
        if (mrzRowCount() == 2 && mrzRowChars(0) == static_cast<int>(names.size())) {
            for (size_t j = 5; j < names.size(); ++j) {
                const MrzCharBox& box = g_MrzOcr.rowTable.boxes[0][j];
                if (names[j] != 'H')
                    continue;
                ++hs;
                EXPECT_NE(box.character, 'M') << "'H' read as 'M' in zone " << b << " at " << j;
                const uint8_t* end = box.rivals + kMrzMaxRivals;
                hNarrowing += box.character == 'H' && std::find(box.rivals, end, 'M') != end;
            }
        }
        if (!validateMrzLines(g_MrzOcr.text, 2))
            continue;
        ++valid;
        EXPECT_EQ(std::string(g_MrzOcr.text[0]), names) << "zone " << b;
    }
    std::printf("'H' %d, in doubt with 'M' %d; zones valid %d\n", hs, hNarrowing, valid);
    EXPECT_GE(hs, 300);
    EXPECT_GE(hNarrowing, 20); // the blur closes many an 'H''s middle from the top
}

TEST(RenderedReading, printers_squarish_zeros_are_nearly_read_and_what_is_nearly_read_lists_its_truth)
{
    // Zeros in other printers' squarish shapes, beyond those the training
    // draws, light or bold, among the round letters they could be taken for
    // and the font's own zeros. A squarish '0' that no other character comes
    // near (none within twice its distance) is nearly read as '0' within the
    // further limit of any of the '0' prototypes, so that the checks may give
    // it back; every glyph nearly read has its own character among what the
    // checks will try (the nearest, the rivals, the nearest's look-alike of
    // the other kind). (With the further limits left at the acceptance
    // limits, 714 of these 776 zeros were read or nearly read; within the
    // nearest prototype's further limit only, 739.)
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    Rng rng(6161);
    const std::string alphabet = "0000000ODQUCG8B";
    int zeros = 0, zerosTaken = 0, nearly = 0, read = 0;
    for (int b = 0; b < 60; ++b) {
        const std::string line = segmentedLineOf(renderer, rng, alphabet, [&rng](Degradation& d) {
            d.embolden = rng.Uniform(0, 1.0);
            d.printerGlyphs = 0.7;
        });
        if (line.empty())
            continue;
        for (int j = 2; j < static_cast<int>(line.size()); ++j) {
            const uint8_t truth = static_cast<uint8_t>(line[static_cast<size_t>(j)]);
            if (!ExtractCharGrid(j, 0, false, false))
                continue;
            int32_t classByte = 0, spare = 0, confidence = 0;
            const uint8_t c = ClassifyCharGrid(0, 2, classByte, spare, confidence);
            const MrzAnswerMargin& m = mrzLastAnswerMargin();
            ++read;
            const bool nearlyRead = c == '*' && m.nearlyRead;
            if (truth == '0') {
                ++zeros;
                zerosTaken += c == '0' || (nearlyRead && m.nearest == '0');
            }
            if (!nearlyRead)
                continue;
            ++nearly;
            const uint8_t* end = m.rivals + kMrzMaxRivals;
            const bool listed = m.nearest == truth || std::find(m.rivals, end, truth) != end ||
                                MrzLookAlikeOf(static_cast<char>(m.nearest)) == static_cast<char>(truth);
            EXPECT_TRUE(listed) << "'" << truth << "' nearly read as '" << m.nearest << "' in band " << b << " at " << j;
        }
    }
    std::printf("zeros %d, read or nearly read %d; nearly read %d of %d\n", zeros, zerosTaken, nearly, read);
    ASSERT_GE(read, 50 * 28); // the rows are found
    // The committed tables: 772 of the 776 zeros, 60 glyphs nearly read.
    EXPECT_GE(zerosTaken, 741);
}

// What the reading made of cards whose names have every third letter marked
// (below): the marked letters, those read right, the characters read as
// another (a digit in the names aside: the format refuses it, and the zone
// is not reported) and the zones reported other than their truth.
struct MarkedCards {
    int marked = 0;
    int markedRight = 0;
    int wrong = 0;
    int reportedWrong = 0;
};

// Thirty cards at nominal conditions whose names hold 24 letters drawn from
// letters, every third of them (from the second on) changed in the band by
// mark(image, glyph box, degradation) before the band is loaded, segmented
// and read.
template <typename Mark>
MarkedCards readMarkedCards(MrzRenderer& renderer, uint64_t seed, const std::string& letters, Mark mark)
{
    MarkedCards m;
    Rng rng(seed);
    for (int b = 0; b < 30; ++b) {
        std::vector<std::string> zone = RandomMrz(DocFormat::TD1, rng);
        std::string& names = zone[2];
        for (size_t j = 0; j < names.size(); ++j)
            names[j] = j < 24 ? letters[static_cast<size_t>(rng.Int(0, static_cast<int64_t>(letters.size()) - 1))]
                              : '<';
        Degradation d = Degradation::Nominal();
        d.phaseX = rng.Unit();
        d.phaseY = rng.Unit();
        Rendered band = renderer.RenderBand(zone, d, rng);
        if (band.image.empty()) {
            ADD_FAILURE() << "band " << b << " not rendered";
            continue;
        }
        std::vector<bool> marked(names.size(), false);
        for (size_t j = 1; j < 24; j += 3) {
            mark(band.image, band.boxes[2][j].box, d);
            marked[j] = true;
        }
        LoadIntoGreyStore(band.image, 100, 300);
        SegmentLoaded();
        ReadMrzCharacters(0);
        if (mrzRowCount() != 3 || mrzRowChars(2) != static_cast<int>(names.size()))
            continue;
        if (validateMrzLines(g_MrzOcr.text, 3))
            for (int row = 0; row < 3; ++row)
                if (std::string(g_MrzOcr.text[row], strnlen(g_MrzOcr.text[row], kMrzRowBytes)) !=
                    zone[static_cast<size_t>(row)]) {
                    ++m.reportedWrong;
                    ADD_FAILURE() << "reported wrong in band " << b << " row " << row;
                }
        for (int row = 0; row < 3; ++row)
            for (int j = 0; j < mrzRowChars(row); ++j) {
                const uint8_t truth = static_cast<uint8_t>(zone[static_cast<size_t>(row)][static_cast<size_t>(j)]);
                const uint8_t c = static_cast<uint8_t>(g_MrzOcr.text[row][j]);
                const bool refusedByFormat = row == 2 && c >= '0' && c <= '9';
                if (c != truth && c != '*' && !refusedByFormat) {
                    ++m.wrong;
                    ADD_FAILURE() << "'" << truth << "' read as '" << c << "' in band " << b << " row " << row
                                  << " at " << j;
                }
                if (row == 2 && marked[static_cast<size_t>(j)]) {
                    ++m.marked;
                    m.markedRight += c == truth;
                }
            }
    }
    return m;
}

TEST(RenderedReading, a_dot_of_the_background_touching_a_character_below_its_baseline_is_left_out)
{
    // Cards at nominal conditions whose names have, under every third
    // letter, a dot of the background as wide as a stroke touching the
    // glyph's lowest ink: the character's box takes it in, below the row's
    // baseline, and the grid of the glyph squeezed over it was refused. Held
    // to the row's lines, the box reads the glyph; nothing in the text is
    // wrong ('Q', whose tail reaches below the line, among the letters; and
    // 'O', which the zone's text holds as 'O' where the box's '0' is in
    // doubt; a dotted 'O' read '0' without doubt the format refuses in the
    // names), and no zone is reported wrong. (Before, 112 of 240 such
    // characters were read; held to the line, 225.)
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    const MarkedCards m =
        readMarkedCards(renderer, 2612, "SQEBCZ3O", [](cv::Mat& image, const PixelBox& g, const Degradation& d) {
            const int size = std::max(2, static_cast<int>(d.pitch / 10 + 0.5));
            // The darkest pixel of the glyph's lowest row, right of its middle.
            int x = (g.left + g.right) / 2;
            for (int c = x; c <= g.right; ++c)
                if (image.at<uchar>(g.bottom, c) < image.at<uchar>(g.bottom, x))
                    x = c;
            const uchar ink = image.at<uchar>(g.bottom, x);
            for (int y = g.bottom + 1; y <= g.bottom + size && y < image.rows; ++y)
                for (int c = x; c < x + size && c < image.cols; ++c)
                    image.at<uchar>(y, c) = ink;
        });
    std::printf("dotted characters read right %d of %d\n", m.markedRight, m.marked);
    ASSERT_GE(m.marked, 25 * 8); // the rows are found
    EXPECT_EQ(m.wrong, 0);
    EXPECT_EQ(m.reportedWrong, 0);
    EXPECT_GE(m.markedRight * 100, m.marked * 90);
}

TEST(RenderedReading, a_glyph_parted_below_its_top_bar_is_read_whole_and_never_as_its_lower_part)
{
    // Cards at nominal conditions whose names have, in every third letter
    // (of letters with a bar or a bow at the top: 'E', 'D', 'B', 'P', 'R',
    // 'F', 'T', 'Z'), two rows of paper across the glyph below its top bar,
    // as an inkjet's banding parts print: the segmentation keeps the lower
    // part its box, which the prototypes take for another letter ('E' without
    // its top bar is an 'L', 'D' a 'U', 'R' an 'H'). Read again over the whole
    // line, the box reads the glyph, in doubt with what its part was read as
    // (which leaves a name's letter refused); nothing in the text is wrong and
    // no zone is reported wrong. (Here 125 of the 232 parted letters are read
    // right and the rest refused; before, 107 were read as another letter
    // without doubt, 23 right, and a zone was reported wrong.)
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    const MarkedCards m =
        readMarkedCards(renderer, 1931, "EDBPRFTZ", [](cv::Mat& image, const PixelBox& g, const Degradation&) {
            const int from = g.top + static_cast<int>(0.14 * (g.bottom - g.top + 1) + 0.5);
            const uchar paper = image.at<uchar>(std::max(0, g.top - 3), std::max(0, g.left - 3));
            for (int y = from; y <= from + 1; ++y)
                for (int c = std::max(0, g.left - 1); c <= g.right + 1 && c < image.cols; ++c)
                    image.at<uchar>(y, c) = paper;
        });
    std::printf("parted letters read right %d of %d; read wrong %d, zones reported wrong %d\n", m.markedRight,
                m.marked, m.wrong, m.reportedWrong);
    ASSERT_GE(m.marked, 25 * 8); // the rows are found
    EXPECT_EQ(m.wrong, 0);
    EXPECT_EQ(m.reportedWrong, 0);
    EXPECT_GE(m.markedRight * 2, m.marked);
}

// How a passport's print looks: bold (ink spread of a pixel or more), or a
// small image of the page enlarged to the pitch.
enum class PrintLook {
    Bold,
    SoftJpeg, // 60 to 120 dpi kept as a JPEG, enlarged by cubic interpolation
    Thin,     // thin print at 55 to 100 dpi, enlarged by linear interpolation
    Blocky,   // the same enlarged by repeating its pixels (stair-stepped edges)
};

// A passport at nominal conditions in the look, loaded and segmented; false
// unless its two rows of 44 are found.
bool loadPassport(MrzRenderer& renderer, Rng& rng, PrintLook look, std::vector<std::string>& zone)
{
    zone = RandomMrz(DocFormat::TD3, rng);
    Degradation d = Degradation::Nominal();
    d.pitch = rng.Uniform(22, 26);
    d.phaseX = rng.Unit();
    d.phaseY = rng.Unit();
    if (look == PrintLook::Bold) {
        d.embolden = rng.Uniform(1.0, 1.8);
    } else if (look == PrintLook::SoftJpeg) {
        d.resample = rng.Uniform(60, 120) / (10 * d.pitch);
        d.lowJpegQuality = static_cast<int>(rng.Int(30, 70));
    } else {
        d.resample = rng.Uniform(55, 100) / (10 * d.pitch);
        d.embolden = -rng.Uniform(0.3, 0.8) * d.pitch / 25;
        d.blockyEnlargement = look == PrintLook::Blocky;
    }
    const Rendered band = renderer.RenderBand(zone, d, rng);
    if (band.image.empty())
        return false;
    LoadIntoGreyStore(band.image, 100, 300);
    SegmentLoaded();
    return mrzRowCount() == 2 && mrzRowChars(0) == 44 && mrzRowChars(1) == 44;
}

// Marks the boxes of the loaded passport that its first reading (own
// threshold) takes for a character no zone holds; their count.
int markReadAsNoZoneCharacter(bool first[2][44])
{
    int count = 0;
    for (int row = 0; row < 2; ++row)
        for (int j = 0; j < 44; ++j) {
            first[row][j] = false;
            int32_t classByte = 0, spare = 0, confidence = 0;
            if (!ExtractCharGrid(j, row, false, false))
                continue;
            const uint8_t c = ClassifyCharGrid(0, 2, classByte, spare, confidence);
            first[row][j] = c != '*' && !mrzIsZoneCharacter(static_cast<char>(c));
            count += first[row][j];
        }
    return count;
}

// Whether the reading reported the zone; a zone reported must be the truth.
bool reportedRight(const std::vector<std::string>& zone, int band)
{
    if (!validateMrzLines(g_MrzOcr.text, 2))
        return false;
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(std::string(g_MrzOcr.text[row], strnlen(g_MrzOcr.text[row], kMrzRowBytes)),
                  zone[static_cast<size_t>(row)]) << "reported in band " << band;
    return true;
}

// One character of `from`, at random.
char pickFrom(Rng& rng, const std::string& from)
{
    return from[static_cast<size_t>(rng.Int(0, static_cast<int64_t>(from.size()) - 1))];
}

// Draws a passport zone's document number and the first eight characters
// of its personal number (pick: one character of the string given) and
// writes the check digits they take.
template <typename Pick>
void drawPassportNumbers(std::vector<std::string>& zone, const std::string& numbers, Pick pick)
{
    std::string& second = zone[1];
    for (size_t j = 0; j < 9; ++j)
        second[j] = pick(numbers);
    for (size_t j = 28; j < 42; ++j)
        second[j] = j < 36 ? pick(numbers) : '<';
    second[9] = CheckDigit(second.substr(0, 9));
    second[42] = CheckDigit(second.substr(28, 14));
    second[43] = CheckDigit(second.substr(0, 10) + second.substr(13, 7) + second.substr(21, 22));
}

TEST(RenderedReading, printers_squarish_zeros_in_numbers_are_given_back_and_an_o_in_a_name_never_reads_zero)
{
    // Passports at nominal conditions, a little bold or not, with other
    // printers' shapes beyond the trained ones (squarish zeros among them),
    // whose document and personal numbers hold many a '0' beside an 'O' and
    // whose names hold the round letters a '0' could be taken for. A
    // squarish '0' refused but nearly read is given back by the checks,
    // which tell it from the 'O' it looks like; in a name, where no check
    // covers it and no digit may stand, an 'O' is never read '0', and no
    // zone is reported wrong. How many zeros the prototypes refuse depends on
    // the tables (9 to 59 of the 2242 under tables trained with other seeds);
    // what the reading makes of them does not: every one given back, every
    // zero right. (The committed reading: 19 refused zeros, all given back,
    // all 2242 zeros right, 200 of the 200 zones reported.)
    const std::string names = "OOOODQUCGB";
    const std::string numbers = "00000OO3469";
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    Rng rng(1961);
    const auto pick = [&rng](const std::string& from) { return pickFrom(rng, from); };
    int rowsFound = 0, reported = 0, nameOs = 0, zeros = 0, zerosRight = 0, zerosRefused = 0, zerosGiven = 0;
    for (int b = 0; b < 200; ++b) {
        std::vector<std::string> zone = RandomMrz(DocFormat::TD3, rng);
        std::string& first = zone[0];
        for (size_t j = 5; j < 30; ++j)
            first[j] = j == 12 || j == 13 ? '<' : pick(names);
        drawPassportNumbers(zone, numbers, pick);
        const std::string& second = zone[1];
        Degradation d = printersNominal(rng, 0.7);
        d.pitch = rng.Uniform(22, 26);
        loadAndSegment(renderer, rng, zone, d);
        if (!passportRowsFound())
            continue;
        ++rowsFound;
        ReadMrzCharacters(0);
        reported += reportedRight(zone, b);
        for (size_t j = 0; j < 44; ++j) {
            if (second[j] != '0')
                continue;
            const bool refused = g_MrzOcr.rowTable.boxes[1][j].character == '*';
            ++zeros;
            zerosRight += g_MrzOcr.text[1][j] == '0';
            zerosRefused += refused;
            zerosGiven += refused && g_MrzOcr.text[1][j] == '0';
        }
        for (size_t j = 5; j < 30; ++j) {
            if (first[j] != 'O')
                continue;
            ++nameOs;
            EXPECT_NE(g_MrzOcr.text[0][j], '0') << "a name's 'O' read '0' in band " << b << " at " << j;
        }
    }
    std::printf("squarish zeros in numbers, 'O' in names: %d names' 'O's; zeros right %d of %d, refused %d, given "
                "back %d; zones reported %d of %d\n",
                nameOs, zerosRight, zeros, zerosRefused, zerosGiven, reported, rowsFound);
    ASSERT_GE(rowsFound, 190); // the rows are found
    EXPECT_GE(nameOs, 1750);
    EXPECT_GE(zerosGiven * 10, zerosRefused * 9);
    EXPECT_GE(zerosRight * 200, zeros * 199);
    EXPECT_GE(reported, 190);
}

// What the reading made of the zeros of a passport's second row.
struct ZerosRead {
    int rowsFound = 0;
    int reported = 0;     // zones reported (each the truth: reportedRight)
    int zeros = 0;
    int zerosRight = 0;   // read '0' in the text
    int refused = 0;      // boxes left refused by the reading
    int refusedGiven = 0; // of them, given back '0' by the checks
    int byAll = 0;        // of them, refused outright by the classifier alone (not nearly read)
    int byAllGiven = 0;   // of those, given back '0' by the checks
};

// Reads the passport loaded and segmented (its rows found) and adds what
// became of the zeros of its second row to z; those left refused only where
// judged (by position; all of them without).
void readZerosOfTheNumbers(const std::vector<std::string>& zone, int band, ZerosRead& z, const bool* judged = nullptr)
{
    ++z.rowsFound;
    ReadMrzCharacters(0);
    z.reported += reportedRight(zone, band);
    const std::string& second = zone[1];
    for (size_t j = 0; j < 44; ++j) {
        if (second[j] != '0')
            continue;
        ++z.zeros;
        const bool given = g_MrzOcr.text[1][j] == '0';
        z.zerosRight += given;
        if (g_MrzOcr.rowTable.boxes[1][j].character != '*' || (judged != nullptr && !judged[j]))
            continue;
        ++z.refused;
        z.refusedGiven += given;
        // The classifier alone, over the box's grid by its own threshold,
        // neither takes it nor nearly reads it.
        if (ExtractCharGrid(static_cast<int>(j), 1, false, false)) {
            int32_t classByte = 0, spare = 0, confidence = 0;
            const bool refusedOutright =
                ClassifyCharGrid(0, 2, classByte, spare, confidence) == '*' && !mrzLastAnswerMargin().nearlyRead;
            z.byAll += refusedOutright;
            z.byAllGiven += refusedOutright && given;
        }
    }
}

// Prints a '0' as a printer's ring of the exponent given (2 an ellipse, above
// that squarer) in place of the glyph whose box is g: 0.9 of its width and
// its height, of the font's stroke at the pitch (0.15 of it), its coverage
// taken over 4 x 4 points a pixel, then blurred by half a pixel as the
// band's print is.
void printRingZero(cv::Mat& image, const PixelBox& g, double exponent, const Degradation& d)
{
    const int pad = 2;
    const cv::Rect place(g.left - pad, g.top - pad, g.right - g.left + 1 + 2 * pad, g.bottom - g.top + 1 + 2 * pad);
    if (place.x < 0 || place.y < 0 || place.x + place.width > image.cols || place.y + place.height > image.rows)
        return;
    const double w = g.right - g.left + 1, h = g.bottom - g.top + 1, stroke = 0.15 * d.pitch;
    const double cx = g.left + w / 2, cy = g.top + h / 2;
    const double a = (0.9 * w - stroke) / 2, b = (h - stroke) / 2;
    const auto inside = [&](double x, double y, double ra, double rb) {
        return std::pow(std::abs(x - cx) / ra, exponent) + std::pow(std::abs(y - cy) / rb, exponent) <= 1;
    };
    cv::Mat patch(place.size(), CV_32F);
    for (int y = 0; y < place.height; ++y)
        for (int x = 0; x < place.width; ++x) {
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = place.x + x + (sx + 0.5) / 4, py = place.y + y + (sy + 0.5) / 4;
                    covered += inside(px, py, a + stroke / 2, b + stroke / 2) &&
                               !inside(px, py, a - stroke / 2, b - stroke / 2);
                }
            patch.at<float>(y, x) = static_cast<float>(d.paper - (d.paper - d.ink) * covered / 16.0);
        }
    cv::GaussianBlur(patch, patch, cv::Size(0, 0), 0.5);
    patch.convertTo(image(place), CV_8U);
}

TEST(RenderedReading, a_refused_zero_near_the_zones_own_zeros_is_given_back_by_the_checks_and_never_wrong)
{
    // A zero every prototype refuses, not nearly read by the classifier, is
    // nearly read where it lies near a zero of its zone read without doubt,
    // and the checks give it back; no zone is reported wrong.
    //
    // Passports at the benchmark's nominal conditions with other printers'
    // shapes beyond the trained ones for half of the glyphs, whose document
    // and personal numbers hold many a '0' (each squarish zero of its own
    // weight and squareness, as one printer's zeros come out bolder or
    // lighter). How many zeros every prototype refuses so depends on the
    // tables (none to 10 under tables trained with other seeds); most of the
    // refused zeros are given back whatever the tables. (Without the zone's
    // own zeros: 55 refused zeros given back, none of them refused and not
    // nearly read by the classifier, 96 of the 110 zones reported; with them
    // 63 of 68, 5 of those 5, 1380 of the 1385 zeros right and 107 zones.)
    //
    // Passports at nominal conditions whose second row's zeros are one
    // printer's rings, squarish (exponent 4: read by every table, nearly all
    // without doubt), the last zero of the document number and of the personal
    // number squarer still (exponent 5.25): beyond every prototype, or nearly
    // read by the classifier where a table's limits reach further, and near
    // the zone's other zeros. Each field holds one such zero, which its check
    // digit settles; a third of those refused outright at least is given
    // back, 95 % of the zeros are right and most zones are reported. (Here 66
    // of the 80 squarer zeros are refused outright by the classifier, 48 of
    // them given back, 485 of the 503 zeros right and 29 zones of 40; under
    // tables trained with other seeds 22 to 42, 45 to 60 % of them given
    // back, 483 to 491 zeros and 28 to 31 zones. Without the zone's own
    // zeros none of them is given back, 437 to 481 zeros are right and 6 to
    // 24 zones reported.)
    const std::string numbers = "000003469";
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    ZerosRead printers;
    {
        Rng rng(2718);
        const auto pick = [&rng](const std::string& from) { return pickFrom(rng, from); };
        for (int b = 0; b < 120; ++b) {
            std::vector<std::string> zone = RandomMrz(DocFormat::TD3, rng);
            drawPassportNumbers(zone, numbers, pick);
            Degradation d = Degradation::Random(rng, 0.3);
            d.printerGlyphs = 0.5;
            loadAndSegment(renderer, rng, zone, d);
            if (passportRowsFound())
                readZerosOfTheNumbers(zone, b, printers);
        }
    }
    std::printf("printers' zeros: right %d of %d; refused zeros given back %d of %d, of them refused and not nearly "
                "read by the classifier %d of %d; zones reported %d of %d\n",
                printers.zerosRight, printers.zeros, printers.refusedGiven, printers.refused, printers.byAllGiven,
                printers.byAll, printers.reported, printers.rowsFound);
    ASSERT_GE(printers.rowsFound, 110); // the rows are found
    EXPECT_GE(printers.byAllGiven * 5, printers.byAll * 3);
    EXPECT_GE(printers.refusedGiven * 4, printers.refused * 3);
    EXPECT_GE(printers.zerosRight * 50, printers.zeros * 49);
    EXPECT_GE(printers.reported, 100);

    ZerosRead rings;
    int squarer = 0;
    {
        Rng rng(2719);
        const auto pick = [&rng](const std::string& from) { return pickFrom(rng, from); };
        for (int b = 0; b < 40; ++b) {
            std::vector<std::string> zone = RandomMrz(DocFormat::TD3, rng);
            drawPassportNumbers(zone, numbers, pick);
            Degradation d = Degradation::Nominal();
            d.pitch = rng.Uniform(22, 26);
            d.phaseX = rng.Unit();
            d.phaseY = rng.Unit();
            Rendered band = renderer.RenderBand(zone, d, rng);
            ASSERT_FALSE(band.image.empty());
            const std::string& second = zone[1];
            // The last zero of the document number (0 to 8) and of the
            // personal number (28 to 41).
            bool squarerAt[44] = {};
            for (const auto& [from, to] : {std::pair{0, 8}, std::pair{28, 41}}) {
                int last = -1;
                for (int j = from; j <= to; ++j)
                    if (second[static_cast<size_t>(j)] == '0')
                        last = j;
                if (last >= 0)
                    squarerAt[last] = true;
            }
            for (size_t j = 0; j < 44; ++j)
                if (second[j] == '0')
                    printRingZero(band.image, band.boxes[1][j].box, squarerAt[j] ? 5.25 : 4.0, d);
            LoadIntoGreyStore(band.image, 100, 300);
            SegmentLoaded();
            if (!passportRowsFound())
                continue;
            squarer += static_cast<int>(std::count(squarerAt, squarerAt + 44, true));
            readZerosOfTheNumbers(zone, b, rings, squarerAt);
        }
    }
    std::printf("one printer's rings: zeros right %d of %d; squarer zeros %d, of them refused and given back %d of "
                "%d, of them refused and not nearly read by the classifier %d of %d; zones reported %d of %d\n",
                rings.zerosRight, rings.zeros, squarer, rings.refusedGiven, rings.refused, rings.byAllGiven,
                rings.byAll, rings.reported, rings.rowsFound);
    ASSERT_GE(rings.rowsFound, 38); // the rows are found
    ASSERT_GE(rings.byAll, 5);      // squarer zeros every prototype refuses outright are there
    EXPECT_GE(rings.byAllGiven * 3, rings.byAll);
    EXPECT_GE(rings.zerosRight * 20, rings.zeros * 19);
    EXPECT_GE(rings.reported, 25);
}

TEST(RenderedReading, bold_or_soft_enlarged_print_is_read_thinned_and_never_wrong)
{
    // Passports at nominal conditions printed bold (ink spread of a pixel or
    // more) or kept as a small JPEG of the page (60 to 120 dpi) enlarged to
    // the pitch, whose soft glyphs come out bold in the grid. A box the
    // prototypes refuse whose grid's strokes are wider than 99 % of the
    // training's print of the character nearest to it (the limit the trainer
    // writes) and that its darker ink does not read either is read again
    // thinned (a cell at a time, two at most), by its own threshold and by its
    // darker ink. Of such boxes some are read so, none wrongly without doubt;
    // the whole reading reads more characters and reports no zone wrong.
    // How many boxes the first readings leave refused, and how many of those
    // are soft glyphs whose counters the enlargement filled (no thinning opens
    // them: thinned by up to five cells they lie further from every
    // prototype), depends on the tables (13 to 40 such boxes under tables
    // trained with other seeds, 7 to 26 of them read); the print bold by ink
    // spread here is read by the first readings under every one of them.
    // What is asserted is what becomes of the boxes (read right, or left
    // refused or in doubt with their character), the characters read and the
    // zones reported. (Of the 32 such boxes here 22 are read, all right; the
    // whole reading reads 5117 characters of 5192 and reports 50 zones of
    // 59; without the thinned reading it reads none of those boxes and 5086
    // characters.)
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    Rng rng(1995);
    long chars = 0, right = 0;
    int rowsFound = 0, reported = 0, bold = 0, thinRead = 0, thinRight = 0;
    for (int b = 0; b < 60; ++b) {
        std::vector<std::string> zone;
        if (!loadPassport(renderer, rng, b % 2 == 0 ? PrintLook::Bold : PrintLook::SoftJpeg, zone))
            continue;
        ++rowsFound;
        bool boldRefused[2][44] = {};
        // Each box as the reading's thinned step sees it: refused, and bolder
        // than the limit of the character nearest to it.
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < 44; ++j) {
                int32_t classByte = 0, spare = 0, confidence = 0;
                if (!ExtractCharGrid(j, row, false, false) || ClassifyCharGrid(0, 2, classByte, spare, confidence) != '*')
                    continue;
                const uint8_t nearest = mrzLastAnswerMargin().nearest;
                if (ExtractCharGrid(j, row, false, false, MrzGridInk::kDarkerHalf) &&
                    ClassifyCharGrid(0, 2, classByte, spare, confidence) != '*')
                    continue; // read by its darker ink
                ExtractCharGrid(j, row, false, false);
                const int limit = mrzTrainedStrokeLimit16(nearest);
                if (nearest == 0 || limit == 0 || GridStrokeWidth16(g_MrzGrids.input) <= limit)
                    continue;
                ++bold;
                boldRefused[row][j] = true;
            }
        ReadMrzCharacters(0);
        reported += reportedRight(zone, b);
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < 44; ++j) {
                const uint8_t truth = static_cast<uint8_t>(zone[static_cast<size_t>(row)][static_cast<size_t>(j)]);
                const MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][j];
                ++chars;
                right += box.character == truth;
                thinRead += boldRefused[row][j] && box.character != '*';
                thinRight += boldRefused[row][j] && box.character == truth;
                const bool doubted = std::find(box.rivals, box.rivals + kMrzMaxRivals, truth) != box.rivals + kMrzMaxRivals;
                EXPECT_TRUE(!boldRefused[row][j] || box.character == '*' || box.character == truth || doubted)
                    << "'" << truth << "' read as '" << box.character << "' in band " << b << " row " << row << " at " << j;
            }
    }
    std::printf("bold or soft enlarged print: %d boxes refused as bolder than the training's print, %d of them "
                "read (%d right); characters read right %ld of %ld; zones reported %d of %d\n",
                bold, thinRead, thinRight, right, chars, reported, rowsFound);
    ASSERT_GE(rowsFound, 55); // the rows are found
    EXPECT_GE(thinRight, 5);
    EXPECT_GE(right, 5090);
    EXPECT_GE(reported, 45);
}

// What the reading made of the boxes of passports that their first reading
// (own threshold) took for a character no zone holds.
struct NoZoneCharacterBoxes {
    int rowsFound = 0;
    int reported = 0;  // zones reported (each the truth: reportedRight)
    int foreign = 0;   // boxes first read as a character no zone holds
    int readAgain = 0; // of them, read again as a zone's character
    int readRight = 0; // of them, read as their truth
};

// Reads the passport loaded and segmented (its rows found) and adds what
// became of its boxes first read as a character no zone holds to o. Such a
// box read again as a zone's character is its truth, or in doubt with it.
void readBoxesFirstReadAsNoZoneCharacter(const std::vector<std::string>& zone, int band, NoZoneCharacterBoxes& o)
{
    ++o.rowsFound;
    bool first[2][44] = {};
    o.foreign += markReadAsNoZoneCharacter(first);
    ReadMrzCharacters(0);
    o.reported += reportedRight(zone, band);
    // The turned or repeated passes read the boxes anew: only a standing
    // first pass is the reading judged here.
    if (mrzReadPass() != 1)
        return;
    for (int row = 0; row < 2; ++row)
        for (int j = 0; j < 44; ++j) {
            if (!first[row][j])
                continue;
            const uint8_t truth = static_cast<uint8_t>(zone[static_cast<size_t>(row)][static_cast<size_t>(j)]);
            const MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][j];
            const bool again = box.character != '*' && mrzIsZoneCharacter(static_cast<char>(box.character));
            o.readAgain += again;
            o.readRight += box.character == truth;
            const bool doubted = std::find(box.rivals, box.rivals + kMrzMaxRivals, truth) != box.rivals + kMrzMaxRivals;
            EXPECT_TRUE(!again || box.character == truth || doubted)
                << "'" << truth << "' read as '" << box.character << "' in band " << band << " row " << row << " at " << j;
        }
}

// Prints a grey '(' behind the '<' whose glyph box is g: the font's '(' of
// the band's pitch (paren, cut to its ink, at the band's ink and paper
// greys) stretched to 1.3 times the '<''s width and height, from the '<''s
// left edge and about its middle, in a grey 40 % of the way from the ink to
// the paper; the '<' keeps its own darker ink. By the box's own threshold
// the grid is the '(' with the '<' inside it; by its darker ink, the '<'.
void printParenBehind(cv::Mat& image, const PixelBox& g, const cv::Mat& paren, const Degradation& d)
{
    const int w = (g.right - g.left + 1) * 13 / 10, h = (g.bottom - g.top + 1) * 13 / 10;
    const int top = (g.top + g.bottom) / 2 - h / 2;
    if (g.left < 0 || top < 0 || g.left + w > image.cols || top + h > image.rows)
        return;
    cv::Mat stretched;
    cv::resize(paren, stretched, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    const int grey = d.ink + (d.paper - d.ink) * 40 / 100;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The '(''s coverage of the pixel, 0 to 1024, laid on in the grey.
            const int cover = std::clamp((d.paper - stretched.at<uchar>(y, x)) * 1024 / (d.paper - d.ink), 0, 1024);
            uchar& pixel = image.at<uchar>(top + y, g.left + x);
            pixel = static_cast<uchar>(std::min<int>(pixel, d.paper - (d.paper - grey) * cover / 1024));
        }
}

TEST(RenderedReading, soft_enlarged_print_read_as_no_zone_character_is_read_again_and_never_wrong)
{
    // A box read as a character no zone holds ('(', ')', '>' or 'N' with a
    // tilde) is read again as a refused box is (its darker ink, held to its
    // row's lines, thinned): of such boxes some are read so, none wrongly
    // without doubt, and no zone is reported wrong. Without the second
    // reading every one of them stays as first read (or refused) and fails
    // its zone unless the fillers and the checks give it back.
    //
    // Passports at nominal conditions kept as a small JPEG of the page (60 to
    // 120 dpi) enlarged to the pitch: the soft glyphs come out bold in the
    // grid, and a bold '<' is a '(' to the prototypes. How many boxes the
    // first reading takes for such a character depends on the tables (4 to 50
    // under tables trained with other seeds; other tables read more of them
    // right at once): asserted is what becomes of them (a quarter of them at
    // least read right, none wrong) and the zones reported. (Here 31 such
    // boxes, 15 read again, all of them right: the '<' they were; 36 zones of
    // 60 reported.)
    //
    // Passports at nominal conditions whose '<' are printed over a grey '('
    // (printParenBehind): by the box's own threshold a '(' whatever the
    // tables, by its darker ink the '<'. Half of those boxes at least are
    // first read as '(', three quarters of those at least are read again as
    // the '<' they are, and 5 zones of the 8 at least are reported. (Here 217
    // of the 291 boxes, 216 of them read right, 7 zones of 8; 207 to 211 and
    // 197 to 209 under tables trained with other seeds. Without the second
    // reading none of them is read right and 2 zones at most are reported.)
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    NoZoneCharacterBoxes soft;
    {
        Rng rng(2718);
        for (int b = 0; b < 60; ++b) {
            std::vector<std::string> zone;
            if (loadPassport(renderer, rng, PrintLook::SoftJpeg, zone))
                readBoxesFirstReadAsNoZoneCharacter(zone, b, soft);
        }
    }
    std::printf("soft enlarged print: %d boxes first read as no zone character, %d read again (%d right); "
                "zones reported %d of %d\n",
                soft.foreign, soft.readAgain, soft.readRight, soft.reported, soft.rowsFound);
    ASSERT_GE(soft.rowsFound, 55); // the rows are found
    EXPECT_GE(soft.readRight * 4, soft.foreign);
    EXPECT_GE(soft.reported, 35);

    NoZoneCharacterBoxes overParen;
    int fillers = 0;
    {
        Rng rng(2719);
        for (int b = 0; b < 8; ++b) {
            const std::vector<std::string> zone = RandomMrz(DocFormat::TD3, rng);
            Degradation d = Degradation::Nominal();
            d.pitch = rng.Uniform(22, 26);
            d.phaseX = rng.Unit();
            d.phaseY = rng.Unit();
            Rendered band = renderer.RenderBand(zone, d, rng);
            Degradation clean = d;
            clean.noise = 0;
            const Rendered parens = renderer.RenderBand({"((("}, clean, rng);
            ASSERT_FALSE(band.image.empty() || parens.image.empty());
            const PixelBox& p = parens.boxes[0][1].box;
            const cv::Mat paren = parens.image(cv::Rect(p.left, p.top, p.right - p.left + 1, p.bottom - p.top + 1));
            for (int row = 0; row < 2; ++row)
                for (int j = 0; j < 44; ++j)
                    if (zone[static_cast<size_t>(row)][static_cast<size_t>(j)] == '<') {
                        const PixelBox& g = band.boxes[static_cast<size_t>(row)][static_cast<size_t>(j)].box;
                        printParenBehind(band.image, g, paren, d);
                        ++fillers;
                    }
            LoadIntoGreyStore(band.image, 100, 300);
            SegmentLoaded();
            if (passportRowsFound())
                readBoxesFirstReadAsNoZoneCharacter(zone, b, overParen);
        }
    }
    std::printf("'<' over a grey '(': %d of the %d boxes first read as no zone character, %d read again (%d "
                "right); zones reported %d of %d\n",
                overParen.foreign, fillers, overParen.readAgain, overParen.readRight, overParen.reported,
                overParen.rowsFound);
    ASSERT_GE(overParen.rowsFound, 7); // the rows are found
    ASSERT_GE(overParen.foreign * 2, fillers); // the '(' is seen by the box's own threshold
    EXPECT_GE(overParen.readRight * 4, overParen.foreign * 3);
    EXPECT_GE(overParen.reported, 5);
}

// Renders passports in the look lookOf(b) gives band b (count bands, from
// the seed, with the trained tables); visit(b, zone) sees each whose rows are
// found, loaded and segmented. The number of such passports.
template <typename LookOf, typename Visit>
int forEachPassport(uint64_t seed, int count, LookOf lookOf, Visit visit)
{
    MrzRenderer renderer;
    EXPECT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr);
    Rng rng(seed);
    int found = 0;
    for (int b = 0; b < count && renderer.Ok(); ++b) {
        std::vector<std::string> zone;
        if (!loadPassport(renderer, rng, lookOf(b), zone))
            continue;
        ++found;
        visit(b, zone);
    }
    return found;
}

TEST(RenderedReading, small_scans_enlarged_leave_no_box_read_as_a_character_no_zone_holds)
{
    // Passports from a small image of the page enlarged to the pitch: soft
    // JPEG print, and thin print enlarged by linear interpolation or by
    // repeating pixels. Their bold or stair-stepped '<' is a '(' to the
    // prototypes, by its own threshold and by its darker ink alike. No box
    // stays a character no zone holds: one that no reading takes as a zone's
    // character is refused, which the trailing fillers and the checks may
    // give back; none is read wrongly without doubt, and no zone is reported
    // wrong. (Here 170 boxes are first read as such characters, 82 of them
    // read again as a zone's character, all right; the whole reading reads
    // 14427 characters of 15312 right. When a box none took stayed as first
    // read, 152 of them stayed so and 14333 characters were right.)
    long chars = 0, right = 0;
    int reported = 0, foreign = 0, readAgain = 0, left = 0;
    const PrintLook looks[] = {PrintLook::SoftJpeg, PrintLook::Thin, PrintLook::Blocky};
    const int found = forEachPassport(6021, 180, [&looks](int b) { return looks[b % 3]; },
                                      [&](int b, const std::vector<std::string>& zone) {
        bool first[2][44] = {};
        foreign += markReadAsNoZoneCharacter(first);
        ReadMrzCharacters(0);
        reported += reportedRight(zone, b);
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < 44; ++j) {
                const uint8_t truth = static_cast<uint8_t>(zone[static_cast<size_t>(row)][static_cast<size_t>(j)]);
                const uint8_t c = g_MrzOcr.rowTable.boxes[row][j].character;
                const uint8_t* rivals = g_MrzOcr.rowTable.boxes[row][j].rivals;
                ++chars;
                right += c == truth;
                const bool zoneCharacter = c != '*' && mrzIsZoneCharacter(static_cast<char>(c));
                left += c != '*' && !zoneCharacter;
                // Boxes first read so and now read as a zone's character: the
                // truth, or in doubt with it.
                if (mrzReadPass() == 1 && first[row][j] && zoneCharacter) {
                    ++readAgain;
                    EXPECT_TRUE(c == truth || std::count(rivals, rivals + kMrzMaxRivals, truth) > 0)
                        << "'" << truth << "' read as '" << c << "' in band " << b << " row " << row << " at " << j;
                }
            }
    });
    std::printf("small scans enlarged: %d boxes first read as no zone character, %d read again as a zone's; %d "
                "left so; characters read right %ld of %ld; zones reported %d of %d\n",
                foreign, readAgain, left, right, chars, reported, found);
    ASSERT_GE(found, 170); // the rows are found
    EXPECT_GE(foreign, 100);
    EXPECT_EQ(left, 0);
}

// Whether the first reading of a box (its own threshold) takes it for a '0'
// or an 'O' in doubt with the other alone.
bool readInDoubtWithItsLookAlike(int row, int j)
{
    int32_t classByte = 0, spare = 0, confidence = 0;
    if (!ExtractCharGrid(j, row, false, false))
        return false;
    const uint8_t c = ClassifyCharGrid(0, 2, classByte, spare, confidence);
    const MrzAnswerMargin& margin = mrzLastAnswerMargin();
    return (c == '0' || c == 'O') && margin.rivals[0] == static_cast<uint8_t>(MrzLookAlikeOf(static_cast<char>(c))) &&
           margin.rivals[1] == 0 && margin.nearest == 0;
}

TEST(RenderedReading, a_zero_or_oh_of_a_small_scan_in_doubt_with_the_other_is_settled_by_its_height_and_never_wrong)
{
    // Passports at the nominal level's conditions from a small image of the
    // page: half kept as a JPEG at 60 to 120 dpi and enlarged to the pitch,
    // half scanned at two to three times the pitch's resolution and scaled
    // down by linear interpolation. Their document numbers mix '0' and 'O'.
    // The soft glyphs come out bold in the grid, and the prototypes of '0'
    // and 'O' come near each other: many a glyph is read in doubt with the
    // other, which leaves a number with two such glyphs to no check. The
    // face's digits stand taller than its capitals: where the zone's boxes
    // show it, a '0' as tall as the digits and an 'O' near the letters'
    // height lose their doubt (unless another glyph of the zone read as a
    // third character may be either, or a glyph in that doubt with the other
    // stands as tall: a round letter brought up to the digits' height). Every
    // glyph so settled is its truth, and no zone is reported wrong. (Here 271
    // glyphs are first read in doubt with the other alone and 100 of them are
    // settled, all right; the whole reading gives 1351 of the 1431 zeros and
    // round letters right and reports 119 of the 146 zones, 1295 and 113
    // while each kept its doubt.)
    MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    SetMrzClassTables(nullptr); // the trained set
    Rng rng(777);
    int rowsFound = 0, reported = 0, doubtful = 0, settled = 0, round = 0, roundRight = 0;
    for (int b = 0; b < 200; ++b) {
        std::vector<std::string> zone = RandomMrz(DocFormat::TD3, rng);
        std::string& second = zone[1];
        for (size_t j = 0; j < 9; ++j)
            second[j] = "00OO0O3469"[rng.Int(0, 9)];
        second[9] = CheckDigit(second.substr(0, 9));
        second[43] = CheckDigit(second.substr(0, 10) + second.substr(13, 7) + second.substr(21, 22));
        Degradation d = Degradation::Random(rng, 0.3);
        cv::Mat image;
        if (b % 2 == 0) {
            d.resample = std::min(1.0, rng.Uniform(60, 120) / (10 * d.pitch));
            d.lowJpegQuality = static_cast<int>(rng.Int(30, 70));
            image = renderer.RenderBand(zone, d, rng).image;
        } else {
            const double scale = rng.Uniform(2, 3);
            Degradation fine = d;
            fine.pitch = d.pitch * scale;
            const cv::Mat band = renderer.RenderBand(zone, fine, rng).image;
            if (!band.empty())
                cv::resize(band, image, cv::Size(), 1 / scale, 1 / scale, cv::INTER_LINEAR);
        }
        if (image.empty() || image.cols > 1200)
            continue;
        LoadIntoGreyStore(image, 40, 300);
        SegmentLoaded();
        if (!passportRowsFound())
            continue;
        ++rowsFound;
        bool marked[2][44] = {};
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < 44; ++j)
                marked[row][j] = readInDoubtWithItsLookAlike(row, j);
        ReadMrzCharacters(0);
        reported += reportedRight(zone, b);
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < 44; ++j) {
                const uint8_t truth = static_cast<uint8_t>(zone[static_cast<size_t>(row)][static_cast<size_t>(j)]);
                if (truth == '0' || truth == 'O') {
                    ++round;
                    roundRight += g_MrzOcr.text[row][j] == static_cast<char>(truth);
                }
                // The turned or repeated passes read the boxes anew.
                if (!marked[row][j] || mrzReadPass() != 1)
                    continue;
                ++doubtful;
                const MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][j];
                if (box.rivals[0] != 0 || (box.character != '0' && box.character != 'O'))
                    continue;
                ++settled;
                EXPECT_EQ(box.character, truth) << "band " << b << " row " << row << " at " << j;
            }
    }
    std::printf("small scans, '0' and 'O': %d glyphs first read in doubt with the other, %d settled; zeros and "
                "round letters right %d of %d; zones reported %d of %d\n",
                doubtful, settled, roundRight, round, reported, rowsFound);
    ASSERT_GE(rowsFound, 140); // the rows are found
    EXPECT_GE(settled, 100);
}

} // namespace
