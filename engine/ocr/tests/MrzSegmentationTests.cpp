#include "FrameStores.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"
#include "MrzSegmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kPaper = 200;
constexpr uint8_t kInk = 40;

uint8_t* grey() { return FrameStores::Instance().Grey(); }
uint16_t& labelAt(int x, int y) { return FrameStores::Instance().Labels()[FrameStores::LabelIndex(x, y)]; }

void fillGrey(uint8_t value) { std::memset(grey(), value, FrameStores::kGreyBytes); }

void setPixel(int x, int y, uint8_t value) { grey()[static_cast<size_t>(y) * FrameStores::kGreyStride + x] = value; }

void fillRect(int x, int y, int w, int h, uint8_t value)
{
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            setPixel(xx, yy, value);
}

// A character-like blob: the outline of a w x h box, 3 pixels thick.
void drawGlyph(int x, int y, int w = 14, int h = 24)
{
    fillRect(x, y, w, h, kInk);
    fillRect(x + 3, y + 3, w - 6, h - 6, kPaper);
}

void drawRow(int x, int y, int count, int pitch = 20)
{
    for (int i = 0; i < count; ++i)
        drawGlyph(x + i * pitch, y);
}

MrzComponent& component(int i) { return g_MrzOcr.components[i]; }

void setComponent(int i, int left, int top, int width, int height, int row = 0)
{
    MrzComponent& c = component(i);
    c = MrzComponent{};
    c.index = static_cast<uint16_t>(i);
    c.label = static_cast<uint16_t>(i + 2);
    c.left = static_cast<uint16_t>(left);
    c.right = static_cast<uint16_t>(left + width - 1);
    c.top = static_cast<uint16_t>(top);
    c.bottom = static_cast<uint16_t>(top + height - 1);
    c.width = static_cast<uint16_t>(width);
    c.height = static_cast<uint16_t>(height);
    c.row = static_cast<uint16_t>(row);
    c.pixelCount = static_cast<uint16_t>(width * height / 2);
    c.valid = 1;
}

class MrzSegmentation : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillGrey(kPaper);
        FrameStores::Instance().ClearLabels();
        ClearOcrState();
        std::memset(g_MrzOcr.components, 0, sizeof(g_MrzOcr.components));
        InitMrzWindow(1280, 960);
    }

    // The steps of segmentation up to the blob filter.
    int labelAndFilter()
    {
        ThresholdMrzTiles();
        int count = 0;
        LabelMrzComponents(count);
        FilterMrzBlobs(count, 6, 25, 12, 35, 40, 65535, 0x10 | 0x40, true);
        return count;
    }

    static bool validStatus(uint8_t status)
    {
        return status == kMrzSegmentRowsFound || status == kMrzSegmentFailed || status == kMrzSegmentLastRowInk ||
               status == kMrzSegmentEightCharInk;
    }

    static void expectBoundedTable()
    {
        EXPECT_LE(g_MrzOcr.rowTable.rowCount, kMrzMaxRows);
        for (int r = 0; r < kMrzMaxRows; ++r)
            EXPECT_LE(g_MrzOcr.rowTable.counts[r], kMrzMaxRowChars);
    }
};

TEST_F(MrzSegmentation, window_from_sizes_is_read_inclusive_and_held_to_the_image)
{
    SetMrzWindow(100, 280, 0, 1280);
    EXPECT_EQ(g_MrzOcr.window.top, 100);
    EXPECT_EQ(g_MrzOcr.window.bottom, 379);
    EXPECT_EQ(g_MrzOcr.window.left, 0);
    EXPECT_EQ(g_MrzOcr.window.right, 1279);
    SetMrzWindow(900, 280, -5, 5000);
    EXPECT_EQ(g_MrzOcr.window.bottom, 959);
    EXPECT_EQ(g_MrzOcr.window.left, 0);
    EXPECT_EQ(g_MrzOcr.window.right, 1279);

    // Bounds set past the image by hand are held to it before anything is read.
    g_MrzOcr.window.bottom = 5000;
    g_MrzOcr.window.right = 1280;
    ThresholdMrzTiles();
    EXPECT_EQ(g_MrzOcr.window.bottom, 958);
    EXPECT_EQ(g_MrzOcr.window.right, 1278);
    EXPECT_EQ(labelAt(1279, 930), 1); // the frame
}

TEST_F(MrzSegmentation, without_an_image_size_nothing_is_read)
{
    g_MrzOcr.window = MrzWindow{};
    g_MrzOcr.window.right = 0xFFFF;
    g_MrzOcr.window.bottom = 0xFFFF;
    fillGrey(kInk);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentFailed);
    EXPECT_EQ(g_MrzOcr.rowTable.rowCount, 0);
}

TEST_F(MrzSegmentation, tile_window_statistics)
{
    struct Case {
        uint8_t dark, light;
        bool result;
        int threshold;
    } cases[] = {
        {50, 200, true, 125},  // two levels: the mid-point
        {200, 200, false, 0},  // flat: mean equals min and max
        {100, 101, false, 0},  // range 1: the mean is the lower level
    };
    for (const Case& c : cases) {
        fillRect(0, 0, 32, 8, c.light);
        fillRect(0, 0, 16, 8, c.dark);
        int threshold = -1, mean = -1, range = -1;
        EXPECT_EQ(MeasureTileWindow(0, 31, 0, 7, false, threshold, mean, range), c.result);
        EXPECT_EQ(threshold, c.threshold);
        EXPECT_EQ(range, c.light - c.dark);
    }
}

TEST_F(MrzSegmentation, tile_window_threshold_moves_past_a_middle_grey)
{
    // Ink 40, a grey 160 and paper 200: from the mean 175 the mid-point of
    // the class means is 150, which puts the grey with the paper; the next
    // mid-point, 117, ends the iteration.
    fillRect(0, 0, 32, 8, 200);
    fillRect(0, 0, 8, 8, 160);
    fillRect(0, 0, 4, 8, 40);
    int threshold = -1, mean = -1, range = -1;
    EXPECT_TRUE(MeasureTileWindow(0, 31, 0, 7, false, threshold, mean, range));
    EXPECT_EQ(mean, 175);
    EXPECT_EQ(threshold, 117);
    EXPECT_EQ(range, 160);
}

TEST_F(MrzSegmentation, tile_window_statistics_match_a_count_of_the_pixels)
{
    // Windows of the tile shapes (and of others) filled with ink, paper and
    // noise in varying shares: the statistics are those of a plain count of
    // the window's pixels for every threshold tried.
    struct Shape {
        int width, height;
        bool exact;
    } shapes[] = {{32, 8, false}, {32, 8, true}, {16, 8, true}, {32, 5, true}, {16, 1, true}, {20, 8, true},
                  {31, 7, true},  {48, 8, true}, {32, 9, true}};
    std::mt19937 random(61);
    for (const Shape& shape : shapes) {
        for (int trial = 0; trial < 200; ++trial) {
            const int ink = std::uniform_int_distribution<int>(0, 120)(random);
            const int paper = std::uniform_int_distribution<int>(ink, 255)(random);
            const int noise = std::uniform_int_distribution<int>(0, 40)(random);
            const int inkShare = std::uniform_int_distribution<int>(0, 100)(random);
            const int x0 = 64 + trial % 7, y0 = 16 + trial % 5;
            std::vector<int> pixels;
            for (int y = y0; y < y0 + shape.height; ++y)
                for (int x = x0; x < x0 + shape.width; ++x) {
                    const int base = std::uniform_int_distribution<int>(0, 99)(random) < inkShare ? ink : paper;
                    const int v = std::clamp(base + std::uniform_int_distribution<int>(-noise, noise)(random), 0, 255);
                    setPixel(x, y, static_cast<uint8_t>(v));
                    pixels.push_back(v);
                }
            // The plain count.
            const int lo = *std::min_element(pixels.begin(), pixels.end());
            const int hi = *std::max_element(pixels.begin(), pixels.end());
            const auto count = static_cast<uint32_t>(pixels.size());
            uint32_t sum = 0;
            for (const int v : pixels)
                sum += static_cast<uint32_t>(v);
            const int mean = static_cast<int>(shape.exact ? sum / count : sum >> 8);
            const bool result = mean > lo && mean < hi;
            int expected = 0;
            if (result) {
                std::vector<bool> seen(256, false);
                int t = mean;
                seen[t] = true;
                for (;;) {
                    uint32_t nLo = 0, sLo = 0;
                    for (const int v : pixels)
                        if (v <= t) {
                            ++nLo;
                            sLo += static_cast<uint32_t>(v);
                        }
                    if (nLo == 0 || nLo == count)
                        break;
                    const int next = static_cast<int>(((sum - sLo) / (count - nLo) + sLo / nLo) >> 1);
                    if (next == t)
                        break;
                    t = next;
                    if (seen[t])
                        break;
                    seen[t] = true;
                }
                expected = t;
            }
            int threshold = -1, measuredMean = -1, range = -1;
            SCOPED_TRACE(::testing::Message() << shape.width << " x " << shape.height << ", trial " << trial);
            EXPECT_EQ(MeasureTileWindow(x0, x0 + shape.width - 1, y0, y0 + shape.height - 1, shape.exact, threshold,
                                        measuredMean, range),
                      result);
            EXPECT_EQ(threshold, expected);
            EXPECT_EQ(measuredMean, mean);
            EXPECT_EQ(range, hi - lo);
        }
    }
}

TEST_F(MrzSegmentation, a_faint_mark_takes_the_threshold_of_distant_ink)
{
    // A mark of grey 170 on paper 200 has too little contrast for its tiles:
    // they take the threshold of the ink's tiles, far across the window, and
    // the mark stays paper; without ink anywhere its own threshold makes it
    // ink.
    struct Case {
        bool ink;
        uint16_t mark;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        fillGrey(kPaper);
        FrameStores::Instance().ClearLabels();
        SetMrzWindow(300, 280, 0, 1280);
        fillRect(1000, 500, 8, 4, 170);
        if (c.ink)
            drawGlyph(40, 320);
        ThresholdMrzTiles();
        EXPECT_EQ(labelAt(1003, 501), c.mark) << c.ink;
        EXPECT_EQ(labelAt(1020, 501), 1) << c.ink;
        if (c.ink) {
            EXPECT_EQ(labelAt(41, 321), 0);
        }
    }
}

TEST_F(MrzSegmentation, the_skipping_fill_search_labels_as_the_stepwise_one)
{
    // Faint paper everywhere (within 35 greys: no tile has contrast of its
    // own) and a few marks of ink of their own grey (each its own threshold),
    // in windows of many sizes and places: every tile without contrast takes
    // the same source either way, so every label is the same.
    std::mt19937 random(5);
    std::vector<uint16_t> stepwise;
    for (int trial = 0; trial < 60; ++trial) {
        const int width = 3 + static_cast<int>(random() % 1200);
        const int height = 3 + static_cast<int>(random() % 700);
        const int left = static_cast<int>(random() % (1280 - width + 1));
        const int top = static_cast<int>(random() % (960 - height + 1));
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                setPixel(x, y, static_cast<uint8_t>(180 + random() % 30));
        const int marks = static_cast<int>(random() % 6);
        for (int m = 0; m < marks; ++m) {
            const int w = 1 + static_cast<int>(random() % 40), h = 1 + static_cast<int>(random() % 12);
            const int x = left + static_cast<int>(random() % width), y = top + static_cast<int>(random() % height);
            fillRect(x, y, std::min(w, left + width - x), std::min(h, top + height - y),
                     static_cast<uint8_t>(20 + random() % 120));
        }
        const auto run = [&](MrzFillSearch search, std::vector<uint16_t>& out) {
            FrameStores::Instance().ClearLabels();
            SetMrzWindow(top, height, left, width);
            ThresholdMrzTiles(search);
            out.clear();
            for (int x = left; x < left + width; ++x)
                for (int y = top; y < top + height; ++y)
                    out.push_back(labelAt(x, y));
        };
        std::vector<uint16_t> skipping;
        run(MrzFillSearch::Stepwise, stepwise);
        run(MrzFillSearch::Skipping, skipping);
        ASSERT_EQ(skipping, stepwise) << trial << ": " << width << "x" << height << " at " << left << "," << top;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                setPixel(x, y, kPaper);
    }
}

