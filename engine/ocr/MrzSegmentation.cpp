// Labelling, the blob filter, rows, pitch, repairs, the row table and row
// selection of MRZ segmentation (MrzSegmentation.h).
#include "MrzSegmentation.h"

#include "CMrzFormatSearch.h"
#include "FrameStores.h"
#include "MrzFormats.h"
#include "MrzLineFit.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxLabels = 0x8000;       // labels 2..0x7FFF: at most 32,766 components
constexpr int kMaxRowsOpened = 256;      // the row tables of the row grouping
constexpr int kMaxPitchRecords = 511;
constexpr int kMaxAloneRecords = 256;
constexpr int kMaxCuts = 256;
constexpr int kMaxPieces = 100;
constexpr int kMaxRebuilt = 32767;
constexpr int kMaxCharHeight = 35;
// The fewest boxes of a row that the cutting of joined characters takes for
// a line.
constexpr int kMinCutLineBoxes = 8;

// A row measured on its own needs this many pitches (a row of nine characters
// has eight), and its mean pitch more than a quarter above the zone's.
constexpr int kMinRowPitches = 8;
constexpr int kMaxMeasures = kMaxRowsOpened; // one per row at most; 0 is the zone's

// The mean width and pitch of the rows repaired by their own (measure k of a
// component), from MeasureRowPitches to the end of the segmentation run.
struct RowMeasure {
    int width;
    int pitch;
};
RowMeasure s_measures[kMaxMeasures];

constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

uint8_t s_status = kMrzSegmentFailed;

// The ink of the MRZ window, one bit a column from the window's left edge:
// word w of window row r at s_inkWords[w][r] (static: 384 KB, runner thread
// only).
constexpr int kInkWords = FrameStores::kWidth / 64;
uint64_t s_inkWords[kInkWords][FrameStores::kHeight];

} // namespace

void GatherMrzInkRows(MrzInkRoad road)
{
    const MrzWindow& w = g_MrzOcr.window;
    if (w.left > w.right || w.top > w.bottom)
        return;
    const int rows = w.bottom - w.top + 1;
    const int width = w.right - w.left + 1;
    const int words = (width - 1) / 64 + 1;
    for (int word = 0; word < words; ++word)
        std::memset(s_inkWords[word], 0, sizeof(uint64_t) * static_cast<size_t>(rows));
    const uint16_t* labels = FrameStores::Instance().Labels();
    // Columns i to `end` (from the window's left edge), rows `first` on, one
    // label at a time.
    const auto gatherOneByOne = [&](int i, int end, int first) {
        for (; i < end; ++i) {
            const uint16_t* column = labels + FrameStores::LabelIndex(w.left + i, w.top);
            const int bit = i & 63;
            uint64_t* ink = s_inkWords[i >> 6];
            for (int r = first; r < rows; ++r)
                ink[r] |= static_cast<uint64_t>((column[r] & 1) ^ 1) << bit;
        }
    };
    int i = 0;
#if defined(__SSE2__)
    if (road == MrzInkRoad::Vector) {
        // Sixteen columns by eight rows at a time: each column's eight labels
        // are a vector, and every row's sixteen ink bits gather in its lane,
        // the last column first, shifted on by one a column. Groups start at
        // a multiple of 16, so their bits lie within one word.
        const __m128i one = _mm_set1_epi16(1);
        const int fullRows = rows / 8 * 8;
        for (; i + 16 <= width; i += 16) {
            const uint16_t* const first = labels + FrameStores::LabelIndex(w.left + i, w.top);
            uint64_t* const ink = s_inkWords[i >> 6];
            const int shift = i & 63;
            for (int r = 0; r < fullRows; r += 8) {
                __m128i bits = _mm_setzero_si128();
                for (int j = 15; j >= 0; --j) {
                    const __m128i v = _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(first + static_cast<size_t>(j) * FrameStores::kHeight + r));
                    bits = _mm_or_si128(_mm_slli_epi16(bits, 1), _mm_andnot_si128(v, one)); // clear bit 0: ink
                }
                alignas(16) uint16_t lanes[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bits);
                for (int k = 0; k < 8; ++k)
                    ink[r + k] |= static_cast<uint64_t>(lanes[k]) << shift;
            }
            gatherOneByOne(i, i + 16, fullRows);
        }
    }
#endif
    gatherOneByOne(i, width, 0);
}

namespace {

// The first column from `from` on (counted from the window's left edge) of
// window row r that is ink (or background), or `width` when none is.
int nextInRow(int r, int from, int width, bool ink)
{
    for (int word = from >> 6; word * 64 < width; ++word) {
        uint64_t bits = ink ? s_inkWords[word][r] : ~s_inkWords[word][r];
        if (word == from >> 6)
            bits &= ~uint64_t{0} << (from & 63);
        if (bits != 0)
            return std::min(word * 64 + std::countr_zero(bits), width);
    }
    return width;
}

inline uint16_t& label(int x, int y)
{
    // The stores live as long as the process: their buffer is looked up once.
    static uint16_t* const labels = FrameStores::Instance().Labels();
    return labels[FrameStores::LabelIndex(x, y)];
}

inline MrzComponent* components() { return g_MrzOcr.components; }

// The records of the component table that labelling and splitting have
// written since segmentation last cleared it; the rest are zero.
int s_componentsWritten = 0;

void componentsWritten(int count) { s_componentsWritten = std::max(s_componentsWritten, count); }

inline uint16_t u16(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }

void setBox(MrzComponent& c, int left, int right, int top, int bottom)
{
    c.left = u16(left);
    c.right = u16(right);
    c.top = u16(top);
    c.bottom = u16(bottom);
    c.width = static_cast<uint16_t>(right - left + 1);
    c.height = static_cast<uint16_t>(bottom - top + 1);
}

// Takes the run of n ink pixels from column x0 to x1 of row y into a
// component: its box and its pixel count (held at 0xFFFF).
void growComponent(MrzComponent& c, int x0, int x1, int y, int n)
{
    if (c.pixelCount == 0 && !c.valid) {
        setBox(c, x0, x1, y, y);
    } else {
        setBox(c, std::min<int>(c.left, x0), std::max<int>(c.right, x1), std::min<int>(c.top, y),
               std::max<int>(c.bottom, y));
    }
    c.pixelCount = static_cast<uint16_t>(std::min(c.pixelCount + n, 0xFFFF));
    c.valid = 1;
}

int centreRow(const MrzComponent& c) { return c.top + c.height / 2 - 1; }
int centreColumn(const MrzComponent& c) { return c.left + c.width / 2 - 1; }

// The width and pitch the repairs take for a blob: its row's own when the row
// was measured apart, else the zone's.
RowMeasure measureOf(const MrzComponent& c, int width, int pitch)
{
    if (c.measure != 0 && c.measure < kMaxMeasures)
        return s_measures[c.measure];
    return RowMeasure{width, pitch};
}

struct PitchPair {
    int pitch;
    int record;
};

// The mean pitch and width of the middle pairs by pitch: the m pairs from
// counted / 2 - m / 2, m the largest of 8, 4, 2, 1 not above counted / 2.
void middleMean(PitchPair* pairs, int counted, int& width, int& pitch)
{
    const MrzComponent* comp = g_MrzOcr.components;
    std::stable_sort(pairs, pairs + counted, [](const PitchPair& a, const PitchPair& b) { return a.pitch < b.pitch; });
    int m = 8;
    while (m > counted / 2)
        m /= 2;
    if (m < 1)
        m = 1;
    const int start = counted / 2 - m / 2;
    int pitchSum = 0, widthSum = 0;
    for (int k = start; k < start + m && k < counted; ++k) {
        pitchSum += pairs[k].pitch;
        widthSum += comp[pairs[k].record].width;
    }
    pitch = pitchSum / m;
    width = widthSum / m;
}

void recountPositions(int count)
{
    MrzComponent* comp = components();
    for (int i = 0; i < count; ++i) {
        comp[i].index = static_cast<uint16_t>(i);
        comp[i].position = (i > 0 && comp[i - 1].row == comp[i].row) ? comp[i - 1].position + 1 : 0;
    }
}

} // namespace

uint8_t mrzSegmentStatus() { return s_status; }

bool MrzInkAt(int column, int row)
{
    return (s_inkWords[column >> 6][row] >> (column & 63) & 1) != 0;
}

uint8_t RunMrzOcr(MrzRowGrouping grouping)
{
    ThresholdMrzTiles();
    DespeckleMrzWindow(0);
    s_status = SegmentMrzCharacters(grouping);
    return s_status;
}

void FindNextContourPixel(int& x, int& y, int& direction)
{
    for (int i = 0; i < 7; ++i) {
        const int nx = x + kDx[direction];
        const int ny = y + kDy[direction];
        // The frame keeps every trace inside the window; a pixel beyond the
        // buffer counts as background all the same.
        if (nx < 0 || ny < 0 || nx >= FrameStores::kWidth || ny >= FrameStores::kHeight) {
            direction = (direction + 1) & 7;
            continue;
        }
        uint16_t& v = label(nx, ny);
        if ((v & 1) == 0) {
            x = nx;
            y = ny;
            return;
        }
        v = 3;
        direction = (direction + 1) & 7;
    }
}

void TraceMrzContour(int x, int y, int labelValue, int direction)
{
    const int sx = x, sy = y;
    FindNextContourPixel(x, y, direction);
    if (x == sx && y == sy)
        return;
    const int s2x = x, s2y = y;
    // A closed contour passes each of its pixels a few times at most; the
    // bound only keeps a malformed image from holding the runner thread.
    const MrzWindow& w = g_MrzOcr.window;
    long budget = 8L * (w.right - w.left + 3) * (w.bottom - w.top + 3) + 64;
    bool atStart = false;
    while (budget-- > 0) {
        direction = (direction + 6) & 7;
        uint16_t& v = label(x, y);
        if ((v & 1) == 0)
            v = static_cast<uint16_t>(2 * labelValue);
        FindNextContourPixel(x, y, direction);
        if (x == sx && y == sy) {
            atStart = true;
        } else if (atStart && x == s2x && y == s2y) {
            return;
        } else {
            atStart = false;
        }
    }
}

