#include "FrameStores.h"
#include "MrzCharGrid.h"
#include "MrzClassTables.h"
#include "MrzClassify.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"
#include "MrzReadCharacters.h"
#include "MrzTrainedTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kPaper = 200;
constexpr uint8_t kInk = 40;

int cellIndex(int x, int y) { return x * kMrzGridSize + y; }

// A small hand-made set of tables: features, prototypes, pair entries and
// models, regions. Everything not set is zero.
struct TinyTables {
    MrzFeatureTable features{};
    std::vector<MrzPrototype> prototypes;
    std::vector<MrzPairEntry> pairs;
    // Model 0: up to five stumps, stump k on region k + 1 (one cell each).
    int32_t stumpCount = 5;
    int32_t region[5] = {1, 2, 3, 4, 5};
    int32_t weightOffset[5] = {0, 1, 2, 3, 4};
    int32_t means[5] = {};
    int32_t threshold[5] = {5, 5, 5, 5, 5};
    int32_t pixelOffset[5] = {};
    int32_t secondSetOffset[5] = {};
    int32_t groupCount[5] = {};
    int32_t patternOffset[5] = {};
    uint16_t pixels[64] = {};
    uint16_t patterns[4] = {};
    int8_t weights[64] = {10, 10, 10, 10, 10};
    MrzPairModel model{};
    MrzRegionTable regions{};
    MrzClassTables tables{};

    TinyTables()
    {
        prototypes.reserve(16); // references to prototypes stay valid while adding
        model = MrzPairModel{&stumpCount, region,  weightOffset, means,    means,   threshold,
                             pixelOffset, secondSetOffset, groupCount, patternOffset, pixels,
                             patterns,    weights, nullptr,      nullptr,  nullptr, nullptr};
        for (int k = 0; k < 5; ++k) {
            regions.counts[k] = 1;
            regions.offsets[k] = k;
            regions.cells[k] = static_cast<uint16_t>(100 + k);
        }
    }

    // Feature k (0-based) weighs the given cells by weight.
    void Feature(int k, const std::vector<int>& cells, int8_t weight)
    {
        for (size_t i = 0; i < cells.size() && i < kMrzFeaturePairs; ++i) {
            features.cells[k * kMrzFeaturePairs + i] = static_cast<uint16_t>(cells[i]);
            features.weights[k * kMrzFeaturePairs + i] = weight;
        }
    }

    MrzPrototype& Prototype(char c)
    {
        MrzPrototype p{};
        p.character = static_cast<uint8_t>(c);
        p.gateFeature = 1;
        p.gateBase = 1000;
        p.multiplier = 1;
        p.acceptLimit = 100;
        prototypes.push_back(p);
        return prototypes.back();
    }

    // A prototype of c over feature 1 alone, its mean there given: a grid's
    // distance is the square of its feature's difference from the mean.
    MrzPrototype& PrototypeAt(char c, int32_t mean, int32_t acceptLimit = 100)
    {
        MrzPrototype& p = Prototype(c);
        p.means[0] = mean;
        p.weights[0] = 32;
        p.acceptLimit = acceptLimit;
        return p;
    }

    // Feature 1 over 64 cells, which an all-paper grid reads as -64, and a
    // prototype whose mean stands offset from it: its distance is the square.
    MrzPrototype& PrototypeOffFromPaper(char c, int offset)
    {
        std::vector<int> cells;
        for (int i = 0; i < 64; ++i)
            cells.push_back(i);
        Feature(0, cells, 1);
        return PrototypeAt(c, -64 + offset);
    }

    // The pair model of a and b (model 0), enabled.
    void Pair(char a, char b)
    {
        pairs.push_back({static_cast<uint8_t>(std::min(a, b)), static_cast<uint8_t>(std::max(a, b)), 0, 1});
    }

    void Install()
    {
        const int n = static_cast<int>(prototypes.size());
        tables = MrzClassTables{&features, prototypes.data(), n, {{0, n - 1}, {0, -1}, {0, -1}, {0, -1}},
                                pairs.data(), static_cast<int>(pairs.size()), &model, 1, &regions};
        SetMrzClassTables(&tables);
    }
};

class MrzClassifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(FrameStores::Instance().Grey(), kPaper, FrameStores::kGreyBytes);
        ClearOcrState();
        std::memset(&g_MrzGrids, 0, sizeof(g_MrzGrids));
    }
    void TearDown() override { SetMrzClassTables(nullptr); }

    static void FillGrey(int x, int y, int w, int h, uint8_t v)
    {
        uint8_t* g = FrameStores::Instance().Grey();
        for (int yy = y; yy < y + h; ++yy)
            std::memset(g + static_cast<size_t>(yy) * FrameStores::kGreyStride + x, v, static_cast<size_t>(w));
    }

    // A 20 x 30 glyph with 5-pixel bars: top and left (upright), or bottom
    // and right (the same glyph turned by 180 degrees).
    static void DrawGlyph(int x, int y, bool turned)
    {
        if (!turned) {
            FillGrey(x, y, 20, 5, kInk);
            FillGrey(x, y, 5, 30, kInk);
        } else {
            FillGrey(x, y + 25, 20, 5, kInk);
            FillGrey(x + 15, y, 5, 30, kInk);
        }
    }

    // A row of one box at (100, 100) holding a 20 x 30 glyph of a top and a
    // left bar, bar pixels thick, edged by a pixel of the grey given (kPaper:
    // a sharp edge).
    static void LayBarsGlyph(int bar, uint8_t edge)
    {
        FillGrey(99, 99, 22, bar + 2, edge);
        FillGrey(99, 99, bar + 2, 32, edge);
        FillGrey(100, 100, 20, bar, kInk);
        FillGrey(100, 100, bar, 30, kInk);
        SetBox(0, 0, 100, 100);
        g_MrzOcr.rowTable.counts[0] = 1;
        g_MrzOcr.rowTable.rowCount = 1;
    }

    // Blurs the grey around a 20 x 30 glyph at (x, y) (Gaussian, sigma in
    // pixels; the paper beyond the glyph by three sigmas is blurred too).
    static void BlurGrey(int x, int y, double sigma)
    {
        const int r = static_cast<int>(std::ceil(3 * sigma));
        const int x0 = x - r, y0 = y - r, w = 20 + 2 * r, h = 30 + 2 * r;
        std::vector<double> kernel(static_cast<size_t>(2 * r + 1));
        double sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += kernel[static_cast<size_t>(k + r)] = std::exp(-k * k / (2 * sigma * sigma));
        for (double& k : kernel)
            k /= sum;
        uint8_t* g = FrameStores::Instance().Grey();
        auto at = [g](int xx, int yy) -> uint8_t& { return g[static_cast<size_t>(yy) * FrameStores::kGreyStride + xx]; };
        // Along the rows, then down the columns, from a copy of the area with
        // its margin.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<double> out(static_cast<size_t>(w * h));
            for (int yy = 0; yy < h; ++yy)
                for (int xx = 0; xx < w; ++xx) {
                    double v = 0;
                    for (int k = -r; k <= r; ++k)
                        v += kernel[static_cast<size_t>(k + r)] *
                             (pass == 0 ? at(x0 + xx + k, y0 + yy) : at(x0 + xx, y0 + yy + k));
                    out[static_cast<size_t>(yy * w + xx)] = v;
                }
            for (int yy = 0; yy < h; ++yy)
                for (int xx = 0; xx < w; ++xx)
                    at(x0 + xx, y0 + yy) = static_cast<uint8_t>(std::lround(out[static_cast<size_t>(yy * w + xx)]));
        }
    }

    static void SetBox(int row, int position, int x, int y)
    {
        MrzCharBox& b = g_MrzOcr.rowTable.boxes[row][position];
        b.left = x;
        b.right = x + 19;
        b.top = y;
        b.bottom = y + 29;
        b.width = 20;
        b.height = 30;
        b.character = '*';
    }

    // Reads only the upright glyph: feature 1 weighs the lower 8 rows of the
    // right half, which the upright glyph leaves paper (f = -128).
    static void InstallGlyphTables(TinyTables& t)
    {
        std::vector<int> cells;
        for (int x = 16; x < 32; ++x)
            for (int y = 24; y < 32; ++y)
                cells.push_back(cellIndex(x, y));
        t.Feature(0, cells, 1);
        MrzPrototype& p = t.Prototype('A');
        p.means[0] = -128;
        p.weights[0] = 32;
        p.gateBase = 100;
        p.acceptLimit = 400;
        t.Install();
    }

    // One row of boxes: 'U' upright glyph, 'T' turned glyph, ' ' blank.
    static void LayRow(int row, const std::string& kinds)
    {
        for (size_t j = 0; j < kinds.size(); ++j) {
            const int x = 100 + 40 * static_cast<int>(j);
            const int y = 100 + 60 * row;
            if (kinds[j] != ' ')
                DrawGlyph(x, y, kinds[j] == 'T');
            SetBox(row, static_cast<int>(j), x, y);
        }
        g_MrzOcr.rowTable.counts[row] = static_cast<uint8_t>(kinds.size());
        if (g_MrzOcr.rowTable.rowCount < row + 1)
            g_MrzOcr.rowTable.rowCount = static_cast<uint8_t>(row + 1);
    }

    // Lays a row of five upright glyphs ('U') whose middle box reaches four
    // pixels below the row's line, where a dot of the background touches the
    // glyph; feature 1 of t weighs the grid's lower middle. Its value for the
    // middle glyph held to the line and with the dot; false where a grid is
    // not extracted or the dot moves the feature by less than 40.
    static bool LayDottedRow(TinyTables& t, int32_t& held, int32_t& dotted)
    {
        LayRow(0, "UUUUU");
        const int x = 100 + 40 * 2, y = 100;
        FillGrey(x + 10, y + 30, 5, 4, kInk); // the dot below the middle glyph
        MrzCharBox& box = g_MrzOcr.rowTable.boxes[0][2];
        std::vector<int> lowerMiddle;
        for (int cx = 16; cx < 24; ++cx)
            for (int cy = 26; cy < 32; ++cy)
                lowerMiddle.push_back(cellIndex(cx, cy));
        t.Feature(0, lowerMiddle, 1);
        t.Install();
        if (!ExtractCharGrid(2, 0, false, false, MrzGridInk::kOwnThreshold, true))
            return false;
        ComputeMrzFeatures();
        held = g_MrzFeatures[0];
        box.bottom = y + 33;
        box.height = 34;
        if (!ExtractCharGrid(2, 0, false, false))
            return false;
        ComputeMrzFeatures();
        dotted = g_MrzFeatures[0];
        return dotted - held >= 40;
    }

    // Reads one row of the boxes laid: a prototype of taker takes every glyph
    // without doubt, or (taker 0) a far 'T' refuses them all.
    // beside: a prototype of another character laid where the taker's is,
    // accepting nothing: the taker's answers are never sure and that
    // character lies as near (their rival).
    static void ReadRowTakenBy(int boxes, char taker, char beside = 0)
    {
        g_MrzOcr.rowTable.counts[0] = static_cast<uint8_t>(boxes);
        g_MrzOcr.rowTable.rowCount = 1;
        TinyTables t;
        if (taker != 0 && beside != 0) {
            MrzPrototype& p = t.PrototypeOffFromPaper(taker, 20);
            p.acceptLimit = 1 << 30;
            p.sureLimit = 0;
            p.gateBase = 1 << 20;
            MrzPrototype& b = t.PrototypeOffFromPaper(beside, 20);
            b.acceptLimit = 1000;
            b.gateBase = 1 << 20;
        } else if (taker != 0) {
            t.Prototype(taker).acceptLimit = 1 << 30;
        } else {
            MrzPrototype& p = t.PrototypeOffFromPaper('T', 1000);
            p.gateBase = 1 << 20;
        }
        t.Install();
        ReadMrzCharacters(0);
        SetMrzClassTables(nullptr);
    }

    static std::string RowChars(int row)
    {
        std::string s;
        for (int j = 0; j < g_MrzOcr.rowTable.counts[row]; ++j)
            s += static_cast<char>(g_MrzOcr.rowTable.boxes[row][j].character);
        return s;
    }

    static uint8_t Classify()
    {
        int32_t classByte = 0, spare = 0, confidence = 0;
        return ClassifyCharGrid(0, 2, classByte, spare, confidence);
    }

    static void PaperInput() { std::memset(g_MrzGrids.input, 1, sizeof(g_MrzGrids.input)); }

    // A frame open on the right, 20 pixels wide, with a bar of the given
    // width across its middle.
    static void DrawFramed(int x, int y, int height, int bar)
    {
        FillGrey(x, y, 20, 3, kInk);
        FillGrey(x, y + height - 3, 20, 3, kInk);
        FillGrey(x, y, 3, height, kInk);
        FillGrey(x, y + (height - 4) / 2, bar, 4, kInk);
    }

    // The grid's four middle rows, and the ink they hold in the glyph of a
    // box of row 0 (the value of a feature over them alone).
    static std::vector<int> MiddleRows()
    {
        std::vector<int> middle;
        for (int x = 0; x < 32; ++x)
            for (int y = 14; y < 18; ++y)
                middle.push_back(cellIndex(x, y));
        return middle;
    }
    static int32_t MiddleInkOf(int position)
    {
        TinyTables probe;
        probe.Feature(0, MiddleRows(), 1);
        probe.Prototype('0');
        probe.Install();
        EXPECT_TRUE(ExtractCharGrid(position, 0, false, false));
        ComputeMrzFeatures();
        return g_MrzFeatures[0];
    }

    // Model 0's stumps over the input grid: the first votes of its five vote
    // for the pair's lower character (paper in their cells), the rest for
    // the higher.
    static void StumpsVoteForLower(int votes)
    {
        for (int k = 0; k < 5; ++k)
            g_MrzGrids.input[100 + k] = k < votes ? 1 : 0;
    }
};

