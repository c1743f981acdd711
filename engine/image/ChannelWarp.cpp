#include "ChannelWarp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "VectorInstructions.h"

namespace {

// The source position of an output pixel in 1/1024 pixel, then in 1/32
// pixel: its whole part picks four neighbours, its fraction their weights.
constexpr int kPositionBits = 10;
constexpr int kFractionBits = 5;
constexpr int kFractions = 1 << kFractionBits;
constexpr int kRoundPosition = (1 << kPositionBits) / kFractions / 2;
// The weights of the four neighbours, the products of the two fractions'
// linear weights, sum to 1 << kWeightBits. The library scales them by 32 more
// (and rounds alike after the sum), which gives the same pixels.
constexpr int kWeightBits = 2 * kFractionBits;
// The library keeps the whole part of a source position in 16 bits: an
// image narrower and lower than that range has a position cut to it off its
// edge as well as the position itself.
constexpr int kMaxSide = 32767;

struct Weights {
    int w[4]; // top left, top right, bottom left, bottom right
};

// The weights by fraction, row fraction first.
const std::array<Weights, kFractions * kFractions>& weightTable()
{
    static const std::array<Weights, kFractions * kFractions> table = [] {
        std::array<Weights, kFractions * kFractions> t {};
        for (int fy = 0; fy < kFractions; ++fy)
            for (int fx = 0; fx < kFractions; ++fx)
                t[fy * kFractions + fx] = {
                    {(kFractions - fx) * (kFractions - fy), fx * (kFractions - fy), (kFractions - fx) * fy, fx * fy}};
        return t;
    }();
    return table;
}

// Rounded to the nearest whole number, halves to even, as the library's
// warp rounds its fixed-point positions.
int roundToInt(double v) { return static_cast<int>(std::lrint(v)); }

// The channel of an image being warped: its first byte, row step, pixel
// step and size.
struct Plane {
    const uint8_t* data;
    ptrdiff_t step;
    ptrdiff_t pixel;
    int width;
    int height;
};

// A pixel whose source reaches over the image's edge: the neighbours off
// the image take the border, or with `replicate` the image's nearest pixel
// (each coordinate held to the image).
uint8_t edgePixel(const Plane& p, int sx, int sy, const int* w, uint8_t border, bool replicate)
{
    const auto at = [&p, border, replicate](int x, int y) -> int {
        if (replicate)
            return p.data[std::clamp(y, 0, p.height - 1) * p.step + std::clamp(x, 0, p.width - 1) * p.pixel];
        return x >= 0 && x < p.width && y >= 0 && y < p.height ? p.data[y * p.step + x * p.pixel] : border;
    };
    return static_cast<uint8_t>(
        (at(sx, sy) * w[0] + at(sx + 1, sy) * w[1] + at(sx, sy + 1) * w[2] + at(sx + 1, sy + 1) * w[3] +
         (1 << (kWeightBits - 1))) >>
        kWeightBits);
}

#if defined(__SSE2__)
// Four output pixels from x on at once, when the four neighbours of each lie
// on the image (and the image's rows are less than 32768 bytes apart):
// false, with nothing written, otherwise.
bool fourInner(const Plane& plane, int x0, int y0, const int* ax, const int* ay, uint8_t* out)
{
    constexpr int shift = kPositionBits - kFractionBits;
    const __m128i px = _mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(x0), _mm_loadu_si128(reinterpret_cast<const __m128i*>(ax))), shift);
    const __m128i py = _mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(y0), _mm_loadu_si128(reinterpret_cast<const __m128i*>(ay))), shift);
    const __m128i sx = _mm_srai_epi32(px, kFractionBits);
    const __m128i sy = _mm_srai_epi32(py, kFractionBits);
    const __m128i before = _mm_set1_epi32(-1);
    const __m128i inside = _mm_and_si128(
        _mm_and_si128(_mm_cmpgt_epi32(sx, before), _mm_cmplt_epi32(sx, _mm_set1_epi32(plane.width - 1))),
        _mm_and_si128(_mm_cmpgt_epi32(sy, before), _mm_cmplt_epi32(sy, _mm_set1_epi32(plane.height - 1))));
    if (_mm_movemask_epi8(inside) != 0xFFFF)
        return false;
    // Where each top-left neighbour lies: column and row (each below 32767)
    // times the pixel and row steps, in one multiply-add of 16-bit pairs.
    const __m128i steps = _mm_set1_epi32(static_cast<int>(plane.pixel | (plane.step << 16)));
    alignas(16) int offset[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(offset), _mm_madd_epi16(_mm_or_si128(sx, _mm_slli_epi32(sy, 16)), steps));
    const ptrdiff_t right = plane.pixel;
    const ptrdiff_t below = plane.step;
    const uint8_t* const p0 = plane.data + offset[0];
    const uint8_t* const p1 = plane.data + offset[1];
    const uint8_t* const p2 = plane.data + offset[2];
    const uint8_t* const p3 = plane.data + offset[3];
    // The left and right neighbours of a row as a 16-bit pair.
    __m128i top, bottom;
    if (right == 3) {
        // Three bytes a pixel: the four bytes from the left neighbour's end
        // at the right one's, and lie on the image.
        const auto four = [](const uint8_t* p) {
            int v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i third = _mm_set1_epi32(0xFF0000);
        const auto pairs = [&](__m128i v) {
            return _mm_or_si128(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi32(v, 8), third));
        };
        top = pairs(_mm_setr_epi32(four(p0), four(p1), four(p2), four(p3)));
        bottom = pairs(_mm_setr_epi32(four(p0 + below), four(p1 + below), four(p2 + below), four(p3 + below)));
    } else {
        const auto pair = [right](const uint8_t* p) { return p[0] | (p[right] << 16); };
        top = _mm_setr_epi32(pair(p0), pair(p1), pair(p2), pair(p3));
        bottom = _mm_setr_epi32(pair(p0 + below), pair(p1 + below), pair(p2 + below), pair(p3 + below));
    }
    // The weights as 16-bit pairs: (left, right) of the top row, then of
    // the bottom row.
    const __m128i mask = _mm_set1_epi32(kFractions - 1);
    const __m128i whole = _mm_set1_epi32(kFractions);
    const __m128i fx = _mm_and_si128(px, mask);
    const __m128i fy = _mm_and_si128(py, mask);
    const __m128i gx = _mm_sub_epi32(whole, fx);
    const __m128i gy = _mm_sub_epi32(whole, fy);
    const __m128i topWeights = _mm_or_si128(_mm_mullo_epi16(gx, gy), _mm_slli_epi32(_mm_mullo_epi16(fx, gy), 16));
    const __m128i bottomWeights = _mm_or_si128(_mm_mullo_epi16(gx, fy), _mm_slli_epi32(_mm_mullo_epi16(fx, fy), 16));
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(top, topWeights), _mm_madd_epi16(bottom, bottomWeights)),
                                      _mm_set1_epi32(1 << (kWeightBits - 1)));
    const __m128i values = _mm_srai_epi32(sum, kWeightBits);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(values, values), _mm_setzero_si128());
    const int four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &four, sizeof four);
    return true;
}
#endif