bool LabelMrzComponents(int& count)
{
    const MrzWindow& w = g_MrzOcr.window;
    MrzComponent* comp = components();
    int next = 2;
    count = 0;
    if (w.left > w.right || w.top > w.bottom)
        return true;
    // Labelling and tracing keep ink ink and background background: the ink
    // of the window, gathered once row by row, leads the scan from run to
    // run, and only the pixels of the runs and the ones that end them are
    // read in the label buffer.
    GatherMrzInkRows();
    const int width = w.right - w.left + 1;
    for (int y = w.top; y <= w.bottom; ++y) {
        const int r = y - w.top;
        for (int i = nextInRow(r, 0, width, true); i < width;) {
            // The first pixel of a run.
            const int x = w.left + i;
            const uint16_t v = label(x, y);
            int current;
            if (v != 0) {
                // A trace has labelled it; it counts like the rest of the run.
                current = v >> 1;
            } else {
                if (next >= kMaxLabels)
                    return true; // the components found so far stand
                const int k = next++;
                MrzComponent& c = comp[k - 2];
                c.index = static_cast<uint16_t>(k - 2);
                c.label = static_cast<uint16_t>(k);
                count = k - 1;
                componentsWritten(count);
                TraceMrzContour(x, y, k, 0);
                label(x, y) = static_cast<uint16_t>(2 * k);
                current = k;
            }
            const int end = nextInRow(r, i + 1, width, false);
            for (int j = i + 1; j < end; ++j)
                label(w.left + j, y) = static_cast<uint16_t>(2 * current);
            growComponent(comp[current - 2], x, w.left + end - 1, y, end - i);
            if (end == width)
                break;
            // The background pixel that ends the run: unless a trace has
            // visited it, the run's component has an inner contour there.
            if (label(w.left + end, y) == 1)
                TraceMrzContour(w.left + end - 1, y, current, 1);
            i = nextInRow(r, end + 1, width, true);
        }
    }
    return true;
}

int JoinMrzPiecesAcrossPaperRows(int& count, int maxWidth, int maxHeight)
{
    const MrzWindow& w = g_MrzOcr.window;
    MrzComponent* comp = components();
    if (count <= 1 || w.left > w.right || w.top + 2 > w.bottom)
        return 0;
    // Each component's set by its first member (union by index), and the box
    // and darkest grey of each set (256: not yet known), kept at its root.
    static uint16_t parent[kMaxLabels];
    struct Box {
        int left, right, top, bottom;
    };
    static Box boxes[kMaxLabels];
    static uint16_t darkest[kMaxLabels];
    for (int i = 0; i < count; ++i) {
        parent[i] = static_cast<uint16_t>(i);
        boxes[i] = {comp[i].left, comp[i].right, comp[i].top, comp[i].bottom};
        darkest[i] = 256;
    }
    const auto root = [](int i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    const uint8_t* grey = FrameStores::Instance().Grey();
    const auto greyAt = [grey](int x, int y) { return grey[static_cast<size_t>(y) * FrameStores::kGreyStride + x]; };
    const auto darkestOf = [&](int k) {
        if (darkest[k] == 256) {
            // Not joined yet: the component's pixels hold its label.
            const MrzComponent& c = comp[k];
            const uint16_t ink = static_cast<uint16_t>(2 * c.label);
            for (int x = c.left; x <= c.right; ++x)
                for (int y = c.top; y <= c.bottom; ++y)
                    if (label(x, y) == ink)
                        darkest[k] = std::min<uint16_t>(darkest[k], greyAt(x, y));
        }
        return static_cast<int>(darkest[k]);
    };
    int joined = 0;
    // Joins the components of the ink at (x, y0) and (x, y1) across the paper
    // between them, when both are labelled ink, the joined box fits and the
    // pieces are print of one ink: their darkest greys stand out from the
    // paper's lightest grey between them by more than a tile's contrast of
    // its own (the pieces of a light ground stand out less) and lie nearer to
    // each other than either to that grey (a piece of a darker ground beside
    // a character is still much lighter than the character).
    const auto join = [&](int x, int y0, int y1) {
        const int first = label(x, y0) >> 1, second = label(x, y1) >> 1;
        if (first < 2 || second < 2 || first - 2 >= count || second - 2 >= count)
            return;
        const int a = root(first - 2), b = root(second - 2);
        if (a == b)
            return;
        const Box u{std::min(boxes[a].left, boxes[b].left), std::max(boxes[a].right, boxes[b].right),
                    std::min(boxes[a].top, boxes[b].top), std::max(boxes[a].bottom, boxes[b].bottom)};
        if (u.right - u.left + 1 > maxWidth || u.bottom - u.top + 1 > maxHeight)
            return;
        int paper = 0;
        for (int y = y0 + 1; y < y1; ++y)
            paper = std::max<int>(paper, greyAt(x, y));
        const int da = darkestOf(a), db = darkestOf(b);
        const int contrast = std::min(paper - da, paper - db);
        if (contrast <= kMrzMinTileRange || std::abs(da - db) >= contrast)
            return;
        const int keep = std::min(a, b), gone = std::max(a, b);
        parent[gone] = static_cast<uint16_t>(keep);
        boxes[keep] = u;
        darkest[keep] = static_cast<uint16_t>(std::min(da, db));
        ++joined;
    };
    const int words = (w.right - w.left) / 64 + 1;
    const int rows = w.bottom - w.top + 1;
    for (int r = 1; r + 1 < rows; ++r) {
        for (int word = 0; word < words; ++word) {
            // The columns where one or two pixels of paper stand between ink
            // above and ink below.
            const uint64_t above = s_inkWords[word][r - 1], paper = ~s_inkWords[word][r];
            uint64_t one = above & paper & s_inkWords[word][r + 1];
            uint64_t two = r + 2 < rows ? above & paper & ~s_inkWords[word][r + 1] & s_inkWords[word][r + 2] : 0;
            for (; one != 0; one &= one - 1)
                join(w.left + word * 64 + std::countr_zero(one), w.top + r - 1, w.top + r + 1);
            for (; two != 0; two &= two - 1)
                join(w.left + word * 64 + std::countr_zero(two), w.top + r - 1, w.top + r + 2);
        }
    }
    if (joined == 0)
        return 0;
    // Every member takes its set's first member's label, box and pixels.
    for (int i = 0; i < count; ++i) {
        const int k = root(i);
        MrzComponent& c = comp[k];
        if (k == i) {
            setBox(c, boxes[k].left, boxes[k].right, boxes[k].top, boxes[k].bottom);
            continue;
        }
        MrzComponent& m = comp[i];
        const uint16_t from = static_cast<uint16_t>(2 * m.label), to = static_cast<uint16_t>(2 * c.label);
        for (int x = m.left; x <= m.right; ++x)
            for (int y = m.top; y <= m.bottom; ++y)
                if (label(x, y) == from)
                    label(x, y) = to;
        c.pixelCount = static_cast<uint16_t>(std::min(c.pixelCount + m.pixelCount, 0xFFFF));
        m.valid = 0;
    }
    CompactMrzComponents(count, false);
    return joined;
}

int FilterMrzBlobs(int& count, int minWidth, int maxWidth, int minHeight, int maxHeight, int minPixels,
                   int maxPixels, uint8_t eraseMask, bool erase)
{
    MrzComponent* comp = components();
    int dropped = 0;
    for (int i = 0; i < count; ++i) {
        MrzComponent& c = comp[i];
        if (!c.valid)
            continue;
        uint8_t failed = 0;
        if (c.pixelCount < minPixels)
            failed = 0x10;
        else if (c.pixelCount > maxPixels)
            failed = 0x20;
        else if (c.width < minWidth)
            failed = 0x01;
        else if (c.width > maxWidth)
            failed = 0x02;
        else if (c.height < minHeight)
            failed = 0x04;
        else if (c.height > maxHeight)
            failed = 0x08;
        else if (c.pixelCount == static_cast<uint16_t>(c.width * c.height))
            failed = 0x40;
        if (!failed)
            continue;
        c.valid = 0;
        ++dropped;
        // Only the blobs whose failed test is in the mask leave the ink: the
        // last-row check still sees long strokes and lines.
        if (erase && (failed & eraseMask)) {
            const uint16_t ink = static_cast<uint16_t>(2 * c.label);
            for (int x = c.left; x <= c.right; ++x)
                for (int y = c.top; y <= c.bottom; ++y)
                    if (label(x, y) == ink)
                        label(x, y) = ink + 1;
        }
    }
    if (dropped)
        CompactMrzComponents(count, false);
    return dropped;
}

void CompactMrzComponents(int& count, bool renumberRows)
{
    MrzComponent* comp = components();
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!comp[i].valid)
            continue;
        if (kept != i)
            comp[kept] = comp[i];
        comp[kept].index = static_cast<uint16_t>(kept);
        ++kept;
    }
    if (count > kept)
        std::memset(&comp[kept], 0, sizeof(MrzComponent) * static_cast<size_t>(count - kept));
    if (renumberRows && kept > 0) {
        uint16_t previous = comp[0].row;
        uint16_t number = 0;
        for (int i = 0; i < kept; ++i) {
            if (comp[i].row != previous) {
                previous = comp[i].row;
                ++number;
            }
            comp[i].row = number;
        }
    }
    count = kept;
}