TEST_F(MrzClassifyTest, grid_threshold_of_flat_and_two_level_grids)
{
    int low = -1, high = -1;
    std::memset(g_MrzGrids.grey, 128, sizeof(g_MrzGrids.grey));
    EXPECT_EQ(GridThreshold(low, high), 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);

    std::memset(g_MrzGrids.grey, 40, 512);
    std::memset(g_MrzGrids.grey + 512, 200, 512);
    EXPECT_EQ(GridThreshold(low, high), 120);
    EXPECT_EQ(low, 40);
    EXPECT_EQ(high, 200);
}

TEST_F(MrzClassifyTest, ink_box_needs_runs_of_three_and_drops_a_loose_side)
{
    uint8_t grid[1024];
    // 2 x 2 dark blocks between light lines: no run reaches three.
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y)
            grid[cellIndex(x, y)] = (x % 3 != 2 && y % 3 != 2) ? 10 : 200;
    int l, r, t, b;
    EXPECT_FALSE(FindGridInkBox(grid, 100, l, r, t, b));

    // A solid block keeps all four sides.
    std::memset(grid, 200, sizeof(grid));
    for (int x = 5; x <= 25; ++x)
        for (int y = 4; y <= 27; ++y)
            grid[cellIndex(x, y)] = 10;
    ASSERT_TRUE(FindGridInkBox(grid, 100, l, r, t, b));
    EXPECT_EQ(l, 5);
    EXPECT_EQ(r, 25);
    EXPECT_EQ(t, 4);
    EXPECT_EQ(b, 27);

    // A loose stub right of the block sets the right edge, whose inside
    // line is empty: the edge moves in by one line.
    for (int y = 10; y <= 12; ++y)
        grid[cellIndex(28, y)] = 10;
    ASSERT_TRUE(FindGridInkBox(grid, 100, l, r, t, b));
    EXPECT_EQ(r, 27);

    // Ink in the last column and row: the edges stop at 30.
    std::memset(grid, 10, sizeof(grid));
    ASSERT_TRUE(FindGridInkBox(grid, 100, l, r, t, b));
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 30);
    EXPECT_EQ(b, 30);
}

TEST_F(MrzClassifyTest, stroke_width_is_each_ink_cell_s_shorter_run_and_thinning_takes_a_cell_off_each_side)
{
    // Binary grids: 1 paper, 0 ink.
    uint8_t grid[1024];
    std::memset(grid, 1, sizeof(grid));
    EXPECT_EQ(GridStrokeWidth16(grid), 0) << "no ink";

    // A stem 4 cells wide from top to bottom: every ink cell's row run is 4.
    for (int x = 10; x < 14; ++x)
        for (int y = 0; y < 32; ++y)
            grid[cellIndex(x, y)] = 0;
    EXPECT_EQ(GridStrokeWidth16(grid), 4 * 16);
    // And a bar 6 cells high across the grid: the stem's 26 x 4 cells keep
    // 4, the bar's 28 x 6 cells beside the stem count their column run of 6,
    // and the 4 x 6 cells where they cross have runs of 32 both ways.
    for (int x = 0; x < 32; ++x)
        for (int y = 20; y < 26; ++y)
            grid[cellIndex(x, y)] = 0;
    EXPECT_EQ(GridStrokeWidth16(grid), (26 * 4 * 4 + 28 * 6 * 6 + 4 * 6 * 32) * 16 / (26 * 4 + 28 * 6 + 4 * 6));

    // Thinning: the stem loses a column on each side; beyond the grid counts
    // as ink, so it keeps its ends at the top and bottom edges.
    std::memset(grid, 1, sizeof(grid));
    for (int x = 10; x < 14; ++x)
        for (int y = 0; y < 32; ++y)
            grid[cellIndex(x, y)] = 0;
    std::memcpy(g_MrzGrids.input, grid, sizeof(grid));
    ThinGridInk();
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y)
            EXPECT_EQ(g_MrzGrids.input[cellIndex(x, y)], (x == 11 || x == 12) ? 0 : 1) << x << "," << y;
    EXPECT_EQ(GridStrokeWidth16(g_MrzGrids.input), 2 * 16);
}

TEST_F(MrzClassifyTest, extract_rejects_flat_boxes_and_borders_that_keep_growing)
{
    LayRow(0, "U U");
    // The second glyph touches a bar running far to its right.
    FillGrey(100 + 40 * 2 + 19, 115, 100, 3, kInk);
    EXPECT_TRUE(ExtractCharGrid(0, 0, false, false));
    EXPECT_GT(g_MrzOcr.rowTable.boxes[0][0].greyThreshold, kInk);
    EXPECT_LT(g_MrzOcr.rowTable.boxes[0][0].greyThreshold, kPaper);
    EXPECT_FALSE(ExtractCharGrid(1, 0, false, false)); // flat: threshold 0
    EXPECT_FALSE(ExtractCharGrid(2, 0, false, false)); // still growing after ten rounds
    EXPECT_FALSE(ExtractCharGrid(0, kMrzMaxRows, false, false));

    // The upright glyph: ink in the top-left corner of the binary grid,
    // paper in the bottom-right; mirrored both ways the other way round.
    ASSERT_TRUE(ExtractCharGrid(0, 0, false, false));
    EXPECT_EQ(g_MrzGrids.input[cellIndex(1, 1)], 0);
    EXPECT_EQ(g_MrzGrids.input[cellIndex(30, 30)], 1);
    ASSERT_TRUE(ExtractCharGrid(0, 0, true, true));
    EXPECT_EQ(g_MrzGrids.input[cellIndex(1, 1)], 1);
    EXPECT_EQ(g_MrzGrids.input[cellIndex(30, 30)], 0);
}

TEST_F(MrzClassifyTest, gate_off_by_exactly_the_tolerance_skips)
{
    struct Case {
        int offset;
        uint8_t expected;
    } cases[] = {{0, 'A'}, {227, 'A'}, {-227, 'A'}, {228, '*'}, {-228, '*'}};
    for (const Case& c : cases) {
        TinyTables t;
        std::vector<int> cells;
        for (int i = 0; i < 128; ++i)
            cells.push_back(i);
        t.Feature(0, cells, 1);
        MrzPrototype& p = t.Prototype('A');
        p.gateBase = 178;
        p.gateSpread = 25; // tolerance 228
        p.means[0] = -128 + c.offset;
        t.Install();
        PaperInput();
        EXPECT_EQ(Classify(), c.expected) << c.offset;
    }
}

TEST_F(MrzClassifyTest, zero_and_oh_settled_by_model_zero_tie_gives_oh)
{
    struct Case {
        int stumps;
        int paperCells; // of cells 100..104, each a vote for '0'
        uint8_t expected;
    } cases[] = {{5, 5, '0'}, {5, 3, '0'}, {5, 2, 'O'}, {5, 0, 'O'}, {4, 2, 'O'}, {4, 3, '0'}};
    for (const Case& c : cases) {
        TinyTables t;
        t.Prototype('O');
        t.Prototype('0');
        t.pairs.push_back({'0', 'O', 0, 1});
        t.stumpCount = c.stumps;
        t.Install();
        PaperInput();
        for (int k = 0; k < 5; ++k)
            g_MrzGrids.input[100 + k] = k < c.paperCells ? 1 : 0;
        EXPECT_EQ(Classify(), c.expected) << c.stumps << " " << c.paperCells;
    }
}

