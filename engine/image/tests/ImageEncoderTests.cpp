// The encoder's formats and header resolutions, delivery by format mask, two
// threads encoding at once, and the chip face decoder on every kind of input.
#include "ImageEncoder.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// Blue rises by 20 per column and green by 20 per row, with red fixed at 90. The casts wrap past
// 255, so from 13 columns or rows on, the values repeat modulo 256.
cv::Mat TestImage(int rows = 10, int cols = 10)
{
    cv::Mat m(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 20), 90);
    return m;
}

// Reads an unsigned 32-bit little-endian value at byte offset at. The top byte is cast first so
// its shift stays within uint32_t.
uint32_t Little32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

} // namespace

TEST(ImageEncoder, bmp_carries_pixels_per_metre)
{
    // BMP header offsets 38 and 42 hold pixels per metre. 300 dpi ÷ 0.0254 m = 11811.02, written
    // as 11811, and 600 dpi gives 23622.
    const auto b = encodeImage(TestImage(), kImageFormatBmp, {300.0f, 600.0f});
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(Little32(b, 38), 11811u);
    EXPECT_EQ(Little32(b, 42), 23622u);
    // The fraction of a dot per inch counts.
    const auto fine = encodeImage(TestImage(), kImageFormatBmp, {300.7f, 1.0f});
    EXPECT_EQ(Little32(fine, 38), 11839u);
    EXPECT_EQ(Little32(fine, 42), 39u);
    const cv::Mat back = cv::imdecode(b, cv::IMREAD_COLOR);
    EXPECT_EQ(cv::norm(back, TestImage(), cv::NORM_INF), 0);
}

TEST(ImageEncoder, jpeg_carries_dots_per_inch_in_its_jfif_header)
{
    // In the JFIF segment, byte 13 is the unit (1 for dots per inch) and bytes 14–15 and 16–17 are
    // big-endian densities. 0x012C is 300, so 300.7 dpi is truncated here, unlike the BMP
    // rounding.
    const auto b = encodeImage(TestImage(), kImageFormatJpeg, {300.7f, 300.7f});
    ASSERT_GE(b.size(), 18u);
    EXPECT_EQ(std::memcmp(&b[6], "JFIF", 5), 0);
    EXPECT_EQ(b[13], 1);
    EXPECT_EQ(b[14], 0x01);
    EXPECT_EQ(b[15], 0x2C);
    EXPECT_EQ(b[16], 0x01);
    EXPECT_EQ(b[17], 0x2C);
    EXPECT_FALSE(cv::imdecode(b, cv::IMREAD_COLOR).empty());
}

TEST(ImageEncoder, a_resolution_that_is_no_number_of_1_to_65535_is_not_written)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const cv::Mat image = TestImage();
    // Encodings without a resolution are the reference. Every invalid value must give the same
    // length and the same header fields as these.
    const auto plainBmp = encodeImage(image, kImageFormatBmp, {});
    const auto plainJpeg = encodeImage(image, kImageFormatJpeg, {});
    for (const float bad : {nan, inf, -inf, 0.0f, 0.5f, -300.0f, 65536.0f, 1e30f}) {
        SCOPED_TRACE(bad);
        const auto bmp = encodeImage(image, kImageFormatBmp, {bad, bad});
        ASSERT_EQ(bmp.size(), plainBmp.size());
        EXPECT_EQ(Little32(bmp, 38), Little32(plainBmp, 38));
        EXPECT_EQ(Little32(bmp, 42), Little32(plainBmp, 42));
        const auto jpeg = encodeImage(image, kImageFormatJpeg, {bad, bad});
        ASSERT_EQ(jpeg.size(), plainJpeg.size());
        EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.begin() + 18, plainJpeg.begin()));
        EXPECT_FALSE(cv::imdecode(jpeg, cv::IMREAD_COLOR).empty());
    }
    // 65535.9 truncates to 65535, the largest value that fits, so it is written as 0xFFFF; 1.0
    // gives a low Ydensity byte of 1.
    const auto edge = encodeImage(image, kImageFormatJpeg, {65535.9f, 1.0f});
    EXPECT_EQ(edge[14], 0xFF);
    EXPECT_EQ(edge[15], 0xFF);
    EXPECT_EQ(edge[17], 1);
}