bool GroupMrzRows(int count, int& rows, bool narrow, MrzRowGrouping grouping)
{
    const int tolerance = narrow ? 10 : 30;
    MrzComponent* comp = components();
    rows = 0;
    if (count <= 0)
        return true;
    std::stable_sort(comp, comp + count,
                     [](const MrzComponent& a, const MrzComponent& b) { return a.left < b.left; });

    int maxHalfWidth = 0;
    for (int i = 0; i < count; ++i) {
        comp[i].row = 0;
        maxHalfWidth = std::max(maxHalfWidth, comp[i].width / 2);
    }

    int rowY[kMaxRowsOpened + 1];
    int rowLeft[kMaxRowsOpened + 1];
    // Where each row's line stands (MrzRowGrouping::ByLine): the middle row
    // and height of its last member not much shorter (two thirds as tall or
    // taller) than the line's member before it, once two members alike in
    // height (within two thirds of each other) have followed one another.
    // Until then there is no line (a row may begin at a tall blob of the
    // ground, which the line's characters are much shorter than) and the row
    // goes on from its last member.
    int lineY[kMaxRowsOpened + 1];
    int lineHeight[kMaxRowsOpened + 1];
    bool lineFound[kMaxRowsOpened + 1];
    const auto alike = [](int h, int k) { return 3 * h >= 2 * k && 3 * k >= 2 * h; };
    // ByLine: the middle column of the blob each blob was linked from (a
    // blob is linked before it links on itself, the blobs being taken in
    // order of their left edges). Static: the runner thread's only.
    static int linkedFrom[kMaxLabels];
    int opened = 0;
    for (int i = 0; i < count; ++i) {
        MrzComponent& a = comp[i];
        if (a.row == 0) {
            if (opened == kMaxRowsOpened)
                return false;
            ++opened;
            a.row = static_cast<uint16_t>(opened);
            rowY[opened] = centreRow(a);
            rowLeft[opened] = a.left;
            lineFound[opened] = false;
        }
        const int ay = grouping == MrzRowGrouping::ByLine && lineFound[a.row] ? lineY[a.row] : centreRow(a);
        const int ax = centreColumn(a);
        for (int j = i + 1; j < count; ++j) {
            MrzComponent& b = comp[j];
            // Sorted by left edge: once the lefts are this far apart no later
            // centre can be within 50 columns.
            if (b.left - a.left - maxHalfWidth >= 50)
                break;
            if (std::abs(centreRow(b) - ay) >= tolerance || std::abs(centreColumn(b) - ax) >= 50)
                continue;
            // ByLine, a blob another row took goes to this row when this
            // row's last blob stands nearer to it than the blob it was linked
            // from, and that row ends there: two rows begun at pieces of the
            // ground before a line, or at pieces of a document's edge, would
            // otherwise take its characters by turns, each passing over the
            // one the other took, and the line would stand as two rows of
            // every other character.
            if (b.row != 0 && (grouping != MrzRowGrouping::ByLine || b.row == a.row ||
                               centreColumn(b) - ax >= centreColumn(b) - linkedFrom[j]))
                continue;
            linkedFrom[j] = ax;
            b.row = a.row;
            rowY[a.row] = std::min(rowY[a.row], centreRow(b));
            if (lineFound[a.row] ? 3 * b.height >= 2 * lineHeight[a.row] : alike(b.height, a.height)) {
                lineY[a.row] = centreRow(b);
                lineHeight[a.row] = b.height;
                lineFound[a.row] = true;
            }
            break;
        }
    }

    int order[kMaxRowsOpened];
    for (int r = 0; r < opened; ++r)
        order[r] = r + 1;
    std::stable_sort(order, order + opened, [&](int a, int b) { return rowY[a] < rowY[b]; });
    for (int k = 0; k + 1 < opened; ++k) {
        if (rowY[order[k + 1]] - rowY[order[k]] < tolerance && rowLeft[order[k + 1]] < rowLeft[order[k]])
            std::swap(order[k], order[k + 1]);
    }
    int rank[kMaxRowsOpened + 1];
    for (int k = 0; k < opened; ++k)
        rank[order[k]] = k;
    for (int i = 0; i < count; ++i)
        comp[i].row = static_cast<uint16_t>(rank[comp[i].row]);
    std::stable_sort(comp, comp + count, [](const MrzComponent& a, const MrzComponent& b) {
        return a.row != b.row ? a.row < b.row : a.left < b.left;
    });
    recountPositions(count);
    for (int i = 0; i < count; ++i)
        comp[i].valid = 1;
    rows = opened;
    return true;
}

int MarkRowPositions(int count)
{
    MrzComponent* comp = components();
    int alone[kMaxAloneRecords];
    int aloneCount = 0;
    int counted = 0;
    int32_t gapSum = 0; // signed and wide: overlapping boxes give negative gaps
    for (int i = 0; i < count; ++i) {
        MrzComponent& c = comp[i];
        const bool first = i == 0 || comp[i - 1].row != c.row;
        const bool last = i == count - 1 || comp[i + 1].row != c.row;
        c.flags = static_cast<uint8_t>((first ? kMrzFirstInRow : 0) | (last ? kMrzLastInRow : 0) |
                                       (first && last ? kMrzAloneInRow : 0));
        if (first && last) {
            if (aloneCount == kMaxAloneRecords)
                return -1;
            alone[aloneCount++] = i;
            c.pitch = 0;
            continue;
        }
        int pitch = last ? c.right - comp[i - 1].right : comp[i + 1].left - c.left;
        if (pitch < 1) {
            c.pitch = 0;
            continue;
        }
        c.pitch = static_cast<uint16_t>(pitch);
        gapSum += pitch - c.width;
        ++counted;
    }
    if (counted > 0) {
        for (int k = 0; k < aloneCount; ++k) {
            MrzComponent& c = comp[alone[k]];
            c.pitch = u16(c.width + (gapSum + counted / 2) / counted);
        }
    }
    return counted;
}

namespace {

// Of the pairs of a pitch measure (by row, in the components' order), those
// of the rows of a regular pitch when any row has one (MeasureMrzPitch): a
// line of text steps on by its pitch, the pieces of a background's line work
// by any amount. Returns how many pairs are kept, from the first.
int keepRegularRows(PitchPair* pairs, int n)
{
    constexpr int kMinRegularPairs = 4;
    const MrzComponent* comp = g_MrzOcr.components;
    bool regular[kMaxPitchRecords] = {};
    int kept = 0;
    for (int first = 0; first < n;) {
        int end = first;
        while (end < n && comp[pairs[end].record].row == comp[pairs[first].record].row)
            ++end;
        const int m = end - first;
        int values[kMaxPitchRecords];
        for (int k = 0; k < m; ++k)
            values[k] = pairs[first + k].pitch;
        std::nth_element(values, values + m / 2, values + m);
        const int median = values[m / 2];
        int near = 0;
        for (int k = first; k < end; ++k)
            near += 4 * std::abs(pairs[k].pitch - median) <= median;
        if (m >= kMinRegularPairs && 4 * near >= 3 * m) {
            std::fill(regular + first, regular + end, true);
            kept += m;
        }
        first = end;
    }
    if (kept == 0)
        return n;
    int at = 0;
    for (int k = 0; k < n; ++k)
        if (regular[k])
            pairs[at++] = pairs[k];
    return at;
}

} // namespace

bool MeasureMrzPitch(int& width, int& pitch, int count, MrzRowGrouping grouping)
{
    width = 0;
    pitch = 0;
    if (count <= 0 || count > kMaxPitchRecords)
        return false;
    const int counted = MarkRowPositions(count);
    if (counted < 2)
        return false;
    const MrzComponent* comp = components();
    PitchPair pairs[kMaxPitchRecords];
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (comp[i].pitch != 0 && !(comp[i].flags & kMrzAloneInRow))
            pairs[n++] = {comp[i].pitch, i};
    if (grouping == MrzRowGrouping::ByLine)
        n = keepRegularRows(pairs, n);
    middleMean(pairs, n, width, pitch);
    return true;
}

int MeasureRowPitches(int pitch, int count, MrzRowGrouping grouping)
{
    MrzComponent* comp = components();
    // Each row's own measure, where it has enough pitches.
    struct Row {
        int first, end;
        RowMeasure own;
    };
    Row rows[kMaxRowsOpened];
    int measured = 0;
    bool narrower = false;
    for (int i = 0; i < count && i < kMaxPitchRecords;) {
        int end = i;
        while (end < count && comp[end].row == comp[i].row)
            ++end;
        PitchPair pairs[kMaxPitchRecords];
        int n = 0;
        for (int k = i; k < end && k < kMaxPitchRecords; ++k) {
            comp[k].measure = 0;
            if (comp[k].pitch != 0 && !(comp[k].flags & kMrzAloneInRow))
                pairs[n++] = {comp[k].pitch, k};
        }
        if (n >= kMinRowPitches && measured < kMaxRowsOpened) {
            RowMeasure own{};
            middleMean(pairs, n, own.width, own.pitch);
            if (own.width > 0) {
                rows[measured++] = {i, end, own};
                narrower = narrower || (grouping == MrzRowGrouping::ByLine && pitch - own.pitch > pitch / 4);
            }
        }
        i = end;
    }
    // For the reading, a window that holds rows of a pitch more than a
    // quarter narrower (a page's smaller print above the zone) may have a
    // pitch between theirs and the zone's: the rows clearly above it, by
    // more than an eighth (beyond the pixel or two by which the rows of one
    // print differ), then take their own measure too. The trainer's bands
    // hold a zone alone.
    int measures = 0;
    for (int r = 0; r < measured && measures + 1 < kMaxMeasures; ++r) {
        const RowMeasure& own = rows[r].own;
        if (own.pitch - pitch > pitch / 4 || (narrower && own.pitch - pitch > pitch / 8)) {
            s_measures[++measures] = own;
            for (int k = rows[r].first; k < rows[r].end; ++k)
                comp[k].measure = static_cast<uint8_t>(measures);
        }
    }
    return measures;
}

void MergeBrokenCharacters(int pitch, int gap, int& count)
{
    MrzComponent* comp = components();
    bool merged = false;
    for (int i = 0; i < count; ++i) {
        MrzComponent& a = comp[i];
        if (!a.valid || (a.flags & kMrzLastInRow))
            continue;
        const RowMeasure own = measureOf(a, pitch - gap, pitch);
        const int limit = own.pitch + own.pitch / 4;
        const int rowGap = own.pitch - own.width;
        for (int j = i + 1; j <= i + 3 && j < count; ++j) {
            MrzComponent& b = comp[j];
            if (!b.valid || b.row != a.row)
                continue;
            const int left = std::min(a.left, b.left);
            const int right = std::max(a.right, b.right);
            const int top = std::min(a.top, b.top);
            const int bottom = std::max(a.bottom, b.bottom);
            if (bottom - top + 1 > kMaxCharHeight)
                continue;
            const int width = right - left + 1;
            const bool bLast = b.flags & kMrzLastInRow;
            const bool aFirst = a.flags & kMrzFirstInRow;
            int candidate;
            uint8_t flags;
            if (bLast && aFirst) {
                candidate = rowGap + width;
                flags = kMrzFirstInRow | kMrzLastInRow | kMrzAloneInRow;
            } else if (bLast) {
                candidate = right - comp[i - 1].right;
                flags = kMrzLastInRow;
            } else {
                candidate = (i > 0 && comp[i - 1].row == a.row) ? right - comp[i - 1].right : rowGap + width;
                flags = a.flags & kMrzFirstInRow;
            }
            if (candidate > limit)
                continue;
            setBox(a, left, right, top, bottom);
            a.pitch = u16(candidate);
            a.flags = flags;
            a.pixelCount = u16(a.pixelCount + b.pixelCount);
            b.valid = 0;
            merged = true;
        }
    }
    if (merged)
        CompactMrzComponents(count, true);
}

