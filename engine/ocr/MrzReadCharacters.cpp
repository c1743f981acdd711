#include "MrzReadCharacters.h"

#include "FrameStores.h"
#include "MrzCharGrid.h"
#include "MrzCheckDigits.h"
#include "MrzClassTables.h"
#include "MrzClassify.h"
#include "MrzFieldCharacters.h"
#include "MrzFormats.h"
#include "MrzLineFit.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"
#include "MrzTrainedTables.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>

namespace {

int g_pass = 0;
int g_ratio = 1024;

constexpr int kRelax = 2;
constexpr int kHalf = 512;

// The glyph of a '0' or an 'O' as the classifier saw it: its features, the
// prototype it was read by and its distance to it.
struct ZeroOrOh {
    bool valid = false;
    int32_t features[kMrzFeatureCount] = {};
    int32_t prototype = -1;
    uint32_t distance = 0;
};

// The characters of a zone, by their index in SeenGlyph's distances.
constexpr const char* kZoneCharacters = kMrzZoneCharacters;
constexpr int kZoneCharacterCount = kMrzZoneCharacterCount;

// The glyph of any box as the classifier saw it: its features, the
// prototype it was read by (a reject's nearest prototype) and its distance to
// it; of a reject, too, the characters close to it (MrzAnswerMargin::close)
// and whether they were few enough to list.
struct SeenGlyph {
    ZeroOrOh glyph;
    uint8_t close[kMrzMaxRivals] = {};
    bool closeFit = false;
    // Of a reject, or of a glyph read as a character no zone holds, the
    // distance of each zone character's nearest prototype (UINT32_MAX where
    // none was measured).
    uint32_t characterDistance[kZoneCharacterCount] = {};
};

// What the first reading found near a box it refused, where a re-reading gave
// the box its character: its nearest character (0: none, or the first
// reading took the box), the characters close to that and whether they were
// few enough to list (MrzAnswerMargin::close).
struct FirstNear {
    uint8_t nearest = 0;
    uint8_t close[kMrzMaxRivals] = {};
    bool closeFit = false;
};

struct Reading {
    uint8_t character = '*';
    MrzBoxReading source = MrzBoxReading::kFirst;
    uint8_t rivals[kMrzMaxRivals] = {};
    uint8_t nearest = 0;
    bool nearlyRead = false;
    ZeroOrOh glyph;
    SeenGlyph seen;
    FirstNear firstNear;
};

// The standing pass's glyphs of '0' and 'O', by the place their character is
// written to.
ZeroOrOh g_zeroOrOh[kMrzMaxRows][kMrzMaxRowChars];

// The reading that gave each box of the standing pass its character, by the
// place its character is written to.
MrzBoxReading g_source[kMrzMaxRows][kMrzMaxRowChars];

// The standing pass's glyphs of every box of a zone's rows (three rows of 44
// characters at most; the boxes beyond are not kept), by the place their
// character is written to.
constexpr int kSeenRows = 3;
constexpr int kSeenRowChars = 44;
SeenGlyph g_seen[kSeenRows][kSeenRowChars];

// What the first reading found near each box of the standing pass that a
// re-reading gave its character, by the place its character is written to.
FirstNear g_firstNear[kMrzMaxRows][kMrzMaxRowChars];

// Appends a rival unless it is listed or the list is full.
void addRivalTo(uint8_t* rivals, uint8_t c)
{
    for (int k = 0; k < kMrzMaxRivals && rivals[k] != c; ++k)
        if (rivals[k] == 0) {
            rivals[k] = c;
            return;
        }
}

bool paperAt(int x, int y) { return g_MrzGrids.input[x * kMrzGridSize + y] != 0; }

// The run of paper in row y of the classifier's input grid that holds column
// x (paper there).
void paperRunFrom(int x, int y, int& left, int& right)
{
    left = right = x;
    while (left > 0 && paperAt(left - 1, y))
        --left;
    while (right < kMrzGridSize - 1 && paperAt(right + 1, y))
        ++right;
}

// The run of paper through the grid's middle columns in row y: false where
// ink closes it.
bool middlePaperRun(int y, int& left, int& right)
{
    const int half = kMrzGridSize / 2;
    const int from = paperAt(half - 1, y) ? half - 1 : paperAt(half, y) ? half : -1;
    if (from < 0)
        return false;
    paperRunFrom(from, y, left, right);
    return true;
}

// The width of the paper between the stems in row y of the classifier's input
// grid: the run of paper through the grid's middle columns; 0 where ink
// closes it, -1 where it reaches the grid's edge (no stems there).
int middlePaper(int y)
{
    int left = 0, right = 0;
    if (!middlePaperRun(y, left, right))
        return 0;
    if (left == 0 || right == kMrzGridSize - 1)
        return -1;
    return right - left + 1;
}

// Whether the grid is closed across its top over a counter, as a ring is:
// ink closes the paper between the stems (middlePaper) in a row of its top
// quarter, and a row below that one holds paper between them. A 'U' keeps
// that paper open from its stems' tops down to its bowl.
bool closedOverACounter()
{
    for (int y = 0; y < kMrzGridSize / 4; ++y)
        if (middlePaper(y) == 0)
            for (int below = y + 1; below < kMrzGridSize; ++below)
                if (middlePaper(below) > 0)
                    return true;
    return false;
}

// Whether the grid read as 'H' narrows between its stems as an 'M' does. An
// 'H' keeps the paper between its stems as wide from the top down to its bar;
// an 'M' has diagonals from its stems' tops that close the paper toward its
// middle. Even an 'M' whose middle reaches the baseline loses the whole width
// between its stems (some 20 cells of 32) above the upper edge of its middle
// (within 27 rows, a stroke above the baseline): 3/4 of a cell a row. The
// slope is fitted (least squares) over the rows from the third down to three
// above the row where ink first closes the paper, which leaves out the stems'
// rounded ends and the corners where an 'H's bar meets its stems.
bool narrowsAsAnM()
{
    int closed = -1;
    for (int y = 2; y < kMrzGridSize && closed < 0; ++y)
        if (middlePaper(y) == 0)
            closed = y;
    LineFit fit;
    for (int y = 2; y <= closed - 3; ++y) {
        const int w = middlePaper(y);
        if (w >= 0)
            fit.Add(y, w);
    }
    return fit.n >= 3 && fit.FallsFasterThan(3, 4);
}

// Whether the grid has upright stems down both sides: in every row from the
// third to the third from the bottom, ink in the two outer columns on the
// left and on the right (the grid spans the ink, so a stem stands at its
// edge).
bool standsOnStems()
{
    const uint8_t* g = g_MrzGrids.input;
    auto ink = [g](int x, int y) { return g[x * kMrzGridSize + y] == 0; };
    const int outer = 2;
    for (int y = 2; y < kMrzGridSize - 2; ++y) {
        bool left = false, right = false;
        for (int x = 0; x < outer; ++x) {
            left = left || ink(x, y);
            right = right || ink(kMrzGridSize - 1 - x, y);
        }
        if (!left || !right)
            return false;
    }
    return true;
}

// Whether the grid is drawn as an 'M': upright stems down both sides
// (standsOnStems), and a middle that narrows as an 'M''s does
// (narrowsAsAnM) from both sides at once and from the top on: the left edge
// of the paper between the stems moving right and its right edge moving
// left, each by at least a quarter of a cell a row over the same rows, and
// already half way down. An 'H' keeps the paper between its stems as wide
// down to its bar (mild blur rounds only the corners where the bar meets the
// stems; heavy blur can close it from the tops down, which is why a glyph
// the prototypes take for an 'H' is turned into an 'M' only by its grey:
// inkedBelowAsAnM), an 'N''s diagonal closes it from one side only, a 'U'
// keeps it down to its bowl; 'V', 'W', 'X' and 'Y' have no upright stems (a
// 'W' blurred to a blob keeps paper at its lower corners).
bool drawnAsAnM()
{
    if (!standsOnStems())
        return false;
    int closed = -1;
    for (int y = 2; y < kMrzGridSize && closed < 0; ++y)
        if (middlePaper(y) == 0)
            closed = y;
    // The edges of the paper between the stems in row y; false where ink
    // closes it or it reaches the grid's edge.
    auto edges = [](int y, int& left, int& right) {
        return middlePaperRun(y, left, right) && left > 0 && right < kMrzGridSize - 1;
    };
    LineFit leftEdge, rightEdge;
    for (int y = 2; y <= closed - 3; ++y) {
        int left = 0, right = 0;
        if (!edges(y, left, right))
            continue;
        leftEdge.Add(y, -left);
        rightEdge.Add(y, right);
    }
    // The diagonals close the paper from the stems' tops on, not only where
    // a bar meets the stems: each edge has moved by a quarter of a cell a row
    // and one cell more half way down.
    const int mid = (closed - 1) / 2;
    int topLeft = 0, topRight = 0, midLeft = 0, midRight = 0;
    if (mid <= 2 || !edges(2, topLeft, topRight) || !edges(mid, midLeft, midRight))
        return false;
    const int moved = (mid - 2) / 4 + 1;
    if (!(leftEdge.n >= 3 && leftEdge.FallsFasterThan(1, 4) && rightEdge.FallsFasterThan(1, 4) &&
          midLeft - topLeft >= moved && topRight - midRight >= moved && narrowsAsAnM()))
        return false;
    // The diagonals close the paper from both sides down to where they meet:
    // followed down from the last row open through the middle columns while
    // paper in the row below overlaps it, its last run lies in from each edge
    // of the third row's paper by a quarter of that paper's width at least
    // (over rendered 'M's by a third and more). A bold 'N''s diagonal reaches
    // the middle columns early, past a stem's rounded top that moves the
    // other edge by a cell or two, and the paper right of it runs on down
    // along that stem.
    int left = 0, right = 0;
    if (!edges(closed - 1, left, right))
        return false;
    for (int y = closed; y < kMrzGridSize; ++y) {
        int x = left;
        while (x <= right && !paperAt(x, y))
            ++x;
        if (x > right)
            break;
        paperRunFrom(x, y, left, right);
    }
    const int width = topRight - topLeft + 1;
    return 4 * (left - topLeft) >= width && 4 * (topRight - right) >= width;
}

// Whether a glyph read as 'H' stands on stems (standsOnStems) and its grey is
// darker in the middle below than above, as an 'M' whose middle reaches far
// down is ('V', 'W' and 'Y' have no upright stems): its diagonals leave
// paper between them under the stems' tops and meet in the middle columns
// near the baseline. An 'H' is alike above and below its bar, however
// blurred (blur spreads its bar up and down alike; the darker part of a
// blurred 'H''s middle is above, not below). The darkness of the six middle
// columns of the grey grid (a share of the way from the paper's mean grey to
// the ink's) is summed over the rows of the upper and of the lower third, the
// three outer rows left out: over rendered zones an 'M''s lower middle was
// darker by two thirds of the way and more, a blurred 'H''s (Gaussian blur up
// to 2.6 pixels) by a tenth at most; three tenths tells them apart. The grey
// grid is not mirrored with a turned box's binary one: its top is below.
bool inkedBelowAsAnM(int threshold, bool turned)
{
    if (!standsOnStems())
        return false;
    const uint8_t* g = g_MrzGrids.cropped;
    constexpr int kCells = kMrzGridSize * kMrzGridSize;
    int inkSum = 0, ink = 0, paperSum = 0;
    for (int i = 0; i < kCells; ++i) {
        if (g[i] < threshold) {
            inkSum += g[i];
            ++ink;
        } else {
            paperSum += g[i];
        }
    }
    if (ink == 0 || ink == kCells)
        return false;
    const int inkMean = inkSum / ink, paperMean = paperSum / (kCells - ink);
    const int span = paperMean - inkMean;
    if (span <= 0)
        return false;
    // Darkness in 1/1024 of the span, kept within it.
    auto dark = [&](int x, int y) { return std::clamp((paperMean - g[x * kMrzGridSize + y]) * 1024 / span, 0, 1024); };
    const int half = kMrzGridSize / 2;
    int upper = 0, lower = 0, cells = 0;
    for (int x = half - 3; x < half + 3; ++x)
        for (int y = 3; y < kMrzGridSize / 2 - 3; ++y) {
            upper += dark(x, y);
            lower += dark(x, kMrzGridSize - 1 - y);
            ++cells;
        }
    if (turned)
        std::swap(upper, lower);
    return (lower - upper) * 10 >= 3 * 1024 * cells;
}

// The left edge of the rightmost stroke in row y of the classifier's input
// grid: where the last run of ink begins, when paper and more ink (the stem)
// stand left of it; -1 otherwise.
int rightStrokeEdge(int y)
{
    const uint8_t* g = g_MrzGrids.input;
    auto ink = [g, y](int x) { return g[x * kMrzGridSize + y] == 0; };
    int x = kMrzGridSize - 1;
    while (x >= 0 && !ink(x))
        --x;
    while (x >= 0 && ink(x))
        --x;
    const int edge = x + 1;
    while (x >= 0 && !ink(x))
        --x;
    return x >= 0 && edge > 0 && edge < kMrzGridSize ? edge : -1;
}

// Whether the grid read as 'R' closes its lower right as a 'B's bowl does. An
// 'R's leg runs from the middle down to the right: its left edge moves right
// row by row. A 'B's lower bowl turns back toward the stem: its inner edge
// moves left toward the baseline, and when banding or thin print takes the
// bar along the baseline, what is left looks like an 'R' to the prototypes.
// The slope of the right stroke's left edge is fitted (least squares) over
// the rows of the lower third that show the stem and the stroke apart; a
// bowl's edge moves left by half a cell a row or more.
bool closesAsABowl()
{
    LineFit fit;
    for (int y = kMrzGridSize * 2 / 3; y < kMrzGridSize; ++y) {
        const int e = rightStrokeEdge(y);
        if (e >= 0)
            fit.Add(y, e);
    }
    return fit.n >= 4 && fit.FallsFasterThan(1, 2);
}

// The ink of row y of the classifier's input grid: its first and last inked
// columns and its number of runs (0 for a row of paper).
struct RowInk {
    int first = -1;
    int last = -1;
    int runs = 0;
};

RowInk rowInk(int y)
{
    const uint8_t* g = g_MrzGrids.input;
    RowInk r;
    bool inRun = false;
    for (int x = 0; x < kMrzGridSize; ++x) {
        const bool ink = g[x * kMrzGridSize + y] == 0;
        if (ink && !inRun) {
            ++r.runs;
            if (r.first < 0)
                r.first = x;
        }
        if (ink)
            r.last = x;
        inRun = ink;
    }
    return r;
}

// Whether the grid is a '1' standing on a foot, as other printers draw it: a
// straight stem through the middle rows, a foot along the baseline reaching
// out on both sides of it, and a flag at the top that reaches out to the left
// only. The font's 'I' has bars on both sides at the top (as a 'T' has), an
// 'L' its stem at the left, a '1' without a foot nothing wide at the bottom.
// The stem may be as wide as a bold stroke (14 of 32 cells with the grid's
// sway), the foot and the flag reach 5 cells beyond it, and nothing at the top
// more than 2 right of it.
bool standsAsAFootedOne()
{
    constexpr int kReach = 5;
    int stemLeft = kMrzGridSize, stemRight = -1;
    for (int y = kMrzGridSize * 3 / 8; y < kMrzGridSize * 3 / 4; ++y) {
        const RowInk r = rowInk(y);
        if (r.runs != 1)
            return false;
        stemLeft = std::min(stemLeft, r.first);
        stemRight = std::max(stemRight, r.last);
    }
    const int centre = (stemLeft + stemRight) / 2;
    if (stemRight - stemLeft + 1 > 14 || centre < kMrzGridSize / 3 || centre > kMrzGridSize * 2 / 3)
        return false;
    bool foot = false;
    for (int y = kMrzGridSize * 13 / 16; y < kMrzGridSize && !foot; ++y) {
        const RowInk r = rowInk(y);
        foot = r.runs > 0 && r.first <= stemLeft - kReach && r.last >= stemRight + kReach;
    }
    bool flag = false;
    for (int y = 0; y < kMrzGridSize / 3; ++y) {
        const RowInk r = rowInk(y);
        if (r.runs > 0 && r.last > stemRight + 2)
            return false;
        flag = flag || (r.runs > 0 && r.first <= stemLeft - kReach);
    }
    return foot && flag;
}

// The glyph of the last classification (g_MrzFeatures, mrzLastAnswerMargin):
// kept when it names a prototype, the one it was read by or a reject's
// nearest.
SeenGlyph seenGlyphOf(const MrzAnswerMargin& margin)
{
    SeenGlyph s;
    const bool reject = margin.prototype < 0;
    const int32_t prototype = reject ? margin.nearestPrototype : margin.prototype;
    if (prototype < 0)
        return s;
    s.glyph.valid = true;
    std::memcpy(s.glyph.features, g_MrzFeatures, sizeof s.glyph.features);
    s.glyph.prototype = prototype;
    s.glyph.distance = reject ? margin.nearestDistance : margin.distance;
    if (reject || !mrzIsZoneCharacter(static_cast<char>(margin.answer)))
        for (int k = 0; k < kZoneCharacterCount; ++k)
            s.characterDistance[k] = mrzLastCharacterDistance(static_cast<uint8_t>(kZoneCharacters[k]));
    if (reject) {
        std::memcpy(s.close, margin.close, sizeof s.close);
        s.closeFit = margin.closeFit;
    }
    return s;
}

// Reads the box's grid by the ink given. With thinnedFrom, the grid is read
// thinned for that character where it is bolder than the limit the trainer
// writes for it (99 % of the training's print of it keeps within it), or
// where a grid of the box read so before was (*bolder, which a bold grid
// sets), and refused otherwise: a cell at a time until its strokes keep
// within the limit, two at most, and a cell at least. A soft glyph's grey
// edge comes out bold by its own threshold and goes by its darker ink, which
// may leave the strokes just within the limit and still beyond the
// prototypes.
Reading classifyBox(int group, int position, int row, bool turned, MrzGridInk ink, bool held = false,
                    uint8_t thinnedFrom = 0, bool* bolder = nullptr)
{
    Reading r;
    if (!ExtractCharGrid(position, row, turned, turned, ink, held))
        return r;
    if (thinnedFrom != 0) {
        const int limit = mrzTrainedStrokeLimit16(thinnedFrom);
        if (limit == 0)
            return r;
        const bool bold = GridStrokeWidth16(g_MrzGrids.input) > limit;
        if (!bold && (bolder == nullptr || !*bolder))
            return r;
        if (bold && bolder != nullptr)
            *bolder = true;
        ThinGridInk();
        if (GridStrokeWidth16(g_MrzGrids.input) > limit)
            ThinGridInk();
    }
    int32_t classByte = 0;
    int32_t spare = 0;
    r.character = ClassifyCharGrid(group, kRelax, classByte, spare, g_MrzOcr.rowTable.boxes[row][position].confidence);
    const MrzAnswerMargin& margin = mrzLastAnswerMargin();
    std::memcpy(r.rivals, margin.rivals, sizeof r.rivals);
    r.nearest = margin.nearest;
    r.nearlyRead = margin.nearlyRead;
    // Other printers' 'M' has its middle at other depths than the font's. One
    // the prototypes refuse that is drawn as an 'M' is an 'M'; one they take
    // for an 'H' whose middle narrows as an 'M''s does is an 'M' where its
    // middle is darker below than above (a middle reaching far down), else
    // left in doubt, 'M' its rival (blur rounds an 'H''s bar into a middle
    // that closes from the stems' tops down as well). One they take for an
    // 'M' in doubt with 'H' is told the same way.
    const bool mInDoubtWithH =
        r.character == 'M' && std::find(r.rivals, r.rivals + kMrzMaxRivals, 'H') != r.rivals + kMrzMaxRivals;
    const bool readAsAnM =
        (r.character == '*' && drawnAsAnM()) ||
        ((r.character == 'H' || mInDoubtWithH) && narrowsAsAnM() &&
         inkedBelowAsAnM(g_MrzOcr.rowTable.boxes[row][position].greyThreshold, turned));
    if (readAsAnM) {
        r.source = MrzBoxReading::kShape;
        r.character = 'M';
        std::memset(r.rivals, 0, sizeof r.rivals);
        r.nearest = 0;
        r.nearlyRead = false;
    } else if (r.character == 'H' && narrowsAsAnM()) {
        addRivalTo(r.rivals, 'M');
    }
    // A 'B' whose bar along the baseline is gone; one the prototypes take for
    // an 'R' is left in doubt, 'B' its rival.
    if (r.character == 'R' && closesAsABowl())
        addRivalTo(r.rivals, 'B');
    // Other printers' '1' stands on a foot, which no prototype knows: one the
    // prototypes refuse is a reject nearly read as '1', 'I' the only other it
    // may be (the checks tell them apart: MrzDoubtfulCharacters.h); one they
    // take for an 'I' is left in doubt, '1' its rival.
    if ((r.character == '*' || r.character == 'I') && standsAsAFootedOne()) {
        if (r.character == 'I') {
            addRivalTo(r.rivals, '1');
        } else {
            r.source = MrzBoxReading::kShape;
            std::memset(r.rivals, 0, sizeof r.rivals);
            r.rivals[0] = 'I';
            r.nearest = '1';
            r.nearlyRead = true;
        }
    }
    if ((r.character == '0' || r.character == 'O') && margin.prototype >= 0) {
        r.glyph.valid = true;
        std::memcpy(r.glyph.features, g_MrzFeatures, sizeof r.glyph.features);
        r.glyph.prototype = margin.prototype;
        r.glyph.distance = margin.distance;
    }
    r.seen = seenGlyphOf(margin);
    return r;
}

// The reading r marked as made by the re-reading source, unless a shape rule
// gave its character.
Reading readAs(MrzBoxReading source, Reading r)
{
    if (r.source != MrzBoxReading::kShape)
        r.source = source;
    return r;
}

// The top and bottom lines of a row at one of its boxes, in half pixels: the
// mean of the edges of the (up to) two boxes on its left and of those on its
// right, the two sides weighing alike. False for a box without a neighbour
// and where the row is not level.
bool rowLinesAt(int row, int position, int& top2, int& bottom2)
{
    const MrzCharBox* boxes = g_MrzOcr.rowTable.boxes[row];
    const int n = mrzRowChars(row);
    int sideTop2[2] = {};
    int sideBottom2[2] = {};
    int sides = 0;
    for (int step : {-1, 1}) {
        int tops = 0, bottoms = 0, count = 0;
        for (int k = 1; k <= 2; ++k) {
            const int j = position + step * k;
            if (j < 0 || j >= n)
                break;
            tops += boxes[j].top;
            bottoms += boxes[j].bottom;
            ++count;
        }
        if (count == 0)
            continue;
        sideTop2[sides] = 2 * tops / count;
        sideBottom2[sides] = 2 * bottoms / count;
        ++sides;
    }
    // A row that is not level here (tilted, or its boxes at odds) has no
    // line to hold a box to: the two sides differ by more than two pixels.
    if (sides == 0 || (sides == 2 && (std::abs(sideTop2[0] - sideTop2[1]) > 4 ||
                                      std::abs(sideBottom2[0] - sideBottom2[1]) > 4)))
        return false;
    top2 = sides == 2 ? (sideTop2[0] + sideTop2[1]) / 2 : sideTop2[0];
    bottom2 = sides == 2 ? (sideBottom2[0] + sideBottom2[1]) / 2 : sideBottom2[0];
    return true;
}

// The columns of a box with ink (darker than threshold) in the grey store's
// rows from to to.
int inkColumns(const MrzCharBox& box, int from, int to, int threshold)
{
    const uint8_t* grey = FrameStores::Instance().Grey();
    int columns = 0;
    for (int x = box.left; x <= box.right; ++x) {
        bool ink = false;
        for (int y = from; y <= to && !ink; ++y)
            ink = grey[static_cast<size_t>(y) * FrameStores::kGreyStride + x] < threshold;
        columns += ink ? 1 : 0;
    }
    return columns;
}

// A box whose one end reaches a pixel and a half or more beyond its row's
// line there (at most a quarter of its height) while its other end keeps to
// the other line within a pixel, and whose ink beyond the line (darker than
// the box's own threshold) spans at most a third of its columns, takes in
// something beyond the glyph: a dot of a card's background that touches the
// character below its baseline (or above its top). It is read once more held
// to the line it crosses (half a pixel beyond it kept, for the overshoot of
// round glyphs), its grid not widened there. An 'O' or a '0' so read is in
// doubt with the other and with 'Q', whose tail is what reaches below the
// line. With belowOnly only the glyph's baseline is looked at (the top of the
// box in a turned pass). Reading (character '*') when the box keeps to its
// lines or the held reading is refused too.
Reading readHeldToRowLines(int group, int position, int row, bool turned, int threshold, bool belowOnly = false)
{
    MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    int top2 = 0, bottom2 = 0;
    if (!rowLinesAt(row, position, top2, bottom2) || box.left < 0 || box.top < 0 ||
        box.right >= FrameStores::kWidth || box.bottom >= FrameStores::kHeight)
        return Reading{};
    const int height2 = 2 * (box.bottom - box.top + 1);
    const int below = 2 * box.bottom - bottom2;
    const int above = top2 - 2 * box.top;
    const int top = box.top, bottom = box.bottom;
    // The rows left out.
    int from = 0, to = -1;
    if ((!belowOnly || !turned) && below >= 3 && 4 * below <= height2 && std::abs(above) <= 2) {
        box.bottom = (bottom2 + 1) / 2;
        from = box.bottom + 1;
        to = bottom;
    } else if ((!belowOnly || turned) && above >= 3 && 4 * above <= height2 && std::abs(below) <= 2) {
        box.top = top2 / 2;
        from = top;
        to = box.top - 1;
    } else {
        return Reading{};
    }
    // What is left out is a piece of ink at most a third of the box wide: the top
    // bar of a glyph taller than its neighbours is no such piece.
    const int columns = inkColumns(box, from, to, threshold);
    if (columns == 0 || 3 * columns > box.right - box.left + 1) {
        box.top = top;
        box.bottom = bottom;
        return Reading{};
    }
    Reading held = readAs(MrzBoxReading::kHeld, classifyBox(group, position, row, turned, MrzGridInk::kOwnThreshold, true));
    box.top = top;
    box.bottom = bottom;
    if (held.character == 'O' || held.character == '0') {
        addRivalTo(held.rivals, held.character == 'O' ? '0' : 'O');
        addRivalTo(held.rivals, 'Q');
    }
    return held;
}

// The extent of a row's line at one of its boxes: the second highest top and
// the second lowest bottom of the (up to) three boxes on either side. Print
// broken into bands (inkjet banding, a halftone screen) leaves boxes that
// hold only part of their glyph, while the rest of the line's boxes reach its
// top and bottom; one tall neighbour (a piece of background beside it) moves
// nothing. False with fewer than three neighbours.
bool lineExtentAt(int row, int position, int& top, int& bottom)
{
    constexpr int kReach = 3;
    const MrzCharBox* boxes = g_MrzOcr.rowTable.boxes[row];
    const int n = mrzRowChars(row);
    // The two highest tops and the two lowest bottoms (negated) so far.
    int tops[2] = {INT32_MAX, INT32_MAX}, bottoms[2] = {INT32_MAX, INT32_MAX};
    auto keep = [](int* two, int v) {
        if (v < two[0]) {
            two[1] = two[0];
            two[0] = v;
        } else if (v < two[1]) {
            two[1] = v;
        }
    };
    int count = 0;
    for (int j = std::max(0, position - kReach); j <= std::min(n - 1, position + kReach); ++j) {
        if (j == position || boxes[j].left < 0 || boxes[j].bottom < boxes[j].top)
            continue;
        keep(tops, boxes[j].top);
        keep(bottoms, -boxes[j].bottom);
        ++count;
    }
    if (count < 3)
        return false;
    top = tops[1];
    bottom = -bottoms[1];
    return top < bottom;
}

// A box that ends three pixels or more short of its row's line at its top or
// its bottom (lineExtentAt) while the glyph's ink goes on there, in the box's
// columns (darker than the box's own threshold, across a third of its width
// or more), holds only part of the glyph: banding that parts a glyph's bar
// from the rest by a row of paper leaves the rest its box (an 'E' without
// its top bar is an 'L', a 'D' a 'U'). It is read again over the whole line,
// the box reaching the line's top and bottom. False when the box is whole.
bool readUncut(int group, int position, int row, bool turned, int threshold, Reading& whole)
{
    MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    int lineTop = 0, lineBottom = 0;
    if (!lineExtentAt(row, position, lineTop, lineBottom) || box.left < 0 || box.right >= FrameStores::kWidth ||
        lineTop < 0 || lineBottom >= FrameStores::kHeight)
        return false;
    const int lineHeight = lineBottom - lineTop + 1;
    const int width = box.right - box.left + 1;
    const bool cutAbove = box.top - lineTop >= 3 && 2 * (box.top - lineTop) <= lineHeight &&
                          3 * inkColumns(box, lineTop, box.top - 1, threshold) >= width;
    const bool cutBelow = lineBottom - box.bottom >= 3 && 2 * (lineBottom - box.bottom) <= lineHeight &&
                          3 * inkColumns(box, box.bottom + 1, lineBottom, threshold) >= width;
    if (!cutAbove && !cutBelow)
        return false;
    const int top = box.top, bottom = box.bottom;
    box.top = std::min(top, lineTop);
    box.bottom = std::max(bottom, lineBottom);
    whole = readAs(MrzBoxReading::kWhole, classifyBox(group, position, row, turned, MrzGridInk::kOwnThreshold));
    box.top = top;
    box.bottom = bottom;
    return true;
}

// Whether a reading takes the box: it names a character, and in the zones'
// group (0) one a zone holds.
bool readingTaken(int group, const Reading& r)
{
    return r.character != '*' && (group != 0 || mrzIsZoneCharacter(static_cast<char>(r.character)));
}

// The reading with a rival added.
Reading withRival(Reading r, uint8_t rival)
{
    addRivalTo(r.rivals, rival);
    return r;
}

// A re-reading of a box the first reading refused, with what that reading
// found near it (FirstNear): a character the re-reading names where no check
// covers it is taken only where nothing else lay near (MrzDoubtfulCharacters.h).
Reading withFirstNear(Reading r, const Reading& refused)
{
    if (refused.character != '*' || refused.nearest == 0)
        return r;
    r.firstNear.nearest = refused.nearest;
    std::memcpy(r.firstNear.close, refused.seen.close, sizeof r.firstNear.close);
    r.firstNear.closeFit = refused.seen.closeFit;
    return r;
}

// Whether the pair model of two characters, over the grid last classified,
// votes for the first; false where no model holds the pair.
bool pairModelSettles(uint8_t answer, uint8_t other)
{
    if (answer == '*' || other == 0)
        return false;
    bool notFound = false;
    int32_t confidence = 0;
    return ResolvePair(answer, other, notFound, confidence) == answer && !notFound;
}

// Whether one of two characters is a letter and the other a digit that weighs
// as it does in every check (their values ten apart: '0' and 'U').
bool weighAlikeOfOtherKinds(uint8_t a, uint8_t b)
{
    const char x = static_cast<char>(a), y = static_cast<char>(b);
    return ((mrzIsDigit(x) && mrzIsLetter(y)) || (mrzIsLetter(x) && mrzIsDigit(y))) && mrzWeighAlike(x, y);
}

// A re-reading of a box the first reading refused (held to its row's
// lines, thinned, darker, whole) in doubt with each character that reading
// found near the box (its nearest, the characters close to that) that
// weighs as the re-reading's in every check while of the other kind: a '0'
// held to its row's lines read 'U' is never caught by a check, so only a
// field that allows one kind settles it; elsewhere the zone is refused.
Reading doubtedWhereWeighingAlike(Reading again, const Reading& refused)
{
    if (refused.character != '*' || again.character == '*')
        return again;
    if (weighAlikeOfOtherKinds(again.character, refused.nearest))
        addRivalTo(again.rivals, refused.nearest);
    for (int k = 0; k < kMrzMaxRivals && refused.seen.close[k] != 0; ++k)
        if (weighAlikeOfOtherKinds(again.character, refused.seen.close[k]))
            addRivalTo(again.rivals, refused.seen.close[k]);
    return again;
}

// A re-reading of a box the first reading refused, as the text takes it: in
// doubt where it weighs alike with what that reading found near the box
// (doubtedWhereWeighingAlike), and with that reading's near characters kept
// beside it for the fields (withFirstNear).
Reading rereadAfter(const Reading& again, const Reading& refused)
{
    return withFirstNear(doubtedWhereWeighingAlike(again, refused), refused);
}

// A darker re-reading of a box the first reading refused, in doubt with the
// first reading's nearest character where the two readings disagree: it
// names neither that character, nor one close to it there
// (MrzAnswerMargin::close), nor its look-alike of the other kind (the zone's
// kinds and checks settle those), and the pair model of the two, where one
// holds them, does not vote for it over the darker grid (settled). The
// darker ink that closes a soft glyph's gaps fills a bold glyph's middle
// too: an 'M' read as a 'V', which the first reading never had near and no
// model tells apart. A blurred 'T' that the first reading took nearest to
// 'I' is what the pair model of the two is for. A letter for a digit (or a
// digit for a letter) that weighs as the nearest does in every check (their
// values ten apart: a '0' read 'U') stays in doubt with it, close or voted
// for: the checks could never tell the two apart.
Reading doubtedUnlessNear(const Reading& first, const Reading& again, bool settled)
{
    if (first.character != '*' || first.nearest == 0 || again.character == first.nearest ||
        MrzLookAlikeOf(static_cast<char>(again.character)) == static_cast<char>(first.nearest))
        return again;
    // Where a field allows both kinds, no check could tell the darker
    // reading's mistake; where it allows one, the field settles it.
    const bool weighAlike = weighAlikeOfOtherKinds(again.character, first.nearest);
    for (int k = 0; k < kMrzMaxRivals && first.seen.close[k] != 0; ++k)
        if (first.seen.close[k] == again.character && !weighAlike)
            return again;
    return settled && !weighAlike ? again : withRival(again, first.nearest);
}

// Reads one box as its box stands: its character and the characters nearly
// read instead (its own threshold in ownThreshold). A box
// no prototype takes is read once more by its darker ink only: blur and ink
// spread fill counters and join strokes with grey the grid's own threshold
// counts as ink. The second reading passes the same prototypes and limits;
// so does the reading of a box held to its row's lines (above), when the
// darker ink is refused too and the reject is not nearly read. A box of the
// zones' group read as a character no zone holds is read again the same way:
// soft print enlarged from a small scan comes out bold in the grid, and a
// bold '<' is a '(' to the prototypes. No reading of the zones' group takes a
// character no zone holds: the next one is tried, and a box that none takes
// is refused (its darker ink's reject, with the character nearest to it
// there; where the darker ink too reads a character no zone holds, with no
// nearest character and the glyph its own threshold gave), never left as a
// character that fails its zone whatever the rest reads (the trailing
// fillers, the checks and the zone's own glyphs may still give it back:
// MrzPostProcess.h, MrzDoubtfulCharacters.h).
Reading readBoxAsBoxed(int group, int position, int row, bool turned, uint8_t& ownThreshold)
{
    const auto takes = [group](const Reading& r) { return readingTaken(group, r); };
    const Reading own = classifyBox(group, position, row, turned, MrzGridInk::kOwnThreshold);
    MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    ownThreshold = box.greyThreshold;
    // A box taken only by its wider limit (another character's prototype
    // nearer: MrzClassify.h) that reaches beyond its row's line at one end
    // (readHeldToRowLines) is read held to the line as well: a dot of the
    // background under an 'O' is the tail of a 'Q' to the prototypes. A held
    // reading of another character stands, in doubt with the first reading's
    // (a 'Q''s own tail reaches below the line). So is a box taken within its
    // own limit that reaches below the line, unless it was read as a
    // character whose glyph reaches there itself ('Q', 'J'): a dot under an
    // 'S' is the foot of a '5'. There a held reading of another character
    // stands only where it is as sure (within its own limit, no rival nearly
    // as near), in doubt with the first reading's.
    if (takes(own)) {
        const bool sure = own.nearest == 0;
        if (sure && (own.character == 'Q' || own.character == 'J'))
            return own;
        const Reading held = readHeldToRowLines(group, position, row, turned, ownThreshold, sure);
        box.greyThreshold = ownThreshold;
        if (!takes(held) || held.character == own.character || (sure && (held.nearest != 0 || held.rivals[0] != 0)))
            return own;
        return withRival(held, own.character);
    }
    // A darker grid that ink closes across its top is a ring, read as 'U'
    // (a squarish '0' some tables take for a 'U' by its wider limit, the '0'
    // nearer) or thinned into one below: that reading is refused, its nearer
    // character kept.
    Reading darker = readAs(MrzBoxReading::kDarker, classifyBox(group, position, row, turned, MrzGridInk::kDarkerHalf));
    const bool ring = closedOverACounter();
    if (darker.character == 'U' && ring) {
        const uint8_t nearer = darker.nearest;
        darker = Reading{};
        darker.nearest = nearer;
    }
    if (takes(darker))
        return rereadAfter(doubtedUnlessNear(own, darker, pairModelSettles(darker.character, own.nearest)), own);
    // A reject nearly read already names what it may be for the checks
    // (MrzDoubtfulCharacters.h): a footed '1' held to the line loses its foot.
    const Reading held = own.nearlyRead ? Reading{} : readHeldToRowLines(group, position, row, turned, ownThreshold);
    if (takes(held))
        return rereadAfter(held, own);
    // Print bolder than the training's print of the character nearest to it
    // (the limit the trainer writes): its grid thinned, by its own threshold
    // and then by its darker ink (thinned too where only the grid by its own
    // threshold is that bold: classifyBox), judged by the same prototypes and
    // limits.
    // Thinning takes the corners of a '0' as it takes an 'O's: a letter or
    // digit so read is in doubt with the other. A box read as a character
    // no zone holds has no nearest character of its own: its darker ink's
    // reject names it. A thinned glyph read as another character than the
    // one it was thinned for is in doubt with that one: thinning takes
    // strokes that glyph may need (a bold 'K' thinned reads as an 'X').
    const uint8_t nearest = own.character == '*' ? own.nearest : darker.character == '*' ? darker.nearest : 0;
    bool bolder = false; // a grid read thinned before was bolder than the limit
    if (nearest != 0)
        for (MrzGridInk ink : {MrzGridInk::kOwnThreshold, MrzGridInk::kDarkerHalf}) {
            Reading thin =
                readAs(MrzBoxReading::kThinned, classifyBox(group, position, row, turned, ink, false, nearest, &bolder));
            if (group == 0 && (thin.character == '0' || thin.character == 'O'))
                addRivalTo(thin.rivals, thin.character == 'O' ? '0' : 'O');
            if (takes(thin) && !(thin.character == 'U' && ring))
                return rereadAfter(thin.character == nearest ? thin : withRival(thin, nearest),
                                   own.character == '*' ? own : darker);
        }
    box.greyThreshold = ownThreshold;
    if (own.character != '*' && group == 0) {
        if (darker.character == '*')
            return darker;
        Reading refused;
        refused.seen = own.seen;
        return refused;
    }
    return own;
}

// Reads one box as above; one that holds only part of its glyph (readUncut)
// is read again whole, and the whole glyph's reading, where it takes one,
// stands: in doubt with the part's reading where that took another (a
// background's dot beside the glyph may have come in with the rest of it).
// Where the whole glyph is refused the part's reading stands as made.
Reading readBox(int group, int position, int row, bool turned)
{
    uint8_t ownThreshold = 0;
    const Reading read = readBoxAsBoxed(group, position, row, turned, ownThreshold);
    MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    const uint8_t readThreshold = box.greyThreshold;
    Reading whole;
    const bool cut = readUncut(group, position, row, turned, ownThreshold, whole);
    box.greyThreshold = readThreshold;
    if (!cut || !readingTaken(group, whole) || whole.character == read.character)
        return read;
    if (read.character != '*')
        addRivalTo(whole.rivals, read.character);
    return doubtedWhereWeighingAlike(whole, read);
}

void keepSeenGlyph(int row, int position, const SeenGlyph& seen)
{
    if (row < kSeenRows && position < kSeenRowChars)
        g_seen[row][position] = seen;
}

void writeBox(int row, int position, const Reading& r)
{
    MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    box.character = r.character;
    std::memcpy(box.rivals, r.rivals, sizeof box.rivals);
    box.nearest = r.nearest;
    box.nearlyRead = r.nearlyRead;
    g_zeroOrOh[row][position] = r.glyph;
    g_source[row][position] = r.source;
    g_firstNear[row][position] = r.firstNear;
    keepSeenGlyph(row, position, r.seen);
}

// The distance between two glyphs' features, weighed as the prototype a was
// read by weighs them.
uint32_t glyphDistance(const ZeroOrOh& a, const ZeroOrOh& b)
{
    return MrzFeatureDistance(b.features, a.features, mrzClassTables().prototypes[a.prototype].weights);
}

// Whether glyph a lies nearer to glyph b than twice its distance to the
// prototype it was read by: two glyphs of one character lie, in the mean,
// twice as far apart (in squares) as each lies from their mean.
bool glyphNear(const ZeroOrOh& a, const ZeroOrOh& b)
{
    return glyphDistance(a, b) < 2 * static_cast<uint64_t>(a.distance);
}

// '0' and 'O' are nearly one glyph, and a printer's zero may be as round as
// its letter: where a zone holds both, its own glyphs tell more than the
// prototypes. A '0' or an 'O' is in doubt, with the other as its rival, when
// the zone holds a glyph read as the other without doubt that lies nearer to
// it than twice its distance to the prototype it was read by (glyphNear).
// Only doubt is added: the format settles the character
// or refuses it (MrzDoubtfulCharacters.h).
void doubtZerosAndOhs()
{
    const int rows = mrzRowCount();
    // The glyphs read as '0' or 'O' without doubt: the zone's own examples.
    struct Place {
        int row;
        int position;
    };
    Place sure[kMrzMaxRows * kMrzMaxRowChars];
    int sureCount = 0;
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < mrzRowChars(r); ++j)
            if (g_zeroOrOh[r][j].valid && g_MrzOcr.rowTable.boxes[r][j].rivals[0] == 0)
                sure[sureCount++] = {r, j};

