// The window setters, tile thresholding, binarisation and despeckle of MRZ
// segmentation (MrzSegmentation.h).
#include "MrzSegmentation.h"

#include "FrameStores.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kTileRows = 4;
constexpr int kTileColumns = 16;
constexpr int kMaxTileColumns = FrameStores::kWidth / kTileColumns; // 128
constexpr int kMaxTileRows = FrameStores::kHeight / kTileRows;      // 384

struct MrzTileRecord {
    uint8_t threshold;
    uint8_t range;
    uint8_t valid;  // 1 when the tile's own windows had range > 35
    uint8_t window; // which of the tile's four windows had the largest range
};

// Indexed by tile column, then tile row. Cleared at every run, so a tile the
// fill search reaches beyond the tiles of this run is never a source: a run
// writes only its own tiles, so only the last run's are cleared.
MrzTileRecord s_tiles[kMaxTileColumns][kMaxTileRows];
int s_tileColumnsWritten = 0;
int s_tileRowsWritten = 0;

// The darkest and lightest grey of each tile (the tile clipped to the
// window), by tile column, then tile row: the range of a window made of
// whole tiles without another look at its pixels.
struct TileGreys {
    uint8_t lo;
    uint8_t hi;
};
TileGreys s_tileGreys[kMaxTileColumns][kMaxTileRows];
TileGreys s_blockGreys[kMaxTileColumns][kMaxTileRows];

// The valid tiles of this run before each tile of a tile column and of a
// tile row: whether a run of tiles holds a source, without looking at each.
uint16_t s_validDown[kMaxTileColumns][kMaxTileRows + 1];
uint16_t s_validAcross[kMaxTileRows][kMaxTileColumns + 1];
// The valid tiles of this run in the tile columns before tx and the tile
// rows before ty, by tx then ty: whether a rectangle of tiles holds one.
uint16_t s_validArea[kMaxTileColumns + 1][kMaxTileRows + 1];
// The range of each valid tile of this run (0 for the others), by tile
// column then tile row, and by tile row then tile column: the tiles of a
// run along either lie in consecutive bytes.
uint8_t s_sourceDown[kMaxTileColumns][kMaxTileRows];
uint8_t s_sourceAcross[kMaxTileRows][kMaxTileColumns];

// The label of column x, row y in the label buffer `labels`.
inline uint16_t& label(uint16_t* labels, int x, int y) { return labels[FrameStores::LabelIndex(x, y)]; }

// The image size held to the stores.
void clampImageSize(MrzWindow& w)
{
    if (w.width > FrameStores::kWidth)
        w.width = FrameStores::kWidth;
    if (w.height > FrameStores::kHeight)
        w.height = FrameStores::kHeight;
}

// A window of the grey store around a tile: inclusive bounds, and whether its
// mean is taken over its own pixel count (a window cut by the MRZ window's
// edges) rather than over 256.
struct TileWindow {
    int left, right, top, bottom;
    bool exact;
};

// The four 8 x 32 windows around the tile at row r, column c: above right,
// below right, below left, above left, each held to the MRZ window.
void tileWindows(int r, int c, const MrzWindow& w, TileWindow (&out)[4])
{
    const int top = w.top, bottom = w.bottom, left = w.left, right = w.right;
    const int r3 = std::min(r + 3, bottom);
    const int c15 = std::min(c + 15, right);
    const bool tileCut = r + 3 > bottom || c + 15 > right;

    struct Span {
        int first, last;
        bool limited;
    };
    const Span rowsUp{std::max(r3 - 7, top), r3, r3 - 7 < top};
    const Span rowsDown{r, std::min(r + 7, bottom), r + 7 > bottom};
    const Span colsRight{c, std::min(c + 31, right), c + 31 > right};
    const Span colsLeft{std::max(c15 - 31, left), c15, c15 - 31 < left};
    const Span* windows[4][2] = {
        {&rowsUp, &colsRight}, {&rowsDown, &colsRight}, {&rowsDown, &colsLeft}, {&rowsUp, &colsLeft}};
    for (int i = 0; i < 4; ++i) {
        const Span& rows = *windows[i][0];
        const Span& cols = *windows[i][1];
        out[i] = {cols.first, cols.last, rows.first, rows.last, tileCut || rows.limited || cols.limited};
    }
}

// The tiles a span of the window covers whole (the first and last tile),
// or false when the span cuts a tile. `origin` is the window's first row or
// column, `end` its last, `size` the tile's extent.
bool wholeTiles(int first, int last, int origin, int end, int size, int& firstTile, int& lastTile)
{
    if ((first - origin) % size != 0 || (last != end && (last - origin) % size != size - 1))
        return false;
    firstTile = (first - origin) / size;
    lastTile = (last - origin) / size;
    return true;
}

