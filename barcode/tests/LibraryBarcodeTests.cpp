// The adapters over outside decoder libraries, against the fake libraries.
#include "AdBarcode.h"
#include "BarcodeExports.h"
#include "SdBarcode.h"

#include "fakes/FakeSdLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using decodeBarcodeNamespace::Results;

namespace {

// The script exports of one fake library, bound from the same module the
// adapter loads.
struct FakeLibrary {
    // Loads the fake by name and binds its script exports. reset runs last, so every instance
    // starts from a cleared script even when an earlier test left state in the loaded library.
    explicit FakeLibrary(const char* name)
    {
        if (!module.Load(name))
            ADD_FAILURE() << module.LastErrorText();
        reset = module.Function<FakeSdResetFn>("FakeSd_Reset");
        failCreate = module.Function<FakeSdFailCreateFn>("FakeSd_FailCreate");
        addResult = module.Function<FakeSdAddResultFn>("FakeSd_AddResult");
        ignoreStop = module.Function<FakeSdIgnoreStopFn>("FakeSd_IgnoreStop");
        refuseId = module.Function<FakeSdRefuseIdFn>("FakeSd_RefuseId");
        delivered = module.Function<FakeSdCountFn>("FakeSd_ResultsDelivered");
        destroys = module.Function<FakeSdCountFn>("FakeSd_Destroys");
        setCount = module.Function<FakeSdCountFn>("FakeSd_SetCount");
        setId = module.Function<FakeSdSetIdFn>("FakeSd_SetId");
        lastValue = module.Function<FakeSdLastValueFn>("FakeSd_LastValue");
        reset();
    }
    // The value last set for a property id, or -1 when lastValue does not answer 1.
    intptr_t Value(uint32_t id) const
    {
        intptr_t v = -1;
        return lastValue(id, &v) == 1 ? v : -1;
    }
    // Adds n results with symbologies 100 upward and texts RESULT-0 upward. For example, n = 12
    // gives 100..111 and RESULT-0..RESULT-11.
    void AddResults(int n)
    {
        for (int i = 0; i < n; ++i) {
            const std::string text = "RESULT-" + std::to_string(i);
            addResult(100 + i, text.c_str(), static_cast<int32_t>(text.size()));
        }
    }

    platform::Module module;
    FakeSdResetFn reset;
    FakeSdFailCreateFn failCreate;
    FakeSdAddResultFn addResult;
    FakeSdIgnoreStopFn ignoreStop;
    FakeSdRefuseIdFn refuseId;
    FakeSdCountFn delivered;
    FakeSdCountFn destroys;
    FakeSdCountFn setCount;
    FakeSdSetIdFn setId;
    FakeSdLastValueFn lastValue;
};

const uint8_t kImage[4] = {1, 2, 3, 4};

} // namespace

