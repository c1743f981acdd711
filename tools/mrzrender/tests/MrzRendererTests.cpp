#include "DocumentLooks.h"
#include "MrzRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

using namespace mrzrender;

namespace {

MrzRenderer& renderer()
{
    static MrzRenderer r;
    return r;
}

bool inside(const PixelBox& b, const cv::Mat& image)
{
    return b.left >= 0 && b.top >= 0 && b.right < image.cols && b.bottom < image.rows && !b.Empty();
}

double meanIn(const cv::Mat& grey, const PixelBox& b)
{
    return cv::mean(grey(cv::Rect(b.left, b.top, b.right - b.left + 1, b.bottom - b.top + 1)))[0];
}

int width(const PixelBox& p) { return p.right - p.left + 1; }
int height(const PixelBox& p) { return p.bottom - p.top + 1; }

// A line at nominal conditions as the font draws it and with the variants
// `vary` sets, from the same seed.
template <typename Vary>
std::pair<Rendered, Rendered> fontAndPrinter(const std::vector<std::string>& line, uint64_t seed, Vary vary)
{
    Degradation plain = Degradation::Nominal();
    Degradation varied = plain;
    vary(varied);
    Rng a(seed), b(seed);
    return {renderer().RenderBand(line, plain, a), renderer().RenderBand(line, varied, b)};
}

} // namespace

TEST(MrzRenderer, font_is_installed)
{
    ASSERT_TRUE(renderer().Ok()) << renderer().Error();
}

