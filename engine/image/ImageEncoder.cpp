#include "ImageEncoder.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

// A resolution a header can carry: a finite 1..65535 dots per inch.
bool HeaderCarries(float dpi) { return std::isfinite(dpi) && dpi >= 1.0f && dpi < 65536.0f; }

// The resolution as it goes into a JFIF header: the truncated dots per inch,
// or nothing for a value a header cannot carry.
std::optional<uint32_t> HeaderDpi(float dpi)
{
    if (!HeaderCarries(dpi))
        return std::nullopt;
    return static_cast<uint32_t>(dpi);
}

void PutLittle32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutBig16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void WriteBmpResolution(std::vector<uint8_t>& b, const ImageResolution& dpi)
{
    // BITMAPFILEHEADER (14 bytes), then the info header's pixels per metre.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return;
    // From the dots per inch as they are, fraction included: 300.7 dpi is
    // 11839 pixels per metre.
    const auto perMetre = [](float d) { return static_cast<uint32_t>(d * 10000.0 / 254.0 + 0.5); };
    if (HeaderCarries(dpi.horizontal))
        PutLittle32(b, 38, perMetre(dpi.horizontal));
    if (HeaderCarries(dpi.vertical))
        PutLittle32(b, 42, perMetre(dpi.vertical));
}

// The JFIF APP0 segment right after the start of image: units at 13,
// densities at 14 and 16. One is put in when the encoder wrote none.
void WriteJpegResolution(std::vector<uint8_t>& b, const ImageResolution& dpi)
{
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return;
    const bool jfif = b.size() >= 18 && b[2] == 0xFF && b[3] == 0xE0 && std::memcmp(&b[6], "JFIF", 5) == 0 &&
                      ((b[4] << 8) | b[5]) >= 16;
    if (!jfif) {
        static const uint8_t app0[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01,
                                       0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
        b.insert(b.begin() + 2, std::begin(app0), std::end(app0));
    }
    const auto h = HeaderDpi(dpi.horizontal);
    const auto v = HeaderDpi(dpi.vertical);
    if (!h || !v)
        return;
    b[13] = 1;
    PutBig16(b, 14, *h);
    PutBig16(b, 16, *v);
}

} // namespace

std::vector<uint8_t> encodeImage(const cv::Mat& image, int format, const ImageResolution& dpi)
{
    std::vector<uint8_t> bytes;
    if (image.empty() || image.data == nullptr)
        return bytes;
    const char* ext = nullptr;
    std::vector<int> params;
    switch (format) {
    case kImageFormatBmp: ext = ".bmp"; break;
    case kImageFormatJpeg:
        ext = ".jpg";
        params = {cv::IMWRITE_JPEG_QUALITY, 100};
        break;
    case kImageFormatPng:
        ext = ".png";
        params = {cv::IMWRITE_PNG_COMPRESSION, 9};
        break;
    case kImageFormatTiff: ext = ".tiff"; break;
    default: return bytes;
    }
    try {
        if (!cv::imencode(ext, image, bytes, params))
            bytes.clear();
    } catch (const cv::Exception&) {
        bytes.clear();
    }
    if (format == kImageFormatBmp)
        WriteBmpResolution(bytes, dpi);
    else if (format == kImageFormatJpeg)
        WriteJpegResolution(bytes, dpi);
    return bytes;
}

void deliverEncodedImages(RdMultipleImageCallback callback, void* context, int imageType, const cv::Mat& image,
                          int formatMask, const ImageResolution& dpi)
{
    if (callback == nullptr)
        return;
    for (const int bit : {kImageFormatBmp, kImageFormatJpeg, kImageFormatPng, kImageFormatTiff}) {
        if ((formatMask & bit) == 0)
            continue;
        std::vector<uint8_t> bytes = encodeImage(image, bit, dpi);
        callback(context, imageType, bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), bit);
    }
}

namespace {

// The 96-byte JP2 file header put in front of a bare codestream: signature,
// file type, JP2 header (image header, bits per component, the "colr"
// colour box) and the head of the codestream box, reaching to the end.
constexpr uint8_t kJp2Header[96] = {
    0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A,
    0x00, 0x00, 0x00, 0x14, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0x00, 0x00, 0x00, 0x00, 'j', 'p', '2', ' ',
    0x00, 0x00, 0x00, 0x38, 'j', 'p', '2', 'h',
    0x00, 0x00, 0x00, 0x16, 'i', 'h', 'd', 'r', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0xFF, 0x07, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x0B, 'b', 'p', 'c', 'c', 0x07, 0x07, 0x07,
    0x00, 0x00, 0x00, 0x0F, 'c', 'o', 'l', 'r', 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
    0x00, 0x00, 0x00, 0x00, 'j', 'p', '2', 'c'};
static_assert(sizeof kJp2Header == 96);

uint32_t Big(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The size an image's own header states, where it can be read without
// decoding: JPEG frame headers, a JPEG 2000 codestream's SIZ marker, PNG.
std::optional<cv::Size> StatedSize(const std::vector<uint8_t>& b)
{
    const size_t n = b.size();
    if (n >= 24 && std::memcmp(b.data(), "\x89PNG", 4) == 0)
        return cv::Size(static_cast<int>(std::min<uint32_t>(Big(&b[16], 4), INT32_MAX)),
                        static_cast<int>(std::min<uint32_t>(Big(&b[20], 4), INT32_MAX)));
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        size_t i = 2;
        while (i + 9 < n) {
            if (b[i] != 0xFF) {
                ++i;
                continue;
            }
            const uint8_t m = b[i + 1];
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
                return cv::Size(static_cast<int>(Big(&b[i + 7], 2)), static_cast<int>(Big(&b[i + 5], 2)));
            if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF) {
                i += m == 0xFF ? 1 : 2;
                continue;
            }
            i += 2 + Big(&b[i + 2], 2);
        }
        return std::nullopt;
    }
    // A codestream, bare or in a JP2 file: SOC then SIZ.
    for (size_t i = 0; i + 24 <= n; ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0x4F && b[i + 2] == 0xFF && b[i + 3] == 0x51) {
            const uint8_t* siz = &b[i + 4];
            const uint32_t xs = Big(siz + 4, 4), ys = Big(siz + 8, 4), xo = Big(siz + 12, 4), yo = Big(siz + 16, 4);
            const uint32_t w = xs > xo ? xs - xo : 0, h = ys > yo ? ys - yo : 0;
            return cv::Size(static_cast<int>(std::min<uint32_t>(w, INT32_MAX)),
                            static_cast<int>(std::min<uint32_t>(h, INT32_MAX)));
        }
    }
    return std::nullopt;
}

bool FitsFace(const cv::Size& s) { return s.width <= kMaxFaceImageSide && s.height <= kMaxFaceImageSide; }

cv::Mat Decode(const std::vector<uint8_t>& bytes)
{
    const auto stated = StatedSize(bytes);
    if (stated && !FitsFace(*stated))
        return cv::Mat();
    cv::Mat image;
    try {
        image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
    if (image.empty() || !FitsFace(image.size()))
        return cv::Mat();
    return image;
}

} // namespace

cv::Mat decodeFaceImage(const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr || count == 0)
        return cv::Mat();
    std::vector<uint8_t> data(bytes, bytes + count);
    cv::Mat image = Decode(data);
    if (!image.empty())
        return image;
    data.insert(data.begin(), std::begin(kJp2Header), std::end(kJp2Header));
    return Decode(data);
}