bool DropImplausibleComponents(int& count)
{
    MrzComponent* comp = components();
    for (int i = 0; i < count; ++i) {
        MrzComponent& c = comp[i];
        if (c.pixelCount < 40 || c.height < 12 || c.height > kMaxCharHeight ||
            ((c.flags & kMrzAloneInRow) && c.pitch > 40))
            c.valid = 0;
    }
    CompactMrzComponents(count, true);
    return count > 0;
}

bool TrimOverlappingBoxes(int pitch, int gap, int& count)
{
    MrzComponent* comp = components();
    const MrzWindow& w = g_MrzOcr.window;
    bool dropped = false;
    auto gapOf = [&](const MrzComponent& c) {
        const RowMeasure own = measureOf(c, pitch - gap, pitch);
        return own.pitch - own.width;
    };
    auto changed = [&](MrzComponent& c, int left, int right) {
        // A blob that lies within the overlap of its neighbour (a fragment,
        // or texture) would be left with no columns: it goes, instead of
        // taking a wrapped width that fails the split of the whole window.
        // So does one at the window's left edge whose neighbour starts there
        // too (the pieces of a ground's line work cut by the edge), where
        // the columns left to it would lie before the window.
        if (right < left) {
            c.valid = 0;
            dropped = true;
            return true;
        }
        if (left < 0 || right > w.width || c.bottom > w.height)
            return false;
        c.left = static_cast<uint16_t>(left);
        c.right = static_cast<uint16_t>(right);
        c.width = static_cast<uint16_t>(right - left + 1);
        c.pitch = u16(c.width + gapOf(c));
        return true;
    };
    for (int i = 0; i + 1 < count; ++i) {
        if (comp[i].valid && comp[i + 1].row == comp[i].row && comp[i + 1].left < comp[i].right)
            if (!changed(comp[i], comp[i].left, comp[i + 1].left - gapOf(comp[i])))
                return false;
    }
    for (int i = 1; i < count; ++i) {
        if (comp[i].valid && comp[i - 1].valid && comp[i - 1].row == comp[i].row && comp[i].left < comp[i - 1].right)
            if (!changed(comp[i], comp[i - 1].right + gapOf(comp[i]), comp[i].right))
                return false;
    }
    if (dropped)
        CompactMrzComponents(count, true);
    return count > 0;
}

bool SplitWideComponents(int width, int pitch, int& count)
{
    MrzComponent* comp = components();
    MrzComponent* rebuilt = g_MrzOcr.rebuiltComponents;
    const MrzWindow& w = g_MrzOcr.window;
    if (width <= 0)
        return false;

    // The cut points of the pass: (record, pieces).
    struct Cut {
        int record;
        int pieces;
    };
    Cut cuts[kMaxCuts];
    int cutEntries = 0;
    int cutRecords = 0;
    for (int i = 0; i < count; ++i) {
        const MrzComponent& c = comp[i];
        const RowMeasure own = measureOf(c, width, pitch);
        if (!c.valid || c.pitch <= own.pitch + own.pitch / 4)
            continue;
        const int n = (c.width + own.width / 2) / own.width;
        if (n > kMaxPieces)
            return false;
        if (n < 2)
            continue;
        if (cutEntries + (n - 1) > kMaxCuts)
            return false;
        cutEntries += n - 1;
        cuts[cutRecords++] = {i, n};
        // The last piece ends where the blob ends.
        if (c.right > w.width || c.bottom > w.height)
            return false;
    }

    int out = 0;
    int next = 0;
    for (int i = 0; i < count; ++i) {
        const MrzComponent& c = comp[i];
        const int n = (next < cutRecords && cuts[next].record == i) ? cuts[next++].pieces : 1;
        if (out + n > kMaxRebuilt)
            return false;
        if (n == 1) {
            rebuilt[out++] = c;
            continue;
        }
        const RowMeasure own = measureOf(c, width, pitch);
        const int gap = own.pitch - own.width;
        const int pieceWidth = c.width / n;
        for (int k = 0; k < n; ++k) {
            MrzComponent piece = c;
            const int left = c.left + k * pieceWidth;
            const int right = k == n - 1 ? c.right : left + pieceWidth - 1;
            piece.left = static_cast<uint16_t>(left);
            piece.right = static_cast<uint16_t>(right);
            piece.width = static_cast<uint16_t>(right - left + 1);
            piece.pitch = u16(piece.width + gap);
            piece.valid = 1;
            rebuilt[out++] = piece;
        }
    }
    if (cutRecords > 0) {
        std::memcpy(comp, rebuilt, sizeof(MrzComponent) * static_cast<size_t>(out));
        componentsWritten(out);
        count = out;
    }
    recountPositions(count);
    return true;
}

void FillMrzRowTable(int count)
{
    MrzComponent* comp = components();
    MrzRowTable& table = g_MrzOcr.rowTable;
    if (count <= 0)
        return;
    // The characters of each row along the table. The rows are those the
    // row grouping opened, at most 256.
    int held[kMaxRowsOpened] = {};
    int rows = 1;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && comp[i].row != comp[i - 1].row) {
            if (rows == kMaxRowsOpened)
                break;
            ++rows;
        }
        ++held[rows - 1];
    }
    // Security backgrounds and text beside the zone open rows of a blob or
    // two each, above, between and below the zone's rows: when there are
    // more rows than the table holds, the rows of fewest characters go (the
    // upper one of equal rows first, the zone being low on a page) and the
    // rest keep their order.
    int target[kMaxRowsOpened];
    int byCount[kMaxRowsOpened];
    for (int r = 0; r < rows; ++r)
        target[r] = byCount[r] = r;
    if (rows > kMrzMaxRows) {
        std::stable_sort(byCount, byCount + rows, [&](int a, int b) { return held[a] < held[b]; });
        for (int k = 0; k < rows - kMrzMaxRows; ++k)
            target[byCount[k]] = -1;
        int next = 0;
        for (int r = 0; r < rows; ++r)
            if (target[r] >= 0)
                target[r] = next++;
    }
    int row = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && comp[i].row != comp[i - 1].row && ++row == rows)
            break;
        const MrzComponent& c = comp[i];
        const int to = target[row];
        if (to < 0 || c.position >= kMrzMaxRowChars)
            continue;
        MrzCharBox& box = table.boxes[to][c.position];
        box.width = c.width;
        box.height = c.height;
        box.left = c.left;
        box.right = c.right;
        box.centreColumn = c.left + c.width / 2;
        box.centreRow = c.top + c.height / 2;
        box.top = c.top;
        box.bottom = c.bottom;
        box.greyThreshold = 0;
        box.character = '*';
        box.row = static_cast<uint8_t>(to);
        box.confidence = 0;
        box.flags = c.flags;
        box.pixelCount = c.pixelCount;
        box.pitch = c.pitch;
        box.label = c.label;
        table.counts[to] = static_cast<uint8_t>(c.position + 1);
    }
    table.rowCount = static_cast<uint8_t>(std::min(rows, kMrzMaxRows));
}

bool CheckLastRowInk(int pitch)
{
    const MrzRowTable& table = g_MrzOcr.rowTable;
    const int rows = mrzRowCount();
    if (rows == 0)
        return true;
    const int n = mrzRowChars(rows - 1);
    if (n == 0)
        return true;
    int top = table.boxes[rows - 1][0].top;
    int left = table.boxes[rows - 1][0].left;
    int right = table.boxes[rows - 1][0].right;
    for (int i = 1; i < n; ++i) {
        const MrzCharBox& b = table.boxes[rows - 1][i];
        top = std::min(top, b.top);
        left = std::min(left, b.left);
        right = std::max(right, b.right);
    }
    top = std::clamp(top, 0, FrameStores::kHeight - 1);
    left = std::max(left, 0);
    right = std::min(right, FrameStores::kWidth - 1);
    int run = 0, longest = 0;
    for (int x = left; x <= right; ++x) {
        if ((label(x, top) & 1) == 0) {
            longest = std::max(longest, ++run);
        } else {
            run = 0;
        }
    }
    return longest <= 3 * pitch;
}