TEST_F(MrzSegmentation, every_pixel_of_whole_and_cut_tiles_is_labelled_by_its_grey)
{
    // Greys 20 and 230 at random: every tile's threshold is their mid-point,
    // 125, so a pixel is paper exactly where it is 230 (above 127: a signed
    // comparison would make it ink). The window has seven whole tiles and a
    // cut one each way (6 columns, 2 rows).
    constexpr int left = 200, top = 100, width = 7 * 16 + 6, height = 7 * 4 + 2;
    uint32_t state = 99;
    for (int y = top - 4; y < top + height + 4; ++y)
        for (int x = left - 4; x < left + width + 4; ++x) {
            state = state * 1664525u + 1013904223u;
            setPixel(x, y, (state >> 28) & 1 ? 230 : 20);
        }
    SetMrzWindow(top, height, left, width);
    ThresholdMrzTiles();
    for (int x = left; x < left + width; ++x)
        for (int y = top; y < top + height; ++y) {
            const bool paper = grey()[static_cast<size_t>(y) * FrameStores::kGreyStride + x] == 230;
            ASSERT_EQ(labelAt(x, y), paper ? 1 : 0) << x << "," << y;
        }
    // The frame around the window is paper, and nothing beyond it is written.
    for (int y = top - 1; y <= top + height; ++y) {
        EXPECT_EQ(labelAt(left - 1, y), 1) << y;
        EXPECT_EQ(labelAt(left + width, y), 1) << y;
        EXPECT_EQ(labelAt(left + width + 1, y), 0) << y;
    }
    for (int x = left - 1; x <= left + width; ++x)
        EXPECT_EQ(labelAt(x, top + height + 1), 0) << x;
}

TEST_F(MrzSegmentation, flat_window_becomes_background_and_fails_at_the_pitch)
{
    SetMrzWindow(300, 280, 0, 1280);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentFailed);
    EXPECT_EQ(mrzSegmentStatus(), kMrzSegmentFailed);
    EXPECT_EQ(g_MrzOcr.rowTable.rowCount, 0);
    const MrzWindow& w = g_MrzOcr.window;
    for (int x = w.left - 1; x <= w.right + 1; x += 7)
        for (int y = w.top - 1; y <= w.bottom + 1; y += 3)
            ASSERT_EQ(labelAt(x, y) & 1, 1) << x << "," << y;
}

TEST_F(MrzSegmentation, despeckle_removes_pixels_with_three_background_neighbours)
{
    SetMrzWindow(10, 20, 10, 20);
    ThresholdMrzTiles(); // all background
    labelAt(15, 15) = 0; // alone
    for (int x = 20; x <= 21; ++x)
        for (int y = 15; y <= 16; ++y)
            labelAt(x, y) = 0; // a 2 x 2 block: two background neighbours each
    DespeckleMrzWindow(0);
    EXPECT_EQ(labelAt(15, 15), 1);
    for (int x = 20; x <= 21; ++x)
        for (int y = 15; y <= 16; ++y)
            EXPECT_EQ(labelAt(x, y), 0);
}

TEST_F(MrzSegmentation, despeckle_matches_a_plain_pass_over_every_pixel)
{
    // Windows of noise, solid ink (as beyond a straightened document) and
    // strokes: the labels after one pass and after repeated passes are
    // those of a plain pass over every pixel, column by column, in place.
    const auto plainPass = [](const MrzWindow& w) {
        bool changed = false;
        for (int x = w.left + 1; x < w.right; ++x)
            for (int y = w.top + 1; y < w.bottom; ++y)
                if (labelAt(x, y) == 0 &&
                    labelAt(x - 1, y) + labelAt(x + 1, y) + labelAt(x, y - 1) + labelAt(x, y + 1) > 2) {
                    labelAt(x, y) = 1;
                    changed = true;
                }
        return changed;
    };
    std::mt19937 random(1215);
    for (int trial = 0; trial < 24; ++trial) {
        const int left = 5 + trial % 3, top = 7 + trial % 5;
        const int width = 40 + trial * 3, height = 30 + (trial * 7) % 23;
        const int inkShare = 10 + (trial * 13) % 80;
        std::vector<uint16_t> start;
        for (int x = left; x < left + width; ++x)
            for (int y = top; y < top + height; ++y) {
                // The right third solid ink in every other trial.
                const bool solid = trial % 2 == 0 && x >= left + 2 * width / 3;
                const uint16_t v =
                    solid || std::uniform_int_distribution<int>(0, 99)(random) < inkShare ? 0 : 1;
                labelAt(x, y) = v;
                start.push_back(v);
            }
        SetMrzWindow(top, height, left, width);
        const MrzWindow& w = g_MrzOcr.window;
        for (const int repeat : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " repeat " << repeat);
            auto reset = [&] {
                size_t i = 0;
                for (int x = left; x < left + width; ++x)
                    for (int y = top; y < top + height; ++y)
                        labelAt(x, y) = start[i++];
            };
            reset();
            while (plainPass(w) && repeat) {
            }
            std::vector<uint16_t> want;
            for (int x = left; x < left + width; ++x)
                for (int y = top; y < top + height; ++y)
                    want.push_back(labelAt(x, y));
            reset();
            DespeckleMrzWindow(repeat);
            size_t i = 0;
            int differing = 0;
            for (int x = left; x < left + width; ++x)
                for (int y = top; y < top + height; ++y)
                    differing += labelAt(x, y) != want[i++] ? 1 : 0;
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(MrzSegmentation, blob_filter_limits_and_erasure)
{
    SetMrzWindow(0, 200, 0, 400);
    // 40 pixels: a bar of 2 x 14 and a foot of 6 x 2, 8 x 14 in all.
    fillRect(20, 20, 2, 14, kInk);
    fillRect(22, 32, 6, 2, kInk);
    // 39 pixels: the same less one pixel of the foot.
    fillRect(80, 20, 2, 14, kInk);
    fillRect(82, 32, 6, 2, kInk);
    setPixel(87, 33, kPaper);
    // 26 columns wide: dropped, but a long stroke stays ink.
    drawGlyph(140, 20, 26, 20);
    // A solid 6 x 12 rectangle: dropped and erased.
    fillRect(220, 20, 6, 12, kInk);
    // An ordinary character.
    drawGlyph(280, 20);

    const int count = labelAndFilter();
    ASSERT_EQ(count, 2);
    EXPECT_EQ(component(0).left, 20);
    EXPECT_EQ(component(0).width, 8);
    EXPECT_EQ(component(0).pixelCount, 40);
    EXPECT_EQ(component(1).left, 280);
    EXPECT_EQ(labelAt(80, 20) & 1, 1);  // erased
    EXPECT_EQ(labelAt(220, 25) & 1, 1); // erased
    EXPECT_EQ(labelAt(140, 25) & 1, 0); // still ink
}

TEST_F(MrzSegmentation, row_linking_limits)
{
    struct Case {
        int dx, dy;
        int rows;
    } cases[] = {{49, 9, 1}, {50, 9, 2}, {49, 10, 2}};
    for (const Case& c : cases) {
        setComponent(0, 100, 100, 10, 20);
        setComponent(1, 100 + c.dx, 100 + c.dy, 10, 20);
        int rows = 0;
        ASSERT_TRUE(GroupMrzRows(2, rows, true));
        EXPECT_EQ(rows, c.rows) << c.dx << "," << c.dy;
        EXPECT_EQ(component(1).row, c.rows - 1);
    }
}

TEST_F(MrzSegmentation, a_row_linked_by_its_line_goes_on_past_specks_stepping_off_it)
{
    // Ten characters 14 x 24 at a pitch of 25 and, between the fourth and the
    // fifth, two specks 8 x 12 whose middles step 8 and 16 rows below the
    // line's. Each speck lies within the linking's 10 rows of the blob before
    // it: a row going on from its last blob follows them off the line and the
    // line's last six characters open a row of their own; a row going on
    // from its line takes the first speck, leaves the second (16 rows off the
    // line) and goes on to the fifth character.
    struct Case {
        MrzRowGrouping grouping;
        bool lineWhole;
    } cases[] = {{MrzRowGrouping::Chain, false}, {MrzRowGrouping::ByLine, true}};
    for (const Case& c : cases) {
        const bool byLine = c.grouping == MrzRowGrouping::ByLine;
        int count = 0;
        for (int i = 0; i < 10; ++i)
            setComponent(count++, 100 + 25 * i, 100, 14, 24);
        setComponent(count++, 190, 114, 8, 12); // middle 8 rows below the line's
        setComponent(count++, 195, 122, 8, 12); // and 16
        int rows = 0;
        ASSERT_TRUE(GroupMrzRows(count, rows, true, c.grouping));
        EXPECT_EQ(rows, 2) << byLine;
        int lineRows[10];
        int secondSpeckRow = -1;
        for (int i = 0; i < count; ++i) {
            const MrzComponent& k = component(i);
            if (k.height == 24)
                lineRows[(k.left - 100) / 25] = k.row;
            else if (k.left == 195)
                secondSpeckRow = k.row;
        }
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(lineRows[i] == lineRows[0], c.lineWhole || i < 4) << byLine << ", character " << i;
        EXPECT_EQ(secondSpeckRow != lineRows[0], c.lineWhole) << byLine;
    }
}

TEST_F(MrzSegmentation, rows_begun_at_pieces_before_a_line_do_not_take_its_characters_by_turns)
{
    // Two pieces before a line of twelve characters 14 x 22. The trainer's
    // rows take the line by turns, a row of the pieces every other character
    // and the line's first character's row the rest; the reading's rows take
    // it whole. Pieces on the line: 1 in the line's row, 0 not, -1 not asked.
    //  - Ground: one piece 11 x 30 whose middle stands 6 rows above the
    //    line's, then one 8 x 14 whose middle stands 7 rows below it, the
    //    line at a pitch of 21. The first piece takes the first character;
    //    the second, 13 rows below the first piece, opens a row of its own.
    //    Passing over the first character, taken, it would take the second,
    //    and the first character's row the third. The reading's row of the
    //    second piece, whose middle stands nearer to the first character than
    //    the first piece's does, takes the first character and every one
    //    after it.
    //  - A document's edge: two pieces unlike in height, 19 and 12 rows tall,
    //    the second's middle 10 rows above the line's, the line at a pitch of
    //    22 from column 48, every other character a row higher: the second
    //    piece's nearest character lies just beyond the linking's 10 rows of
    //    it, the next within them. A row going on from the pieces' last blob
    //    takes that next character and, from it on, every other one; the
    //    line's first character opens a row taking the rest. By the line
    //    that row takes the character the pieces' row took, its own last
    //    character standing nearer to it, and the pieces' row ends there.
    struct Case {
        const char* scene;
        int pieces[2][4]; // left, top, width, height
        int left, top, pitch, stagger;
        int onLineByLine[2];
        int onLineChain[2];
    } cases[] = {
        {"ground", {{100, 90, 11, 30}, {121, 111, 8, 14}}, 140, 100, 21, 0, {0, 1}, {-1, -1}},
        {"edge", {{5, 380, 11, 19}, {23, 379, 10, 12}}, 48, 384, 22, 1, {-1, 0}, {-1, 0}},
    };
    for (const Case& c : cases) {
        for (const MrzRowGrouping grouping : {MrzRowGrouping::Chain, MrzRowGrouping::ByLine}) {
            const bool byLine = grouping == MrzRowGrouping::ByLine;
            SCOPED_TRACE(std::string(c.scene) + (byLine ? ", by line" : ", chain"));
            int count = 0;
            for (const auto& p : c.pieces)
                setComponent(count++, p[0], p[1], p[2], p[3]);
            for (int i = 0; i < 12; ++i)
                setComponent(count++, c.left + c.pitch * i, c.top - c.stagger * (i % 2), 14, 22);
            int rows = 0;
            ASSERT_TRUE(GroupMrzRows(count, rows, true, grouping));
            EXPECT_EQ(rows, 2);
            // The blobs by where they were set (the grouping may order them).
            int lineRows[12];
            int pieceRows[2] = {-1, -1};
            for (int i = 0; i < count; ++i) {
                const MrzComponent& k = component(i);
                if (k.height == 22)
                    lineRows[(k.left - c.left) / c.pitch] = k.row;
                else
                    pieceRows[k.left == c.pieces[1][0]] = k.row;
            }
            for (int i = 1; i < 12; ++i)
                EXPECT_EQ(lineRows[i] == lineRows[0], byLine || i % 2 == 0) << "character " << i;
            const int* onLine = byLine ? c.onLineByLine : c.onLineChain;
            for (int k = 0; k < 2; ++k) {
                if (onLine[k] >= 0) {
                    EXPECT_EQ(pieceRows[k] == lineRows[0], onLine[k] == 1) << "piece " << k;
                }
            }
        }
    }
}

TEST_F(MrzSegmentation, a_row_begun_at_a_tall_blob_takes_its_line_from_its_characters)
{
    // A blob 11 x 32 of the ground and, from it on, twelve characters 14 x 16
    // at a pitch of 15, each a row lower than the one before (a turned line).
    // The characters are much shorter than the blob: were the blob the row's
    // line, the ninth would lie 10 rows below it and open a row of its own.
    // The line is the characters'; a row going on from its last blob follows
    // them as well.
    for (const MrzRowGrouping grouping : {MrzRowGrouping::Chain, MrzRowGrouping::ByLine}) {
        int count = 0;
        setComponent(count++, 100, 90, 11, 32);
        for (int i = 0; i < 12; ++i)
            setComponent(count++, 115 + 15 * i, 100 + i, 14, 16);
        int rows = 0;
        ASSERT_TRUE(GroupMrzRows(count, rows, true, grouping));
        EXPECT_EQ(rows, 1) << (grouping == MrzRowGrouping::ByLine);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(component(i).row, 0) << (grouping == MrzRowGrouping::ByLine) << ", blob " << i;
    }
}

TEST_F(MrzSegmentation, the_pitch_by_the_line_is_measured_over_rows_of_a_regular_pitch)
{
    // A row of 24 background pieces 6 wide stepping on by 7, 13 and 22 in
    // turn above a line of 12 characters 15 wide at a pitch of 25. Over every
    // row the middle pairs by pitch are the pieces' (8 of 7, 9 of 13 with the
    // last piece's, 7 of 22, 12 of 25: the middle eight are three 13s and
    // five 22s); by the line only the regular row counts. Without a regular row (the line's steps as uneven
    // as the pieces') every row counts either way.
    struct Case {
        MrzRowGrouping grouping;
        bool regularLine;
        int pitch;
        int width;
    } cases[] = {
        {MrzRowGrouping::Chain, true, (3 * 13 + 5 * 22) / 8, 6},
        {MrzRowGrouping::ByLine, true, 25, 15},
        {MrzRowGrouping::ByLine, false, -1, -1},
    };
    for (const Case& c : cases) {
        const int steps[3] = {7, 13, 22};
        int count = 0;
        int left = 100;
        for (int i = 0; i < 24; ++i, ++count) {
            setComponent(count, left, 100, 6, 20, 0);
            left += steps[i % 3];
        }
        left = 100;
        for (int i = 0; i < 12; ++i, ++count) {
            setComponent(count, left, 140, 15, 24, 1);
            left += c.regularLine ? 25 : 3 * steps[i % 3];
        }
        int width = 0, pitch = 0;
        ASSERT_TRUE(MeasureMrzPitch(width, pitch, count, c.grouping));
        if (c.pitch < 0) {
            int chainWidth = 0, chainPitch = 0;
            ASSERT_TRUE(MeasureMrzPitch(chainWidth, chainPitch, count, MrzRowGrouping::Chain));
            EXPECT_EQ(pitch, chainPitch);
            EXPECT_EQ(width, chainWidth);
            continue;
        }
        EXPECT_EQ(pitch, c.pitch) << c.regularLine;
        EXPECT_EQ(width, c.width) << c.regularLine;
    }
}

TEST_F(MrzSegmentation, pitch_is_the_mean_of_the_middle_pitches)
{
    // 16 counted pitches 20..34 and 34: the middle eight are 24..31.
    int left = 0;
    for (int i = 0; i < 16; ++i) {
        setComponent(i, left, 100, 10, 20);
        left += 20 + i;
    }
    int width = 0, pitch = 0;
    ASSERT_TRUE(MeasureMrzPitch(width, pitch, 16));
    EXPECT_EQ(pitch, (24 + 25 + 26 + 27 + 28 + 29 + 30 + 31) / 8);
    EXPECT_EQ(width, 10);

    // Three counted pitches, 20, 30 and 30 (the last record's): the one at
    // counted / 2 of the sorted pitches.
    setComponent(0, 0, 100, 10, 20);
    setComponent(1, 20, 100, 10, 20);
    setComponent(2, 50, 100, 10, 20);
    ASSERT_TRUE(MeasureMrzPitch(width, pitch, 3));
    EXPECT_EQ(pitch, 30);

    // Records alone in their rows count no pitch: too few.
    setComponent(0, 0, 100, 10, 20, 0);
    setComponent(1, 0, 200, 10, 20, 1);
    EXPECT_FALSE(MeasureMrzPitch(width, pitch, 2));
}

TEST_F(MrzSegmentation, overlapping_boxes_give_an_alone_record_a_near_pitch)
{
    // Three boxes 20 wide, 15 apart: each gap is -5.
    setComponent(0, 0, 100, 20, 20, 0);
    setComponent(1, 15, 100, 20, 20, 0);
    setComponent(2, 30, 100, 20, 20, 0);
    setComponent(3, 0, 200, 20, 20, 1);
    EXPECT_EQ(MarkRowPositions(4), 3);
    EXPECT_EQ(component(3).flags, kMrzFirstInRow | kMrzLastInRow | kMrzAloneInRow);
    EXPECT_EQ(component(3).pitch, 20 + (-15 + 1) / 3);
}

TEST_F(MrzSegmentation, overlapping_boxes_are_trimmed_by_the_gap)
{
    // G = 6. Box 1 starts inside box 0: box 0 ends G before box 1's left.
    // Box 3 starts 4 columns after box 2, inside it: box 2 would be trimmed
    // to nothing and goes; box 3 stays as it was.
    setComponent(0, 100, 100, 14, 20);
    setComponent(1, 110, 100, 14, 20);
    setComponent(2, 140, 100, 14, 20);
    setComponent(3, 144, 100, 14, 20);
    int count = 4;
    ASSERT_TRUE(TrimOverlappingBoxes(20, 6, count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(component(0).right, 104);
    EXPECT_EQ(component(0).width, 5);
    EXPECT_EQ(component(0).pitch, 11);
    EXPECT_EQ(component(1).left, 110);
    EXPECT_EQ(component(2).left, 144);
    EXPECT_EQ(component(2).right, 157);

    // At the window's left edge, a box whose neighbour starts within the
    // gap of column 0 would end before column 0: it goes all the same, and
    // its neighbour stays as it was.
    setComponent(0, 2, 100, 14, 20);
    setComponent(1, 4, 100, 14, 20);
    count = 2;
    ASSERT_TRUE(TrimOverlappingBoxes(20, 6, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(component(0).left, 4);
    EXPECT_EQ(component(0).right, 17);

    // A box reaching past the image fails the step.
    setComponent(0, 1270, 100, 31, 20);
    setComponent(1, 1290, 100, 14, 20);
    count = 2;
    EXPECT_FALSE(TrimOverlappingBoxes(20, 6, count));
}

TEST_F(MrzSegmentation, line_work_cut_by_the_window_edge_leaves_the_zone_rows)
{
    // A zone of 2 x 36 characters, and below its rows, at the window's left
    // edge, two strokes of a diagonally hatched ground cut by the edge: both
    // start at the window's first column, one 9 rows below the other, and
    // stand in one row, too tall together to merge. The upper one trimmed by
    // the gap before the lower one's left edge has no columns left; it goes,
    // and the zone is read.
    for (const MrzRowGrouping grouping : {MrzRowGrouping::Chain, MrzRowGrouping::ByLine}) {
        SetUp();
        SetMrzWindow(100, 220, 0, 1280);
        drawRow(100, 150, 36, 25);
        drawRow(100, 200, 36, 25);
        for (const int top : {250, 259})
            for (int t = 0; t < 28; ++t)
                fillRect(t * 15 / 27, top + t, 3, 1, kInk);
        EXPECT_EQ(RunMrzOcr(grouping), kMrzSegmentRowsFound);
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2);
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 36) << "row " << r;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][0].left, 100) << "row " << r;
        }
    }
}

TEST_F(MrzSegmentation, a_wide_blob_is_split_into_pieces_of_the_mean_width)
{
    // W = 10, P = 20; the blob of 25 columns (2.5 W) has pitch 45 > 25.
    setComponent(0, 0, 100, 10, 20);
    setComponent(1, 20, 100, 25, 20);
    setComponent(2, 65, 100, 10, 20);
    component(0).pitch = 20;
    component(1).pitch = 45;
    component(2).pitch = 20;
    int count = 3;
    ASSERT_TRUE(SplitWideComponents(10, 20, count));
    ASSERT_EQ(count, 5);
    const int lefts[] = {0, 20, 28, 36, 65};
    const int widths[] = {10, 8, 8, 9, 10};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(component(i).left, lefts[i]) << i;
        EXPECT_EQ(component(i).width, widths[i]) << i;
        EXPECT_EQ(component(i).position, i) << i;
    }
    EXPECT_EQ(component(3).right, 44);
    EXPECT_EQ(component(2).pitch, 8 + 10);
}

