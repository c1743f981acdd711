#include "DataMatrixFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cortexkit {

namespace {

// The other edge may leave the corner skewed from square by this much.
constexpr double kMaxSkewDegrees = 15;
// Each side opposite the L changes between dark and light at least this
// often (a clock track of the smallest symbol changes seven times).
constexpr int kMinChanges = 3;
// A symbol's side is at least this many of its edges' thickness: eight
// modules, less the half module that blur may add to an edge's thickness.
constexpr double kMinModules = 5;
// Runs inward from a border are counted up to this many pixels.
constexpr int kMaxThickness = 64;
// The inside of an L is sampled on a grid of this many steps a side: its
// modules are about half dark, and at least one in five of each shade.
constexpr int kInsideSamples = 16;
// A border is followed at most this many rows, and the other edge at most
// this many pixels: more than the largest symbol's side.
constexpr int kMaxFollow = 2048;
// The longest symbol is 18 times as long as it is high (8 x 144 modules);
// either edge may have lost a pixel at each end to the threshold.
constexpr double kMaxAspect = 18;
constexpr double kEndLoss = 2;
// How far a border may bend away from the line between its ends: a pixel and
// a half, and one more for every 50 pixels of a long edge (lens and paper).
constexpr double kBendPixels = 1.5;
constexpr double kBendPerPixel = 1.0 / 50;
// How far the border on the next line may lie from where the border so far
// points: two pixels either way.
constexpr int kFollowReach = 2;
// The other edge of an L is looked for this many columns from the corner.
constexpr int kCornerReach = 4;
// A border has shown its lean after this many lines; from then on the next
// line's border may lie only a pixel from where it points, and the border
// may miss this many lines in a row and go on.
constexpr int kShownLines = 4;
constexpr int kKeptReach = 1;
constexpr int kMaxGap = 2;
// A border that leans more than this (in pixels across per row) is followed
// from the columns' side: one of an L's two edges is always within 45
// degrees of upright.
constexpr double kMaxLean = 1.25;
// A seed's border goes on down this many rows: an edge of kMinEdge spans
// more than nine rows, and the first scan row it crosses lies at most three
// rows below its top.
constexpr int kSeedRows = 5;
// The row of the first seeds.
constexpr int kSeedRow = DataMatrixFinder::kScanStep / 2 + kSeedRows;
static_assert((DataMatrixFinder::kScanStep & (DataMatrixFinder::kScanStep - 1)) == 0, "scan rows a power of two apart");

constexpr double kPi = 3.14159265358979323846;

// The nearest whole number (halves away from zero), without a library call.
int Nearest(double v)
{
    return v >= 0 ? static_cast<int>(v + 0.5) : -static_cast<int>(0.5 - v);
}

bool Overlap(const SymbolRegion& a, const SymbolRegion& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The darkest and lightest of the w x h pixels (w at most 32), folded into lo
// and hi.
void MinMaxTile(const uint8_t* p, size_t pitch, int w, int h, uint8_t& lo, uint8_t& hi)
{
    int x0 = 0;
#ifdef __SSE2__
    if (w >= 16) {
        __m128i mn = _mm_set1_epi8(static_cast<char>(lo)), mx = _mm_set1_epi8(static_cast<char>(hi));
        const int vectors = w / 16;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = p + static_cast<size_t>(y) * pitch;
            for (int v = 0; v < vectors; ++v) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * v));
                mn = _mm_min_epu8(mn, a);
                mx = _mm_max_epu8(mx, a);
            }
        }
        alignas(16) uint8_t a[16], b[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), mn);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), mx);
        lo = *std::min_element(a, a + 16);
        hi = *std::max_element(b, b + 16);
        x0 = vectors * 16;
    }
#endif
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = p + static_cast<size_t>(y) * pitch;
        for (int x = x0; x < w; ++x) {
            lo = std::min(lo, row[x]);
            hi = std::max(hi, row[x]);
        }
    }
}

// Bit i set when pixel i of the n (at most 64) is below the threshold t (1..255).
uint64_t DarkBits(const uint8_t* p, int n, int t)
{
    uint64_t bits = 0;
    int i = 0;
#ifdef __SSE2__
    // p < t exactly when min(p, t - 1) == p.
    const __m128i below = _mm_set1_epi8(static_cast<char>(t - 1));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v));
        bits |= static_cast<uint64_t>(static_cast<uint16_t>(m)) << i;
    }