TEST(MrzRenderer, a_seed_gives_the_same_band)
{
    const auto zone = SpecimenMrz(DocFormat::TD1);
    Rng a(5), b(5), c(6);
    Degradation d = Degradation::Nominal();
    d.pitchJitter = 0.4;
    d.noise = 4;
    const Rendered ra = renderer().RenderBand(zone, d, a);
    const Rendered rb = renderer().RenderBand(zone, d, b);
    const Rendered rc = renderer().RenderBand(zone, d, c);
    ASSERT_FALSE(ra.image.empty());
    EXPECT_EQ(cv::norm(ra.image, rb.image, cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(ra.image, rc.image, cv::NORM_INF), 0);
}

TEST(MrzRenderer, nominal_band_boxes_hold_ink_at_the_pitch)
{
    Rng rng(1);
    const Degradation d = Degradation::Nominal();
    const Rendered band = renderer().RenderBand(SpecimenMrz(DocFormat::TD3), d, rng);
    ASSERT_EQ(band.image.type(), CV_8UC1);
    ASSERT_EQ(band.boxes.size(), 2u);
    for (size_t l = 0; l < band.boxes.size(); ++l) {
        ASSERT_EQ(band.boxes[l].size(), 44u);
        for (size_t i = 0; i < band.boxes[l].size(); ++i) {
            const CharBox& c = band.boxes[l][i];
            EXPECT_EQ(c.ch, band.lines[l][i]);
            ASSERT_TRUE(inside(c.box, band.image));
            EXPECT_LT(meanIn(band.image, c.box), d.paper - 40) << l << "/" << i;
            const int height = c.box.bottom - c.box.top + 1;
            EXPECT_GE(height, 12);
            EXPECT_LE(height, 35);
            if (i > 0 && c.ch != '<' && band.lines[l][i - 1] != '<') {
                // Left edges of like characters sit one pitch apart within a few pixels.
                const int step = c.box.left - band.boxes[l][i - 1].box.left;
                EXPECT_NEAR(step, d.pitch, 12);
            }
        }
    }
    // The first and last characters of the specimen's second line span 43 pitches.
    EXPECT_NEAR(band.boxes[1][43].box.right - band.boxes[1][0].box.left, 43 * d.pitch, 25);
}

TEST(MrzRenderer, a_character_the_font_lacks_gives_no_band)
{
    Rng rng(1);
    const Rendered band = renderer().RenderBand({"ABC\xD1"}, Degradation::Nominal(), rng);
    EXPECT_TRUE(band.image.empty());
}

TEST(MrzRenderer, pages_and_frames_keep_their_ground_truth)
{
    Rng rng(21);
    for (DocFormat format : {DocFormat::TD1, DocFormat::TD3}) {
        const auto zone = RandomMrz(format, rng);
        Degradation d = Degradation::Random(rng, 0.5);
        d.pitch = 20;
        const Rendered page = renderer().RenderPage(format, zone, d, rng);
        ASSERT_EQ(page.image.type(), CV_8UC3);
        EXPECT_NEAR(page.image.cols, Layout(format).widthMm * 20 / 2.54, 1);
        for (int size : {0, 1}) {
            if (size == 1 && format != DocFormat::TD1)
                continue; // one large frame is enough, and it is the slowest to make
            const int w = size ? 2048 : 1280, h = size ? 1536 : 960;
            const Rendered frame = renderer().RenderFrame(page, w, h, rng.Uniform(-4, 4), rng);
            ASSERT_EQ(frame.image.cols, w);
            ASSERT_EQ(frame.image.rows, h);
            ASSERT_EQ(frame.boxes.size(), zone.size());
            cv::Mat grey;
            cv::cvtColor(frame.image, grey, cv::COLOR_BGR2GRAY);
            for (const auto& line : frame.boxes)
                for (const CharBox& c : line) {
                    ASSERT_TRUE(inside(c.box, frame.image));
                    EXPECT_LT(meanIn(grey, c.box), d.paper - 20);
                }
        }
    }
}

TEST(MrzRenderer, a_portrait_given_fills_the_portrait_box_of_the_page)
{
    // A portrait of four colour quarters shows where it landed, upright.
    cv::Mat portrait(300, 240, CV_8UC3, cv::Scalar(255, 0, 0));
    portrait(cv::Rect(120, 0, 120, 150)).setTo(cv::Scalar(0, 255, 0));
    portrait(cv::Rect(0, 150, 240, 150)).setTo(cv::Scalar(0, 0, 255));
    for (DocFormat format : {DocFormat::TD1, DocFormat::TD3}) {
        Rng rng(24), plain(24);
        const Rendered page =
            renderer().RenderPage(format, SpecimenMrz(format), Degradation::Nominal(), rng, portrait);
        const Rendered without = renderer().RenderPage(format, SpecimenMrz(format), Degradation::Nominal(), plain);
        const cv::Rect box = page.portraitBox;
        EXPECT_EQ(box.tl(), without.portraitBox.tl());
        EXPECT_EQ(box.height, without.portraitBox.height);
        EXPECT_GE(box.width, std::max(without.portraitBox.width, static_cast<int>(0.32 * page.image.cols)));
        ASSERT_EQ(box & cv::Rect(0, 0, page.image.cols, page.image.rows), box);
        // Each quarter of the box (away from its edges) has its colour.
        const auto mean = [&](int x, int y) {
            return cv::mean(page.image(cv::Rect(box.x + box.width * x / 4 + 4, box.y + box.height * y / 4 + 4,
                                                box.width / 4 - 8, box.height / 4 - 8)));
        };
        EXPECT_GT(mean(0, 0)[0], 200);
        EXPECT_GT(mean(3, 0)[1], 200);
        EXPECT_GT(mean(1, 3)[2], 200);
        EXPECT_LT(mean(1, 3)[0], 60);
    }
}

TEST(MrzRenderer, a_page_turned_upside_down_stays_on_the_frame)
{
    Rng rng(23);
    const auto zone = RandomMrz(DocFormat::TD3, rng);
    Degradation d = Degradation::Nominal();
    d.pitch = 24; // the page nearly fills a 1280 x 960 frame
    const Rendered page = renderer().RenderPage(DocFormat::TD3, zone, d, rng);
    for (double angle : {183.0, -178.0, 181.5}) {
        const Rendered frame = renderer().RenderFrame(page, 1280, 960, angle, rng);
        ASSERT_EQ(frame.boxes.size(), zone.size());
        for (const auto& line : frame.boxes)
            for (const CharBox& c : line)
                ASSERT_TRUE(inside(c.box, frame.image)) << angle;
    }
}

TEST(MrzRenderer, a_zone_frame_runs_close_above_and_below_the_zone_and_apart_from_it)
{
    // The same page with and without the frame: the zone's boxes stay; with
    // it, a dark line runs across the zone's whole width between a third and
    // two thirds of a pitch (and its own thickness) above the first line's
    // boxes and below the last's, and the rows right above and below the
    // boxes stay paper.
    for (const DocFormat format : {DocFormat::TD1, DocFormat::TD3}) {
        Rng plain(31), framed(31);
        const auto zone = RandomMrz(format, plain);
        RandomMrz(format, framed);
        Degradation d = Degradation::Nominal();
        d.pitch = 23;
        const Rendered without = renderer().RenderPage(format, zone, d, plain);
        d.zoneFrame = true;
        const Rendered with = renderer().RenderPage(format, zone, d, framed);
        ASSERT_FALSE(with.image.empty());
        ASSERT_EQ(with.boxes.size(), without.boxes.size());
        int left = with.image.cols, right = 0, top = with.image.rows, bottom = 0;
        for (size_t l = 0; l < with.boxes.size(); ++l)
            for (size_t i = 0; i < with.boxes[l].size(); ++i) {
                const PixelBox& b = with.boxes[l][i].box;
                EXPECT_EQ(b.left, without.boxes[l][i].box.left);
                EXPECT_EQ(b.top, without.boxes[l][i].box.top);
                left = std::min(left, b.left);
                right = std::max(right, b.right);
                top = std::min(top, b.top);
                bottom = std::max(bottom, b.bottom);
            }
        cv::Mat grey;
        cv::cvtColor(with.image, grey, cv::COLOR_BGR2GRAY);
        // The darkest mean of a row across the zone's width among rows.
        const auto darkestRow = [&](const cv::Mat& g, int from, int to) {
            double darkest = 255;
            for (int y = std::max(0, from); y <= std::min(g.rows - 1, to); ++y)
                darkest = std::min(darkest, cv::mean(g(cv::Rect(left, y, right - left + 1, 1)))[0]);
            return darkest;
        };
        cv::Mat plainGrey;
        cv::cvtColor(without.image, plainGrey, cv::COLOR_BGR2GRAY);
        const int reach = static_cast<int>(0.6 * d.pitch + 0.16 * d.pitch) + 2;
        const double paper = darkestRow(plainGrey, top - reach, top - 2);
        EXPECT_LT(darkestRow(grey, top - reach, top - 2), paper - 60) << static_cast<int>(format);
        EXPECT_LT(darkestRow(grey, bottom + 2, bottom + reach), darkestRow(plainGrey, bottom + 2, bottom + reach) - 60)
            << static_cast<int>(format);
        EXPECT_GT(darkestRow(grey, top - 2, top - 1), paper - 30) << static_cast<int>(format);
    }
}

TEST(MrzRenderer, negatives_are_pages_without_a_zone_and_the_bare_glass)
{
    Rng rng(22);
    Degradation d = Degradation::Random(rng, 0.3);
    d.pitch = 20;
    const Rendered sheet = renderer().RenderNegativePage(Negative::PlainSheet, d, rng);
    const Rendered card = renderer().RenderNegativePage(Negative::CardBack, d, rng);
    ASSERT_EQ(sheet.image.type(), CV_8UC3);
    EXPECT_NEAR(sheet.image.cols, 125.0 * 20 / 2.54, 1);
    EXPECT_NEAR(card.image.cols, 85.6 * 20 / 2.54, 1);
    EXPECT_TRUE(sheet.lines.empty());
    EXPECT_TRUE(card.boxes.empty());
    cv::Mat grey;
    cv::cvtColor(card.image, grey, cv::COLOR_BGR2GRAY);
    const int stripeRow = static_cast<int>(0.15 * grey.rows);
    EXPECT_LT(cv::mean(grey.row(stripeRow))[0], 80);                 // the dark stripe
    EXPECT_GT(cv::mean(grey.row(grey.rows - 2))[0], d.paper * 0.5); // paper below the text
    EXPECT_TRUE(renderer().RenderNegativePage(Negative::EmptyGlass, d, rng).image.empty());

    const Rendered glass = renderer().RenderEmptyGlass(320, 240, rng);
    ASSERT_EQ(glass.image.type(), CV_8UC3);
    ASSERT_EQ(glass.image.cols, 320);
    EXPECT_LT(cv::mean(glass.image)[0], 40);
    EXPECT_STREQ(NegativeName(Negative::CardBack), "card back");
}

TEST(MrzRenderer, every_degradation_changes_the_band)
{
    const auto zone = SpecimenMrz(DocFormat::TD2);
    struct Case {
        const char* name;
        void (*apply)(Degradation&);
    } cases[] = {
        {"phase", [](Degradation& d) { d.phaseX = 0.5; }},
        {"pitch", [](Degradation& d) { d.pitch = 22; }},
        {"pitch jitter", [](Degradation& d) { d.pitchJitter = 0.5; }},
        {"baseline jitter", [](Degradation& d) { d.baselineJitter = 0.5; }},
        {"stroke gain", [](Degradation& d) { d.stroke = 0.5; }},
        {"stroke loss", [](Degradation& d) { d.stroke = -0.5; }},
        {"blur", [](Degradation& d) { d.blur = 1.2; }},
        {"noise", [](Degradation& d) { d.noise = 6; }},
        {"jpeg", [](Degradation& d) { d.jpegQuality = 40; }},
        {"rotation", [](Degradation& d) { d.rotation = 2; }},
        {"ink", [](Degradation& d) { d.ink = 80; }},
        {"paper", [](Degradation& d) { d.paper = 180; }},
        {"lighting", [](Degradation& d) { d.lighting = 0.3; }},
        {"pattern", [](Degradation& d) { d.pattern = 10; }},
        {"narrow glyphs", [](Degradation& d) { d.widthScale = 0.9; }},
        {"wide glyphs", [](Degradation& d) { d.widthScale = 1.1; }},
        {"specks", [](Degradation& d) { d.speckle = 1; }},
        {"150 dpi scan", [](Degradation& d) { d.resample = 0.6; }},
        {"guilloche", [](Degradation& d) { d.guilloche = 40; }},
        {"microtext", [](Degradation& d) { d.microtext = 30; }},
        {"dot screen", [](Degradation& d) { d.dotScreen = 30; }},
        {"inkjet banding", [](Degradation& d) { d.banding = 0.5; }},
        {"other printers' shapes", [](Degradation& d) { d.printerShapes = 1; }},
        {"other printers' glyphs", [](Degradation& d) { d.printerGlyphs = 1; }},
    };
    Degradation plain;
    Rng base(4);
    const Rendered reference = renderer().RenderBand(zone, plain, base);
    for (const Case& c : cases) {
        Degradation d;
        c.apply(d);
        Rng rng(4);
        const Rendered band = renderer().RenderBand(zone, d, rng);
        ASSERT_FALSE(band.image.empty()) << c.name;
        const bool sameSize = band.image.size() == reference.image.size();
        EXPECT_TRUE(!sameSize || cv::norm(band.image, reference.image, cv::NORM_INF) > 0) << c.name;
    }
}

TEST(MrzRenderer, a_small_scan_kept_as_jpeg_is_compressed_before_it_is_enlarged)
{
    const auto zone = SpecimenMrz(DocFormat::TD3);
    Degradation small = Degradation::Nominal();
    small.resample = 0.4; // 100 dpi at the nominal pitch
    Degradation jpeg = small;
    jpeg.lowJpegQuality = 40;
    Rng a(6), b(6);
    const Rendered plain = renderer().RenderBand(zone, small, a);
    const Rendered kept = renderer().RenderBand(zone, jpeg, b);
    ASSERT_FALSE(plain.image.empty());
    ASSERT_EQ(kept.image.size(), plain.image.size());
    EXPECT_EQ(kept.boxes[1].back().box.right, plain.boxes[1].back().box.right);
    // The JPEG's losses are made in the small image and enlarged with it.
    EXPECT_GT(cv::norm(kept.image, plain.image, cv::NORM_INF), 8);
    // Without a lower resolution there is nothing to keep small.
    Degradation full = Degradation::Nominal();
    Degradation fullJpeg = full;
    fullJpeg.lowJpegQuality = 40;
    Rng c(6), d(6);
    EXPECT_EQ(cv::norm(renderer().RenderBand(zone, full, c).image, renderer().RenderBand(zone, fullJpeg, d).image,
                       cv::NORM_INF),
              0);
}

TEST(MrzRenderer, a_small_scan_enlarged_blocky_repeats_its_pixels)
{
    // A quarter of the pitch's resolution enlarged without noise: repeating
    // the small scan's pixels leaves the grey of the glyphs' edges in flat
    // steps (most pixels on an edge equal their right neighbour), linear
    // interpolation in ramps (few do).
    const auto zone = SpecimenMrz(DocFormat::TD3);
    Degradation d = Degradation::Nominal();
    d.noise = 0;
    d.resample = 0.25;
    auto flatShare = [&zone, &d](bool blocky) {
        Degradation look = d;
        look.blockyEnlargement = blocky;
        Rng rng(12);
        const Rendered band = renderer().RenderBand(zone, look, rng);
        int edge = 0, flat = 0;
        for (int y = 0; y < band.image.rows; ++y)
            for (int x = 0; x + 1 < band.image.cols; ++x) {
                const int v = band.image.at<uchar>(y, x);
                if (v <= look.ink + 20 || v >= look.paper - 20)
                    continue;
                ++edge;
                flat += v == band.image.at<uchar>(y, x + 1);
            }
        return edge == 0 ? -1.0 : static_cast<double>(flat) / edge;
    };
    EXPECT_GT(flatShare(true), 0.5);
    EXPECT_LT(flatShare(false), 0.2);
}

TEST(MrzRenderer, random_conditions_stay_in_their_ranges)
{
    Rng rng(13);
    for (int i = 0; i < 200; ++i) {
        const Degradation d = Degradation::Random(rng, 1.0);
        EXPECT_GE(d.pitch, 16);
        EXPECT_LE(d.pitch, 29);
        EXPECT_LE(std::abs(d.rotation), 3);
        EXPECT_GE(d.paper - d.ink, 60);
        EXPECT_TRUE(d.jpegQuality == 0 || (d.jpegQuality >= 40 && d.jpegQuality <= 95));
    }
    const Degradation nominal = Degradation::Random(rng, 0);
    EXPECT_EQ(nominal.pitch, 25);
    EXPECT_EQ(nominal.rotation, 0);
}

TEST(MrzRenderer, glyphs_scaled_across_keep_their_boxes_on_the_ink)
{
    const auto zone = SpecimenMrz(DocFormat::TD3);
    for (double scale : {0.85, 1.15}) {
        Degradation d = Degradation::Nominal();
        d.widthScale = scale;
        Rng rng(8);
        const Rendered band = renderer().RenderBand(zone, d, rng);
        ASSERT_FALSE(band.image.empty());
        const CharBox& last = band.boxes[1].back();
        EXPECT_LT(last.box.right, band.image.cols) << scale;
        // The pitch between the first and the last box scales with the glyphs.
        const double pitch = (last.box.left - band.boxes[1].front().box.left) / 43.0;
        EXPECT_NEAR(pitch, 25 * scale, 1) << scale;
        // Every box holds ink.
        for (const auto& line : band.boxes)
            for (const CharBox& c : line) {
                const cv::Rect r(c.box.left, c.box.top, c.box.right - c.box.left + 1, c.box.bottom - c.box.top + 1);
                double least = 0;
                cv::minMaxLoc(band.image(r & cv::Rect(0, 0, band.image.cols, band.image.rows)), &least);
                EXPECT_LT(least, 120) << scale << " " << c.ch;
            }
    }
}

TEST(MrzRenderer, glyph_variants_reshape_the_zero_the_four_and_the_filler_only)
{
    // The same line with every '0', '4' and '<' in a printer's variant: the
    // zeros come out as wide as the font's or narrower, the fours closed
    // (more ink), the fillers in other sizes, all centred where the font's
    // own stand; the other characters are as the font draws them.
    const std::vector<std::string> line = {"A0000000000<<<<<<<<<<<<<<<<<<<<B4444"};
    const auto [font, printer] = fontAndPrinter(line, 21, [](Degradation& d) { d.glyphVariants = 1; });
    ASSERT_FALSE(font.image.empty());
    ASSERT_FALSE(printer.image.empty());
    ASSERT_EQ(font.boxes[0].size(), printer.boxes[0].size());
    std::set<int> fillerHeights, zeroWidths;
    for (size_t i = 0; i < line[0].size(); ++i) {
        const PixelBox& f = font.boxes[0][i].box;
        const PixelBox& p = printer.boxes[0][i].box;
        const char ch = line[0][i];
        // Centred where the font's glyph stands, within a pixel or two.
        EXPECT_NEAR((p.left + p.right) / 2.0, (f.left + f.right) / 2.0, 1.5) << i;
        EXPECT_NEAR((p.top + p.bottom) / 2.0, (f.top + f.bottom) / 2.0, 1.5) << i;
        if (ch == '0') {
            // A bolder zero grows by its extra weight, at most a pixel.
            EXPECT_LE(width(p), width(f) + 1) << i;
            EXPECT_NEAR(height(p), height(f), 1) << i;
            zeroWidths.insert(width(p));
        } else if (ch == '<') {
            fillerHeights.insert(height(p));
        } else if (ch == '4') {
            EXPECT_EQ(width(p), width(f)) << i;
            EXPECT_EQ(height(p), height(f)) << i;
            EXPECT_LT(meanIn(printer.image, p), meanIn(font.image, f) - 5) << i;
        } else {
            EXPECT_EQ(width(p), width(f)) << ch;
            EXPECT_EQ(height(p), height(f)) << ch;
        }
    }
    EXPECT_GE(zeroWidths.size(), 2u);
    EXPECT_LT(*zeroWidths.begin(), width(font.boxes[0][1].box));
    EXPECT_GE(fillerHeights.size(), 3u);
}

TEST(MrzRenderer, printers_draw_the_zero_the_one_the_m_and_the_weights_their_own_way)
{
    // Every '0' a ring squarer than the font's, every '1' with a foot (wider
    // at the bottom), every 'M' in strokes with a middle of its own, 'N',
    // 'D', '2', '5', '7' lighter or bolder; each centred where the font's
    // glyph stands and as tall; 'A' and 'B' as the font draws them; in the
    // trained shapes (where '2', '5' and '7' stay the font's, and a '0' is
    // at most 0.95 of the font's width) and in the held-out ones.
    for (const bool heldOut : {false, true}) {
        SCOPED_TRACE(heldOut ? "held out" : "trained");
        const std::vector<std::string> line = {"A0000011111MMMMMMNNNDDD222555777B"};
        const auto [font, printer] = fontAndPrinter(line, 23, [heldOut](Degradation& d) {
            (heldOut ? d.printerGlyphs : d.printerShapes) = 1;
        });
        ASSERT_FALSE(font.image.empty());
        ASSERT_FALSE(printer.image.empty());
        ASSERT_EQ(font.boxes[0].size(), printer.boxes[0].size());
        int reshapedM = 0, reweighted = 0, rings = 0;
        for (size_t i = 0; i < line[0].size(); ++i) {
            const PixelBox& f = font.boxes[0][i].box;
            const PixelBox& p = printer.boxes[0][i].box;
            const char ch = line[0][i];
            EXPECT_NEAR(height(p), height(f), 1) << ch << i;
            if (ch == '1') {
                // The foot reaches left of the flag's stem and past it on the right.
                EXPECT_GT(p.right, f.right) << i;
                const PixelBox bottom{p.left, p.bottom - 1, p.right, p.bottom};
                const PixelBox fontBottom{f.left, f.bottom - 1, f.right, f.bottom};
                EXPECT_LT(meanIn(printer.image, bottom), meanIn(font.image, fontBottom) - 20) << i;
                continue;
            }
            EXPECT_NEAR((p.left + p.right) / 2.0, (f.left + f.right) / 2.0, 1.5) << ch << i;
            if (ch == 'A' || ch == 'B' || (!heldOut && std::strchr("257", ch) != nullptr)) {
                EXPECT_EQ(width(p), width(f)) << ch;
                EXPECT_NEAR(meanIn(printer.image, p), meanIn(font.image, f), 1) << ch;
            } else if (ch == '0') {
                EXPECT_TRUE(printer.boxes[0][i].printer) << i;
                EXPECT_LE(width(p), heldOut ? width(f) + 1 : 0.95 * width(f) + 1) << i;
                rings += std::fabs(meanIn(printer.image, p) - meanIn(font.image, f)) > 3 || width(p) != width(f);
            } else if (ch == 'M') {
                // Where the middle stops: the lower part of the glyph's middle
                // third holds more or less ink than the font's.
                auto lowerMiddle = [](const PixelBox& m) {
                    const int w = width(m), h = height(m);
                    return PixelBox{m.left + w / 3, m.top + h * 2 / 5, m.right - w / 3, m.bottom};
                };
                reshapedM += std::fabs(meanIn(printer.image, lowerMiddle(p)) - meanIn(font.image, lowerMiddle(f))) > 8;
            } else {
                reweighted += std::fabs(meanIn(printer.image, p) - meanIn(font.image, f)) > 3 || width(p) != width(f);
            }
        }
        EXPECT_GE(reshapedM, 4);
        // 'N' and 'D' trained, in weights nearer the font's; the held-out
        // ones (with '2', '5' and '7') beyond them.
        EXPECT_GE(reweighted, heldOut ? 10 : 4);
        EXPECT_GE(rings, 4);
    }
}

TEST(MrzRenderer, printer_zeros_are_squarer_than_an_o_and_the_held_out_ones_squarer_still)
{
    // The ink in the corners of each glyph's box (a quarter of its width by
    // an eighth of its height): the trained rings reach further into them
    // than the font's round 'O' does, the held-out near rectangles further
    // still.
    const std::vector<std::string> line = {"0O0O0O0O0O0O0O0O0O0O"};
    auto cornerInk = [&](const Rendered& r, char ch) {
        double sum = 0;
        int n = 0;
        for (size_t i = 0; i < line[0].size(); ++i) {
            if (line[0][i] != ch)
                continue;
            const PixelBox& b = r.boxes[0][i].box;
            const int w = std::max(1, width(b) / 4), h = std::max(1, height(b) / 8);
            for (const PixelBox& c : {PixelBox{b.left, b.top, b.left + w - 1, b.top + h - 1},
                                      PixelBox{b.right - w + 1, b.top, b.right, b.top + h - 1},
                                      PixelBox{b.left, b.bottom - h + 1, b.left + w - 1, b.bottom},
                                      PixelBox{b.right - w + 1, b.bottom - h + 1, b.right, b.bottom}}) {
                sum += Degradation::Nominal().paper - meanIn(r.image, c);
                ++n;
            }
        }
        return sum / std::max(1, n);
    };
    const auto [font, trained] = fontAndPrinter(line, 31, [](Degradation& d) { d.printerShapes = 1; });
    const auto [font2, heldOut] = fontAndPrinter(line, 31, [](Degradation& d) { d.printerGlyphs = 1; });
    ASSERT_FALSE(trained.image.empty());
    ASSERT_FALSE(heldOut.image.empty());
    for (size_t i = 0; i < line[0].size(); ++i) {
        EXPECT_EQ(trained.boxes[0][i].printer, line[0][i] == '0') << i;
        EXPECT_EQ(heldOut.boxes[0][i].printer, line[0][i] == '0') << i;
    }
    const double o = cornerInk(font, 'O'), ring = cornerInk(trained, '0'), rectangle = cornerInk(heldOut, '0');
    EXPECT_GT(ring, o + 5);
    EXPECT_GT(rectangle, ring + 5);
}

TEST(MrzRenderer, printer_shapes_the_training_draws_and_those_held_out_never_meet)
{
    // Each shape's range is cut in two: the training's part nearer the font,
    // the held-out level's farther from it. Over many draws both parts come
    // up and no held-out shape falls in the trained part.
    struct Range {
        double lo = 1e9, hi = -1e9;
        void add(double v) { lo = std::min(lo, v), hi = std::max(hi, v); }
    };
    Rng rng(23);
    Range ring[2], ringWidth[2], foot[2], shortM[2], longM[2], width[2], light[2], bold[2];
    for (int heldOut = 0; heldOut < 2; ++heldOut)
        for (int i = 0; i < 400; ++i) {
            const PrinterShape zero = PrinterShapeOf('0', heldOut, rng);
            EXPECT_EQ(zero.kind, PrinterShape::Kind::Ring);
            ring[heldOut].add(zero.ringExponent);
            ringWidth[heldOut].add(zero.ringWidth);
            const PrinterShape one = PrinterShapeOf('1', heldOut, rng);
            EXPECT_EQ(one.kind, PrinterShape::Kind::Foot);
            foot[heldOut].add(one.foot);
            const PrinterShape m = PrinterShapeOf('M', heldOut, rng);
            EXPECT_EQ(m.kind, PrinterShape::Kind::M);
            (m.middle < 0.6 ? shortM : longM)[heldOut].add(m.middle);
            const PrinterShape n = PrinterShapeOf("ND257"[i % (heldOut ? 5 : 2)], heldOut, rng);
            EXPECT_EQ(n.kind, PrinterShape::Kind::Font);
            width[heldOut].add(n.widthScale);
            (n.embolden < 0 ? light : bold)[heldOut].add(n.embolden);
            // Glyphs without a trained shape stay the font's.
            for (const char ch : {'A', heldOut ? 'A' : "257"[i % 3]}) {
                const PrinterShape a = PrinterShapeOf(static_cast<unsigned char>(ch), heldOut, rng);
                EXPECT_EQ(a.kind, PrinterShape::Kind::Font);
                EXPECT_EQ(a.widthScale, 1);
                EXPECT_EQ(a.embolden, 0);
            }
        }
    // Each part within its bounds and reaching across them.
    struct Bounds {
        const char* what;
        const Range& range;
        double lo, hi;
    };
    const Bounds bounds[] = {
        {"trained ring", ring[0], 3.0, 3.5},                     {"held-out ring, squarish", ring[1], 3.5, 5},
        {"trained ring width", ringWidth[0], 0.8, 0.95},          {"held-out ring width", ringWidth[1], 0.8, 1.0},
        {"trained foot", foot[0], 0.16, 0.24},                    {"held-out foot, longer", foot[1], 0.24, 0.32},
        {"trained short middle", shortM[0], 0.5, 0.56},           {"held-out shorter middle", shortM[1], 0.4, 0.5},
        {"held-out long middle", longM[1], 0.8, 1.0},             {"trained width", width[0], 0.94, 1.05},
        {"held-out width, narrower", width[1], 0.86, 0.94},       {"trained lighter", light[0], -0.3, 0},
        {"held-out lighter", light[1], -0.5, -0.3},               {"trained bolder", bold[0], 0, 0.6},
        {"held-out bolder", bold[1], 0.6, 0.9},
    };
    for (const Bounds& b : bounds) {
        EXPECT_GE(b.range.lo, b.lo) << b.what;
        EXPECT_LE(b.range.hi, b.hi) << b.what;
        EXPECT_LT(b.range.lo, b.lo + 0.2 * (b.hi - b.lo)) << b.what;
        EXPECT_GT(b.range.hi, b.hi - 0.2 * (b.hi - b.lo)) << b.what;
    }
    EXPECT_GT(longM[0].lo, longM[0].hi); // no long middle trained
}

TEST(MrzRenderer, real_print_conditions_stay_in_their_ranges)
{
    Rng rng(17);
    int guilloche = 0, lowResolution = 0, infrared = 0;
    for (int i = 0; i < 300; ++i) {
        const Degradation d = Degradation::RealPrint(rng, 0.6);
        EXPECT_GE(d.stroke, -0.7 * d.pitch / 25 - 1e-9);
        EXPECT_LE(d.stroke, 1.0 * d.pitch / 25 + 1e-9);
        EXPECT_GE(d.embolden, -0.6 * d.pitch / 25 - 1e-9);
        EXPECT_LE(d.embolden, 1.0 * d.pitch / 25 + 1e-9);
        EXPECT_GE(d.widthScale, 0.9);
        EXPECT_LE(d.widthScale, 1.1);
        EXPECT_LE(std::fabs(d.rotation), 3);
        EXPECT_GT(d.resample, 0.5); // 150 dpi at the largest pitch
        EXPECT_LE(d.resample, 1);
        EXPECT_GE(d.paper - d.ink, 40);
        // The held-out looks never come up in training.
        EXPECT_EQ(d.dotScreen, 0);
        EXPECT_EQ(d.banding, 0);
        EXPECT_EQ(d.printerGlyphs, 0);
        EXPECT_EQ(d.printerShapes, 0); // the trainer adds them
        guilloche += d.guilloche > 0;
        lowResolution += d.resample < 1;
        infrared += d.pattern == 0 && d.guilloche == 0 && d.microtext == 0 && d.ink <= 40;
    }
    // Every look comes up.
    EXPECT_GT(guilloche, 60);
    EXPECT_GT(lowResolution, 30); // below 250 dpi at the pitch of 25
    EXPECT_GT(infrared, 15);
}

TEST(MrzRenderer, held_out_looks_put_a_screen_behind_or_bands_through_the_print)
{
    Rng rng(19);
    int screen = 0, banding = 0;
    for (int i = 0; i < 200; ++i) {
        const Degradation d = Degradation::HeldOut(rng, 0.3);
        EXPECT_TRUE(d.dotScreen > 0 || d.banding > 0);
        EXPECT_EQ(d.glyphVariants, 0);
        EXPECT_EQ(d.printerShapes, 0);
        EXPECT_EQ(d.guilloche, 0);
        screen += d.dotScreen > 0;
        banding += d.banding > 0;
    }
    EXPECT_GT(screen, 100);
    EXPECT_GT(banding, 60);
}

TEST(DocumentLooks, infrared_keeps_the_zone_dark_and_ultraviolet_darkens_the_paper)
{
    Rng rng(31);
    Degradation d = Degradation::Nominal();
    d.pitch = 16;
    const Rendered page = renderer().RenderPage(DocFormat::TD3, SpecimenMrz(DocFormat::TD3), d, rng);
    ASSERT_FALSE(page.image.empty());
    const cv::Mat ir = InfraredLook(page.image);
    ASSERT_EQ(ir.size(), page.image.size());
    cv::Mat irGrey, pageGrey;
    cv::cvtColor(ir, irGrey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(page.image, pageGrey, cv::COLOR_BGR2GRAY);
    // The zone's ink stays dark under infrared, against a page no darker
    // than under white light.
    for (const auto& line : page.boxes)
        for (const CharBox& c : line) {
            double darkest = 0;
            cv::minMaxLoc(irGrey(cv::Rect(c.box.left, c.box.top, c.box.right - c.box.left + 1,
                                          c.box.bottom - c.box.top + 1)),
                          &darkest);
            EXPECT_LT(darkest, 100);
            EXPECT_LT(meanIn(irGrey, c.box), 190);
        }
    EXPECT_GE(cv::mean(irGrey)[0], cv::mean(pageGrey)[0]);

    Rng a(5), b(5);
    const cv::Mat uv = UltravioletLook(page.image, a);
    EXPECT_EQ(cv::norm(uv, UltravioletLook(page.image, b), cv::NORM_INF), 0) << "a seed gives the same look";
    EXPECT_LT(cv::mean(uv)[1], 60) << "the paper is dark under ultraviolet";
    EXPECT_TRUE(InfraredLook(cv::Mat()).empty());
}
