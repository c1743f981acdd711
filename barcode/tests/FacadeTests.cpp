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
            reports.clear();
            barcode->RegisterCallback(&CollectReport, &reports);
            EXPECT_TRUE(barcode->Decode(kFrameWidth, kFrameHeight, frame.data(), false));
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].symbology, fixture.symbologyId);
            EXPECT_EQ(CodeLetter(reports[0].symbology), fixture.letter);
            EXPECT_EQ(reports[0].text, fixture.expected);
        }
    }
    facade.release();
}

TEST(Facade, only_known_kinds_build_a_decoder)
{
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
    barcodeDLLNamespace::Barcode* second = getBarcode(kCortexDecoder);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(CurrentDecoder()->IsEnabled());  // a new decoder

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
    EXPECT_EQ(&(a = b), &a);
}