// The answer's rivals: the other candidates that scored better (the pair
// model overruled the distances) or within 256 / 96 times its score. A
// candidate that scored no better and that the pair model votes against with
// every stump is none when both are letters or both digits, unless they stand
// alike in every check (their values ten apart): no check would find the one
// read for the other.
TEST_F(MrzClassifyTest, rivals_near_the_answer_leave_it_in_doubt)
{
    struct Case {
        char a, b;            // the pair: the model votes for 'a' (the lower) on paper
        int offsetA, offsetB; // of the prototypes' means from the feature (distance: the square)
        int sureLimitA;
        int bVotes;           // of the model's five
        uint8_t answer;
        const char* rivals;
    } cases[] = {
        {'0', 'O', 10, 12, 0, 1, '0', "O"},   // 100 against 144
        {'0', 'O', 10, 16, 0, 1, '0', "O"},   // 100 against 256: 256 / 100 is within 2.7
        {'0', 'O', 10, 17, 0, 1, '0', ""},    // 100 against 289: beyond
        {'0', 'O', 10, 12, 1000, 1, '0', ""}, // a sure match has no rivals
        {'0', 'O', 10, 30, 0, 5, 'O', "0"},   // the model chose the farther one
        {'H', 'N', 10, 12, 0, 0, 'H', ""},    // every vote for the nearer one
        {'H', 'N', 10, 16, 0, 0, 'H', ""},
        {'1', '7', 10, 12, 0, 0, '1', ""},
        {'H', 'N', 10, 12, 0, 1, 'H', "N"},   // four votes of five
        {'H', 'N', 12, 10, 0, 0, 'H', "N"},   // the other scored better
        {'H', 'N', 10, 30, 0, 5, 'N', "H"},
        {'0', 'O', 10, 12, 0, 0, '0', "O"},   // a digit and a letter
        {'8', 'S', 10, 12, 0, 0, '8', "S"},
        {'G', 'Q', 10, 12, 0, 0, 'G', "Q"},   // 16 and 26: alike in every check
        {'<', 'K', 10, 12, 0, 0, '<', "K"},   // the filler is neither
    };
    for (const Case& c : cases) {
        const std::string label = std::string{c.a, c.b} + " " + std::to_string(c.offsetA) + " " +
                                  std::to_string(c.offsetB) + ", votes for the second " + std::to_string(c.bVotes);
        TinyTables t;
        MrzPrototype& a = t.PrototypeOffFromPaper(c.a, c.offsetA);
        a.acceptLimit = 100000;
        a.sureLimit = c.sureLimitA;
        MrzPrototype& b = t.PrototypeOffFromPaper(c.b, c.offsetB);
        b.acceptLimit = 100000;
        t.pairs.push_back({static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b), 0, 1});
        t.Install();
        PaperInput();
        for (int k = 0; k < 5; ++k)
            g_MrzGrids.input[100 + k] = k < 5 - c.bVotes ? 1 : 0;
        EXPECT_EQ(Classify(), c.answer) << label;
        const MrzAnswerMargin& m = mrzLastAnswerMargin();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.rivals), strnlen(reinterpret_cast<const char*>(m.rivals), kMrzMaxRivals)),
                  c.rivals)
            << label;
        EXPECT_EQ(mrzLastAnswerInDoubt(), c.rivals[0] != 0) << label;
    }
}

// A reject keeps the character of the nearest prototype measured, however
// far; a prototype behind a shut gate, or one that can never be a candidate,
// is not measured. An answer keeps none.
TEST_F(MrzClassifyTest, a_reject_keeps_its_nearest_character)
{
    struct Case {
        int offsetA, offsetB; // of the prototypes' means from the feature
        int gateB;            // gate base of 'B' (its spread 0)
        int acceptB;
        uint8_t answer;
        uint8_t nearest;
    } cases[] = {
        {30, 40, 1000, 100, '*', 'A'}, // 900 and 1600, both beyond 100
        {40, 30, 1000, 100, '*', 'B'},
        {40, 30, 20, 100, '*', 'A'},    // 'B' off its gate by 30
        {40, 30, 1000, 0, '*', 'A'},    // 'B' is never a candidate
        {40, 5, 1000, 100, 'B', 0},     // 25 is within 'B''s limit
    };
    for (const Case& c : cases) {
        TinyTables t;
        t.PrototypeOffFromPaper('A', c.offsetA);
        MrzPrototype& b = t.PrototypeOffFromPaper('B', c.offsetB);
        b.gateBase = c.gateB;
        b.acceptLimit = c.acceptB;
        t.Install();
        PaperInput();
        EXPECT_EQ(Classify(), c.answer) << c.offsetA << " " << c.offsetB << " " << c.gateB << " " << c.acceptB;
        EXPECT_EQ(mrzLastAnswerMargin().nearest, c.nearest)
            << c.offsetA << " " << c.offsetB << " " << c.gateB << " " << c.acceptB;
    }
}

// A reject is nearly read when its nearest prototype lies within 5/4 of its
// limit, or within the further limit of one of its character's prototypes
// (each its own) while every other character lies at least twice as far (a
// printer's shape of the character no prototype learnt); its rivals are then
// the other characters whose prototypes lie within 2.7 times its distance,
// when no more than the list holds. Limits 100 and, further, 400 (distances
// the squares).
TEST_F(MrzClassifyTest, a_reject_nearly_read_lists_the_characters_near_it)
{
    struct Case {
        int offsetA;              // the nearest, 'A'
        std::vector<int> others;  // 'B', 'C', ... in turn
        bool nearly;
        const char* rivals;
        int furtherA = 0;         // 'A''s further limit (with the two relaxation steps); 0: none
        int offsetA2 = 0;         // a second prototype of 'A' (0: none), further limit 400
    } cases[] = {
        {11, {15, 20}, true, "B"},         // 121 within 125; 225 within 2.7 times 121, 400 not
        {12, {15, 20}, false, ""},          // 144 beyond 125
        {11, {13, 14, 15, 16}, false, ""},  // four others near: more than the list holds
        {11, {13, 14, 15}, true, "BCD"},
        {11, {}, true, ""},                 // nothing else near
        {15, {22}, true, "B", 400},         // 225 within 400, 'B' alone at 484 beyond twice 225: a rival still
        {15, {30}, true, "", 400},          // 'B' at 900 beyond 2.7 times 225
        {15, {}, true, "", 400},
        {15, {21}, false, "", 400},         // 'B' at 441 within twice 225: a look-alike of another character
        {15, {30, 21}, false, "", 400},
        {21, {}, false, "", 400},           // 441 beyond the further limit
        {15, {}, false, "", 0},             // 225 beyond 125 and no further limit
        {15, {}, true, "", 0, 17},          // 289 within the further limit of the second 'A'
        {15, {30}, true, "", 0, 17},
        {15, {21}, false, "", 0, 17},       // 'B' within twice 225 still
        {15, {}, false, "", 0, 21},         // 441 beyond the second 'A''s further limit too
    };
    for (const Case& c : cases) {
        TinyTables t;
        MrzPrototype& a = t.PrototypeOffFromPaper('A', c.offsetA);
        a.acceptLimit = 98; // 100 with the two relaxation steps
        a.furtherLimit = c.furtherA > 0 ? c.furtherA - 2 : 0;
        if (c.offsetA2 > 0) {
            MrzPrototype& a2 = t.PrototypeOffFromPaper('A', c.offsetA2);
            a2.acceptLimit = 98;
            a2.furtherLimit = 398;
        }
        char ch = 'B';
        for (int offset : c.others)
            t.PrototypeOffFromPaper(ch++, offset).acceptLimit = 98;
        for (MrzPrototype& p : t.prototypes)
            p.relaxStep = 1;
        t.Install();
        PaperInput();
        std::string label = std::to_string(c.offsetA) + " further " + std::to_string(c.furtherA) + " second " +
                            std::to_string(c.offsetA2) + " with";
        for (int offset : c.others)
            label += " " + std::to_string(offset);
        EXPECT_EQ(Classify(), '*') << label;
        const MrzAnswerMargin& m = mrzLastAnswerMargin();
        EXPECT_EQ(m.nearest, 'A') << label;
        EXPECT_EQ(m.nearlyRead, c.nearly) << label;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.rivals), strnlen(reinterpret_cast<const char*>(m.rivals), kMrzMaxRivals)),
                  c.rivals)
            << label;
    }
}

TEST_F(MrzClassifyTest, pair_lookup_is_by_lower_code_first)
{
    TinyTables t;
    t.pairs.push_back({'O', 'D', 0, 1}); // stored with 'O' first: never reached
    t.pairs.push_back({'0', 'O', 0, 0}); // not enabled
    t.Install();
    PaperInput();
    bool notFound = false;
    int32_t confidence = 0;
    EXPECT_EQ(ResolvePair('D', 'O', notFound, confidence), '*');
    EXPECT_TRUE(notFound);
    EXPECT_EQ(ResolvePair('O', '0', notFound, confidence), '*');
    EXPECT_TRUE(notFound);
}

TEST_F(MrzClassifyTest, stump_value_adds_region_and_pattern_weights)
{
    TinyTables t;
    // Stump 0: region 1 (cell 100), one pattern group; the first set reads
    // cells 0..15, the second cells 16..31.
    t.groupCount[0] = 1;
    t.secondSetOffset[0] = 16;
    for (int i = 0; i < 32; ++i)
        t.pixels[i] = static_cast<uint16_t>(i);
    t.patterns[0] = 0xFF00;
    t.patterns[1] = 0xF0F0;
    for (int i = 0; i < 64; ++i)
        t.weights[i] = static_cast<int8_t>(i);
    t.Install();
    PaperInput();
    // All paper: both words 0xFFFF. Both differ at bits 3..0 (weights
    // 1 + 12..15), both agree at bits 15..12 (weights 1 + 16 + 0..3); the
    // region cell is paper (weight 0).
    const int expected = (13 + 14 + 15 + 16) + (17 + 18 + 19 + 20);
    EXPECT_EQ(PairStumpValue(0, 1, 0), expected);

    // Cell 0 ink: the first word's bit 15 clears, which turns an agreeing
    // bit into a mixed one.
    g_MrzGrids.input[0] = 0;
    EXPECT_EQ(PairStumpValue(0, 1, 0), expected - 17);
}

TEST_F(MrzClassifyTest, zero_scores_do_not_divide_by_zero)
{
    TinyTables t;
    MrzPrototype& x = t.Prototype('X');
    x.multiplier = 0;
    x.confirm = 1;
    t.Prototype('Y').multiplier = 0;
    t.Install();
    PaperInput();
    // Both score 0: the confirmed best and the other stand level; the one
    // without confirmation is the answer.
    EXPECT_EQ(Classify(), 'Y');
}

TEST_F(MrzClassifyTest, large_scores_compare_without_wrapping)
{
    struct Case {
        int32_t mean;       // of feature 1, whose value is 0
        int32_t multiplierX; // the confirmed prototype
        uint8_t expected;
    } cases[] = {
        // Distance 99856: scores near 4e9 stay level (best * 256 needs 40 bits).
        {316, 40000, 'Y'},
        // Distance 4.9e9 would wrap to 6e8 and pass the limit of 1e9.
        {70000, 1, '*'},
    };
    for (const Case& c : cases) {
        TinyTables t;
        MrzPrototype& x = t.Prototype('X');
        x.gateFeature = 2;
        x.means[0] = c.mean;
        x.weights[0] = 32;
        x.multiplier = c.multiplierX;
        x.confirm = 1;
        x.acceptLimit = 1000000000;
        MrzPrototype& y = t.Prototype('Y');
        y = x;
        y.character = 'Y';
        y.multiplier = c.multiplierX + 1;
        y.confirm = 0;
        t.Install();
        PaperInput();
        EXPECT_EQ(Classify(), c.expected) << c.mean;
    }
}

