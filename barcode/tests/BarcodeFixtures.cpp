/*
 * Builds test frames for the barcode decoder. DrawCode rasterises a zxing-cpp symbol upright at a
 * whole number of pixels per module. PlaceCode copies that symbol's ink into a 1280 x 960 grey
 * frame whose rows lie kFramePitch bytes apart, turned by a quarter turn and placed by rule.
 * MakeFrame chains the two for the fixture table; RenderFrame instead warps the code by any angle
 * and shear onto synthetic paper with photo degradations. LoadRealImages and RealFrame paste
 * stored photos into a dark frame. Each frame builder returns a fresh buffer, and the only lasting
 * state is the two static tables.
 */
#include "BarcodeFixtures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace barcodetest {

using ZXing::BarcodeFormat;

// Built once on first call and returned by reference, so callers may keep the reference. Each
// symbologyId and letter pair matches what CodeLetter gives for that id. The Codabar entry expects
// the contents without their first and last letters.
const std::vector<Fixture>& Fixtures()
{
    static const std::vector<Fixture> fixtures = {
        {"pdf417_boarding_pass", BarcodeFormat::PDF417,
         "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100",
         "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100", 5, 'r'},
        {"qr", BarcodeFormat::QRCode, "TARSEL QR 0042", "TARSEL QR 0042", 2, 's'},
        {"datamatrix", BarcodeFormat::DataMatrix, "DM-TAG 2026 ABCDEFGHIJ", "DM-TAG 2026 ABCDEFGHIJ", 1, 'w'},
        {"code128", BarcodeFormat::Code128, "CODE128-Test", "CODE128-Test", 13, 'j'},
        {"code39", BarcodeFormat::Code39, "CODE39 TEST", "CODE39 TEST", 10, 'b'},
        {"ean13", BarcodeFormat::EAN13, "4006381333931", "4006381333931", 17, 'd'},
        {"itf", BarcodeFormat::ITF, "12345678901231", "12345678901231", 11, 'e'},
        {"codabar", BarcodeFormat::Codabar, "A40156B", "40156", 12, 'a'},
    };
    return fixtures;
}

// White (0xFF) everywhere, including the pitch bytes past kFrameWidth at the end of each row.
std::vector<uint8_t> BlankFrame() { return std::vector<uint8_t>(size_t{kFramePitch} * kFrameHeight, 0xFF); }

CodeImage DrawCode(BarcodeFormat format, const std::string& contents, int module, int barHeight)
{
    // Margin 0 puts the symbol's first module on pixel 0, so the quiet zone is left to the caller.
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(0).encode(contents, 0, 0);
    // Linear codes keep only row 0 of the matrix and stretch it to barHeight rows, while 2D codes
    // are scaled on both axes.
    const bool linear = (ZXing::BarcodeFormats(BarcodeFormat::LinearCodes)).testFlag(format);
    CodeImage code;
    code.width = m.width() * module;
    // For example, an 18 x 18 matrix at module 3 gives 54 x 54 pixels. A linear code ignores
    // module for its height and is barHeight pixels tall.
    code.height = linear ? barHeight : m.height() * module;
    code.pixels.assign(static_cast<size_t>(code.width) * static_cast<size_t>(code.height), 0xFF);
    for (int y = 0; y < code.height; ++y) {
        const int my = linear ? 0 : y / module;
        for (int x = 0; x < code.width; ++x)
            if (m.get(x / module, my))
                code.pixels[static_cast<size_t>(y) * static_cast<size_t>(code.width) + static_cast<size_t>(x)] = 0;
    }
    return code;
}

