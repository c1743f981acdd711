// The barcode control over the real libbarcode.so of the program directory
// and a scripted camera.
#include "CBarcodeControl.h"

#include "EngineLogRoot.h"
#include "ScriptedCamera.h"

#include "BarcodeFixtures.h"
#include "Clock.h"
#include "DecodeBarcode.h"
#include "EngineTiming.h"
#include "FrameStores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace barcodectltest;
using barcodetest::CodeImage;
using barcodetest::Fixture;
using barcodetest::Report;

namespace {

// Finds the fixture with this name by a linear search over barcodetest::Fixtures() and throws
// std::runtime_error when none matches, so a misspelt name fails the test instead of decoding an
// empty fixture.
const Fixture& FixtureNamed(const std::string& name)
{
    for (const auto& f : barcodetest::Fixtures())
        if (name == f.name)
            return f;
    throw std::runtime_error("no fixture " + name);
}

// The code drawn as the fixtures draw it.
CodeImage CodeOf(const Fixture& f)
{
    // PDF417 and Code128 are drawn with 2 as DrawCode's module argument and every other format
    // with 4; 120 is passed unchanged for all formats.
    const bool narrow = f.format == ZXing::BarcodeFormat::PDF417 || f.format == ZXing::BarcodeFormat::Code128;
    return barcodetest::DrawCode(f.format, f.contents, narrow ? 2 : 4, 120);
}

// Gives the name that each light's state prints in its log header, so an expected light order can
// be compared with StatesLogged. Light::Nowhere has no state and falls to "?", but the tests never
// put it into an expected order.
const char* StateName(Light light)
{
    switch (light) {
    case Light::Ir: return "IR";
    case Light::Red: return "Red";
    case Light::Colour: return "Visible";
    case Light::Off: return "No Illumination";
    default: return "?";
    }
}

// Each test gets a fresh control over the real facade. The manual clock starts at 100000 ms and
// moves only when something advances it, which keeps the logged times and copy timestamps exact.
// ResetTimingTables clears stopwatches left by earlier tests.
struct BarcodeControlTest : EngineLogRoot {
    platform::ManualClock clock{100000};
    CBarcodeControl control;
    std::vector<Report> reports;

    void SetUp() override
    {
        EngineLogRoot::SetUp();
        platform::SetClock(&clock);
        ResetTimingTables();
        ASSERT_TRUE(control.Load()) << "libbarcode.so of the program directory";
    }
    void TearDown() override
    {
        // Unloads before the global clock is set back to the system clock.
        control.Unload();
        platform::SetClock(nullptr);
        EngineLogRoot::TearDown();
    }

    // The document leaves the glass: the runner's per-pass decodes miss its
    // code until the facade's repeat time-out has run out (until then a
    // decode answers 1 and reports nothing), and the results are cleared.
    void RemoveDocument()
    {
        std::memset(FrameStores::Instance().Grey(), 0xFF, FrameStores::kGreyBytes);
        // This first decode is thrown away: while the repeat is held back it may still answer 1.
        // Once the timeout has run out, the same all-white store has to answer 0.
        control.DecodeCurrentFrame(0, 0);
        clock.Advance(decodeBarcodeNamespace::DecodeBarcode::kRepeatTimeoutMs);
        EXPECT_EQ(control.DecodeCurrentFrame(0, 0), 0);
        control.ClearResults();
    }

