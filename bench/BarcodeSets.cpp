/*
 * Builds the bench's list of frame descriptions and turns any one of them into a grey frame on
 * demand. The list holds zxing-drawn codes for each symbology at several module sizes, places and
 * quarter turns, then rendered DataMatrix variations, then real images at their places, then
 * negative frames with no code. Seeds come from the base seed plus the spec's index, or from a
 * per-kind offset for negatives, so the same spec gives the same frame. MakeBenchFrame picks its
 * path from hasCode, rendered and real in that order and otherwise draws the code onto grain.
 * SetNames lists the sets in first-seen order.
 */
#include "BarcodeSets.h"

#include "BarcodeFixtures.h"
#include "MrzRenderer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

using barcodetest::kFrameHeight;
using barcodetest::kFramePitch;
using barcodetest::kFrameWidth;
using ZXing::BarcodeFormat;

namespace {

// contents is what is drawn and expected is what the decoder should return. For codabar they
// differ: "A40156B" is expected as "40156" without its start and stop letters.
struct Symbology {
    const char* name;
    BarcodeFormat format;
    const char* contents;
    const char* expected;
    int id;
};

// Every symbology the facade maps that zxing-cpp's writer makes.
const Symbology kSymbologies[] = {
    {"datamatrix", BarcodeFormat::DataMatrix, "DM-TAG 2026 ABCDEFGHIJ", "DM-TAG 2026 ABCDEFGHIJ", 1},
    {"qr", BarcodeFormat::QRCode, "TARSEL QR 0042", "TARSEL QR 0042", 2},
    {"aztec", BarcodeFormat::Aztec, "AZTEC TARSEL 2026", "AZTEC TARSEL 2026", 3},
    {"pdf417", BarcodeFormat::PDF417, "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100",
     "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100", 5},
    {"code39", BarcodeFormat::Code39, "CODE39 TEST", "CODE39 TEST", 10},
    {"itf", BarcodeFormat::ITF, "12345678901231", "12345678901231", 11},
    {"codabar", BarcodeFormat::Codabar, "A40156B", "40156", 12},
    {"code128", BarcodeFormat::Code128, "CODE128-Test", "CODE128-Test", 13},
    {"code93", BarcodeFormat::Code93, "CODE93 TEST", "CODE93 TEST", 14},
    {"upca", BarcodeFormat::UPCA, "036000291452", "036000291452", 15},
    {"upce", BarcodeFormat::UPCE, "01234565", "01234565", 16},
    {"ean13", BarcodeFormat::EAN13, "4006381333931", "4006381333931", 17},
    {"ean8", BarcodeFormat::EAN8, "96385074", "96385074", 18},
};

// DataMatrix, which the kit searches band by band, is placed everywhere; the
// other symbologies in the centre, two corners and near an edge.
struct PlaceName {
    barcodetest::Place place;
    const char* name;
    bool everySymbology;
};
// Places marked false are used only for DataMatrix.
const PlaceName kPlaces[] = {
    {barcodetest::Place::Centre, "centre", true},          {barcodetest::Place::TopLeft, "top-left", true},
    {barcodetest::Place::TopRight, "top-right", false},    {barcodetest::Place::BottomLeft, "bottom-left", false},
    {barcodetest::Place::BottomRight, "bottom-right", true}, {barcodetest::Place::TopEdge, "top-edge", false},
    {barcodetest::Place::LeftEdge, "left-edge", true},
};

struct NegativeName {
    NegativeKind kind;
    const char* name;
};
const NegativeName kNegatives[] = {
    {NegativeKind::EmptyGlass, "empty glass"},   {NegativeKind::PassportPage, "passport page"},
    {NegativeKind::PaperTexture, "paper texture"}, {NegativeKind::Noise, "noise"},
    {NegativeKind::LinesAndBlocks, "lines and blocks"},
};

// Grey levels of paper and ink, and the bar height in pixels passed to DrawCode.
constexpr int kPaper = 225;
constexpr int kInk = 35;
constexpr int kBarHeight = 120;

// Linear means in zxing-cpp's LinearCodes set; the rest count as 2D.
bool IsLinear(BarcodeFormat f) { return ZXing::BarcodeFormats(BarcodeFormat::LinearCodes).testFlag(f); }

// The grey image into the frame's first columns; the rest of each row is 0.
std::vector<uint8_t> ToFrame(const cv::Mat& image)
{
    // Colour images are converted from BGR, and single-channel images are used as they are.
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image;
    // Rows and columns beyond the frame are cut off. Any pitch beyond the width stays 0, as do
    // rows the image does not reach.
    std::vector<uint8_t> frame(size_t{kFramePitch} * kFrameHeight, 0);
    for (int y = 0; y < std::min(grey.rows, kFrameHeight); ++y)
        std::memcpy(&frame[static_cast<size_t>(y) * kFramePitch], grey.ptr(y),
                    static_cast<size_t>(std::min(grey.cols, kFrameWidth)));
    return frame;
}

// Grain of about the standard deviation: a sum of four uniform bytes per
// pixel (near enough to normal, and quick for a million pixels).
cv::Mat Grain(mrzrender::Rng& rng, int mean, double sd)
{
    cv::Mat image(kFrameHeight, kFrameWidth, CV_8U);
    // Four uniform bytes sum to a mean of 510 with a deviation of 147.8.
    const double scale = sd / 147.8;
    for (int y = 0; y < image.rows; ++y) {
        uint8_t* row = image.ptr(y);
        for (int x = 0; x < image.cols; ++x) {
            const uint64_t r = rng.Next();
            // The four bytes are the low 32 bits of one random draw.
            const int sum = static_cast<int>((r & 0xFF) + ((r >> 8) & 0xFF) + ((r >> 16) & 0xFF) + ((r >> 24) & 0xFF));
            // saturate_cast clamps the value to 0..255.
            row[x] = cv::saturate_cast<uint8_t>(mean + (sum - 510) * scale);
        }
    }
    return image;
}

// Paper: slow shading, grain and a few fibres.
cv::Mat PaperTexture(mrzrender::Rng& rng)
{
    // A 15 x 20 grid of values with deviation 10, cubically enlarged to the frame, gives shading
    // that changes slowly across it.
    cv::Mat coarse(15, 20, CV_32F);
    for (int y = 0; y < coarse.rows; ++y)
        for (int x = 0; x < coarse.cols; ++x)
            coarse.at<float>(y, x) = static_cast<float>(rng.Normal(0, 10));
    cv::Mat shade;
    cv::resize(coarse, shade, cv::Size(kFrameWidth, kFrameHeight), 0, 0, cv::INTER_CUBIC);
    cv::Mat image = Grain(rng, 210, 5);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(image.at<uint8_t>(y, x) + shade.at<float>(y, x));
    // Sixty anti-aliased fibres, each reaching up to 40 pixels each way, in grey 150..195 over
    // paper near 210.
    for (int i = 0; i < 60; ++i) {
        const cv::Point a(static_cast<int>(rng.Int(0, kFrameWidth - 1)), static_cast<int>(rng.Int(0, kFrameHeight - 1)));
        const cv::Point b(a.x + static_cast<int>(rng.Int(-40, 40)), a.y + static_cast<int>(rng.Int(-40, 40)));
        cv::line(image, a, b, cv::Scalar(static_cast<double>(rng.Int(150, 195))), 1, cv::LINE_AA);
    }
    return image;
}

// A form: ruled lines, boxes with their corners, solid blocks and bars.
cv::Mat LinesAndBlocks(mrzrender::Rng& rng)
{
    cv::Mat image(kFrameHeight, kFrameWidth, CV_8U, cv::Scalar(kPaper));
    // Twelve ruled lines start in the left half, run 100..700 pixels and are 1..4 pixels thick.
    for (int i = 0; i < 12; ++i) {
        const int y = static_cast<int>(rng.Int(20, kFrameHeight - 20));
        const int x = static_cast<int>(rng.Int(0, kFrameWidth / 2));
        cv::line(image, {x, y}, {x + static_cast<int>(rng.Int(100, 700)), y}, cv::Scalar(kInk),
                 static_cast<int>(rng.Int(1, 4)));
    }
    // Six box outlines, then five solid blocks in dark grey 0..90.
    for (int i = 0; i < 6; ++i) {
        const cv::Point a(static_cast<int>(rng.Int(0, kFrameWidth - 200)), static_cast<int>(rng.Int(0, kFrameHeight - 150)));
        const cv::Point b(a.x + static_cast<int>(rng.Int(40, 400)), a.y + static_cast<int>(rng.Int(30, 300)));
        cv::rectangle(image, a, b, cv::Scalar(kInk), static_cast<int>(rng.Int(1, 6)));
    }
    for (int i = 0; i < 5; ++i) {
        const cv::Point a(static_cast<int>(rng.Int(0, kFrameWidth - 100)), static_cast<int>(rng.Int(0, kFrameHeight - 100)));
        const cv::Point b(a.x + static_cast<int>(rng.Int(10, 160)), a.y + static_cast<int>(rng.Int(10, 120)));
        cv::rectangle(image, a, b, cv::Scalar(static_cast<double>(rng.Int(0, 90))), cv::FILLED);
    }
    return image;
}

std::vector<uint8_t> NegativeFrame(NegativeKind kind, uint64_t seed)
{
    mrzrender::Rng rng(seed);
    switch (kind) {
    case NegativeKind::EmptyGlass:
    case NegativeKind::PassportPage: {
        // The renderer is built once and shared by later calls. If it is not Ok, both MRZ kinds
        // give an empty frame.
        static mrzrender::MrzRenderer renderer;
        if (!renderer.Ok())
            return {};
        if (kind == NegativeKind::EmptyGlass)
            return ToFrame(renderer.RenderEmptyGlass(kFrameWidth, kFrameHeight, rng).image);
        const auto lines = mrzrender::RandomMrz(mrzrender::DocFormat::TD3, rng);
        const mrzrender::Degradation d = mrzrender::Degradation::Random(rng, 0.3);
        const mrzrender::Rendered page = renderer.RenderPage(mrzrender::DocFormat::TD3, lines, d, rng);
        if (page.image.empty())
            return {};
        // The TD3 page is framed with a random tilt drawn from -4 to 4.
        return ToFrame(renderer.RenderFrame(page, kFrameWidth, kFrameHeight, rng.Uniform(-4, 4), rng).image);
    }
    case NegativeKind::PaperTexture:
        return ToFrame(PaperTexture(rng));
    case NegativeKind::Noise:
        return ToFrame(Grain(rng, 128, 50));
    case NegativeKind::LinesAndBlocks:
        return ToFrame(LinesAndBlocks(rng));
    }
    // Reached only for a kind outside the switch, giving an empty frame.
    return {};
}

const std::vector<barcodetest::RealImage>& RealImages()
{
    // Loaded on first use and shared by the spec builder and MakeBenchFrame. FrameSpec::real
    // indexes this vector, so both must see it in the same order.
    static const std::vector<barcodetest::RealImage> images =
        barcodetest::LoadRealImages(barcodetest::RealImageDirectory());
    return images;
}

// Places for the turned symbols, none on the frame's middle row.
const cv::Point kTurnedPlaces[] = {{260, 230}, {900, 260}, {330, 700}, {1000, 720}, {640, 300}, {560, 780}};

// DataMatrix drawn turned, skewed, rectangular and photo-like.
void AddRenderedSpecs(std::vector<FrameSpec>& specs, uint64_t seed)
{
    const char* const kText = "DM-TAG 2026 ABCDEFGHIJ";
    auto add = [&](const char* set, const std::string& contents, int module, double angle, double shear,
                   barcodetest::Look look, const char* lookName) {
        FrameSpec f;
        f.set = set;
        // Example: the first turned spec at index k sits at place k mod 6, gets seed + k and the
        // name "dm turned 22 m3 0", since the text is 22 characters.
        const cv::Point place = kTurnedPlaces[specs.size() % std::size(kTurnedPlaces)];
        char angleText[16];
        // %g prints 33 as "33" and 33.5 as "33.5", with no run of trailing zeros.
        std::snprintf(angleText, sizeof angleText, "%g", angle);
        f.name = std::string(set) + " " + std::to_string(contents.size()) + " m" + std::to_string(module) + " " +
                 angleText + (shear != 0 ? " skewed" : "") + (lookName[0] ? " " : "") + lookName;
        f.hasCode = true;
        f.format = BarcodeFormat::DataMatrix;
        f.contents = contents;
        f.expected = contents;
        f.symbologyId = 1;
        f.module = module;
        f.rendered = true;
        f.angle = angle;
        f.shear = shear;
        f.look = static_cast<int>(look);
        f.x = place.x;
        f.y = place.y;
        f.seed = seed + specs.size();
        specs.push_back(f);
    };
    // Twenty-four clean turns in 15-degree steps.
    for (int angle = 0; angle < 360; angle += 15)
        add("dm turned", kText, 3, angle, 0, barcodetest::Look::Clean, "");
    // Twelve skewed codes at 10, 40, ..., 340 degrees, with the shear sign alternating.
    for (int i = 0; i < 12; ++i)
        add("dm skewed", kText, 3, 10 + 30 * i, i % 2 == 0 ? 0.08 : -0.08, barcodetest::Look::Clean, "");
    // Every rectangular content at modules 2 and 3, each at six angles.
    for (const std::string& contents : barcodetest::RectangularContents())
        for (int module : {2, 3})
            for (double angle : {0.0, 90.0, 180.0, 270.0, 33.0, 250.0})
                add("dm rectangular", contents, module, angle, 0, barcodetest::Look::Clean, "");
    const std::pair<barcodetest::Look, const char*> looks[] = {{barcodetest::Look::Blur, "blur"},
                                                                {barcodetest::Look::UnevenLight, "uneven light"},
                                                                {barcodetest::Look::Jpeg, "jpeg"},
                                                                {barcodetest::Look::Texture, "texture"}};
    // Four photo-like looks at six angles each, all at module 4.
    for (const auto& [look, name] : looks)
        for (double angle : {0.0, 8.0, 95.0, 183.0, 262.0, 341.0})
            add("dm photo-like", kText, 4, angle, 0, look, name);
}

// The set of a real image: its directory's.
std::string RealSet(const std::string& name)
{
    // rfind with position 0 is a starts-with test on the image's directory.
    return name.rfind("datamatrix-rectangular/", 0) == 0 ? "real-dev 8-row" : "real-dev photos";
}

} // namespace