// One output pixel from x on, anywhere: the four neighbours off the image
// take the border, or the nearest pixel with `Replicate`.
template <bool Replicate>
inline uint8_t onePixel(const Plane& plane, int x0, int y0, const int* ax, const int* ay, uint8_t border)
{
    constexpr int shift = kPositionBits - kFractionBits;
    constexpr int mask = kFractions - 1;
    const int px = (x0 + ax[0]) >> shift;
    const int py = (y0 + ay[0]) >> shift;
    const int sx = px >> kFractionBits;
    const int sy = py >> kFractionBits;
    const int* const w = weightTable()[(py & mask) * kFractions + (px & mask)].w;
    if (static_cast<unsigned>(sx) < static_cast<unsigned>(plane.width - 1) &&
        static_cast<unsigned>(sy) < static_cast<unsigned>(plane.height - 1)) {
        const uint8_t* const p = plane.data + sy * plane.step + sx * plane.pixel;
        return static_cast<uint8_t>((p[0] * w[0] + p[plane.pixel] * w[1] + p[plane.step] * w[2] +
                                     p[plane.step + plane.pixel] * w[3] + (1 << (kWeightBits - 1))) >>
                                    kWeightBits);
    }
    if (!Replicate && (sx >= plane.width || sx + 1 < 0 || sy >= plane.height || sy + 1 < 0))
        return border;
    return edgePixel(plane, sx, sy, w, border, Replicate);
}