namespace {

// The distance from one character of a row to the next, as most of the row
// has it: the median of the steps between the boxes' left edges.
int rowPitch(const MrzCharBox* boxes, int n)
{
    int steps[kMrzMaxRowChars];
    int k = 0;
    for (int i = 0; i + 1 < n; ++i)
        steps[k++] = boxes[i + 1].left - boxes[i].left;
    if (k == 0)
        return 0;
    std::nth_element(steps, steps + k / 2, steps + k);
    return steps[k / 2];
}

// The median of a measure of a row's boxes (0 for none).
template <typename Measure>
int medianOfBoxes(const MrzCharBox* boxes, int n, Measure measure)
{
    int values[kMrzMaxRowChars];
    for (int i = 0; i < n; ++i)
        values[i] = measure(boxes[i]);
    std::nth_element(values, values + n / 2, values + n);
    return n > 0 ? values[n / 2] : 0;
}

// The median height of a row's boxes.
int medianHeight(const MrzCharBox* boxes, int n)
{
    return medianOfBoxes(boxes, n, [](const MrzCharBox& b) { return static_cast<int>(b.height); });
}

// How many boxes at the start (end 0) or the end (end 1) of a row stand
// apart from it, at most three: a box farther from its neighbour than a
// character pitch and a quarter, or less than two thirds as tall as the
// row's characters (the document's edge, specks or a mark beside the zone;
// the shortest character, '<', is most of a capital's height), and a group
// of such boxes that stands that far from the row as a whole though its own
// boxes stand close (two pieces of a background's line work). Rows of fewer
// than five boxes keep them all.
int strayAtEnd(const MrzCharBox* boxes, int n, int end)
{
    if (n < 5)
        return 0;
    const int pitch = rowPitch(boxes, n);
    const int limit = pitch + pitch / 4;
    const int height = medianHeight(boxes, n);
    int stray = 0;
    while (stray < 3 && n - stray > 4) {
        const int at = end == 0 ? stray : n - 1 - stray;
        const MrzCharBox& b = boxes[at];
        const int step = end == 0 ? boxes[at + 1].left - b.left : b.right - boxes[at - 1].right;
        if (!((pitch > 0 && step > limit) || 3 * b.height < 2 * height))
            break;
        ++stray;
    }
    for (int group = stray + 1; pitch > 0 && group <= 3 && n - group > 4; ++group) {
        // The step from the row's last box before the group to the group.
        const int step = end == 0 ? boxes[group].left - boxes[group - 1].left
                                  : boxes[n - group].right - boxes[n - group - 1].right;
        if (step > limit)
            return group;
    }
    return stray;
}

// Whether every box of a row stands at most a pitch and a quarter after the
// one before it (left edge to left edge), as a zone line's do: its spaces
// are filler characters.
bool evenlyStepped(const MrzCharBox* boxes, int n)
{
    const int pitch = rowPitch(boxes, n);
    const int limit = pitch + pitch / 4;
    for (int i = 1; i < n; ++i)
        if (boxes[i].left - boxes[i - 1].left > limit)
            return false;
    return pitch > 0;
}

// The mean centre row of a row's boxes.
int meanCentreRow(const MrzCharBox* boxes, int n)
{
    long sum = 0;
    for (int i = 0; i < n; ++i)
        sum += boxes[i].centreRow;
    return n > 0 ? static_cast<int>(sum / n) : 0;
}

// Whether the rows a format took stand one under the other as lines do: each
// line's middle more than half its characters' height below the middle of
// the line above and, for the reading (ByLine), no more than a zone's lines
// stand apart. A security background broken into pieces opens rows a few
// pixels apart, under a zone's line or between its lines, and their counts
// may fit a format of more lines than the zone's; lines of a page's print
// with other lines between them may fit a format's lengths (labels of 36
// letters above a zone). The trainer's bands hold a zone alone.
bool linesStacked(const MrzFormatSearchResult& found, const uint8_t* counts, MrzRowGrouping grouping)
{
    const MrzRowTable& table = g_MrzOcr.rowTable;
    for (int line = 1; line < found.lineCount; ++line) {
        const int upper = found.rows[line - 1];
        const int lower = found.rows[line];
        const int spacing = meanCentreRow(table.boxes[lower], counts[lower]) -
                            meanCentreRow(table.boxes[upper], counts[upper]);
        if (2 * spacing <= medianHeight(table.boxes[upper], counts[upper]))
            return false;
        const int pitch =
            std::max(rowPitch(table.boxes[upper], counts[upper]), rowPitch(table.boxes[lower], counts[lower]));
        if (grouping == MrzRowGrouping::ByLine && pitch > 0 && spacing > kMrzMaxLineSpacing * pitch)
            return false;
    }
    return true;
}

// The row of a line of a format found that cannot be a line of one zone with
// its other lines, or -1. The lines of a zone are printed in one size (the
// shortest character, '<', is most of a capital's height) and start in one
// column: a row of a security background's dashes, or of its line work
// further along, may have the count of a short line and stand nearer to the
// line below than the zone's own short line does. Such a line's boxes are
// less than two thirds as tall as another line's (their median heights), or
// it is shorter than the format's longest line and its first box stands
// more than a pitch of that line from where that line's first box does. Of
// several lines, the shortest in height, then the one starting farthest
// off. `first` gives the boxes left out at the start of each row (none when
// null): a row's boxes are counted from there.
int unlikeLine(const MrzFormatSearchResult& found, const uint8_t* counts, const int* first)
{
    const MrzRowTable& table = g_MrzOcr.rowTable;
    const auto boxesOf = [&](int r) { return table.boxes[r] + (first ? first[r] : 0); };
    int heights[3] = {};
    int tallest = 0;
    int longest = 0;
    for (int line = 0; line < found.lineCount; ++line) {
        const int r = found.rows[line];
        heights[line] = medianHeight(boxesOf(r), counts[r]);
        tallest = std::max(tallest, heights[line]);
        if (counts[r] > counts[found.rows[longest]])
            longest = line;
    }
    int unlike = -1;
    for (int line = 0; line < found.lineCount; ++line)
        if (3 * heights[line] < 2 * tallest && (unlike < 0 || heights[line] < heights[unlike]))
            unlike = line;
    if (unlike >= 0)
        return found.rows[unlike];
    const int lr = found.rows[longest];
    const int pitch = rowPitch(boxesOf(lr), counts[lr]);
    int farthest = pitch;
    for (int line = 0; line < found.lineCount && pitch > 0; ++line) {
        const int r = found.rows[line];
        if (counts[r] == 0 || counts[r] >= counts[lr])
            continue;
        const int off = std::abs(boxesOf(r)[0].left - boxesOf(lr)[0].left);
        if (off > farthest) {
            farthest = off;
            unlike = line;
        }
    }
    return unlike < 0 ? -1 : found.rows[unlike];
}

// The format search over rows of `counts` (the boxes of a row from its first
// in the row table, or from `first`, when given), leaving out the row of a
// line of a format found that cannot be a line of one zone with its other
// lines (unlikeLine; for the reading, ByLine: the trainer's bands hold a
// zone alone), and the rows of a format found whose lines do not
// stand one under the other, until one is found whose lines are alike and
// stacked, or none is found.
MrzFormatSearchResult findStackedFormat(const uint8_t* counts, int rows, MrzRowGrouping grouping,
                                        const int* first = nullptr)
{
    uint8_t left[kMrzMaxRows];
    std::memcpy(left, counts, static_cast<size_t>(rows));
    CMrzFormatSearch search;
    MrzFormatSearchResult found = search.FindFormats(mrzFormatTablesInUse(), left, rows);
    // Each round leaves out at least one more row.
    while (found.found) {
        const int unlike = grouping == MrzRowGrouping::ByLine ? unlikeLine(found, counts, first) : -1;
        if (unlike >= 0) {
            left[unlike] = 0;
        } else if (!linesStacked(found, counts, grouping)) {
            for (int line = 0; line < found.lineCount; ++line)
                left[found.rows[line]] = 0;
        } else {
            break;
        }
        found = search.FindFormats(mrzFormatTablesInUse(), left, rows);
    }
    return found;
}

// How many of n boxes, from the first, stand one a column in the columns of
// a longer line of m boxes from its first column on: each box's middle
// within a quarter pitch of where the line fitted through the longer line's
// middles puts that column.
int boxesInColumnsOf(const MrzCharBox* boxes, int n, const MrzCharBox* longer, int m)
{
    if (m < 2)
        return 0;
    // The least-squares line through (k, middle of box k), in sixteenths.
    LineFit columns;
    for (int k = 0; k < m; ++k)
        columns.Add(k, longer[k].centreColumn);
    const int64_t pitch16 = columns.Slope16();
    const int64_t first16 = columns.Intercept16(pitch16);
    int i = 0;
    while (pitch16 > 0 && i < n && i < m && 4 * std::abs(16 * boxes[i].centreColumn - (first16 + pitch16 * i)) <= pitch16)
        ++i;
    return i;
}

// How many of n boxes, from the first, stand at the height of the line they
// begin, box i in column i of a longer line of m boxes: each box's middle
// within a quarter of the boxes' median height of where the line puts it,
// rising from column to column as the longer line does (the line's middle
// at its first column, the median of what its boxes give). The characters of
// a zone line share their middle, '<' as well; a piece of the ground past a
// short line's end, in a column of the longer line, stands above or below it.
int boxesAtHeightOf(const MrzCharBox* boxes, int n, const MrzCharBox* longer, int m)
{
    if (n < 1 || m < 2)
        return n;
    LineFit course;
    for (int k = 0; k < m; ++k)
        course.Add(k, longer[k].centreRow);
    const int64_t rise16 = course.Slope16();
    int64_t at[kMrzMaxRowChars];
    for (int i = 0; i < n; ++i)
        at[i] = 16 * boxes[i].centreRow - rise16 * i;
    std::nth_element(at, at + n / 2, at + n);
    const int64_t middle16 = at[n / 2];
    const int height = medianHeight(boxes, n);
    int i = 0;
    while (i < n && 4 * std::abs(16 * boxes[i].centreRow - (middle16 + rise16 * i)) <= 16 * height)
        ++i;
    return i;
}

// How many of n boxes, from the first, are as wide as a character: a third of
// the boxes' median width or more ('1' and 'I' are half as wide as a
// capital). Of a piece of the ground that the next piece overlaps, the
// overlap trimming leaves the column or two before that piece: a sliver no
// character is, whose middle may fall on any column.
int boxesAsWideAsCharacters(const MrzCharBox* boxes, int n)
{
    const int width = medianOfBoxes(boxes, n, [](const MrzCharBox& b) { return static_cast<int>(b.width); });
    int i = 0;
    while (i < n && 3 * boxes[i].width >= width)
        ++i;
    return i;
}

// Whether the boxes from `from` on, to n, step on from the box before them
// as the characters of a line do, one a pitch, but where the line lost one:
// at least half of their steps (left edge to left edge) lie within a quarter
// of the pitch. The pieces of a ground's pattern step on by any amount.
bool stepOnAsALine(const MrzCharBox* boxes, int from, int n, int pitch)
{
    int steps = 0;
    for (int i = std::max(from, 1); i < n; ++i)
        steps += 4 * std::abs(boxes[i].left - boxes[i - 1].left - pitch) <= pitch;
    return 2 * steps >= n - std::max(from, 1);
}

// Whether every box the stray trimming took from the lines of a format is no
// character of them whatever the format's check digits could tell: it lies
// beyond the columns of the format's other lines (the lines of a zone stand in
// the same columns), or past the end of a shorter line whose boxes stand one a
// column in the columns of the longest other line from its first (a line
// ends at its last character: a box past it within the longer lines' columns
// is the ground's, as a box past a gap in it would be).
bool straysBeyondOtherLines(const MrzFormatSearchResult& found, const int* strayFirst, const int* strayLast)
{
    const MrzRowTable& table = g_MrzOcr.rowTable;
    // The boxes of row r that the trimming kept, and how many.
    const auto keptBoxes = [&](int r) { return table.boxes[r] + strayFirst[r]; };
    const auto kept = [&](int r) { return table.counts[r] - strayFirst[r] - strayLast[r]; };
    for (int line = 0; line < found.lineCount; ++line) {
        const int r = found.rows[line];
        const int n = table.counts[r];
        if (strayFirst[r] == 0 && strayLast[r] == 0)
            continue;
        int left = FrameStores::kWidth, right = -1, longest = -1;
        for (int other = 0; other < found.lineCount; ++other) {
            if (other == line)
                continue;
            const int o = found.rows[other];
            if (kept(o) <= 0)
                return false;
            left = std::min<int>(left, keptBoxes(o)[0].left);
            right = std::max<int>(right, keptBoxes(o)[kept(o) - 1].right);
            if (longest < 0 || kept(o) > kept(longest))
                longest = o;
        }
        bool within = false;
        for (int i = 0; i < n; ++i) {
            const bool stray = i < strayFirst[r] || i >= n - strayLast[r];
            within = within || (stray && table.boxes[r][i].right >= left && table.boxes[r][i].left <= right);
        }
        // A format of one line has no other line to stand in the columns of.
        const bool endsInColumns =
            longest >= 0 && strayLast[r] > 0 && kept(r) < kept(longest) &&
            boxesInColumnsOf(keptBoxes(r), kept(r), keptBoxes(longest), kept(longest)) == kept(r);
        if (within && !endsInColumns)
            return false;
    }
    return true;
}

// The boxes at either end of each row other than the lines of a format found
// that lie wholly beyond the columns of those lines, in `first` and `last`,
// and the rows' counts without them; a row with more than three such boxes
// at an end is other print beside the zone and keeps them all. A row whose
// boxes stand one a column in the columns of the longest line found, from its
// first, is a shorter line of the zone that ends where its boxes leave those
// columns: the boxes past it go as well when they are at most three, or no
// more than half the columns the longest line has past it (too few to be the
// rest of a line that long that lost characters). For the reading, that line
// ends at its first box off its height as well (boxesAtHeightOf), or narrower
// than a character (boxesAsWideAsCharacters), and the boxes past it go however
// many they are when they do not step on as a line's characters do
// (stepOnAsALine). Whether any row has such boxes.
bool boxesBesideColumns(const MrzFormatSearchResult& found, int rows, int* first, int* last, uint8_t* counts,
                        MrzRowGrouping grouping)
{
    const MrzRowTable& table = g_MrzOcr.rowTable;
    int left = FrameStores::kWidth, right = -1, longest = found.rows[0];
    for (int line = 0; line < found.lineCount; ++line) {
        const int r = found.rows[line];
        left = std::min<int>(left, table.boxes[r][0].left);
        right = std::max<int>(right, table.boxes[r][table.counts[r] - 1].right);
        if (table.counts[r] > table.counts[longest])
            longest = r;
    }
    bool any = false;
    for (int r = 0; r < rows; ++r) {
        const int n = table.counts[r];
        const MrzCharBox* b = table.boxes[r];
        first[r] = last[r] = 0;
        const bool taken = std::find(found.rows, found.rows + found.lineCount, r) != found.rows + found.lineCount;
        while (!taken && first[r] < 3 && first[r] < n && b[first[r]].right < left)
            ++first[r];
        while (!taken && last[r] < 3 && first[r] + last[r] < n && b[n - 1 - last[r]].left > right)
            ++last[r];
        if (first[r] + last[r] >= n || (first[r] == 3 && b[3].right < left) ||
            (last[r] == 3 && b[n - 4].left > right)) {
            first[r] = last[r] = 0;
        } else if (!taken) {
            const int kept = n - first[r] - last[r];
            int line = boxesInColumnsOf(b + first[r], kept, table.boxes[longest], table.counts[longest]);
            const bool reading = grouping == MrzRowGrouping::ByLine;
            if (reading) {
                line = boxesAtHeightOf(b + first[r], line, table.boxes[longest], table.counts[longest]);
                line = boxesAsWideAsCharacters(b + first[r], line);
            }
            if (line > 0 &&
                (last[r] + kept - line <= std::max(3, (table.counts[longest] - line) / 2) ||
                 (reading && !stepOnAsALine(b + first[r], line, kept,
                                            rowPitch(table.boxes[longest], table.counts[longest])))))
                last[r] += kept - line;
        }
        counts[r] = static_cast<uint8_t>(n - first[r] - last[r]);
        any = any || counts[r] != n;
    }
    return any;
}

// A format without any check digit takes whatever rows have its lengths: the
// words of a page's printed labels ("NUMBER" over "NATIONALITY") fit the
// two-line 6/11 layout as well as a zone does, and as a format of more lines
// it is preferred to the zone of one line below them. A zone stands at the
// foot of its page: when the rows below those the search took fit a format
// with check digits, that format is the zone.
MrzFormatSearchResult checkedFormatBelow(const MrzFormatSearchResult& found, const uint8_t* counts, int rows,
                                         MrzRowGrouping grouping)
{
    uint8_t below[kMrzMaxRows];
    std::memcpy(below, counts, static_cast<size_t>(rows));
    MrzFormatSearchResult next = found;
    // Each round leaves out at least one more row, from the top.
    while (next.found && !mrzLengthsChecked(next.lineLengths, next.lineCount)) {
        const int lowest = next.rows[next.lineCount - 1];
        std::memset(below, 0, static_cast<size_t>(lowest + 1));
        next = findStackedFormat(below, rows, grouping);
    }
    return next.found ? next : found;
}

// The boxes of the longest row of print below the rows a format took, or
// above them nearer to their first line than a zone's lines may stand apart
// (three of its pitches); rows at the height of one of their lines (within
// a pitch of its middle) are left out: they hold the other pieces of a line
// that came apart.
int longestPrintAround(const MrzFormatSearchResult& found, int rows)
{
    const MrzRowTable& table = g_MrzOcr.rowTable;
    const int first = found.rows[0];
    const int pitch = rowPitch(table.boxes[first], table.counts[first]);
    int middles[3];
    for (int line = 0; line < found.lineCount; ++line)
        middles[line] = meanCentreRow(table.boxes[found.rows[line]], table.counts[found.rows[line]]);
    const int top = middles[0] - kMrzMaxLineSpacing * pitch;
    int longest = 0;
    for (int r = 0; r < rows; ++r) {
        const int middle = meanCentreRow(table.boxes[r], table.counts[r]);
        if (table.counts[r] <= longest || middle <= top ||
            std::any_of(middles, middles + found.lineCount, [&](int m) { return std::abs(middle - m) < pitch; }))
            continue;
        longest = table.counts[r];
    }
    return longest;
}

// A line's pitch, the height of its capitals and digits, and the ink and the
// width of its median character.
struct LineMeasure {
    int pitch = 0;
    int tall = 0;
    int pixels = 0;
    int width = 0;
};

// The box of the character in the empty cell between boxes a and c of a row
// (CutJoinedCharacters): the ink, `tall` rows about the middle of a and c, of
// the one blob the filter dropped that holds the most of it there. False
// when there is none, or it is no character so joined.
bool cutJoinedCell(const MrzCharBox& a, const MrzCharBox& c, const LineMeasure& line, int count, MrzCharBox& box)
{
    const MrzWindow& w = g_MrzOcr.window;
    const int pitch = line.pitch;
    const int tall = line.tall;
    const int centre = (a.centreColumn + c.centreColumn) / 2;
    const int half = std::max(1, pitch * 2 / 5);
    const int x0 = std::max({centre - half, a.right + 1, static_cast<int>(w.left) + 1});
    const int x1 = std::min({centre + half, c.left - 1, static_cast<int>(w.right) - 1});
    // The line's height there, and a pixel or two beyond it either way for
    // the character's own (characters differ by as much in height).
    const int margin = std::max(1, tall / 12);
    const int middle = (a.centreRow + c.centreRow) / 2;
    const int y0 = std::max(middle - tall / 2 - margin, static_cast<int>(w.top) + 1);
    const int y1 = std::min(middle - tall / 2 + tall - 1 + margin, static_cast<int>(w.bottom) - 1);
    if (x0 > x1 || y0 > y1)
        return false;
    // The labels of blobs in the cell and their ink there (erased specks and
    // background left out).
    constexpr int kLabels = 8;
    uint16_t labels[kLabels];
    int inks[kLabels];
    int found = 0;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            const uint16_t v = label(x, y);
            if (v < 4 || (v & 1))
                continue;
            int k = 0;
            while (k < found && labels[k] != v)
                ++k;
            if (k == found) {
                if (found == kLabels)
                    continue;
                labels[found] = v;
                inks[found++] = 0;
            }
            ++inks[k];
        }
    if (found == 0)
        return false;
    const uint16_t ink = labels[std::max_element(inks, inks + found) - inks];
    // A blob the filter kept is a box of some row already.
    const MrzComponent* comp = components();
    for (int i = 0; i < count; ++i)
        if (2 * comp[i].label == ink)
            return false;
    // Where the blob leaves the cell: its ink on the row just above the
    // cell, the row just below it and the columns just beside it, and the
    // runs of it there. A stroke joins the character to the rest of the blob
    // on one side, in one run; a stroke crossing the cell is no character.
    int leaving[4] = {}, runs[4] = {};
    const auto edge = [&](int side, int at, int from, int to, bool alongRow) {
        bool inRun = false;
        for (int k = from; k <= to; ++k) {
            const bool on = (alongRow ? label(k, at) : label(at, k)) == ink;
            leaving[side] += on;
            runs[side] += on && !inRun;
            inRun = on;
        }
    };
    edge(0, y0 - 1, x0, x1, true);
    edge(1, y1 + 1, x0, x1, true);
    edge(2, x0 - 1, y0, y1, false);
    edge(3, x1 + 1, y0, y1, false);
    const int sides = static_cast<int>(std::count_if(leaving, leaving + 4, [](int k) { return k > 0; }));
    const int side = static_cast<int>(std::max_element(leaving, leaving + 4) - leaving);
    if (sides != 1 || runs[side] != 1 || 3 * leaving[side] > pitch)
        return false;
    // The cell's bounds less the lines of it, on the side the stroke
    // leaves, that hold only the stroke (one run no wider than where it
    // leaves), as many as the margin at most: the blob is cut there.
    int bounds[4] = {y0, y1, x0, x1};
    const auto strokeOnly = [&](int at, bool alongRow) {
        int on = 0, starts = 0;
        bool inRun = false;
        for (int k = alongRow ? bounds[2] : bounds[0]; k <= (alongRow ? bounds[3] : bounds[1]); ++k) {
            const bool is = (alongRow ? label(k, at) : label(at, k)) == ink;
            on += is;
            starts += is && !inRun;
            inRun = is;
        }
        return starts == 1 && on <= leaving[side];
    };
    const int inward = side % 2 == 0 ? 1 : -1;
    for (int k = 0; k < margin && strokeOnly(bounds[side], side < 2); ++k)
        bounds[side] += inward;
    int left = bounds[3] + 1, right = bounds[2] - 1, top = bounds[1] + 1, bottom = bounds[0] - 1, held = 0;
    for (int x = bounds[2]; x <= bounds[3]; ++x)
        for (int y = bounds[0]; y <= bounds[1]; ++y)
            if (label(x, y) == ink) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                ++held;
            }
    if (held < std::max(line.pixels / 4, 20) || 3 * (bottom - top + 1) < 2 * tall ||
        2 * (right - left + 1) < line.width)
        return false;
    box = MrzCharBox{};
    box.left = left;
    box.right = right;
    box.width = right - left + 1;
    box.top = top;
    box.bottom = bottom;
    box.height = bottom - top + 1;
    box.centreColumn = left + box.width / 2;
    box.centreRow = top + box.height / 2;
    box.character = '*';
    box.pixelCount = static_cast<uint16_t>(held);
    box.pitch = static_cast<uint16_t>(pitch);
    box.label = static_cast<uint16_t>(ink / 2);
    return true;
}

} // namespace

