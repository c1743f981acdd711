#include "MrzRenderer.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mrzrender {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMmPerChar = 2.54;
// The least squarish '0' ring the training draws (PrinterShapeOf): rounder
// ones, near the font's width, are 'O's.
constexpr double kTrainedRingExponent = 3.0;

// Stroke gain or loss: after a slight blur the coverage ramps over about two
// pixels at every edge, so shifting it moves the edges by about the shift.
void applyStroke(cv::Mat& coverage, double stroke)
{
    if (stroke == 0)
        return;
    cv::GaussianBlur(coverage, coverage, cv::Size(0, 0), 0.6);
    coverage = coverage + stroke * 0.5;
    cv::min(coverage, 1.0, coverage);
    cv::max(coverage, 0.0, coverage);
}

// Wavy lines: the angle of a wave of waveLength pixels across the image at
// angle, swinging by swing pixels every swingWave pixels along it; value maps
// that angle to a grey level, the larger one kept where the image has one.
struct Waves {
    double waveLength, angle, swing, swingWave, phase;
};

template <typename Value>
void drawWaves(cv::Mat& image, const Waves& w, Value value)
{
    const double c = std::cos(w.angle), s = std::sin(w.angle);
    for (int y = 0; y < image.rows; ++y) {
        float* row = image.ptr<float>(y);
        for (int x = 0; x < image.cols; ++x) {
            const double u = x * c + y * s;
            const double v = -x * s + y * c;
            const double at = 2 * kPi * (u + w.swing * std::sin(2 * kPi * v / w.swingWave)) / w.waveLength + w.phase;
            row[x] = std::max(row[x], static_cast<float>(value(at)));
        }
    }
}

// A faint pattern of wavy lines, in grey levels around 0.
cv::Mat backgroundPattern(int rows, int cols, double amplitude, Rng& rng)
{
    cv::Mat pattern(rows, cols, CV_32F, cv::Scalar(0));
    if (amplitude <= 0)
        return pattern;
    Waves w;
    w.waveLength = rng.Uniform(6, 14);
    w.angle = rng.Uniform(0, kPi);
    w.swing = rng.Uniform(2, 8);
    w.swingWave = rng.Uniform(40, 120);
    w.phase = rng.Uniform(0, 2 * kPi);
    pattern.setTo(cv::Scalar(-amplitude - 1));
    drawWaves(pattern, w, [amplitude](double at) { return amplitude * std::sin(at); });
    return pattern;
}

// Uneven lighting: a gradient in a random direction and a vignette, as a
// factor of about 1 - depth .. 1.
cv::Mat lightingField(int rows, int cols, double depth, Rng& rng)
{
    cv::Mat field(rows, cols, CV_32F, cv::Scalar(1));
    if (depth <= 0)
        return field;
    const double angle = rng.Uniform(0, 2 * kPi);
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = cols / 2.0, cy = rows / 2.0;
    const double half = std::max(1.0, std::hypot(cx, cy));
    const double share = rng.Uniform(0.3, 1.0); // of the gradient, the rest vignette
    for (int y = 0; y < rows; ++y) {
        float* row = field.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const double g = ((x - cx) * c + (y - cy) * s) / half;         // -1..1
            const double r = std::hypot(x - cx, y - cy) / half;             // 0..1
            const double dark = share * 0.5 * (1 + g) + (1 - share) * r * r; // 0..1
            row[x] = static_cast<float>(1 - depth * dark);
        }
    }
    return field;
}

// The fine line work of a security background: two families of thin wavy
// lines crossing, in grey levels of at most depth.
cv::Mat guillocheLines(int rows, int cols, double depth, Rng& rng)
{
    cv::Mat lines(rows, cols, CV_32F, cv::Scalar(0));
    if (depth <= 0)
        return lines;
    for (int family = 0; family < 2; ++family) {
        Waves w;
        w.waveLength = rng.Uniform(4, 9);
        w.angle = rng.Uniform(0, kPi);
        w.swing = rng.Uniform(1, 6);
        w.swingWave = rng.Uniform(20, 90);
        w.phase = rng.Uniform(0, 2 * kPi);
        drawWaves(lines, w, [depth](double at) { return depth * std::pow(0.5 + 0.5 * std::cos(at), 10); });
    }
    return lines;
}

// Toner specks (small dark dots) and dropouts (small holes in the ink) over
// the image, density per 1000 pixels.
void addSpeckle(cv::Mat& coverage, double density, double pitch, Rng& rng)
{
    if (density <= 0)
        return;
    const long count = std::lround(density * coverage.rows * coverage.cols / 1000.0);
    for (long i = 0; i < count; ++i) {
        const cv::Point2f at(static_cast<float>(rng.Uniform(0, coverage.cols)), static_cast<float>(rng.Uniform(0, coverage.rows)));
        const double radius = rng.Uniform(0.4, 0.06 * pitch);
        const int r = static_cast<int>(std::ceil(radius)) + 1;
        const cv::Rect area = cv::Rect(static_cast<int>(at.x) - r, static_cast<int>(at.y) - r, 2 * r + 1, 2 * r + 1) &
                              cv::Rect(0, 0, coverage.cols, coverage.rows);
        const bool hole = rng.Chance(0.5);
        for (int y = area.y; y < area.y + area.height; ++y) {
            float* row = coverage.ptr<float>(y);
            for (int x = area.x; x < area.x + area.width; ++x) {
                const double d = std::hypot(x + 0.5 - at.x, y + 0.5 - at.y);
                const double v = std::clamp(radius + 0.5 - d, 0.0, 1.0);
                row[x] = hole ? static_cast<float>(row[x] * (1 - v)) : std::max(row[x], static_cast<float>(v));
            }
        }
    }
}