#endif
    for (; i < n; ++i)
        bits |= static_cast<uint64_t>(p[i] < t) << i;
    return bits;
}

// The set bit of the row nearest to `at`, at most `reach` (0..31) away;
// -1 when there is none.
inline int NearestBit(const uint64_t* row, size_t words, int at, int reach)
{
    // The bits from at - reach on, as one word (none beyond the row).
    const int first = at - reach;
    uint64_t window = 0;
    if (first >= 0) {
        const size_t k = static_cast<size_t>(first) / 64;
        const int shift = first % 64;
        if (k < words)
            window = row[k] >> shift;
        if (shift != 0 && k + 1 < words)
            window |= row[k + 1] << (64 - shift);
    } else if (first > -64) {
        window = row[0] << -first;
    }
    window &= (uint64_t{2} << (2 * reach)) - 1;
    for (int d = 0; d <= reach && window != 0; ++d) {
        if ((window >> (reach - d) & 1) != 0)
            return at - d;
        if ((window >> (reach + d) & 1) != 0)
            return at + d;
    }
    return -1;
}

void ClearBetween(uint64_t* row, size_t words, int x0, int x1)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, static_cast<int>(words * 64) - 1);
    for (int k = x0 / 64; k <= x1 / 64 && x0 <= x1; ++k) {
        uint64_t mask = ~uint64_t{0};
        if (k == x0 / 64)
            mask &= ~uint64_t{0} << (x0 % 64);
        if (k == x1 / 64 && x1 % 64 != 63)
            mask &= (uint64_t{1} << (x1 % 64 + 1)) - 1;
        row[k] &= ~mask;
    }
}

} // namespace

bool DataMatrixFinder::Measure(const uint8_t* image, int width, int height, int pitch)
{
    m_image = nullptr;
    if (image == nullptr || width <= 0 || height <= 0 || pitch < width)
        return false;
    m_image = image;
    m_width = width;
    m_height = height;
    m_pitch = pitch;
    m_tilesX = (width + kTile - 1) / kTile;
    m_tilesY = (height + kTile - 1) / kTile;
    const size_t tiles = static_cast<size_t>(m_tilesX) * static_cast<size_t>(m_tilesY);
    m_lo.assign(tiles, 255);
    m_hi.assign(tiles, 0);
    for (int ty = 0; ty < m_tilesY; ++ty) {
        uint8_t* lo = &m_lo[static_cast<size_t>(ty) * static_cast<size_t>(m_tilesX)];
        uint8_t* hi = &m_hi[static_cast<size_t>(ty) * static_cast<size_t>(m_tilesX)];
        const int rows = std::min(kTile, height - ty * kTile);
        int tx = 0;
#ifdef __SSE2__
        // Whole tiles two vectors at a time, down the tile's rows.
        for (; (tx + 1) * kTile <= width; ++tx) {
            const uint8_t* p = image + static_cast<size_t>(ty) * kTile * static_cast<size_t>(pitch) +
                               static_cast<size_t>(tx) * kTile;
            __m128i mn = _mm_set1_epi8(static_cast<char>(0xFF)), mx = _mm_setzero_si128();
            for (int y = 0; y < rows; ++y, p += pitch) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
                mn = _mm_min_epu8(mn, _mm_min_epu8(a, b));
                mx = _mm_max_epu8(mx, _mm_max_epu8(a, b));
            }
            alignas(16) uint8_t a[16], b[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(a), mn);
            _mm_store_si128(reinterpret_cast<__m128i*>(b), mx);
            lo[tx] = *std::min_element(a, a + 16);
            hi[tx] = *std::max_element(b, b + 16);
        }
#endif
        for (; tx < m_tilesX; ++tx)
            MinMaxTile(image + static_cast<size_t>(ty) * kTile * static_cast<size_t>(pitch) + static_cast<size_t>(tx) * kTile,
                       static_cast<size_t>(pitch), std::min(kTile, width - tx * kTile), rows, lo[tx], hi[tx]);
    }
    return true;
}

bool DataMatrixFinder::Bare() const
{
    if (m_image == nullptr)
        return false;
    // Two pixels a tile apart at most lie in one block of 2 x 2 tiles.
    for (int ty = 0; ty < m_tilesY; ++ty)
        for (int tx = 0; tx < m_tilesX; ++tx) {
            int lo = 255, hi = 0;
            for (int y = ty; y <= std::min(ty + 1, m_tilesY - 1); ++y)
                for (int x = tx; x <= std::min(tx + 1, m_tilesX - 1); ++x) {
                    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(m_tilesX) + static_cast<size_t>(x);
                    lo = std::min<int>(lo, m_lo[i]);
                    hi = std::max<int>(hi, m_hi[i]);
                }
            if (hi - lo >= kMinContrast)
                return false;
        }
    return true;
}