TEST_F(MrzSegmentation, more_cuts_than_the_cut_list_holds_fail_and_keep_the_table)
{
    // 200 blobs three widths wide: 400 cuts.
    for (int i = 0; i < 200; ++i) {
        setComponent(i, (i % 20) * 60, (i / 20) * 40, 30, 20, i / 20);
        component(i).pitch = 60;
    }
    int count = 200;
    EXPECT_FALSE(SplitWideComponents(10, 20, count));
    EXPECT_EQ(count, 200);
    EXPECT_EQ(component(0).width, 30);
}

TEST_F(MrzSegmentation, a_single_text_row_is_read_left_to_right)
{
    SetMrzWindow(400, 100, 0, 1280);
    drawRow(100, 430, 30);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound);
    ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 1);
    ASSERT_EQ(g_MrzOcr.rowTable.counts[0], 30);
    for (int i = 0; i < 30; ++i) {
        const MrzCharBox& b = g_MrzOcr.rowTable.boxes[0][i];
        EXPECT_EQ(b.left, 100 + i * 20);
        EXPECT_EQ(b.right, 100 + i * 20 + 13);
        EXPECT_EQ(b.top, 430);
        EXPECT_EQ(b.bottom, 453);
        EXPECT_EQ(b.character, '*');
    }
}

TEST_F(MrzSegmentation, more_than_twenty_rows_keep_the_lowest_twenty)
{
    // 21 rows of 12 to 14 characters; no format has these lengths.
    for (int r = 0; r < 21; ++r)
        drawRow(100 + r, 20 + r * 44, 12 + r % 3);
    InitMrzWindow(1280, 960);
    const uint8_t status = RunMrzOcr();
    EXPECT_EQ(status, kMrzSegmentRowsFound);
    ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 20);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].top, 20 + 44);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].left, 101);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[19][0].top, 20 + 20 * 44);
    EXPECT_EQ(g_MrzOcr.rowTable.counts[19], 12 + 20 % 3);
}

TEST_F(MrzSegmentation, a_textured_background_leaves_the_zone_rows_in_the_table)
{
    // A two-row zone of 44 near the top of the band, and below it 24 rows of
    // two blobs each (a security background): the rows of fewest
    // characters go, and the zone's rows are selected.
    SetMrzWindow(0, 960, 0, 1280);
    drawRow(100, 40, 44, 25);
    drawRow(100, 90, 44, 25);
    for (int r = 0; r < 24; ++r) {
        drawGlyph(60 + 40 * r, 150 + r * 32);
        drawGlyph(80 + 40 * r, 150 + r * 32);
    }
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound);
    ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2);
    EXPECT_EQ(g_MrzOcr.rowTable.counts[0], 44);
    EXPECT_EQ(g_MrzOcr.rowTable.counts[1], 44);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].top, 40);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[1][0].top, 90);
}

