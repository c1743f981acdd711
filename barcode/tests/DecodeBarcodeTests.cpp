// The decoder interface's own work, over a scripted adapter: reporting,
// duplicate suppression and the repeat time-out on the process clock.
#include "DecodeBarcode.h"

#include "BarcodeFixtures.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace decodeBarcodeNamespace;
using barcodetest::CollectReport;
using barcodetest::Report;

namespace {

// One scripted code: the symbology number the callback should see and the text bytes, which may be
// empty or hold a zero byte.
struct Code {
    int32_t symbology;
    std::string text;
};

// Each decode takes the next frame of the script: the codes it holds.
class ScriptedBarcode : public DecodeBarcode {
public:
    ScriptedBarcode() : DecodeBarcode("Scripted") {}

    // The script, consumed from the front by DecodeImage. Each entry is one frame's codes, and an
    // empty entry is a frame with no code.
    std::deque<std::vector<Code>> frames;
    // What LoadDecoder answers and stores as the enabled flag. Setting it false makes Enable fail.
    bool loadSucceeds = true;

    // Fills the shared Results() table from the next frame. The count is cleared first, so a miss
    // leaves zero results. It answers false once the script runs out or the frame holds no code.
    // At most kMaxResults codes are copied, by length, so an empty text or one with a zero byte is
    // stored whole. m_resultCount changes only when something was found.
    bool DecodeImage(int32_t, int32_t, const uint8_t*) override
    {
        auto& t = Results();
        t.count = 0;
        if (frames.empty())
            return false;
        // The frame is copied before pop_front, which destroys the entry a reference would point
        // at.
        const auto codes = frames.front();
        frames.pop_front();
        for (const auto& c : codes) {
            if (t.count >= kMaxResults)
                break;
            EXPECT_TRUE(t.AllocateText(t.count, static_cast<int32_t>(c.text.size())));
            std::memcpy(t.results[t.count].text.get(), c.text.data(), c.text.size());
            t.results[t.count].length = static_cast<int32_t>(c.text.size());
            t.results[t.count].symbology = c.symbology;
            ++t.count;
        }
        if (t.count > 0)
            m_resultCount = t.count;
        return t.count > 0;
    }
    bool LoadDecoder() override
    {
        // Enable reaches this step, so a failed load leaves the decoder disabled.
        m_enabled = loadSucceeds;
        return loadSucceeds;
    }
    void ReleaseDecoder() override {}
    bool SetSymbologyImpl(int32_t, bool) override { return true; }
};

// Each test gets a fresh decoder, a report list and a manual clock that the interface reads as the
// process clock.
class DecodeBarcodeTest : public ::testing::Test {
protected:
    // With the manual clock installed, the repeat time-out moves only through clock.Advance.
    // TearDown removes it so no later test keeps a pointer to this fixture's clock.
    void SetUp() override { platform::SetClock(&clock); }
    void TearDown() override { platform::SetClock(nullptr); }

    // Decodes one frame of the script after `ms` more milliseconds.
    bool DecodeAfter(uint64_t ms, bool force = false)
    {
        clock.Advance(ms);
        // The scripted adapter ignores the size and the one-byte image, so 1280 x 960 only passes
        // through the interface.
        return decoder.Decode(1280, 960, image, force);
    }

    // Decode refuses without both enabling and a callback (see
    // refuses_without_enable_or_callback), so most tests begin here.
    void Start()
    {
        ASSERT_TRUE(decoder.Enable(0x800, false));
        decoder.RegisterCallback(&CollectReport, &reports);
    }

    // Time starts at 1000 ms and moves only through DecodeAfter.
    platform::ManualClock clock{1000};
    ScriptedBarcode decoder;
    std::vector<Report> reports;
    const uint8_t image[1] = {0};
    // The two codes differ in symbology and text, so a test can tell which result reached the
    // callback.
    const Code a{2, "CODE-A"};
    const Code b{13, "CODE-B"};
};

} // namespace

// Trace: a is found at 1040, 1080 and 1120 ms and reported only the first time. The miss at 1160
// ms starts the time-out. At 1459 ms the pause still holds, and at 1460 ms (300 ms after the miss)
// it ends. The a found at 1500 ms is then reported again, and the one at 1540 ms is not.
TEST_F(DecodeBarcodeTest, a_code_on_the_glass_is_reported_once_and_again_after_missing_300_ms)
{
    Start();
    decoder.frames = {{a}, {a}, {a}, {}, {}, {}, {a}, {a}};
    EXPECT_TRUE(DecodeAfter(40));
    EXPECT_TRUE(DecodeAfter(40));
    EXPECT_TRUE(DecodeAfter(40));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].symbology, 2);
    EXPECT_EQ(reports[0].text, "CODE-A");

    // Missed from here on: the pause holds (decode answers true) until 300 ms
    // have passed since the first miss.
    EXPECT_TRUE(DecodeAfter(40));
    EXPECT_TRUE(DecodeAfter(299));
    EXPECT_FALSE(DecodeAfter(1));  // the time-out completes: nothing found
    // Once the time-out completes, the pause is over.
    EXPECT_FALSE(decoder.ReportPause());
    EXPECT_EQ(reports.size(), 1u);

    EXPECT_TRUE(DecodeAfter(40));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].text, "CODE-A");
    EXPECT_TRUE(DecodeAfter(40));
    EXPECT_EQ(reports.size(), 2u);
}