int DataMatrixFinder::Threshold(int x, int y) const
{
    return m_thresholds[static_cast<size_t>(y / kTile) * static_cast<size_t>(m_tilesX) + static_cast<size_t>(x / kTile)];
}

bool DataMatrixFinder::Dark(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return false;
    return (m_dark[static_cast<size_t>(y) * m_words + static_cast<size_t>(x) / 64] >> (x % 64) & 1) != 0;
}

bool DataMatrixFinder::DarkAt(Point p) const
{
    return Dark(Nearest(p.x), Nearest(p.y));
}

int DataMatrixFinder::Grey(int x, int y) const
{
    // Beyond the image all is light: a symbol may touch its border.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 255;
    return m_image[static_cast<size_t>(y) * static_cast<size_t>(m_pitch) + static_cast<size_t>(x)];
}

bool DataMatrixFinder::Border(int along, int across, bool columns, int outside) const
{
    // A module is two pixels or more, and so is the quiet zone beyond it,
    // which lies in the image.
    const int quiet = across + 2 * outside;
    if (quiet < 0 || quiet >= (columns ? m_height : m_width))
        return false;
    if (columns) {
        // Down a column: the same bit of four rows.
        if (along < 0 || along >= m_width || across - outside < 0 || across - outside >= m_height)
            return false;
        const uint64_t* column = &m_dark[static_cast<size_t>(along) / 64];
        const int bit = along % 64;
        auto dark = [&](int y) { return (column[static_cast<size_t>(y) * m_words] >> bit & 1) != 0; };
        return dark(across) && dark(across - outside) && !dark(across + outside) && !dark(quiet);
    }
    return Dark(across, along) && Dark(across - outside, along) && !Dark(across + outside, along) && !Dark(quiet, along);
}

int DataMatrixFinder::BorderNear(int along, int across, bool columns, int outside, int reach) const
{
    if (!columns) {
        // A row's borders are known as bits.
        if (along < 0 || along >= m_height)
            return -1;
        return NearestBit(&(outside < 0 ? m_allRising : m_allFalling)[static_cast<size_t>(along) * m_words], m_words,
                          across, reach);
    }
    for (int d = 0; d <= reach; ++d) {
        if (Border(along, across - d, true, outside))
            return across - d;
        if (d > 0 && Border(along, across + d, true, outside))
            return across + d;
    }
    return -1;
}

void DataMatrixFinder::Follow(int along, int across, bool columns, int outside, int step, double lean, int gapsAfter,
                              int& endAlong, int& endAcross)
{
    std::vector<uint64_t>& seeds = outside < 0 ? m_risingLeft : m_fallingLeft;
    const int scanRows = m_words == 0 ? 0 : static_cast<int>(seeds.size() / m_words);
    const int lines = columns ? m_width : m_height;
    const uint64_t* rowBorders = (outside < 0 ? m_allRising : m_allFalling).data();
    int current = across, k = 0, gap = 0;
    while (k + gap < kMaxFollow) {
        const int next = along + (k + gap + 1) * step;
        if (next < 0 || next >= lines)
            break;
        // Where the border points: first as expected, then as it has shown
        // itself over a few lines, from where it began; it must then keep
        // to that more closely.
        int expected, reach;
        if (k >= kShownLines) {
            const int travel = (current - across) * (k + gap + 1);
            expected = across + (travel >= 0 ? (travel + k / 2) / k : -((k / 2 - travel) / k));
            reach = kKeptReach;
        } else {
            expected = current + Nearest(lean * (gap + 1));
            reach = kFollowReach;
        }
        const int found = columns ? BorderNear(next, expected, true, outside, reach)
                                  : NearestBit(rowBorders + static_cast<size_t>(next) * m_words, m_words, expected, reach);
        if (found < 0 || std::abs(found - across) > kMaxLean * (k + gap + 1) + kFollowReach) {
            // A rough or blurred edge may miss a line or two.
            if (k < gapsAfter || ++gap > kMaxGap)
                break;
            continue;
        }
        current = found;
        k += gap + 1;
        gap = 0;
        if (!columns && (next & (kScanStep - 1)) == (kSeedRow & (kScanStep - 1)) && next >= kSeedRow &&
            (next - kSeedRow) / kScanStep < scanRows)
            ClearBetween(&seeds[static_cast<size_t>((next - kSeedRow) / kScanStep) * m_words], m_words,
                         found - kFollowReach, found + kFollowReach);
    }
    endAlong = along + k * step;
    endAcross = current;
}