// A straight stroke of the given width from (x0, y0) to (x1, y1) with round
// ends, antialiased, each pixel the larger of old and new coverage.
void drawStroke(cv::Mat& coverage, double x0, double y0, double x1, double y1, double width)
{
    const double half = width / 2;
    const cv::Rect area = cv::Rect(static_cast<int>(std::floor(std::min(x0, x1) - half - 1)),
                                   static_cast<int>(std::floor(std::min(y0, y1) - half - 1)),
                                   static_cast<int>(std::ceil(std::fabs(x1 - x0) + width + 3)),
                                   static_cast<int>(std::ceil(std::fabs(y1 - y0) + width + 3))) &
                          cv::Rect(0, 0, coverage.cols, coverage.rows);
    const double dx = x1 - x0, dy = y1 - y0, length2 = std::max(1e-9, dx * dx + dy * dy);
    for (int y = area.y; y < area.y + area.height; ++y) {
        float* row = coverage.ptr<float>(y);
        for (int x = area.x; x < area.x + area.width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0);
            const double dist = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
            row[x] = std::max(row[x], static_cast<float>(std::clamp(half + 0.5 - dist, 0.0, 1.0)));
        }
    }
}

// A ring from round (exponent 2, an ellipse) to squarish (exponent 5) about
// (cx, cy) with half-axes a and b to the middle of its stroke, as strokes
// between points of the curve.
void drawRing(cv::Mat& coverage, double cx, double cy, double a, double b, double exponent, double width)
{
    constexpr int kPoints = 48;
    auto at = [&](int k, double& x, double& y) {
        const double t = 2 * kPi * k / kPoints;
        const double c = std::cos(t), s = std::sin(t);
        x = cx + a * (c < 0 ? -1 : 1) * std::pow(std::fabs(c), 2 / exponent);
        y = cy + b * (s < 0 ? -1 : 1) * std::pow(std::fabs(s), 2 / exponent);
    };
    double x0 = 0, y0 = 0;
    at(0, x0, y0);
    for (int k = 1; k <= kPoints; ++k) {
        double x1 = 0, y1 = 0;
        at(k, x1, y1);
        drawStroke(coverage, x0, y0, x1, y1, width);
        x0 = x1;
        y0 = y1;
    }
}

// An 'M' in the box: two stems and the diagonals from their tops meeting at
// depth (share of the height from the top).
void drawM(cv::Mat& coverage, const PixelBox& box, double depth, double width)
{
    const double half = width / 2;
    const double left = box.left + half, right = box.right + 1 - half;
    const double top = box.top + half, bottom = box.bottom + 1 - half;
    const double middle = (left + right) / 2, meet = top + depth * (bottom - top);
    drawStroke(coverage, left, top, left, bottom, width);
    drawStroke(coverage, right, top, right, bottom, width);
    drawStroke(coverage, left, top, middle, meet, width);
    drawStroke(coverage, right, top, middle, meet, width);
}

// The box of the pixels of coverage 0.5 and more within an area.
PixelBox inkBox(const cv::Mat& coverage, const cv::Rect& area)
{
    PixelBox box;
    const cv::Rect a = area & cv::Rect(0, 0, coverage.cols, coverage.rows);
    for (int y = a.y; y < a.y + a.height; ++y) {
        const float* row = coverage.ptr<float>(y);
        for (int x = a.x; x < a.x + a.width; ++x) {
            if (row[x] >= 0.5f)
                box.Include(x, y);
        }
    }
    return box;
}

// A halftone dot screen at 45 degrees, in grey levels of at most depth.
cv::Mat dotScreen(int rows, int cols, double depth, Rng& rng)
{
    cv::Mat dots(rows, cols, CV_32F, cv::Scalar(0));
    if (depth <= 0)
        return dots;
    const double period = rng.Uniform(3, 6), sharpness = rng.Uniform(2, 6);
    const double k = 2 * kPi / period / std::sqrt(2.0);
    for (int y = 0; y < rows; ++y) {
        float* row = dots.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const double v = 0.5 + 0.25 * (std::cos(k * (x + y)) + std::cos(k * (x - y)));
            row[x] = static_cast<float>(depth * std::pow(v, sharpness));
        }
    }
    return dots;
}

// Inkjet banding: every few rows one or two that carry less ink.
void addBanding(cv::Mat& coverage, double share, Rng& rng)
{
    if (share <= 0)
        return;
    const int period = static_cast<int>(rng.Int(4, 9));
    const int thick = static_cast<int>(rng.Int(1, 2));
    const int offset = static_cast<int>(rng.Int(0, period - 1));
    for (int y = 0; y < coverage.rows; ++y)
        if ((y + offset) % period < thick)
            coverage.row(y) *= 1 - share;
}

