#include "FrameStoreCopies.h"

#include "FrameStores.h"
#include "ImageHalving.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

#include "VectorInstructions.h"

cv::Mat colourStoreMat()
{
    return cv::Mat(FrameStores::kHeight, FrameStores::kWidth, CV_8UC3, FrameStores::Instance().Colour(),
                   FrameStores::kColourStride);
}

cv::Mat colourStoreView()
{
    // The store's pixels are only read through this header.
    return cv::Mat(FrameStores::kHeight, FrameStores::kWidth, CV_8UC3,
                   const_cast<uint8_t*>(FrameStores::Instance().ColourToRead()), FrameStores::kColourStride);
}

cv::Mat colourStoreRegion(int rows, int columns)
{
    rows = std::clamp(rows, 0, FrameStores::kHeight);
    columns = std::clamp(columns, 0, FrameStores::kWidth);
    const cv::Mat store(FrameStores::kHeight, FrameStores::kWidth, CV_8UC3,
                        FrameStores::Instance().ColourToWrite(rows, columns), FrameStores::kColourStride);
    return store(cv::Rect(0, 0, columns, rows));
}

cv::Mat greyStoreMat()
{
    return cv::Mat(FrameStores::kHeight, FrameStores::kWidth, CV_8UC1, FrameStores::Instance().Grey(),
                   FrameStores::kGreyStride);
}

cv::Mat copyStoreRegionToMat(int firstColumn, int firstRow, int width, int height)
{
    const cv::Rect region = cv::Rect(firstColumn, firstRow, std::max(width, 0), std::max(height, 0)) &
                            cv::Rect(0, 0, FrameStores::kWidth, FrameStores::kHeight);
    if (region.empty())
        return cv::Mat();
    return colourStoreView()(region).clone();
}

namespace {

// The region of the colour store cut to it, and `into` ready to take its
// pixels (its own when no other matrix shares them and they fit); an empty
// region empties `into`.
cv::Rect prepareRegionCopy(int firstColumn, int firstRow, int width, int height, cv::Mat& into)
{
    const cv::Rect region = cv::Rect(firstColumn, firstRow, std::max(width, 0), std::max(height, 0)) &
                            cv::Rect(0, 0, FrameStores::kWidth, FrameStores::kHeight);
    if (region.empty()) {
        into.release();
        return region;
    }
    // Pixels another matrix shares are left to it.
    if (into.u == nullptr || into.u->refcount != 1 || into.size() != region.size() || into.type() != CV_8UC3 ||
        !into.isContinuous())
        into = cv::Mat(region.size(), CV_8UC3);
    return region;
}

} // namespace

void copyStoreRegionInto(int firstColumn, int firstRow, int width, int height, cv::Mat& into)
{
    const cv::Rect region = prepareRegionCopy(firstColumn, firstRow, width, height, into);
    if (!region.empty())
        colourStoreView()(region).copyTo(into);
}

void copyStoreRegionHalving(int firstColumn, int firstRow, int width, int height, cv::Mat& into, cv::Mat& halved)
{
    const cv::Rect region = prepareRegionCopy(firstColumn, firstRow, width, height, into);
    if (!region.empty() && HalveAndCopyImage(colourStoreView()(region), halved, into))
        return;
    if (!region.empty())
        colourStoreView()(region).copyTo(into);
    halved.release();
}

cv::Mat copyStoreToMat(int rows, int columns) { return copyStoreRegionToMat(0, 0, columns, rows); }

cv::Mat copyGreyToMat(int rows, int columns)
{
    const cv::Rect region =
        cv::Rect(0, 0, std::max(columns, 0), std::max(rows, 0)) & cv::Rect(0, 0, FrameStores::kWidth, FrameStores::kHeight);
    if (region.empty())
        return cv::Mat();
    return greyStoreMat()(region).clone();
}

void writeImageToStores(const cv::Mat& image)
{
    if (image.empty() || image.depth() != CV_8U) {
        completeStoresFromGrey(0, 0);
        return;
    }
    // The image's pixels, and zero in the rest of both stores.
    const int channel = std::min(1, image.channels() - 1);
    const int rows = std::min(image.rows, FrameStores::kHeight);
    const int cols = std::min(image.cols, FrameStores::kWidth);
    if (rows > 0 && cols > 0) {
        const cv::Rect area(0, 0, cols, rows);
        cv::Mat grey = greyStoreMat()(area);
        if (image.channels() == 1)
            image(area).copyTo(grey);
        else
            cv::extractChannel(image(area), grey, channel);
    }
    completeStoresFromGrey(rows, cols);
}

namespace {

// Whether a road takes the AVX2 instructions: the widest, where the
// processor has them.
bool widestRoad(StoreRoad road)
{
#if defined(TARSEL_AVX2)
    return road == StoreRoad::Widest && ProcessorHasAvx2();
#else
    static_cast<void>(road);
    return false;
#endif
}

#if defined(TARSEL_AVX2)
// Grey row `grey` of `columns` pixels spread into the three channels of
// `colour`, sixteen pixels a time.
__attribute__((target("avx2"))) void spreadGreyRow(const uint8_t* grey, uint8_t* colour, int columns)
{
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    int x = 0;
    for (; x + 16 <= columns; x += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + 3 * x), _mm_shuffle_epi8(g, first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + 3 * x + 16), _mm_shuffle_epi8(g, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + 3 * x + 32), _mm_shuffle_epi8(g, third));
    }
    for (; x < columns; ++x)
        colour[3 * x] = colour[3 * x + 1] = colour[3 * x + 2] = grey[x];
}
#endif

} // namespace