template <class Visit>
int DataMatrixFinder::WalkBorder(int along0, int across0, int along1, int across1, bool columns, int outside,
                                 int reach, Visit&& visit) const
{
    const int lines = std::abs(along1 - along0);
    const int step = along1 > along0 ? 1 : -1;
    for (int r = 0; r <= lines; ++r) {
        const int along = along0 + r * step;
        const double line = across0 + (lines == 0 ? 0.0 : static_cast<double>(across1 - across0) * r / lines);
        const int across = BorderNear(along, Nearest(line), columns, outside, reach);
        if (across >= 0)
            visit(along, across);
    }
    return lines + 1;
}

bool DataMatrixFinder::SolidBorder(int along0, int across0, int along1, int across1, bool columns,
                                   int outside) const
{
    const double length = std::hypot(along1 - along0, across1 - across0);
    int found = 0, dark = 0, light = 0;
    long contrast = 0;
    const int n = WalkBorder(along0, across0, along1, across1, columns, outside,
                             Nearest(kBendPixels + kBendPerPixel * length), [&](int along, int across) {
                                 const int inner = across - outside, outer = across + 2 * outside;
                                 const int inX = columns ? along : inner, inY = columns ? inner : along;
                                 const int outX = columns ? along : outer, outY = columns ? outer : along;
                                 ++found;
                                 dark += Dark(inX, inY) ? 1 : 0;
                                 light += Dark(outX, outY) ? 0 : 1;
                                 contrast += Grey(outX, outY) - Grey(inX, inY);
                             });
    return 8 * found >= 7 * n && 8 * dark >= 7 * n && 4 * light >= 3 * n &&
           contrast >= static_cast<long>(kMinContrast) * found;
}

double DataMatrixFinder::Thickness(int along0, int across0, int along1, int across1, bool columns, int outside) const
{
    std::vector<int> runs;
    WalkBorder(along0, across0, along1, across1, columns, outside, kFollowReach, [&](int along, int across) {
        int run = 1;
        while (run < kMaxThickness &&
               (columns ? Dark(along, across - run * outside) : Dark(across - run * outside, along)))
            ++run;
        runs.push_back(run);
    });
    if (runs.empty())
        return kMaxThickness;
    // A quarter of the lines have light data beside the edge at least.
    auto quarter = runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 4);
    std::nth_element(runs.begin(), quarter, runs.end());
    // Across the lines, square to the edge.
    const double length = std::hypot(along1 - along0, across1 - across0);
    return *quarter * (length > 0 ? std::abs(along1 - along0) / length : 1.0);
}

bool DataMatrixFinder::FollowEdge(int x, int y, int outside, Edge& edge)
{
    int topY = y, topX = x, bottomY = y, bottomX = x;
    // A seed's border must show itself before it may miss a line: most
    // seeds are grain.
    Follow(y, x, false, outside, -1, 0.0, kShownLines, topY, topX);
    Follow(y, x, false, outside, 1, 0.0, kShownLines, bottomY, bottomX);
    edge.top = {static_cast<double>(topX), static_cast<double>(topY)};
    edge.bottom = {static_cast<double>(bottomX), static_cast<double>(bottomY)};
    edge.outside = outside;
    return std::hypot(edge.bottom.x - edge.top.x, edge.bottom.y - edge.top.y) >= kMinEdge;
}

int DataMatrixFinder::Changes(Point from, Point dir, double length) const
{
    int changes = 0;
    bool previous = DarkAt(from);
    for (double t = 1; t <= length; t += 1) {
        const bool dark = DarkAt({from.x + t * dir.x, from.y + t * dir.y});
        changes += dark != previous ? 1 : 0;
        previous = dark;
    }
    return changes;
}