TEST(ImageEncoder, formats_and_refusals)
{
    const cv::Mat image = TestImage();
    const auto png = encodeImage(image, kImageFormatPng, {300, 300});
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
    const auto tiff = encodeImage(image, kImageFormatTiff, {300, 300});
    ASSERT_GE(tiff.size(), 4u);
    EXPECT_TRUE(tiff[0] == 'I' || tiff[0] == 'M');
    EXPECT_EQ(cv::norm(cv::imdecode(tiff, cv::IMREAD_COLOR), image, cv::NORM_INF), 0);
    // Each of these gives an empty result: 0, -1, 16, and 3, which sets the two format bits 1 and
    // 2 at once. An empty image does too.
    for (const int format : {0, 3, 16, -1})
        EXPECT_TRUE(encodeImage(image, format, {}).empty()) << format;
    EXPECT_TRUE(encodeImage(cv::Mat(), kImageFormatPng, {}).empty());
}

namespace {

// Records every callback in order: the format bit, the byte count and whether bytes was null, plus
// the last image type passed.
struct Delivered {
    std::vector<int> bits;
    std::vector<int> counts;
    std::vector<bool> nulls;
    int type = -1;
};

void OnImage(void* context, int imageType, uint8_t* bytes, int count, int formatBit)
{
    auto* d = static_cast<Delivered*>(context);
    d->type = imageType;
    d->bits.push_back(formatBit);
    d->counts.push_back(count);
    d->nulls.push_back(bytes == nullptr);
}

} // namespace