// Glyphs wider or narrower against their height: the whole drawing scaled
// across, the boxes with it.
void scaleAcross(cv::Mat& coverage, double scale, std::vector<std::vector<CharBox>>& boxes)
{
    if (scale == 1 || scale <= 0)
        return;
    const int cols = std::max(1, static_cast<int>(std::lround(coverage.cols * scale)));
    cv::resize(coverage, coverage, cv::Size(cols, coverage.rows), 0, 0, cv::INTER_LINEAR);
    for (auto& line : boxes)
        for (CharBox& c : line) {
            c.box.left = static_cast<int>(std::floor(c.box.left * scale));
            c.box.right = static_cast<int>(std::ceil((c.box.right + 1) * scale)) - 1;
        }
}

PixelBox transformBox(const PixelBox& b, const cv::Mat& m)
{
    const double xs[2] = {static_cast<double>(b.left), static_cast<double>(b.right)};
    const double ys[2] = {static_cast<double>(b.top), static_cast<double>(b.bottom)};
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (double x : xs)
        for (double y : ys) {
            const double tx = m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2);
            const double ty = m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2);
            minX = std::min(minX, tx);
            maxX = std::max(maxX, tx);
            minY = std::min(minY, ty);
            maxY = std::max(maxY, ty);
        }
    return PixelBox{static_cast<int>(std::lround(minX)), static_cast<int>(std::lround(minY)),
                    static_cast<int>(std::lround(maxX)), static_cast<int>(std::lround(maxY))};
}

void transformBoxes(std::vector<std::vector<CharBox>>& boxes, const cv::Mat& m)
{
    for (auto& line : boxes)
        for (CharBox& c : line)
            c.box = transformBox(c.box, m);
}

void growBoxes(std::vector<std::vector<CharBox>>& boxes, double stroke)
{
    const int grow = static_cast<int>(std::lround(stroke));
    if (grow == 0)
        return;
    for (auto& line : boxes)
        for (CharBox& c : line) {
            c.box.left -= grow;
            c.box.top -= grow;
            c.box.right += grow;
            c.box.bottom += grow;
        }
}

// An 8-bit image through a JPEG of the quality and back (kept as it was
// when the codec fails).
void jpegRoundTrip(cv::Mat& image, int quality)
{
    std::vector<uchar> bytes;
    if (cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 1, 100)})) {
        cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        if (!decoded.empty())
            image = decoded;
    }
}

// Blur, rotation, noise, 8 bits and the JPEG round trip of a finished
// floating-point image (one or three channels).
cv::Mat finish(cv::Mat image, const Degradation& d, Rng& rng, std::vector<std::vector<CharBox>>& boxes)
{
    if (d.blur > 0)
        cv::GaussianBlur(image, image, cv::Size(0, 0), d.blur);
    if (d.resample > 0 && d.resample < 1) {
        // A scan at a lower resolution, resampled to the pitch.
        cv::Mat low;
        cv::resize(image, low, cv::Size(), d.resample, d.resample, cv::INTER_AREA);
        if (d.lowJpegQuality > 0) {
            // The small scan kept as a JPEG, enlarged later.
            cv::Mat bits;
            low.convertTo(bits, low.channels() == 1 ? CV_8U : CV_8UC3);
            jpegRoundTrip(bits, d.lowJpegQuality);
            bits.convertTo(low, image.type());
        }
        const int enlarge = d.blockyEnlargement ? cv::INTER_NEAREST : d.lowJpegQuality > 0 ? cv::INTER_CUBIC : cv::INTER_LINEAR;
        cv::resize(low, image, image.size(), 0, 0, enlarge);
    }
    if (d.rotation != 0) {
        const cv::Point2f centre(image.cols / 2.0f, image.rows / 2.0f);
        const cv::Mat m = cv::getRotationMatrix2D(centre, d.rotation, 1.0);
        cv::warpAffine(image, image, m, image.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        transformBoxes(boxes, m);
    }
    if (d.noise > 0) {
        const int values = image.cols * image.channels();
        for (int y = 0; y < image.rows; ++y) {
            float* row = image.ptr<float>(y);
            for (int x = 0; x < values; ++x)
                row[x] += static_cast<float>(rng.Normal(0, d.noise));
        }
    }
    cv::Mat out;
    image.convertTo(out, image.channels() == 1 ? CV_8U : CV_8UC3); // rounds and saturates
    if (d.jpegQuality > 0)
        jpegRoundTrip(out, d.jpegQuality);
    return out;
}

// The dark glass of the reader, a little blue.
cv::Mat glassFrame(int width, int height, Rng& rng)
{
    const int glass = static_cast<int>(rng.Int(10, 35));
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(glass, glass, glass + 3));
}

void addCameraNoise(cv::Mat& frame, Rng& rng)
{
    for (int y = 0; y < frame.rows; ++y) {
        uchar* row = frame.ptr<uchar>(y);
        for (int x = 0; x < frame.cols * 3; ++x)
            row[x] = cv::saturate_cast<uchar>(row[x] + rng.Normal(0, 1.5));
    }
}

const char* const kWords[] = {"PASSPORT", "SURNAME",   "GIVEN",    "NAMES",  "NATIONALITY", "DATE",
                              "BIRTH",    "SEX",       "PLACE",    "ISSUE",  "EXPIRY",      "AUTHORITY",
                              "HOLDER",   "SIGNATURE", "TYPE",     "CODE",   "UTOPIA",      "ERIKSSON",
                              "ANNA",     "MARIA",     "ZENITH",   "NORTH",  "CITY",        "OF",
                              "THE",      "DOCUMENT",  "CARD",     "NUMBER", "VISA",        "ENTRIES"};

} // namespace

