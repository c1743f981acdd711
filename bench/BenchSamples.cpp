/*
 * Builds the benchmark's documents and reads and writes frame files. MakeSample turns a level,
 * group and index into a seeded random stream, picks a per-thread renderer and a degradation for
 * the level, and then renders either a negative (empty glass or a page without a zone) or a random
 * zone of one format. Band levels paste the render into a grey 1280 x 960 frame at the band rows.
 * Frame levels lay the page on the glass in colour and may then shrink it or light it unevenly.
 * LoadFrameSample, ListFrameFiles and SaveFrameSample handle frames kept on disk as an image plus
 * a truth file.
 */
#include "BenchSamples.h"

#include "MrzRoad.h"
#include "TruthFile.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 960;
// Renders only for the ood-sharp and ood-looks levels; every other level uses the renderer's
// default OCR-B font.
const char* const kSharpFont = "/usr/share/fonts/opentype/ocr-b/OCRBS.otf";

// Indexed by a negative group's number: group g on the negatives level, or g minus the format
// count on a frames level, so the order here fixes which kind each group holds.
const mrzrender::Negative kNegatives[] = {mrzrender::Negative::PlainSheet, mrzrender::Negative::CardBack,
                                          mrzrender::Negative::EmptyGlass};

// Scrambles all 64 bits of its input, so that seeds differing in one bit (neighbouring indices,
// say) start unrelated random streams.
uint64_t splitmix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// One renderer per thread and font: the font face is not shared.
mrzrender::MrzRenderer& renderer(const std::string& font)
{
    // Keyed by font path and created on first use, so each thread holds at most one renderer per
    // font, and a renderer's font face is only used by the thread that made it.
    thread_local std::map<std::string, std::unique_ptr<mrzrender::MrzRenderer>> renderers;
    auto& r = renderers[font];
    if (!r)
        r = std::make_unique<mrzrender::MrzRenderer>(font);
    return *r;
}

// Maps a level name to the print's degradation. Names not tested here (nominal, ood-sharp,
// negatives) get plain severity 0.3. Every draw comes from `rng`, so the calls and their order
// here decide the sample's later random draws.
mrzrender::Degradation degradation(const std::string& level, mrzrender::Rng& rng)
{
    using mrzrender::Degradation;
    if (level == "clean")
        return Degradation::Random(rng, 0);
    if (level == "hard")
        return Degradation::Random(rng, 0.7);
    if (level == "ood-looks")
        return Degradation::HeldOut(rng, 0.3);
    if (level == "ood-glyphs") {
        Degradation d = Degradation::Random(rng, 0.3);
        d.printerGlyphs = rng.Uniform(0.2, 0.6);
        return d;
    }
    Degradation d = Degradation::Random(rng, 0.3);
    if (level == "ood-blur")
        d.blur = rng.Uniform(1.3, 2.0);
    else if (level == "ood-pitch15")
        d.pitch = 15;
    else if (level == "ood-pitch30")
        d.pitch = 30;
    else if (level == "ood-lowres") {
        // A small image of the page (60 to 120 dpi), kept as a JPEG and
        // enlarged to the pitch.
        d.resample = std::min(1.0, rng.Uniform(60, 120) / (10 * d.pitch));
        // Worked example: pitch 25 and 90 dpi give resample 90 / 250 = 0.36, which MakeSample
        // reports as enlarged from pitch 9.0.
        d.lowJpegQuality = static_cast<int>(rng.Int(30, 70));
    } else if (level == "ood-tilt")
        d.rotation = 0; // the whole frame is turned
    else if (level == "frames" || level == "ood-smallframes" || level == "ood-light") {
        // The flatbed camera's scale: a passport page fills most of a 1280 x
        // 960 frame; the page is turned as a whole, not the print.
        d.pitch = rng.Uniform(22, 24);
        // Rotation 0 keeps the print straight; onGlass turns the whole page instead.
        d.rotation = 0;
        // Half the pages made small have a thin frame drawn close round the zone.
        if (level == "ood-smallframes")
            d.zoneFrame = rng.Chance(0.5);
    }
    return d;
}