TEST(ImageEncoder, a_mask_delivers_each_format_in_bit_order)
{
    Delivered d;
    // Mask 0x5 sets bits 1 and 4, so two deliveries arrive, lowest bit first, and image type 2 is
    // passed through.
    deliverEncodedImages(OnImage, &d, 2, TestImage(), 0x5, {300, 300});
    EXPECT_EQ(d.bits, (std::vector<int>{1, 4}));
    EXPECT_EQ(d.type, 2);
    EXPECT_GT(d.counts[0], 0);

    Delivered none;
    deliverEncodedImages(OnImage, &none, 1, TestImage(), 0, {300, 300});
    EXPECT_TRUE(none.bits.empty());

    Delivered failed;
    // An empty image cannot be encoded, yet each of the four masked formats is still delivered,
    // with null bytes and count 0.
    deliverEncodedImages(OnImage, &failed, 1, cv::Mat(), 0xF, {300, 300});
    EXPECT_EQ(failed.bits, (std::vector<int>{1, 2, 4, 8}));
    EXPECT_EQ(failed.counts, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(failed.nulls, (std::vector<bool>{true, true, true, true}));
}

TEST(ImageEncoder, two_threads_encode_at_once)
{
    const cv::Mat a = TestImage(200, 300), b = TestImage(120, 80);
    // The references are made before the threads start. Each thread writes only its own counter,
    // so the counts do not race.
    const auto refA = encodeImage(a, kImageFormatJpeg, {300, 300});
    const auto refB = encodeImage(b, kImageFormatPng, {200, 200});
    int badA = 0, badB = 0;
    std::thread ta([&] {
        for (int i = 0; i < 40; ++i)
            badA += encodeImage(a, kImageFormatJpeg, {300, 300}) != refA;
    });
    std::thread tb([&] {
        for (int i = 0; i < 40; ++i)
            badB += encodeImage(b, kImageFormatPng, {200, 200}) != refB;
    });
    ta.join();
    tb.join();
    EXPECT_EQ(badA, 0);
    EXPECT_EQ(badB, 0);
}

namespace {

std::vector<uint8_t> Jp2Of(const cv::Mat& image)
{
    std::vector<uint8_t> b;
    EXPECT_TRUE(cv::imencode(".jp2", image, b));
    return b;
}

// The codestream of a JP2 file: from its start-of-codestream marker on.
std::vector<uint8_t> CodestreamOf(const std::vector<uint8_t>& jp2)
{
    // Looks for the start-of-codestream marker FF 4F directly followed by the SIZ marker FF 51 and
    // returns an empty vector if the pair is absent.
    for (size_t i = 0; i + 4 <= jp2.size(); ++i)
        if (jp2[i] == 0xFF && jp2[i + 1] == 0x4F && jp2[i + 2] == 0xFF && jp2[i + 3] == 0x51)
            return std::vector<uint8_t>(jp2.begin() + static_cast<long>(i), jp2.end());
    return {};
}

} // namespace

TEST(FaceImageDecoder, every_kind_of_chip_bytes)
{
    const cv::Mat face = TestImage(64, 48);
    const auto jpeg = encodeImage(face, kImageFormatJpeg, {});
    const auto jp2 = Jp2Of(face);
    const auto bare = CodestreamOf(jp2);
    ASSERT_FALSE(bare.empty());
    // garbage holds a fixed byte pattern that is not an image.
    std::vector<uint8_t> garbage(500);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    // Each truncation keeps only the first 40 or 30 bytes, so the data ends early.
    const std::vector<uint8_t> truncatedJpeg(jpeg.begin(), jpeg.begin() + 40);
    const std::vector<uint8_t> truncatedBare(bare.begin(), bare.begin() + 30);

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool decodes;
    } cases[] = {
        {"jpeg", &jpeg, true},          {"jp2 file", &jp2, true},
        {"bare codestream", &bare, true}, {"garbage", &garbage, false},
        {"truncated jpeg", &truncatedJpeg, false}, {"truncated codestream", &truncatedBare, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image;
        // No input may throw: failure shows as an empty matrix, and each success is a 64 × 48
        // three-channel image, whatever the container.
        EXPECT_NO_THROW(image = decodeFaceImage(c.bytes->data(), c.bytes->size()));
        EXPECT_EQ(!image.empty(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(image.size(), face.size());
            EXPECT_EQ(image.type(), CV_8UC3);
        }
    }
    // A null pointer with length 0 gives an empty matrix.
    EXPECT_TRUE(decodeFaceImage(nullptr, 0).empty());
}

TEST(FaceImageDecoder, a_header_over_4096_each_way_is_refused)
{
    // A JPEG and a codestream whose headers claim 5000 x 100: their sizes
    // are rewritten in a small valid image.
    auto jpeg = encodeImage(TestImage(16, 16), kImageFormatJpeg, {});
    // After the first SOF0 marker FF C0 come the length (2 bytes), precision (1), height (2) and
    // width (2). Bytes i+7 and i+8 therefore set the width to 5000.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 7] = 5000 >> 8;
            jpeg[i + 8] = 5000 & 0xFF;
            break;
        }
    EXPECT_TRUE(decodeFaceImage(jpeg.data(), jpeg.size()).empty());

    auto bare = CodestreamOf(Jp2Of(TestImage(64, 64)));
    ASSERT_GE(bare.size(), 24u);
    // SIZ: Xsiz at 8 from the SOC marker.
    bare[8] = 0;
    bare[9] = 0;
    bare[10] = 0x13;
    bare[11] = 0x88;
    EXPECT_TRUE(decodeFaceImage(bare.data(), bare.size()).empty());

    // The largest accepted size decodes.
    const auto big = encodeImage(cv::Mat(4096, 8, CV_8UC3, cv::Scalar(1, 2, 3)), kImageFormatPng, {});
    EXPECT_EQ(decodeFaceImage(big.data(), big.size()).rows, 4096);
}