int CutJoinedCharacters(int count)
{
    MrzRowTable& table = g_MrzOcr.rowTable;
    int rows = mrzRowCount();
    int added = 0;
    for (int r = 0; r < rows; ++r) {
        MrzCharBox* b = table.boxes[r];
        int n = mrzRowChars(r);
        if (n < kMinCutLineBoxes)
            continue;
        const int pitch = rowPitch(b, n);
        if (pitch <= 0)
            continue;
        // The height of the line's capitals and digits ('<' is shorter), and
        // the ink and the width of its median character.
        int values[kMrzMaxRowChars];
        for (int i = 0; i < n; ++i)
            values[i] = b[i].height;
        std::sort(values, values + n);
        const int tall = values[3 * n / 4];
        LineMeasure line;
        line.pitch = pitch;
        line.tall = tall;
        line.pixels = medianOfBoxes(b, n, [](const MrzCharBox& k) { return static_cast<int>(k.pixelCount); });
        line.width = medianOfBoxes(b, n, [](const MrzCharBox& k) { return static_cast<int>(k.width); });
        const auto about = [pitch](int step, int pitches) { return 4 * std::abs(step - pitches * pitch) <= pitch; };
        // A box as tall as the line's characters: '<' is most of a capital's
        // height; the edge of a document or a mark beside the zone is taller.
        const auto character = [tall](const MrzCharBox& k) {
            return 3 * k.height >= 2 * tall && 4 * k.height <= 5 * tall;
        };
        // Boxes a and c flank one empty cell of a line: characters a step of
        // two pitches apart at one height, a pitch after and before the boxes
        // beside them. A piece of the ground two pitches before a line's
        // first character or after its last has no such neighbour.
        const auto flanked = [&](const MrzCharBox* before, const MrzCharBox& a, const MrzCharBox& c,
                                 const MrzCharBox* after) {
            return before && after && about(c.left - a.left, 2) && character(a) && character(c) &&
                   4 * std::abs(a.centreRow - c.centreRow) <= tall && about(a.left - before->left, 1) &&
                   about(after->left - c.left, 1);
        };
        for (int i = 0; i + 1 < n && n < kMrzMaxRowChars; ++i) {
            MrzCharBox cut;
            if (!flanked(i > 0 ? &b[i - 1] : nullptr, b[i], b[i + 1], i + 2 < n ? &b[i + 2] : nullptr) ||
                !cutJoinedCell(b[i], b[i + 1], line, count, cut))
                continue;
            cut.row = static_cast<uint8_t>(r);
            std::memmove(b + i + 2, b + i + 1, sizeof(MrzCharBox) * static_cast<size_t>(n - i - 1));
            b[i + 1] = cut;
            ++n;
            ++added;
            ++i;
        }
        table.counts[r] = static_cast<uint8_t>(n);
        // A gap of two pitches of 25 columns or more parts a line into two
        // rows (the row grouping links blobs whose middles stand within 50
        // columns): the row whose first box stands one empty cell after this
        // row's last, or whose last box stands one before this row's first,
        // is the rest of the line when the cell holds a character so cut.
        for (int o = 0; o < rows; ++o) {
            const int m = mrzRowChars(o);
            if (o == r || m == 0 || n + 1 + m > kMrzMaxRowChars)
                continue;
            const MrzCharBox* other = table.boxes[o];
            const bool otherAfter =
                flanked(n > 1 ? &b[n - 2] : nullptr, b[n - 1], other[0], m > 1 ? &other[1] : nullptr);
            const bool otherBefore =
                !otherAfter && flanked(m > 1 ? &other[m - 2] : nullptr, other[m - 1], b[0], n > 1 ? &b[1] : nullptr);
            MrzCharBox cut;
            if ((!otherAfter && !otherBefore) ||
                !(otherAfter ? cutJoinedCell(b[n - 1], other[0], line, count, cut)
                             : cutJoinedCell(other[m - 1], b[0], line, count, cut)))
                continue;
            // The line goes to the upper row of the two in the table, the
            // other row leaves it.
            const int first = otherAfter ? r : o;
            const int second = otherAfter ? o : r;
            MrzCharBox joined[kMrzMaxRowChars] = {};
            const int firstCount = mrzRowChars(first);
            const int secondCount = mrzRowChars(second);
            std::memcpy(joined, table.boxes[first], sizeof(MrzCharBox) * static_cast<size_t>(firstCount));
            joined[firstCount] = cut;
            std::memcpy(joined + firstCount + 1, table.boxes[second],
                        sizeof(MrzCharBox) * static_cast<size_t>(secondCount));
            const int kept = std::min(r, o);
            const int gone = std::max(r, o);
            std::memcpy(table.boxes[kept], joined, sizeof(table.boxes[kept]));
            table.counts[kept] = static_cast<uint8_t>(firstCount + 1 + secondCount);
            for (int k = gone; k + 1 < rows; ++k) {
                std::memcpy(table.boxes[k], table.boxes[k + 1], sizeof(table.boxes[k]));
                table.counts[k] = table.counts[k + 1];
            }
            std::memset(table.boxes[rows - 1], 0, sizeof(table.boxes[rows - 1]));
            table.counts[rows - 1] = 0;
            --rows;
            table.rowCount = static_cast<uint8_t>(rows);
            for (int k = kept; k < rows; ++k)
                for (int i = 0; i < table.counts[k]; ++i)
                    table.boxes[k][i].row = static_cast<uint8_t>(k);
            ++added;
            // The joined line is looked at again from its row on.
            r = kept - 1;
            break;
        }
    }
    return added;
}