    bool doubted[kMrzMaxRows][kMrzMaxRowChars] = {};
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < mrzRowChars(r); ++j) {
            const ZeroOrOh& a = g_zeroOrOh[r][j];
            if (!a.valid)
                continue;
            const uint8_t read = g_MrzOcr.rowTable.boxes[r][j].character;
            for (int k = 0; k < sureCount && !doubted[r][j]; ++k) {
                const Place& s = sure[k];
                if (g_MrzOcr.rowTable.boxes[s.row][s.position].character != read)
                    doubted[r][j] = glyphNear(a, g_zeroOrOh[s.row][s.position]);
            }
        }
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < mrzRowChars(r); ++j)
            if (doubted[r][j]) {
                MrzCharBox& box = g_MrzOcr.rowTable.boxes[r][j];
                addRivalTo(box.rivals, box.character == '0' ? 'O' : '0');
            }
}

// The character of the prototype a kept glyph names; 0 for none.
uint8_t characterOfSeen(const SeenGlyph& s)
{
    return s.glyph.valid ? static_cast<uint8_t>(mrzClassTables().prototypes[s.glyph.prototype].character) : 0;
}

// One printer prints a zone, and its glyphs of one character are alike. A
// glyph every prototype refuses (not nearly read) is nearly read as the
// character nearest to it when it lies near a glyph of the zone read as that
// character without doubt, nearer than twice that glyph's own distance to the
// prototype it was read by (weighed as that prototype weighs): glyphs of one
// character from one printer scatter about the printer's own mean glyph, so
// each lies from a prototype, in the mean (in squares), as far as that mean
// glyph does and as far again as its scatter, and two of them lie twice the
// scatter apart: less than twice the distance of the glyph read to its
// prototype. The bound shrinks with that distance: where the prototypes fit
// the printer's print it takes nothing beyond their limits. Its rivals are
// the other characters close to it (within 2.7 times its nearest distance, as
// for any reject nearly read); where they are too many to list it stays
// refused. Only a check settles a reject nearly read, and the checks tell the
// nearest from its rivals and from its look-alike of the other kind ('0' and
// 'O', '8' and 'B': MrzDoubtfulCharacters.h); where none covers it, it stays
// refused, unless every character it may be there is a round one ('0', 'O',
// 'Q', 'G', 'D') and the zone's glyphs of those tell it
// (MrzDoubtfulCharacters.h).
void nearlyReadByTheZonesGlyphs()
{
    const int rows = std::min(mrzRowCount(), kSeenRows);
    bool nearly[kSeenRows][kSeenRowChars] = {};
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < std::min(mrzRowChars(r), kSeenRowChars); ++j) {
            const MrzCharBox& box = g_MrzOcr.rowTable.boxes[r][j];
            const SeenGlyph& a = g_seen[r][j];
            if (box.character != '*' || box.nearlyRead || box.nearest == 0 || !a.closeFit ||
                characterOfSeen(a) != box.nearest)
                continue;
            for (int s = 0; s < rows && !nearly[r][j]; ++s)
                for (int k = 0; k < std::min(mrzRowChars(s), kSeenRowChars) && !nearly[r][j]; ++k) {
                    const MrzCharBox& other = g_MrzOcr.rowTable.boxes[s][k];
                    const SeenGlyph& b = g_seen[s][k];
                    nearly[r][j] = other.character == box.nearest && other.rivals[0] == 0 &&
                                   characterOfSeen(b) == box.nearest && glyphNear(b.glyph, a.glyph);
                }
        }
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < kSeenRowChars; ++j)
            if (nearly[r][j]) {
                MrzCharBox& box = g_MrzOcr.rowTable.boxes[r][j];
                box.nearlyRead = true;
                std::memcpy(box.rivals, g_seen[r][j].close, sizeof box.rivals);
            }
}

