// The synthetic document renderer: machine-readable zones in OCR-B with exact
// character boxes, as bands (grey), whole document pages (BGR) and camera
// frames (BGR, the page placed and turned on a dark glass), each with its
// ground truth. Everything random comes from the Rng handed in, whose numbers
// are the same on every machine: a seed gives the same images wherever the
// font, FreeType and OpenCV are the same.
#pragma once

#include "MrzContent.h"
#include "OcrbFont.h"
#include "Rng.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace mrzrender {

struct CharBox {
    char ch;
    PixelBox box;         // inclusive, in the image
    bool printer = false; // drawn in another printer's shape (printerShapes, printerGlyphs)
};

struct Rendered {
    cv::Mat image;                           // CV_8UC1 (band) or CV_8UC3 (page, frame)
    std::vector<std::string> lines;          // the zone's text
    std::vector<std::vector<CharBox>> boxes; // per line, per character
    cv::Rect portraitBox;                    // pages: the portrait's place (before the rotation of d)
};

// How the zone is printed and photographed.
struct Degradation {
    double pitch = 25;          // pixels per character (16 to 29; 25 nominal)
    double phaseX = 0;          // sub-pixel phase of the first character
    double phaseY = 0;
    double pitchJitter = 0;     // standard deviation of each character's offset, pixels
    double baselineJitter = 0;  // the same, vertically
    double stroke = 0;          // stroke gain (+) or loss (-), pixels
    double blur = 0;            // Gaussian sigma, pixels
    double noise = 0;           // standard deviation, grey levels
    int jpegQuality = 0;        // 0: no JPEG round trip
    double rotation = 0;        // degrees, counter-clockwise
    int ink = 40;               // grey of full ink
    int paper = 205;            // grey of the paper
    double lighting = 0;        // 0..1: depth of the uneven lighting
    double pattern = 0;         // grey amplitude of the faint background pattern
    // How issuing printers and scanners differ (all off by default):
    double widthScale = 1;      // glyph width against height (below 1 narrow, above wide)
    double speckle = 0;         // toner specks and dropouts per 1000 pixels of the zone
    double resample = 1;        // scanned at this share of the pitch's resolution, then resampled to it
    int lowJpegQuality = 0;     // with resample below 1: the low-resolution scan kept as a JPEG of this
                                // quality, then enlarged to the pitch by cubic interpolation (0: none)
    bool blockyEnlargement = false; // with resample below 1: the low-resolution scan enlarged to the
                                // pitch by repeating its pixels (nearest neighbour: stair-stepped
                                // edges) instead of interpolating them
    double guilloche = 0;       // grey depth of the security background's fine line work
    double microtext = 0;       // grey depth of lines of microtext behind the zone
    double embolden = 0;        // ink spread (+) or thin print (-): every stroke of the glyphs'
                                // outlines widened by that many pixels
    double glyphVariants = 0;   // share of the '0', '4' and '<' drawn as other printers draw them: a
                                // '0' a little narrower or as wide as 'O', lighter or bolder than the
                                // rest; a closed '4'; '<' wider or narrower, taller or flatter, bolder
                                // or lighter
    double printerShapes = 0;   // share of the '0', '1', 'M', 'N' and 'D' in the shapes of other
                                // printers, within the ranges the training draws (the part of each
                                // range nearer the font: PrinterShapeOf)
    bool zoneFrame = false;     // pages only: a thin frame drawn round the zone, a third to two thirds
                                // of a pitch off its lines (as a page's printed box or the guide a
                                // phone's scanning screen draws over a picture)
    // Looks the classifier's training never renders (the held-out level):
    double dotScreen = 0;       // grey depth of a halftone dot screen behind the zone
    double banding = 0;         // share of the ink an inkjet's banding takes from every few rows
    double printerGlyphs = 0;   // the same glyphs in the shapes of other printers beyond the trained
                                // ranges (the part of each range farther from the font): a '0' more
                                // squarish, a '1' of a longer foot, an 'M' whose middle stops higher
                                // or lower, the others lighter or bolder than any trained

    // Sharp print, a little blur and noise, pitch 25, no rotation.
    static Degradation Nominal();
    // Random conditions: severity 0 is nominal, 1 the worst the renderer makes.
    static Degradation Random(Rng& rng, double severity);
    // Random conditions of real print (the classifier's training): those of
    // Random at the severity, then stroke weight from thin laser print to
    // bold ink spread, glyph width, a slant of up to 3 degrees, specks,
    // scans at 150 to 600 dpi, security backgrounds, low contrast or the
    // infrared look, and the glyph variants of issuing printers.
    static Degradation RealPrint(Rng& rng, double severity);
    // Print the training never sees: the conditions of Random at the
    // severity with a halftone dot screen behind the zone or inkjet banding
    // through it, each or both.
    static Degradation HeldOut(Rng& rng, double severity);
};