TEST_F(MrzSegmentation, a_stray_box_beside_a_zone_row_is_left_out)
{
    // A zone of 2 x 44 characters at a pitch of 25, with a bar beside a row
    // (the document's edge, a mark) or specks a pitch apart after its last
    // character, half as tall. A bar one pitch from a row would be read as
    // a character of it; the other row's columns tell that it is not.
    struct Case {
        int leftGap[2];  // columns from the bar to the row's first character; 0 none
        int rightGap[2]; // columns from the row's last character to the bar; 0 none
        int specks[2];
        int counts[2]; // the row lengths read
        int firstLeft[2];
    };
    const Case cases[] = {
        {{33, 42}, {0, 40}, {0, 0}, {44, 44}, {100, 100}},
        {{0, 42}, {0, 0}, {0, 0}, {44, 44}, {100, 100}},
        {{0, 0}, {0, 0}, {0, 1}, {44, 44}, {100, 100}},
        {{0, 33}, {0, 0}, {2, 0}, {44, 44}, {100, 100}},
        {{25, 0}, {0, 0}, {0, 0}, {44, 44}, {100, 100}},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        for (int r = 0; r < 2; ++r) {
            const int y = 150 + 50 * r;
            drawRow(100, y, 44, 25);
            if (c.leftGap[r])
                drawGlyph(100 - c.leftGap[r], y - 2, 7, 26);
            if (c.rightGap[r])
                drawGlyph(100 + 43 * 25 + 13 + c.rightGap[r] - 6, y - 2, 7, 26);
            for (int k = 0; k < c.specks[r]; ++k)
                drawGlyph(100 + (44 + k) * 25, y, 7, 12);
        }
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound);
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2);
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], c.counts[r]) << "row " << r << ", bar " << c.leftGap[r];
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][0].left, c.firstLeft[r]) << "row " << r;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][c.counts[r] - 1].right, 100 + 43 * 25 + 13) << "row " << r;
        }
    }
}

TEST_F(MrzSegmentation, stray_boxes_at_the_ends_of_every_line_do_not_lengthen_a_zone_to_another_layout)
{
    // A zone of 2 x 34 at a pitch of 25 and two boxes beside each line that
    // stand apart from it (more than a pitch and a quarter from its
    // characters, or shorter than two thirds of their height): a mark before
    // and after each line, or two pieces of the ground after both. As they
    // stand the lines hold 36 boxes, the length of another two-line layout
    // with check digits; without the stray boxes they are the zone of 34.
    struct Case {
        const char* name;
        int before; // boxes before each line, 45 and 90 columns before it
        int after;  // boxes after each line, 45 and 62 columns past its end
    } cases[] = {{"a bar at either end", 1, 1}, {"two pieces after", 0, 2}, {"two bars before", 2, 0}};
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        const int end = 100 + 33 * 25 + 14;
        for (int r = 0; r < 2; ++r) {
            const int y = 150 + 50 * r;
            drawRow(100, y, 34, 25);
            for (int k = 0; k < c.before; ++k)
                drawGlyph(100 - 45 * (k + 1), y - 2, 7, 26);
            for (int k = 0; k < c.after; ++k)
                drawGlyph(end + 45 + 17 * k - 7, y + 4, 7, 16);
        }
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound) << c.name;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2) << c.name;
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 34) << c.name << ", row " << r;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][0].left, 100) << c.name << ", row " << r;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][33].right, end - 1) << c.name << ", row " << r;
        }
    }
}

TEST_F(MrzSegmentation, a_background_row_of_more_blobs_than_the_zone_does_not_cut_its_characters)
{
    // A security background's wavy line broken into 75 narrow pieces 11
    // columns apart above a zone of 2 x 34 characters 15 wide at a pitch of
    // 23: the zone's mean pitch comes from the pieces (13), by which every
    // character would be cut in two; the zone's rows are cut by their own.
    SetMrzWindow(100, 200, 0, 1280);
    for (int i = 0; i < 75; ++i)
        drawGlyph(80 + 11 * i, 120, 7, 20);
    drawRow(100, 160, 34, 23);
    drawRow(100, 200, 34, 23);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound);
    ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2);
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(g_MrzOcr.rowTable.counts[r], 34) << "row " << r;
        for (int i = 0; i < 34; ++i) {
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][i].left, 100 + 23 * i) << "row " << r << ", box " << i;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][i].width, 14) << "row " << r << ", box " << i;
        }
    }
}

TEST_F(MrzSegmentation, a_row_measured_apart_keeps_the_zone_measure_unless_its_pitch_is_wider)
{
    // Rows of 12 records: one at the zone's pitch, one at 10 (narrower than
    // the zone's 20: background pieces, merged by the zone's measure) and one
    // at 30 (wider by more than a quarter: its own measure).
    const int pitches[] = {20, 10, 30};
    int count = 0;
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 12; ++i, ++count)
            setComponent(count, 100 + pitches[r] * i, 100 + 40 * r, pitches[r] / 2, 20, r);
    ASSERT_GT(MarkRowPositions(count), 0);
    EXPECT_EQ(MeasureRowPitches(20, count), 1);
    EXPECT_EQ(component(0).measure, 0);
    EXPECT_EQ(component(12).measure, 0);
    EXPECT_EQ(component(24).measure, 1);
    EXPECT_EQ(component(35).measure, 1);
}

TEST_F(MrzSegmentation, a_zone_under_smaller_print_is_measured_apart_from_the_pitch_between_them)
{
    // A page's labels at a pitch of 13 above a zone at 23 give the window a
    // pitch between the two (19), by which the zone's wider characters would
    // be cut in two: the rows above it by more than an eighth take their own
    // measure; a row only a pixel or two above it keeps the window's. Without
    // a row narrower by more than a quarter, a row must lie more than a
    // quarter above the window's pitch to be measured apart.
    struct Case {
        std::vector<int> pitches; // one row of 12 records each
        std::vector<int> measures; // the measure each row takes
    } cases[] = {
        {{13, 23}, {0, 1}},
        {{13, 13, 23, 23}, {0, 0, 1, 2}},
        {{23}, {0}},
        {{16, 23}, {0, 0}},
        {{13, 19}, {0, 0}},
        {{13, 21}, {0, 0}},
        {{13, 22}, {0, 1}},
        {{13, 25}, {0, 1}},
    };
    for (const Case& c : cases) {
        SetUp();
        int count = 0;
        for (size_t r = 0; r < c.pitches.size(); ++r)
            for (int i = 0; i < 12; ++i, ++count)
                setComponent(count, 100 + c.pitches[r] * i, 100 + 40 * static_cast<int>(r), c.pitches[r] * 2 / 3, 20,
                             static_cast<int>(r));
        ASSERT_GT(MarkRowPositions(count), 0);
        const int apart = MeasureRowPitches(19, count, MrzRowGrouping::ByLine);
        EXPECT_EQ(apart, *std::max_element(c.measures.begin(), c.measures.end())) << c.pitches.size();
        for (size_t r = 0; r < c.pitches.size(); ++r)
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(component(static_cast<int>(r) * 12 + i).measure, c.measures[r])
                    << "rows " << c.pitches.size() << ", row " << r << ", record " << i;
    }
    // The trainer's grouping measures by the quarter alone.
    SetUp();
    for (int r = 0, count = 0; r < 2; ++r)
        for (int i = 0; i < 12; ++i, ++count)
            setComponent(count, 100 + (r ? 23 : 13) * i, 100 + 40 * r, r ? 15 : 8, 20, r);
    ASSERT_GT(MarkRowPositions(24), 0);
    EXPECT_EQ(MeasureRowPitches(19, 24, MrzRowGrouping::Chain), 0);
    EXPECT_EQ(component(12).measure, 0);
}

TEST_F(MrzSegmentation, a_group_of_pieces_beyond_a_row_end_is_left_out)
{
    // A zone of 2 x 44 at a pitch of 25 with, beyond one end of a row, two
    // bars of a character's height 12 columns apart (a background line's
    // pieces), the nearer 40 columns from the row: each bar stands close to
    // the other, the pair stands apart from the row.
    struct Case {
        bool left;
        int row;
    } cases[] = {{false, 1}, {true, 0}, {false, 0}};
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        for (int r = 0; r < 2; ++r)
            drawRow(100, 150 + 50 * r, 44, 25);
        const int y = 150 + 50 * c.row;
        if (c.left) {
            drawGlyph(100 - 40 - 7, y, 7, 24);
            drawGlyph(100 - 40 - 7 - 12 - 7, y, 7, 24);
        } else {
            const int end = 100 + 43 * 25 + 13;
            drawGlyph(end + 40, y, 7, 24);
            drawGlyph(end + 40 + 7 + 12, y, 7, 24);
        }
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound);
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2) << "row " << c.row << (c.left ? " left" : " right");
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 44) << "row " << r;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][0].left, 100) << "row " << r;
        }
    }
}

TEST_F(MrzSegmentation, a_zone_of_three_rows_found_without_stray_boxes_wins_over_one_row_when_checked_or_beyond_its_columns)
{
    // Rows of 30 or 9 characters, a bar one character's height 40 columns
    // beyond the end of some, or two narrow bars before the start of one (a
    // document's edge, 20 columns before its first character: nearer than a
    // stray box stands apart): as they stand, the lowest clean row of 30 is
    // a one-line zone; without the bars the rows are a zone of three lines.
    // It is taken when its format has check digits (30/30/30); when it has
    // none (9/30/30), where a misread would stand unseen, only when every
    // box left out lies beyond the columns of the zone's other lines, or
    // past the end of a row of 9 that stands one a column in the columns of
    // the rows of 30 from their first (a bar after it, within their columns).
    // A row of 9 half a pitch off those columns is no line of the zone. A
    // row of six blobs above the row of 9 and its bar (rows of 6 and 10: the
    // 6/10 layout, of more lines than the lowest row of 30) gives way to the
    // zone all the same. A box as tall as the characters a pitch and a
    // quarter before the last row (a piece of the ground, too near to stand
    // apart from the row as a stray box does) still stands beyond the
    // columns of the other lines, once the bar after the middle row is
    // left out and that row is taken for a one-line zone: for the reading
    // (its row grouping by line), the three lines are the zone.
    struct Case {
        int lengths[3];
        bool bar[3];
        bool edge[3];
        int rows; // selected
        int firstCount;
        int firstShift = 0; // columns the first row stands right of the others
        bool sixAbove = false;
        bool near[3] = {};
        MrzRowGrouping grouping = MrzRowGrouping::Chain;
    } cases[] = {
        {{30, 30, 30}, {false, true, true}, {}, 3, 30},
        {{30, 30, 30}, {false, false, true}, {}, 3, 30},
        {{9, 30, 30}, {false, false, true}, {}, 3, 9},
        {{9, 30, 30}, {false, true, true}, {}, 3, 9},
        {{9, 30, 30}, {}, {true, false, false}, 3, 9},
        {{9, 30, 30}, {true, false, false}, {}, 3, 9},
        {{9, 30, 30}, {true, false, false}, {}, 1, 30, 12},
        {{9, 30, 30}, {true, false, false}, {}, 3, 9, 0, true},
        {{9, 30, 30}, {false, true, false}, {}, 3, 9, 0, false, {false, false, true}, MrzRowGrouping::ByLine},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        if (c.sixAbove)
            drawRow(100, 110, 6, 25);
        for (int r = 0; r < 3; ++r) {
            drawRow(100 + (r == 0 ? c.firstShift : 0), 150 + 45 * r, c.lengths[r], 25);
            if (c.bar[r])
                drawGlyph(100 + (c.lengths[r] - 1) * 25 + 13 + 40, 150 + 45 * r, 7, 24);
            if (c.edge[r]) {
                drawGlyph(100 - 20 - 7, 150 + 45 * r, 7, 20);
                drawGlyph(100 - 20 - 7 - 8 - 7, 150 + 45 * r + 2, 7, 18);
            }
            if (c.near[r])
                drawGlyph(100 - 31, 150 + 45 * r);
        }
        const std::string label = std::to_string(c.lengths[0]) + "/30/30, bars " + std::to_string(c.bar[0]) +
                                  std::to_string(c.bar[1]) + std::to_string(c.bar[2]) + ", edge " +
                                  std::to_string(c.edge[0]) + ", shift " + std::to_string(c.firstShift) +
                                  (c.sixAbove ? ", six above" : "") + ", near " + std::to_string(c.near[0]) +
                                  std::to_string(c.near[1]) + std::to_string(c.near[2]);
        EXPECT_EQ(RunMrzOcr(c.grouping), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.rows) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.counts[0], c.firstCount) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].left, c.rows == 3 ? 100 + c.firstShift : 100) << label;
        for (int r = 1; r < c.rows; ++r) {
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 30) << label << " row " << r;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][0].left, 100) << label << " row " << r;
        }
    }
}