// The band as a camera without cropping sees it: a 1280 x 960 grey frame of
// the band's paper with the band inside the MRZ rows (its bottom kept when it
// is taller, its middle when it is wider).
cv::Mat placeBand(const cv::Mat& band, mrzrender::Rng& rng)
{
    // The frame is filled with the band's top-left pixel, taken as its paper. An empty band gives
    // a black frame.
    cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(band.empty() ? 0 : band.at<uchar>(0, 0)));
    if (band.empty())
        return frame;
    const int top = MrzRoad::kBandTop;
    const int bottom = MrzRoad::kBandTop + MrzRoad::kBandRows;
    // A band that fits goes anywhere across the width. A wider one gets a negative offset that
    // centres it.
    const int x = band.cols <= kFrameWidth ? static_cast<int>(rng.Int(0, kFrameWidth - band.cols))
                                           : (kFrameWidth - band.cols) / 2;
    // A band no taller than the MRZ rows is placed at a random height inside them. A taller one
    // has its bottom on the rows' bottom, so its top rises above kBandTop.
    const int y = band.rows <= MrzRoad::kBandRows ? static_cast<int>(rng.Int(top, bottom - band.rows))
                                                  : bottom - band.rows;
    mrzrender::PasteImage(band, frame, x, y);
    return frame;
}

// The band of a camera without cropping with the document laid askew: the
// zone's middle on the band's middle row, the frame turned about it by 5 to
// 20 degrees either way (at most as far as the turned zone still fits the
// band's rows, a few pixels to spare), either way up.
cv::Mat placeTiltedBand(const mrzrender::Rendered& band, mrzrender::Rng& rng)
{
    // Starts inverted (left and top at the far edge, right and bottom at -1) so the first box sets
    // all four sides; with no boxes it stays empty.
    mrzrender::PixelBox zone{band.image.cols, band.image.rows, -1, -1};
    for (const auto& line : band.boxes)
        for (const mrzrender::CharBox& c : line) {
            zone.left = std::min(zone.left, c.box.left);
            zone.top = std::min(zone.top, c.box.top);
            zone.right = std::max(zone.right, c.box.right);
            zone.bottom = std::max(zone.bottom, c.box.bottom);
        }
    // Without character boxes there is no zone to turn about, so the band is placed straight.
    if (zone.Empty())
        return placeBand(band.image, rng);
    const double width = zone.right - zone.left + 1, height = zone.bottom - zone.top + 1;
    double most = 0;
    // Steps in half degrees up to 20 and stops at the first angle where the turned zone's height
    // plus a 16-pixel margin passes the band's rows. For a 1000 x 60 zone at 0.5 degrees: 1000 *
    // 0.0087 + 60 * 1.0 + 16 ≈ 84.7 rows needed.
    for (double a = 0.5; a <= 20; a += 0.5) {
        const double r = a * kPi / 180;
        if (width * std::sin(r) + height * std::cos(r) + 16 > MrzRoad::kBandRows)
            break;
        most = a;
    }
    // When fewer than 5 degrees fit, the range collapses to exactly `most`, which can be 0.
    double angle = rng.Uniform(std::min(5.0, most), most);
    if (rng.Chance(0.5))
        angle = -angle;
    if (rng.Chance(0.5))
        angle += 180;
    // The rng draws above run before the paste position is drawn, so this order is part of what a
    // seed reproduces.
    cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(band.image.at<uchar>(0, 0)));
    const int x = band.image.cols <= kFrameWidth ? static_cast<int>(rng.Int(0, kFrameWidth - band.image.cols))
                                                 : (kFrameWidth - band.image.cols) / 2;
    const double middle = MrzRoad::kBandTop + MrzRoad::kBandRows / 2.0;
    // Shifts the band vertically so the zone's middle lands on the middle of the band rows, the
    // point the turn goes round.
    const int y = static_cast<int>(middle - (zone.top + zone.bottom) / 2.0);
    mrzrender::PasteImage(band.image, frame, x, y);
    const cv::Point2f centre(static_cast<float>(x + (zone.left + zone.right) / 2.0), static_cast<float>(middle));
    // Reads from a copy because source and destination are the same Mat. Corners the turn uncovers
    // are filled by repeating the edge pixels, so no black wedges appear.
    cv::warpAffine(frame.clone(), frame, cv::getRotationMatrix2D(centre, angle, 1.0), frame.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    return frame;
}

