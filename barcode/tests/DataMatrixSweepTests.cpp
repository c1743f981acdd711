// The kit's band search for DataMatrix symbols that zxing-cpp misses on the
// whole image, and the corner finder that decides which bands it searches.
#include "kit/DataMatrixFinder.h"
#include "kit/KitDecoder.h"

#include "BarcodeFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace barcodetest;
using cortexkit::DataMatrixFinder;
using cortexkit::KitDecoder;
using cortexkit::SymbolRegion;

namespace {

// The same text as the datamatrix fixture; at module 3 it draws an 18-module square of 54 pixels.
const std::string kText = "DM-TAG 2026 ABCDEFGHIJ";

// The result of one decode: the kit's return value (1 when a symbol was read here), the text taken
// in the callback, and how many bands the sweep searched.
struct KitRead {
    int result = 0;
    std::string text;
    int sweepBands = 0;
};

// The result callback gets only a handle, so it reaches the decoder through g_decoder. That
// pointer must name a live KitDecoder for the whole Decode call and is reset afterwards, so
// decodes in these tests cannot run in parallel.
KitDecoder* g_decoder = nullptr;
std::string g_text;

// Result properties answer only inside the callback, so the text is copied here: the length sizes
// the buffer first, then the text is written into it. A failed length read leaves g_text empty.
int TakeResult(cortexkit::Handle)
{
    cortexkit::Value length = 0;
    if (g_decoder->Get(cortexkit::kResultLength, &length) != cortexkit::kOk)
        return 0;
    g_text.assign(static_cast<size_t>(length), '\0');
    g_decoder->Get(cortexkit::kResultText, g_text.data());
    return 0;
}

// One decode of a 1280 x 960 frame (rows 2048 bytes apart) with every
// symbology on, as the facade asks for it.
KitRead Decode(const std::vector<uint8_t>& frame)
{
    // A fresh decoder for each call, so no state carries from one frame to the next.
    KitDecoder decoder;
    g_decoder = &decoder;
    g_text.clear();
    decoder.Set(cortexkit::kImagePointer, reinterpret_cast<cortexkit::Value>(frame.data()));
    decoder.Set(cortexkit::kImageWidth, kFrameWidth);
    decoder.Set(cortexkit::kImageHeight, kFrameHeight);
    decoder.Set(cortexkit::kImagePitch, kFramePitch);
    decoder.Set(cortexkit::kResultCallback, reinterpret_cast<cortexkit::Value>(&TakeResult));
    KitRead read;
    read.result = decoder.Decode(1);
    read.text = g_text;
    // Read before the decoder goes out of scope; it reports the bands searched in this Decode
    // alone.
    read.sweepBands = decoder.LastSweepBands();
    g_decoder = nullptr;
    return read;
}

// barHeight 0 is ignored for DataMatrix. A placement that does not fit fails the test, but the
// blank frame is still returned.
std::vector<uint8_t> DataMatrixFrame(int module, Place place, int turn, int x = 0, int y = 0)
{
    std::vector<uint8_t> frame = BlankFrame();
    Placement p;
    p.module = module;
    p.place = place;
    p.turn = turn;
    p.x = x;
    p.y = y;
    EXPECT_TRUE(PlaceCode(frame, DrawCode(ZXing::BarcodeFormat::DataMatrix, kText, module, 0), p));
    return frame;
}

// There is no bounds check, so callers must keep the rectangle inside the 1280 x 960 frame.
void Fill(std::vector<uint8_t>& frame, int left, int top, int width, int height, uint8_t grey)
{
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            frame[static_cast<size_t>(y) * kFramePitch + static_cast<size_t>(x)] = grey;
}

} // namespace