TEST_F(MrzSegmentation, a_zone_line_with_a_stray_box_wins_over_uneven_pieces_of_a_short_layout_below_it)
{
    // A one-line zone of 30 with a bar before it (two pitches off: a stray
    // box) and, below it, nine blobs of the ground a pitch apart but for one
    // step of 45 columns: a row of nine, which fits a one-line layout
    // without check digits as the rows stand. Its boxes do not step on
    // evenly, as a line's do: for the reading (its row grouping by line),
    // the zone line without its bar is the zone. A row of nine evenly
    // stepped stays the format found, as the trainer's grouping keeps it.
    for (const MrzRowGrouping grouping : {MrzRowGrouping::Chain, MrzRowGrouping::ByLine}) {
        for (const int wideStep : {45, 25}) {
            SetUp();
            SetMrzWindow(100, 200, 0, 1280);
            drawGlyph(100 - 45, 150, 7, 24);
            drawRow(100, 150, 30, 25);
            for (int k = 0, x = 200; k < 9; ++k, x += k == 4 ? wideStep : 25)
                drawGlyph(x, 220);
            const std::string label = std::string(grouping == MrzRowGrouping::ByLine ? "by line" : "chain") +
                                      ", step " + std::to_string(wideStep);
            EXPECT_EQ(RunMrzOcr(grouping), kMrzSegmentRowsFound) << label;
            ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 1) << label;
            const bool zone = grouping == MrzRowGrouping::ByLine && wideStep == 45;
            EXPECT_EQ(g_MrzOcr.rowTable.counts[0], zone ? 30 : 9) << label;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].left, zone ? 100 : 200) << label;
        }
    }
}

TEST_F(MrzSegmentation, boxes_past_a_short_line_in_the_zone_columns_are_left_out)
{
    // A 9/30/30 zone at a pitch of 25 and, right after the row of 9, narrow
    // pieces of the background a character's height in the columns of the
    // rows of 30, 16 columns apart: the first a third of a pitch past the
    // tenth column, too near the row and each other to stand apart from it.
    // The row of 9 stands one a column in the columns of the rows of 30: it
    // ends where its boxes leave them, and the pieces past it go when they
    // are at most three, or fewer than half the columns of a row of 30 past
    // it (they could not be the rest of a line of 30 that lost characters).
    // More pieces, or a row of 9 that stands off those columns, leave the
    // lowest row of 30 alone.
    struct Case {
        int pieces;
        int shift; // columns the row of 9 stands right of the rows of 30
        int rows;  // selected
    } cases[] = {{2, 0, 3}, {3, 0, 3}, {10, 0, 3}, {11, 0, 1}, {2, 12, 1}};
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        drawRow(100 + c.shift, 150, 9, 25);
        for (int k = 0; k < c.pieces; ++k)
            drawGlyph(100 + c.shift + 9 * 25 + 12 + 16 * k, 150, 7, 24);
        drawRow(100, 195, 30, 25);
        drawRow(100, 240, 30, 25);
        const std::string label = std::to_string(c.pieces) + " pieces, shift " + std::to_string(c.shift);
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.rows) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.counts[0], c.rows == 3 ? 9 : 30) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].left, c.rows == 3 ? 100 + c.shift : 100) << label;
        for (int r = 1; r < c.rows; ++r)
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 30) << label << " row " << r;
    }
}

TEST_F(MrzSegmentation, a_piece_past_a_short_line_in_its_next_column_but_off_its_height_is_left_out)
{
    // A 9/30/30 zone at a pitch of 25 and, in the tenth column right after
    // the row of 9, a piece of the background a character's size standing
    // `dy` rows off the line's height, near enough for the row grouping to
    // take it into the row. It stands in the columns of the rows of 30: by
    // its column alone the row is a line of 10. The reading's short line ends
    // at its first box off its height too (a quarter of the characters'),
    // and the piece goes; a box at the line's height, or the trainer's
    // grouping, leaves the lowest row of 30 alone, as before.
    struct Case {
        MrzRowGrouping grouping;
        int dy;
        int rows; // selected
    } cases[] = {
        {MrzRowGrouping::ByLine, -8, 3}, {MrzRowGrouping::ByLine, 8, 3}, {MrzRowGrouping::ByLine, 0, 1},
        {MrzRowGrouping::ByLine, 4, 1},  {MrzRowGrouping::Chain, -8, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        drawRow(100, 150, 9, 25);
        drawGlyph(100 + 9 * 25, 150 + c.dy);
        drawRow(100, 195, 30, 25);
        drawRow(100, 240, 30, 25);
        const std::string label = std::string(c.grouping == MrzRowGrouping::ByLine ? "by line" : "chain") +
                                  ", dy " + std::to_string(c.dy);
        EXPECT_EQ(RunMrzOcr(c.grouping), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.rows) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.counts[0], c.rows == 3 ? 9 : 30) << label;
        for (int r = 1; r < c.rows; ++r)
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 30) << label << " row " << r;
    }
}

TEST_F(MrzSegmentation, a_short_line_ends_before_pieces_that_do_not_step_on_as_a_line_or_a_sliver_of_one)
{
    // A 9/30/30 zone at a pitch of 25 and, after the row of 9, pieces of the
    // background at its height that the row grouping takes into it. Fourteen
    // narrow pieces half a pitch off the columns are more than half the
    // columns a row of 30 has past the 9: by their number alone they could
    // be the rest of a line of 30 that lost a character. Stepping on by 12
    // and 36 columns by turns they are no line, and the reading's short line
    // ends before them; stepping on by the pitch they may be one, and the
    // lowest row of 30 is left alone, as it is by the trainer's grouping.
    // Two pieces whose boxes overlap, the first trimmed back to the two
    // columns before the second (less than a third of a character's width),
    // that sliver standing in the tenth column: the reading's line ends
    // before it too.
    enum Ground { kPieces, kPiecesByThePitch, kSliver };
    struct Case {
        Ground ground;
        MrzRowGrouping grouping;
        int rows; // selected
    } cases[] = {
        {kPieces, MrzRowGrouping::ByLine, 3}, {kPiecesByThePitch, MrzRowGrouping::ByLine, 1},
        {kPieces, MrzRowGrouping::Chain, 1},  {kSliver, MrzRowGrouping::ByLine, 3},
        {kSliver, MrzRowGrouping::Chain, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        drawRow(100, 150, 9, 25);
        if (c.ground == kSliver) {
            // A post with a bar along its top, and a post with a bar along its
            // bottom reaching back under the first bar: boxes 331-350 and
            // 343-362, their ink apart.
            fillRect(331, 150, 4, 24, kInk);
            fillRect(331, 150, 20, 3, kInk);
            fillRect(359, 150, 4, 24, kInk);
            fillRect(343, 171, 20, 3, kInk);
        } else {
            for (int k = 0, x = 100 + 9 * 25 + 12; k < 14; ++k) {
                drawGlyph(x, 150, 7, 24);
                x += c.ground == kPiecesByThePitch ? 25 : k % 2 == 0 ? 12 : 36;
            }
        }
        drawRow(100, 195, 30, 25);
        drawRow(100, 240, 30, 25);
        const char* ground = c.ground == kPieces ? "pieces" : c.ground == kSliver ? "sliver" : "by the pitch";
        const std::string label =
            std::string(ground) + (c.grouping == MrzRowGrouping::ByLine ? ", by line" : ", chain");
        EXPECT_EQ(RunMrzOcr(c.grouping), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.rows) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.counts[0], c.rows == 3 ? 9 : 30) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][c.rows == 3 ? 8 : 29].left, c.rows == 3 ? 300 : 825) << label;
        for (int r = 1; r < c.rows; ++r)
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 30) << label << " row " << r;
    }
}

TEST_F(MrzSegmentation, a_zone_character_joined_to_a_stroke_of_the_ground_is_cut_where_the_stroke_leaves_its_cell)
{
    // A 9/30/30 zone at a pitch of `pitch` whose character in column 20 of a
    // line of 30 is joined to a stroke of the ground three columns wide:
    // running on 50 rows below the last line, or up to a dark surround above
    // the zone (the window's top rows). The blob is too tall for the blob
    // filter and the line is a character short (at a pitch of 25 the gap of
    // two pitches parts it into two rows): the zone's format is not found,
    // only the lowest line. The reading cuts the blob at the line's height in
    // the empty cell, where the stroke leaves it: the line has its 30 boxes,
    // the cut one over the character alone. A bar wider than a third of the
    // pitch is no stroke leaving a character (the cell is part of other ink),
    // a stroke crossing an empty cell is no character, and the trainer's
    // grouping leaves the stroke: the lowest line alone, as before.
    enum Ink { kStrokeBelow, kStrokeToSurround, kBarBelow, kStrokeAcross };
    struct Case {
        const char* what;
        Ink ink;
        MrzRowGrouping grouping;
        int pitch;
        int rows; // selected
    } cases[] = {
        {"a stroke below", kStrokeBelow, MrzRowGrouping::ByLine, 23, 3},
        {"a stroke below, the line parted", kStrokeBelow, MrzRowGrouping::ByLine, 25, 3},
        {"a stroke up to the surround", kStrokeToSurround, MrzRowGrouping::ByLine, 23, 3},
        {"a stroke up to the surround, the line parted", kStrokeToSurround, MrzRowGrouping::ByLine, 26, 3},
        {"a bar below", kBarBelow, MrzRowGrouping::ByLine, 23, 1},
        {"a stroke across an empty cell", kStrokeAcross, MrzRowGrouping::ByLine, 23, 1},
        {"a stroke below, chain", kStrokeBelow, MrzRowGrouping::Chain, 23, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 260, 0, 1280);
        fillRect(0, 100, 1280, 20, kInk);
        const int line = c.ink == kStrokeToSurround ? 1 : 2;
        const int x = 100 + 20 * c.pitch;
        const int y = line == 1 ? 195 : 240;
        drawRow(100, 150, 9, c.pitch);
        for (int r = 1; r <= 2; ++r)
            for (int i = 0; i < 30; ++i)
                if (c.ink != kStrokeAcross || r != line || i != 20)
                    drawGlyph(100 + i * c.pitch, r == 1 ? 195 : 240);
        if (c.ink == kStrokeToSurround)
            fillRect(x + 5, 120, 3, y - 120, kInk);
        else if (c.ink == kStrokeAcross)
            fillRect(x + 5, y - 20, 3, 94, kInk);
        else
            fillRect(x + 6 - (c.ink == kBarBelow ? 5 : 1), y + 24, c.ink == kBarBelow ? 10 : 3, 50, kInk);
        EXPECT_EQ(RunMrzOcr(c.grouping), kMrzSegmentRowsFound) << c.what;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.rows) << c.what;
        EXPECT_EQ(g_MrzOcr.rowTable.counts[0], c.rows == 3 ? 9 : 30) << c.what;
        if (c.rows != 3)
            continue;
        for (int r = 1; r < 3; ++r)
            ASSERT_EQ(g_MrzOcr.rowTable.counts[r], 30) << c.what << " row " << r;
        const MrzCharBox& b = g_MrzOcr.rowTable.boxes[line][20];
        EXPECT_EQ(b.left, x) << c.what;
        EXPECT_EQ(b.right, x + 13) << c.what;
        EXPECT_EQ(b.top, y) << c.what;
        EXPECT_EQ(b.bottom, y + 23) << c.what;
        EXPECT_EQ(b.character, '*') << c.what;
        EXPECT_EQ(b.row, line) << c.what;
    }
}

TEST_F(MrzSegmentation, a_zone_line_with_stray_boxes_wins_over_a_background_row_of_a_short_layout_above_it)
{
    // A one-line zone of 30 at a pitch of 25 with a stray box 45 columns
    // beyond either end (32 boxes: no format as it stands), and a row of
    // eight blobs of a security background, which fits the one-line layout
    // of 8 without check digits. Without its stray boxes the zone line fits
    // the one-line format of 30, which has a check digit: below the row of
    // eight, that is the zone (a zone stands at the foot of its page). Above
    // a row of eight it gives way to it, as does a line of printed words
    // below it: 36 letters parted by spaces (words of 3, 12, 6, 12 and 3),
    // which lose the words at either end to the trimming and keep spaces.
    struct Case {
        int backgroundTop;
        bool words;
        int count; // of the row selected
        int top;
        int left;
    } cases[] = {{150, false, 30, 200, 100}, {250, false, 8, 250, 300}, {150, true, 8, 150, 300}};
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        drawRow(300, c.backgroundTop, 8, 25);
        if (c.words) {
            int x = 60;
            for (const int word : {3, 12, 6, 12, 3}) {
                drawRow(x, 200, word, 25);
                x += 25 * (word + 1);
            }
        } else {
            drawRow(100, 200, 30, 25);
            drawGlyph(100 - 45, 200);
            drawGlyph(100 + 29 * 25 + 45, 200);
        }
        const std::string label =
            "background row at " + std::to_string(c.backgroundTop) + (c.words ? ", printed words" : "");
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 1) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.counts[0], c.count) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].left, c.left) << label;
        EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].top, c.top) << label;
    }
}