TEST(LibraryBarcode, loading_sets_the_callbacks_and_the_symbology_properties_in_order)
{
    // Each adapter must set its properties in exactly this order. The SD list has 13 ids, and the
    // AD list has 12 because it leaves out 0x40011101.
    struct Case {
        bool ad;
        std::vector<uint32_t> ids;
    } cases[] = {
        {false, {0x40003001, 0x40003002, 0x40010201, 0x40011101, 0x40010301, 0x40010701, 0x40010901, 0x40011001,
                 0x40010401, 0x40011201, 0x40010501, 0x40011501, 0x40011503}},
        {true, {0x40003001, 0x40003002, 0x40010201, 0x40010301, 0x40010701, 0x40010901, 0x40011001, 0x40010401,
                0x40011201, 0x40010501, 0x40011501, 0x40011503}},
    };
    for (const auto& c : cases) {
        FakeLibrary fake(c.ad ? "AD.DLL" : "SD2.DLL");
        std::unique_ptr<LibraryBarcode> decoder;
        if (c.ad)
            decoder = std::make_unique<axiomDecoderGlobal::AdBarcode>("AD.DLL");
        else
            decoder = std::make_unique<swiftDecoderGlobal::SdBarcode>("SD2.DLL");
        ASSERT_TRUE(decoder->Enable(0x800, false));
        EXPECT_TRUE(decoder->IsEnabled());
        // The count must match the list exactly, so an extra or a missing property fails as well
        // as a misplaced one.
        ASSERT_EQ(fake.setCount(), static_cast<int>(c.ids.size()));
        for (size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(fake.setId(static_cast<int>(i)), c.ids[i]) << i;
        // Property 0x40003001 must hold the address of the adapter's own ResultCallback.
        const intptr_t resultCallback = c.ad ? reinterpret_cast<intptr_t>(&axiomDecoderGlobal::AdBarcode::ResultCallback)
                                             : reinterpret_cast<intptr_t>(&swiftDecoderGlobal::SdBarcode::ResultCallback);
        EXPECT_EQ(fake.Value(0x40003001), resultCallback);
    }
}

TEST(LibraryBarcode, a_decode_hands_over_the_image_and_keeps_the_results_unmapped)
{
    FakeLibrary fake("SD2.DLL");
    fake.addResult(0x20, "BOARDING", 8);
    fake.addResult(0x8, "SECOND", 6);
    swiftDecoderGlobal::SdBarcode decoder("SD2.DLL");
    ASSERT_TRUE(decoder.Enable(0x800, false));
    ASSERT_TRUE(decoder.DecodeImage(1280, 960, kImage));
    // The fake saw height 960 under 0x40004001, width 1280 under 0x40004005, the image parameter
    // 0x800 and the caller's own image pointer.
    EXPECT_EQ(fake.Value(0x40004001), 960);
    EXPECT_EQ(fake.Value(0x40004005), 1280);
    EXPECT_EQ(fake.Value(0x40004002), 0x800);
    EXPECT_EQ(fake.Value(0x40004004), reinterpret_cast<intptr_t>(kImage));
    EXPECT_EQ(decoder.ResultCount(), 2);
    const auto& t = Results();
    ASSERT_EQ(t.count, 2);
    // Symbologies 0x20 and 0x8 come back as the library gave them, with no mapping to facade
    // numbers.
    EXPECT_EQ(t.results[0].symbology, 0x20);
    EXPECT_EQ(std::string(t.results[0].text.get(), static_cast<size_t>(t.results[0].length)), "BOARDING");
    EXPECT_EQ(t.results[1].symbology, 0x8);
    // Reading without the length shows the stored text ends in a zero byte.
    EXPECT_EQ(std::string(t.results[1].text.get()), "SECOND");

    // Reset makes the fake forget the decoder handle, so the next decode fails.
    fake.reset();
    EXPECT_FALSE(decoder.DecodeImage(1280, 960, kImage));  // the fake forgot the handle
}

TEST(LibraryBarcode, progress_stops_the_decode_at_nine_results_and_the_table_holds_ten)
{
    struct Case {
        bool ignoreStop;
        int delivered;
        int held;
    } cases[] = {{false, 9, 9}, {true, 12, 10}};
    for (const auto& c : cases) {
        FakeLibrary fake("AD.DLL");
        fake.AddResults(12);
        fake.ignoreStop(c.ignoreStop ? 1 : 0);
        axiomDecoderGlobal::AdBarcode decoder("AD.DLL");
        ASSERT_TRUE(decoder.Enable(0x800, false));
        ASSERT_TRUE(decoder.DecodeImage(1280, 960, kImage));
        EXPECT_EQ(fake.delivered(), c.delivered);
        EXPECT_EQ(Results().count, c.held);
        EXPECT_EQ(decoder.ResultCount(), c.held);
        // The last held entry is RESULT-(held-1), so the earliest results are kept and later ones
        // dropped.
        EXPECT_EQ(std::string(Results().results[c.held - 1].text.get()), "RESULT-" + std::to_string(c.held - 1));
    }
}

TEST(LibraryBarcode, release_takes_back_the_callbacks_and_destroys_only_where_the_library_can)
{
    {
        FakeLibrary fake("AD.DLL");
        axiomDecoderGlobal::AdBarcode decoder("AD.DLL");
        ASSERT_TRUE(decoder.Enable(0x800, false));
        // Release sets both callback properties back to 0 and destroys the library decoder once. A
        // second Release with no handle destroys nothing.
        decoder.Release();
        EXPECT_EQ(fake.Value(0x40003001), 0);
        EXPECT_EQ(fake.Value(0x40003002), 0);
        EXPECT_EQ(fake.destroys(), 1);
        decoder.Release();  // no handle any more
        EXPECT_EQ(fake.destroys(), 1);
    }
    {
        // The library without a destroy export: the call is skipped.
        FakeLibrary fake("SD2.DLL");
        // The AD adapter runs here over SD2.DLL, which has no destroy export.
        axiomDecoderGlobal::AdBarcode decoder("SD2.DLL");
        ASSERT_TRUE(decoder.Enable(0x800, false));
        decoder.Release();
        EXPECT_EQ(fake.Value(0x40003001), 0);
    }
    {
        FakeLibrary fake("SD2.DLL");
        swiftDecoderGlobal::SdBarcode decoder("SD2.DLL");
        ASSERT_TRUE(decoder.Enable(0x800, false));
        // The SD adapter's Release leaves the result callback property set.
        decoder.Release();
        EXPECT_NE(fake.Value(0x40003001), 0);
    }
}

TEST(LibraryBarcode, a_library_that_cannot_decode_is_not_enabled)
{
    {
        FakeLibrary fake("SD2.DLL");
        // The fake refuses to create a decoder, so Enable fails and DecodeImage refuses
        // afterwards.
        fake.failCreate(1);
        swiftDecoderGlobal::SdBarcode decoder("SD2.DLL");
        EXPECT_FALSE(decoder.Enable(0x800, false));
        EXPECT_FALSE(decoder.IsEnabled());
        EXPECT_FALSE(decoder.DecodeImage(1280, 960, kImage));
    }
    {
        // A module without the function family.
        axiomDecoderGlobal::AdBarcode decoder("barcode.DLL");
        // barcode.DLL lacks the library functions, so Enable fails. Release on the never-enabled
        // adapter is accepted.
        EXPECT_FALSE(decoder.Enable(0x800, false));
        EXPECT_FALSE(decoder.IsEnabled());
        decoder.Release();
    }
    {
        // A module that does not load leaves the adapter without a handle, so SetSymbology answers
        // false.
        swiftDecoderGlobal::SdBarcode decoder("NoSuchDecoder.DLL");
        EXPECT_FALSE(decoder.Enable(0x800, false));
        EXPECT_FALSE(decoder.SetSymbology(0x40010201, true));
    }
}

TEST(LibraryBarcode, set_symbology_reports_what_the_library_answered)
{
    FakeLibrary fake("SD2.DLL");
    fake.refuseId(0x40010999);
    swiftDecoderGlobal::SdBarcode decoder("SD2.DLL");
    EXPECT_FALSE(decoder.SetSymbology(0x40010201, true));  // no handle yet
    ASSERT_TRUE(decoder.Enable(0x800, false));
    // Switching a symbology off writes 0 for its id, and an id the library refuses makes
    // SetSymbology answer false.
    EXPECT_TRUE(decoder.SetSymbology(0x40010201, false));
    EXPECT_EQ(fake.Value(0x40010201), 0);
    EXPECT_FALSE(decoder.SetSymbology(0x40010999, true));
}

TEST(LibraryBarcode, a_replaced_decoder_releases_its_library_decoder)
{
    FakeLibrary fake("AD.DLL");
    // Building a kit decoder in place of the enabled AD decoder destroys the library decoder once.
    // releaseBarcode afterwards does not reach the fake again.
    barcodeDLLNamespace::Barcode* barcode = getBarcode(kAdDecoder);
    ASSERT_NE(barcode, nullptr);
    ASSERT_TRUE(barcode->Enable(0x800, false));
    ASSERT_NE(getBarcode(kCortexDecoder), nullptr);
    EXPECT_EQ(fake.destroys(), 1);
    releaseBarcode();
    EXPECT_EQ(fake.destroys(), 1);
}