    // The states whose header the log shows after offset `from`, in order.
    static std::vector<std::string> StatesLogged(size_t from)
    {
        // Matches headers of the form "-----------------  IR State -----------------", which gives
        // "IR". The search restarts one byte after each hit, so every header after `from` is read
        // in log order.
        const std::string log = Log();
        const std::string before = "-----------------  ", after = " State -----------------";
        std::vector<std::string> names;
        for (size_t at = log.find(before, from); at != std::string::npos; at = log.find(before, at + 1)) {
            const size_t name = at + before.size(), end = log.find(after, name);
            // Keeps a header only when its closing text comes before the next line break. When
            // there is no later newline, find returns npos, which is larger than any offset, so a
            // header on the last, unterminated line still counts.
            if (end != std::string::npos && log.find('\n', name) > end)
                names.push_back(log.substr(name, end - name));
        }
        return names;
    }
};

// Shows the camera calls that change the light, in call order, and skips frame copies. For
// example, SwitchLightOff's SetVideoProcAmp(8, 0, 1) becomes "property 8=0 manual" and
// Illuminate(1) becomes "light 1".
std::vector<std::string> LightChanges(const ScriptedCamera& camera)
{
    std::vector<std::string> changes;
    for (const auto& call : camera.calls)
        if (call.kind == CameraCall::Illuminate)
            changes.push_back("light " + std::to_string(call.a));
        else if (call.kind == CameraCall::ProcAmp)
            changes.push_back("property " + std::to_string(call.a) + "=" + std::to_string(call.b) +
                              (call.c != 0 ? " manual" : " auto"));
    return changes;
}

} // namespace