// Takes the darkest and lightest grey of a rectangle of the grey store
// (inclusive bounds) into lo and hi.
void greyExtremes(const uint8_t* grey, int left, int right, int top, int bottom, uint8_t& lo, uint8_t& hi)
{
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* row = grey + static_cast<size_t>(y) * FrameStores::kGreyStride;
        for (int x = left; x <= right; ++x) {
            lo = std::min(lo, row[x]);
            hi = std::max(hi, row[x]);
        }
    }
}

// The pixels of tile (tx, ty): the tile held to the window.
struct TileArea {
    int left, right, top, bottom;
};
TileArea tileArea(int tx, int ty, const MrzWindow& w)
{
    const int c = w.left + tx * kTileColumns;
    const int r = w.top + ty * kTileRows;
    return {c, std::min<int>(c + kTileColumns - 1, w.right), r, std::min<int>(r + kTileRows - 1, w.bottom)};
}

// The grey range (lightest less darkest) of a window: from the tiles it
// covers, or from its pixels where it cuts a tile (at the window's last
// tile row or column).
int windowRange(const uint8_t* grey, const TileWindow& t, const MrzWindow& w)
{
    uint8_t lo = 255, hi = 0;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (wholeTiles(t.left, t.right, w.left, w.right, kTileColumns, x0, x1) &&
        wholeTiles(t.top, t.bottom, w.top, w.bottom, kTileRows, y0, y1)) {
        for (int tx = x0; tx <= x1; ++tx)
            for (int ty = y0; ty <= y1; ++ty) {
                lo = std::min(lo, s_tileGreys[tx][ty].lo);
                hi = std::max(hi, s_tileGreys[tx][ty].hi);
            }
    } else {
        greyExtremes(grey, t.left, t.right, t.top, t.bottom, lo, hi);
    }
    return hi - lo;
}

// The darkest and lightest grey of every tile of the window.
// The darkest and lightest grey of every tile of the window; and of every
// two-by-two block of tiles, by its first tile (the blocks of nx - 1 tile
// columns and ny - 1 tile rows).
void measureTileGreys(const uint8_t* grey, const MrzWindow& w, int nx, int ny)
{
    for (int ty = 0; ty < ny; ++ty)
        for (int tx = 0; tx < nx; ++tx) {
            const TileArea a = tileArea(tx, ty, w);
            uint8_t lo = 255, hi = 0;
#if defined(__SSE2__)
            if (a.right - a.left == kTileColumns - 1 && a.bottom - a.top == kTileRows - 1) {
                // A whole tile: its rows folded, then its sixteen columns.
                const uint8_t* p = grey + static_cast<size_t>(a.top) * FrameStores::kGreyStride + a.left;
                __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i h = l;
                for (int i = 1; i < kTileRows; ++i) {
                    const __m128i g =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + static_cast<size_t>(i) * FrameStores::kGreyStride));
                    l = _mm_min_epu8(l, g);
                    h = _mm_max_epu8(h, g);
                }
                l = _mm_min_epu8(l, _mm_srli_si128(l, 8));
                h = _mm_max_epu8(h, _mm_srli_si128(h, 8));
                l = _mm_min_epu8(l, _mm_srli_si128(l, 4));
                h = _mm_max_epu8(h, _mm_srli_si128(h, 4));
                l = _mm_min_epu8(l, _mm_srli_si128(l, 2));
                h = _mm_max_epu8(h, _mm_srli_si128(h, 2));
                l = _mm_min_epu8(l, _mm_srli_si128(l, 1));
                h = _mm_max_epu8(h, _mm_srli_si128(h, 1));
                s_tileGreys[tx][ty] = {static_cast<uint8_t>(_mm_cvtsi128_si32(l)),
                                       static_cast<uint8_t>(_mm_cvtsi128_si32(h))};
                continue;
            }
#endif
            greyExtremes(grey, a.left, a.right, a.top, a.bottom, lo, hi);
            s_tileGreys[tx][ty] = {lo, hi};
        }
    for (int tx = 0; tx + 1 < nx; ++tx)
        for (int ty = 0; ty + 1 < ny; ++ty) {
            const TileGreys t[4] = {s_tileGreys[tx][ty], s_tileGreys[tx + 1][ty], s_tileGreys[tx][ty + 1],
                                    s_tileGreys[tx + 1][ty + 1]};
            s_blockGreys[tx][ty] = {std::min({t[0].lo, t[1].lo, t[2].lo, t[3].lo}),
                                    std::max({t[0].hi, t[1].hi, t[2].hi, t[3].hi})};
        }
}