void SelectMrzRows(MrzRowGrouping grouping)
{
    MrzRowTable& table = g_MrzOcr.rowTable;
    const int rows = mrzRowCount();
    CMrzFormatSearch search;
    MrzFormatSearchResult found = findStackedFormat(table.counts, rows, grouping);
    // Rows may carry stray boxes at either end: when the rows match no
    // format, or a format of fewer lines than the rows without those boxes
    // match (a single row of 30 of a zone of three), the search is tried
    // again on the rows without them, and the boxes go only from the rows
    // the format then takes. A zone so found replaces one found as the rows
    // stand only when its format's check digits can tell whether the boxes
    // were stray (in a format without any, a misread would stand unseen), or
    // when every box left out lies beyond the columns of the zone's other
    // lines or past the end of a shorter line that stands in their columns.
    int strayFirst[kMrzMaxRows] = {};
    int strayLast[kMrzMaxRows] = {};
    uint8_t trimmedCounts[kMrzMaxRows];
    // The zone the search found on the rows without the boxes left out.
    const auto takeTrimmed = [&](const MrzFormatSearchResult& trimmed) {
        found = trimmed;
        for (int line = 0; line < found.lineCount; ++line) {
            const int r = found.rows[line];
            if (strayFirst[r])
                std::memmove(table.boxes[r], table.boxes[r] + strayFirst[r],
                             sizeof(MrzCharBox) * static_cast<size_t>(kMrzMaxRowChars - strayFirst[r]));
            table.counts[r] = trimmedCounts[r];
            for (int j = trimmedCounts[r]; j < kMrzMaxRowChars; ++j)
                table.boxes[r][j] = MrzCharBox{};
        }
    };
    if (!found.found || found.lineCount < 3) {
        bool any = false;
        for (int r = 0; r < rows; ++r) {
            const int n = table.counts[r];
            strayFirst[r] = strayAtEnd(table.boxes[r], n, 0);
            strayLast[r] = strayAtEnd(table.boxes[r], n, 1);
            trimmedCounts[r] = static_cast<uint8_t>(n - strayFirst[r] - strayLast[r]);
            any = any || trimmedCounts[r] != n;
        }
        const MrzFormatSearchResult trimmed =
            any ? findStackedFormat(trimmedCounts, rows, grouping, strayFirst) : MrzFormatSearchResult{};
        // Whether the rows of the format found without the boxes left out
        // step on evenly from box to box, as a zone's lines do (a line of
        // printed words parts at its spaces, which the trimming takes for a
        // stray group at either end).
        const auto trimmedEven = [&](int r) { return evenlyStepped(table.boxes[r] + strayFirst[r], trimmedCounts[r]); };
        const bool trimmedChecked = trimmed.found && mrzLengthsChecked(trimmed.lineLengths, trimmed.lineCount) &&
                                    std::all_of(trimmed.rows, trimmed.rows + trimmed.lineCount, trimmedEven);
        const bool overUnchecked =
            trimmedChecked && found.found && !mrzLengthsChecked(found.lineLengths, found.lineCount);
        // A zone stands at the foot of its page: such a format, its last line
        // below the last line of a format without check digits found as the
        // rows stand (a row of a security background's blobs, or of printed
        // labels, above a zone line that carries a stray box), is the zone,
        // as checkedFormatBelow takes it where the rows carry no stray boxes.
        const bool checkedBelow =
            overUnchecked && trimmed.rows[trimmed.lineCount - 1] > found.rows[found.lineCount - 1];
        // So is such a format on the same rows, every one of them losing
        // some boxes at its ends: the rows as they stand would take those
        // boxes for characters, which a zone's lines never hold (a zone of
        // 2 x 34 with stray boxes at the ends of both lines fits the layout
        // of 2 x 36 as it stands).
        const bool sameRowsChecked =
            trimmedChecked && found.found && trimmed.lineCount == found.lineCount &&
            std::equal(trimmed.rows, trimmed.rows + trimmed.lineCount, found.rows) &&
            std::all_of(trimmed.rows, trimmed.rows + trimmed.lineCount,
                        [&](int r) { return trimmedCounts[r] != table.counts[r]; });
        // For the reading, so is such a format of as many lines or more
        // wherever the rows of the format without check digits stand, when
        // none of those rows steps on evenly: the pieces of a ground's
        // pattern, or of print, below a zone line that carries a stray box
        // are no lines of a zone. The trainer's bands hold a zone alone.
        const bool checkedOverPieces =
            grouping == MrzRowGrouping::ByLine && overUnchecked && trimmed.lineCount >= found.lineCount &&
            std::none_of(found.rows, found.rows + found.lineCount,
                         [&](int r) { return evenlyStepped(table.boxes[r], table.counts[r]); });
        const bool trimmedTaken =
            trimmed.found && (!found.found || checkedBelow || sameRowsChecked || checkedOverPieces ||
                              (trimmed.lineCount > found.lineCount &&
                               (mrzLengthsChecked(trimmed.lineLengths, trimmed.lineCount) ||
                                straysBeyondOtherLines(trimmed, strayFirst, strayLast))));
        if (trimmedTaken)
            takeTrimmed(trimmed);
        // The reading looks past the lines taken without their stray boxes
        // too; the trainer's bands hold a zone alone.
        if (found.found && (!trimmedTaken || grouping == MrzRowGrouping::ByLine)) {
            // The lines found, as the rows stand or without their stray
            // boxes, stand in the zone's columns: a few boxes of another row
            // beyond them, however near (the document's edge, the
            // background's line work), or past the end of a shorter line in
            // them, are no characters of the zone; a box at a row's end
            // that the stray trimming kept (a piece of the ground a pitch
            // and a quarter off, as tall as a capital) is one of them.
            // The search is tried again on the rows without them; a zone of
            // more lines that takes the lines found replaces them.
            any = boxesBesideColumns(found, rows, strayFirst, strayLast, trimmedCounts, grouping);
            const MrzFormatSearchResult beside =
                any ? findStackedFormat(trimmedCounts, rows, grouping, strayFirst) : MrzFormatSearchResult{};
            if (beside.found && beside.lineCount > found.lineCount &&
                std::all_of(found.rows, found.rows + found.lineCount, [&](int r) {
                    return std::find(beside.rows, beside.rows + beside.lineCount, r) != beside.rows + beside.lineCount;
                }))
                takeTrimmed(beside);
        }
    }
    // A line of a zone that lost a character (broken into specks, or lost
    // to the ground) or carries a box of the background beyond the zone's
    // columns misses the zone's format: the search then takes fewer lines,
    // or rows of other print. The rows held to the zone's columns replace
    // what was found when their format has check digits to judge the
    // alignment and either takes the rows found or holds more characters,
    // its last line not above the last line found (the zone stands at the
    // foot of its page) unless those rows' format has no check digits (a
    // row of the ground's blobs below the zone fits a short line of such a
    // format).
    {
        int zoneRows[3];
        int length = 0;
        MrzCharBox aligned[3][kMrzMaxRowChars];
        uint8_t counts[kMrzMaxRows];
        const int lines = AlignMrzZoneRows(zoneRows, aligned, length, counts, grouping);
        if (lines > 0) {
            const MrzFormatSearchResult zone = search.FindFormats(mrzFormatTablesInUse(), counts, rows);
            const auto characters = [](const MrzFormatSearchResult& f) {
                int n = 0;
                for (int line = 0; f.found && line < f.lineCount; ++line)
                    n += f.lineLengths[line];
                return n;
            };
            // The same rows as found: the alignment only mended their boxes.
            const bool same = found.found && zone.found && zone.lineCount == found.lineCount &&
                              std::equal(zone.rows, zone.rows + zone.lineCount, found.rows) &&
                              std::equal(zone.lineLengths, zone.lineLengths + zone.lineCount, found.lineLengths);
            if (zone.found && mrzLengthsChecked(zone.lineLengths, zone.lineCount) &&
                (same || (characters(zone) > characters(found) &&
                          (!found.found || !mrzLengthsChecked(found.lineLengths, found.lineCount) ||
                           zone.rows[zone.lineCount - 1] >= found.rows[found.lineCount - 1])))) {
                // Pieces of a line that joined another piece are left empty.
                for (int r = 0; r < rows; ++r)
                    if (counts[r] == 0 && table.counts[r] != 0) {
                        std::memset(table.boxes[r], 0, sizeof(table.boxes[r]));
                        table.counts[r] = 0;
                    }
                for (int l = 0; l < lines; ++l) {
                    std::memcpy(table.boxes[zoneRows[l]], aligned[l], sizeof(aligned[l]));
                    table.counts[zoneRows[l]] = static_cast<uint8_t>(length);
                }
                found = zone;
            }
        }
    }
    found = checkedFormatBelow(found, table.counts, rows, grouping);
    int kept = 0;
    table.longestAround = found.found ? longestPrintAround(found, rows) : 0;
    if (found.found) {
        for (int line = 0; line < found.lineCount; ++line) {
            const int from = found.rows[line];
            if (from != line) {
                std::memcpy(table.boxes[line], table.boxes[from], sizeof(table.boxes[line]));
                table.counts[line] = table.counts[from];
            }
        }
        kept = found.lineCount;
    } else {
        int longest = 0;
        for (int r = 0; r < rows; ++r)
            longest = std::max<int>(longest, table.counts[r]);
        const int least = std::max(longest - 5, 1);
        for (int r = 0; r < rows; ++r) {
            if (table.counts[r] < least)
                continue;
            if (r != kept) {
                std::memcpy(table.boxes[kept], table.boxes[r], sizeof(table.boxes[kept]));
                table.counts[kept] = table.counts[r];
            }
            ++kept;
        }
    }
    for (int r = kept; r < kMrzMaxRows; ++r) {
        std::memset(table.boxes[r], 0, sizeof(table.boxes[r]));
        table.counts[r] = 0;
    }
    table.rowCount = static_cast<uint8_t>(kept);
}

