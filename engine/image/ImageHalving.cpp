#include "ImageHalving.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "VectorInstructions.h"

namespace {

// The smallest side halved here: two pixels mirrored beyond each edge lie
// on the image.
constexpr int kSmallestSide = 5;

// Mirrored about the outermost pixel, that pixel not repeated.
int mirrored(int i, int n) { return i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; }

// A column's vertical sum of five rows: at most 16 * 255, so the horizontal
// sum of five of them, at most 65280, and its rounding still fit 16 bits.
inline uint16_t verticalSum(const uint8_t* const* r, int i)
{
    return static_cast<uint16_t>(r[0][i] + r[4][i] + 4 * (r[1][i] + r[3][i]) + 6 * r[2][i]);
}

inline uint8_t horizontalSum(const uint16_t* v, int i, int cn)
{
    return static_cast<uint8_t>(
        (v[i - 2 * cn] + v[i + 2 * cn] + 4 * (v[i - cn] + v[i + cn]) + 6 * v[i] + 128) >> 8);
}

#if defined(__SSE2__)
inline __m128i weighted(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e)
{
    // a + e + 4 (b + d) + 6 c, in 16-bit lanes.
    const __m128i c2 = _mm_slli_epi16(c, 1);
    return _mm_add_epi16(_mm_add_epi16(a, e),
                         _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(_mm_add_epi16(b, d), c), 2), c2));
}
#endif

#if defined(TARSEL_AVX2)
__attribute__((target("avx2"))) inline __m256i weighted256(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e)
{
    const __m256i c2 = _mm256_slli_epi16(c, 1);
    return _mm256_add_epi16(_mm256_add_epi16(a, e),
                            _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(_mm256_add_epi16(b, d), c), 2), c2));
}

// The vertical sums of the row's first columns, 32 at a time: how many.
__attribute__((target("avx2"))) int verticalSums256(const uint8_t* const* r, int rowLength, uint16_t* v)
{
    int i = 0;
    for (; i + 32 <= rowLength; i += 32) {
        __m256i lo[5], hi[5];
        for (int k = 0; k < 5; ++k) {
            // Bytes 0-15 and 16-31 widened, each half a vector.
            lo[k] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[k] + i)));
            hi[k] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[k] + i + 16)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), weighted256(lo[0], lo[1], lo[2], lo[3], lo[4]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i + 16), weighted256(hi[0], hi[1], hi[2], hi[3], hi[4]));
    }
    return i;
}

// The horizontal sums, rounded, 16 at a time over `blocks` values.
__attribute__((target("avx2"))) void horizontalSums256(const uint16_t* v, int cn, int blocks, uint8_t* row)
{
    const __m256i half = _mm256_set1_epi16(128);
    for (int i = 0; i < blocks; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i - 2 * cn));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i - cn));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i + cn));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i + 2 * cn));
        const __m256i sums = _mm256_srli_epi16(_mm256_add_epi16(weighted256(a, b, c, d, e), half), 8);
        // Sixteen values, each below 256, to bytes in their order.
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), bytes);
    }
}

// Every second pixel of a row of three-channel values, four pixels at a
// time while a 16-byte store stays on the row: how many pixels.
__attribute__((target("avx2"))) int everySecondPixel(const uint8_t* f, int outWidth, uint8_t* d)
{
    const __m128i first = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 10, 11, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= outWidth; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 6 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 6 * x + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x),
                         _mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, second)));
    }
    return x;
}
#endif

bool halvable(const cv::Mat& source)
{
    return !source.empty() && source.depth() == CV_8U && source.channels() <= 4 && source.dims == 2 &&
           source.cols >= kSmallestSide && source.rows >= kSmallestSide;
}

