#include "MrzCharGrid.h"

#include "FrameStores.h"
#include "MrzOcrState.h"

#include <algorithm>
#include <cstring>
#include <vector>

MrzCharGrids g_MrzGrids;

namespace {

constexpr int N = kMrzGridSize;
constexpr int kMaxRounds = 10;
// The sampled rectangle stays where a pixel and its right and lower
// neighbours are inside the grey store.
constexpr int kLastColumn = FrameStores::kWidth - 2;
constexpr int kLastRow = FrameStores::kHeight - 2;

enum Side { kLeft, kRight, kTop, kBottom };

// Greys and fractions are never negative: the blend is a shift.
inline int lerp(int p0, int p1, int f) { return (p0 * (1024 - f) + p1 * f) >> 10; }

// Bilinear sampling of N x N cells starting at (x0, y0) with steps (sx, sy),
// all in 1/1024 units; at(x, y) reads the source.
template <typename At>
void sample(At at, int x0, int y0, int sx, int sy, uint8_t* out)
{
    // The source rows the cells lie between, the same for every column of
    // cells: each row's blend across a column is made once and serves the
    // cells above and below it.
    const int firstRow = std::min(y0 >> 10, (y0 + (N - 1) * sy) >> 10);
    const int rows = std::max(y0 >> 10, (y0 + (N - 1) * sy) >> 10) - firstRow + 2;
    int nearRows[4 * N];
    std::vector<int> farRows;
    int* across = nearRows;
    if (rows > 4 * N) {
        farRows.resize(static_cast<size_t>(rows));
        across = farRows.data();
    }
    for (int x = 0; x < N; ++x) {
        const int px = x0 + x * sx;
        const int ix = px >> 10;
        const int fx = px & 1023;
        for (int r = 0; r < rows; ++r)
            across[r] = lerp(at(ix, firstRow + r), at(ix + 1, firstRow + r), fx);
        for (int y = 0; y < N; ++y) {
            const int py = y0 + y * sy;
            const int iy = (py >> 10) - firstRow;
            const int fy = py & 1023;
            out[x * N + y] = static_cast<uint8_t>(lerp(across[iy], across[iy + 1], fy));
        }
    }
}

bool borderHasInk(const uint8_t* grid, Side side, int threshold)
{
    for (int i = 0; i < N; ++i) {
        int cell = 0;
        switch (side) {
        case kLeft: cell = grid[i]; break;
        case kRight: cell = grid[(N - 1) * N + i]; break;
        case kTop: cell = grid[i * N]; break;
        case kBottom: cell = grid[i * N + N - 1]; break;
        }
        if (cell < threshold)
            return true;
    }
    return false;
}

// A run of at least three dark cells along column x (vertical) or row y.
bool hasRun(const uint8_t* grid, int threshold, int line, bool column)
{
    int run = 0;
    for (int i = 0; i < N; ++i) {
        const int cell = column ? grid[line * N + i] : grid[i * N + line];
        run = cell < threshold ? run + 1 : 0;
        if (run >= 3)
            return true;
    }
    return false;
}

// Whether the side whose edge line is `edge` stays: along the line just
// inside it (`inside`), from `from` to `to`, the longest dark run among the
// runs touching the edge line must be at least 3 long, with at least 3
// supported cells and more than half of it supported. A cell is supported
// when the cell beside it on the edge line is dark; the light cell that ends
// a run counts toward its support.
bool sideStays(const uint8_t* grid, int threshold, bool horizontal, int edge, int inside, int from, int to)
{
    auto dark = [&](int along, int line) {
        const int cell = horizontal ? grid[along * N + line] : grid[line * N + along];
        return cell < threshold;
    };
    int bestRun = 0;
    int bestSupport = 0;
    int run = 0;
    int support = 0;
    for (int i = from; i <= to + 1; ++i) {
        const bool inLine = i <= to;
        if (inLine && dark(i, inside)) {
            ++run;
            if (dark(i, edge))
                ++support;
            continue;
        }
        if (run > 0) {
            if (inLine && dark(i, edge))
                ++support;
            if (support > 0 && run > bestRun) {
                bestRun = run;
                bestSupport = support;
            }
        }
        run = 0;
        support = 0;
    }
    if (bestRun < 3 || bestSupport < 3)
        return false;
    return (bestSupport * 256 + bestRun / 2) / bestRun > 128;
}

} // namespace