Degradation Degradation::Nominal()
{
    Degradation d;
    d.blur = 0.5;
    d.noise = 2;
    return d;
}

Degradation Degradation::Random(Rng& rng, double severity)
{
    const double s = std::clamp(severity, 0.0, 1.0);
    Degradation d;
    d.pitch = rng.Uniform(25 - 9 * s, 25 + 4 * s);
    d.phaseX = rng.Unit();
    d.phaseY = rng.Unit();
    d.pitchJitter = rng.Uniform(0, 0.6 * s);
    d.baselineJitter = rng.Uniform(0, 0.8 * s);
    d.stroke = rng.Uniform(-0.6 * s, 0.6 * s);
    d.blur = rng.Uniform(0.4, 0.4 + 1.0 * s);
    d.noise = rng.Uniform(1, 1 + 8 * s);
    d.jpegQuality = rng.Chance(0.5 * s) ? static_cast<int>(rng.Int(40, 95)) : 0;
    d.rotation = rng.Uniform(-3 * s, 3 * s);
    d.ink = static_cast<int>(rng.Int(20, 40 + static_cast<int>(50 * s)));
    d.paper = static_cast<int>(rng.Int(205 - static_cast<int>(55 * s), 230));
    d.lighting = rng.Uniform(0, 0.45 * s);
    d.pattern = rng.Uniform(0, 20 * s);
    return d;
}

Degradation Degradation::RealPrint(Rng& rng, double severity)
{
    Degradation d = Random(rng, severity);
    const double scale = d.pitch / 25;
    // Stroke weight from thin laser print to bold ink spread: the edges
    // moved a little (stroke) and the outlines widened or thinned (embolden).
    d.stroke = rng.Uniform(-0.7, 1.0) * scale;
    d.embolden = rng.Uniform(-0.6, 1.0) * scale;
    // Documents lie on the glass at a slant of up to 3 degrees.
    d.rotation = rng.Uniform(-3, 3);
    d.widthScale = rng.Uniform(0.9, 1.1);
    d.speckle = rng.Chance(0.4) ? rng.Uniform(0.2, 2.0) : 0;
    // The nominal pitch of 25 pixels is 250 dpi: scans from 150 dpi up.
    const double dpi = rng.Uniform(150, 600);
    d.resample = std::min(1.0, dpi / (10 * d.pitch));
    if (rng.Chance(0.3))
        d.blur = rng.Uniform(0.6, 1.4);
    if (rng.Chance(0.4))
        d.jpegQuality = static_cast<int>(rng.Int(35, 90));
    d.guilloche = rng.Chance(0.5) ? rng.Uniform(10, 60) : 0;
    d.microtext = rng.Chance(0.3) ? rng.Uniform(10, 50) : 0;
    if (rng.Chance(0.25)) { // low contrast
        d.ink = static_cast<int>(rng.Int(60, 110));
        d.paper = static_cast<int>(rng.Int(150, 200));
    }
    if (rng.Chance(0.15)) { // the infrared look: the background all but gone
        d.pattern = d.guilloche = d.microtext = 0;
        d.ink = static_cast<int>(rng.Int(15, 40));
        d.paper = static_cast<int>(rng.Int(190, 230));
    }
    d.glyphVariants = rng.Uniform(0.3, 0.8);
    return d;
}

PrinterShape PrinterShapeOf(unsigned char ch, bool heldOut, Rng& rng)
{
    // One of two ranges: the trained (nearer the font) or the held-out one.
    auto pick = [&](double lo, double cut, double hi) { return heldOut ? rng.Uniform(cut, hi) : rng.Uniform(lo, cut); };
    PrinterShape s;
    if (ch == '0') {
        s.kind = PrinterShape::Kind::Ring;
        s.ringExponent = pick(kTrainedRingExponent, 3.5, 5);
        s.ringWidth = heldOut ? rng.Uniform(0.8, 1.0) : rng.Uniform(0.8, 0.95);
        s.embolden = rng.Uniform(-0.3, 0.8);
    } else if (ch == '1') {
        s.kind = PrinterShape::Kind::Foot;
        s.foot = pick(0.16, 0.24, 0.32);
    } else if (ch == 'M') {
        s.kind = PrinterShape::Kind::M;
        // A long middle the features cannot tell from an 'H' is not trained.
        s.middle = !heldOut ? rng.Uniform(0.50, 0.56) : rng.Chance(0.5) ? rng.Uniform(0.40, 0.50) : rng.Uniform(0.80, 1.0);
        s.embolden = rng.Uniform(-0.3, 0.8);
    } else if (ch == 'N' || ch == 'D' || (heldOut && (ch == '2' || ch == '5' || ch == '7'))) {
        // Laser, inkjet and offset print: lighter or bolder strokes, a
        // little narrower or wider ('2', '5' and '7' held out only).
        s.widthScale = heldOut ? rng.Uniform(0.86, 0.94) : rng.Uniform(0.94, 1.05);
        s.embolden = !heldOut ? rng.Uniform(-0.3, 0.6) : rng.Chance(0.4) ? rng.Uniform(-0.5, -0.3) : rng.Uniform(0.6, 0.9);
    }
    return s;
}