cv::Mat toGrey(const cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// The largest turn (degrees, at most 45) at which the page still fits the
// frame with a margin of 8 pixels.
double largestFittingTurn(const cv::Mat& page)
{
    double best = 0;
    // The bounding box of a rectangle turned by a is (w cos a + h sin a) by (w sin a + h cos a).
    // It grows with a up to 45 degrees, so the first misfit ends the search. If the page does not
    // fit unturned, 0 is returned.
    for (double a = 0; a <= 45; a += 0.5) {
        const double r = a * kPi / 180;
        const double w = page.cols * std::cos(r) + page.rows * std::sin(r);
        const double h = page.cols * std::sin(r) + page.rows * std::cos(r);
        if (w + 16 > kFrameWidth || h + 16 > kFrameHeight)
            break;
        best = a;
    }
    return best;
}

// A page laid on the glass anywhere, at any turn that fits, either way up.
cv::Mat onGlass(mrzrender::MrzRenderer& r, const mrzrender::Rendered& page, mrzrender::Rng& rng)
{
    const double most = largestFittingTurn(page.image);
    // Any angle up to the largest that fits, either sign, with half the pages also turned upside
    // down.
    const double angle = rng.Uniform(-most, most) + (rng.Chance(0.5) ? 180 : 0);
    return r.RenderFrame(page, kFrameWidth, kFrameHeight, angle, rng).image;
}

// A frame as a small picture of it arrives: averaged down to 28 to 50 % of
// its size, kept as a JPEG of quality 50 to 70 and enlarged back to its size
// by bicubic interpolation. How it was made.
std::string madeSmall(cv::Mat& frame, mrzrender::Rng& rng)
{
    if (frame.empty())
        return {};
    // Scale and quality are drawn before any early exit on later steps, so two runs with the same
    // seed draw the same values.
    const double scale = rng.Uniform(0.28, 0.5);
    const int quality = static_cast<int>(rng.Int(50, 70));
    cv::Mat small;
    // Area interpolation averages source pixels, like a smaller sensor would. For example, 1280 x
    // 960 at scale 0.3 becomes 384 x 288.
    cv::resize(frame, small, cv::Size(), scale, scale, cv::INTER_AREA);
    std::vector<uchar> bytes;
    // If encoding or decoding fails, the shrunken image is enlarged without JPEG loss rather than
    // dropped.
    if (cv::imencode(".jpg", small, bytes, {cv::IMWRITE_JPEG_QUALITY, quality})) {
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        if (!decoded.empty())
            small = decoded;
    }
    // Resizes back to the frame's own size, so the sample keeps its dimensions whatever scale was
    // drawn.
    cv::resize(small, frame, frame.size(), 0, 0, cv::INTER_CUBIC);
    char made[80];
    std::snprintf(made, sizeof(made), "made small to %.0f %%, JPEG quality %d, enlarged back", 100 * scale, quality);
    return made;
}

// A frame lit unevenly across the glass, in a direction and to a depth drawn
// from `rng`. How it was lit.
std::string litUnevenly(cv::Mat& frame, mrzrender::Rng& rng)
{
    const double degrees = rng.Uniform(0, 360);
    const double far = rng.Uniform(0.35, 0.7);
    // `far` is drawn in [0.35, 0.7], so the darkest corner keeps 35 to 70 % of its brightness.
    LightFrameUnevenly(frame, degrees, far);
    char made[80];
    std::snprintf(made, sizeof(made), "lit unevenly: light falling towards %.0f deg to %.0f %%", degrees, 100 * far);
    return made;
}

// Makes a group name usable in a file name. For example, 9/30/30 becomes 9-30-30.
std::string fileGroup(std::string group)
{
    for (char& c : group)
        if (c == '/' || c == ' ')
            c = '-';
    return group;
}

} // namespace