// The grey ranges of the four windows of tile (tx, ty) into `ranges`, when
// they are all two by two whole tiles of the window (a tile with whole
// tiles on every side): then each is a block of tiles.
bool blockRanges(int tx, int ty, const MrzWindow& w, int (&ranges)[4])
{
    const int c = w.left + tx * kTileColumns;
    const int r = w.top + ty * kTileRows;
    if (tx < 1 || ty < 1 || c + 2 * kTileColumns - 1 > w.right || r + 2 * kTileRows - 1 > w.bottom)
        return false;
    // Above right, below right, below left, above left, as tileWindows.
    const TileGreys* blocks[4] = {&s_blockGreys[tx][ty - 1], &s_blockGreys[tx][ty], &s_blockGreys[tx - 1][ty],
                                  &s_blockGreys[tx - 1][ty - 1]};
    for (int i = 0; i < 4; ++i)
        ranges[i] = blocks[i]->hi - blocks[i]->lo;
    return true;
}

// Picks the window of the largest range of a tile (the first of equal
// ranges): its range, and whether the tile has contrast of its own.
void rangeTile(MrzTileRecord& tile, int tx, int ty, const MrzWindow& w, const uint8_t* grey)
{
    int ranges[4];
    if (!blockRanges(tx, ty, w, ranges)) {
        TileWindow windows[4];
        const TileArea a = tileArea(tx, ty, w);
        tileWindows(a.top, a.left, w, windows);
        for (int i = 0; i < 4; ++i)
            ranges[i] = windowRange(grey, windows[i], w);
    }
    int best = 0;
    int bestRange = -1;
    for (int i = 0; i < 4; ++i) {
        const int range = ranges[i];
        if (range > bestRange) {
            best = i;
            bestRange = range;
        }
    }
    tile.window = static_cast<uint8_t>(best);
    tile.range = static_cast<uint8_t>(bestRange);
    tile.valid = tile.range > kMrzMinTileRange ? 1 : 0;
}

// The threshold of a tile, iterated over the window its range picked.
void thresholdTile(MrzTileRecord& tile, const TileArea& a, const MrzWindow& w)
{
    TileWindow windows[4];
    tileWindows(a.top, a.left, w, windows);
    const TileWindow& t = windows[tile.window];
    int threshold = 0, mean = 0, range = 0;
    MeasureTileWindow(t.left, t.right, t.top, t.bottom, t.exact, threshold, mean, range);
    tile.threshold = static_cast<uint8_t>(threshold);
}

// Counts the valid tiles along the tile columns and rows of the run.
void countValidTiles(int nx, int ny)
{
    for (int tx = 0; tx < nx; ++tx) {
        s_validDown[tx][0] = 0;
        for (int ty = 0; ty < ny; ++ty) {
            const MrzTileRecord& t = s_tiles[tx][ty];
            s_validDown[tx][ty + 1] = static_cast<uint16_t>(s_validDown[tx][ty] + t.valid);
            // A valid tile's range is above kMrzMinTileRange, so never 0.
            s_sourceDown[tx][ty] = t.valid ? t.range : 0;
            s_sourceAcross[ty][tx] = s_sourceDown[tx][ty];
        }
    }
    for (int ty = 0; ty < ny; ++ty) {
        s_validAcross[ty][0] = 0;
        for (int tx = 0; tx < nx; ++tx)
            s_validAcross[ty][tx + 1] = static_cast<uint16_t>(s_validAcross[ty][tx] + s_tiles[tx][ty].valid);
    }
    std::fill(s_validArea[0], s_validArea[0] + ny + 1, uint16_t{0});
    for (int tx = 0; tx < nx; ++tx) {
        s_validArea[tx + 1][0] = 0;
        for (int ty = 0; ty < ny; ++ty)
            s_validArea[tx + 1][ty + 1] = static_cast<uint16_t>(s_validArea[tx][ty + 1] + s_validDown[tx][ty + 1]);
    }
}

// Whether the tiles between columns x0 and x1 and rows y0 and y1 (either
// way round, within the run) hold a valid tile.
bool validInRectangle(int x0, int x1, int y0, int y1)
{
    const int left = std::min(x0, x1), right = std::max(x0, x1) + 1;
    const int top = std::min(y0, y1), bottom = std::max(y0, y1) + 1;
    return s_validArea[right][bottom] - s_validArea[left][bottom] - s_validArea[right][top] +
               s_validArea[left][top] !=
           0;
}