// The face's digits reach above its capitals ('0' 787 units against 'O' 734
// and the flat capitals' 700), and a zone's own boxes show it where its
// digits read without doubt stand taller than its letters read so, in the
// mean, by a twentyfifth and a pixel and a half at least (kMrzHeightExamples of
// each at least; '0' and 'O' themselves, and 'Q' and 'J', which reach below
// the line, left out). There a '0' in doubt with 'O' alone whose box stands
// as tall as the digits' mean or taller, and an 'O' in doubt with '0' alone
// that stands no more than half way from the letters' mean to the digits',
// are what they were read as: the height and the prototypes agree; but only
// where the heights of the boxes in that doubt order them too: a '0' that
// stands no taller than one of the 'O's, or an 'O' no shorter than one of the
// '0's, keeps its doubt (soft print enlarged from a small scan brings a round
// letter up to the digits' height, and there the heights do not tell the two
// apart). An 'O' where the zone's format lets a '0' stand but no 'O' (a
// zero read 'O' in a date or at a check digit) orders nothing: it is a zero
// whatever its height, stays in doubt, and is left out. Where the height
// says the other, or nothing plainly, the doubt stays (the checks, which
// weigh the heights too, settle it: MrzDoubtfulCharacters.h). Boxes of a
// turned pass are written to other places than their own: their heights say
// nothing there.

