#include "BarcodeFixtures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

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

std::vector<uint8_t> MakeFrame(const Fixture& fixture, bool turned180)
{
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(fixture.format).setMargin(0).encode(fixture.contents, 0, 0);
    const bool linear = (ZXing::BarcodeFormats(BarcodeFormat::LinearCodes)).testFlag(fixture.format);
    const int moduleX = linear || fixture.format == BarcodeFormat::PDF417 ? 2 : 4;
    const int moduleY = linear ? 0 : moduleX;
    const int width = m.width() * moduleX;
    const int height = linear ? 120 : m.height() * moduleY;
    const int left = 180;
    const int top = 150;
    if (left + width > kFrameWidth || top + height > kFrameHeight)
        throw std::runtime_error("fixture does not fit the frame");

    std::vector<uint8_t> frame = BlankFrame();
    for (int y = 0; y < height; ++y) {
        const int my = linear ? 0 : y / moduleY;
        for (int x = 0; x < width; ++x) {
            if (!m.get(x / moduleX, my))
                continue;
            int fx = left + x;
            int fy = top + y;
            if (turned180) {
                fx = kFrameWidth - 1 - fx;
                fy = kFrameHeight - 1 - fy;
            }
            frame[static_cast<size_t>(fy) * kFramePitch + static_cast<size_t>(fx)] = 0;
        }
    }
    return frame;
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

} // namespace barcodetest