TEST_F(MrzClassifyTest, sure_match_ends_the_matching)
{
    TinyTables t;
    t.Prototype('B').sureLimit = 0;      // no sure bound: kept
    t.Prototype('C').sureLimit = 1000 + 2 * 10;
    t.prototypes.back().relaxStep = 10;  // sure bound 1000 - 0 > distance 0
    t.Prototype('D');
    t.Install();
    PaperInput();
    EXPECT_EQ(Classify(), 'C');
    EXPECT_EQ(g_MrzCandidates.count, 1);
}

TEST_F(MrzClassifyTest, knock_out_and_score_rules_among_three)
{
    // '0', 'O' and 'Q' with '0'/'O' on model 0 (all votes for '0') and no
    // model for the others: '0' knocks 'O' out; '0' and 'Q' are left, the
    // lower score wins.
    TinyTables t;
    t.Prototype('O');
    t.Prototype('Q').multiplier = 2;
    t.Prototype('0').multiplier = 3;
    MrzPrototype* all[] = {&t.prototypes[0], &t.prototypes[1], &t.prototypes[2]};
    for (MrzPrototype* p : all) {
        p->means[0] = 10;
        p->weights[0] = 32;
        p->gateFeature = 2;
        p->acceptLimit = 1000;
    }
    t.pairs.push_back({'0', 'O', 0, 1});
    t.Install();
    PaperInput();
    EXPECT_EQ(Classify(), 'Q');
    EXPECT_EQ(g_MrzCandidates.count, 2);
}

TEST_F(MrzClassifyTest, turned_reading_stands_when_it_rejects_fewer)
{
    struct Case {
        std::string kinds;
        int pass;
        std::string chars;
    } cases[] = {
        // 6 of 10 rejected normally, 5 turned: the turned reading stands.
        {"UUUUTTTTT ", 2, "*AAAAA****"},
        // 6 and 6: read normally again.
        {"UUUUTTTT  ", 3, "AAAA******"},
        // 4 of 10: one pass.
        {"UUUUUUTTTT", 1, "AAAAAA****"},
    };
    for (const Case& c : cases) {
        SetUp();
        TinyTables t;
        InstallGlyphTables(t);
        LayRow(0, c.kinds);
        ReadMrzCharacters(0);
        EXPECT_EQ(mrzReadPass(), c.pass) << c.kinds;
        EXPECT_EQ(RowChars(0), c.chars) << c.kinds;
    }
}

TEST_F(MrzClassifyTest, turned_reading_rejects_positions_beyond_a_short_row)
{
    TinyTables t;
    InstallGlyphTables(t);
    LayRow(0, "TTTTTT");
    LayRow(1, "TTTTTT");
    // Row 0 holds three boxes; the three after them are left over from an
    // earlier reading and are not read.
    g_MrzOcr.rowTable.counts[0] = 3;
    ReadMrzCharacters(0);
    EXPECT_EQ(mrzReadPass(), 2);
    EXPECT_EQ(RowChars(0), "AAA");
    EXPECT_EQ(RowChars(1), "***AAA");
    EXPECT_EQ(mrzRejectRatio(), 3 * 1024 / 9);
}

// Blur that fills a glyph's open corner with grey: the grid's own threshold
// counts the grey as ink and no prototype takes the box; read again by its
// darker ink (halfway from the threshold to the ink's mean) it is the glyph.
// Grey nearly as dark as the ink stays ink either way.
TEST_F(MrzClassifyTest, a_box_no_prototype_takes_is_read_again_by_its_darker_ink)
{
    struct Case {
        uint8_t fill; // of the lower-right corner; kPaper leaves it clear
        uint8_t read;
    } cases[] = {
        {kPaper, 'A'},
        {110, 'A'}, // own threshold 135, darker 104
        {80, '*'},  // own threshold 129: darker still above 80
    };
    for (const Case& c : cases) {
        SetUp();
        TinyTables t;
        InstallGlyphTables(t);
        LayRow(0, "U");
        FillGrey(100 + 10, 100 + 15, 10, 15, c.fill);

        ASSERT_TRUE(ExtractCharGrid(0, 0, false, false));
        const uint8_t own = g_MrzOcr.rowTable.boxes[0][0].greyThreshold;
        EXPECT_EQ(Classify(), c.fill == kPaper ? 'A' : '*') << int(c.fill);

        ReadMrzCharacters(0);
        EXPECT_EQ(RowChars(0), std::string(1, static_cast<char>(c.read))) << int(c.fill);
        const uint8_t kept = g_MrzOcr.rowTable.boxes[0][0].greyThreshold;
        if (c.fill == kPaper || c.read == '*')
            EXPECT_EQ(kept, own) << int(c.fill); // a failed second reading leaves the first one's threshold
        else
            EXPECT_LT(kept, own) << int(c.fill);
    }
}

// The rivals of a box of row 0 as read.
static std::string BoxRivals(int position)
{
    const auto* r = reinterpret_cast<const char*>(g_MrzOcr.rowTable.boxes[0][position].rivals);
    return std::string(r, strnlen(r, kMrzMaxRivals));
}

// The box of the blur fixture above, refused by its own threshold and read as
// 'A' by its darker ink: feature 1 (the corner) stands some 240 apart in the
// two readings, feature 2 (the top bar) alike in both. 'A' lies 6400 from
// the darker reading (80 off in feature 2), within its limit. Where a 'B' is
// the first reading's nearest and 'A' lies not within 2.7 times its
// distance there, the readings disagree (the darker ink that closes a soft
// glyph's gaps fills a bold glyph's middle too: an 'M' read as a 'V') and
// the darker reading stays in doubt, 'B' its rival, unless the pair model of
// the two votes for 'A' over the darker grid. It stands where 'A' is the
// first reading's nearest or lies close to it there, unless that nearest is
// a '0': 'A' (10) and '0' weigh alike in every check, so no check could tell
// the darker reading's mistake, and it stays in doubt, close or voted for.
// So it does where a '0' lies close to that nearest in the first reading
// ('B' nearest, 'A' and '0' both close to it).
TEST_F(MrzClassifyTest, a_darker_reading_the_first_reading_had_not_near_is_in_doubt_with_its_nearest)
{
    struct Case {
        char b;             // the other prototype's character ('B' or '0'), or 0 for none
        int bAt;            // its feature 1, from the first reading's (0) to the darker one's (128)
        int pair;           // 0: no pair model of 'A' and it; 1: one voting for 'A'; 2: for it
        const char* rivals; // of the darker reading
        bool zeroToo = false; // a '0' prototype beside the other one, a little farther from the first reading
    } cases[] = {
        {0, 0, 0, ""},        // 'A' the first reading's nearest
        {'B', 64, 0, "B"},    // 'B' half way: 'A' four times as far from the first reading
        {'B', 84, 0, ""},     // 'B' nearer the darker reading: 'A' within 2.7 times its distance from the first
        {'B', 64, 1, ""},     // the pair model settles it
        {'B', 64, 2, "B"},    // the pair model votes for the first reading's nearest
        {'0', 84, 0, "0"},    // a '0' as near: 'A' close to it, but the two weigh alike in the checks
        {'0', 64, 1, "0"},    // nor does the pair model's vote settle them
        {'0', 64, 2, "0"},
        {'B', 84, 0, "0", true}, // 'A' close to 'B', and so is a '0' that weighs as 'A' does
    };
    for (const Case& c : cases) {
        SetUp();
        LayRow(0, "U");
        FillGrey(100 + 10, 100 + 15, 10, 15, 110);
        TinyTables t;
        std::vector<int> corner, top;
        for (int x = 16; x < 32; ++x)
            for (int y = 24; y < 32; ++y)
                corner.push_back(cellIndex(x, y));
        for (int x = 0; x < 32; ++x)
            for (int y = 0; y < 4; ++y)
                top.push_back(cellIndex(x, y));
        t.Feature(0, corner, 1);
        t.Feature(1, top, 1);
        t.Install();
        ASSERT_TRUE(ExtractCharGrid(0, 0, false, false));
        ComputeMrzFeatures();
        const int32_t f = g_MrzFeatures[0], bar = g_MrzFeatures[1];
        ASSERT_TRUE(ExtractCharGrid(0, 0, false, false, MrzGridInk::kDarkerHalf));
        ComputeMrzFeatures();
        const int32_t darker = g_MrzFeatures[0];
        ASSERT_EQ(g_MrzFeatures[1], bar);
        ASSERT_GE(f - darker, 224);
        ASSERT_LE(f - darker, 256);
        // 'A' lies 3600 from the darker reading: less than 4/5 of the
        // distance of any other prototype there.
        MrzPrototype& a = t.Prototype('A');
        a.means[0] = darker;
        a.means[1] = bar + 60;
        a.weights[0] = a.weights[1] = 32;
        a.acceptLimit = 7000;
        if (c.b != 0) {
            MrzPrototype& b = t.Prototype(c.b);
            b.means[0] = f + (darker - f) * c.bAt / 128;
            b.means[1] = bar;
            b.weights[0] = b.weights[1] = 32;
            b.acceptLimit = 100;
        }
        if (c.zeroToo) {
            MrzPrototype& zero = t.Prototype('0');
            zero.means[0] = f + (darker - f) * c.bAt / 128;
            zero.means[1] = bar + 40;
            zero.weights[0] = zero.weights[1] = 32;
            zero.acceptLimit = 100;
        }
        if (c.pair != 0) {
            // The stumps' cells lie in the glyph's left bar, ink: a value of
            // 0, above a threshold of -1 (the lower character of the pair)
            // or not above one of 5 (the higher).
            const char lower = std::min('A', c.b), higher = std::max('A', c.b);
            t.pairs.push_back(MrzPairEntry{static_cast<uint8_t>(lower), static_cast<uint8_t>(higher), 0, 1});
            const char votedFor = c.pair == 1 ? 'A' : c.b;
            for (int32_t& th : t.threshold)
                th = votedFor == lower ? -1 : 5;
        }
        t.Install();
        ReadMrzCharacters(0);
        SCOPED_TRACE(std::string(1, c.b ? c.b : '-') + std::to_string(c.bAt * 10 + c.pair) + (c.zeroToo ? "0" : ""));
        EXPECT_EQ(RowChars(0), "A");
        EXPECT_EQ(mrzBoxReadingOf(0, 0), MrzBoxReading::kDarker);
        EXPECT_EQ(BoxRivals(0), c.rivals);
    }
}