Degradation Degradation::HeldOut(Rng& rng, double severity)
{
    Degradation d = Random(rng, severity);
    const bool screen = rng.Chance(0.7);
    d.dotScreen = screen ? rng.Uniform(15, 45) : 0;
    d.banding = !screen || rng.Chance(0.4) ? rng.Uniform(0.25, 0.6) : 0;
    return d;
}

MrzRenderer::MrzRenderer(const std::string& fontPath) : m_font(fontPath) {}

bool MrzRenderer::glyphBox(unsigned char ch, double pitch, double x, double baseline, const GlyphShape& shape,
                           PixelBox& box)
{
    // Drawn into a scratch image about the glyph's place: whole pixels moved,
    // so the glyph's sub-pixel phase stays.
    const int ox = static_cast<int>(std::floor(x - pitch));
    const int oy = static_cast<int>(std::floor(baseline - 2 * pitch));
    const int size = static_cast<int>(std::ceil(3 * pitch)) + 2;
    cv::Mat scratch(size, size, CV_32F, cv::Scalar(0));
    if (!m_font.Draw(scratch, ch, pitch, x - ox, baseline - oy, box, shape))
        return false;
    if (!box.Empty()) {
        box.left += ox;
        box.right += ox;
        box.top += oy;
        box.bottom += oy;
    }
    return true;
}

bool MrzRenderer::drawLine(cv::Mat& coverage, const std::string& text, double pitch, double x, double baseline,
                           const Degradation& d, Rng& rng, std::vector<CharBox>* boxes)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const double jx = d.pitchJitter > 0 ? rng.Normal(0, d.pitchJitter) : 0;
        const double jy = d.baselineJitter > 0 ? rng.Normal(0, d.baselineJitter) : 0;
        PixelBox box;
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        GlyphShape shape;
        shape.embolden = d.embolden;
        // What a printer other than the font draws: a closed '4', a '1' with
        // a foot, a '0' from round to squarish, an 'M' of another middle
        // (in the trained ranges, or beyond them for the held-out level).
        enum class Drawn { Font, ClosedFour, Foot, Ring, M } drawn = Drawn::Font;
        PrinterShape printer;
        bool reshaped = false; // in another printer's shape
        if (d.glyphVariants > 0 && (ch == '0' || ch == '4' || ch == '<') && rng.Chance(d.glyphVariants)) {
            if (ch == '0') {
                // The font's '0' is as wide as its 'O'; printers' zeros are
                // that wide or a little narrower, and some print heavier.
                shape.widthScale = rng.Uniform(0.85, 1.0);
                shape.embolden += rng.Uniform(-0.3, 0.8) * pitch / 25;
            } else if (ch == '4') {
                drawn = Drawn::ClosedFour;
            } else {
                shape.widthScale = rng.Uniform(0.85, 1.12);
                shape.heightScale = rng.Uniform(0.8, 1.12);
                shape.embolden += rng.Uniform(-0.5, 1.0) * pitch / 25;
            }
        } else if (ch != 0 && std::strchr("01MND257", ch) != nullptr) {
            const bool trained = d.printerShapes > 0 && std::strchr("01MND", ch) != nullptr && rng.Chance(d.printerShapes);
            const bool heldOut = !trained && d.printerGlyphs > 0 && rng.Chance(d.printerGlyphs);
            if (trained || heldOut) {
                reshaped = true;
                printer = PrinterShapeOf(ch, heldOut, rng);
                drawn = printer.kind == PrinterShape::Kind::Ring   ? Drawn::Ring
                        : printer.kind == PrinterShape::Kind::M    ? Drawn::M
                        : printer.kind == PrinterShape::Kind::Foot ? Drawn::Foot
                                                                   : Drawn::Font;
                shape.widthScale = printer.widthScale;
                shape.embolden += printer.embolden * pitch / 25;
            }
        }
        const double gx = x + i * pitch + jx, gy = baseline + jy;
        const double strokeWidth = std::max(1.0, 0.15 * pitch + shape.embolden);
        if (drawn == Drawn::Ring || drawn == Drawn::M) {
            // Drawn in strokes in the box the font's glyph would take.
            PixelBox font;
            if (!glyphBox(ch, pitch, gx, gy, shape, font))
                return false;
            if (!font.Empty()) {
                const double w = font.right - font.left + 1, h = font.bottom - font.top + 1;
                if (drawn == Drawn::Ring) {
                    const double a = (w * printer.ringWidth - strokeWidth) / 2, b = (h - strokeWidth) / 2;
                    drawRing(coverage, font.left + w / 2, font.top + h / 2, a, b, printer.ringExponent, strokeWidth);
                } else {
                    drawM(coverage, font, printer.middle, strokeWidth);
                }
                const int r = static_cast<int>(std::ceil(strokeWidth));
                box = inkBox(coverage, cv::Rect(font.left - r, font.top - r, static_cast<int>(w) + 2 * r,
                                                static_cast<int>(h) + 2 * r));
            }
        } else if (!m_font.Draw(coverage, ch, pitch, gx, gy, box, shape)) {
            return false;
        }
        if (drawn == Drawn::ClosedFour && !box.Empty()) {
            // The font's '4' is open: its stem stops below the top of the
            // diagonal. A closed '4' carries the stem up to the diagonal's top.
            const double w = box.right - box.left + 1, h = box.bottom - box.top + 1;
            drawStroke(coverage, box.left + 0.70 * w, box.top + 0.46 * h, box.left + 0.58 * w, box.top + 0.04 * h,
                       std::max(1.0, 0.16 * pitch + shape.embolden));
        } else if (drawn == Drawn::Foot && !box.Empty()) {
            // The font's '1' stands on its stem alone; a foot runs along the
            // baseline, centred on the stem at the right of the box.
            const double stem = box.right + 1 - strokeWidth / 2, foot = printer.foot * pitch;
            const double y = box.bottom + 1 - strokeWidth / 2;
            drawStroke(coverage, stem - foot, y, stem + foot, y, strokeWidth);
            box.left = std::min(box.left, static_cast<int>(std::floor(stem - foot - strokeWidth / 2)));
            box.right = std::max(box.right, static_cast<int>(std::ceil(stem + foot + strokeWidth / 2)) - 1);
        }
        if (boxes)
            boxes->push_back(CharBox{text[i], box, reshaped});
    }
    return true;
}