void completeStoresFromGrey(int rows, int columns, StoreRoad road)
{
    FrameStores& stores = FrameStores::Instance();
    rows = std::clamp(rows, 0, FrameStores::kHeight);
    const int cols = rows > 0 ? std::clamp(columns, 0, FrameStores::kWidth) : 0;
    if (cols == 0)
        rows = 0;
    uint8_t* const grey = stores.Grey();
    const cv::Rect area(0, 0, cols, rows);
    if (road == StoreRoad::Plain) {
        // The image whole, then every byte of the rest of both stores; the
        // colour store's rest is then clear however it was written.
        if (rows > 0) {
            cv::Mat into = colourStoreMat()(area);
            cv::cvtColor(greyStoreMat()(area), into, cv::COLOR_GRAY2BGR);
        }
        uint8_t* const colour = stores.Colour();
        for (int y = 0; y < rows; ++y) {
            std::memset(grey + static_cast<size_t>(y) * FrameStores::kGreyStride + cols, 0,
                        FrameStores::kGreyStride - static_cast<size_t>(cols));
            std::memset(colour + static_cast<size_t>(y) * FrameStores::kColourStride + 3 * cols, 0,
                        FrameStores::kColourStride - 3 * static_cast<size_t>(cols));
        }
        std::memset(colour + static_cast<size_t>(rows) * FrameStores::kColourStride, 0,
                    FrameStores::kColourBytes - static_cast<size_t>(rows) * FrameStores::kColourStride);
    }
    // The colour store's rest: only what was written there since it was
    // last cleared.
    stores.ClearColourBeyond(rows, cols);
    if (road != StoreRoad::Plain) {
        uint8_t* const colour = stores.ColourToWrite(rows, cols);
        const bool spread = widestRoad(road);
        if (rows > 0 && !spread) {
            const cv::Mat colourStore(FrameStores::kHeight, FrameStores::kWidth, CV_8UC3, colour,
                                      FrameStores::kColourStride);
            cv::Mat into = colourStore(area);
            cv::cvtColor(greyStoreMat()(area), into, cv::COLOR_GRAY2BGR);
        }
        for (int y = 0; y < rows; ++y) {
            uint8_t* const greyRow = grey + static_cast<size_t>(y) * FrameStores::kGreyStride;
#if defined(TARSEL_AVX2)
            // Each row whole while it is at hand.
            if (spread)
                spreadGreyRow(greyRow, colour + static_cast<size_t>(y) * FrameStores::kColourStride, cols);
#endif
            std::memset(greyRow + cols, 0, FrameStores::kGreyStride - static_cast<size_t>(cols));
        }
    }
    std::memset(grey + static_cast<size_t>(rows) * FrameStores::kGreyStride, 0,
                FrameStores::kGreyBytes - static_cast<size_t>(rows) * FrameStores::kGreyStride);
}

namespace {

#if defined(TARSEL_AVX2)
// The first of `columns` pixels of row `from` reversed into `to`, 32 at a
// time while whole ones remain: how many.
__attribute__((target("avx2"))) int reverse32(const uint8_t* from, uint8_t* to, int columns)
{
    const __m256i backwards = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12,
                                               11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    int x = 0;
    for (; x + 32 <= columns; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + columns - x - 32));
        // Each half reversed, then the halves swapped.
        const __m256i reversed = _mm256_shuffle_epi8(v, backwards);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_permute2x128_si256(reversed, reversed, 1));
    }
    return x;
}
#endif

// Row `from` of `columns` pixels written reversed into `to` (another row):
// 32 pixels at a time on the widest road, then eight at a time, their byte
// order swapped.
void reverseRow(const uint8_t* from, uint8_t* to, int columns, bool widest)
{
    int x = 0;
#if defined(TARSEL_AVX2)
    if (widest)
        x = reverse32(from, to, columns);
#else
    static_cast<void>(widest);
#endif
    for (; x + 8 <= columns; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, from + columns - x - 8, sizeof eight);
        eight = __builtin_bswap64(eight);
        std::memcpy(to + x, &eight, sizeof eight);
    }
    for (; x < columns; ++x)
        to[x] = from[columns - 1 - x];
}

} // namespace

void turnGreyStore180(int rows, int columns, StoreRoad road)
{
    rows = std::min(rows, FrameStores::kHeight);
    columns = std::min(columns, FrameStores::kWidth);
    if (rows <= 0 || columns <= 0)
        return;
    const bool widest = widestRoad(road);
    // In place: each row swapped with its mirror row, both reversed; the
    // middle row of an odd count reversed on its own.
    uint8_t* const grey = FrameStores::Instance().Grey();
    uint8_t kept[FrameStores::kWidth];
    for (int y = 0; y <= (rows - 1) / 2; ++y) {
        uint8_t* const upper = grey + static_cast<size_t>(y) * FrameStores::kGreyStride;
        uint8_t* const lower = grey + static_cast<size_t>(rows - 1 - y) * FrameStores::kGreyStride;
        std::memcpy(kept, upper, static_cast<size_t>(columns));
        if (lower != upper)
            reverseRow(lower, upper, columns, widest);
        reverseRow(kept, lower, columns, widest);
    }
}

void turnImage180(const cv::Mat& image, cv::Mat& turned, StoreRoad road)
{
    if (image.type() != CV_8UC1 || image.dims != 2 || image.empty()) {
        cv::flip(image, turned, -1);
        return;
    }
    const bool widest = widestRoad(road);
    cv::Mat out(image.size(), CV_8UC1);
    for (int y = 0; y < image.rows; ++y)
        reverseRow(image.ptr<uint8_t>(image.rows - 1 - y), out.ptr<uint8_t>(y), image.cols, widest);
    turned = out;
}