// Whether a box of the zone read as another character ('G', 'D', 'Q' ...) or
// refused may be a '0' or an 'O' (a rival, or the nearest character): the
// zone's round glyphs are read beyond the two, and two such misreads may
// cancel in a check that only the doubts of the rest keep from holding.
// There no doubt between '0' and 'O' is settled by height.
bool roundGlyphsInQuestion()
{
    for (int r = 0; r < mrzRowCount(); ++r)
        for (int j = 0; j < mrzRowChars(r); ++j) {
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[r][j];
            if (b.character == '0' || b.character == 'O')
                continue;
            bool round = b.nearest == '0' || b.nearest == 'O';
            for (int k = 0; k < kMrzMaxRivals && !round; ++k)
                round = b.rivals[k] == '0' || b.rivals[k] == 'O';
            if (round)
                return true;
        }
    return false;
}

// Whether a box is read '0' in doubt with 'O' alone, or 'O' with '0' alone.
bool inDoubtWithItsLookAlikeAlone(const MrzCharBox& b)
{
    const char c = static_cast<char>(b.character);
    return (c == '0' || c == 'O') && b.rivals[0] == static_cast<uint8_t>(MrzLookAlikeOf(c)) && b.rivals[1] == 0 &&
           b.nearest == 0 && b.bottom >= b.top;
}