#if defined(TARSEL_AVX2)
// Eight output pixels from x on at once, when the four neighbours of each
// lie on the image, of an image of three bytes or one byte a pixel whose
// rows are less than 32768 bytes apart: the four bytes from each left
// neighbour on hold its right neighbour last or second. With one byte a
// pixel those four bytes reach two beyond the right neighbour: the bottom
// neighbours then must lie above the last row, so that they stay on the
// image's rows. False, with nothing written, otherwise.
template <int Pixel>
__attribute__((target("avx2"))) inline bool eightInner(const Plane& plane, int x0, int y0, const int* ax,
                                                        const int* ay, uint8_t* out)
{
    constexpr int shift = kPositionBits - kFractionBits;
    const __m256i px = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ax))), shift);
    const __m256i py = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(y0), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ay))), shift);
    const __m256i sx = _mm256_srai_epi32(px, kFractionBits);
    const __m256i sy = _mm256_srai_epi32(py, kFractionBits);
    const __m256i before = _mm256_set1_epi32(-1);
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(sx, before), _mm256_cmpgt_epi32(_mm256_set1_epi32(plane.width - 1), sx)),
        _mm256_and_si256(_mm256_cmpgt_epi32(sy, before),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(plane.height - (Pixel == 1 ? 2 : 1)), sy)));
    if (_mm256_movemask_epi8(inside) != -1)
        return false;
    const __m256i steps = _mm256_set1_epi32(static_cast<int>(Pixel | (plane.step << 16)));
    alignas(32) int offset[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offset),
                       _mm256_madd_epi16(_mm256_or_si256(sx, _mm256_slli_epi32(sy, 16)), steps));
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i third = _mm256_set1_epi32(0xFF0000);
    // The four bytes from each top-left neighbour on and from the one below
    // it, read one by one: on some processors a gather of eight takes
    // several times as long as the sixteen reads.
    const auto four = [&plane](ptrdiff_t at) {
        int v;
        std::memcpy(&v, plane.data + at, sizeof v);
        return v;
    };
    const ptrdiff_t below = plane.step;
    const __m256i topBytes = _mm256_setr_epi32(four(offset[0]), four(offset[1]), four(offset[2]), four(offset[3]),
                                               four(offset[4]), four(offset[5]), four(offset[6]), four(offset[7]));
    const __m256i bottomBytes =
        _mm256_setr_epi32(four(offset[0] + below), four(offset[1] + below), four(offset[2] + below),
                          four(offset[3] + below), four(offset[4] + below), four(offset[5] + below),
                          four(offset[6] + below), four(offset[7] + below));
    // The left and right neighbours of a row as a 16-bit pair.
    // The right neighbour's byte moved to the pair's upper half.
    const __m256i topRight = Pixel == 1 ? _mm256_slli_epi32(topBytes, 8) : _mm256_srli_epi32(topBytes, 8);
    const __m256i bottomRight = Pixel == 1 ? _mm256_slli_epi32(bottomBytes, 8) : _mm256_srli_epi32(bottomBytes, 8);
    const __m256i top = _mm256_or_si256(_mm256_and_si256(topBytes, low), _mm256_and_si256(topRight, third));
    const __m256i bottom = _mm256_or_si256(_mm256_and_si256(bottomBytes, low), _mm256_and_si256(bottomRight, third));
    const __m256i mask = _mm256_set1_epi32(kFractions - 1);
    const __m256i whole = _mm256_set1_epi32(kFractions);
    const __m256i fx = _mm256_and_si256(px, mask);
    const __m256i fy = _mm256_and_si256(py, mask);
    const __m256i gx = _mm256_sub_epi32(whole, fx);
    const __m256i gy = _mm256_sub_epi32(whole, fy);
    const __m256i topWeights =
        _mm256_or_si256(_mm256_mullo_epi16(gx, gy), _mm256_slli_epi32(_mm256_mullo_epi16(fx, gy), 16));
    const __m256i bottomWeights =
        _mm256_or_si256(_mm256_mullo_epi16(gx, fy), _mm256_slli_epi32(_mm256_mullo_epi16(fx, fy), 16));
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(top, topWeights), _mm256_madd_epi16(bottom, bottomWeights)),
                         _mm256_set1_epi32(1 << (kWeightBits - 1)));
    const __m256i values = _mm256_srai_epi32(sum, kWeightBits);
    // Within each half: four values as bytes first.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(values, values), values);
    const int first = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + 4, &second, sizeof second);
    return true;
}

// A row of output pixels, eight at a time where they lie on the image, of
// an image of `Pixel` bytes a pixel (plane.pixel).
template <int Pixel, bool Replicate>
__attribute__((target("avx2"))) void rowEights(const Plane& plane, int x0, int y0, const int* ax, const int* ay,
                                               int width, uint8_t border, uint8_t* out)
{
    int x = 0;
    for (; x + 8 <= width; x += 8)
        if (!eightInner<Pixel>(plane, x0, y0, ax + x, ay + x, out + x))
            for (int k = x; k < x + 8; ++k)
                out[k] = onePixel<Replicate>(plane, x0, y0, ax + k, ay + k, border);
    for (; x < width; ++x)
        out[x] = onePixel<Replicate>(plane, x0, y0, ax + x, ay + x, border);
}
#endif

} // namespace