std::vector<FrameSpec> BarcodeFrameSpecs(int negatives, uint64_t seed)
{
    std::vector<FrameSpec> specs;
    for (const Symbology& s : kSymbologies) {
        const bool twoD = !IsLinear(s.format);
        // DataMatrix takes modules 2, 3 and 5, other 2D codes 2 and 4, and linear codes 2 and 3.
        static const std::vector<int> kDataMatrixModules = {2, 3, 5}, kTwoDModules = {2, 4}, kLinearModules = {2, 3};
        const std::vector<int>& modules =
            s.format == BarcodeFormat::DataMatrix ? kDataMatrixModules : twoD ? kTwoDModules : kLinearModules;
        for (int module : modules) {
            const barcodetest::CodeImage code = barcodetest::DrawCode(s.format, s.contents, module, kBarHeight);
            // A default Placement, used here only for its margin.
            const barcodetest::Placement margins;
            for (const PlaceName& p : kPlaces)
                for (int turn : {0, 90, 180, 270}) {
                    if (s.format != BarcodeFormat::DataMatrix && !p.everySymbology)
                        continue;
                    // A quarter turn swaps width and height. A code that does not fit the frame
                    // with a margin on both sides is left out instead of clipped.
                    const bool sideways = turn == 90 || turn == 270;
                    if ((sideways ? code.height : code.width) + 2 * margins.margin > kFrameWidth ||
                        (sideways ? code.width : code.height) + 2 * margins.margin > kFrameHeight)
                        continue;
                    FrameSpec f;
                    f.set = s.name;
                    f.name = std::string(s.name) + " m" + std::to_string(module) + " " + p.name + " " +
                             std::to_string(turn);
                    f.hasCode = true;
                    f.format = s.format;
                    f.contents = s.contents;
                    f.expected = s.expected;
                    f.symbologyId = s.id;
                    f.module = module;
                    f.turn = turn;
                    f.place = static_cast<int>(p.place);
                    // The seed is the base plus the spec's index.
                    f.seed = seed + specs.size();
                    specs.push_back(f);
                }
        }
    }
    AddRenderedSpecs(specs, seed);
    const std::vector<barcodetest::RealImage>& reals = RealImages();
    for (size_t i = 0; i < reals.size(); ++i)
        for (const barcodetest::RealPlace& place : barcodetest::RealPlaces(reals[i].image)) {
            FrameSpec f;
            f.set = RealSet(reals[i].name);
            f.name = reals[i].name + " " + place.name;
            f.hasCode = true;
            f.format = BarcodeFormat::DataMatrix;
            f.expected = reals[i].expected;
            f.symbologyId = 1;
            // A real spec carries its image index and place and no seed.
            f.real = static_cast<int>(i);
            f.x = place.x;
            f.y = place.y;
            specs.push_back(f);
        }
    for (const NegativeName& n : kNegatives)
        for (int i = 0; i < negatives; ++i) {
            FrameSpec f;
            f.set = n.name;
            // The (kind + 1) factor puts each kind's seeds at least 1000003 from the base, and the
            // count of other specs does not move them.
            f.seed = seed + 1000003ULL * (static_cast<uint64_t>(n.kind) + 1) + static_cast<uint64_t>(i);
            f.name = std::string(n.name) + " " + std::to_string(i);
            f.negative = n.kind;
            specs.push_back(f);
        }
    return specs;
}