TEST_F(BarcodeControlTest, each_table_tries_the_lights_in_its_order_and_finds_the_code_under_its_light)
{
    const Fixture& qr = FixtureNamed("qr");
    const CodeImage code = CodeOf(qr);
    // Type 2 comes last because its Configure clears the host's wish and nothing in this test
    // enables it again. Had type 2 come first, types 5 and 6 would decode nothing. That gives 3
    // types × 3 tables × 5 lights = 45 runs, and a code under Light::Nowhere is never found.
    for (int type : {5, 6, 2})
        for (int table : {0, 1, 2})
            for (Light light : {Light::Ir, Light::Red, Light::Colour, Light::Off, Light::Nowhere}) {
                SCOPED_TRACE("type " + std::to_string(type) + ", table " + std::to_string(table) + ", code under " +
                             StateName(light));
                const bool type6 = type == 6;
                // The type-6 camera runs at 832 x 624, the others at 1280 x 960. The copy checks
                // below expect these heights as row counts.
                ScriptedCamera camera(type6 ? 832 : 1280, type6 ? 624 : 960);
                camera.ShowCode(code, light);
                control.Configure(type, &barcodetest::CollectReport, &reports);
                EXPECT_EQ(control.SetStateMachine(table), static_cast<unsigned>(table));
                // Clears found from the previous iteration. Without this, Run would return 1 at
                // once without any decode.
                RemoveDocument();
                reports.clear();
                const Light reading = type6 ? Light::Red : Light::Ir;
                // The stores start out holding the frame under the reading light. The start state
                // decodes that frame without any light change.
                camera.ShowCurrent(reading);
                const size_t logFrom = Log().size();
                const uint64_t startMs = platform::NowMs();

                const int found = control.Run(&camera, 1);

                // The lights of the states the table visits, the start state's first.
                std::vector<Light> order;
                // Traced through Run's tables, list {visible, none, exit, red} and next
                // {{0,1,2},{1,2,0},{1,2,2}}. Table 0 goes start→visible→none→exit. Table 1 goes
                // start→none→visible→exit. Table 2 goes start→none→exit. Type 6 always runs table
                // 2.
                if (type != 2) {
                    order.push_back(reading);
                    if (type6 || table == 2)
                        order.push_back(Light::Off);
                    else if (table == 0)
                        order.insert(order.end(), {Light::Colour, Light::Off});
                    else
                        order.insert(order.end(), {Light::Off, Light::Colour});
                }
                // A find ends the run, so the expected order is cut right after the light that
                // shows the code. When the code is not found, every state of the table stays in
                // the order, and for type 2 the order is empty.
                const auto where = std::find(order.begin(), order.end(), light);
                const bool expectFound = where != order.end();
                if (expectFound)
                    order.erase(where + 1, order.end());

                EXPECT_EQ(found, expectFound ? 1 : 0);
                EXPECT_EQ(control.Found(), found);
                std::vector<std::string> states;
                for (Light l : order)
                    states.push_back(StateName(l));
                EXPECT_EQ(StatesLogged(logFrom), states);

                // Light changes: the visible and none states', then the
                // reading light (at a find, or by the exit state).
                std::vector<std::string> changes;
                // The start state decodes without a light change. A visible state calls
                // Illuminate(1) and a none state switches the light record off. The last change is
                // the reading light: idle (4) for type 6 and infrared (0) otherwise, made either
                // by the finding state or by the exit state.
                for (size_t i = 1; i < order.size(); ++i)
                    changes.push_back(order[i] == Light::Colour ? "light 1" : "property 8=0 manual");
                if (type != 2)
                    changes.push_back(type6 ? "light 4" : "light 0");
                EXPECT_EQ(LightChanges(camera), changes);

                // Every change but the last is followed by 266 ms and then by
                // copies until no frame waits: both black frames and the
                // light's own, grey, all rows, in the engine's copy mode.
                uint64_t changedAt = 0;
                int copies = 0, misses = 0;
                // Any non-copy call restarts the settle interval, so every copy has to be at least
                // 266 ms after the most recent light change.
                for (const auto& call : camera.calls) {
                    if (call.kind != CameraCall::Copy) {
                        changedAt = call.atMs;
                        continue;
                    }
                    EXPECT_GE(call.atMs, changedAt + CBarcodeControl::kLightSettleMs);
                    // a is the row count, which equals the camera height. b is the grey flag. c is
                    // the copy mode handed to Run, here 1.
                    EXPECT_EQ(call.a, type6 ? 624 : 960);
                    EXPECT_EQ(call.b, 1);
                    EXPECT_EQ(call.c, 1);
                    (call.copied ? copies : misses) += 1;
                }
                // The start state copies nothing, so each later state brings three copied frames
                // and ends on exactly one miss. TakeNewestFrames loops until CopyFrame first
                // answers 1.
                const int lightsTaken = order.empty() ? 0 : static_cast<int>(order.size()) - 1;
                EXPECT_EQ(copies, 3 * lightsTaken);
                EXPECT_EQ(misses, lightsTaken);
                if (type != 2 && !expectFound) {  // the exit state waits for the reading light
                    EXPECT_GE(platform::NowMs(), camera.calls.back().atMs + CBarcodeControl::kLightSettleMs);
                }
                // A type-2 run is inactive: no wait, no copy and no light change, so the clock has
                // not moved.
                if (type == 2) {
                    EXPECT_EQ(platform::NowMs(), startMs);
                }

                // The facade reports through the host callback only for a find, and exactly once
                // per run.
                ASSERT_EQ(reports.size(), expectFound ? 1u : 0u);
                if (expectFound) {
                    EXPECT_EQ(reports[0].symbology, qr.symbologyId);
                    EXPECT_EQ(reports[0].text, qr.expected);
                }
            }
}

