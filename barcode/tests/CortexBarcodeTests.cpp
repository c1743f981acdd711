// The kit adapter and the decoder kit over zxing-cpp.
#include "CortexBarcode.h"

#include "BarcodeFixtures.h"
#include "kit/CortexKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace barcodetest;

namespace {

// Starts at -1 so a failed read is not mistaken for a switch value of 0 or 1. A failed read is
// recorded against the property id, and the test goes on.
cortexkit::Value KitValue(cortexkit::Handle h, int id)
{
    cortexkit::Value v = -1;
    EXPECT_EQ(cortexkit::GetProperty(h, id, &v), cortexkit::kOk) << id;
    return v;
}

// An unknown name throws std::out_of_range, which gtest reports as a failure of the calling test.
const Fixture& FixtureNamed(const std::string& name)
{
    for (const auto& f : Fixtures())
        if (name == f.name)
            return f;
    throw std::out_of_range(name);
}

} // namespace

// Enable must create the kit decoder before Handle is non-zero; each listed property id is then
// expected to read 1.
TEST(CortexBarcode, creation_sets_the_callback_and_options_on_a_new_kit_decoder)
{
    CortexBarcode decoder;
    ASSERT_TRUE(decoder.Enable(0x800, false));
    const cortexkit::Handle h = decoder.Handle();
    ASSERT_NE(h, 0);
    // The callback property holds the address of the adapter's static ResultCallback, cast to a
    // Value.
    EXPECT_EQ(KitValue(h, cortexkit::kResultCallback), reinterpret_cast<cortexkit::Value>(&CortexBarcode::ResultCallback));
    for (int id : {110, 111, 101, 103, 105, 114, 102, 129, 128, 117, 118, 113, 148, 147, 162, 152, 163, 355})
        EXPECT_EQ(KitValue(h, id), 1) << id;
}

// MapSymbology takes a kit bit and a flag saying whether it is an extended bit. The combined bits
// 0x3 and the extended bit 0x4000000 are expected back unchanged.
TEST(CortexBarcode, kit_symbology_bits_map_to_the_ids_the_engine_passes_on)
{
    CortexBarcode decoder;
    struct Case {
        int32_t bit;
        bool extended;
        int32_t id;
    } cases[] = {
        {0x8, false, 3},        {0x2, false, 1},         {0x4000000, false, 26}, {0x10, true, 31},
        {0x1, true, 27},        {0x1000000, true, 51},   {0x1, false, 0x1},      {0x3, false, 0x3},
        {0x2000000 << 1, true, 0x4000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoder.MapSymbology(c.bit, c.extended), c.id) << c.bit << " " << c.extended;
}

TEST(CortexBarcode, every_result_of_a_decode_gets_its_id)
{
    CortexBarcode decoder;
    // Results() is the shared table that MapResultSymbologies rewrites in place. The test fills
    // the first three entries' bits and extended flags, then expects each symbology replaced by
    // its id.
    auto& t = decodeBarcodeNamespace::Results();
    const struct {
        int32_t bit;
        int32_t extended;
        int32_t id;
    } results[] = {{0x8, 0, 3}, {0x10, 1, 31}, {0x4, 0, 2}};
    for (int i = 0; i < 3; ++i) {
        t.results[i].symbology = results[i].bit;
        t.results[i].extended = results[i].extended;
    }
    decoder.MapResultSymbologies(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.results[i].symbology, results[i].id) << i;
}

TEST(CortexBarcode, symbology_switches_turn_formats_off_and_on)
{
    CortexBarcode decoder;
    // Before Enable there is no kit decoder to set properties on, so every switch is refused.
    EXPECT_FALSE(decoder.SetSymbology(0, true));  // no kit decoder yet
    ASSERT_TRUE(decoder.Enable(0x800, false));
    std::vector<Report> reports;
    decoder.RegisterCallback(&CollectReport, &reports);
    const cortexkit::Handle h = decoder.Handle();

    // Switches run from 0 to 39, so 40 and -1 are refused. Switch 0 is property 100 and switch 39
    // is property 126.
    EXPECT_FALSE(decoder.SetSymbology(40, true));
    EXPECT_FALSE(decoder.SetSymbology(-1, true));
    EXPECT_EQ(decoder.SwitchId(0), 100);
    EXPECT_EQ(decoder.SwitchId(39), 126);
    ASSERT_TRUE(decoder.SetSymbology(0, false));
    EXPECT_EQ(KitValue(h, 100), 0);
    ASSERT_TRUE(decoder.SetSymbology(0, true));
    EXPECT_EQ(KitValue(h, 100), 1);

    // Switch 1 is QR code: off, the frame gives nothing; on, it is read.
    const auto frame = MakeFrame(FixtureNamed("qr"), false);
    // Turning QR off clears property 104, and the QR fixture frame then gives no report. Turned
    // back on, it gives one report with id 2, the fixture's symbologyId.
    ASSERT_TRUE(decoder.SetSymbology(1, false));
    EXPECT_EQ(KitValue(h, 104), 0);
    EXPECT_FALSE(decoder.Decode(kFrameWidth, kFrameHeight, frame.data(), false));
    EXPECT_TRUE(reports.empty());
    ASSERT_TRUE(decoder.SetSymbology(1, true));
    EXPECT_TRUE(decoder.Decode(kFrameWidth, kFrameHeight, frame.data(), false));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].symbology, 2);

    // A switch without a zxing format is kept and read back.
    ASSERT_TRUE(decoder.SetSymbology(39, false));
    // Switch 39's property is still written and read back, although no format is tied to it.
    EXPECT_EQ(KitValue(h, 126), 0);
}