namespace {
void warpInto(const cv::Mat& image, int channel, const cv::Mat& transform, uint8_t border, bool replicate,
              cv::Mat& output, bool widest);
} // namespace

void WarpChannel(const cv::Mat& image, int channel, const cv::Mat& transform, cv::Size size, uint8_t border,
                 cv::Mat& output, bool widest)
{
    if (!CanWarpChannel(image, channel, transform, size)) {
        output = cv::Mat();
        return;
    }
    cv::Mat warped(size, CV_8UC1);
    WarpChannelInto(image, channel, transform, border, warped, widest);
    output = warped;
}

bool CanWarpChannel(const cv::Mat& image, int channel, const cv::Mat& transform, cv::Size size)
{
    return !image.empty() && image.depth() == CV_8U && channel >= 0 && channel < image.channels() && size.width > 0 &&
           size.height > 0 && transform.rows == 2 && transform.cols == 3 && image.cols < kMaxSide &&
           image.rows < kMaxSide;
}

void WarpChannelInto(const cv::Mat& image, int channel, const cv::Mat& transform, uint8_t border, cv::Mat& output,
                     bool widest)
{
    warpInto(image, channel, transform, border, false, output, widest);
}

void WarpChannelReplicatedInto(const cv::Mat& image, int channel, const cv::Mat& transform, cv::Mat& output,
                               bool widest)
{
    warpInto(image, channel, transform, 0, true, output, widest);
}

namespace {

void warpInto(const cv::Mat& image, int channel, const cv::Mat& transform, uint8_t border, bool replicate,
              cv::Mat& output, bool widest)
{
    const cv::Size size = output.size();
    if (output.type() != CV_8UC1 || !CanWarpChannel(image, channel, transform, size))
        return;
    const int channels = image.channels();
    // The map from output pixels back to the image's: the inverse of the
    // transform, worked out term by term as the library's warp does, so the
    // positions round alike.
    cv::Mat forward;
    transform.convertTo(forward, CV_64F);
    double m[6];
    for (int i = 0; i < 6; ++i)
        m[i] = forward.at<double>(i / 3, i % 3);
    double d = m[0] * m[4] - m[1] * m[3];
    d = d != 0 ? 1. / d : 0;
    const double a11 = m[4] * d;
    const double a22 = m[0] * d;
    m[0] = a11;
    m[1] *= -d;
    m[3] *= -d;
    m[4] = a22;
    const double b1 = -m[0] * m[2] - m[1] * m[5];
    const double b2 = -m[3] * m[2] - m[4] * m[5];
    m[2] = b1;
    m[5] = b2;

    constexpr int scale = 1 << kPositionBits;
    std::vector<int> across(static_cast<size_t>(size.width) * 2);
    int* const ax = across.data();
    int* const ay = ax + size.width;
    for (int x = 0; x < size.width; ++x) {
        ax[x] = roundToInt(m[0] * x * scale);
        ay[x] = roundToInt(m[3] * x * scale);
    }

    const Plane plane {image.data + channel, static_cast<ptrdiff_t>(image.step[0]), channels, image.cols, image.rows};
#if defined(TARSEL_AVX2)
    const bool eights = widest && (plane.pixel == 3 || plane.pixel == 1) && plane.step < 32768 && ProcessorHasAvx2();
#endif
#if defined(__SSE2__)
    const bool blocks = plane.step < 32768;
#endif
    for (int y = 0; y < size.height; ++y) {
        uint8_t* const out = output.ptr<uint8_t>(y);
        const int x0 = roundToInt((m[1] * y + m[2]) * scale) + kRoundPosition;
        const int y0 = roundToInt((m[4] * y + m[5]) * scale) + kRoundPosition;
#if defined(TARSEL_AVX2)
        if (eights) {
            if (plane.pixel == 1)
                replicate ? rowEights<1, true>(plane, x0, y0, ax, ay, size.width, border, out)
                          : rowEights<1, false>(plane, x0, y0, ax, ay, size.width, border, out);
            else
                replicate ? rowEights<3, true>(plane, x0, y0, ax, ay, size.width, border, out)
                          : rowEights<3, false>(plane, x0, y0, ax, ay, size.width, border, out);
            continue;
        }
#endif
        for (int x = 0; x < size.width; ++x) {
#if defined(__SSE2__)
            if (blocks && x + 4 <= size.width && fourInner(plane, x0, y0, ax + x, ay + x, out + x)) {
                x += 3;
                continue;
            }
#endif
            out[x] = replicate ? onePixel<true>(plane, x0, y0, ax + x, ay + x, border)
                               : onePixel<false>(plane, x0, y0, ax + x, ay + x, border);
        }
    }
}

} // namespace