bool DataMatrixFinder::MakeL(const Edge& edge, SymbolRegion& region)
{
    const Point a = edge.top, b = edge.bottom;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const Point u{(b.x - a.x) / length, (b.y - a.y) / length};
    // Inward: square to the edge, away from its light side.
    Point in{-u.y, u.x};
    if ((in.x > 0) == (edge.outside > 0))
        in = {-in.x, -in.y};
    const double maxSkew = std::sin(kMaxSkewDegrees * kPi / 180);
    // Whether the first edge is solid, asked once the other edge is found
    // (most borders have none).
    int firstSolid = -1;
    for (const bool atTop : {false, true}) {
        const Point corner = atTop ? a : b;
        const Point along = atTop ? u : Point{-u.x, -u.y};  // from the corner along the first edge
        // The other edge runs from the corner inward, within 45 degrees of
        // the rows (the first is within 45 degrees of upright): followed
        // along the columns, its light lies away from the first edge.
        const int step = in.x > 0 ? 1 : -1;
        const int outside = along.y > 0 ? -1 : 1;
        // A turned symbol's corner is a point: its edge shows a few columns in.
        const double lean = in.y / std::abs(in.x);
        int cx = 0, startY = -1;
        for (int d = 0; d <= kCornerReach && startY < 0; ++d) {
            cx = static_cast<int>(corner.x) + d * step;
            startY = BorderNear(cx, Nearest(corner.y + d * lean), true, outside, kFollowReach);
        }
        if (startY < 0)
            continue;
        int endX = cx, endY = startY;
        Follow(cx, startY, true, outside, step, lean, 0, endX, endY);
        const double other = std::hypot(endX - cx, endY - startY);
        if (other < kMinEdge)
            continue;
        const Point start{static_cast<double>(cx), static_cast<double>(startY)};
        const Point dir{(endX - cx) / other, (endY - startY) / other};
        // Square to the first edge, or skewed a little; no longer than the
        // longest symbol.
        const double shorter = std::min(length, other);
        if (std::abs(dir.x * u.x + dir.y * u.y) > maxSkew || std::max(length, other) > kMaxAspect * (shorter + kEndLoss))
            continue;
        // Between the edges modules of both shades: neither a solid block
        // (dark glass beside a page's corner) nor bare paper inside a frame.
        int dark = 0;
        for (int i = 1; i < kInsideSamples; ++i)
            for (int j = 1; j < kInsideSamples; ++j) {
                const double f = static_cast<double>(i) / kInsideSamples, g = static_cast<double>(j) / kInsideSamples;
                dark += DarkAt({start.x + along.x * length * f + dir.x * other * g,
                                start.y + along.y * length * f + dir.y * other * g})
                            ? 1
                            : 0;
            }
        const int samples = (kInsideSamples - 1) * (kInsideSamples - 1);
        if (5 * dark < samples || 5 * dark > 4 * samples)
            continue;
        if (firstSolid < 0)
            firstSolid = SolidBorder(static_cast<int>(a.y), static_cast<int>(a.x), static_cast<int>(b.y),
                                     static_cast<int>(b.x), false, edge.outside)
                             ? 1
                             : 0;
        if (firstSolid == 0)
            return false;
        if (!SolidBorder(cx, startY, endX, endY, true, outside))
            continue;
        // An edge is a module thick: each side is at least eight of them
        // (five, as blur may thicken an edge by half a module).
        const double module =
            (Thickness(static_cast<int>(a.y), static_cast<int>(a.x), static_cast<int>(b.y), static_cast<int>(b.x),
                       false, edge.outside) +
             Thickness(cx, startY, endX, endY, true, outside)) /
            2;
        if (shorter < kMinModules * module)
            continue;
        // The sides opposite, sampled just inside: within the clock track or
        // the data next to it, both of which alternate.
        bool alternate[2] = {false, false};
        for (const double inset : {1.0, 2.0, std::max(3.0, module / 2)}) {
            const Point farFirst{start.x + along.x * (length - inset), start.y + along.y * (length - inset)};
            const Point farOther{start.x + dir.x * (other - inset), start.y + dir.y * (other - inset)};
            alternate[0] = alternate[0] || Changes(farFirst, dir, other) >= kMinChanges;
            alternate[1] = alternate[1] || Changes(farOther, along, length) >= kMinChanges;
        }
        if (!alternate[0] || !alternate[1])
            continue;
        const Point corners[4] = {start,
                                  {start.x + along.x * length, start.y + along.y * length},
                                  {start.x + dir.x * other, start.y + dir.y * other},
                                  {start.x + along.x * length + dir.x * other, start.y + along.y * length + dir.y * other}};
        double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
        for (const Point& p : corners) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        region.left = std::max(0, static_cast<int>(std::floor(left)));
        region.top = std::max(0, static_cast<int>(std::floor(top)));
        region.right = std::min(m_width - 1, static_cast<int>(std::ceil(right)));
        region.bottom = std::min(m_height - 1, static_cast<int>(std::ceil(bottom)));
        return true;
    }
    return false;
}