TEST(CortexBarcode, a_blank_frame_gives_nothing)
{
    CortexBarcode decoder;
    ASSERT_TRUE(decoder.Enable(0x800, false));
    std::vector<Report> reports;
    decoder.RegisterCallback(&CollectReport, &reports);
    const auto frame = BlankFrame();
    // A white frame returns false, calls no callback and leaves the shared result table empty.
    EXPECT_FALSE(decoder.Decode(kFrameWidth, kFrameHeight, frame.data(), false));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(decodeBarcodeNamespace::Results().count, 0);
}

TEST(CortexKit, refuses_bad_handles_properties_and_images)
{
    const cortexkit::Handle h = cortexkit::CreateDecoder();
    ASSERT_NE(h, 0);
    cortexkit::Value v = 0;
    // A handle the kit never gave, and handle 0, are refused on set, get and decode alike.
    EXPECT_EQ(cortexkit::SetProperty(h + 100000, cortexkit::kImageWidth, 1), cortexkit::kBadHandle);
    EXPECT_EQ(cortexkit::GetProperty(0, cortexkit::kImageWidth, &v), cortexkit::kBadHandle);
    EXPECT_EQ(cortexkit::Decode(0), cortexkit::kBadHandle);
    EXPECT_EQ(cortexkit::SetProperty(h, 9999, 1), cortexkit::kBadProperty);
    // Result properties are read-only, so setting one is refused as a bad property.
    EXPECT_EQ(cortexkit::SetProperty(h, cortexkit::kResultLength, 1), cortexkit::kBadProperty);
    // Result properties answer only during the result callback.
    EXPECT_EQ(cortexkit::GetProperty(h, cortexkit::kResultLength, &v), cortexkit::kBadProperty);

    const auto frame = BlankFrame();
    struct Case {
        const uint8_t* pointer;
        cortexkit::Value width, height, pitch;
    } bad[] = {
        {nullptr, 1280, 960, 2048},     {frame.data(), 0, 960, 2048},   {frame.data(), 1280, -1, 2048},
        {frame.data(), 1280, 960, 100}, {frame.data(), 100000, 1, 200000},
    };
    // Setter results are ignored; whichever values are accepted, Decode must refuse every case.
    // The cases are a null pointer, zero width, negative height, a pitch narrower than the width,
    // and a width of 100000.
    for (const auto& c : bad) {
        cortexkit::SetProperty(h, cortexkit::kImagePointer, reinterpret_cast<cortexkit::Value>(c.pointer));
        cortexkit::SetProperty(h, cortexkit::kImageWidth, c.width);
        cortexkit::SetProperty(h, cortexkit::kImageHeight, c.height);
        cortexkit::SetProperty(h, cortexkit::kImagePitch, c.pitch);
        EXPECT_EQ(cortexkit::Decode(h), cortexkit::kBadImage) << c.width << "x" << c.height << "/" << c.pitch;
    }
}

TEST(CortexKit, every_symbology_switched_off_decodes_nothing)
{
    const cortexkit::Handle h = cortexkit::CreateDecoder();
    ASSERT_NE(h, 0);
    const CortexBarcode adapter;
    // The separate adapter serves only to give the property ids, and SwitchId needs no Enable.
    for (int i = 0; i < CortexBarcode::kSwitchCount; ++i)
        ASSERT_EQ(cortexkit::SetProperty(h, adapter.SwitchId(i), 0), cortexkit::kOk);
    const auto frame = MakeFrame(FixtureNamed("code128"), false);
    cortexkit::SetProperty(h, cortexkit::kImagePointer, reinterpret_cast<cortexkit::Value>(frame.data()));
    cortexkit::SetProperty(h, cortexkit::kImageWidth, kFrameWidth);
    cortexkit::SetProperty(h, cortexkit::kImageHeight, kFrameHeight);
    cortexkit::SetProperty(h, cortexkit::kImagePitch, kFramePitch);
    // With every switch off, the raw kit decode reports 0 results even for a clear Code 128 frame.
    EXPECT_EQ(cortexkit::Decode(h), 0);
}
