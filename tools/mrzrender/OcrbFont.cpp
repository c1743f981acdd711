/*
 * Loads one font file through FreeType and draws single characters into a float coverage image at
 * a pitch given in pixels. The constructor measures the advance of '0' once, and setPitch turns
 * that ratio into a FreeType size, skipping the call when the pitch has not changed. Draw places
 * each glyph at a sub-pixel origin by loading it with a transform delta, optionally scales and
 * emboldens its outline, then merges the bitmap into the image by taking each pixel's maximum and
 * gathers the half-covered pixels into a box. CapHeight shares the face's single glyph slot with
 * Draw, so whatever it loads is replaced by the next glyph loaded.
 */
#include "OcrbFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mrzrender {

namespace {

// The header keeps the face as void*; this casts it back to FreeType's handle.
FT_Face face(void* f) { return static_cast<FT_Face>(f); }

} // namespace

// An unset or empty variable falls back to the fixed path.
std::string OcrbFont::DefaultPath()
{
    const char* path = std::getenv("TARSEL_OCRB_FONT");
    return path && *path ? path : "/usr/share/fonts/opentype/ocr-b/OCRB.otf";
}

// On any failure m_face stays null and m_error says why; a library that did start is kept in
// m_library, so the destructor still frees it.
OcrbFont::OcrbFont(const std::string& path)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        m_error = "FreeType does not start";
        return;
    }
    m_library = library;
    FT_Face f = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &f) != 0) {
        m_error = "cannot open the font " + path;
        return;
    }
    // The advance of '0' (the font is monospaced) sets the em size per pitch.
    if (FT_Load_Char(f, '0', FT_LOAD_NO_SCALE) != 0 || f->glyph->advance.x <= 0) {
        m_error = "the font has no digit zero";
        FT_Done_Face(f);
        return;
    }
    // The ratio of the em size to the advance of one character, so an em of pitch times this ratio
    // gives an advance of exactly pitch pixels.
    m_emPerPitch = static_cast<double>(f->units_per_EM) / static_cast<double>(f->glyph->advance.x);
    m_face = f;
}

OcrbFont::~OcrbFont()
{
    if (m_face)
        FT_Done_Face(face(m_face));
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

// False with no face or a pitch of zero or less; the exact comparison caches the size, so repeated
// calls at one pitch make no FreeType call.
bool OcrbFont::setPitch(double pitch)
{
    if (!m_face || pitch <= 0)
        return false;
    if (pitch == m_pitch)
        return true;
    // The size is in 26.6 fixed point at 72 dpi, where points equal pixels; e.g. units_per_EM 1000
    // and an advance of 556 give a ratio of about 1.8, so pitch 25 gives about 2878, about 45
    // pixels per em.
    const FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(pitch * m_emPerPitch * 64.0));
    if (FT_Set_Char_Size(face(m_face), 0, size, 72, 72) != 0)
        return false;
    m_pitch = pitch;
    return true;
}

bool OcrbFont::Draw(cv::Mat& coverage, char32_t ch, double pitch, double x, double baseline, PixelBox& box,
                    const GlyphShape& shape)
{
    box = PixelBox{};
    if (!setPitch(pitch) || coverage.type() != CV_32F)
        return false;
    // Plain glyphs are rendered in one load; any scale or emboldening needs the outline first.
    const bool plain = shape.widthScale == 1 && shape.heightScale == 1 && shape.embolden == 0;
    // CapHeight loads 'H' into the same glyph slot, so it must run here, before this glyph is
    // loaded.
    const double middle = plain ? 0 : CapHeight(pitch) / 2;
    FT_Face f = face(m_face);
    const FT_UInt index = FT_Get_Char_Index(f, ch);
    if (index == 0)
        return false;
    // The pen goes to the whole pixel; the fractional part of x and baseline goes into the delta
    // below.
    const double fx = std::floor(x);
    const double fy = std::floor(baseline);
    FT_Vector delta;
    // The glyph's middle stays where it is (font units point up).
    delta.x = static_cast<FT_Pos>(std::lround((x - fx + (1 - shape.widthScale) * pitch / 2) * 64.0));
    delta.y = static_cast<FT_Pos>(std::lround((-(baseline - fy) + (1 - shape.heightScale) * middle) * 64.0));
    FT_Matrix matrix;
    matrix.xx = static_cast<FT_Fixed>(std::lround(shape.widthScale * 65536.0));
    matrix.xy = 0;
    matrix.yx = 0;
    matrix.yy = static_cast<FT_Fixed>(std::lround(shape.heightScale * 65536.0));
    FT_Set_Transform(f, plain ? nullptr : &matrix, &delta);
    FT_Error error = FT_Load_Glyph(f, index, plain ? FT_LOAD_RENDER | FT_LOAD_NO_HINTING : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    // The transform stays on the face for every later load, including CapHeight's 'H', so it is
    // reset at once.
    FT_Set_Transform(f, nullptr, nullptr);
    if (error == 0 && !plain) {
        if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        // The strength is the whole widening, both sides of a stroke.
        if (shape.embolden != 0)
            FT_Outline_Embolden(&f->glyph->outline, static_cast<FT_Pos>(std::lround(shape.embolden * 64.0)));
        error = FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL);
    }
    if (error != 0)
        return false;
    const FT_Bitmap& bitmap = f->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return false;
    // bitmap_left is measured right from the pen and bitmap_top up from the baseline, hence the
    // subtraction for image rows that grow downward.
    const int originX = static_cast<int>(fx) + f->glyph->bitmap_left;
    const int originY = static_cast<int>(fy) - f->glyph->bitmap_top;
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        const int y = originY + static_cast<int>(r);
        if (y < 0 || y >= coverage.rows)
            continue;
        const unsigned char* src = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
        float* dst = coverage.ptr<float>(y);
        for (unsigned c = 0; c < bitmap.width; ++c) {
            const int xx = originX + static_cast<int>(c);
            // Pixels off the image are clipped, so the box holds only pixels inside it.
            if (xx < 0 || xx >= coverage.cols || src[c] == 0)
                continue;
            const float v = static_cast<float>(src[c]) / 255.0f;
            // Taking the maximum keeps overlapping neighbours within 0..1 instead of adding them.
            if (v > dst[xx])
                dst[xx] = v;
            // 128 of 255 is the 0.5 coverage that bounds the box.
            if (src[c] >= 128)
                box.Include(xx, y);
        }
    }
    return true;
}

// Returns the unhinted height of the 'H' glyph in pixels, or 0 when the pitch or the glyph cannot
// be set.
double OcrbFont::CapHeight(double pitch)
{
    if (!setPitch(pitch))
        return 0;
    FT_Face f = face(m_face);
    if (FT_Load_Char(f, 'H', FT_LOAD_NO_HINTING) != 0)
        return 0;
    return static_cast<double>(f->glyph->metrics.height) / 64.0;
}

} // namespace mrzrender