void MrzRenderer::addVisualText(cv::Mat& coverage, Rng& rng, double pitch, int x0, int y0, int x1, int lines)
{
    const double spacing = pitch * 1.9;
    Degradation plain;
    for (int l = 0; l < lines; ++l) {
        std::string text;
        const int room = static_cast<int>((x1 - x0) / pitch);
        while (true) {
            const std::string word = kWords[rng.Int(0, sizeof(kWords) / sizeof(kWords[0]) - 1)];
            if (static_cast<int>(text.size() + word.size() + 1) > room)
                break;
            if (!text.empty())
                text += ' ';
            text += word;
            if (rng.Chance(0.3))
                break;
        }
        double x = x0;
        for (char c : text) {
            if (c != ' ') {
                PixelBox ignored;
                m_font.Draw(coverage, static_cast<unsigned char>(c), pitch, x, y0 + spacing * (l + 1), ignored);
            }
            x += pitch;
        }
    }
}

Rendered MrzRenderer::RenderBand(const std::vector<std::string>& lines, const Degradation& d, Rng& rng,
                                 const BandOptions& options)
{
    Rendered out;
    if (!Ok() || lines.empty())
        return out;
    size_t longest = 0;
    for (const std::string& l : lines)
        longest = std::max(longest, l.size());
    const double pitch = d.pitch;
    const double margin = options.margin * pitch;
    const double spacing = options.lineSpacing * pitch;
    const double capHeight = m_font.CapHeight(pitch);
    const double vizPitch = pitch * 0.6;
    const double vizHeight = options.vizLines > 0 ? options.vizLines * vizPitch * 1.9 + pitch : 0;
    const int cols = static_cast<int>(std::ceil(longest * pitch + 2 * margin));
    const int rows = static_cast<int>(std::ceil(vizHeight + (lines.size() - 1) * spacing + capHeight + 2 * margin));

    cv::Mat coverage(rows, cols, CV_32F, cv::Scalar(0));
    if (options.vizLines > 0)
        addVisualText(coverage, rng, vizPitch, static_cast<int>(margin), static_cast<int>(margin / 2),
                      cols - static_cast<int>(margin), options.vizLines);
    out.lines = lines;
    out.boxes.resize(lines.size());
    for (size_t l = 0; l < lines.size(); ++l) {
        const double baseline = margin + vizHeight + capHeight + l * spacing + d.phaseY;
        if (!drawLine(coverage, lines[l], pitch, margin + d.phaseX, baseline, d, rng, &out.boxes[l]))
            return Rendered{};
    }
    applyStroke(coverage, d.stroke);
    growBoxes(out.boxes, d.stroke);
    addSpeckle(coverage, d.speckle, pitch, rng);
    addBanding(coverage, d.banding, rng);
    scaleAcross(coverage, d.widthScale, out.boxes);
    const int width = coverage.cols;

    cv::Mat paper = backgroundPattern(rows, width, d.pattern, rng) + static_cast<double>(d.paper);
    if (d.guilloche > 0)
        paper -= guillocheLines(rows, width, d.guilloche, rng);
    if (d.dotScreen > 0)
        paper -= dotScreen(rows, width, d.dotScreen, rng);
    if (d.microtext > 0) {
        cv::Mat micro(rows, width, CV_32F, cv::Scalar(0));
        addVisualText(micro, rng, pitch * 0.22, 0, 0, width, static_cast<int>(rows / (pitch * 0.22 * 1.9)));
        paper -= micro * d.microtext;
    }
    cv::Mat ink(rows, width, CV_32F, cv::Scalar(d.ink));
    cv::Mat grey = paper.mul(1.0 - coverage) + ink.mul(coverage);
    grey = grey.mul(lightingField(rows, width, d.lighting, rng));
    out.image = finish(grey, d, rng, out.boxes);
    return out;
}