// Each case places the symbol away from the frame's middle row, at module sizes 2 to 5, upright or
// upside down.
TEST(DataMatrixSweep, reads_a_symbol_off_the_middle_row_near_every_edge_and_corner)
{
    struct Case {
        const char* name;
        int module;
        Place place;
        int turn;
        int x, y;
    } cases[] = {
        {"top left", 2, Place::TopLeft, 0, 0, 0},
        {"top left upside down", 3, Place::TopLeft, 180, 0, 0},
        {"top right", 3, Place::TopRight, 0, 0, 0},
        {"top right upside down", 2, Place::TopRight, 180, 0, 0},
        {"bottom left", 4, Place::BottomLeft, 0, 0, 0},
        {"bottom left upside down", 2, Place::BottomLeft, 180, 0, 0},
        {"bottom right", 2, Place::BottomRight, 0, 0, 0},
        {"bottom right upside down", 5, Place::BottomRight, 180, 0, 0},
        {"near the top edge", 3, Place::TopEdge, 0, 0, 0},
        {"near the bottom edge", 3, Place::BottomEdge, 180, 0, 0},
        {"a quarter down, a third across", 4, Place::At, 0, 420, 220},
        {"two pixels off the frame's corner", 3, Place::At, 180, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KitRead read = Decode(DataMatrixFrame(c.module, c.place, c.turn, c.x, c.y));
        EXPECT_EQ(read.result, 1);
        EXPECT_EQ(read.text, kText);
        // The whole image gave nothing: the band search read it.
        EXPECT_GT(read.sweepBands, 0);
    }
}

// The symbol covers x 300 to 353 and y 150 to 203. The black square starts at x 362, 8 pixels to
// its right, and the black bar at y 212, 8 pixels below it, both close to the symbol but outside
// it.
TEST(DataMatrixSweep, reads_a_grey_symbol_beside_black_print)
{
    // The edges stand out against their quiet zone, not against the darkest
    // print nearby.
    std::vector<uint8_t> frame = BlankFrame();
    Placement p;
    p.module = 3;
    p.place = Place::At;
    p.x = 300;
    p.y = 150;
    // Ink at 110 on white has far less contrast than the black print beside it.
    p.ink = 110;
    ASSERT_TRUE(PlaceCode(frame, DrawCode(ZXing::BarcodeFormat::DataMatrix, kText, 3, 0), p));
    Fill(frame, 362, 150, 30, 30, 0);
    Fill(frame, 300, 212, 40, 6, 0);
    const KitRead read = Decode(frame);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.text, kText);
    EXPECT_GT(read.sweepBands, 0);
}

// These frames hold edges, corners and lines but no symbol. The finder must hand the sweep no
// band, and nothing may be decoded.
TEST(DataMatrixSweep, searches_no_band_of_a_frame_without_a_symbol_corner)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
    };
    std::vector<Case> cases;
    cases.push_back({"blank", BlankFrame()});
    cases.push_back({"black", std::vector<uint8_t>(size_t{kFramePitch} * kFrameHeight, 0)});
    {
        auto f = BlankFrame();
        Fill(f, 200, 150, 300, 200, 20);  // a solid block: an L but no clock tracks
        Fill(f, 800, 600, 120, 90, 60);
        cases.push_back({"solid blocks", f});
    }
    {
        auto f = BlankFrame();
        for (int y = 100; y < 900; y += 40)
            Fill(f, 80, y, 1000, 2, 0);  // ruled lines
        cases.push_back({"ruled lines", f});
    }
    {
        auto f = BlankFrame();
        // A 400 x 303 box of 3-pixel lines.
        Fill(f, 300, 200, 400, 3, 0);  // a box: corners with solid lines on every side
        Fill(f, 300, 500, 400, 3, 0);
        Fill(f, 300, 200, 3, 303, 0);
        Fill(f, 700, 200, 3, 303, 0);
        cases.push_back({"a ruled box", f});
    }
    {
        auto f = BlankFrame();
        Fill(f, 500, 300, 4, 80, 0);  // two bars meeting in an L, nothing across
        Fill(f, 500, 376, 80, 4, 0);
        cases.push_back({"a bare L", f});
    }
    {
        auto f = BlankFrame();
        // The top byte of each 32-bit linear congruential step gives pixels across the whole 0 to
        // 255 range.
        uint32_t seed = 12345;
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                f[static_cast<size_t>(y) * kFramePitch + static_cast<size_t>(x)] = static_cast<uint8_t>(seed >> 24);
            }
        cases.push_back({"noise", f});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KitRead read = Decode(c.frame);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.sweepBands, 0);
    }
}

// At module 3 the 54-pixel square covers x 700 to 753 and y 640 to 693 at every quarter turn,
// since a square's footprint does not change. Each edge may be off by 2 pixels, and exactly one
// region is expected.
TEST(DataMatrixFinder, finds_the_symbol_whatever_its_turn_and_only_there)
{
    DataMatrixFinder finder;
    for (int turn : {0, 90, 180, 270}) {
        SCOPED_TRACE(turn);
        const auto frame = DataMatrixFrame(3, Place::At, turn, 700, 640);
        const std::vector<SymbolRegion> regions = finder.Find(frame.data(), kFrameWidth, kFrameHeight, kFramePitch);
        ASSERT_EQ(regions.size(), 1u);
        const SymbolRegion& r = regions[0];
        // The symbol is 18 modules of 3 pixels: 54 pixels a side.
        EXPECT_NEAR(r.left, 700, 2);
        EXPECT_NEAR(r.top, 640, 2);
        EXPECT_NEAR(r.right, 753, 2);
        EXPECT_NEAR(r.bottom, 693, 2);
    }
}