std::vector<SymbolRegion> DataMatrixFinder::Find(const uint8_t* image, int width, int height, int pitch)
{
    if (!Measure(image, width, height, pitch))
        return {};
    return Find();
}

std::vector<SymbolRegion> DataMatrixFinder::Find()
{
    std::vector<SymbolRegion> found;
    if (m_image == nullptr)
        return found;

    // Each tile's threshold halfway between its darkest and lightest pixel,
    // or between those of it and its eight neighbours when it has less
    // contrast than the floor or than half of theirs: a tile inside a large
    // module, or paper whose grain and fibres span a few dozen grey levels
    // beside print that spans many more. A tile's own pixels come first
    // otherwise, so that dark glass beside a document does not lift the
    // threshold of the print on it.
    m_thresholds.assign(m_lo.size(), -1);
    bool anyContrast = false;
    for (int ty = 0; ty < m_tilesY; ++ty)
        for (int tx = 0; tx < m_tilesX; ++tx) {
            const size_t t = static_cast<size_t>(ty) * static_cast<size_t>(m_tilesX) + static_cast<size_t>(tx);
            int lo = m_lo[t], hi = m_hi[t];
            for (int y = std::max(ty - 1, 0); y <= std::min(ty + 1, m_tilesY - 1); ++y)
                for (int x = std::max(tx - 1, 0); x <= std::min(tx + 1, m_tilesX - 1); ++x) {
                    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(m_tilesX) + static_cast<size_t>(x);
                    lo = std::min<int>(lo, m_lo[i]);
                    hi = std::max<int>(hi, m_hi[i]);
                }
            const int own = m_hi[t] - m_lo[t];
            if (own >= kMinContrast && 2 * own >= hi - lo) {
                lo = m_lo[t];
                hi = m_hi[t];
            }
            if (hi - lo >= kMinContrast) {
                m_thresholds[t] = static_cast<int16_t>((lo + hi + 1) / 2);
                anyContrast = true;
            }
        }
    if (!anyContrast)
        return found;

    // Every row as bits, dark set, and the borders on it: a dark pixel with
    // another dark one inward and two light ones outward, light on the left
    // (rising) or on the right (falling).
    m_words = (static_cast<size_t>(m_width) + 63) / 64;
    const int scanRows = (m_height - kScanStep / 2 + kScanStep - 1) / kScanStep;
    if (scanRows <= 0)
        return found;
    const size_t rowWords = static_cast<size_t>(m_height) * m_words;
    // Every word is written below.
    m_dark.resize(rowWords);
    m_allRising.resize(rowWords);
    m_allFalling.resize(rowWords);
    for (int y = 0; y < m_height; ++y) {
        uint64_t* dark = &m_dark[static_cast<size_t>(y) * m_words];
        const uint8_t* row = m_image + static_cast<size_t>(y) * static_cast<size_t>(m_pitch);
        const int16_t* thresholds = &m_thresholds[static_cast<size_t>(y / kTile) * static_cast<size_t>(m_tilesX)];
        std::fill_n(dark, m_words, 0);
        for (int tx = 0; tx < m_tilesX; ++tx) {
            const int t = thresholds[tx];
            if (t > 0)
                dark[tx / 2] |= DarkBits(row + tx * kTile, std::min(kTile, m_width - tx * kTile), t) << (tx % 2 * kTile);
        }
        uint64_t* rising = &m_allRising[static_cast<size_t>(y) * m_words];
        uint64_t* falling = &m_allFalling[static_cast<size_t>(y) * m_words];
        uint64_t previous = 0;
        for (size_t k = 0; k < m_words; ++k) {
            const uint64_t d = dark[k], next = k + 1 < m_words ? dark[k + 1] : 0;
            const uint64_t right1 = (d >> 1) | (next << 63), right2 = (d >> 2) | (next << 62);
            const uint64_t left1 = (d << 1) | (previous >> 63), left2 = (d << 2) | (previous >> 62);
            rising[k] = d & right1 & ~left1 & ~left2;
            falling[k] = d & left1 & ~right1 & ~right2;
            previous = d;
        }
        // The quiet zone lies in the image.
        rising[0] &= ~uint64_t{3};
        for (int x = std::max(0, m_width - 2); x < m_width; ++x)
            falling[static_cast<size_t>(x) / 64] &= ~(uint64_t{1} << (x % 64));
    }

    // The seeds: borders that began on a scan row and went on down the next
    // kSeedRows rows, each time within kFollowReach pixels of the last, as
    // they are on the last of those rows. Every edge crosses a scan row with
    // that many rows of it below (it spans more than nine rows), which grain
    // and noise almost never do.
    m_rising.assign(static_cast<size_t>(scanRows) * m_words, 0);
    m_falling.assign(m_rising.size(), 0);
    std::vector<uint64_t> chain(m_words), next(m_words);
    // The bits of `from` spread by kFollowReach either way, kept where `row`
    // has a border; false when none is kept.
    static_assert(kFollowReach == 2, "a chain spreads by two pixels");
    auto step = [&](const uint64_t* from, const uint64_t* row, uint64_t* to) {
        uint64_t any = 0, previous = 0;
        for (size_t k = 0; k < m_words; ++k) {
            const uint64_t f = from[k], following = k + 1 < m_words ? from[k + 1] : 0;
            if ((f | following | previous) == 0) {
                to[k] = 0;
                continue;
            }
            const uint64_t spread = f | (f >> 1) | (following << 63) | (f >> 2) | (following << 62) | (f << 1) |
                                    (previous >> 63) | (f << 2) | (previous >> 62);
            previous = f;
            to[k] = row[k] & spread;
            any |= to[k];
        }
        return any != 0;
    };
    for (int i = 0; i < scanRows; ++i) {
        const int y = kScanStep / 2 + i * kScanStep;
        if (y + kSeedRows >= m_height)
            break;
        for (const bool isRising : {true, false}) {
            const std::vector<uint64_t>& all = isRising ? m_allRising : m_allFalling;
            std::copy_n(&all[static_cast<size_t>(y) * m_words], m_words, chain.begin());
            bool any = true;
            for (int j = 1; j <= kSeedRows && any; ++j) {
                any = step(chain.data(), &all[static_cast<size_t>(y + j) * m_words], next.data());
                chain.swap(next);
            }
            if (any)
                std::copy_n(chain.begin(), m_words, &(isRising ? m_rising : m_falling)[static_cast<size_t>(i) * m_words]);
        }
    }

    // Each seed whose border goes on to a neighbouring scan row is followed,
    // once per border.
    m_risingLeft = m_rising;
    m_fallingLeft = m_falling;
    for (int i = 0; i < scanRows; ++i) {
        const int y = kSeedRow + i * kScanStep;
        for (const int outside : {-1, 1}) {
            const std::vector<uint64_t>& seeds = outside < 0 ? m_rising : m_falling;
            const std::vector<uint64_t>& left = outside < 0 ? m_risingLeft : m_fallingLeft;
            for (size_t k = 0; k < m_words; ++k) {
                uint64_t w = seeds[static_cast<size_t>(i) * m_words + k];
                while (w != 0) {
                    const int bit = __builtin_ctzll(w);
                    w &= w - 1;
                    const int x = static_cast<int>(k) * 64 + bit;
                    if ((left[static_cast<size_t>(i) * m_words + k] >> bit & 1) == 0)
                        continue;
                    const bool known = std::any_of(found.begin(), found.end(), [&](const SymbolRegion& r) {
                        return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                    });
                    if (known)
                        continue;
                    Edge edge;
                    SymbolRegion region;
                    if (FollowEdge(x, y, outside, edge) && MakeL(edge, region))
                        found.push_back(region);
                }
            }
        }
    }

    // One region per symbol.
    std::vector<SymbolRegion> merged;
    for (const SymbolRegion& r : found) {
        SymbolRegion u = r;
        for (auto it = merged.begin(); it != merged.end();) {
            if (Overlap(*it, u)) {
                u.left = std::min(u.left, it->left);
                u.top = std::min(u.top, it->top);
                u.right = std::max(u.right, it->right);
                u.bottom = std::max(u.bottom, it->bottom);
                it = merged.erase(it);
            } else {
                ++it;
            }
        }
        merged.push_back(u);
    }
    return merged;
}

} // namespace cortexkit