int GridThreshold(int& lowMean, int& highMean)
{
    lowMean = 0;
    highMean = 0;
    int histogram[256] = {};
    int sum = 0;
    for (int i = 0; i < N * N; ++i) {
        ++histogram[g_MrzGrids.grey[i]];
        sum += g_MrzGrids.grey[i];
    }
    const int mean = (sum + 512) / 1024;
    // The cells and their grey sum at or below each grey: the two classes of
    // any threshold at once.
    int below[256];
    int belowSum[256];
    int n = 0, s = 0;
    for (int v = 0; v < 256; ++v) {
        n += histogram[v];
        s += v * histogram[v];
        below[v] = n;
        belowSum[v] = s;
    }
    if (mean > 255 || below[mean] == N * N)
        return 0;

    int t = mean;
    int next = t;
    for (int evaluation = 0; evaluation < 10; ++evaluation) {
        const int countLow = below[t], sumLow = belowSum[t];
        const int countHigh = N * N - countLow, sumHigh = sum - sumLow;
        lowMean = countLow ? (sumLow + countLow / 2) / countLow : 0;
        highMean = countHigh ? (sumHigh + countHigh / 2) / countHigh : 0;
        next = (lowMean + highMean) >> 1;
        if (next == t)
            break;
        t = next;
    }
    return next;
}

bool FindGridInkBox(const uint8_t* grid, int threshold, int& left, int& right, int& top, int& bottom)
{
    left = right = top = bottom = -1;
    for (int x = 0; x < 16 && left < 0; ++x)
        if (hasRun(grid, threshold, x, true))
            left = x;
    for (int x = N - 1; x >= 16 && right < 0; --x)
        if (hasRun(grid, threshold, x, true))
            right = std::min(x, 30);
    for (int y = 0; y < 16 && top < 0; ++y)
        if (hasRun(grid, threshold, y, false))
            top = y;
    for (int y = N - 1; y >= 17 && bottom < 0; --y)
        if (hasRun(grid, threshold, y, false))
            bottom = std::min(y, 30);
    if (left < 0 || right < 0 || top < 0 || bottom < 0)
        return false;

    if (!sideStays(grid, threshold, true, bottom, bottom - 1, left, right))
        --bottom;
    if (!sideStays(grid, threshold, true, top, top + 1, left, right))
        ++top;
    if (!sideStays(grid, threshold, false, right, right - 1, top, bottom))
        --right;
    if (!sideStays(grid, threshold, false, left, left + 1, top, bottom))
        ++left;
    // Edges that met leave nothing to resample.
    return left < right && top < bottom;
}

void MirrorGridTopBottom()
{
    for (int x = 0; x < N; ++x)
        std::reverse(g_MrzGrids.binary + x * N, g_MrzGrids.binary + x * N + N);
}

void MirrorGridLeftRight()
{
    for (int x = 0; x < N / 2; ++x)
        std::swap_ranges(g_MrzGrids.binary + x * N, g_MrzGrids.binary + x * N + N,
                         g_MrzGrids.binary + (N - 1 - x) * N);
}