// Every check runs before any pixel is written, which is what leaves the frame untouched when the
// code does not fit.
bool PlaceCode(std::vector<uint8_t>& frame, const CodeImage& code, const Placement& p)
{
    // Only quarter turns are drawn, and a frame shorter than pitch times height is refused rather
    // than written past.
    if (p.turn % 90 != 0 || frame.size() < size_t{kFramePitch} * kFrameHeight)
        return false;
    // Folds negative and large turns into 0 to 359. For example, -90 gives (-90 + 360) % 360 =
    // 270.
    const int turn = ((p.turn % 360) + 360) % 360;
    const bool sideways = turn == 90 || turn == 270;
    // A quarter turn either way swaps the footprint, so the place rules below use the turned width
    // and height.
    const int w = sideways ? code.height : code.width;
    const int h = sideways ? code.width : code.height;
    // Example: a 54-pixel square with margin 16 at BottomRight lands at left 1280 - 16 - 54 = 1210
    // and top 960 - 16 - 54 = 890.
    const int right = kFrameWidth - p.margin - w;
    const int bottom = kFrameHeight - p.margin - h;
    const int midX = (kFrameWidth - w) / 2;
    const int midY = (kFrameHeight - h) / 2;
    int left = 0, top = 0;
    switch (p.place) {
    case Place::Centre: left = midX; top = midY; break;
    case Place::TopLeft: left = p.margin; top = p.margin; break;
    case Place::TopRight: left = right; top = p.margin; break;
    case Place::BottomLeft: left = p.margin; top = bottom; break;
    case Place::BottomRight: left = right; top = bottom; break;
    case Place::TopEdge: left = midX; top = p.margin; break;
    case Place::BottomEdge: left = midX; top = bottom; break;
    case Place::LeftEdge: left = p.margin; top = midY; break;
    case Place::RightEdge: left = right; top = midY; break;
    case Place::At: left = p.x; top = p.y; break;
    }
    // Place::At or a large margin can push the code outside the frame, and such a code is rejected
    // here before drawing.
    if (left < 0 || top < 0 || left + w > kFrameWidth || top + h > kFrameHeight)
        return false;
    for (int y = 0; y < code.height; ++y)
        for (int x = 0; x < code.width; ++x) {
            // Paper pixels are skipped, so the frame's own content shows between the bars and
            // p.ink is the only value written.
            if (code.pixels[static_cast<size_t>(y) * static_cast<size_t>(code.width) + static_cast<size_t>(x)] != 0)
                continue;
            int fx = x, fy = y;  // in the turned code
            // Maps a code pixel to its place in the turned image. At 90 the code's top-left pixel
            // goes to the top-right, which is a clockwise turn in a y-down frame.
            switch (turn) {
            case 90: fx = code.height - 1 - y; fy = x; break;
            case 180: fx = code.width - 1 - x; fy = code.height - 1 - y; break;
            case 270: fx = y; fy = code.width - 1 - x; break;
            default: break;
            }
            frame[static_cast<size_t>(top + fy) * kFramePitch + static_cast<size_t>(left + fx)] = p.ink;
        }
    return true;
}

// Draws the code 180 pixels in from a side and 150 from the top or bottom, never centred.
std::vector<uint8_t> MakeFrame(const Fixture& fixture, bool turned180)
{
    const bool linear = (ZXing::BarcodeFormats(BarcodeFormat::LinearCodes)).testFlag(fixture.format);
    // Linear codes and PDF417 get 2 pixels per module and the other 2D codes 4; linear bars are
    // 120 pixels long.
    const int module = linear || fixture.format == BarcodeFormat::PDF417 ? 2 : 4;
    const CodeImage code = DrawCode(fixture.format, fixture.contents, module, 120);
    Placement p;
    p.place = Place::At;
    // When turned, the code moves to the opposite corner: its right edge lies 180 pixels from the
    // frame's right and its bottom 150 pixels from the frame's bottom.
    p.x = turned180 ? kFrameWidth - 180 - code.width : 180;
    p.y = turned180 ? kFrameHeight - 150 - code.height : 150;
    p.turn = turned180 ? 180 : 0;
    std::vector<uint8_t> frame = BlankFrame();
    // A fixture too large for the frame throws instead of yielding a partial frame.
    if (!PlaceCode(frame, code, p))
        throw std::runtime_error("fixture does not fit the frame");
    return frame;
}

