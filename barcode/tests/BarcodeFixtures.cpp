#include "BarcodeFixtures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace barcodetest {

using ZXing::BarcodeFormat;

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

std::vector<uint8_t> BlankFrame() { return std::vector<uint8_t>(size_t{kFramePitch} * kFrameHeight, 0xFF); }

CodeImage DrawCode(BarcodeFormat format, const std::string& contents, int module, int barHeight)
{
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(0).encode(contents, 0, 0);
    const bool linear = (ZXing::BarcodeFormats(BarcodeFormat::LinearCodes)).testFlag(format);
    CodeImage code;
    code.width = m.width() * module;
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

bool PlaceCode(std::vector<uint8_t>& frame, const CodeImage& code, const Placement& p)
{
    if (p.turn % 90 != 0 || frame.size() < size_t{kFramePitch} * kFrameHeight)
        return false;
    const int turn = ((p.turn % 360) + 360) % 360;
    const bool sideways = turn == 90 || turn == 270;
    const int w = sideways ? code.height : code.width;
    const int h = sideways ? code.width : code.height;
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
    if (left < 0 || top < 0 || left + w > kFrameWidth || top + h > kFrameHeight)
        return false;
    for (int y = 0; y < code.height; ++y)
        for (int x = 0; x < code.width; ++x) {
            if (code.pixels[static_cast<size_t>(y) * static_cast<size_t>(code.width) + static_cast<size_t>(x)] != 0)
                continue;
            int fx = x, fy = y;  // in the turned code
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

std::vector<uint8_t> MakeFrame(const Fixture& fixture, bool turned180)
{
    const bool linear = (ZXing::BarcodeFormats(BarcodeFormat::LinearCodes)).testFlag(fixture.format);
    const int module = linear || fixture.format == BarcodeFormat::PDF417 ? 2 : 4;
    const CodeImage code = DrawCode(fixture.format, fixture.contents, module, 120);
    Placement p;
    p.place = Place::At;
    p.x = turned180 ? kFrameWidth - 180 - code.width : 180;
    p.y = turned180 ? kFrameHeight - 150 - code.height : 150;
    p.turn = turned180 ? 180 : 0;
    std::vector<uint8_t> frame = BlankFrame();
    if (!PlaceCode(frame, code, p))
        throw std::runtime_error("fixture does not fit the frame");
    return frame;
}

void CollectReport(void* userData, int32_t symbology, const char* text)
{
    static_cast<std::vector<Report>*>(userData)->push_back({symbology, text});
}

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

std::string RealImageDirectory() { return TARSEL_BARCODE_REAL_IMAGES; }

std::vector<RealImage> LoadRealImages(const std::string& directory)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> pngs;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(directory, error))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            pngs.push_back(entry.path());
    std::sort(pngs.begin(), pngs.end());
    std::vector<RealImage> images;
    for (const fs::path& png : pngs) {
        fs::path txt = png;
        txt.replace_extension(".txt");
        std::ifstream in(txt, std::ios::binary);
        const cv::Mat grey = cv::imread(png.string(), cv::IMREAD_GRAYSCALE);
        if (!in || grey.empty() || grey.cols > kFrameWidth || grey.rows > kFrameHeight)
            continue;
        RealImage r;
        r.name = png.parent_path().filename().string() + "/" + png.stem().string();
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
    return {{"top-left", 0, 0},
            {"upper-middle", 517, 93},
            {"bottom-right", kFrameWidth - image.width, kFrameHeight - image.height}};
}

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