const std::vector<LevelSpec>& BenchLevels()
{
    // Built once and shared. A SampleSpec's level is an index into this list and is mixed into the
    // seed, so reordering or inserting levels changes which documents every level index produces.
    static const std::vector<LevelSpec> levels = {
        {"clean", false, false, "renderer severity 0: pitch 25, blur 0.4, noise 1"},
        {"nominal", false, false, "renderer severity 0.3: pitch 22.3-26.2, blur 0.4-0.7, noise 1-3.4, some JPEG, turn up to 0.9 deg"},
        {"hard", false, false, "renderer severity 0.7: pitch 18.7-27.8, blur 0.4-1.1, noise 1-6.6, JPEG, turn up to 2.1 deg, uneven light"},
        {"ood-sharp", false, false, "nominal conditions printed in the OCR-B sharp variant"},
        {"ood-blur", false, false, "nominal conditions with blur 1.3-2.0"},
        {"ood-pitch15", false, false, "nominal conditions at pitch 15"},
        {"ood-pitch30", false, false, "nominal conditions at pitch 30"},
        {"negatives", false, true, "bands of plain sheets, card backs and empty glass"},
        {"frames", true, false, "1280 x 960 colour frames, page anywhere at any fitting turn, either way up, nominal print; crop road"},
        {"ood-tilt", false, false, "nominal conditions, the document askew: the zone turned 5-20 deg (as far as it fits the band) either way, either way up"},
        {"ood-looks", false, false, "looks the classifier's training never renders: OCR-B Sharp glyphs at severity 0.3 on a halftone dot screen or with inkjet banding"},
        {"ood-glyphs", false, false, "nominal conditions with other printers' glyphs beyond the shapes the training renders: 0 squarish (ring exponent 3.5-5; trained 3.0-3.5), 1 with a longer foot (0.24-0.32 of the pitch either side; trained 0.16-0.24), M with its middle meeting at 0.40-0.50 or 0.80-1.0 of the height (trained 0.50-0.56), N and D narrower and lighter or bolder than any trained, 2, 5, 7 so (never trained)"},
        {"ood-lowres", false, false, "nominal conditions rescaled: half from a small image of the page (60-120 dpi, JPEG quality 30-70) enlarged to the pitch, half scanned at 2-3 times the pitch's resolution and scaled down by linear interpolation"},
        {"ood-smallframes", true, false, "the frames made small: 1280 x 960 colour frames as the frames level's, half of the pages with a thin frame drawn close round the zone, averaged down to 28-50 % of their size, kept as a JPEG of quality 50-70 and enlarged back (bicubic); crop road"},
        {"ood-light", true, false, "the frames lit unevenly: 1280 x 960 colour frames as the frames level's, the light across the whole frame (glass and page) falling linearly in any direction from full at one side to 35-70 % at the other, as a lamp beside the glass; crop road"},
    };
    return levels;
}

int GroupCount(const LevelSpec& level)
{
    const int formats = static_cast<int>(mrzrender::AllFormats().size());
    if (level.negative)
        return 3;
    // Frames levels add three negative groups after the formats: with F formats, groups F, F+1 and
    // F+2 are the three negatives.
    return level.frames ? formats + 3 : formats;
}