// Whether the format lets a '0' stand at a position of its lines but no 'O':
// a field's check digit or the composite's (a digit, or a '<'), or a field
// that takes a '0' there but no 'O' (a date).
bool zeroNotOhIn(const MrzFormatRecord& format, int lines, int line, int position)
{
    if (mrzCompositeCheckAt(format, line, position))
        return true;
    const int fields = std::min(format.fieldCount, kMrzMaxFields);
    for (int f = 0; f < fields; ++f) {
        const MrzFieldDescriptor& d = format.fields[f];
        if (d.line != line)
            continue;
        if (d.checkPosition == position)
            return true;
        if (position < d.start || position >= d.start + d.length || d.length > kMrzRowBytes)
            continue;
        char zeros[kMrzRowBytes];
        std::memset(zeros, '0', sizeof zeros);
        const bool zero = mrzFieldTextAllowed(d.fieldType, zeros, d.length, lines);
        zeros[position - d.start] = 'O';
        return zero && !mrzFieldTextAllowed(d.fieldType, zeros, d.length, lines);
    }
    return false;
}

// The rows of the row table as read, for the format of the zone (the format
// state keeps pointers to the rows it was given, so they outlive the call).
char g_readRows[3][kMrzRowBytes];

// The format of the zone as post-processing will take it, by the lengths of
// the rows and the characters read at its fixed texts (MrzFormats.h); null
// for more than three rows or where no format fits.
const MrzFormatRecord* formatOfTheRowsRead()
{
    const int lines = mrzRowCount();
    if (lines < 1 || lines > 3)
        return nullptr;
    std::memset(g_readRows, 0, sizeof g_readRows);
    for (int r = 0; r < lines; ++r)
        for (int j = 0; j < std::min(mrzRowChars(r), kMrzRowBytes); ++j)
            g_readRows[r][j] = static_cast<char>(g_MrzOcr.rowTable.boxes[r][j].character);
    return mrzFormatOfRows(g_readRows, lines);
}