TEST_F(MrzSegmentation, a_background_row_nearer_the_zone_than_its_short_line_is_no_line_of_it)
{
    // A 9/30/30 zone at a pitch of 25 and, between its row of 9 and its
    // first row of 30, a row of nine pieces of a security background:
    // nearer to the row of 30 than the row of 9 is, so the format search
    // would take it for the zone's first line. Pieces half as tall as the
    // characters (dashes), or as tall as a '<' but starting twelve columns
    // along the zone (its line work further on), are no line of the zone:
    // its lines are printed in one size and start in one column (the
    // reading's grouping: the trainer's bands hold a zone alone).
    struct Case {
        const char* name;
        int left;
        int height;
    } cases[] = {{"dashes in the zone's columns", 100, 12}, {"pieces further along", 400, 18}};
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 200, 0, 1280);
        drawRow(100, 150, 9, 25);
        for (int k = 0; k < 9; ++k)
            drawGlyph(c.left + 25 * k, 190 - c.height, 14, c.height);
        drawRow(100, 195, 30, 25);
        drawRow(100, 240, 30, 25);
        EXPECT_EQ(RunMrzOcr(MrzRowGrouping::ByLine), kMrzSegmentRowsFound) << c.name;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 3) << c.name;
        EXPECT_EQ(g_MrzOcr.rowTable.counts[0], 9) << c.name;
        EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].left, 100) << c.name;
        EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].top, 150) << c.name;
        for (int r = 1; r < 3; ++r)
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 30) << c.name << " row " << r;
    }
}

TEST_F(MrzSegmentation, rows_a_few_pixels_apart_are_no_lines_of_one_zone)
{
    // A one-line zone of 30 and, just under it, a background's pieces in two
    // rows 11 pixels apart (less than half a character's height), of 6 and
    // 11 pieces: their counts fit the two-line 6/11 layout, searched before
    // the zone of one line, and rows of that layout amid longer print are
    // taken for a page's labels and dropped with the zone. Rows that do not
    // stand one under the other are no lines: the zone of one line is found.
    SetMrzWindow(100, 250, 0, 1280);
    drawRow(100, 150, 30, 25);
    drawRow(100, 190, 6, 25);
    drawRow(400, 201, 11, 25);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound);
    EXPECT_FALSE(DropMrzRowsAmidPrint());
    ASSERT_EQ(mrzRowCount(), 1);
    EXPECT_EQ(mrzRowChars(0), 30);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].top, 150);
}

TEST_F(MrzSegmentation, pieces_before_a_zone_line_stepping_by_the_pitch_do_not_set_its_columns)
{
    // A zone of two lines of 44 at a pitch of 25. Before its first line (or
    // both), two pieces of a background as tall as a character step on by 22
    // (near the pitch) at another phase than the characters: eleven pixels
    // off their columns, and too near the line to stand apart from it. The
    // line has 46 boxes, which fits no format. The lines held to the columns
    // they share make the zone without the pieces: the columns are the
    // characters', not the pieces' (as the reading groups its rows).
    for (const bool beforeBoth : {false, true}) {
        SetUp();
        SetMrzWindow(100, 250, 0, 1280);
        for (int r = 0; r < 2; ++r) {
            drawRow(100, 150 + 45 * r, 44, 25);
            if (r == 0 || beforeBoth) {
                drawGlyph(100 - 32, 150 + 45 * r, 7, 24);
                drawGlyph(100 - 10, 150 + 45 * r, 7, 24);
            }
        }
        const std::string label = beforeBoth ? "pieces before both lines" : "pieces before the first line";
        EXPECT_EQ(RunMrzOcr(MrzRowGrouping::ByLine), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2) << label;
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], 44) << label << ", row " << r;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][0].left, 100) << label << ", row " << r;
            EXPECT_EQ(g_MrzOcr.rowTable.boxes[r][43].left, 100 + 43 * 25) << label << ", row " << r;
        }
    }
}

TEST_F(MrzSegmentation, a_zone_line_that_lost_a_character_in_specks_gets_a_box_for_its_ink)
{
    // Rows of a zone, one character of one line broken into two pieces (a
    // pale joint). Pieces less tall than a character go with the blob
    // filter: the line is a character short of the others and of the
    // zone's format (and a gap of two pitches of 25 or more in its middle
    // parts it into two rows). An upper piece of 12 rows stays as the
    // character's box, half its height; two such pieces stay at two
    // heights, the row grouping taking one and leaving the other alone or
    // parting the line at it. The rows held to the columns the
    // lines share give the cell a box over both pieces; a cell without ink
    // gets none, and the search then takes only the lowest line, as before.
    // On a turned zone (each character `rise` rows above the one before) the
    // cell's box is sought at its line's height where the cell stands, not at
    // the line's median height: near the ends of a long line that median
    // lies on the next line's characters.
    struct Case {
        int lines;
        int length;
        int line;   // the broken character's line
        int cell;   // and column
        bool ink;   // false: the cell is blank
        int rows;   // selected
        int pitch;
        int upper; // rows of the upper piece
        int lower; // and of the lower, two rows below it
        int rise = 0;
    } cases[] = {
        {3, 30, 0, 29, true, 3, 25, 11, 11},    {3, 30, 1, 0, true, 3, 25, 11, 11},
        {3, 30, 2, 14, true, 3, 23, 11, 11},    {3, 30, 2, 14, true, 3, 25, 11, 11},
        {2, 44, 1, 43, true, 2, 25, 11, 11},    {3, 30, 0, 29, false, 1, 25, 11, 11},
        {3, 30, 1, 7, true, 3, 25, 12, 10},     {2, 44, 0, 0, true, 2, 22, 12, 10},
        {3, 30, 1, 7, true, 3, 25, 12, 12},     {2, 44, 1, 1, true, 2, 25, 11, 11, 2},
        {2, 44, 0, 42, true, 2, 25, 11, 11, 2}, {2, 44, 1, 42, true, 2, 25, 11, 11, -2},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(50, 400, 0, 1280);
        for (int r = 0; r < c.lines; ++r) {
            for (int i = 0; i < c.length; ++i) {
                const int x = 100 + c.pitch * i;
                const int y = 200 + 45 * r - c.rise * i;
                if (r != c.line || i != c.cell)
                    drawGlyph(x, y);
                else if (c.ink) {
                    drawGlyph(x, y, 14, c.upper);
                    drawGlyph(x, y + c.upper + 2, 14, c.lower);
                }
            }
        }
        const std::string label = std::to_string(c.lines) + " x " + std::to_string(c.length) + ", line " +
                                  std::to_string(c.line) + ", cell " + std::to_string(c.cell) + ", pitch " +
                                  std::to_string(c.pitch) + ", upper " + std::to_string(c.upper) + ", rise " +
                                  std::to_string(c.rise) + (c.ink ? "" : ", blank");
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.rows) << label;
        for (int r = 0; r < c.rows; ++r)
            ASSERT_EQ(g_MrzOcr.rowTable.counts[r], c.length) << label << ", row " << r;
        if (!c.ink)
            continue;
        const MrzCharBox& b = g_MrzOcr.rowTable.boxes[c.line][c.cell];
        EXPECT_EQ(b.left, 100 + c.pitch * c.cell) << label;
        EXPECT_EQ(b.right, 100 + c.pitch * c.cell + 13) << label;
        EXPECT_EQ(b.top, 200 + 45 * c.line - c.rise * c.cell) << label;
        EXPECT_EQ(b.bottom, 200 + 45 * c.line - c.rise * c.cell + 23) << label; // within the row's height
        EXPECT_EQ(b.character, '*') << label;
    }
}

TEST_F(MrzSegmentation, the_pieces_of_a_turned_line_parted_at_a_lost_character_stand_as_one_line)
{
    // A zone of 2 x 44 at a pitch of 25, each character `rise` rows above the
    // one before, whose first line lost its 21st character to specks: the
    // gap of two pitches parts the line into two rows, of 20 and 23
    // characters. On a turned zone their middles lie 22 rises apart, a row's
    // height and more: the reading takes the line's middle where the other
    // piece stands, along the course of the one it holds, so the pieces stand
    // as one line and the lost character's cell gets a box over its ink.
    for (const int rise : {0, 1, -1}) {
        SetUp();
        SetMrzWindow(50, 400, 0, 1280);
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 44; ++i) {
                const int x = 100 + 25 * i;
                const int y = 220 + 60 * r - rise * i;
                if (r != 0 || i != 20) {
                    drawGlyph(x, y);
                } else {
                    drawGlyph(x, y, 14, 11);
                    drawGlyph(x, y + 13, 14, 11);
                }
            }
        const std::string label = "rise " + std::to_string(rise);
        EXPECT_EQ(RunMrzOcr(MrzRowGrouping::ByLine), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2) << label;
        for (int r = 0; r < 2; ++r)
            ASSERT_EQ(g_MrzOcr.rowTable.counts[r], 44) << label << ", row " << r;
        const MrzCharBox& b = g_MrzOcr.rowTable.boxes[0][20];
        EXPECT_EQ(b.left, 100 + 25 * 20) << label;
        EXPECT_EQ(b.right, 100 + 25 * 20 + 13) << label;
        EXPECT_EQ(b.top, 220 - rise * 20) << label;
        EXPECT_EQ(b.bottom, 220 - rise * 20 + 23) << label;
    }
}

TEST_F(MrzSegmentation, a_stroke_of_a_character_broken_apart_off_its_column_gives_way_to_the_cell_ink)
{
    // Rows of a zone at a pitch of 28, one character of one line broken
    // into its two upright strokes (a 'U' whose bowl thresholding lost): the
    // left one too narrow for the blob filter, the right one a full
    // character's height, six pixels off the cell's middle (within a
    // quarter pitch of it), the line's box in that cell. Taken as the
    // character it reads as an 'I' or a '1' and the zone's check fails: the
    // cell's box spans the ink of both strokes. A narrow character on its
    // column (the next one) keeps its own box.
    struct Case {
        int lines;
        int length;
        int line; // the broken character's line
        int cell; // and column
    } cases[] = {{2, 44, 1, 37}, {2, 44, 0, 3}, {3, 30, 2, 20}};
    // An upright stroke, its foot rounded.
    const auto stroke = [](int x, int y, int width) {
        fillRect(x, y, width, 24, kInk);
        setPixel(x, y + 23, kPaper);
        setPixel(x + width - 1, y + 23, kPaper);
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(50, 400, 0, 1280);
        for (int r = 0; r < c.lines; ++r)
            for (int i = 0; i < c.length; ++i) {
                const int x = 40 + 28 * i;
                const int y = 200 + 45 * r;
                if (r == c.line && i == c.cell) {
                    stroke(x - 1, y, 4);
                    stroke(x + 10, y, 6);
                } else if (r == c.line && i == c.cell + 1) {
                    stroke(x + 4, y, 6);
                } else {
                    drawGlyph(x, y);
                }
            }
        const std::string label = std::to_string(c.lines) + " x " + std::to_string(c.length) + ", line " +
                                  std::to_string(c.line) + ", cell " + std::to_string(c.cell);
        EXPECT_EQ(RunMrzOcr(MrzRowGrouping::ByLine), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.lines) << label;
        for (int r = 0; r < c.lines; ++r)
            ASSERT_EQ(g_MrzOcr.rowTable.counts[r], c.length) << label << ", row " << r;
        const int x = 40 + 28 * c.cell;
        const MrzCharBox& broken = g_MrzOcr.rowTable.boxes[c.line][c.cell];
        EXPECT_EQ(broken.left, x - 1) << label;
        EXPECT_EQ(broken.right, x + 15) << label;
        const MrzCharBox& narrow = g_MrzOcr.rowTable.boxes[c.line][c.cell + 1];
        EXPECT_EQ(narrow.left, x + 28 + 4) << label;
        EXPECT_EQ(narrow.right, x + 28 + 9) << label;
    }
}