bool ExtractCharGrid(int position, int row, bool mirrorLeftRight, bool mirrorTopBottom, MrzGridInk ink,
                     bool holdTopAndBottom)
{
    std::memset(g_MrzGrids.binary, 0, sizeof(g_MrzGrids.binary));
    if (row < 0 || row >= kMrzMaxRows || position < 0 || position >= kMrzMaxRowChars)
        return false;
    MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    if (box.left < 0 || box.top < 0 || box.left > box.right || box.top > box.bottom ||
        box.left > kLastColumn || box.top > kLastRow)
        return false;

    const uint8_t* image = FrameStores::Instance().Grey();
    auto pixel = [image](int x, int y) { return static_cast<int>(image[static_cast<size_t>(y) * FrameStores::kGreyStride + x]); };

    int margin[4] = {0, 0, 0, 0};
    bool growing[4] = {true, true, !holdTopAndBottom, !holdTopAndBottom};
    int threshold = 0;
    int inkMean = 0;
    bool grew = false;
    for (int round = 0; round < kMaxRounds; ++round) {
        int left = box.left - margin[kLeft];
        int right = box.right + margin[kRight];
        int top = box.top - margin[kTop];
        int bottom = box.bottom + margin[kBottom];
        if (left < 0) { left = 0; growing[kLeft] = false; }
        if (right > kLastColumn) { right = kLastColumn; growing[kRight] = false; }
        if (top < 0) { top = 0; growing[kTop] = false; }
        if (bottom > kLastRow) { bottom = kLastRow; growing[kBottom] = false; }

        const int sx = ((right - left + 1) * 1024) / N;
        const int sy = ((bottom - top + 1) * 1024) / N;
        sample(pixel, left * 1024, top * 1024, sx, sy, g_MrzGrids.grey);
        int paperMean = 0;
        threshold = GridThreshold(inkMean, paperMean);

        grew = false;
        for (int side = kLeft; side <= kBottom; ++side) {
            if (!growing[side])
                continue;
            if (borderHasInk(g_MrzGrids.grey, static_cast<Side>(side), threshold)) {
                ++margin[side];
                grew = true;
            } else {
                growing[side] = false;
            }
        }
        if (!grew)
            break;
    }
    if (threshold == 0 || grew)
        return false;
    // The margins grow by the grid's own threshold either way.
    if (ink == MrzGridInk::kDarkerHalf)
        threshold -= (threshold - inkMean) / 2;

    int left = 0, right = 0, top = 0, bottom = 0;
    if (!FindGridInkBox(g_MrzGrids.grey, threshold, left, right, top, bottom))
        return false;

    const uint8_t* grey = g_MrzGrids.grey;
    auto cell = [grey](int x, int y) { return static_cast<int>(grey[x * N + y]); };
    const int sx = ((right - left) * 1024) / N + 24;
    const int sy = ((bottom - top) * 1024) / N + 24;
    sample(cell, left * 1024, top * 1024, sx, sy, g_MrzGrids.cropped);

    box.greyThreshold = static_cast<uint8_t>(threshold);
    for (int i = 0; i < N * N; ++i)
        g_MrzGrids.binary[i] = g_MrzGrids.cropped[i] >= threshold ? 1 : 0;
    if (mirrorLeftRight)
        MirrorGridLeftRight();
    if (mirrorTopBottom)
        MirrorGridTopBottom();
    std::memcpy(g_MrzGrids.input, g_MrzGrids.binary, sizeof(g_MrzGrids.input));
    return true;
}

int GridStrokeWidth16(const uint8_t* grid)
{
    // Each ink cell's shorter run (across the column or along the row).
    int across[N * N];
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N;) {
            int e = y;
            while (e < N && grid[x * N + e] == 0)
                ++e;
            for (int k = y; k < e; ++k)
                across[x * N + k] = e - y;
            y = e == y ? y + 1 : e;
        }
    int64_t sum = 0;
    int cells = 0;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N;) {
            int e = x;
            while (e < N && grid[e * N + y] == 0)
                ++e;
            for (int k = x; k < e; ++k) {
                sum += std::min(e - x, across[k * N + y]);
                ++cells;
            }
            x = e == x ? x + 1 : e;
        }
    return cells == 0 ? 0 : static_cast<int>(sum * 16 / cells);
}

void ThinGridInk()
{
    uint8_t thinned[N * N];
    const uint8_t* g = g_MrzGrids.input;
    // Beyond the grid counts as ink: the ink box keeps its extent.
    auto ink = [g](int x, int y) { return x < 0 || y < 0 || x >= N || y >= N || g[x * N + y] == 0; };
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y)
            thinned[x * N + y] =
                ink(x, y) && ink(x - 1, y) && ink(x + 1, y) && ink(x, y - 1) && ink(x, y + 1) ? 0 : 1;
    std::memcpy(g_MrzGrids.input, thinned, sizeof thinned);
}
