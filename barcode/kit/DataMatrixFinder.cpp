#include "DataMatrixFinder.h"

#include <algorithm>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cortexkit {

namespace {

// A clock track has at least three dark and three light modules between its
// ends, and at most the 144 modules of the largest symbol (an alternation far
// longer than that is none).
constexpr int kMinClockRuns = 6;
constexpr int kMaxClockRuns = 1024;

bool Overlap(const SymbolRegion& a, const SymbolRegion& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool Inside(const SymbolRegion& r, int x0, int x1, int y)
{
    return y >= r.top && y <= r.bottom && x0 >= r.left && x1 <= r.right;
}

// The darkest and lightest of n pixels, folded into lo and hi.
void MinMax(const uint8_t* p, int n, uint8_t& lo, uint8_t& hi)
{
    int i = 0;
#ifdef __SSE2__
    if (n >= 16) {
        __m128i mn = _mm_set1_epi8(static_cast<char>(lo)), mx = _mm_set1_epi8(static_cast<char>(hi));
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            mn = _mm_min_epu8(mn, v);
            mx = _mm_max_epu8(mx, v);
        }
        alignas(16) uint8_t a[16], b[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), mn);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), mx);
        lo = *std::min_element(a, a + 16);
        hi = *std::max_element(b, b + 16);
    }
#endif
    for (; i < n; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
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

// True when the row's bits hold a run of at least kMinEdge (16) set bits:
// bit i stays set through four halvings only when bits i..i+15 are all set.
bool HasRun(const uint64_t* bits, size_t words, std::vector<uint64_t>& run, std::vector<uint64_t>& shifted)
{
    static_assert(DataMatrixFinder::kMinEdge == 16, "four halvings find a run of 16");
    run.assign(bits, bits + words);
    for (int s : {1, 2, 4, 8}) {
        for (size_t k = 0; k < words; ++k)
            shifted[k] = (run[k] >> s) | (k + 1 < words ? run[k + 1] << (64 - s) : 0);
        bool any = false;
        for (size_t k = 0; k < words; ++k) {
            run[k] &= shifted[k];
            any = any || run[k] != 0;
        }
        if (!any)
            return false;
    }
    return true;
}

} // namespace

int DataMatrixFinder::Threshold(int x, int y) const
{
    return m_thresholds[static_cast<size_t>(y / kTile) * static_cast<size_t>(m_tilesX) + static_cast<size_t>(x / kTile)];
}

bool DataMatrixFinder::Dark(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return false;
    return m_image[static_cast<size_t>(y) * static_cast<size_t>(m_pitch) + static_cast<size_t>(x)] < Threshold(x, y);
}

int DataMatrixFinder::FollowColumn(int x, int y, int dy, int outside, int& endX) const
{
    int cx = x, cy = y, light = 0;
    for (;;) {
        light += Dark(cx + 2 * outside, cy) ? 0 : 1;
        const int ny = cy + dy;
        const int length = std::abs(ny - y);
        if (Dark(cx, ny)) {
        } else if (std::abs(cx - 1 - x) <= 1 + length / 8 && Dark(cx - 1, ny)) {
            --cx;
        } else if (std::abs(cx + 1 - x) <= 1 + length / 8 && Dark(cx + 1, ny)) {
            ++cx;
        } else {
            break;
        }
        cy = ny;
    }
    endX = cx;
    const int length = std::abs(cy - y) + 1;
    return length >= kMinEdge && 4 * light >= 3 * length ? cy : -1;
}

bool DataMatrixFinder::StandsOut(int x0, int y0, int x1, int y1, int offX, int offY) const
{
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    long edge = 0, beside = 0;
    int count = 0;
    for (int i = 0; i <= steps; ++i) {
        const int x = steps == 0 ? x0 : x0 + (x1 - x0) * i / steps;
        const int y = steps == 0 ? y0 : y0 + (y1 - y0) * i / steps;
        const int bx = x + offX, by = y + offY;
        if (x < 0 || y < 0 || x >= m_width || y >= m_height || bx < 0 || by < 0 || bx >= m_width || by >= m_height)
            continue;
        edge += m_image[static_cast<size_t>(y) * static_cast<size_t>(m_pitch) + static_cast<size_t>(x)];
        beside += m_image[static_cast<size_t>(by) * static_cast<size_t>(m_pitch) + static_cast<size_t>(bx)];
        ++count;
    }
    // Beyond the image nothing is dark.
    return count == 0 || beside - edge >= static_cast<long>(kMinContrast) * count;
}

bool DataMatrixFinder::QuietRow(int x0, int x1, int y) const
{
    // Beyond the image nothing is dark: a symbol may touch its border.
    if (y < 0 || y >= m_height)
        return true;
    if ((y & 1) != 0)
        return false;
    const uint64_t* bits = &m_rows[static_cast<size_t>(y / 2) * static_cast<size_t>(m_tilesX)];
    int dark = 0;
    for (int k = x0 / 64; k <= x1 / 64; ++k) {
        uint64_t w = bits[k];
        if (k == x0 / 64)
            w &= ~uint64_t{0} << (x0 % 64);
        if (k == x1 / 64 && x1 % 64 != 63)
            w &= (uint64_t{1} << (x1 % 64 + 1)) - 1;
        dark += __builtin_popcountll(w);
    }
    const int length = x1 - x0 + 1;
    return 4 * (length - dark) >= 3 * length;
}