TEST_F(MrzSegmentation, a_zone_held_to_its_columns_wins_over_a_row_below_of_a_format_without_check_digits)
{
    // Three lines of 30, one character of each line broken into pieces
    // less tall than a character (each line a character short, parted in
    // two at the gap), and below the zone a row of nine blobs of the
    // ground, which fits a one-line format without check digits. The zone
    // held to its columns has check digits to judge it and wins over that
    // row, though the row stands lower; with the lines whole the search
    // takes the zone as the rows stand.
    for (const bool broken : {true, false}) {
        SetUp();
        SetMrzWindow(50, 400, 0, 1280);
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 30; ++i) {
                const int x = 100 + 25 * i;
                const int y = 150 + 45 * r;
                if (broken && i == 13 + r) {
                    drawGlyph(x, y, 14, 11);
                    drawGlyph(x, y + 13, 14, 11);
                } else {
                    drawGlyph(x, y);
                }
            }
        drawRow(300, 300, 9, 25);
        const std::string label = broken ? "broken" : "whole";
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound) << label;
        const MrzRowTable& table = g_MrzOcr.rowTable;
        ASSERT_EQ(table.rowCount, 3) << label;
        for (int r = 0; r < 3; ++r) {
            ASSERT_EQ(table.counts[r], 30) << label << ", row " << r;
            EXPECT_EQ(table.boxes[r][0].top, 150 + 45 * r) << label << ", row " << r;
        }
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(table.boxes[r][13 + r].left, 100 + 25 * (13 + r)) << label << ", row " << r;
            EXPECT_EQ(table.boxes[r][13 + r].bottom, 150 + 45 * r + 23) << label << ", row " << r;
        }
    }
}

// Paints rows of paper `tall` pixels tall across a character drawn at (x, y),
// `every` rows apart from its `first` row on, each with at least a stroke's
// three rows of ink below it: the light lines of a print's dot screen or of
// an inkjet's banding.
void cutByPaperLines(int x, int y, int first, int every, int tall, int w = 14, int h = 24)
{
    for (int row = first; row + tall + 3 <= h; row += every)
        fillRect(x, y + row, w, tall, kPaper);
}

// Ink of grey `ink` in the outline of a w x h box at (x, y), 3 pixels thick,
// as thresholding leaves it in the labels (0 ink, 1 paper) and in the grey
// store; and rows of paper of grey `paper` across it from its row `first`
// on, `tall` rows each, `every` rows apart, each with at least three rows of
// ink below it (none when `tall` is 0).
void paintGlyph(int x, int y, int w, int h, uint8_t ink, int first = 0, int every = 1, int tall = 0,
                uint8_t paper = kPaper)
{
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            const int row = yy - y;
            const int start = row - (row - first) % every;
            const bool line = tall > 0 && row >= first && row - start < tall && start + tall + 3 <= h;
            const bool outline = xx < x + 3 || xx >= x + w - 3 || row < 3 || row >= h - 3;
            labelAt(xx, yy) = outline && !line ? 0 : 1;
            setPixel(xx, yy, outline && !line ? ink : line ? paper : kPaper);
        }
}

TEST_F(MrzSegmentation, pieces_of_a_character_parted_by_one_or_two_rows_of_paper_are_one_component)
{
    // Each case paints what it says at (300, 200) in a window whose labels
    // are all paper but for it; the components after the join, and the box
    // of the first (the topmost piece's).
    struct Case {
        const char* what;
        void (*paint)();
        int components;
        int left, right, top, bottom;
    } cases[] = {
        {"a character cut by rows of paper one pixel tall", [] { paintGlyph(300, 200, 14, 24, kInk, 7, 8, 1); }, 1,
         300, 313, 200, 223},
        {"a character cut by rows of paper two pixels tall", [] { paintGlyph(300, 200, 14, 24, kInk, 7, 9, 2); },
         1, 300, 313, 200, 223},
        {"a character cut by a row lighter than its ink by a little more than a tile's contrast",
         [] { paintGlyph(300, 200, 14, 24, kInk, 11, 24, 1, kInk + kMrzMinTileRange + 1); }, 1, 300, 313, 200, 223},
        {"a character cut by a row of paper three pixels tall", [] { paintGlyph(300, 200, 14, 24, kInk, 10, 24, 3); },
         2, 300, 313, 200, 209},
        {"pieces a row apart, taller together than a character",
         [] {
             paintGlyph(300, 200, 14, 20, kInk);
             paintGlyph(300, 221, 14, 20, kInk);
         },
         2, 300, 313, 200, 219},
        {"pieces of a light ground, a row apart",
         [] { paintGlyph(300, 200, 14, 24, 150, 11, 24, 1, 150 + kMrzMinTileRange); }, 2, 300, 313, 200, 210},
        {"a piece of a light ground a row above a character",
         [] {
             paintGlyph(300, 200, 8, 9, 150);
             paintGlyph(300, 210, 14, 24, kInk);
         },
         2, 300, 307, 200, 208},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(50, 400, 1, 1278);
        const MrzWindow& w = g_MrzOcr.window;
        for (int x = w.left - 1; x <= w.right + 1; ++x)
            for (int y = w.top - 1; y <= w.bottom + 1; ++y)
                labelAt(x, y) = 1;
        c.paint();
        int count = 0;
        LabelMrzComponents(count);
        JoinMrzPiecesAcrossPaperRows(count, 25, 35);
        ASSERT_EQ(count, c.components) << c.what;
        const MrzComponent& first = component(0);
        EXPECT_EQ(first.left, c.left) << c.what;
        EXPECT_EQ(first.right, c.right) << c.what;
        EXPECT_EQ(first.top, c.top) << c.what;
        EXPECT_EQ(first.bottom, c.bottom) << c.what;
        // The joined component holds every pixel of its pieces, and its
        // label marks them all: the blob filter erases it whole.
        int ink = 0;
        for (int x = first.left; x <= first.right; ++x)
            for (int y = first.top; y <= first.bottom; ++y)
                if ((labelAt(x, y) & 1) == 0) {
                    ++ink;
                    EXPECT_EQ(labelAt(x, y), 2 * first.label) << c.what << " at " << x << "," << y;
                }
        EXPECT_EQ(first.pixelCount, ink) << c.what;
    }
}

TEST_F(MrzSegmentation, a_zone_cut_by_the_light_lines_of_a_dot_screen_is_read_whole)
{
    // A zone of two lines of 44 whose every character the light rows of the
    // print cut into pieces less tall than the blob filter keeps: the
    // reading joins them again; the trainer's grouping, whose
    // tables are made from clean print, leaves the pieces as they are.
    for (const MrzRowGrouping grouping : {MrzRowGrouping::ByLine, MrzRowGrouping::Chain}) {
        SetUp();
        SetMrzWindow(50, 400, 0, 1280);
        for (int line = 0; line < 2; ++line)
            for (int i = 0; i < 44; ++i) {
                const int x = 100 + 25 * i, y = 200 + 45 * line;
                drawGlyph(x, y);
                cutByPaperLines(x, y, 6 + (i + line) % 3, 8, 1 + i % 2);
            }
        const bool reading = grouping == MrzRowGrouping::ByLine;
        RunMrzOcr(grouping);
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, reading ? 2 : 0);
        for (int line = 0; line < g_MrzOcr.rowTable.rowCount; ++line) {
            ASSERT_EQ(g_MrzOcr.rowTable.counts[line], 44);
            for (int i = 0; i < 44; ++i) {
                const MrzCharBox& b = g_MrzOcr.rowTable.boxes[line][i];
                EXPECT_EQ(b.left, 100 + 25 * i) << line << "," << i;
                EXPECT_EQ(b.width, 14) << line << "," << i;
                EXPECT_EQ(b.top, 200 + 45 * line) << line << "," << i;
                EXPECT_EQ(b.height, 24) << line << "," << i;
            }
        }
    }
}

TEST_F(MrzSegmentation, a_zone_is_not_stretched_past_its_print_over_ink_beyond_it)
{
    // Two lines of 34 and, beyond them, the ground's pattern: ink that makes
    // no box (pieces less tall than a character) in the next cell of both
    // lines, then a box in the first line and ink in the second. The lines
    // are a zone of 34, the stray box left out; held to a zone of 36, the
    // column past the print, where no line has a box, would take that ink as
    // characters. When the first line prints 36 characters, every column
    // holds a box, and the second line's last cells are its own characters
    // broken into specks.
    for (const int firstLine : {34, 36}) {
        SetUp();
        SetMrzWindow(100, 300, 0, 1280);
        for (int r = 0; r < 2; ++r) {
            const int y = 150 + 45 * r;
            for (int i = 0; i < 36; ++i) {
                const int x = 100 + 25 * i;
                if (i < 34 || (r == 0 && (i < firstLine || i == 35))) {
                    drawGlyph(x, y);
                } else {
                    drawGlyph(x, y, 14, 11);
                    drawGlyph(x, y + 13, 14, 11);
                }
            }
        }
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound) << firstLine;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2) << firstLine;
        EXPECT_EQ(g_MrzOcr.rowTable.counts[0], firstLine);
        EXPECT_EQ(g_MrzOcr.rowTable.counts[1], firstLine);
    }
}

TEST_F(MrzSegmentation, the_rows_of_a_format_are_selected_from_the_bottom)
{
    // Two rows of 44 under a row of 12 and a row of 44: the lowest two win.
    SetMrzWindow(100, 280, 0, 1280);
    drawRow(200, 110, 12);
    drawRow(100, 150, 44, 25);
    drawRow(100, 200, 44, 25);
    drawRow(100, 250, 44, 25);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound);
    ASSERT_EQ(g_MrzOcr.rowTable.rowCount, 2);
    EXPECT_EQ(g_MrzOcr.rowTable.counts[0], 44);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].top, 200);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[1][0].top, 250);
    EXPECT_EQ(g_MrzOcr.rowTable.counts[2], 0);
}

TEST_F(MrzSegmentation, the_lines_of_a_format_stand_no_further_apart_than_a_zones_lines)
{
    // Rows at a pitch of 25 (top, length): two rows of 36 with a row of
    // other print between them (a page's labels, 3.6 pitches apart) fit the
    // two lines of 36 as well as the zone of 2 x 44 below them does; a
    // zone's lines stand at most three pitches apart, so the zone is taken.
    // Lines at the passports' widest spacing (2.4 pitches) stay a zone, and
    // two rows of 36 one under the other give way to the longer zone below.
    struct Case {
        std::vector<std::pair<int, int>> rows;
        std::vector<int> selected;
    } cases[] = {
        {{{110, 36}, {155, 12}, {200, 36}, {260, 44}, {305, 44}}, {44, 44}},
        {{{110, 36}, {155, 12}, {200, 36}, {260, 44}, {320, 44}}, {44, 44}},
        {{{110, 36}, {155, 36}, {260, 44}, {305, 44}}, {44, 44}},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 280, 0, 1280);
        for (const auto& row : c.rows)
            drawRow(100, row.first, row.second, 25);
        const std::string label = ::testing::PrintToString(c.rows);
        EXPECT_EQ(RunMrzOcr(MrzRowGrouping::ByLine), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.selected.size()) << label;
        for (size_t r = 0; r < c.selected.size(); ++r)
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], c.selected[r]) << label << " row " << r;
        EXPECT_EQ(g_MrzOcr.rowTable.boxes[0][0].top, c.rows[c.rows.size() - 2].first) << label;
    }
}

TEST_F(MrzSegmentation, rows_of_a_format_without_check_digits_give_way_to_a_checked_zone_below_and_amid_longer_print_are_no_zone)
{
    // Rows of 6 and 11 characters (a page's labels, "EXPIRY" over
    // "NATIONALITY") fit the two-line 6/11 layout, which has no check digit,
    // and a two-line format is searched before one of one line. A row of 30
    // below them (a one-line zone with a check digit) is the zone; one above
    // them is not. The segmentation takes rows of a format without check
    // digits all the same (what reads rows whatever they fit harvests their
    // characters); the reading drops them (two or three lines, all shorter
    // than a zone line) when a row at least as long as their shortest line
    // stands below them, or above them within three pitches of their first
    // line. Rows of a checked format, a lone row, rows of the 9/30/30 layout
    // (which hold a zone line's length) and rows with only shorter print near
    // them or a longer row at the height of a line (the rest of a line that
    // came apart) stay.
    struct Case {
        std::vector<int> lengths;  // top to bottom, 45 pixels apart at a pitch of 25; 0: no row
        std::vector<int> selected; // by the segmentation
        bool dropped;              // by the reading
        int besideFirst = 0;       // a row of as many at the first row's height, 12 pitches to its right
    } cases[] = {
        {{6, 11, 30}, {30}, false},
        {{6, 11, 6, 9, 30}, {30}, false},
        {{6, 11, 30, 40}, {30}, false},
        {{6, 11}, {6, 11}, false},
        {{6, 11, 5}, {6, 11}, false},
        {{4, 6, 11, 5}, {6, 11}, false},
        {{12, 0, 0, 6, 11}, {6, 11}, false},
        {{9, 30, 30, 40}, {9, 30, 30}, false},
        {{9, 12}, {9}, false},
        {{6, 11}, {6, 11}, false, 20},
        {{6, 11, 5}, {6, 11}, false, 20},
        {{6, 11, 40}, {6, 11}, true},
        {{6, 11, 38, 24, 40}, {6, 11}, true},
        {{6, 11, 6}, {6, 11}, true},
        {{7, 6, 11}, {6, 11}, true},
        {{30, 6, 11}, {6, 11}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMrzWindow(100, 400, 0, 1280);
        for (size_t r = 0; r < c.lengths.size(); ++r)
            drawRow(100, 120 + 45 * static_cast<int>(r), c.lengths[r], 25);
        drawRow(100 + 25 * (c.lengths[0] + 12), 120, c.besideFirst, 25);
        const std::string label = ::testing::PrintToString(c.lengths) + " beside " + std::to_string(c.besideFirst);
        EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound) << label;
        ASSERT_EQ(g_MrzOcr.rowTable.rowCount, c.selected.size()) << label;
        for (size_t r = 0; r < c.selected.size(); ++r)
            EXPECT_EQ(g_MrzOcr.rowTable.counts[r], c.selected[r]) << label << " row " << r;
        EXPECT_EQ(DropMrzRowsAmidPrint(), c.dropped) << label;
        EXPECT_EQ(mrzRowCount(), c.dropped ? 0 : static_cast<int>(c.selected.size())) << label;
        EXPECT_EQ(mrzRowChars(0), c.dropped ? 0 : c.selected[0]) << label;
    }
}