Rendered MrzRenderer::RenderPage(DocFormat format, const std::vector<std::string>& lines, const Degradation& d,
                                 Rng& rng, const cv::Mat& portrait)
{
    Rendered out;
    const FormatLayout& layout = Layout(format);
    if (!Ok() || lines.empty())
        return out;
    const double pitch = d.pitch;
    const double pxPerMm = pitch / kMmPerChar;
    const int cols = static_cast<int>(std::lround(layout.widthMm * pxPerMm));
    const int rows = static_cast<int>(std::lround(layout.heightMm * pxPerMm));
    const double spacing = 1.7 * pitch;
    const double capHeight = m_font.CapHeight(pitch);
    size_t longest = 0;
    for (const std::string& l : lines)
        longest = std::max(longest, l.size());

    // The zone: its last baseline 4 mm above the bottom edge, centred.
    cv::Mat mrz(rows, cols, CV_32F, cv::Scalar(0));
    const double lastBaseline = rows - 4.0 * pxPerMm + d.phaseY;
    const double left = (cols - longest * pitch) / 2.0 + d.phaseX;
    out.lines = lines;
    out.boxes.resize(lines.size());
    for (size_t l = 0; l < lines.size(); ++l) {
        const double baseline = lastBaseline - (lines.size() - 1 - l) * spacing;
        if (!drawLine(mrz, lines[l], pitch, left, baseline, d, rng, &out.boxes[l]))
            return Rendered{};
    }
    applyStroke(mrz, d.stroke);
    growBoxes(out.boxes, d.stroke);
    const int zoneTop = static_cast<int>(lastBaseline - (lines.size() - 1) * spacing - capHeight - pitch);

    // Visual zone: a title line, the portrait and the text beside it.
    cv::Mat viz(rows, cols, CV_32F, cv::Scalar(0));
    const int photoLeft = static_cast<int>(5 * pxPerMm);
    const int photoTop = static_cast<int>(0.17 * rows);
    const int photoBottom = std::max(photoTop + 4, zoneTop - static_cast<int>(3 * pxPerMm));
    // A portrait photograph takes at least 32% of the page's width, as on real
    // cards; the drawn face keeps the proportions of the box.
    const bool photograph = !portrait.empty() && portrait.type() == CV_8UC3;
    const int photoWidth = std::max({4, static_cast<int>((photoBottom - photoTop) / 1.28),
                                     photograph ? static_cast<int>(0.32 * cols) : 0});
    addVisualText(viz, rng, pitch * 0.7, photoLeft, static_cast<int>(2 * pxPerMm), cols - photoLeft, 1);
    const int textLeft = photoLeft + photoWidth + static_cast<int>(4 * pxPerMm);
    const double vizPitch = pitch * 0.55;
    const int vizLines = std::max(0, static_cast<int>((photoBottom - photoTop) / (vizPitch * 1.9)) - 1);
    addVisualText(viz, rng, vizPitch, textLeft, photoTop, cols - photoLeft, vizLines);
    if (d.zoneFrame) {
        // A line of 0.08 to 0.16 of the pitch, 0.3 to 0.6 of it above the
        // first line's capitals and below the last baseline, and a little
        // wider than the lines.
        const double gap = rng.Uniform(0.3, 0.6) * pitch;
        const int thickness = std::max(1, static_cast<int>(std::lround(rng.Uniform(0.08, 0.16) * pitch)));
        const double firstCapTop = lastBaseline - (lines.size() - 1) * spacing - capHeight;
        const cv::Point topLeft(static_cast<int>(left - 0.6 * pitch), static_cast<int>(firstCapTop - gap - thickness / 2.0));
        const cv::Point bottomRight(static_cast<int>(left + longest * pitch + 0.4 * pitch),
                                    static_cast<int>(lastBaseline + gap + thickness / 2.0));
        cv::rectangle(viz, topLeft, bottomRight, cv::Scalar(1.0), thickness, cv::LINE_AA);
    }

    // Paper with a tint and the background pattern, per channel.
    const double tint[3] = {rng.Uniform(-12, 12), rng.Uniform(-12, 12), rng.Uniform(-12, 12)};
    const cv::Mat pattern = backgroundPattern(rows, cols, std::max(d.pattern, 6.0), rng);
    const cv::Mat light = lightingField(rows, cols, d.lighting, rng);
    const double vizInk[3] = {rng.Uniform(30, 110), rng.Uniform(20, 70), rng.Uniform(20, 70)};
    const double face = rng.Uniform(60, 150);
    out.portraitBox = cv::Rect(photoLeft, photoTop, std::min(photoWidth, cols - photoLeft),
                               std::max(1, std::min(photoBottom, rows) - photoTop));
    std::vector<cv::Mat> channels(3);
    for (int c = 0; c < 3; ++c) {
        cv::Mat paper = pattern * (c == 0 ? 1.0 : 0.6) + (d.paper + tint[c]);
        // Portrait: a darker oval on a lighter field.
        cv::Mat drawn = paper(out.portraitBox);
        drawn.setTo(cv::Scalar(d.paper - 25 + tint[c]));
        cv::ellipse(drawn, cv::Point(drawn.cols / 2, drawn.rows / 2), cv::Size(drawn.cols / 3, drawn.rows * 2 / 5),
                    0, 0, 360, cv::Scalar(face + tint[c]), cv::FILLED, cv::LINE_AA);
        cv::Mat channel = paper.mul(1.0 - viz) + viz * vizInk[c];
        channel = channel.mul(1.0 - mrz) + mrz * static_cast<double>(d.ink);
        channels[c] = channel.mul(light);
    }
    cv::Mat colour;
    cv::merge(channels, colour);
    if (photograph) {
        // Scaled to the box's width and at least its height, cut at the
        // bottom, so the head stays whole.
        const cv::Rect box = out.portraitBox;
        const int height = static_cast<int>(std::lround(portrait.rows * box.width / static_cast<double>(portrait.cols)));
        cv::Mat scaled;
        cv::resize(portrait, scaled, cv::Size(box.width, std::max(box.height, height)), 0, 0, cv::INTER_AREA);
        scaled(cv::Rect(0, 0, box.width, box.height)).convertTo(colour(box), CV_32FC3);
    }
    out.image = finish(colour, d, rng, out.boxes);
    return out;
}