Sample MakeSample(const SampleSpec& spec, uint64_t seed)
{
    const LevelSpec& level = BenchLevels().at(static_cast<size_t>(spec.level));
    // Shifting has higher precedence than xor, so the group fills the upper 32 bits and the index
    // the lower ones. Group 2, index 7 mixes in 0x0000000200000007. Each document thus depends
    // only on seed, level, group and index, not on which thread renders it.
    mrzrender::Rng rng(splitmix(splitmix(splitmix(seed) ^ static_cast<uint64_t>(spec.level)) ^
                                static_cast<uint64_t>(spec.group) << 32 ^ static_cast<uint64_t>(spec.index)));
    Sample s;
    s.level = level.name;
    const int formats = static_cast<int>(mrzrender::AllFormats().size());
    // On frames levels, groups past the formats are negatives; on the negatives level, every group
    // is.
    const bool negative = level.negative || spec.group >= formats;
    // The Sharp rendering of OCR-B is held out of the classifier's training.
    const bool sharp = s.level == "ood-sharp" || s.level == "ood-looks";
    // A font the renderer cannot use leaves the sample with only an error, so callers must check
    // `error` before using the image.
    mrzrender::MrzRenderer& r = renderer(sharp ? std::string(kSharpFont) : mrzrender::OcrbFont::DefaultPath());
    if (!r.Ok()) {
        s.error = r.Error();
        return s;
    }
    // Drawn before the negative branch, so negatives and positives spend the same first draws of
    // their stream.
    mrzrender::Degradation d = degradation(s.level, rng);
    if (negative) {
        const mrzrender::Negative kind = kNegatives[level.negative ? spec.group : spec.group - formats];
        s.negative = true;
        s.group = level.frames ? kNoneGroup : mrzrender::NegativeName(kind);
        if (kind == mrzrender::Negative::EmptyGlass) {
            // Empty glass is a full colour frame on frames levels. On band levels a 1200 x 240
            // piece is turned grey and placed like a band.
            const cv::Mat glass = r.RenderEmptyGlass(level.frames ? kFrameWidth : 1200, level.frames ? kFrameHeight : 240, rng).image;
            s.image = level.frames ? glass : placeBand(toGrey(glass), rng);
            if (s.level == "ood-smallframes")
                madeSmall(s.image, rng);
            else if (s.level == "ood-light")
                litUnevenly(s.image, rng);
        } else {
            const mrzrender::Rendered page = r.RenderNegativePage(kind, d, rng);
            if (level.frames) {
                s.image = onGlass(r, page, rng);
                if (s.level == "ood-smallframes")
                    madeSmall(s.image, rng);
                else if (s.level == "ood-light")
                    litUnevenly(s.image, rng);
            } else {
                // The bottom of the page, where a zone would be.
                const cv::Mat grey = toGrey(page.image);
                // Cuts at most 240 rows from the page's bottom and at most 1270 columns from its
                // left, so the piece fits across the frame.
                const int rows = std::min(grey.rows, 240);
                const int cols = std::min(grey.cols, kFrameWidth - 10);
                s.image = placeBand(grey(cv::Rect(0, grey.rows - rows, cols, rows)).clone(), rng);
            }
        }
        s.colour = level.frames;
        return s;
    }
    const mrzrender::DocFormat format = mrzrender::AllFormats().at(static_cast<size_t>(spec.group));
    s.truth = mrzrender::RandomMrz(format, rng);
    // Frames samples are grouped by their lines' lengths, the same way LoadFrameSample groups
    // frames read from disk, so generated and loaded frames share group names.
    s.group = level.frames ? FormatOfLines(s.truth) : std::string(mrzrender::Layout(format).name);
    if (level.frames) {
        const mrzrender::Rendered page = r.RenderPage(format, s.truth, d, rng);
        s.image = onGlass(r, page, rng);
        s.colour = true;
        if (s.level == "ood-smallframes")
            s.made = madeSmall(s.image, rng);
        else if (s.level == "ood-light")
            s.made = litUnevenly(s.image, rng);
    } else if (s.level == "ood-lowres" && rng.Chance(0.5)) {
        // The other way round: a scan at two to three times the pitch's
        // resolution, scaled down by linear interpolation (no averaging).
        const double scale = rng.Uniform(2, 3);
        mrzrender::Degradation fine = d;
        fine.pitch = d.pitch * scale;
        fine.resample = 1;
        fine.lowJpegQuality = 0;
        const mrzrender::Rendered band = r.RenderBand(s.truth, fine, rng);
        char made[64];
        std::snprintf(made, sizeof(made), "scanned at %.2f times the pitch, scaled down", scale);
        s.made = made;
        if (!band.image.empty()) {
            cv::Mat small;
            // Linear interpolation samples without averaging the dropped pixels, unlike
            // madeSmall's area reduction.
            cv::resize(band.image, small, cv::Size(), 1 / scale, 1 / scale, cv::INTER_LINEAR);
            s.image = placeBand(small, rng);
        }
    } else {
        // Only a resample strictly between 0 and 1 marks a smaller render; the note records the
        // pitch it was made at before enlarging.
        if (d.resample > 0 && d.resample < 1) {
            char made[80];
            std::snprintf(made, sizeof(made), "enlarged from pitch %.1f, JPEG quality %d", d.pitch * d.resample,
                          d.lowJpegQuality);
            s.made = made;
        }
        const mrzrender::Rendered band = r.RenderBand(s.truth, d, rng);
        // Only ood-tilt turns the whole band in the frame; every other band level is placed
        // straight.
        s.image = s.level == "ood-tilt" ? placeTiltedBand(band, rng) : placeBand(band.image, rng);
    }
    // A renderer that returns no image leaves the sample with an error rather than an empty frame
    // passing as a document.
    if (s.image.empty())
        s.error = "the renderer made no image";
    return s;
}

void LightFrameUnevenly(cv::Mat& frame, double degrees, double far)
{
    if (frame.empty())
        return;
    // The frame's extent along the direction: its corners' projections.
    const double r = degrees * kPi / 180;
    // Direction 0 degrees points right and 90 down, since image y grows downwards.
    const double dx = std::cos(r), dy = std::sin(r);
    double lo = 0, hi = 0;
    // Each pixel's projection x*dx + y*dy lies between the four corners' projections, so lo and hi
    // bound every pixel. Starting at 0 is exact, because the corner at (0, 0) projects to 0.
    for (const double x : {0.0, frame.cols - 1.0})
        for (const double y : {0.0, frame.rows - 1.0}) {
            lo = std::min(lo, x * dx + y * dy);
            hi = std::max(hi, x * dx + y * dy);
        }
    // Kept at least 1 so a one-pixel frame, where every corner projects to 0, does not divide by
    // zero.
    const double span = std::max(hi - lo, 1.0);
    const int channels = frame.channels();
    for (int y = 0; y < frame.rows; ++y) {
        uint8_t* p = frame.ptr<uint8_t>(y);
        for (int x = 0; x < frame.cols; ++x) {
            // Gain is 1 at the nearest corner and `far` at the farthest. At 0 degrees on a
            // 1280-wide frame with far 0.5, column 640 gets about 1 - 0.5 * 0.5 = 0.75.
            const double gain = 1 - (1 - far) * ((x * dx + y * dy - lo) / span);
            for (int c = 0; c < channels; ++c, ++p)
                *p = cv::saturate_cast<uint8_t>(*p * gain);
        }
    }
}