// userData must be the std::vector<Report> registered with the callback. The text is copied into
// the Report, so the caller's buffer need only live for the call.
void CollectReport(void* userData, int32_t symbology, const char* text)
{
    static_cast<std::vector<Report>*>(userData)->push_back({symbology, text});
}

// Any id not listed gives a space, including 0, 4, 7 to 9 and anything above 18.
char CodeLetter(int id)
{
    switch (id) {
    case 1: return 'w';
    case 2: return 's';
    case 3: return 'z';
    case 5: return 'r';
    case 6: return 'R';
    case 10: return 'b';
    case 11: return 'e';
    case 12: return 'a';
    case 13: return 'j';
    case 14: return 'i';
    case 15: return 'c';
    case 16: return 'E';
    case 17: return 'd';
    case 18: return 'D';
    default: return ' ';
    }
}

namespace {

constexpr double kPi = 3.14159265358979323846;
// Grey levels of untextured paper and of full ink in RenderFrame; textured paper uses its own
// level of 205.
constexpr int kRenderPaper = 225;
constexpr int kRenderInk = 35;

// A deterministic stream of uniform numbers in [0, 1).
struct Uniform {
    // The whole generator state. The same starting value always yields the same sequence, so a
    // seed reproduces the same paper.
    uint64_t state;
    double operator()()
    {
        // A 64-bit linear congruential step; unsigned overflow wraps modulo 2^64 by definition.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits divided by 2^53 (9007199254740992) fill a double's mantissa exactly,
        // giving values in [0, 1).
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// Paper: grain of about `grain` grey levels around `level`, and for a
// textured sheet slow shading and fibres.
cv::Mat Paper(uint64_t seed, bool textured)
{
    // All draws below come from this one stream in a fixed order, so reordering them changes the
    // paper for every seed.
    Uniform next{seed * 2654435761ULL + 1};
    cv::Mat paper(kFrameHeight, kFrameWidth, CV_32F);
    // Plain paper uses level 225 with grain 3; textured paper uses level 205 with grain 6.
    const double level = textured ? 205 : kRenderPaper, grain = textured ? 6 : 3;
    // Three uniforms minus 1.5 lie in [-1.5, 1.5) with a standard deviation of 0.5. Times 2 *
    // grain, the noise has a standard deviation of grain and stays within 3 * grain, so plain
    // paper stays within 225 +- 9.
    for (int y = 0; y < paper.rows; ++y)
        for (int x = 0; x < paper.cols; ++x)
            paper.at<float>(y, x) = static_cast<float>(level + grain * 2 * (next() + next() + next() - 1.5));
    if (textured) {
        // A 12 x 16 grid of offsets within +-12, scaled up cubically to the frame, gives slow
        // shading across it.
        cv::Mat coarse(12, 16, CV_32F);
        for (int y = 0; y < coarse.rows; ++y)
            for (int x = 0; x < coarse.cols; ++x)
                coarse.at<float>(y, x) = static_cast<float>(24 * (next() - 0.5));
        cv::Mat shade;
        cv::resize(coarse, shade, paper.size(), 0, 0, cv::INTER_CUBIC);
        paper += shade;
        // Adds 150 antialiased fibres, each ending up to 40 pixels from its start in each
        // direction, with grey levels from 150 to 190.
        for (int i = 0; i < 150; ++i) {
            const cv::Point a(static_cast<int>(next() * kFrameWidth), static_cast<int>(next() * kFrameHeight));
            const cv::Point b(a.x + static_cast<int>(80 * (next() - 0.5)), a.y + static_cast<int>(80 * (next() - 0.5)));
            cv::line(paper, a, b, cv::Scalar(150 + 40 * next()), 1, cv::LINE_AA);
        }
    }
    return paper;
}

} // namespace

const std::vector<std::string>& RectangularContents()
{
    static const std::vector<std::string> contents = {
        "TARSEL-BAG",
        "TARSEL-BAG-TAG-D",
        "TARSEL-BAG-TAG-DATAMATRIX-RECTANGLE-SYM",
        "TARSEL-BAG-TAG-DATAMATRIX-RECTANGLE-SYMBOL-TEST-ABCDEFGHIJ",
    };
    return contents;
}

std::vector<uint8_t> RenderFrame(const Rendering& r)
{
    // The bar height of 120 applies only to linear codes.
    const CodeImage code = DrawCode(r.format, r.contents, r.module, 120);
    // The ink, with a quiet zone of two modules around it.
    const int quiet = 2 * r.module;
    // A float coverage mask: 1 where there is ink, 0 for paper and the quiet zone.
    cv::Mat ink(code.height + 2 * quiet, code.width + 2 * quiet, CV_32F, cv::Scalar(0));
    for (int y = 0; y < code.height; ++y)
        for (int x = 0; x < code.width; ++x)
            ink.at<float>(y + quiet, x + quiet) =
                code.pixels[static_cast<size_t>(y) * static_cast<size_t>(code.width) + static_cast<size_t>(x)] == 0 ? 1.0f
                                                                                                                      : 0.0f;
    // Shear about the code's middle, turn, and move to the place.
    const double c = std::cos(r.angle * kPi / 180), s = std::sin(r.angle * kPi / 180);
    // The mask's centre, which the transform sends to (centreX, centreY).
    const double cx = ink.cols / 2.0, cy = ink.rows / 2.0;
    // The matrix is rotation times shear [[1, shear], [0, 1]], so rows are shifted sideways first
    // and the result is then turned. With y pointing down, a positive angle turns clockwise.
    const cv::Matx23d m(c, c * r.shear - s, 0, s, s * r.shear + c, 0);
    cv::Matx23d full = m;
    // The translation makes the centre land exactly: centreX minus where the linear part alone
    // puts (cx, cy).
    full(0, 2) = r.centreX - (m(0, 0) * cx + m(0, 1) * cy);
    full(1, 2) = r.centreY - (m(1, 0) * cx + m(1, 1) * cy);
    // If any corner of the padded mask lands outside the frame, the rendering is refused with an
    // empty vector, so callers must test for empty.
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(ink.cols, 0), cv::Point2d(0, ink.rows),
                                     cv::Point2d(ink.cols, ink.rows)}) {
        const double x = full(0, 0) * corner.x + full(0, 1) * corner.y + full(0, 2);
        const double y = full(1, 0) * corner.x + full(1, 1) * corner.y + full(1, 2);
        if (x < 0 || y < 0 || x > kFrameWidth || y > kFrameHeight)
            return {};
    }
    cv::Mat placed;
    // Bilinear sampling leaves fractional coverage along edges. Everything outside the mask is 0,
    // meaning no ink.
    cv::warpAffine(ink, placed, cv::Mat(full), cv::Size(kFrameWidth, kFrameHeight), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat image = Paper(r.seed, r.look == Look::Texture);
    // Blends each pixel by its coverage. Coverage 1 gives ink 35, 0 leaves the paper, and 0.5 on
    // plain paper gives about (225 + 35) / 2 = 130.
    image = image.mul(1 - placed) + placed * kRenderInk;
    switch (r.look) {
    case Look::Blur:
        // Sigma is half a module, for example 1.5 pixels at module 3; the kernel size follows from
        // sigma.
        cv::GaussianBlur(image, image, cv::Size(), 0.5 * r.module);
        break;
    case Look::UnevenLight: {
        // Light falling off across the frame to about half, as under a lamp
        // to one side.
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                // d is the distance from a light point at (256, 96), measured in frame widths. The
                // factor 1.05 - 0.6 d reaches its floor of 0.45 at d = 1, so the far corner, about
                // 1.05 widths away, gets 0.45 and paper at the light point gets 1.05.
                const double d = std::hypot(x - 0.2 * kFrameWidth, y - 0.1 * kFrameHeight) / kFrameWidth;
                image.at<float>(y, x) *= static_cast<float>(std::max(0.45, 1.05 - 0.6 * d));
            }
        break;
    }
    default:
        break;
    }
    cv::Mat grey;
    // Conversion to 8 bits rounds and saturates, so brightened paper above 255 and any negative
    // values are clipped.
    image.convertTo(grey, CV_8U);
    if (r.look == Look::Jpeg) {
        std::vector<uchar> bytes;
        // Quality 35 adds block artefacts; decoding back to grey keeps the 1280 x 960 size.
        cv::imencode(".jpg", grey, bytes, {cv::IMWRITE_JPEG_QUALITY, 35});
        grey = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    }
    // The pitch bytes past kFrameWidth in each row stay 0.
    std::vector<uint8_t> frame(size_t{kFramePitch} * kFrameHeight, 0);
    for (int y = 0; y < kFrameHeight; ++y)
        std::memcpy(&frame[static_cast<size_t>(y) * kFramePitch], grey.ptr(y), kFrameWidth);
    return frame;
}