std::vector<uint8_t> MakeBenchFrame(const FrameSpec& spec)
{
    // Negatives are built from the kind and the seed alone.
    if (!spec.hasCode)
        return NegativeFrame(spec.negative, spec.seed);
    if (spec.rendered) {
        barcodetest::Rendering r;
        r.contents = spec.contents;
        r.module = spec.module;
        r.angle = spec.angle;
        r.shear = spec.shear;
        r.centreX = spec.x;
        r.centreY = spec.y;
        r.look = static_cast<barcodetest::Look>(spec.look);
        r.seed = spec.seed;
        return barcodetest::RenderFrame(r);
    }
    // at() throws on an index outside the loaded images.
    if (spec.real >= 0)
        return barcodetest::RealFrame(RealImages().at(static_cast<size_t>(spec.real)).image, spec.x, spec.y);
    mrzrender::Rng rng(spec.seed);
    // The drawn code goes on paper grain of level 225 with deviation 3, in ink 35.
    std::vector<uint8_t> frame = ToFrame(Grain(rng, kPaper, 3));
    const barcodetest::CodeImage code = barcodetest::DrawCode(spec.format, spec.contents, spec.module, kBarHeight);
    barcodetest::Placement p;
    p.module = spec.module;
    p.turn = spec.turn;
    p.place = static_cast<barcodetest::Place>(spec.place);
    p.ink = kInk;
    // A code PlaceCode cannot place gives an empty frame, which callers must treat as a failed
    // build.
    if (!barcodetest::PlaceCode(frame, code, p))
        return {};
    return frame;
}

std::vector<std::string> SetNames(const std::vector<FrameSpec>& specs)
{
    // Each set name appears once, in the order of its first spec.
    std::vector<std::string> names;
    for (const FrameSpec& f : specs)
        if (std::find(names.begin(), names.end(), f.set) == names.end())
            names.push_back(f.set);
    return names;
}