void settleZerosAndOhsByHeight()
{
    if (g_pass == 2)
        return;
    const int rows = mrzRowCount();
    const auto height = [](const MrzCharBox& b) { return b.bottom - b.top + 1; };
    long digitSum = 0, letterSum = 0;
    int digits = 0, letters = 0;
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < mrzRowChars(r); ++j) {
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[r][j];
            const char c = static_cast<char>(b.character);
            if (b.rivals[0] != 0 || b.bottom < b.top || c == '0' || c == 'O' || c == 'Q' || c == 'J')
                continue;
            if (mrzIsDigit(c)) {
                digitSum += height(b);
                ++digits;
            } else if (mrzIsLetter(c)) {
                letterSum += height(b);
                ++letters;
            }
        }
    if (digits < kMrzHeightExamples || letters < kMrzHeightExamples || roundGlyphsInQuestion())
        return;
    // Heights in 1/(digits * letters) pixels: the means without division.
    const int64_t digitMean = digitSum * letters, letterMean = letterSum * digits;
    const int64_t unit = static_cast<int64_t>(digits) * letters;
    const int64_t gap = digitMean - letterMean;
    if (gap * 25 < letterMean || 2 * gap < 3 * unit)
        return;
    // The shortest '0' and the tallest 'O' in doubt with each other, but for
    // the 'O's where the zone's format lets a '0' stand but no 'O': they are
    // zeros whatever their heights, and stay in doubt (the checks settle them).
    const MrzFormatRecord* format = formatOfTheRowsRead();
    bool ohOfDigits[kMrzMaxRows][kMrzMaxRowChars] = {};
    int lowestZero = INT32_MAX, tallestOh = 0;
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < mrzRowChars(r); ++j) {
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[r][j];
            if (!inDoubtWithItsLookAlikeAlone(b))
                continue;
            ohOfDigits[r][j] = b.character == 'O' && format != nullptr && zeroNotOhIn(*format, rows, r, j);
            if (ohOfDigits[r][j])
                continue;
            if (b.character == '0')
                lowestZero = std::min(lowestZero, height(b));
            else
                tallestOh = std::max(tallestOh, height(b));
        }
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < mrzRowChars(r); ++j) {
            MrzCharBox& b = g_MrzOcr.rowTable.boxes[r][j];
            if (!inDoubtWithItsLookAlikeAlone(b) || ohOfDigits[r][j])
                continue;
            const bool zero = b.character == '0';
            if (zero ? height(b) <= tallestOh : height(b) >= lowestZero)
                continue;
            const int64_t h = height(b) * unit;
            if (zero ? h >= digitMean : 2 * (h - letterMean) <= gap)
                std::memset(b.rivals, 0, sizeof b.rivals);
        }
}