TEST_F(BarcodeControlTest, hardware_without_barcode_clears_the_hosts_wish_until_it_enables_again)
{
    const CodeImage code = CodeOf(FixtureNamed("qr"));
    for (const int type : {2, 7}) {
        SCOPED_TRACE("type " + std::to_string(type));
        // Clears the find of the previous type's last run. Without this, the first Run would
        // return 1 without deciding anything.
        RemoveDocument();
        ScriptedCamera camera(1280, 960);
        camera.ShowCode(code, Light::Ir);
        camera.ShowCurrent(Light::Ir);
        control.EnableBarcode(1);
        control.Configure(type, &barcodetest::CollectReport, &reports);
        EXPECT_FALSE(control.IsEnabled());
        EXPECT_FALSE(control.IsActive());
        EXPECT_EQ(control.IsBarcodeEnabled(), 1);
        const size_t logFrom = Log().size();
        // An inactive Run still saves and restores the grey store, but it never calls the camera.
        EXPECT_EQ(control.Run(&camera, 0), 0);
        EXPECT_TRUE(camera.calls.empty());
        EXPECT_TRUE(StatesLogged(logFrom).empty());
        EXPECT_TRUE(reports.empty());

        // The next camera has barcode, but reads codes only once the host
        // enables it again.
        control.Configure(5, &barcodetest::CollectReport, &reports);
        EXPECT_FALSE(control.IsActive());
        EXPECT_EQ(control.IsBarcodeEnabled(), 1);
        EXPECT_EQ(control.Run(&camera, 0), 0);
        EXPECT_TRUE(reports.empty());
        control.EnableBarcode(1);
        EXPECT_TRUE(control.IsActive());
        EXPECT_EQ(control.IsBarcodeEnabled(), 0);
        EXPECT_EQ(control.Run(&camera, 0), 1);
        ASSERT_EQ(reports.size(), 1u);
        reports.clear();
    }
    // The host's "off" outlives a hardware load.
    control.EnableBarcode(0);
    control.Configure(5, &barcodetest::CollectReport, &reports);
    EXPECT_FALSE(control.IsActive());
    EXPECT_EQ(control.IsBarcodeEnabled(), 1);
}

TEST_F(BarcodeControlTest, a_code_found_in_the_visible_state_leaves_both_stores_as_they_were)
{
    const Fixture& qr = FixtureNamed("qr");
    // Rapid capture's size: a frame copy replaces all 2048 columns and 1536
    // rows of both stores, beyond the decoder's 1280 x 960.
    ScriptedCamera camera(2048, 1536);
    // Under the IR start state the stores hold only noise. The code shows only under colour light,
    // so the find comes from the visible state, after a light change that saves both stores.
    camera.ShowCode(CodeOf(qr), Light::Colour);
    control.Configure(5, &barcodetest::CollectReport, &reports);
    control.SetStateMachine(0);
    control.ClearResults();

    FrameStores& stores = FrameStores::Instance();
    // A fixed seed keeps the store contents the same on every run. OR-ing with 0xC0 keeps every
    // grey byte at 192 or more.
    std::mt19937 random(7);
    for (size_t i = 0; i < FrameStores::kColourBytes; ++i)
        stores.Colour()[i] = static_cast<uint8_t>(random());
    for (size_t i = 0; i < FrameStores::kGreyBytes; ++i)
        stores.Grey()[i] = static_cast<uint8_t>(random() | 0xC0);  // light noise: no code in it
    const std::vector<uint8_t> colour(stores.Colour(), stores.Colour() + FrameStores::kColourBytes);
    const std::vector<uint8_t> grey(stores.Grey(), stores.Grey() + FrameStores::kGreyBytes);

    const size_t logFrom = Log().size();
    ASSERT_EQ(control.Run(&camera, 0), 1);
    EXPECT_EQ(StatesLogged(logFrom), (std::vector<std::string>{"IR", "Visible"}));
    // The visible state's find restores the reading light (0) itself. The exit state never runs.
    EXPECT_EQ(LightChanges(camera), (std::vector<std::string>{"light 1", "light 0"}));
    EXPECT_TRUE(std::memcmp(stores.Colour(), colour.data(), colour.size()) == 0);
    EXPECT_TRUE(std::memcmp(stores.Grey(), grey.data(), grey.size()) == 0);
    ASSERT_EQ(reports.size(), 1u);

    // Found: the next runs of this document neither decode nor touch the camera.
    camera.calls.clear();
    const size_t again = Log().size();
    // Run sees found already at 1 and returns it before saving rows or touching the camera.
    EXPECT_EQ(control.Run(&camera, 0), 1);
    EXPECT_TRUE(camera.calls.empty());
    EXPECT_TRUE(StatesLogged(again).empty());
    EXPECT_EQ(reports.size(), 1u);

    // The next document with the same code: reported again.
    RemoveDocument();
    EXPECT_EQ(control.Found(), 0);
    camera.ShowCurrent(Light::Ir);
    EXPECT_EQ(control.Run(&camera, 0), 1);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].text, qr.expected);
}