bool DataMatrixFinder::IsClockTrack(int x0, int y0, int x1, int y1) const
{
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    if (steps + 1 < kMinEdge)
        return false;
    int runs[kMaxClockRuns];
    int count = 0;
    bool last = false;
    for (int i = 0; i <= steps; ++i) {
        const int x = x0 + (x1 - x0) * i / steps;
        const int y = y0 + (y1 - y0) * i / steps;
        const bool dark = Dark(x, y);
        if (i == 0 || dark != last) {
            if (count == kMaxClockRuns)
                return false;
            runs[count++] = 0;
            last = dark;
        }
        ++runs[count - 1];
    }
    if (count < kMinClockRuns)
        return false;
    // The runs between the ends are all about one module long.
    const auto [shortest, longest] = std::minmax_element(runs + 1, runs + count - 1);
    return *longest - *shortest <= std::max(2, *shortest / 2);
}

void DataMatrixFinder::TryCorner(int x0, int x1, int y, int dy, std::vector<SymbolRegion>& found) const
{
    if (!StandsOut(x0, y, x1, y, 0, -2 * dy))
        return;
    for (const int corner : {x0, x1}) {
        const int farX = corner == x0 ? x1 : x0;
        const int outside = corner == x0 ? -1 : 1;
        int endX = corner;
        const int endY = FollowColumn(corner, y, dy, outside, endX);
        if (endY < 0 || !StandsOut(corner, y, endX, endY, 2 * outside, 0))
            continue;
        const int drift = endX - corner;
        const bool farRow = IsClockTrack(x0 + drift, endY, x1 + drift, endY) ||
                            IsClockTrack(x0 + drift, endY - dy, x1 + drift, endY - dy);
        if (!farRow)
            continue;
        const bool farColumn = IsClockTrack(farX, y, farX + drift, endY) ||
                               IsClockTrack(farX + outside, y, farX + outside + drift, endY);
        if (!farColumn)
            continue;
        SymbolRegion r;
        r.left = std::min({x0, x1, x0 + drift, x1 + drift});
        r.right = std::max({x0, x1, x0 + drift, x1 + drift});
        r.top = std::min(y, endY);
        r.bottom = std::max(y, endY);
        found.push_back(r);
        return;
    }
}

std::vector<SymbolRegion> DataMatrixFinder::Find(const uint8_t* image, int width, int height, int pitch)
{
    std::vector<SymbolRegion> found;
    if (image == nullptr || width <= 0 || height <= 0 || pitch < width)
        return found;
    m_image = image;
    m_width = width;
    m_height = height;
    m_pitch = pitch;
    m_tilesX = (width + kTile - 1) / kTile;
    const int tilesY = (height + kTile - 1) / kTile;

    // The darkest and lightest pixel of each tile, over every second row.
    std::vector<uint8_t> lo(static_cast<size_t>(m_tilesX) * static_cast<size_t>(tilesY), 255);
    std::vector<uint8_t> hi(lo.size(), 0);
    for (int y = 0; y < height; y += 2) {
        const uint8_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        const size_t tileRow = static_cast<size_t>(y / kTile) * static_cast<size_t>(m_tilesX);
        for (int tx = 0; tx < m_tilesX; ++tx) {
            const int begin = tx * kTile;
            MinMax(row + begin, std::min(width - begin, kTile), lo[tileRow + static_cast<size_t>(tx)],
                   hi[tileRow + static_cast<size_t>(tx)]);
        }
    }
    m_thresholds.assign(lo.size(), -1);
    bool anyContrast = false;
    for (size_t i = 0; i < lo.size(); ++i)
        if (hi[i] - lo[i] >= kMinContrast) {
            m_thresholds[i] = static_cast<int16_t>((lo[i] + hi[i] + 1) / 2);
            anyContrast = true;
        }
    if (!anyContrast)
        return found;

    // Every second row as bits, dark set.
    const size_t words = static_cast<size_t>(m_tilesX);
    m_rows.assign(static_cast<size_t>((height + 1) / 2) * words, 0);
    for (int y = 0; y < height; y += 2) {
        const uint8_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        const size_t tileRow = static_cast<size_t>(y / kTile) * words;
        uint64_t* bits = &m_rows[static_cast<size_t>(y / 2) * words];
        for (size_t tx = 0; tx < words; ++tx) {
            const int t = m_thresholds[tileRow + tx];
            const int begin = static_cast<int>(tx) * kTile;
            bits[tx] = t < 0 ? 0 : DarkBits(row + begin, std::min(width - begin, kTile), t);
        }
    }

    // A long dark run with light along one side may be an edge of an L.
    std::vector<uint64_t> run(words), shifted(words);
    for (int y = 0; y < height; y += 2) {
        const uint64_t* bits = &m_rows[static_cast<size_t>(y / 2) * words];
        if (!HasRun(bits, words, run, shifted))
            continue;
        auto endRun = [&](int x0, int end) {
            const int x1 = end - 1;
            if (end - x0 < kMinEdge)
                return;
            const bool known = std::any_of(found.begin(), found.end(),
                                           [&](const SymbolRegion& r) { return Inside(r, x0, x1, y); });
            if (known)
                return;
            // Light two rows below: the symbol lies above, and the reverse.
            if (QuietRow(x0, x1, y + 2))
                TryCorner(x0, x1, y, -1, found);
            if (QuietRow(x0, x1, y - 2))
                TryCorner(x0, x1, y, 1, found);
        };
        int runStart = -1;
        for (size_t k = 0; k < words; ++k) {
            const uint64_t w = bits[k];
            const int base = static_cast<int>(k) * 64;
            int pos = 0;
            while (pos < 64) {
                const uint64_t rest = (runStart < 0 ? w : ~w) >> pos;
                if (rest == 0)
                    break;
                pos += __builtin_ctzll(rest);
                if (runStart < 0) {
                    runStart = base + pos;
                } else {
                    endRun(runStart, base + pos);
                    runStart = -1;
                }
            }
        }
        if (runStart >= 0)
            endRun(runStart, width);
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
