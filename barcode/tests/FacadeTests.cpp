// The facade as the engine uses it: loaded by name from the program
// directory, getBarcode for the kit decoder, and the forwarder's operations.
#include "BarcodeExports.h"

#include "BarcodeFixtures.h"
#include "module/Module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace barcodetest;

namespace {

// Binds getBarcode and releaseBarcode from the library loaded by name. A failed load is recorded
// as a test failure and leaves both pointers null, which the tests assert on before use.
struct Facade {
    Facade()
    {
        if (!module.Load("barcode.DLL"))
            ADD_FAILURE() << module.LastErrorText();
        get = module.Function<GetBarcodeFn>("getBarcode");
        release = module.Function<ReleaseBarcodeFn>("releaseBarcode");
    }
    platform::Module module;
    GetBarcodeFn get = nullptr;
    ReleaseBarcodeFn release = nullptr;
};

} // namespace

// Each fixture is decoded twice, upright and turned 180. Every frame gets a fresh kit decoder
// because a decoder reports a code once. The symbology number must match the fixture and map to
// its letter through CodeLetter.
TEST(Facade, decodes_every_fixture_upright_and_turned_once_with_its_id_and_letter)
{
    Facade facade;
    ASSERT_NE(facade.get, nullptr);
    ASSERT_NE(facade.release, nullptr);
    std::vector<Report> reports;
    for (const auto& fixture : Fixtures()) {
        for (bool turned : {false, true}) {
            SCOPED_TRACE(std::string(fixture.name) + (turned ? " turned 180" : " upright"));
            const auto frame = MakeFrame(fixture, turned);
            // A decoder reports a code once; each frame gets a fresh one.
            barcodeDLLNamespace::Barcode* barcode = facade.get(kCortexDecoder);
            ASSERT_NE(barcode, nullptr);
            ASSERT_EQ(barcode->Enable(0x800, false), true);
            // The list is cleared so the size check counts this frame's reports only.
            reports.clear();
            barcode->RegisterCallback(&CollectReport, &reports);
            EXPECT_TRUE(barcode->Decode(kFrameWidth, kFrameHeight, frame.data(), false));
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].symbology, fixture.symbologyId);
            EXPECT_EQ(CodeLetter(reports[0].symbology), fixture.letter);
            EXPECT_EQ(reports[0].text, fixture.expected);
        }
    }
    // One release at the end drops the last decoder built in the loop.
    facade.release();
}

TEST(Facade, only_known_kinds_build_a_decoder)
{
    // Kinds 3, -1 and 100 build nothing and leave no current decoder. Each of the three known
    // kinds builds one.
    for (int32_t kind : {3, -1, 100}) {
        EXPECT_EQ(getBarcode(kind), nullptr) << kind;
        EXPECT_EQ(CurrentDecoder(), nullptr);
    }
    for (int32_t kind : {kSdDecoder, kAdDecoder, kCortexDecoder}) {
        EXPECT_NE(getBarcode(kind), nullptr) << kind;
        EXPECT_NE(CurrentDecoder(), nullptr);
    }
    // An unknown kind after a known one leaves no decoder.
    EXPECT_EQ(getBarcode(7), nullptr);
    EXPECT_EQ(CurrentDecoder(), nullptr);
    releaseBarcode();
}

TEST(Facade, release_and_replacement_free_what_they_drop)
{
    // Leaks of replaced decoders and forwarders show under the leak checker.
    releaseBarcode();  // nothing to release
    barcodeDLLNamespace::Barcode* first = getBarcode(kCortexDecoder);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->Enable(0x800, false));
    // A second getBarcode replaces the first decoder. The new one is not enabled even though the
    // first was.
    barcodeDLLNamespace::Barcode* second = getBarcode(kCortexDecoder);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(CurrentDecoder()->IsEnabled());  // a new decoder

    // After DeleteDecoder drops the decoder beneath the forwarder, every forwarded call answers
    // false or does nothing. Two releaseBarcode calls in a row are accepted.
    second->DeleteDecoder();
    EXPECT_EQ(CurrentDecoder(), nullptr);
    EXPECT_FALSE(second->Enable(0x800, false));
    EXPECT_FALSE(second->Decode(1, 1, nullptr, false));
    EXPECT_FALSE(second->SetSymbology(0, true));
    second->ClearResults();
    second->SetMultiResult(true);
    releaseBarcode();
    releaseBarcode();
}

TEST(Facade, the_forwarder_passes_symbology_switches_to_the_decoder)
{
    barcodeDLLNamespace::Barcode* barcode = getBarcode(kCortexDecoder);
    ASSERT_NE(barcode, nullptr);
    // Before Enable the switch is refused. Afterwards symbology 0 is accepted and 40 is refused.
    EXPECT_FALSE(barcode->SetSymbology(0, true));
    ASSERT_TRUE(barcode->Enable(0x800, false));
    EXPECT_TRUE(barcode->SetSymbology(0, true));
    EXPECT_FALSE(barcode->SetSymbology(40, true));
    releaseBarcode();
}