std::string RealImageDirectory() { return TARSEL_BARCODE_REAL_IMAGES; }

// A missing or unreadable directory gives an empty list, because the error_code form of the
// iterator reports through error instead of throwing.
std::vector<RealImage> LoadRealImages(const std::string& directory)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> pngs;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(directory, error))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            pngs.push_back(entry.path());
    // Sorting the full paths makes the order independent of the file system's listing order.
    std::sort(pngs.begin(), pngs.end());
    std::vector<RealImage> images;
    for (const fs::path& png : pngs) {
        fs::path txt = png;
        txt.replace_extension(".txt");
        std::ifstream in(txt, std::ios::binary);
        const cv::Mat grey = cv::imread(png.string(), cv::IMREAD_GRAYSCALE);
        // An image is skipped when its .txt partner is missing, when the PNG cannot be read, or
        // when it is larger than the frame, so RealFrame can always fit it at the top left.
        if (!in || grey.empty() || grey.cols > kFrameWidth || grey.rows > kFrameHeight)
            continue;
        RealImage r;
        // The parent directory keeps same-named files in different subdirectories apart.
        r.name = png.parent_path().filename().string() + "/" + png.stem().string();
        // The whole file is read in binary mode, so a trailing newline would become part of the
        // expected text.
        r.expected.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        r.image.width = grey.cols;
        r.image.height = grey.rows;
        r.image.pixels.resize(static_cast<size_t>(grey.cols) * static_cast<size_t>(grey.rows));
        for (int y = 0; y < grey.rows; ++y)
            std::memcpy(&r.image.pixels[static_cast<size_t>(y) * static_cast<size_t>(grey.cols)], grey.ptr(y),
                        static_cast<size_t>(grey.cols));
        images.push_back(std::move(r));
    }
    return images;
}

std::vector<RealPlace> RealPlaces(const CodeImage& image)
{
    // The bottom-right place depends on the image size, so the image sits flush with both far
    // edges.
    return {{"top-left", 0, 0},
            {"upper-middle", 517, 93},
            {"bottom-right", kFrameWidth - image.width, kFrameHeight - image.height}};
}

// Outside the pasted image the frame is 0. Each row is cut at the frame's right edge and rows past
// the bottom are dropped; x and y are used unchecked, so they must not be negative.
std::vector<uint8_t> RealFrame(const CodeImage& image, int x, int y)
{
    std::vector<uint8_t> frame(size_t{kFramePitch} * kFrameHeight, 0);
    for (int row = 0; row < image.height && y + row < kFrameHeight; ++row)
        std::memcpy(&frame[static_cast<size_t>(y + row) * kFramePitch + static_cast<size_t>(x)],
                    &image.pixels[static_cast<size_t>(row) * static_cast<size_t>(image.width)],
                    static_cast<size_t>(std::min(image.width, kFrameWidth - x)));
    return frame;
}

} // namespace barcodetest