TEST_F(MrzSegmentation, a_line_through_the_last_row_fails_the_ink_check)
{
    SetMrzWindow(100, 200, 0, 1280);
    drawRow(100, 150, 30);
    // The last row: a first character four rows taller, and a line along its
    // top that touches no other character (a filtered blob too wide to be
    // a character, which stays ink).
    drawGlyph(100, 196, 14, 28);
    drawRow(120, 200, 29);
    fillRect(300, 196, 400, 3, kInk);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentLastRowInk);
}

TEST_F(MrzSegmentation, isolated_blobs_opening_too_many_rows_fail)
{
    // 21 x 24 blobs 60 columns and 40 rows apart: each opens a row of its own.
    for (int y = 10; y + 30 < 960; y += 40)
        for (int x = 10; x + 20 < 1280; x += 60)
            drawGlyph(x, y);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentFailed);
}

TEST_F(MrzSegmentation, more_than_511_characters_fail_at_the_pitch)
{
    // 13 rows of 40: 520 character-sized blobs.
    for (int r = 0; r < 13; ++r)
        drawRow(100, 40 + r * 44, 40);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentFailed);
    EXPECT_EQ(g_MrzOcr.rowTable.rowCount, 0);
    // 12 rows of 40 are read.
    fillGrey(kPaper);
    for (int r = 0; r < 12; ++r)
        drawRow(100, 40 + r * 44, 40);
    FrameStores::Instance().ClearLabels();
    InitMrzWindow(1280, 960);
    EXPECT_EQ(RunMrzOcr(), kMrzSegmentRowsFound);
    EXPECT_EQ(g_MrzOcr.rowTable.rowCount, 12);
}

TEST_F(MrzSegmentation, labelling_stops_when_the_labels_run_out)
{
    for (int y = 1; y + 2 < FrameStores::kHeight; y += 4)
        for (int x = 1; x + 2 < FrameStores::kWidth; x += 4)
            fillRect(x, y, 2, 2, kInk);
    InitMrzWindow(2048, 1536);
    ThresholdMrzTiles();
    int count = 0;
    EXPECT_TRUE(LabelMrzComponents(count));
    EXPECT_EQ(count, 32766);
    EXPECT_EQ(component(32765).label, 0x7FFF);
    // The scan stopped in the first line of the last row of blobs it reached:
    // the blobs of that row have only that line.
    EXPECT_EQ(component(0).pixelCount, 4);
    EXPECT_EQ(component(32765).pixelCount, 2);
}

TEST_F(MrzSegmentation, ink_rows_gathered_by_vector_are_each_labels_bit)
{
    // Windows narrower and wider than a group of sixteen columns, starting
    // off a multiple of sixteen, with row counts around the eight of a
    // vector, at the image's corners; labels of any value (ink where bit 0
    // is clear). Both roads give each pixel's bit.
    struct Window {
        int firstRow, rowCount, firstColumn, columnCount;
    } windows[] = {
        {0, 1, 0, 1},     {5, 7, 3, 15},     {5, 8, 16, 16},    {9, 9, 7, 17},       {100, 33, 61, 64},
        {200, 40, 3, 65}, {300, 17, 100, 200}, {943, 17, 1079, 201}, {0, 960, 0, 1280},
    };
    uint32_t state = 61;
    uint16_t* const labels = FrameStores::Instance().Labels();
    for (size_t i = 0; i < FrameStores::kLabelCount; ++i) {
        state = state * 1664525u + 1013904223u;
        labels[i] = static_cast<uint16_t>(state >> 16);
    }
    for (const Window& window : windows) {
        SCOPED_TRACE(testing::Message() << window.columnCount << " x " << window.rowCount << " at "
                                        << window.firstColumn << ", " << window.firstRow);
        SetMrzWindow(window.firstRow, window.rowCount, window.firstColumn, window.columnCount);
        for (const MrzInkRoad road : {MrzInkRoad::Plain, MrzInkRoad::Vector}) {
            GatherMrzInkRows(road);
            int wrong = 0;
            for (int r = 0; r < window.rowCount; ++r)
                for (int c = 0; c < window.columnCount; ++c)
                    wrong += MrzInkAt(c, r) != ((labelAt(window.firstColumn + c, window.firstRow + r) & 1) == 0);
            EXPECT_EQ(wrong, 0) << (road == MrzInkRoad::Vector ? "vector" : "plain");
        }
    }
}

TEST_F(MrzSegmentation, a_tile_column_with_ink_only_at_its_bottom_ends)
{
    // One tile column: every search of the lower half looks upward only and
    // finds nothing; the tiles keep threshold 0 (background).
    SetMrzWindow(100, 64, 100, 16);
    fillRect(100, 160, 16, 4, kInk);
    ThresholdMrzTiles();
    EXPECT_EQ(labelAt(105, 130), 1);
    EXPECT_EQ(labelAt(105, 161), 0);
}

// What a run leaves behind: its status, the label buffer, the component
// table and the row table.
struct RunTrace {
    uint8_t status = 0;
    std::vector<uint16_t> labels;
    std::vector<uint8_t> components;
    std::vector<uint8_t> rows;

    bool operator==(const RunTrace&) const = default;
};

// One reading run of the decode driver over a window: the row table empty;
// the labels the last run wrote are left to the tile thresholds to clear.
RunTrace runOver(int firstRow, int rowCount, int firstColumn, int columnCount)
{
    ClearOcrState();
    SetMrzWindow(firstRow, rowCount, firstColumn, columnCount);
    RunTrace t;
    t.status = RunMrzOcr();
    const uint16_t* labels = FrameStores::Instance().Labels();
    t.labels.assign(labels, labels + FrameStores::kLabelCount);
    const auto* components = reinterpret_cast<const uint8_t*>(g_MrzOcr.components);
    t.components.assign(components, components + sizeof(g_MrzOcr.components));
    const auto* rows = reinterpret_cast<const uint8_t*>(&g_MrzOcr.rowTable);
    t.rows.assign(rows, rows + sizeof(g_MrzOcr.rowTable));
    return t;
}

TEST_F(MrzSegmentation, a_run_reads_the_same_after_a_larger_or_a_smaller_one)
{
    struct Frame {
        const char* name;
        void (*draw)();
    };
    // Twelve rows of characters under a speckled field of many small blobs:
    // the whole image labels far more blobs, over far more tiles and pixels,
    // than a window of two rows.
    const Frame rowsAndSpeckles{"rows and speckles", [] {
                                    fillGrey(kPaper);
                                    for (int r = 0; r < 12; ++r)
                                        drawRow(100, 300 + r * 44, 40);
                                    for (int y = 20; y < 260; y += 5)
                                        for (int x = 20; x < 1260; x += 5)
                                            fillRect(x, y, 2, 3, kInk);
                                }};
    // Black and white stripes: every tile has the widest range.
    const Frame stripes{"stripes", [] {
                            for (int y = 0; y < 960; ++y)
                                std::memset(grey() + static_cast<size_t>(y) * FrameStores::kGreyStride,
                                            (y / 2) % 2 ? 255 : 0, 1280);
                        }};
    // A flat grey just above the threshold of a character beside it: a tile
    // without contrast of its own reads paper or ink by the threshold it
    // takes from elsewhere, and a narrow window's search for one looks past
    // its last tile column.
    const Frame faint{"faint grey", [] {
                          fillGrey(124);
                          fillRect(648, 400, 16, 24, kPaper);
                          fillRect(652, 404, 8, 16, kInk);
                      }};
    struct Window {
        const char* name;
        const Frame* frame;
        int firstRow, rowCount, firstColumn, columnCount;
    } windows[] = {
        {"the whole image", &rowsAndSpeckles, 0, 960, 0, 1280},
        {"two rows", &rowsAndSpeckles, 428, 90, 60, 900},
        {"a corner of speckles", &rowsAndSpeckles, 10, 60, 1100, 180},
        {"the whole image", &stripes, 0, 960, 0, 1280},
        {"a narrow column", &faint, 300, 240, 600, 64},
        // At the image's edges (the frame drawn inside the window), beyond
        // them (held to the image), and windows of no rows or one column.
        {"the top left corner", &rowsAndSpeckles, 0, 70, 0, 300},
        {"past the bottom right corner", &rowsAndSpeckles, 900, 200, 1000, 400},
        {"no rows", &rowsAndSpeckles, 400, -6, 100, 500},
        {"the last column", &stripes, 100, 300, 1279, 1},
    };
    const auto alone = [](const Window& w) {
        w.frame->draw();
        FrameStores::Instance().ClearLabels();
        std::memset(g_MrzOcr.components, 0, sizeof(g_MrzOcr.components));
        return runOver(w.firstRow, w.rowCount, w.firstColumn, w.columnCount);
    };
    for (const Window& first : windows)
        for (const Window& second : windows) {
            SCOPED_TRACE(std::string(second.name) + " of " + second.frame->name + " after " + first.name + " of " +
                         first.frame->name);
            const RunTrace expected = alone(second);
            alone(first);
            second.frame->draw();
            const RunTrace after = runOver(second.firstRow, second.rowCount, second.firstColumn, second.columnCount);
            EXPECT_EQ(after.status, expected.status);
            EXPECT_TRUE(after == expected);
        }
}

TEST_F(MrzSegmentation, hostile_images_end_with_a_status)
{
    struct Case {
        const char* name;
        int width, height;
        void (*draw)();
    } cases[] = {
        {"all black", 1280, 960, [] { fillGrey(0); }},
        {"all white", 1280, 960, [] { fillGrey(255); }},
        {"noise", 1280, 960,
         [] {
             uint32_t state = 12345;
             for (size_t i = 0; i < FrameStores::kGreyBytes; ++i) {
                 state = state * 1664525u + 1013904223u;
                 grey()[i] = static_cast<uint8_t>(state >> 24);
             }
         }},
        {"checkerboard", 1280, 960,
         [] {
             for (int y = 0; y < FrameStores::kHeight; ++y)
                 for (int x = 0; x < FrameStores::kWidth; ++x)
                     setPixel(x, y, (x + y) % 2 ? 255 : 0);
         }},
        {"coarse checkerboard", 1280, 960,
         [] {
             for (int y = 0; y < FrameStores::kHeight; ++y)
                 for (int x = 0; x < FrameStores::kWidth; ++x)
                     setPixel(x, y, ((x / 12) + (y / 20)) % 2 ? 255 : 0);
         }},
        {"tiny blobs", 2048, 1536,
         [] {
             fillGrey(kPaper);
             for (int y = 1; y + 2 < FrameStores::kHeight; y += 4)
                 for (int x = 1; x + 2 < FrameStores::kWidth; x += 4)
                     fillRect(x, y, 2, 2, kInk);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.draw();
        FrameStores::Instance().ClearLabels();
        ClearOcrState();
        InitMrzWindow(c.width, c.height);
        EXPECT_TRUE(validStatus(RunMrzOcr()));
        expectBoundedTable();
    }
}

} // namespace