// The shape another printer gives one of the glyphs '0', '1', 'M', 'N',
// 'D', '2', '5' and '7'. Each shape's range is cut in two: the training
// draws the part nearer the font, the held-out level (heldOut) the part
// farther from it, so that level judges shapes the training never saw.
//   '0': a ring from the font's rounded sides to squarish corners, of
//        stroke weight -0.3 to 0.8 px both: exponent 3.0 to 3.5 and 0.8 to
//        0.95 of the font's width trained; exponent 3.5 to 5 (a near
//        rectangle) and 0.8 to 1.0 of the width held out. (Rounder rings,
//        as wide as the font's '0', are 'O's: trained, the level of low
//        resolution print read an 'O' as '0'.)
//   '1': a foot along the baseline reaching 0.16 to 0.24 of the pitch on
//        either side of the stem trained; 0.24 to 0.32 held out.
//   'M': the middle meeting at 0.50 to 0.56 of the height trained; 0.40 to
//        0.50 or 0.80 to the baseline held out; stroke weight -0.3 to 0.8 px
//        both. (A long middle, meeting at 0.66 to 0.80, is in neither: the
//        trainer's validation read 11 of such 'M's as 'H' when it trained
//        them.)
//   'N', 'D': 0.94 to 1.05 of the width, -0.3 to 0.6 px of weight trained;
//        0.86 to 0.94 of the width and -0.5 to -0.3 or 0.6 to 0.9 px
//        (lighter or bolder than the rest) held out.
//   '2', '5', '7': held out only, as 'N' and 'D' are (trained, they drew
//        the '5''s reach over a bold 'S').
// Weights are at the pitch of 25 (scaled with it by the renderer); a glyph
// without a trained shape comes back as the font's (Kind::Font, no change).
struct PrinterShape {
    enum class Kind { Font, Foot, Ring, M } kind = Kind::Font;
    double ringExponent = 2; // '0': 2 round .. 5 squarish
    double ringWidth = 1;    // '0': share of the font's width
    double foot = 0;         // '1': the foot's reach on either side of the stem, in pitches
    double middle = 0.6;     // 'M': where the diagonals meet, share of the height from the top
    double widthScale = 1;
    double embolden = 0;     // pixels at the pitch of 25
};
PrinterShape PrinterShapeOf(unsigned char ch, bool heldOut, Rng& rng);

// Documents without a zone, for the frames that must give no report.
enum class Negative {
    PlainSheet, // a sheet of paper with a few lines of text
    CardBack,   // the back of a card: a dark stripe and lines of small text
    EmptyGlass, // no document at all
};
const char* NegativeName(Negative kind);

struct BandOptions {
    int vizLines = 0;         // lines of visual-zone text above the zone
    double lineSpacing = 1.7; // baseline to baseline, in pitches
    double margin = 2;        // around the zone, in pitches
};

class MrzRenderer {
public:
    explicit MrzRenderer(const std::string& fontPath = OcrbFont::DefaultPath());

    bool Ok() const { return m_font.Ok(); }
    const std::string& Error() const { return m_font.Error(); }

    // A grey band holding the zone; empty image when a character cannot be drawn.
    Rendered RenderBand(const std::vector<std::string>& lines, const Degradation& d, Rng& rng,
                        const BandOptions& options = BandOptions());

    // The whole document page of the format at the pitch of d (one character
    // of the zone is 2.54 mm), with a portrait, visual-zone text, a background
    // pattern and the zone at the bottom. A portrait photograph (BGR) given
    // takes the drawn face's place, at least 32% of the page wide, scaled to
    // the place's width and at least its height, and cut at its bottom.
    Rendered RenderPage(DocFormat format, const std::vector<std::string>& lines, const Degradation& d, Rng& rng,
                        const cv::Mat& portrait = cv::Mat());

    // A camera frame of width x height (1280 x 960 or 2048 x 1536) with the page
    // turned by angle degrees at a random place on a dark glass.
    Rendered RenderFrame(const Rendered& page, int width, int height, double angle, Rng& rng);

    // A page without a zone (BGR) at the pitch of d; empty glass has no page
    // (empty image).
    Rendered RenderNegativePage(Negative kind, const Degradation& d, Rng& rng);

    // The bare dark glass as a camera frame of width x height.
    Rendered RenderEmptyGlass(int width, int height, Rng& rng);

private:
    // Draws a line of text; false when a character is missing.
    bool drawLine(cv::Mat& coverage, const std::string& text, double pitch, double x, double baseline,
                  const Degradation& d, Rng& rng, std::vector<CharBox>* boxes);
    // The box the font's glyph would take in the coverage, nothing drawn.
    bool glyphBox(unsigned char ch, double pitch, double x, double baseline, const GlyphShape& shape, PixelBox& box);
    void addVisualText(cv::Mat& coverage, Rng& rng, double pitch, int x0, int y0, int x1, int lines);

    OcrbFont m_font;
};

// Draws one image into another at (x, y), clipped; both of the same type.
void PasteImage(const cv::Mat& from, cv::Mat& to, int x, int y);

} // namespace mrzrender