std::string FormatOfLines(const std::vector<std::string>& lines)
{
    std::vector<int> lengths;
    for (const std::string& l : lines)
        lengths.push_back(static_cast<int>(l.size()));
    const bool visa = !lines.empty() && !lines[0].empty() && lines[0][0] == 'V';
    if (lengths == std::vector<int>{30, 30, 30})
        return "TD1";
    if (lengths == std::vector<int>{9, 30, 30})
        return "9/30/30";
    if (lengths == std::vector<int>{36, 36})
        return visa ? "MRV-B" : "TD2";
    if (lengths == std::vector<int>{44, 44})
        return visa ? "MRV-A" : "TD3";
    if (lengths == std::vector<int>{34, 34})
        return "2x34";
    if (lengths == std::vector<int>{30})
        return "1x30";
    return "other";
}

Sample LoadFrameSample(const std::string& path)
{
    Sample s;
    s.level = "frames";
    s.name = path;
    s.colour = true;
    // Missing and Invalid truth files end here with only an error set, before the image is
    // touched.
    const Truth truth = ReadTruthFile(TruthPathOf(path));
    if (truth.kind == Truth::Kind::Missing) {
        s.error = "no truth file " + TruthPathOf(path);
        return s;
    }
    if (truth.kind == Truth::Kind::Invalid) {
        s.error = "truth file " + TruthPathOf(path) + ": " + truth.error;
        return s;
    }
    // A truth file of kind None marks a frame with no zone; it is grouped under kNoneGroup.
    s.negative = truth.kind == Truth::Kind::None;
    s.truth = truth.lines;
    s.group = s.negative ? kNoneGroup : FormatOfLines(s.truth);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Checks the file's size before decoding: empty files and files over 64 MB are refused without
    // being read.
    if (ec || size == 0 || size > 64u * 1024 * 1024) {
        s.error = ec ? "unreadable: " + ec.message() : "unreadable: empty or larger than 64 MB";
        return s;
    }
    try {
        // A decoder exception is turned into an empty image, which the check below then reports as
        // unreadable.
        s.image = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        s.image.release();
    }
    if (s.image.empty() || s.image.type() != CV_8UC3)
        s.error = "unreadable: not a PNG or JPEG image";
    else if (s.image.cols > 2048 || s.image.rows > 1536)
        s.error = "larger than 2048 x 1536";
    // Any error releases the image, so a sample carries either an image or an error, never both.
    if (!s.error.empty())
        s.image.release();
    return s;
}

std::vector<std::string> ListFrameFiles(const std::string& directory, std::string& error)
{
    std::vector<std::string> files;
    std::error_code ec;
    // Stops at the first filesystem error, which is then reported below. The files found before
    // the error are still returned, sorted.
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg")
            files.push_back(it->path().string());
    }
    if (ec)
        error = directory + ": " + ec.message();
    // Sorted so the order, and with it any later indices, does not depend on the order the
    // directory lists its entries.
    std::sort(files.begin(), files.end());
    return files;
}

bool SaveFrameSample(const Sample& sample, const std::string& directory, long index, std::string& error)
{
    char number[16];
    std::snprintf(number, sizeof(number), "%05ld", index);
    // For example, level frames, group 9/30/30 and index 42 give frames-9-30-30-00042. Indices
    // above 99999 just get more digits.
    const std::string base = directory + "/" + sample.level + "-" + fileGroup(sample.group) + "-" + number;
    if (!cv::imwrite(base + ".png", sample.image)) {
        error = base + ".png: not written";
        return false;
    }
    // Binary mode writes bare '\n' line ends. A negative gets the NONE line followed by its truth
    // lines.
    std::ofstream truth(base + ".mrz", std::ios::binary | std::ios::trunc);
    if (sample.negative)
        truth << "NONE\n";
    for (const std::string& line : sample.truth)
        truth << line << '\n';
    if (!truth.flush()) {
        error = base + ".mrz: not written";
        return false;
    }
    return true;
}