TEST_F(BarcodeControlTest, the_found_line_times_the_search_from_the_documents_detection)
{
    ScriptedCamera camera(1280, 960);
    camera.ShowCode(CodeOf(FixtureNamed("qr")), Light::Colour);
    control.Configure(5, &barcodetest::CollectReport, &reports);
    // Runs 400 before 100. If ResetTimers left a latch from the first round, the second line would
    // read about 400 + 266 instead of 100 + 266.
    for (uint64_t presentMs : {400, 100}) {
        SCOPED_TRACE(presentMs);
        RemoveDocument();
        control.ResetTimers();
        camera.ShowCurrent(Light::Ir);
        // Every pass with the document present starts the timers; the first
        // start counts.
        control.StartTimers();
        clock.Advance(presentMs);
        // Has no effect on the stopwatches: StartOnce keeps the start from the first call, so the
        // detection time is presentMs.
        control.StartTimers();
        const size_t logFrom = Log().size();
        ASSERT_EQ(control.Run(&camera, 0), 1);
        // The visible stopwatch reads presentMs plus the 266 ms settle wait. The decode stopwatch
        // reads 0 because the manual clock does not move during a decode. %f prints 366 as
        // "366.000000".
        char line[160];
        std::snprintf(line, sizeof line,
                      "-------------------- Visible Barcode decode Time  %f ------------------ Time %f",
                      static_cast<double>(presentMs + CBarcodeControl::kLightSettleMs), 0.0);
        EXPECT_NE(Log().find(line, logFrom), std::string::npos) << Log().substr(logFrom);
    }
}

TEST_F(BarcodeControlTest, a_small_frame_is_decoded_alone_not_what_an_earlier_size_left_beside_it)
{
    // A code that a 1280 x 960 frame left right of and below the 832 x 624
    // frame of a type-6 camera.
    const Fixture& qr = FixtureNamed("qr");
    std::vector<uint8_t> earlier = barcodetest::BlankFrame();
    barcodetest::Placement beside;
    beside.place = barcodetest::Place::At;
    beside.x = 900;
    beside.y = 700;
    ASSERT_TRUE(barcodetest::PlaceCode(earlier, CodeOf(qr), beside));
    FrameStores& stores = FrameStores::Instance();
    // Copied row by row because the grey store's stride differs from the fixture frame's pitch.
    // Only the top-left kFrameWidth bytes of each row are filled.
    for (int row = 0; row < barcodetest::kFrameHeight; ++row)
        std::memcpy(stores.Grey() + row * FrameStores::kGreyStride, earlier.data() + row * barcodetest::kFramePitch,
                    barcodetest::kFrameWidth);

    ScriptedCamera camera(832, 624);
    camera.ShowCode(CodeOf(qr), Light::Nowhere);
    control.Configure(6, &barcodetest::CollectReport, &reports);
    control.ClearResults();
    camera.ShowCurrent(Light::Red);
    // The run decodes only 832 x 624, because DecodeSize takes the smaller of frame and buffer
    // size. The code at (900, 700) lies outside that area.
    EXPECT_EQ(control.Run(&camera, 0), 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(control.DecodeCurrentFrame(832, 624), 0);
    EXPECT_TRUE(reports.empty());
    // The code is there for a frame that size.
    EXPECT_EQ(control.DecodeCurrentFrame(1280, 960), 1);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(BarcodeControlTest, fixture_codes_reach_the_host_callback_with_their_symbology)
{
    control.Configure(5, &barcodetest::CollectReport, &reports);
    for (const char* name : {"pdf417_boarding_pass", "qr", "code128"}) {
        const Fixture& fixture = FixtureNamed(name);
        SCOPED_TRACE(name);
        ScriptedCamera camera(1280, 960);
        // Clears the previous fixture's find and lets the repeat time out, so each fixture is
        // decoded afresh.
        RemoveDocument();
        camera.ShowCode(CodeOf(fixture), Light::Ir);
        camera.ShowCurrent(Light::Ir);
        reports.clear();
        EXPECT_EQ(control.Run(&camera, 0), 1);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].symbology, fixture.symbologyId);
        EXPECT_EQ(reports[0].text, fixture.expected);
        // Checks that the reported symbology maps to the fixture's code letter.
        EXPECT_EQ(barcodetest::CodeLetter(reports[0].symbology), fixture.letter);
    }
}