// Whether tiles first to last of a tile column or row of n tiles (index 0
// standing for those before it) hold a valid tile, by the column's or row's
// counts `before`.
bool validInRun(const uint16_t* before, int first, int last, int n)
{
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    return first <= last && before[last + 1] != before[first];
}

// The same for tile rows y0 to y1 of tile column tx, and tile columns x0 to
// x1 of tile row ty, of the nx x ny tiles of the run.
bool validInColumn(int tx, int y0, int y1, int nx, int ny)
{
    return tx >= 0 && tx < nx && validInRun(s_validDown[tx], y0, y1, ny);
}
bool validInRow(int ty, int x0, int x1, int nx, int ny)
{
    return ty >= 0 && ty < ny && validInRun(s_validAcross[ty], x0, x1, nx);
}

// Offers a tile as a source to the fill search.
void offerSource(int tx, int ty, int& bestX, int& bestY)
{
    if (tx < 0 || tx >= kMaxTileColumns || ty < 0 || ty >= kMaxTileRows)
        return;
    const MrzTileRecord& t = s_tiles[tx][ty];
    if (!t.valid)
        return;
    if (bestX < 0 || t.range > s_tiles[bestX][bestY].range) {
        bestX = tx;
        bestY = ty;
    }
}

// Offers the tiles of a run of n sources as offerSource does, from `first`
// on, `step` apart, a place below 0 held at 0 and none read at `end` or
// beyond (no tile of the run lies there): the first of the largest range
// above `bestRange` becomes the best, at `bestAt`.
void offerRun(const uint8_t* sources, int first, int step, int n, int end, int& bestRange, int& bestAt)
{
    for (int i = 0; i < n; ++i) {
        const int at = std::max(first + i * step, 0);
        if (at < end && sources[at] > bestRange) {
            bestRange = sources[at];
            bestAt = at;
        }
    }
}

// Fills a tile without contrast of its own from the valid tile of largest
// range found by a search that grows toward the middle of the window; false
// when the search found none. Runs of tiles without a valid one are passed
// over unread.
bool fillTile(int tx, int ty, int nx, int ny, MrzFillSearch search)
{
    const int dx = tx < nx / 2 ? 1 : -1;
    const int ex = dx > 0 ? nx - 1 - tx : tx;
    const int dy = ty < ny / 2 ? 1 : -1;
    const int ey = dy > 0 ? ny - 1 - ty : ty;
    // Step k of the search reads column tx + k dx (its first k tiles from
    // row ty) and row ty + k dy (its k + 1 tiles back to column tx). Up to
    // step `plain` nothing is cut or held at an extent, so steps 1 to k read
    // the rectangle from the tile to column tx + k dx and row ty + k dy, the
    // tile itself aside (without contrast, it is no source): the first step
    // that finds a source is the first whose rectangle holds a valid tile,
    // found by halving. The search starts there with the counts it would
    // have reached, or at step `plain` when none does.
    int k = 1;
    const int plain = std::min(ey, ex - 1);
    if (search == MrzFillSearch::Skipping && plain > 1) {
        const auto holds = [&](int step) { return validInRectangle(tx, tx + step * dx, ty, ty + step * dy); };
        if (!holds(plain)) {
            k = plain;
        } else {
            int below = 0; // a step known to find nothing (0: none read)
            k = plain;     // a step known to find a source
            while (k - below > 1) {
                const int middle = (below + k) / 2;
                if (holds(middle))
                    k = middle;
                else
                    below = middle;
            }
        }
    }
    int a = std::max(tx + k * dx, 0);
    int h = std::max(1, std::min(k, ey));
    int w = std::max(2, std::min(k + 1, ex));
    // Skipping reads the step's tiles from the copies of their ranges.
    const bool copies = search == MrzFillSearch::Skipping;
    for (;;) {
        int bestX = -1, bestY = -1;
        int bestRange = 0;
        int b = ty;
        if (a < kMaxTileColumns) {
            const int lastRow = ty + (h - 1) * dy;
            if (validInColumn(a, std::min(ty, lastRow), std::max(ty, lastRow), nx, ny)) {
                if (copies) {
                    offerRun(s_sourceDown[a], ty, dy, h, ny, bestRange, bestY);
                    bestX = bestY >= 0 ? a : -1;
                } else {
                    for (int i = 0; i < h; ++i)
                        offerSource(a, std::max(ty + i * dy, 0), bestX, bestY);
                }
            }
            b = std::max(ty + h * dy, 0);
        }
        const int lastColumn = a - (w - 1) * dx;
        if (validInRow(b, std::min(a, lastColumn), std::max(a, lastColumn), nx, ny)) {
            if (copies) {
                int column = -1;
                offerRun(s_sourceAcross[b], a, -dx, w, nx, bestRange, column);
                if (column >= 0) {
                    bestX = column;
                    bestY = b;
                }
            } else {
                for (int j = 0; j < w; ++j)
                    offerSource(std::max(a - j * dx, 0), b, bestX, bestY);
            }
        }
        if (bestX >= 0) {
            s_tiles[tx][ty].threshold = s_tiles[bestX][bestY].threshold;
            s_tiles[tx][ty].range = s_tiles[bestX][bestY].range;
            return true;
        }
        // Ends once both runs reached their extents; a window of fewer than
        // four tile columns or two tile rows has extents below the starting
        // run lengths, so this ends its search after one pass.
        if (h >= ey && w >= ex)
            return false;
        a = std::max(a + dx, 0);
        if (h < ey)
            ++h;
        if (w < ex)
            ++w;
    }
}