// Trace: a is reported at 1040 ms and missed at 1080 ms. It is found at 1180 and 1280 ms, inside
// the 300 ms after the miss, and the second find stops the time-out. The remaining 50 frames, 500
// ms apart, all hold a, so nothing times out and nothing is reported again.
TEST_F(DecodeBarcodeTest, a_code_missed_once_then_found_twice_within_300_ms_stays_unreported)
{
    Start();
    decoder.frames = {{a}, {}, {a}, {a}};
    for (int i = 0; i < 50; ++i)
        decoder.frames.push_back({a});
    EXPECT_TRUE(DecodeAfter(40));
    EXPECT_TRUE(DecodeAfter(40));   // miss
    EXPECT_TRUE(DecodeAfter(100));  // found, within 300 ms of the miss
    EXPECT_TRUE(DecodeAfter(100));  // found again: the time-out stops
    while (!decoder.frames.empty())
        EXPECT_TRUE(DecodeAfter(500));
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(DecodeBarcodeTest, refuses_without_enable_or_callback)
{
    decoder.frames = {{a}, {a}};
    EXPECT_FALSE(DecodeAfter(10));  // neither
    // The untouched script shows DecodeImage was never reached.
    EXPECT_EQ(decoder.frames.size(), 2u);

    ASSERT_TRUE(decoder.Enable(0x800, false));
    // ImageParameter gives back the value passed to Enable.
    EXPECT_EQ(decoder.ImageParameter(), 0x800);
    EXPECT_FALSE(DecodeAfter(10));  // no callback
    EXPECT_EQ(decoder.frames.size(), 2u);
    EXPECT_TRUE(reports.empty());

    // A second decoder whose LoadDecoder fails, so Enable answers false.
    ScriptedBarcode broken;
    broken.loadSucceeds = false;
    EXPECT_FALSE(broken.Enable(0x800, false));
    EXPECT_FALSE(broken.IsEnabled());
    broken.RegisterCallback(&CollectReport, &reports);
    broken.frames = {{a}};
    // A callback is registered here, so the failed enable alone stops the decode.
    EXPECT_FALSE(broken.Decode(1, 1, image, false));
    EXPECT_TRUE(reports.empty());
}

TEST_F(DecodeBarcodeTest, only_the_first_result_is_reported_unless_multiple_results_are_on)
{
    Start();
    decoder.frames = {{a, b}};
    EXPECT_TRUE(DecodeAfter(10));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "CODE-A");

    ScriptedBarcode multi;
    std::vector<Report> all;
    ASSERT_TRUE(multi.Enable(0x800, false));
    multi.RegisterCallback(&CollectReport, &all);
    // With multiple results on, both table entries reach the callback in table order.
    multi.SetMultiResult(true);
    multi.frames = {{a, b}};
    EXPECT_TRUE(multi.Decode(1, 1, image, false));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].symbology, 13);
    EXPECT_EQ(all[1].text, "CODE-B");
}

TEST_F(DecodeBarcodeTest, results_compare_by_length_and_bytes)
{
    Start();
    // An empty result is a result: it is reported; texts with a zero byte are
    // kept whole in the reported table (the callback's text ends at the zero).
    decoder.frames = {{{5, ""}}, {}, {}, {{5, "LONGER-TEXT"}}, {}, {}, {{5, std::string("AB\0CD", 5)}}};
    // Trace: the empty text is reported, a miss and a 300 ms wait end the pause, then LONGER-TEXT
    // is reported as a new result. The same cycle then brings AB\0CD, which the callback reads as
    // "AB".
    EXPECT_TRUE(DecodeAfter(10));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "");
    EXPECT_TRUE(DecodeAfter(10));    // the first miss
    EXPECT_FALSE(DecodeAfter(300));  // the time-out completes
    EXPECT_TRUE(DecodeAfter(10));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].text, "LONGER-TEXT");
    EXPECT_TRUE(DecodeAfter(10));
    EXPECT_FALSE(DecodeAfter(300));
    EXPECT_TRUE(DecodeAfter(10));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].text, "AB");
    // Entry 0 of the reported table holds the last reported text at its full five bytes.
    const ReportedEntry& r = Results().reported[0];
    EXPECT_TRUE(r.reported);
    EXPECT_EQ(r.text, std::string("AB\0CD", 5));
}

TEST_F(DecodeBarcodeTest, clear_results_forgets_what_was_reported)
{
    Start();
    decoder.frames = {{a}};
    EXPECT_TRUE(DecodeAfter(10));
    ASSERT_TRUE(Results().reported[0].reported);
    // ClearResults resets the reported flag and empties the stored text.
    decoder.ClearResults();
    EXPECT_FALSE(Results().reported[0].reported);
    EXPECT_TRUE(Results().reported[0].text.empty());
}

TEST_F(DecodeBarcodeTest, force_report_skips_only_the_comparison)
{
    Start();
    decoder.frames = {{a}, {a}, {}, {a}};
    // Forcing skips the comparison with the reported table, yet the pause after a report still
    // holds back the decode at 1020 ms. After the miss at 1030 ms, the code found 300 ms later is
    // reported again.
    EXPECT_TRUE(DecodeAfter(10, true));
    EXPECT_TRUE(DecodeAfter(10, true));   // paused: not reported
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(Results().reported[0].reported);  // left as it was
    EXPECT_TRUE(DecodeAfter(10, true));
    EXPECT_TRUE(DecodeAfter(300, true));
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(DecodeBarcodeTest, test_mode_reports_the_test_string_without_a_decoder_engine)
{
    decoder.loadSucceeds = false;
    // Test mode enables even though the engine fails to load. Handle then answers 1, and a decode
    // reports symbology 171 with "Test string" while the script stays empty.
    ASSERT_TRUE(decoder.Enable(0x800, true));
    EXPECT_TRUE(decoder.IsTestMode());
    EXPECT_EQ(decoder.Handle(), 1);
    decoder.RegisterCallback(&CollectReport, &reports);
    EXPECT_TRUE(DecodeAfter(10));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].symbology, 171);
    EXPECT_EQ(reports[0].text, "Test string");
}