TEST(Facade, the_exported_empty_class_assigns_to_itself)
{
    barcodeDLLNamespace::CBarcode a;
    barcodeDLLNamespace::CBarcode b;
    // Copy assignment returns the object assigned to.
    EXPECT_EQ(&(a = b), &a);
}

namespace {

// The reports of one decode of the frame by a fresh kit decoder.
std::vector<Report> DecodeOnce(Facade& facade, const std::vector<uint8_t>& frame)
{
    std::vector<Report> reports;
    // A fresh decoder comes from the loaded facade for every frame, and release drops it before
    // returning. Decode's answer is ignored, and the caller judges by the reports alone.
    barcodeDLLNamespace::Barcode* barcode = facade.get(kCortexDecoder);
    if (barcode == nullptr || !barcode->Enable(0x800, false)) {
        ADD_FAILURE() << "no kit decoder";
        return reports;
    }
    barcode->RegisterCallback(&CollectReport, &reports);
    barcode->Decode(kFrameWidth, kFrameHeight, frame.data(), false);
    facade.release();
    return reports;
}

} // namespace

TEST(Facade, reads_datamatrix_turned_skewed_rectangular_and_on_photo_like_paper)
{
    const std::string text = "DM-TAG 2026 ABCDEFGHIJ";
    // The first rectangular content, of 8 x 32 modules, tests the 8-row shape.
    const std::string eightRows = RectangularContents().front();  // 8 x 32 modules
    struct Case {
        const char* name;
        Rendering rendering;
    } cases[] = {
        {"turned 13 degrees", {.contents = text, .module = 3, .angle = 13, .centreX = 300, .centreY = 220}},
        {"turned 45 degrees", {.contents = text, .module = 3, .angle = 45, .centreX = 950, .centreY = 700}},
        {"turned 137 degrees", {.contents = text, .module = 2, .angle = 137, .centreX = 200, .centreY = 760}},
        {"turned 222 degrees", {.contents = text, .module = 3, .angle = 222, .centreX = 1050, .centreY = 250}},
        {"turned 301 degrees", {.contents = text, .module = 4, .angle = 301, .centreX = 640, .centreY = 250}},
        {"skewed, turned 30 degrees",
         {.contents = text, .module = 3, .angle = 30, .shear = 0.08, .centreX = 400, .centreY = 650}},
        {"skewed the other way, turned 200 degrees",
         {.contents = text, .module = 3, .angle = 200, .shear = -0.08, .centreX = 850, .centreY = 300}},
        {"8 rows, upright", {.contents = eightRows, .module = 2, .angle = 0, .centreX = 300, .centreY = 200}},
        {"8 rows, turned 90 degrees", {.contents = eightRows, .module = 2, .angle = 90, .centreX = 1100, .centreY = 700}},
        {"8 rows, turned 33 degrees", {.contents = eightRows, .module = 3, .angle = 33, .centreX = 500, .centreY = 750}},
        {"on textured paper, turned 20 degrees",
         {.contents = text, .module = 4, .angle = 20, .centreX = 350, .centreY = 300, .look = Look::Texture}},
        {"under uneven light, turned 160 degrees",
         {.contents = text, .module = 4, .angle = 160, .centreX = 900, .centreY = 720, .look = Look::UnevenLight}},
        {"through JPEG, turned 75 degrees",
         {.contents = text, .module = 4, .angle = 75, .centreX = 300, .centreY = 720, .look = Look::Jpeg}},
    };
    Facade facade;
    ASSERT_NE(facade.get, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty frame means the rendering failed, and that stops the case.
        const std::vector<uint8_t> frame = RenderFrame(c.rendering);
        ASSERT_FALSE(frame.empty());
        const std::vector<Report> reports = DecodeOnce(facade, frame);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].symbology, 1);
        EXPECT_EQ(reports[0].text, c.rendering.contents);
    }
}

TEST(Facade, reads_every_real_datamatrix_image_at_the_frame_corners_and_above_the_middle)
{
    const std::vector<RealImage> images = LoadRealImages(RealImageDirectory());
    // Thirteen photos and six rectangles of 8 rows.
    ASSERT_EQ(images.size(), 19u);
    Facade facade;
    ASSERT_NE(facade.get, nullptr);
    for (const RealImage& image : images)
        for (const RealPlace& place : RealPlaces(image.image)) {
            SCOPED_TRACE(image.name + " " + place.name);
            const std::vector<Report> reports = DecodeOnce(facade, RealFrame(image.image, place.x, place.y));
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].symbology, 1);
            EXPECT_EQ(reports[0].text, image.expected);
        }
}