// Labels the pixels of a tile: paper (1) at or above its threshold, ink (0)
// below it.
void binariseTile(const uint8_t* grey, uint16_t* labels, const TileArea& a, uint8_t threshold)
{
#if defined(__SSE2__)
    if (a.right - a.left == kTileColumns - 1 && a.bottom - a.top == kTileRows - 1) {
        // A whole tile at once: its four rows compared, then turned into its
        // sixteen columns of four labels, as the buffer holds them.
        const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
        const __m128i one = _mm_set1_epi8(1);
        __m128i rows[kTileRows];
        for (int i = 0; i < kTileRows; ++i) {
            const __m128i g = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(grey + static_cast<size_t>(a.top + i) * FrameStores::kGreyStride + a.left));
            rows[i] = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(g, t), g), one); // g >= t
        }
        // Byte pairs of rows 0 and 1, and of rows 2 and 3, by column; then the
        // four bytes of each column.
        const __m128i upperLeft = _mm_unpacklo_epi8(rows[0], rows[1]);
        const __m128i upperRight = _mm_unpackhi_epi8(rows[0], rows[1]);
        const __m128i lowerLeft = _mm_unpacklo_epi8(rows[2], rows[3]);
        const __m128i lowerRight = _mm_unpackhi_epi8(rows[2], rows[3]);
        const __m128i columns[4] = {_mm_unpacklo_epi16(upperLeft, lowerLeft), _mm_unpackhi_epi16(upperLeft, lowerLeft),
                                    _mm_unpacklo_epi16(upperRight, lowerRight),
                                    _mm_unpackhi_epi16(upperRight, lowerRight)};
        const __m128i zero = _mm_setzero_si128();
        for (int q = 0; q < 4; ++q) {
            const int x = a.left + 4 * q;
            const __m128i first = _mm_unpacklo_epi8(columns[q], zero);  // columns x and x + 1
            const __m128i second = _mm_unpackhi_epi8(columns[q], zero); // columns x + 2 and x + 3
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&label(labels, x, a.top)), first);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&label(labels, x + 1, a.top)), _mm_unpackhi_epi64(first, first));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&label(labels, x + 2, a.top)), second);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&label(labels, x + 3, a.top)),
                             _mm_unpackhi_epi64(second, second));
        }
        return;
    }
#endif
    for (int x = a.left; x <= a.right; ++x)
        for (int y = a.top; y <= a.bottom; ++y)
            label(labels, x, y) = grey[static_cast<size_t>(y) * FrameStores::kGreyStride + x] >= threshold ? 1 : 0;
}

// The threshold of a window of `count` pixels summing to `sum`: iterated
// from its mean to the mid-point of the two class means, until it stays or
// comes back to a value met before (a cycle). `below(t, pixels, sum)` gives
// the pixels at or below grey t and their sum. It stays within the window's
// greys.
template <typename Below>
int iterateThreshold(int mean, uint32_t count, uint32_t sum, const Below& below)
{
    uint64_t seen[4] = {};
    const auto meet = [&seen](int g) {
        const bool met = (seen[g >> 6] >> (g & 63)) & 1u;
        seen[g >> 6] |= uint64_t{1} << (g & 63);
        return met;
    };
    int t = mean;
    meet(t);
    for (;;) {
        uint32_t nLo = 0, sLo = 0;
        below(t, nLo, sLo);
        const uint32_t nHi = count - nLo, sHi = sum - sLo;
        if (nLo == 0 || nHi == 0)
            break;
        const int next = static_cast<int>((sHi / nHi + sLo / nLo) >> 1);
        if (next == t)
            break;
        t = next;
        if (meet(t))
            break;
    }
    return t;
}