// A ring 20 x 30 (strokes of 3 pixels) and a 'U' as wide and tall (the
// ring without its top bar), the lower part of each counter filled with
// grey by blur: the grid's own threshold counts the grey as ink and no
// prototype takes the box, its nearest a '0' beyond its limit; by its darker
// ink the counter opens, where a 'U' prototype lies. (Feature 1 weighs the
// counter's middle columns in its upper and lower rows alike, so a turned
// reading sees what an upright one does.) The 'U' is read 'U' by its darker
// ink, in doubt with the '0' that weighs as it does in every check. The
// ring, closed across its top over its counter, is no 'U' (some tables' 'U'
// takes a squarish '0' so by its wider limit): its darker reading is
// refused, and the box is the first reading's reject, nearest '0'.
TEST_F(MrzClassifyTest, a_ring_read_as_u_by_its_darker_ink_is_refused)
{
    struct Case {
        bool closedTop;
        char read;
        const char* rivals;
        uint8_t nearest;
    } cases[] = {
        {false, 'U', "0", 0},
        {true, '*', "", '0'},
    };
    for (const Case& c : cases) {
        SetUp();
        const int x = 100, y = 100;
        FillGrey(x, y, 20, 30, kInk);
        FillGrey(x + 3, c.closedTop ? y + 3 : y, 14, c.closedTop ? 24 : 27, kPaper);
        FillGrey(x + 3, y + 19, 14, 8, 110);
        SetBox(0, 0, x, y);
        g_MrzOcr.rowTable.counts[0] = 1;
        g_MrzOcr.rowTable.rowCount = 1;
        TinyTables t;
        std::vector<int> counter;
        for (int cx = 12; cx < 20; ++cx)
            for (int cy : {5, 6, 7, 8, 9, 10, 21, 22, 23, 24, 25, 26})
                counter.push_back(cellIndex(cx, cy));
        t.Feature(0, counter, 1);
        t.Install();
        ASSERT_TRUE(ExtractCharGrid(0, 0, false, false));
        ComputeMrzFeatures();
        const int32_t f = g_MrzFeatures[0];
        ASSERT_TRUE(ExtractCharGrid(0, 0, false, false, MrzGridInk::kDarkerHalf));
        ComputeMrzFeatures();
        const int32_t darker = g_MrzFeatures[0];
        SCOPED_TRACE(std::string(c.closedTop ? "ring " : "U ") + std::to_string(f) + " " + std::to_string(darker));
        ASSERT_GE(f - darker, 64);
        // The '0' an eighth of the way from the first reading to the darker
        // one, beyond its limit; the 'U' where the darker one lies.
        MrzPrototype& zero = t.Prototype('0');
        zero.means[0] = f + (darker - f) / 8;
        zero.weights[0] = 32;
        zero.acceptLimit = 16;
        MrzPrototype& u = t.Prototype('U');
        u.means[0] = darker;
        u.weights[0] = 32;
        u.acceptLimit = 400;
        t.Install();
        ReadMrzCharacters(0);
        const MrzCharBox& box = g_MrzOcr.rowTable.boxes[0][0];
        EXPECT_EQ(box.character, c.read);
        EXPECT_EQ(BoxRivals(0), c.rivals);
        EXPECT_EQ(box.nearest, c.nearest);
        if (c.read == 'U') {
            EXPECT_EQ(mrzBoxReadingOf(0, 0), MrzBoxReading::kDarker);
        }
    }
}

// A row of five glyphs whose middle box reaches four pixels below the
// row's line, where a dot of the background touches the glyph: the first
// reading, dot and all, is refused, its nearest character a little off it;
// held to the row's line the box is a 'U', as its neighbours are. A 'U'
// held so stands where the first reading's nearest is a 'D'; where it is a
// '0', which weighs as 'U' (30) does in every check, it stays in doubt with
// it: no check could ever tell the held reading's mistake.
TEST_F(MrzClassifyTest, a_held_reading_weighing_as_the_first_readings_nearest_in_every_check_is_in_doubt)
{
    struct Case {
        char nearest;       // the character of the prototype near the first reading
        const char* rivals; // of the held reading
    } cases[] = {
        {'D', ""},
        {'0', "0"},
    };
    for (const Case& c : cases) {
        SetUp();
        TinyTables t;
        int32_t held = 0, dotted = 0;
        ASSERT_TRUE(LayDottedRow(t, held, dotted));
        const uint32_t apart = static_cast<uint32_t>((dotted - held) * (dotted - held));
        t.PrototypeAt('U', held, static_cast<int32_t>(apart / 4));
        t.PrototypeAt(c.nearest, dotted + 20); // 400 from the first reading: refused, not nearly read
        t.Install();
        ReadMrzCharacters(0);
        SCOPED_TRACE(c.nearest);
        EXPECT_EQ(RowChars(0), "UUUUU");
        EXPECT_EQ(mrzBoxReadingOf(0, 2), MrzBoxReading::kHeld);
        EXPECT_EQ(BoxRivals(2), c.rivals);
        EXPECT_EQ(BoxRivals(1), "");
    }
}

// A row of five glyphs whose middle box reaches four pixels below the row's
// line, where a dot of the background touches the glyph, and the first
// reading, dot and all, takes it for a 'Q' only by the 'Q''s wider limit: an
// 'O''s prototype lies nearer, beyond its own limit (the dot is the tail of
// a 'Q' to the prototypes). The box is read held to the line as well: there
// it is a 'U', as its neighbours are, which stands, in doubt with the 'Q'. A
// 'Q' taken with no other character nearer stands as read, and so does a
// held reading of the same character.
TEST_F(MrzClassifyTest, a_box_reaching_below_its_line_taken_only_by_a_wider_limit_is_read_held_to_it_too)
{
    struct Case {
        bool ohNearer;      // an 'O''s prototype lies nearer the dotted glyph than the 'Q''s
        bool heldIsQ;       // the held glyph's prototype is a 'Q' too
        const char* row;    // the characters read
        MrzBoxReading source;
        const char* rivals; // of the middle box
    } cases[] = {
        {true, false, "UUUUU", MrzBoxReading::kHeld, "Q"},
        {false, false, "UUQUU", MrzBoxReading::kFirst, ""},
        {true, true, "QQQQQ", MrzBoxReading::kFirst, "O"},
    };
    for (const Case& c : cases) {
        SetUp();
        TinyTables t;
        int32_t held = 0, dotted = 0;
        ASSERT_TRUE(LayDottedRow(t, held, dotted));
        // The held glyph's prototype takes the glyphs without the dot, never
        // the dotted one.
        t.PrototypeAt(c.heldIsQ ? 'Q' : 'U', held, 400);
        t.PrototypeAt('Q', dotted + 8); // 64 from the dotted glyph
        if (c.ohNearer)
            t.PrototypeAt('O', dotted - 4, 10); // 16, beyond its limit of 10
        t.Install();
        ReadMrzCharacters(0);
        SCOPED_TRACE(std::string(c.ohNearer ? "'O' nearer" : "") + (c.heldIsQ ? " held 'Q'" : ""));
        EXPECT_EQ(RowChars(0), c.row);
        EXPECT_EQ(mrzBoxReadingOf(0, 2), c.source);
        EXPECT_EQ(BoxRivals(2), c.rivals);
        EXPECT_EQ(BoxRivals(1), "");
    }
}

// A row of five glyphs whose middle box reaches four pixels below the row's
// line, where a dot of the background touches the glyph, and the first
// reading, dot and all, takes it within the limit of the character it names
// with no other character nearer: the dot is the foot of a '5' under an 'S'.
// The box is read held to the line as well: there it is a 'U', as its
// neighbours are, taken as surely, which stands, in doubt with the first
// reading's '5'. A 'Q' or a 'J', whose glyphs reach below the line
// themselves, stands as read; and so does the '5' where the held reading is
// less sure (an 'O''s prototype nearer it, beyond its own limit).
TEST_F(MrzClassifyTest, a_box_reaching_below_its_line_taken_surely_is_read_held_to_it_too)
{
    struct Case {
        char first;         // the character whose prototype takes the dotted glyph
        bool heldDoubted;   // an 'O''s prototype lies nearer the held glyph than the 'U''s
        const char* middle; // the middle box's character and its rivals
        MrzBoxReading source;
    } cases[] = {
        {'5', false, "U5", MrzBoxReading::kHeld},
        {'Q', false, "Q", MrzBoxReading::kFirst},
        {'J', false, "J", MrzBoxReading::kFirst},
        {'5', true, "5", MrzBoxReading::kFirst},
    };
    for (const Case& c : cases) {
        SetUp();
        TinyTables t;
        int32_t held = 0, dotted = 0;
        ASSERT_TRUE(LayDottedRow(t, held, dotted));
        // Each prototype takes its own glyph within its limit, never the other.
        t.PrototypeAt('U', held - 6, 400); // 36 from the held glyph
        t.PrototypeAt(c.first, dotted + 4); // 16 from the dotted glyph, within its limit of 100
        if (c.heldDoubted)
            t.PrototypeAt('O', held + 2, 1); // 4 from the held glyph, beyond its limit of 1
        t.Install();
        ReadMrzCharacters(0);
        SCOPED_TRACE(std::string(1, c.first) + (c.heldDoubted ? " held in doubt" : ""));
        const MrzCharBox& box = g_MrzOcr.rowTable.boxes[0][2];
        EXPECT_EQ(std::string(1, static_cast<char>(box.character)) + BoxRivals(2), c.middle);
        EXPECT_EQ(mrzBoxReadingOf(0, 2), c.source);
        EXPECT_EQ(RowChars(0).substr(0, 2), "UU");
        EXPECT_EQ(BoxRivals(1), c.heldDoubted ? "O" : ""); // the neighbours as the held glyph
    }
}

// A bold glyph (bars of 10 pixels in a 20 x 30 box) that no prototype takes,
// by its own or its darker ink, whose nearest character is 'S', whose print
// is thinner: its grid thinned (a cell off each side, twice, until its
// strokes keep within the trained limit of 'S') is read again. The thinned
// reading stands as 'S'; as another character it names what the first
// reading did not, and stays in doubt, 'S' its rival.
TEST_F(MrzClassifyTest, a_thinned_reading_of_another_character_than_its_nearest_is_in_doubt)
{
    for (const char thinnedAs : {'S', 'T'}) {
        SetUp();
        LayBarsGlyph(10, kPaper);
        TinyTables t;
        std::vector<int> cells;
        for (int x = 0; x < kMrzGridSize; ++x)
            for (int y = 7; y < 11; ++y)
                cells.push_back(cellIndex(x, y));
        t.Feature(0, cells, 1);
        t.Install();
        ASSERT_TRUE(ExtractCharGrid(0, 0, false, false));
        ComputeMrzFeatures();
        const int32_t first = g_MrzFeatures[0];
        const int limit = mrzTrainedStrokeLimit16('S');
        ASSERT_GT(GridStrokeWidth16(g_MrzGrids.input), limit);
        for (int k = 0; k < 2 && GridStrokeWidth16(g_MrzGrids.input) > limit; ++k)
            ThinGridInk();
        ComputeMrzFeatures();
        const int32_t thinned = g_MrzFeatures[0];
        ASSERT_GT(std::abs(first - thinned), 40) << "'S' near the first reading, the thinned glyph beyond 2.7 times";
        t.PrototypeAt('S', thinnedAs == 'S' ? thinned : first + 20);
        if (thinnedAs != 'S')
            t.PrototypeAt(thinnedAs, thinned);
        t.Install();
        ReadMrzCharacters(0);
        SCOPED_TRACE(thinnedAs);
        EXPECT_EQ(RowChars(0), std::string(1, thinnedAs));
        EXPECT_EQ(mrzBoxReadingOf(0, 0), MrzBoxReading::kThinned);
        EXPECT_EQ(BoxRivals(0), thinnedAs == 'S' ? "" : "S");
    }
}

