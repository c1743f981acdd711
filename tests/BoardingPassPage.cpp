/*
 * Builds a test input from the first PDF417 barcode fixture: the text the decoder must return,
 * that text framed between fixed control bytes, and three PPM pages with the code centred on a
 * 1300x900 page in different grey levels of paper and ink.
 */
#include "BoardingPassPage.h"

#include "BarcodeFixtures.h"

#include <algorithm>
#include <fstream>

namespace flatbedroad {

namespace {

// The fixtures must contain a PDF417 entry; the first one found is used.
const barcodetest::Fixture& BoardingPass()
{
    const auto& all = barcodetest::Fixtures();
    return *std::find_if(all.begin(), all.end(),
                         [](const barcodetest::Fixture& f) { return f.format == ZXing::BarcodeFormat::PDF417; });
}

bool WritePage(const std::string& path, const barcodetest::CodeImage& code, char paper, char ink)
{
    const int width = 1300, height = 900;
    std::string pixels(static_cast<size_t>(width) * height * 3, paper);
    // The code is centred and must fit on the page; for example, a code 700 pixels wide starts at
    // left = (1300 - 700) / 2 = 300.
    const int left = (width - code.width) / 2, top = (height - code.height) / 2;
    // Code pixels equal to 0 are painted with the ink value in all three channels; every other
    // pixel keeps the paper value.
    for (int y = 0; y < code.height; ++y)
        for (int x = 0; x < code.width; ++x)
            if (code.pixels[static_cast<size_t>(y) * static_cast<size_t>(code.width) + static_cast<size_t>(x)] == 0)
                std::fill_n(pixels.begin() + static_cast<long>((static_cast<size_t>(top + y) * width +
                                                                static_cast<size_t>(left + x)) * 3),
                            3, ink);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << width << " " << height << "\n255\n" << pixels;
    // Success means the header and pixels were written and flushed without a stream error.
    return static_cast<bool>(out.flush());
}

} // namespace

const std::string& BoardingPassText()
{
    return BoardingPass().expected;
}

std::string BoardingPassMessage()
{
    return "\x1e\x02" "6" + BoardingPassText() + "\r\x03\x1f";
}

bool WriteBoardingPassPages(const std::string& dir)
{
    const barcodetest::CodeImage code = barcodetest::DrawCode(BoardingPass().format, BoardingPass().contents, 5, 160);
    // The three pages differ only in paper and ink levels; && stops at the first page that fails
    // to write.
    return WritePage(dir + "/pass-white.ppm", code, static_cast<char>(245), 0) &&
           WritePage(dir + "/pass-ir.ppm", code, static_cast<char>(230), 10) &&
           WritePage(dir + "/pass-uv.ppm", code, static_cast<char>(90), 20);
}

} // namespace flatbedroad