bool DropMrzRowsAmidPrint()
{
    MrzRowTable& table = g_MrzOcr.rowTable;
    const int rows = mrzRowCount();
    if (rows < 2 || rows > 3 || table.longestAround == 0)
        return false;
    int32_t lengths[3];
    for (int r = 0; r < rows; ++r)
        lengths[r] = table.counts[r];
    if (mrzLengthsChecked(lengths, rows) || *std::max_element(lengths, lengths + rows) >= kMrzShortestZoneLine ||
        table.longestAround < *std::min_element(lengths, lengths + rows))
        return false;
    std::memset(&table, 0, sizeof(table));
    return true;
}

uint8_t SegmentMrzCharacters(MrzRowGrouping grouping)
{
    g_MrzOcr.rowTable.longestAround = 0;
    std::memset(g_MrzOcr.components, 0, sizeof(MrzComponent) * static_cast<size_t>(s_componentsWritten));
    s_componentsWritten = 0;
    int count = 0;
    LabelMrzComponents(count);
    if (grouping == MrzRowGrouping::ByLine)
        JoinMrzPiecesAcrossPaperRows(count, 25, kMaxCharHeight);
    FilterMrzBlobs(count, 6, 25, 12, kMaxCharHeight, 40, 65535, 0x10 | 0x40, true);
    int rows = 0;
    if (!GroupMrzRows(count, rows, true, grouping))
        return kMrzSegmentFailed;
    int width = 0, pitch = 0;
    if (!MeasureMrzPitch(width, pitch, count, grouping))
        return kMrzSegmentFailed;
    MeasureRowPitches(pitch, count, grouping);
    const int gap = pitch - width;
    MergeBrokenCharacters(pitch, gap, count);
    if (!DropImplausibleComponents(count))
        return kMrzSegmentFailed;
    if (!TrimOverlappingBoxes(pitch, gap, count))
        return kMrzSegmentFailed;
    if (!SplitWideComponents(width, pitch, count))
        return kMrzSegmentFailed;
    FillMrzRowTable(count);
    if (grouping == MrzRowGrouping::ByLine)
        CutJoinedCharacters(count);
    if (!CheckLastRowInk(pitch)) {
        const MrzRowTable& table = g_MrzOcr.rowTable;
        return (mrzRowCount() == 1 && table.counts[0] == 8) ? kMrzSegmentEightCharInk : kMrzSegmentLastRowInk;
    }
    SelectMrzRows(grouping);
    return kMrzSegmentRowsFound;
}