// Bars of 5 pixels (a 20 x 30 glyph) whose edge is a pixel of grey, as soft
// print's is: by its own threshold the grey counts as ink and its strokes are
// wider than the trained limit of 'S', its nearest character; by its darker
// ink the grey edge goes and they keep within it. No prototype takes it by
// either ink, nor its grid by its own threshold thinned a cell (which brings
// it within the limit); its darker grid thinned a cell is an 'S', and it is
// read so. The same bars with a sharp edge are no bolder than the limit by
// either ink: they are not thinned, and stay refused.
TEST_F(MrzClassifyTest, a_box_bolder_by_its_own_threshold_is_read_thinned_by_its_darker_ink_too)
{
    struct Case {
        uint8_t edge;
        const char* read;
        MrzBoxReading source;
    } cases[] = {
        {130, "S", MrzBoxReading::kThinned},
        {kPaper, "*", MrzBoxReading::kFirst},
    };
    for (const Case& c : cases) {
        SetUp();
        LayBarsGlyph(5, c.edge);
        // Feature 1: a band of columns along the stem's right side, every
        // other row; thinning moves it.
        TinyTables t;
        std::vector<int> cells;
        for (int y = 0; y < kMrzGridSize; y += 2)
            for (int x = 5; x < 9; ++x)
                cells.push_back(cellIndex(x, y));
        t.Feature(0, cells, 1);
        t.Install();
        SCOPED_TRACE(c.read);
        const int limit = mrzTrainedStrokeLimit16('S');
        ASSERT_TRUE(ExtractCharGrid(0, 0, false, false));
        ASSERT_EQ(GridStrokeWidth16(g_MrzGrids.input) > limit, c.edge != kPaper);
        ComputeMrzFeatures();
        const int32_t own = g_MrzFeatures[0];
        ThinGridInk();
        ASSERT_LE(GridStrokeWidth16(g_MrzGrids.input), limit);
        ComputeMrzFeatures();
        const int32_t ownThinned = g_MrzFeatures[0];
        ASSERT_TRUE(ExtractCharGrid(0, 0, false, false, MrzGridInk::kDarkerHalf));
        ASSERT_LE(GridStrokeWidth16(g_MrzGrids.input), limit);
        ComputeMrzFeatures();
        const int32_t darker = g_MrzFeatures[0];
        ThinGridInk();
        ComputeMrzFeatures();
        const int32_t darkerThinned = g_MrzFeatures[0];
        // The 'S' takes the darker grid thinned (within 10 of it) and none of
        // the others, nor nearly reads them (all lie beyond 20).
        for (const int32_t f : {own, ownThinned, darker})
            ASSERT_GT(std::abs(f - darkerThinned), 20);
        t.PrototypeAt('S', darkerThinned);
        t.Install();
        ReadMrzCharacters(0);
        EXPECT_EQ(RowChars(0), c.read);
        EXPECT_EQ(mrzBoxReadingOf(0, 0), c.source);
        EXPECT_EQ(BoxRivals(0), "");
    }
}

// A '0' and an 'O' of one zone: a frame with a middle bar of the given
// length, so the glyphs differ in one feature (the middle rows of the grid).
// Prototypes stand d beyond each glyph, away from the other: the classifier
// reads each without doubt. With d at least the glyphs' distance apart, each
// lies nearer to the other than twice its distance to its prototype: both are
// put in doubt, the other as rival. With d half of it neither is. A glyph that
// is itself in doubt puts no other in doubt.
TEST_F(MrzClassifyTest, a_zero_and_an_oh_nearer_to_each_other_than_to_their_prototypes_are_in_doubt)
{
    const std::vector<int> middle = MiddleRows();

    struct Case {
        int dTimesTwo;       // d in halves of the glyphs' distance apart
        bool ohInDoubt;      // a second '0' prototype stands near the 'O'
        const char* zeroRivals;
        const char* ohRivals;
    } cases[] = {
        {2, false, "O", "0"},
        {1, false, "", ""},
        {2, true, "", "0"},
    };
    for (const Case& c : cases) {
        SetUp();
        DrawFramed(100, 100, 30, 5);
        DrawFramed(140, 100, 30, 15);
        SetBox(0, 0, 100, 100);
        SetBox(0, 1, 140, 100);
        g_MrzOcr.rowTable.counts[0] = 2;
        g_MrzOcr.rowTable.rowCount = 1;
        const int zero = MiddleInkOf(0);
        const int oh = MiddleInkOf(1);
        ASSERT_GT(oh - zero, 20);
        const int d = (oh - zero) * c.dTimesTwo / 2;

        TinyTables t;
        t.Feature(0, middle, 1);
        auto place = [&](char ch, int mean) { t.PrototypeAt(ch, mean, 1 << 30); };
        place('0', zero - d);
        place('O', oh + d);
        if (c.ohInDoubt)
            place('0', oh + d + d / 5);
        t.Install();

        ReadMrzCharacters(0);
        const std::string label = std::to_string(c.dTimesTwo) + (c.ohInDoubt ? " oh in doubt" : "");
        EXPECT_EQ(RowChars(0), "0O") << label;
        EXPECT_EQ(BoxRivals(0), c.zeroRivals) << label;
        EXPECT_EQ(BoxRivals(1), c.ohRivals) << label;
    }
}

// Where a zone's digits read without doubt stand plainly taller than its
// letters, a '0' in doubt with 'O' alone that stands as tall as the digits
// and an 'O' in doubt with '0' alone near the letters' height lose their
// doubt; but only where the heights of the boxes in that doubt order them
// too: a '0' no taller than an 'O' in doubt (soft print from a small scan
// brings a round letter up to the digits' height), or an 'O' no shorter than
// a '0' in doubt, keeps it. A row of four digits ('7') of 31 pixels and four
// letters ('E') of 28, one glyph read '0' in doubt with 'O' and one read 'O'
// in doubt with '0', at the heights of each case. An 'O' where only digits
// may stand (the composite check digit of a one-line zone of 30, the row
// filled with digits) is no 'O' whose height orders anything: it keeps its
// doubt, and the '0' is settled beside it.
TEST_F(MrzClassifyTest, a_zero_or_oh_in_doubt_is_settled_by_its_height_only_where_the_heights_order_them)
{
    // Glyphs of the box's full height, their bottoms on one line.
    auto layGlyph = [](int position, int height, int bar) {
        const int x = 100 + 40 * position, bottom = 130, y = bottom - height + 1;
        DrawFramed(x, y, height, bar);
        SetBox(0, position, x, y);
        MrzCharBox& b = g_MrzOcr.rowTable.boxes[0][position];
        b.bottom = bottom;
        b.height = height;
    };

    constexpr int kZero = 8;
    struct Case {
        const char* what;
        int zeroHeight, ohHeight;
        const char* zeroRivals; // after the reading
        const char* ohRivals;
        int ohAt = 9; // the last box of the row
    } cases[] = {
        {"a '0' of the digits' height and an 'O' of the letters'", 31, 28, "", ""},
        {"an 'O' a pixel above the letters', well under the '0'", 31, 29, "", ""},
        {"an 'O' as tall as the digits and the '0'", 31, 31, "O", "0"},
        {"an 'O' taller than the digits and the '0'", 31, 32, "O", "0"},
        {"a '0' as short as the letters and the 'O'", 28, 28, "O", "0"},
        {"a '0' under the digits' mean: the height says nothing plainly", 30, 28, "O", ""},
        {"an 'O' as tall as the digits and the '0' at the check digit of a one-line zone", 31, 31, "", "0", 29},
    };
    for (const Case& c : cases) {
        SetUp();
        for (int j = 0; j < 4; ++j)
            layGlyph(j, 31, 0);
        for (int j = 4; j < 8; ++j)
            layGlyph(j, 28, 20);
        for (int j = kZero + 1; j < c.ohAt; ++j)
            layGlyph(j, 31, 0);
        layGlyph(kZero, c.zeroHeight, 9);
        layGlyph(c.ohAt, c.ohHeight, 10);
        g_MrzOcr.rowTable.counts[0] = static_cast<uint8_t>(c.ohAt + 1);
        g_MrzOcr.rowTable.rowCount = 1;
        const int digit = MiddleInkOf(0), letter = MiddleInkOf(4), zero = MiddleInkOf(kZero), oh = MiddleInkOf(c.ohAt);
        const int gap = oh - zero;
        ASSERT_GE(gap, 4) << c.what;
        ASSERT_GT(zero - digit, 4 * gap) << c.what;
        ASSERT_GT(letter - oh, 4 * gap) << c.what;

        // Each doubtful glyph lies twice the gap from the prototype it is
        // read by and three times from the other's (in squares 2.25 times as
        // far: within the rivals' reach), four times or more from the rest.
        TinyTables t;
        t.Feature(0, MiddleRows(), 1);
        auto place = [&](char ch, int mean) { t.PrototypeAt(ch, mean, 1 << 30); };
        place('7', digit);
        place('E', letter);
        place('0', zero - 2 * gap);
        place('O', oh + 2 * gap);
        t.Install();

        ReadMrzCharacters(0);
        EXPECT_EQ(mrzReadPass(), 1) << c.what;
        EXPECT_EQ(RowChars(0), "7777EEEE0" + std::string(static_cast<size_t>(c.ohAt - kZero - 1), '7') + "O") << c.what;
        for (int j = 0; j < c.ohAt; ++j)
            if (j != kZero) {
                EXPECT_EQ(BoxRivals(j), "") << c.what << " at " << j;
            }
        EXPECT_EQ(BoxRivals(kZero), c.zeroRivals) << c.what;
        EXPECT_EQ(BoxRivals(c.ohAt), c.ohRivals) << c.what;
    }
}