#if defined(__SSE2__)
// MeasureTileWindow over a window of 16 or 32 columns and at most 8 rows (the
// tile windows) held in registers: the same sums and counts as its
// histograms, each class of a threshold counted and summed straight from the
// pixels. Its result as MeasureTileWindow's (0 or 1), or -1 when the window
// has another shape (nothing is set then).
int measureSmallWindow(const uint8_t* grey, int left, int right, int top, int bottom, bool exact, int& threshold,
                        int& mean, int& range)
{
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    if ((width != 16 && width != 32) || height > 8)
        return -1;
    const int perRow = width / 16;
    const int n = perRow * height;
    __m128i v[16];
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < perRow; ++i)
            v[y * perRow + i] = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(grey + static_cast<size_t>(top + y) * FrameStores::kGreyStride + left + 16 * i));
    const __m128i zero = _mm_setzero_si128();
    __m128i lo16 = v[0], hi16 = v[0], sums = zero;
    for (int i = 0; i < n; ++i) {
        lo16 = _mm_min_epu8(lo16, v[i]);
        hi16 = _mm_max_epu8(hi16, v[i]);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v[i], zero));
    }
    // The sum of the two 64-bit halves of a vector of _mm_sad_epu8 sums.
    const auto total = [](__m128i s) {
        return static_cast<uint32_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
    };
    alignas(16) uint8_t los[16], his[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(los), lo16);
    _mm_store_si128(reinterpret_cast<__m128i*>(his), hi16);
    const int lo = *std::min_element(los, los + 16);
    const int hi = *std::max_element(his, his + 16);
    const uint32_t count = static_cast<uint32_t>(width * height);
    const uint32_t sum = total(sums);
    range = hi - lo;
    mean = static_cast<int>(exact ? sum / count : sum >> 8);
    if (mean <= lo || mean >= hi)
        return 0;
    // The pixels at or below grey t and their sum.
    const auto below = [&](int t, uint32_t& pixels, uint32_t& pixelSum) {
        const __m128i tv = _mm_set1_epi8(static_cast<char>(t));
        // Each byte of `c` counts the pixels of its lane (16 at most).
        __m128i s = zero, c = zero;
        for (int i = 0; i < n; ++i) {
            const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(v[i], tv), v[i]);
            c = _mm_sub_epi8(c, in);
            s = _mm_add_epi64(s, _mm_sad_epu8(_mm_and_si128(v[i], in), zero));
        }
        pixels = total(_mm_sad_epu8(c, zero));
        pixelSum = total(s);
    };
    threshold = iterateThreshold(mean, count, sum, below);
    return 1;
}
#endif

} // namespace

void InitMrzWindow(int width, int height)
{
    MrzWindow& w = g_MrzOcr.window;
    w.width = static_cast<uint16_t>(std::clamp(width, 0, FrameStores::kWidth));
    w.height = static_cast<uint16_t>(std::clamp(height, 0, FrameStores::kHeight));
    SetMrzWindow(0, w.height, 0, w.width);
}

void SetMrzWindow(int firstRow, int rowCount, int firstColumn, int columnCount)
{
    MrzWindow& w = g_MrzOcr.window;
    clampImageSize(w);
    const int lastRow = std::max(static_cast<int>(w.height) - 1, 0);
    const int lastColumn = std::max(static_cast<int>(w.width) - 1, 0);
    w.top = static_cast<uint16_t>(std::clamp(firstRow, 0, lastRow));
    w.bottom = static_cast<uint16_t>(std::clamp(firstRow + rowCount - 1, 0, lastRow));
    w.left = static_cast<uint16_t>(std::clamp(firstColumn, 0, lastColumn));
    w.right = static_cast<uint16_t>(std::clamp(firstColumn + columnCount - 1, 0, lastColumn));
}