int ratioOf(int rejects, int boxes) { return boxes == 0 ? 1024 : rejects * 1024 / boxes; }

int readNormally(int group)
{
    ForgetMrzZeroOrOhGlyphs();
    int rejects = 0;
    int boxes = 0;
    const int rows = mrzRowCount();
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < mrzRowChars(i); ++j) {
            const Reading r = readBox(group, j, i, false);
            writeBox(i, j, r);
            ++boxes;
            if (r.character == '*')
                ++rejects;
        }
    }
    return ratioOf(rejects, boxes);
}

// Row i, position j is sampled turned and written to row (rows - 1 - i),
// position (count - 1 - j), count being the target row's character count.
// Positions beyond row i's own count hold no box: they read as rejects.
int readTurned(int group)
{
    ForgetMrzZeroOrOhGlyphs();
    int rejects = 0;
    int boxes = 0;
    const int rows = mrzRowCount();
    for (int i = 0; i < rows; ++i) {
        const int target = rows - 1 - i;
        const int count = mrzRowChars(target);
        const int own = mrzRowChars(i);
        for (int j = 0; j < count; ++j) {
            const Reading r = j < own ? readBox(group, j, i, true) : Reading{};
            writeBox(target, count - 1 - j, r);
            ++boxes;
            if (r.character == '*')
                ++rejects;
        }
    }
    return ratioOf(rejects, boxes);
}

// The row and position of a box number (1 + row * kMrzMaxRowChars +
// position, as MrzTextDoubt::box); false for one beyond the row table.
bool placeOfBox(int b, int& row, int& position)
{
    if (b < 1 || b > kMrzMaxRows * kMrzMaxRowChars)
        return false;
    row = (b - 1) / kMrzMaxRowChars;
    position = (b - 1) % kMrzMaxRowChars;
    return true;
}

// The glyph of '0' or 'O' kept for a box (1 + row * kMrzMaxRowChars +
// position), or of a reject nearly read whose nearest prototype is one of a
// '0' or an 'O'; null when none.
const ZeroOrOh* glyphOfBox(int b)
{
    int row = 0, position = 0;
    if (!placeOfBox(b, row, position))
        return nullptr;
    const ZeroOrOh& g = g_zeroOrOh[row][position];
    if (g.valid)
        return &g;
    if (row >= kSeenRows || position >= kSeenRowChars)
        return nullptr;
    const MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    const SeenGlyph& seen = g_seen[row][position];
    const uint8_t c = characterOfSeen(seen);
    return box.character == '*' && box.nearlyRead && (c == '0' || c == 'O') ? &seen.glyph : nullptr;
}