// An answer taken though a prototype of another character lies nearer (one
// beyond its own acceptance limit, so no candidate) is in doubt, that
// character its first rival and kept as its nearer character. 'P' stands at
// distance 100 from the grid, 'R' at 400 with a wide limit.
TEST_F(MrzClassifyTest, an_answer_another_character_s_prototype_lies_nearer_to_is_in_doubt)
{
    struct Case {
        int offsetP;  // of 'P''s mean (its distance: the square)
        int acceptP;  // 'P''s acceptance limit
        int gateP;    // 'P''s gate base (its spread 0)
        uint8_t answer;
        const char* rivals;
    } cases[] = {
        {10, 50, 1000, 'R', "P"}, // 'P' nearer, beyond its limit
        {10, 200, 1000, 'P', ""}, // 'P' a candidate, and far the better
        {30, 50, 1000, 'R', ""},  // 'P' at 900: 'R' is the nearest
        {10, 50, 5, 'R', ""},     // 'P' behind a shut gate is not measured
    };
    for (const Case& c : cases) {
        TinyTables t;
        MrzPrototype& p = t.PrototypeOffFromPaper('P', c.offsetP);
        p.acceptLimit = c.acceptP;
        p.gateBase = c.gateP;
        MrzPrototype& r = t.PrototypeOffFromPaper('R', 20);
        r.acceptLimit = 100000;
        t.Install();
        PaperInput();
        const std::string label = std::to_string(c.offsetP) + " " + std::to_string(c.acceptP) + " " + std::to_string(c.gateP);
        EXPECT_EQ(Classify(), c.answer) << label;
        const MrzAnswerMargin& m = mrzLastAnswerMargin();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.rivals), strnlen(reinterpret_cast<const char*>(m.rivals), kMrzMaxRivals)),
                  c.rivals)
            << label;
        EXPECT_EQ(m.nearest, c.rivals[0]) << label;
    }
}

// An answer taken only by its wider limit gives way to the character whose
// prototype lies nearer (beyond its own limit) when their pair model votes for
// that character with every stump; the answer is then its first rival, the
// reading is held by the nearer prototype, and that character stays the
// nearer one. A blurred 'H' lay nearer an
// 'H' than any 'M' but beyond the 'H''s limit, the 'M''s reaching further,
// and was read 'M'. The nearer character stands 10 off the grid (100), the
// answer 20 off (400) with a wide limit.
TEST_F(MrzClassifyTest, an_answer_taken_only_by_its_wider_limit_gives_way_to_the_nearer_character_its_pair_model_votes_for)
{
    struct Case {
        char nearer, answer;
        int votes; // of the pair model's five for the nearer character; -1: no model
        uint8_t read;
        const char* rivals;
    } cases[] = {
        {'H', 'M', 5, 'H', "M"}, // every vote for the nearer 'H'
        {'H', 'M', 4, 'M', "H"}, // not every vote
        {'H', 'M', 0, 'M', "H"}, // the model votes for the answer
        {'H', 'M', -1, 'M', "H"},
        {'N', 'M', 5, 'N', "M"},
        {'O', '0', 5, '0', "O"}, // a letter and a digit: the model settles nothing
        {'Q', 'G', 5, 'G', "Q"}, // alike in every check
    };
    for (const Case& c : cases) {
        TinyTables t;
        t.PrototypeOffFromPaper(c.nearer, 10).acceptLimit = 50;
        t.PrototypeOffFromPaper(c.answer, 20).acceptLimit = 100000;
        if (c.votes >= 0)
            t.Pair(c.answer, c.nearer);
        t.Install();
        PaperInput();
        StumpsVoteForLower(c.nearer < c.answer ? c.votes : 5 - c.votes);
        const std::string label = std::string{c.nearer, c.answer} + " votes " + std::to_string(c.votes);
        EXPECT_EQ(Classify(), c.read) << label;
        const MrzAnswerMargin& m = mrzLastAnswerMargin();
        EXPECT_EQ(m.answer, c.read) << label;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.rivals), strnlen(reinterpret_cast<const char*>(m.rivals), kMrzMaxRivals)),
                  c.rivals)
            << label;
        EXPECT_TRUE(mrzLastAnswerInDoubt()) << label;
        const bool gaveWay = c.read == c.nearer;
        EXPECT_EQ(m.nearest, c.nearer) << label;
        EXPECT_EQ(m.prototype, gaveWay ? 0 : 1) << label;
        EXPECT_EQ(m.distance, gaveWay ? 100u : 400u) << label;
    }
}

// Another character whose prototype lies nearly as near as the answer's
// (within 5/4 of its distance), though beyond its own acceptance limit, is a
// rival too, unless its pair model with the answer votes for the answer with
// every stump: a thin 'T' just within the limit of an 'I' and just beyond its
// own was read 'I' without doubt. An answer already in doubt with a character
// lying nearer takes such rivals after it: the checks must choose among all.
TEST_F(MrzClassifyTest, an_answer_another_character_s_prototype_lies_nearly_as_near_to_is_in_doubt)
{
    struct Case {
        char answer, other;
        int offsetOther; // of the other's mean (its distance: the square); the answer's lies 20 off (400)
        int acceptOther; // the other's acceptance limit
        int votes;       // of the pair model's five for the lower character; -1: no model
        const char* rivals;
        char nearer = 0; // a third character lying nearer than the answer (19 off, 361), beyond its limit
    } cases[] = {
        {'I', 'T', 21, 50, -1, "T"}, // 441 against 400
        {'I', 'T', 22, 50, -1, "T"}, // 484: within 5/4
        {'I', 'T', 23, 50, -1, ""},  // 529: beyond
        {'I', 'T', 21, 50, 4, "T"},  // the model not wholly for the answer
        {'I', 'T', 21, 50, 5, ""},   // every vote for the answer
        {'T', 'I', 21, 50, 5, "I"},  // every vote for the other
        {'O', '0', 21, 50, 0, "0"},  // a letter and a digit: the model settles nothing
        {'G', 'Q', 21, 50, 5, "Q"},  // alike in every check
        {'I', 'T', 30, 50, -1, ""},  // 900: far
        {'I', 'T', 21, 50, -1, "LT", 'L'}, // in doubt with a nearer 'L' first, the 'T' after it
    };
    for (const Case& c : cases) {
        TinyTables t;
        MrzPrototype& a = t.PrototypeOffFromPaper(c.answer, 20);
        a.acceptLimit = 100000;
        MrzPrototype& o = t.PrototypeOffFromPaper(c.other, c.offsetOther);
        o.acceptLimit = c.acceptOther;
        if (c.nearer != 0)
            t.PrototypeOffFromPaper(c.nearer, 19).acceptLimit = 50;
        if (c.votes >= 0)
            t.Pair(c.answer, c.other);
        t.Install();
        PaperInput();
        StumpsVoteForLower(c.votes);
        const std::string label = std::string{c.answer, c.other} + " " + std::to_string(c.offsetOther) + " votes " +
                                  std::to_string(c.votes);
        EXPECT_EQ(Classify(), c.answer) << label;
        const MrzAnswerMargin& m = mrzLastAnswerMargin();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.rivals), strnlen(reinterpret_cast<const char*>(m.rivals), kMrzMaxRivals)),
                  c.rivals)
            << label;
        EXPECT_EQ(m.nearest, c.nearer) << label; // 0: the answer's own prototype lies nearest
    }
}

// A glyph read as 'R' whose lower right turns back toward the stem as a 'B's
// bowl does (its bar along the baseline gone, as banding takes it) is read in
// doubt, 'B' its rival; an 'R' whose leg runs down to the right is not.
TEST_F(MrzClassifyTest, an_r_whose_lower_right_closes_as_a_bowl_is_in_doubt_with_b)
{
    // Stem, top bar, upper bowl and middle bar of both glyphs (20 x 30).
    auto drawTop = [](int x, int y) {
        FillGrey(x, y, 5, 30, kInk);
        FillGrey(x, y, 16, 4, kInk);
        FillGrey(x, y + 13, 16, 4, kInk);
        FillGrey(x + 14, y, 5, 17, kInk);
    };
    auto drawBowlWithoutBar = [&](int x, int y) {
        drawTop(x, y);
        FillGrey(x + 15, y + 17, 5, 8, kInk); // the bowl's right side
        FillGrey(x + 13, y + 25, 5, 2, kInk); // turning back toward the stem
        FillGrey(x + 10, y + 27, 5, 2, kInk);
        FillGrey(x + 7, y + 29, 5, 1, kInk);
    };
    auto drawLeg = [&](int x, int y) {
        drawTop(x, y);
        for (int k = 0; k < 13; ++k) // a leg of 5 pixels, one to the right a row
            FillGrey(x + 6 + k, y + 17 + k, 5, 1, kInk);
    };
    drawBowlWithoutBar(100, 100);
    drawLeg(140, 100);
    SetBox(0, 0, 100, 100);
    SetBox(0, 1, 140, 100);
    g_MrzOcr.rowTable.counts[0] = 2;
    g_MrzOcr.rowTable.rowCount = 1;
    TinyTables t;
    t.Prototype('R').acceptLimit = 1 << 30; // takes every glyph, without doubt
    t.Install();

    ReadMrzCharacters(0);
    EXPECT_EQ(RowChars(0), "RR");
    EXPECT_EQ(BoxRivals(0), "B");
    EXPECT_EQ(BoxRivals(1), "");
}