TEST_F(BarcodeControlTest, clearing_results_while_barcode_is_off_still_ends_the_documents_find)
{
    const CodeImage code = CodeOf(FixtureNamed("qr"));
    ScriptedCamera camera(1280, 960);
    camera.ShowCode(code, Light::Colour);
    camera.ShowCurrent(Light::Ir);
    control.Configure(5, &barcodetest::CollectReport, &reports);
    // Clears found left over from setup so that the first Run searches.
    control.ClearResults();
    ASSERT_EQ(control.Run(&camera, 0), 1);

    // A document removed while the host has barcode off.
    control.EnableBarcode(0);
    // ClearResults resets found before it checks whether the control is active. So even while
    // barcode is off, this removal ends the find, although the decoder's results are not cleared.
    RemoveDocument();
    EXPECT_EQ(control.Found(), 0);
    EXPECT_EQ(control.Run(&camera, 0), 0);
    control.EnableBarcode(1);
    // The next document is searched, not taken as found.
    camera.calls.clear();
    camera.ShowCode(code, Light::Nowhere);
    camera.ShowCurrent(Light::Ir);
    const size_t logFrom = Log().size();
    EXPECT_EQ(control.Run(&camera, 0), 0);
    // With a new control the table choice is 0 and type 5 starts in IR, so a missed code visits
    // IR, visible and none.
    EXPECT_EQ(StatesLogged(logFrom), (std::vector<std::string>{"IR", "Visible", "No Illumination"}));
}

TEST_F(BarcodeControlTest, exports_keep_their_values_in_range_and_pass_symbologies_to_a_working_decoder)
{
    EXPECT_EQ(control.SetStateMachine(1), 1u);
    // The value out of range is echoed back but not stored, so choice 1 stays.
    EXPECT_EQ(control.SetStateMachine(3), 3u);
    EXPECT_EQ(control.StateTableChoice(), 1);
    EXPECT_EQ(control.SetDecodeOrder(4), 4u);
    EXPECT_EQ(control.SetDecodeOrder(5), 5u);
    EXPECT_EQ(control.DecodeOrder(), 4);
    EXPECT_EQ(control.EnableBarcode(7), 7);
    EXPECT_TRUE(control.IsEnabled());

    control.Configure(5, &barcodetest::CollectReport, &reports);
    EXPECT_EQ(control.IsBarcodeEnabled(), 0);
    // Only this call reaches the decoder. Index 1000 is refused by the decoder itself, and the
    // disabled and unloaded cases return 0 before any facade call.
    EXPECT_EQ(control.SetDecodeStatus(0, 1), 1);
    EXPECT_EQ(control.SetDecodeStatus(1000, 1), 0);  // the kit knows 0..39
    control.EnableBarcode(0);
    EXPECT_EQ(control.SetDecodeStatus(0, 1), 0);
    EXPECT_EQ(control.IsBarcodeEnabled(), 1);

    control.Unload();
    control.EnableBarcode(1);
    EXPECT_EQ(control.SetDecodeStatus(0, 1), 0);
    EXPECT_EQ(control.IsBarcodeEnabled(), 1);
}