// The glyph of a box for telling it by the zone's glyphs: of a '0' or an
// 'O' (or a reject nearly read as one) as above, else of a box read as any
// character; null for a reject or a box beyond the kept ones.
const ZeroOrOh* anyGlyphOfBox(int b)
{
    if (const ZeroOrOh* g = glyphOfBox(b))
        return g;
    int row = 0, position = 0;
    if (!placeOfBox(b, row, position) || row >= kSeenRows || position >= kSeenRowChars || g_MrzOcr.rowTable.boxes[row][position].character == '*')
        return nullptr;
    const SeenGlyph& seen = g_seen[row][position];
    return seen.glyph.valid ? &seen.glyph : nullptr;
}

// The distance between two glyphs (glyphDistance); false when either is
// missing.
bool distanceOf(const ZeroOrOh* a, const ZeroOrOh* b, uint32_t& distance)
{
    if (a == nullptr || b == nullptr)
        return false;
    distance = glyphDistance(*a, *b);
    return true;
}

// A glyph set as a reading would set it (tests).
void setGlyph(ZeroOrOh& g, const int32_t* features, int prototype, uint32_t distance)
{
    g.valid = true;
    std::memcpy(g.features, features, sizeof g.features);
    g.prototype = prototype;
    g.distance = distance;
}

// The glyph of a refused box as the classifier saw it (its nearest
// prototype's); null for a box read as a character or beyond the kept ones.
const ZeroOrOh* rejectGlyphOfBox(int b)
{
    int row = 0, position = 0;
    if (!placeOfBox(b, row, position) || row >= kSeenRows || position >= kSeenRowChars ||
        g_MrzOcr.rowTable.boxes[row][position].character != '*')
        return nullptr;
    const SeenGlyph& seen = g_seen[row][position];
    return seen.glyph.valid ? &seen.glyph : nullptr;
}

} // namespace

bool ReadMrzCharacters(int group)
{
    g_pass = 1;
    g_ratio = readNormally(group);
    if (g_ratio > kHalf) {
        const int turned = readTurned(group);
        if (turned < g_ratio) {
            g_pass = 2;
            g_ratio = turned;
        } else {
            g_pass = 3;
            g_ratio = readNormally(group);
        }
    }
    doubtZerosAndOhs();
    nearlyReadByTheZonesGlyphs();
    settleZerosAndOhsByHeight();
    const bool accepted = PostProcessMrzText();
    // Rows with gaps, or with other lines between them, are printed words, not
    // a zone: formats without a check digit (6/10, 6/11, the one-line document
    // numbers) would take them.
    return accepted && g_ratio <= kHalf && MrzRowsEvenlySpaced();
}

void ForgetMrzZeroOrOhGlyphs()
{
    for (auto& row : g_zeroOrOh)
        for (ZeroOrOh& g : row)
            g = ZeroOrOh{};
    for (auto& row : g_seen)
        for (SeenGlyph& g : row)
            g = SeenGlyph{};
    for (auto& row : g_firstNear)
        for (FirstNear& n : row)
            n = FirstNear{};
}

void SetMrzZeroOrOhGlyph(int row, int position, const int32_t* features, int prototype, uint32_t distance)
{
    if (row < 0 || row >= kMrzMaxRows || position < 0 || position >= kMrzMaxRowChars || prototype < 0 ||
        prototype >= mrzClassTables().prototypeCount)
        return;
    setGlyph(g_zeroOrOh[row][position], features, prototype, distance);
}

bool mrzZeroOrOhGlyphDistance(int boxA, int boxB, uint32_t& distance)
{
    return distanceOf(glyphOfBox(boxA), glyphOfBox(boxB), distance);
}

bool mrzBoxGlyphDistance(int boxA, int boxB, uint32_t& distance)
{
    return distanceOf(anyGlyphOfBox(boxA), anyGlyphOfBox(boxB), distance);
}

bool mrzRejectGlyphDistance(int rejectBox, int box, uint32_t& distance, bool& near)
{
    const ZeroOrOh* a = rejectGlyphOfBox(rejectBox);
    const ZeroOrOh* b = anyGlyphOfBox(box);
    if (a == nullptr || b == nullptr)
        return false;
    distance = glyphDistance(*a, *b);
    near = glyphNear(*b, *a);
    return true;
}

bool mrzBoxGlyphNear(int boxA, int boxB)
{
    const ZeroOrOh* a = anyGlyphOfBox(boxA);
    const ZeroOrOh* b = anyGlyphOfBox(boxB);
    return a != nullptr && b != nullptr && glyphNear(*b, *a);
}

uint32_t mrzRejectPrototypeDistance(int box, char character)
{
    const ZeroOrOh* a = rejectGlyphOfBox(box);
    const int at = mrzZoneCharacterIndex(character);
    if (a == nullptr || at < 0)
        return UINT32_MAX;
    int row = 0, position = 0;
    placeOfBox(box, row, position);
    return g_seen[row][position].characterDistance[at];
}

uint8_t mrzRejectGlyphPrototype(int box, uint32_t& distance)
{
    const ZeroOrOh* a = rejectGlyphOfBox(box);
    if (a == nullptr)
        return 0;
    distance = a->distance;
    return static_cast<uint8_t>(mrzClassTables().prototypes[a->prototype].character);
}

void SetMrzSeenGlyph(int row, int position, const int32_t* features, int prototype, uint32_t distance)
{
    if (row < 0 || row >= kSeenRows || position < 0 || position >= kSeenRowChars || prototype < 0 ||
        prototype >= mrzClassTables().prototypeCount)
        return;
    g_seen[row][position] = SeenGlyph{};
    setGlyph(g_seen[row][position].glyph, features, prototype, distance);
}

void SetMrzRejectPrototypeDistances(int row, int position, const char* characters, const uint32_t* distances)
{
    if (row < 0 || row >= kSeenRows || position < 0 || position >= kSeenRowChars)
        return;
    uint32_t* own = g_seen[row][position].characterDistance;
    std::fill(own, own + kZoneCharacterCount, UINT32_MAX);
    for (int k = 0; characters != nullptr && characters[k] != 0; ++k)
        if (mrzZoneCharacterIndex(characters[k]) >= 0)
            own[mrzZoneCharacterIndex(characters[k])] = distances[k];
}

bool mrzZeroOrOhGlyphNear(int boxA, int boxB)
{
    const ZeroOrOh* a = glyphOfBox(boxA);
    const ZeroOrOh* b = glyphOfBox(boxB);
    return a != nullptr && b != nullptr && glyphNear(*a, *b);
}

int mrzNearFirstReading(int box, uint8_t* near)
{
    int row = 0, position = 0;
    if (!placeOfBox(box, row, position) || row >= kMrzMaxRows || position >= kMrzMaxRowChars)
        return 0;
    const FirstNear& n = g_firstNear[row][position];
    if (n.nearest == 0)
        return 0;
    if (!n.closeFit)
        return -1;
    int count = 0;
    near[count++] = n.nearest;
    for (uint8_t k : n.close)
        if (k != 0)
            near[count++] = k;
    return count;
}

void SetMrzNearFirstReading(int row, int position, char nearest, const char* close, bool closeFit)
{
    if (row < 0 || row >= kMrzMaxRows || position < 0 || position >= kMrzMaxRowChars)
        return;
    FirstNear& n = g_firstNear[row][position];
    n = FirstNear{};
    n.nearest = static_cast<uint8_t>(nearest);
    for (int k = 0; k < kMrzMaxRivals && close != nullptr && close[k] != 0; ++k)
        n.close[k] = static_cast<uint8_t>(close[k]);
    n.closeFit = closeFit;
}

MrzBoxReading mrzBoxReadingOf(int row, int position)
{
    if (row < 0 || row >= kMrzMaxRows || position < 0 || position >= kMrzMaxRowChars)
        return MrzBoxReading::kFirst;
    return g_source[row][position];
}

int mrzReadPass() { return g_pass; }
int mrzRejectRatio() { return g_ratio; }
