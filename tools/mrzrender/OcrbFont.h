// The OCR-B font through FreeType: draws characters at a given pitch (the
// advance of one character in pixels) at sub-pixel positions, and tells the
// ink box of each drawn character. Debian's fonts-ocr-b has no glyph for 0xD1
// (N with tilde): drawing it fails.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace mrzrender {

// Inclusive pixel bounds.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool Empty() const { return right < left || bottom < top; }
    // Grows the box to hold the pixel (x, y).
    void Include(int x, int y)
    {
        if (Empty()) {
            left = right = x;
            top = bottom = y;
            return;
        }
        left = x < left ? x : left;
        right = x > right ? x : right;
        top = y < top ? y : top;
        bottom = y > bottom ? y : bottom;
    }
};

// How one glyph differs from the font's own: the glyph variants of issuing
// printers. Scales are about the glyph's middle (half the advance across,
// half the capital height up); embolden widens (+) or thins (-) every
// stroke by that many pixels.
struct GlyphShape {
    double widthScale = 1;
    double heightScale = 1;
    double embolden = 0;
};

class OcrbFont {
public:
    // TARSEL_OCRB_FONT names another font file; else the installed OCRB.otf.
    static std::string DefaultPath();

    explicit OcrbFont(const std::string& path = DefaultPath());
    ~OcrbFont();
    OcrbFont(const OcrbFont&) = delete;
    OcrbFont& operator=(const OcrbFont&) = delete;

    bool Ok() const { return m_face != nullptr; }
    const std::string& Error() const { return m_error; }

    // Adds the coverage (0..1) of the character with its origin at (x,
    // baseline) of a CV_32F image, each pixel the larger of old and new, and
    // sets box to the pixels of coverage 0.5 and more. False for a character
    // the font lacks.
    bool Draw(cv::Mat& coverage, char32_t ch, double pitch, double x, double baseline, PixelBox& box,
              const GlyphShape& shape = GlyphShape());

    // Height of the capitals and digits in pixels at the pitch.
    double CapHeight(double pitch);

private:
    bool setPitch(double pitch);

    void* m_library = nullptr; // FT_Library
    void* m_face = nullptr;    // FT_Face
    double m_pitch = 0;
    double m_emPerPitch = 2; // em size / advance
    std::string m_error;
};

} // namespace mrzrender