TEST(BarcodeControl, exports_before_the_facade_is_loaded)
{
    // A control that was never loaded has no decoder, so every call that needs one answers 0. The
    // in-range setters keep their zero defaults.
    CBarcodeControl control;
    EXPECT_EQ(control.SetDecodeStatus(0, 1), 0);
    EXPECT_EQ(control.IsBarcodeEnabled(), 1);
    EXPECT_EQ(control.DecodeCurrentFrame(1280, 960), 0);
    EXPECT_EQ(control.SetStateMachine(3), 3u);
    EXPECT_EQ(control.StateTableChoice(), 0);
    EXPECT_EQ(control.SetDecodeOrder(5), 5u);
    EXPECT_EQ(control.DecodeOrder(), 0);
}

namespace {

struct CallbackProbe {
    CBarcodeControl* control;
    std::vector<int> answers;
};

// The facade calls this from inside a decode while the runner thread holds the facade lock.
// FacadeCall sees the thread's own control and refuses, so SetDecodeStatus returns 0.
// IsBarcodeEnabled takes no lock and returns 0 because barcode is active.
void CallBackIntoTheEngine(void* context, int32_t, const char*)
{
    auto* probe = static_cast<CallbackProbe*>(context);
    probe->answers.push_back(probe->control->SetDecodeStatus(0, 1));
    probe->answers.push_back(probe->control->IsBarcodeEnabled());
}

} // namespace

TEST_F(BarcodeControlTest, a_host_call_from_inside_the_barcode_callback_gets_0_without_waiting)
{
    CallbackProbe probe{&control, {}};
    control.Configure(5, &CallBackIntoTheEngine, &probe);
    ScriptedCamera camera(1280, 960);
    camera.ShowCode(CodeOf(FixtureNamed("qr")), Light::Ir);
    camera.ShowCurrent(Light::Ir);
    control.ClearResults();
    ASSERT_EQ(control.Run(&camera, 0), 1);
    EXPECT_EQ(probe.answers, (std::vector<int>{0, 0}));
    // Outside the callback the same call reaches the decoder.
    EXPECT_EQ(control.SetDecodeStatus(0, 1), 1);
}

TEST_F(BarcodeControlTest, host_symbology_calls_during_decodes_are_serialised_with_them)
{
    const Fixture& qr = FixtureNamed("qr");
    ScriptedCamera camera(1280, 960);
    camera.ShowCode(CodeOf(qr), Light::Ir);
    camera.ShowCurrent(Light::Ir);
    control.Configure(5, &barcodetest::CollectReport, &reports);

    std::atomic<bool> done{false};
    std::atomic<int> hostCalls{0};
    std::thread host([&] {
        // Cycles through symbology indices 0..39, always switching them on, so these concurrent
        // calls never change what the decodes can read.
        while (!done) {
            const int index = hostCalls % 40;
            control.SetDecodeStatus(index, 1);  // every symbology stays on
            ++hostCalls;
        }
    });
    // Each decode begins only after the host has called again since the last
    // one, so host calls and decodes interleave throughout. The code stays in
    // view: reported once, then held back.
    constexpr int kDecodes = 12;
    int seen = 0;
    for (int i = 0; i < kDecodes; ++i) {
        // Spins until the host thread has made at least one more call. This forces each decode to
        // follow a host call, with both passing the same facade lock.
        while (hostCalls == seen)
            std::this_thread::yield();
        seen = hostCalls;
        // The manual clock does not advance here, so the facade's repeat never times out. The
        // first decode reports the code, and the other eleven answer 1 with no report.
        EXPECT_EQ(control.DecodeCurrentFrame(1280, 960), 1);
    }
    done = true;
    host.join();
    EXPECT_GE(hostCalls.load(), kDecodes);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, qr.expected);
}