Rendered MrzRenderer::RenderFrame(const Rendered& page, int width, int height, double angle, Rng& rng)
{
    Rendered out;
    if (page.image.empty() || page.image.type() != CV_8UC3 || width <= 0 || height <= 0)
        return out;
    // The page's corners after the turn decide where its centre may go.
    const cv::Point2f pageCentre(page.image.cols / 2.0f, page.image.rows / 2.0f);
    cv::Mat m = cv::getRotationMatrix2D(pageCentre, angle, 1.0);
    // The turned page's bounding box, for a turn of any size (a page upside
    // down has a negative cosine).
    const double a = angle * kPi / 180.0;
    const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
    const double halfW = (page.image.cols * c + page.image.rows * s) / 2;
    const double halfH = (page.image.cols * s + page.image.rows * c) / 2;
    const double cx = halfW * 2 < width ? rng.Uniform(halfW, width - halfW) : width / 2.0;
    const double cy = halfH * 2 < height ? rng.Uniform(halfH, height - halfH) : height / 2.0;
    m.at<double>(0, 2) += cx - pageCentre.x;
    m.at<double>(1, 2) += cy - pageCentre.y;

    cv::Mat frame = glassFrame(width, height, rng);
    cv::Mat warped, mask;
    cv::warpAffine(page.image, warped, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpAffine(cv::Mat(page.image.size(), CV_8U, cv::Scalar(255)), mask, m, frame.size(), cv::INTER_NEAREST,
                   cv::BORDER_CONSTANT);
    warped.copyTo(frame, mask);
    addCameraNoise(frame, rng);
    out.image = frame;
    out.lines = page.lines;
    out.boxes = page.boxes;
    transformBoxes(out.boxes, m);
    return out;
}

const char* NegativeName(Negative kind)
{
    switch (kind) {
    case Negative::PlainSheet:
        return "plain sheet";
    case Negative::CardBack:
        return "card back";
    case Negative::EmptyGlass:
        return "empty glass";
    }
    return "";
}

Rendered MrzRenderer::RenderNegativePage(Negative kind, const Degradation& d, Rng& rng)
{
    Rendered out;
    if (!Ok() || kind == Negative::EmptyGlass)
        return out;
    const bool card = kind == Negative::CardBack;
    const double pxPerMm = d.pitch / kMmPerChar;
    const int cols = static_cast<int>(std::lround((card ? 85.6 : 125.0) * pxPerMm));
    const int rows = static_cast<int>(std::lround((card ? 54.0 : 88.0) * pxPerMm));
    const int margin = static_cast<int>(5 * pxPerMm);
    const double textPitch = d.pitch * (card ? 0.5 : 0.6);
    const int textTop = card ? static_cast<int>(0.32 * rows) : margin;
    const int lines = std::max(1, static_cast<int>((rows - textTop - margin) / (textPitch * 1.9)) - 1);
    cv::Mat text(rows, cols, CV_32F, cv::Scalar(0));
    addVisualText(text, rng, textPitch, margin, textTop, cols - margin, lines);
    applyStroke(text, d.stroke);

    const double tint[3] = {rng.Uniform(-12, 12), rng.Uniform(-12, 12), rng.Uniform(-12, 12)};
    const cv::Mat pattern = backgroundPattern(rows, cols, std::max(d.pattern, card ? 6.0 : 0.0), rng);
    const cv::Mat light = lightingField(rows, cols, d.lighting, rng);
    const cv::Rect stripe(0, static_cast<int>(0.08 * rows), cols, static_cast<int>(0.16 * rows));
    std::vector<cv::Mat> channels(3);
    for (int c = 0; c < 3; ++c) {
        cv::Mat paper = pattern + (d.paper + tint[c]);
        if (card)
            paper(stripe).setTo(cv::Scalar(30 + tint[c]));
        cv::Mat channel = paper.mul(1.0 - text) + text * static_cast<double>(d.ink);
        channels[c] = channel.mul(light);
    }
    cv::Mat colour;
    cv::merge(channels, colour);
    out.image = finish(colour, d, rng, out.boxes);
    return out;
}

Rendered MrzRenderer::RenderEmptyGlass(int width, int height, Rng& rng)
{
    Rendered out;
    if (width <= 0 || height <= 0)
        return out;
    out.image = glassFrame(width, height, rng);
    addCameraNoise(out.image, rng);
    return out;
}

void PasteImage(const cv::Mat& from, cv::Mat& to, int x, int y)
{
    if (from.type() != to.type())
        return;
    const cv::Rect target = cv::Rect(x, y, from.cols, from.rows) & cv::Rect(0, 0, to.cols, to.rows);
    if (target.empty())
        return;
    from(cv::Rect(target.x - x, target.y - y, target.width, target.height)).copyTo(to(target));
}

} // namespace mrzrender