TEST(DataMatrixFinder, keeps_to_the_image_whatever_its_size_and_pitch)
{
    DataMatrixFinder finder;
    const CodeImage code = DrawCode(ZXing::BarcodeFormat::DataMatrix, kText, 2, 0);
    // Sizes that are no multiple of the tile, the symbol against the far
    // corner, rows wider than the image; and images too small for any symbol.
    struct Case {
        int width, height, pitch;
    } cases[] = {{1000, 700, 1000}, {131, 77, 4096}, {37, 37, 40}, {1, 1, 1}, {15, 900, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" + std::to_string(c.pitch));
        // Exactly pitch * (height - 1) + width bytes, so the last row ends at the image's last
        // pixel and the finder must not touch pitch bytes after it.
        std::vector<uint8_t> image(static_cast<size_t>(c.pitch) * static_cast<size_t>(c.height - 1) +
                                       static_cast<size_t>(c.width),
                                   255);
        // The symbol is 36 pixels a side at module 2 and sits 3 pixels from the right and bottom
        // edges, so it needs 4 spare pixels. 1000 x 700 and 131 x 77 fit; 37 x 37, 1 x 1 and the
        // 15-wide image do not and must give no region.
        const bool fits = code.width + 4 <= c.width && code.height + 4 <= c.height;
        if (fits)
            for (int y = 0; y < code.height; ++y)
                for (int x = 0; x < code.width; ++x)
                    image[static_cast<size_t>(c.height - 3 - code.height + y) * static_cast<size_t>(c.pitch) +
                          static_cast<size_t>(c.width - 3 - code.width + x)] =
                        code.pixels[static_cast<size_t>(y) * static_cast<size_t>(code.width) + static_cast<size_t>(x)];
        const auto regions = finder.Find(image.data(), c.width, c.height, c.pitch);
        EXPECT_EQ(regions.size(), fits ? 1u : 0u);
    }
    // A null image gives no region, and so does a pitch of 5 below a width of 10.
    EXPECT_TRUE(finder.Find(nullptr, 100, 100, 100).empty());
    const std::vector<uint8_t> small(100, 0);
    EXPECT_TRUE(finder.Find(small.data(), 10, 10, 5).empty());  // rows narrower than the image
}

TEST(KitDecoder, decodes_nothing_in_a_frame_without_an_edge_a_module_could_make)
{
    // Camera noise of about two grey levels on glass, a slow shading, and
    // the same glass with a dot of little contrast on it; and grey print.
    auto glass = [](int level, int slope) {
        std::vector<uint8_t> f(size_t{kFramePitch} * kFrameHeight, 0);
        uint32_t seed = 99;
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top 3 bits give 0 to 7, so the noise runs from -3 to 4.
                const int noise = static_cast<int>(seed >> 29) - 3;  // -3..4
                // The level rises with x by up to slope. For example, glass(20, 60) goes from 20
                // at the left to 79 at x 1279, plus noise.
                f[static_cast<size_t>(y) * kFramePitch + static_cast<size_t>(x)] =
                    static_cast<uint8_t>(level + slope * x / kFrameWidth + noise);
            }
        return f;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        // bare is what LastImageBare is expected to report, and read is the expected text, empty
        // when nothing should be read.
        bool bare;
        std::string read;
    };
    std::vector<Case> cases;
    cases.push_back({"dark glass", glass(26, 0), true, ""});
    cases.push_back({"glass shaded across the frame", glass(20, 60), true, ""});
    cases.push_back({"uniform white", BlankFrame(), true, ""});
    {
        auto f = glass(200, 0);
        Placement p;
        p.module = 3;
        p.place = Place::At;
        p.x = 700;
        p.y = 150;
        p.ink = 100;  // grey print
        EXPECT_TRUE(PlaceCode(f, DrawCode(ZXing::BarcodeFormat::DataMatrix, kText, 3, 0), p));
        cases.push_back({"a grey symbol", f, false, kText});
    }
    {
        auto f = glass(26, 0);
        // A 2 x 2 dot at 60 on glass at 26, about 34 levels of contrast: the image is not bare,
        // yet nothing is read.
        Fill(f, 900, 600, 2, 2, 60);  // one dot of a module's size
        cases.push_back({"one faint dot", f, false, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitDecoder decoder;
        g_decoder = &decoder;
        g_text.clear();
        decoder.Set(cortexkit::kImagePointer, reinterpret_cast<cortexkit::Value>(c.frame.data()));
        decoder.Set(cortexkit::kImageWidth, kFrameWidth);
        decoder.Set(cortexkit::kImageHeight, kFrameHeight);
        decoder.Set(cortexkit::kImagePitch, kFramePitch);
        decoder.Set(cortexkit::kResultCallback, reinterpret_cast<cortexkit::Value>(&TakeResult));
        // Decode is expected to return 1 only when text is expected, and 0 otherwise.
        EXPECT_EQ(decoder.Decode(1), c.read.empty() ? 0 : 1);
        EXPECT_EQ(g_text, c.read);
        EXPECT_EQ(decoder.LastImageBare(), c.bare);
        g_decoder = nullptr;
    }
}