// `copy`, when given, takes each source row as it is first read.
bool halve(const cv::Mat& source, cv::Mat& destination, HalvingRoad road, cv::Mat* copy)
{
    const bool vector = road != HalvingRoad::Plain;
    if (!halvable(source))
        return false;
    const int cn = source.channels();
    const int width = source.cols;
    const int height = source.rows;
    const int outWidth = width / 2;
    const int outHeight = height / 2;
    const int rowLength = width * cn;
    // The filtered row, needed at every second pixel, is made whole: every
    // value from the first to the last pixel kept, in blocks of 16 read off
    // the padded sums.
    const int filtered = (2 * outWidth - 1) * cn;
    const int blocks = (filtered + 15) / 16 * 16;
    std::vector<uint16_t> sums(static_cast<size_t>(blocks + 4 * cn + 16));
    uint16_t* const v = sums.data() + 2 * cn;
    std::vector<uint8_t> row(static_cast<size_t>(blocks));
    cv::Mat out(outHeight, outWidth, source.type());
#if defined(TARSEL_AVX2)
    const bool wide = road == HalvingRoad::Widest && ProcessorHasAvx2();
#endif

    // The source rows copied so far.
    int copied = 0;
    const auto copyRowsTo = [&](int last) {
        for (; copy && copied <= last; ++copied)
            std::memcpy(copy->ptr<uint8_t>(copied), source.ptr<uint8_t>(copied), static_cast<size_t>(rowLength));
    };

    for (int y = 0; y < outHeight; ++y) {
        // Rows 2y - 2 to 2y + 2, mirrored: none below what is copied.
        copyRowsTo(std::min(2 * y + 2, height - 1));
        const uint8_t* r[5];
        for (int k = 0; k < 5; ++k)
            r[k] = source.ptr<uint8_t>(mirrored(2 * y - 2 + k, height));
        int i = 0;
#if defined(TARSEL_AVX2)
        if (wide)
            i = verticalSums256(r, rowLength, v);
#endif
#if defined(__SSE2__)
        if (vector) {
            const __m128i zero = _mm_setzero_si128();
            for (; i + 16 <= rowLength; i += 16) {
                __m128i lo[5], hi[5];
                for (int k = 0; k < 5; ++k) {
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[k] + i));
                    lo[k] = _mm_unpacklo_epi8(b, zero);
                    hi[k] = _mm_unpackhi_epi8(b, zero);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), weighted(lo[0], lo[1], lo[2], lo[3], lo[4]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i + 8), weighted(hi[0], hi[1], hi[2], hi[3], hi[4]));
            }
        }
#endif
        for (; i < rowLength; ++i)
            v[i] = verticalSum(r, i);
        // Two pixels mirrored beyond each end.
        for (int c = 0; c < cn; ++c) {
            v[-cn + c] = v[cn + c];
            v[-2 * cn + c] = v[2 * cn + c];
            v[rowLength + c] = v[rowLength - 2 * cn + c];
            v[rowLength + cn + c] = v[rowLength - 3 * cn + c];
        }

        i = 0;
#if defined(TARSEL_AVX2)
        if (wide) {
            horizontalSums256(v, cn, blocks, row.data());
            i = blocks;
        }
#endif
#if defined(__SSE2__)
        if (vector && i < blocks) {
            const __m128i half = _mm_set1_epi16(128);
            const auto at = [v](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j)); };
            const auto eight = [&](int j) {
                return _mm_srli_epi16(
                    _mm_add_epi16(weighted(at(j - 2 * cn), at(j - cn), at(j), at(j + cn), at(j + 2 * cn)), half), 8);
            };
            for (; i < blocks; i += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row.data() + i), _mm_packus_epi16(eight(i), eight(i + 8)));
        }
#endif
        for (; i < filtered; ++i)
            row[static_cast<size_t>(i)] = horizontalSum(v, i, cn);

        uint8_t* const d = out.ptr<uint8_t>(y);
        const uint8_t* const f = row.data();
        if (cn == 3) {
            int x = 0;
#if defined(TARSEL_AVX2)
            if (wide)
                x = everySecondPixel(f, outWidth, d);
#endif
            for (; x < outWidth; ++x) {
                d[3 * x] = f[6 * x];
                d[3 * x + 1] = f[6 * x + 1];
                d[3 * x + 2] = f[6 * x + 2];
            }
        } else {
            for (int x = 0; x < outWidth; ++x)
                for (int c = 0; c < cn; ++c)
                    d[x * cn + c] = f[2 * x * cn + c];
        }
    }
    copyRowsTo(height - 1);
    destination = out;
    return true;
}

} // namespace

bool HalveImage(const cv::Mat& source, cv::Mat& destination, HalvingRoad road)
{
    return halve(source, destination, road, nullptr);
}

bool HalveAndCopyImage(const cv::Mat& source, cv::Mat& destination, cv::Mat& copy, HalvingRoad road)
{
    if (!halvable(source) || copy.size() != source.size() || copy.type() != source.type())
        return false;
    return halve(source, destination, road, &copy);
}