bool MeasureTileWindow(int left, int right, int top, int bottom, bool exact, int& threshold, int& mean,
                       int& range)
{
    threshold = 0;
    mean = 0;
    range = 0;
    if (left > right || top > bottom)
        return false;
    const uint8_t* grey = FrameStores::Instance().Grey();
#if defined(__SSE2__)
    if (const int measured = measureSmallWindow(grey, left, right, top, bottom, exact, threshold, mean, range);
        measured >= 0)
        return measured == 1;
#endif
    // The darkest and lightest grey first: the histogram is cleared and read
    // over that span alone. Four histograms, one for every fourth column, so
    // that a run of one grey (paper) does not wait on a single counter.
    uint8_t darkest = 255, lightest = 0;
    greyExtremes(grey, left, right, top, bottom, darkest, lightest);
    const int lo = darkest;
    const int hi = lightest;
    uint32_t histograms[4][256];
    for (uint32_t* h : histograms)
        std::fill(h + lo, h + hi + 1, 0u);
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* row = grey + static_cast<size_t>(y) * FrameStores::kGreyStride;
        int x = left;
        for (; x + 3 <= right; x += 4) {
            ++histograms[0][row[x]];
            ++histograms[1][row[x + 1]];
            ++histograms[2][row[x + 2]];
            ++histograms[3][row[x + 3]];
        }
        for (; x <= right; ++x)
            ++histograms[0][row[x]];
    }
    const uint32_t count = static_cast<uint32_t>(right - left + 1) * static_cast<uint32_t>(bottom - top + 1);
    range = hi - lo;
    // The pixels and their grey sum at or below each grey: the two classes
    // of any threshold without another pass over the histogram.
    uint32_t below[256];
    uint32_t belowSum[256];
    uint32_t n = 0, s = 0;
    for (int g = lo; g <= hi; ++g) {
        const uint32_t pixels = histograms[0][g] + histograms[1][g] + histograms[2][g] + histograms[3][g];
        n += pixels;
        s += pixels * static_cast<uint32_t>(g);
        below[g] = n;
        belowSum[g] = s;
    }
    const uint32_t sum = s;
    mean = static_cast<int>(exact ? sum / count : sum >> 8);
    if (mean <= lo || mean >= hi)
        return false;

    threshold = iterateThreshold(mean, count, sum, [&below, &belowSum](int t, uint32_t& pixels, uint32_t& pixelSum) {
        pixels = below[t];
        pixelSum = belowSum[t];
    });
    return true;
}

int ThresholdMrzTiles(MrzFillSearch search)
{
    MrzWindow& w = g_MrzOcr.window;
    clampImageSize(w);
    FrameStores& stores = FrameStores::Instance();
    if (w.width < 3 || w.height < 3) {
        stores.ClearWrittenLabels();
        // No image size yet: an empty window, so the later steps read nothing.
        w.top = 1;
        w.bottom = 0;
        w.left = 1;
        w.right = 0;
        return 0;
    }
    // The window is read exactly as its inclusive bounds say, within the image.
    w.top = std::min<uint16_t>(w.top, w.height - 1);
    w.bottom = std::min<uint16_t>(w.bottom, w.height - 1);
    w.left = std::min<uint16_t>(w.left, w.width - 1);
    w.right = std::min<uint16_t>(w.right, w.width - 1);
    // The window inside the frame of background labels drawn around it,
    // which keeps the tracing within the buffer.
    const int inLeft = std::max<int>(w.left, 1);
    const int inRight = std::min<int>(w.right, w.width - 2);
    const int inTop = std::max<int>(w.top, 1);
    const int inBottom = std::min<int>(w.bottom, w.height - 2);
    const int markLeft = std::min(inLeft - 1, inRight + 1);
    const int markRight = std::max(inLeft - 1, inRight + 1);
    const int markTop = std::min(inTop - 1, inBottom + 1);
    const int markBottom = std::max(inTop - 1, inBottom + 1);
    // The labels of earlier runs are cleared, but for those this run writes
    // over: the window's and its frame's, every one of them when the window
    // holds a pixel.
    if (w.top <= w.bottom && w.left <= w.right)
        stores.ClearWrittenLabelsBeyond(markLeft, markRight, markTop, markBottom);
    else
        stores.ClearWrittenLabels();

    for (int tx = 0; tx < s_tileColumnsWritten; ++tx)
        std::memset(s_tiles[tx], 0, sizeof(MrzTileRecord) * static_cast<size_t>(s_tileRowsWritten));
    const uint8_t* grey = FrameStores::Instance().Grey();
    uint16_t* const labels = FrameStores::Instance().Labels();
    int nx = 0;
    int ny = 0;
    if (w.top <= w.bottom && w.left <= w.right) {
        nx = (w.right - w.left) / kTileColumns + 1;
        ny = (w.bottom - w.top) / kTileRows + 1;
    }
    s_tileColumnsWritten = nx;
    s_tileRowsWritten = ny;
    measureTileGreys(grey, w, nx, ny);
    bool anyValid = false;
    for (int tx = 0; tx < nx; ++tx)
        for (int ty = 0; ty < ny; ++ty) {
            MrzTileRecord& tile = s_tiles[tx][ty];
            rangeTile(tile, tx, ty, w, grey);
            if (tile.valid) {
                thresholdTile(tile, tileArea(tx, ty, w), w);
                anyValid = true;
            }
        }
    // A tile without contrast takes a valid tile's threshold; its own only
    // when the search finds none (without a single valid tile none can).
    // Its own, not 0: a threshold of 0 makes the whole tile paper, so a pale
    // zone whose print stays within 35 grey levels of the paper everywhere
    // would vanish whole; at its own threshold its characters still part
    // from the paper, and what blank tiles leave goes with the despeckle
    // pass and the blob filter.
    // A flat window still gives 0 and stays paper.
    if (anyValid)
        countValidTiles(nx, ny);
    for (int tx = 0; tx < nx; ++tx)
        for (int ty = 0; ty < ny; ++ty)
            if (!s_tiles[tx][ty].valid && !(anyValid && fillTile(tx, ty, nx, ny, search)))
                thresholdTile(s_tiles[tx][ty], tileArea(tx, ty, w), w);

    for (int tx = 0; tx < nx; ++tx)
        for (int ty = 0; ty < ny; ++ty)
            binariseTile(grey, labels, tileArea(tx, ty, w), s_tiles[tx][ty].threshold);

    w.top = static_cast<uint16_t>(inTop);
    w.left = static_cast<uint16_t>(inLeft);
    w.bottom = static_cast<uint16_t>(inBottom);
    w.right = static_cast<uint16_t>(inRight);
    for (int x = w.left - 1; x <= w.right + 1; ++x) {
        label(labels, x, w.top - 1) = 1;
        label(labels, x, w.bottom + 1) = 1;
    }
    for (int y = w.top; y <= w.bottom; ++y) {
        label(labels, w.left - 1, y) = 1;
        label(labels, w.right + 1, y) = 1;
    }
    // The window as it was and its frame hold every label of the run: the
    // tiles above, and the labelling and tracing after, which the frame keeps
    // inside it.
    stores.MarkLabelsWritten(markLeft, markRight, markTop, markBottom);
    return 0;
}