// Other printers draw an 'M' whose middle meets higher or lower than the
// font's, which the prototypes take for an 'H' or refuse. A refused glyph
// with stems down both sides and diagonals from their tops closing the paper
// between them from both sides is read as 'M'; an 'H', an 'N' (one
// diagonal), a 'U', a 'V' (no stems), an 'H' whose corners blur has filled
// and a bold 'N' (its diagonal closes the middle columns early, the paper
// beside it runs on down along a stem) are not. A glyph taken for an 'H' on upright stems whose middle
// narrows and is darker below than above (an 'M' meeting at 0.8 of the
// height or lower, sharp or blurred) is read as 'M'; one whose middle
// narrows otherwise stays an 'H', in doubt with 'M' (a blurred 'H' may
// narrow from its stems' tops down as well); heavily blurred 'H's, their
// bar at the middle or above it, stay 'H's. A glyph taken for an 'M' in
// doubt with 'H' is told the same way: an 'M' without doubt where its middle
// narrows and is darker below, else still in doubt with 'H'.
TEST_F(MrzClassifyTest, a_refused_glyph_drawn_as_an_m_whose_middle_meets_anywhere_is_read_as_m)
{
    // Glyphs of 20 x 30, strokes of 4.
    auto drawStems = [](int x, int y, int height) {
        FillGrey(x, y, 4, height, kInk);
        FillGrey(x + 16, y, 4, height, kInk);
    };
    // Diagonals from the stems' tops meeting at row meet.
    auto drawMiddle = [](int x, int y, int meet) {
        for (int k = 0; k <= meet; ++k) {
            const int in = k * 8 / meet;
            FillGrey(x + in, y + k, 4, 1, kInk);
            FillGrey(x + 16 - in, y + k, 4, 1, kInk);
        }
    };
    const std::vector<std::function<void(int, int)>> glyphs = {
        [&](int x, int y) { drawStems(x, y, 30); drawMiddle(x, y, 13); },  // 'M', meeting at 0.45
        [&](int x, int y) { drawStems(x, y, 30); drawMiddle(x, y, 27); },  // 'M', meeting at the baseline
        [&](int x, int y) { drawStems(x, y, 30); drawMiddle(x, y, 17); },  // 'M', the font's
        [&](int x, int y) { drawStems(x, y, 30); FillGrey(x, y + 13, 20, 4, kInk); },  // 'H'
        [&](int x, int y) {  // 'N'
            drawStems(x, y, 30);
            for (int k = 0; k < 30; ++k)
                FillGrey(x + 2 + k * 13 / 29, y + k, 5, 1, kInk);
        },
        [&](int x, int y) { drawStems(x, y, 26); FillGrey(x, y + 25, 20, 5, kInk); },  // 'U'
        [&](int x, int y) {  // 'V'
            for (int k = 0; k < 30; ++k) {
                FillGrey(x + k * 8 / 29, y + k, 5, 1, kInk);
                FillGrey(x + 15 - k * 8 / 29, y + k, 5, 1, kInk);
            }
        },
        [&](int x, int y) {  // an 'H' blurred: the corners where its bar meets the stems filled
            drawStems(x, y, 30);
            FillGrey(x, y + 13, 20, 4, kInk);
            for (int k = 0; k < 5; ++k) {
                FillGrey(x + 4, y + 8 + k, k + 1, 1, kInk);
                FillGrey(x + 15 - k, y + 8 + k, k + 1, 1, kInk);
            }
        },
        [&](int x, int y) { drawStems(x, y, 30); drawMiddle(x, y, 24); },  // 'M', meeting at 0.8
        [&](int x, int y) {  // an 'M' meeting at the baseline, blurred
            drawStems(x, y, 30);
            drawMiddle(x, y, 27);
            BlurGrey(x, y, 1.5);
        },
        [&](int x, int y) {  // an 'H' heavily blurred
            drawStems(x, y, 30);
            FillGrey(x, y + 13, 20, 4, kInk);
            BlurGrey(x, y, 2.5);
        },
        [&](int x, int y) {  // an 'H' whose bar stands higher, heavily blurred
            drawStems(x, y, 30);
            FillGrey(x, y + 11, 20, 4, kInk);
            BlurGrey(x, y, 2.5);
        },
        [&](int x, int y) {
            // A bold 'N' (ink spread of near three pixels): its diagonal
            // reaches the middle columns a third of the way down, past the
            // right stem's rounded top that moves the paper's right edge in
            // by a pixel; the paper right of the diagonal runs on down along
            // the right stem.
            static const char* const rows[] = {
                "..####..........#...", "#######.......#####.", "#######.......#####.",
                "########.....######.", "#########....#######", "#########....#######",
                "#########....#######", "##########...#######", "###########..#######",
                "###########..#######", "############.#######", "####################",
                "####################", "####################", "####################",
                "####################", "####################", "####################",
                "####################", "#######.############", "######...###########",
                "######...###########", "######....##########", "######.....#########",
                "######.....#########", "######.....#########", "######......########",
                "######......#######.", "######......#######.", ".####.........####..",
            };
            for (int k = 0; k < 30; ++k)
                for (int i = 0; i < 20; ++i)
                    if (rows[k][i] == '#')
                        FillGrey(x + i, y + k, 1, 1, kInk);
        },
    };
    struct Case {
        char taker;       // a prototype of it takes every glyph; 0: a far 'T' refuses them
        char beside;      // a prototype as near that accepts nothing
        const char* read;
        const char* inDoubt; // per box: its first rival, '.' for none
    } cases[] = {
        {'H', 0, "HMHHHHHHMMHHH", "M.M.M.MM....M"},
        {0, 0, "MMM*****MM***", "............."},
        // Taken for an 'M' in doubt with 'H': told as the 'H' reading is.
        {'M', 'H', "MMMMMMMMMMMMM", "H.HHHHHH..HHH"},
    };
    for (const Case& c : cases) {
        SetUp();
        for (size_t j = 0; j < glyphs.size(); ++j) {
            const int x = 100 + 40 * static_cast<int>(j);
            glyphs[j](x, 100);
            SetBox(0, static_cast<int>(j), x, 100);
        }
        ReadRowTakenBy(static_cast<int>(glyphs.size()), c.taker, c.beside);
        EXPECT_EQ(RowChars(0), c.read);
        std::string doubts;
        for (size_t j = 0; j < glyphs.size(); ++j) {
            const uint8_t rival = g_MrzOcr.rowTable.boxes[0][j].rivals[0];
            doubts += rival != 0 ? static_cast<char>(rival) : '.';
        }
        EXPECT_EQ(doubts, c.inDoubt);
    }
}

// Other printers' '1' stands on a foot no prototype knows. A stem with a flag
// to the left at the top and a foot on both sides along the baseline is a '1'
// on a foot: refused by the prototypes, it is a reject nearly read as '1', 'I'
// the only other it may be; taken for an 'I', it is in doubt, '1' its rival.
// The font's 'I' (bars on both sides at the top) and a '1' without a foot are
// neither.
TEST_F(MrzClassifyTest, a_one_standing_on_a_foot_is_nearly_read_as_one)
{
    // Glyphs of about 17 x 30: a stem of 5 in the middle.
    auto drawStem = [](int x, int y) { FillGrey(x + 8, y, 5, 30, kInk); };
    auto drawFlag = [](int x, int y) {
        for (int k = 0; k < 7; ++k) // from the stem's top down to the left
            FillGrey(x + 8 - k, y + k, 4, 1, kInk);
    };
    auto drawFoot = [](int x, int y) { FillGrey(x + 2, y + 26, 17, 4, kInk); };
    auto drawTopBar = [](int x, int y) { FillGrey(x + 2, y, 17, 4, kInk); };
    struct Case {
        bool takesAll; // an 'I' prototype takes every glyph; else a far 'T' refuses them
        const char* read;
        const char* rivals[3];
        const char* nearest; // of each box, '.' for none
        const char* nearlyRead;
    } cases[] = {
        {false, "***", {"I", "", ""}, "1TT", "y.."},
        {true, "III", {"1", "", ""}, "...", "..."},
    };
    for (const Case& c : cases) {
        SetUp();
        drawStem(100, 100); // a '1' on a foot
        drawFlag(100, 100);
        drawFoot(100, 100);
        drawStem(140, 100); // the font's 'I'
        drawTopBar(140, 100);
        drawFoot(140, 100);
        drawStem(180, 100); // a '1' without a foot
        drawFlag(180, 100);
        for (int j = 0; j < 3; ++j)
            SetBox(0, j, 100 + 40 * j, 100);
        ReadRowTakenBy(3, c.takesAll ? 'I' : 0);
        EXPECT_EQ(RowChars(0), c.read);
        for (int j = 0; j < 3; ++j) {
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[0][j];
            SCOPED_TRACE(j);
            EXPECT_EQ(BoxRivals(j), c.rivals[j]);
            EXPECT_EQ(b.nearest, c.nearest[j] == '.' ? 0 : c.nearest[j]);
            EXPECT_EQ(b.nearlyRead, c.nearlyRead[j] == 'y');
        }
    }
}

// One printer prints a zone, and its glyphs of one character are alike. A
// glyph every prototype refuses, and not nearly read, is nearly read as the
// character nearest to it where it lies near a glyph of the zone read as that
// character without doubt: nearer than twice that glyph's own distance to the
// prototype it was read by. Squarish zeros (a frame of strokes 3 wide) with a
// bar down their middle of the given height; the one feature counts the ink
// of the two middle columns (-40 without a bar, 4 more a pixel of bar: 0 at
// 10, 20 at 14, 30 at 16) and the '0' prototype stands at 40, its limit 600
// (a bar of 14 read at 400, one of 16 at 100; one of 10 refused at 1600,
// beyond 5/4 of the limit). Other characters' prototypes at -45 lie close to
// the refused zero (2025, within 2.7 times 1600) and far from those read.
TEST_F(MrzClassifyTest, a_refused_glyph_near_a_glyph_of_the_zone_read_without_doubt_is_nearly_read)
{
    auto drawZero = [](int x, int y, int bar) {
        FillGrey(x, y, 20, 3, kInk);
        FillGrey(x, y + 27, 20, 3, kInk);
        FillGrey(x, y, 3, 30, kInk);
        FillGrey(x + 17, y, 3, 30, kInk);
        FillGrey(x + 9, y + 15 - bar / 2, 2, bar, kInk);
    };
    struct Case {
        std::vector<int> bars;
        int others; // characters close to the refused zero
        const char* read;
        const char* nearlyRead;
        const char* rivals; // of the glyphs nearly read
    } cases[] = {
        {{14, 10, 4}, 0, "0**", ".y.", ""}, // 400 apart, within twice 400; the bar of 4 1936 apart
        {{10, 14}, 3, "*0", "y.", "ABC"},   // the close characters its rivals
        {{14, 10}, 4, "0*", "..", ""},      // more close characters than the list holds
        {{16, 10}, 0, "0*", "..", ""},      // 900 apart, beyond twice 100
        {{10, 10}, 0, "**", "..", ""},      // no zero read
    };
    for (const Case& c : cases) {
        SetUp();
        const int n = static_cast<int>(c.bars.size());
        for (int j = 0; j < n; ++j) {
            drawZero(100 + 40 * j, 100, c.bars[static_cast<size_t>(j)]);
            SetBox(0, j, 100 + 40 * j, 100);
        }
        g_MrzOcr.rowTable.counts[0] = static_cast<uint8_t>(n);
        g_MrzOcr.rowTable.rowCount = 1;
        TinyTables t;
        std::vector<int> cells;
        for (int x = 15; x < 17; ++x)
            for (int y = 0; y < kMrzGridSize; ++y)
                cells.push_back(cellIndex(x, y));
        t.Feature(0, cells, 1);
        t.PrototypeAt('0', 40, 600);
        for (int k = 0; k < c.others; ++k)
            t.PrototypeAt(static_cast<char>('A' + k), -45, 600);
        t.Install();
        ReadMrzCharacters(0);
        SetMrzClassTables(nullptr);
        SCOPED_TRACE(c.read);
        EXPECT_EQ(RowChars(0), c.read);
        for (int j = 0; j < n; ++j) {
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[0][j];
            SCOPED_TRACE(j);
            EXPECT_EQ(b.nearlyRead, c.nearlyRead[j] == 'y');
            const auto* r = reinterpret_cast<const char*>(b.rivals);
            if (b.nearlyRead) {
                EXPECT_EQ(std::string(r, strnlen(r, kMrzMaxRivals)), c.rivals);
            }
        }
    }
}

TEST_F(MrzClassifyTest, without_boxes_or_prototypes_everything_is_rejected)
{
    TinyTables none;
    none.Install();
    EXPECT_FALSE(ReadMrzCharacters(0));
    EXPECT_EQ(mrzRejectRatio(), 1024);
    LayRow(0, "UUU");
    EXPECT_FALSE(ReadMrzCharacters(0));
    EXPECT_EQ(RowChars(0), "***");
}

} // namespace