void DespeckleMrzWindow(int repeat)
{
    const MrzWindow& w = g_MrzOcr.window;
    uint16_t* const labels = FrameStores::Instance().Labels();
    // Whether one of four labels from p on is 0 (ink): only ink changes, so
    // four labels without it are passed over at once.
    const auto anyInk = [](const uint16_t* p) {
        uint64_t four;
        std::memcpy(&four, p, sizeof four);
        return ((four - 0x0001000100010001u) & ~four & 0x8000800080008000u) != 0;
    };
    // Whether four labels from p on are all 0 (ink).
    const auto allInk = [](const uint16_t* p) {
        uint64_t four;
        std::memcpy(&four, p, sizeof four);
        return four == 0;
    };
#if defined(__SSE2__)
    // Whether one of eight labels from row y on of a column is ink with
    // three background neighbours or more, the neighbours as they are now:
    // when none is, a pass over them one by one changes none of them, and
    // reads nothing that changes.
    const auto anyTurnsOfEight = [](const uint16_t* column, const uint16_t* before, const uint16_t* after, int y) {
        const auto at = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i zero = _mm_setzero_si128();
        // Saturated: above 2 exactly where the sum is.
        const __m128i sum = _mm_adds_epu16(_mm_adds_epu16(at(before + y), at(after + y)),
                                           _mm_adds_epu16(at(column + y - 1), at(column + y + 1)));
        const __m128i background = _mm_cmpeq_epi16(_mm_subs_epu16(sum, _mm_set1_epi16(2)), zero);
        const __m128i turns = _mm_andnot_si128(background, _mm_cmpeq_epi16(at(column + y), zero));
        return _mm_movemask_epi8(turns) != 0;
    };
#endif
    bool changed;
    do {
        changed = false;
        for (int x = w.left + 1; x < w.right; ++x) {
            uint16_t* const column = &label(labels, x, 0);
            const uint16_t* const before = column - FrameStores::kHeight;
            const uint16_t* const after = column + FrameStores::kHeight;
            for (int y = w.top + 1; y < w.bottom; ++y) {
#if defined(__SSE2__)
                if (y + 8 <= w.bottom && !anyTurnsOfEight(column, before, after, y)) {
                    y += 7;
                    continue;
                }
#endif
                // Four labels pass at once when none is ink, or when the
                // columns on both sides are ink there: an ink pixel then has
                // two background neighbours at most (above and below).
                if (y + 4 <= w.bottom && (!anyInk(column + y) || (allInk(before + y) && allInk(after + y)))) {
                    y += 3;
                    continue;
                }
                if (column[y] != 0)
                    continue;
                const int sum = before[y] + after[y] + column[y - 1] + column[y + 1];
                if (sum > 2) {
                    column[y] = 1;
                    changed = true;
                }
            }
        }
    } while (repeat && changed);
}
