/*
 * Tests CRapidCapture against a fake head that records every four-byte command and answers 1 or 0.
 * The tests cover how the wished lights lay out a cycle, how single-image cycles work, the drop
 * thresholds, the colour-bar start-frame test, the rule that a head that refuses the capability
 * query gets nothing more, and the register values per camera type with the order they are sent
 * in. A test clears `sent` after construction when it must count only the commands sent later,
 * since the constructor already sent two.
 */
#include "CRapidCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Command = std::array<uint8_t, 4>;

// A head that records what it is sent and takes it or not.
struct Head {
    // The answer to every command; false makes the constructor's query {2, 10, 0, 0} fail, so the
    // object stays incapable.
    bool takes = true;
    std::vector<Command> sent;
    CRapidCapture::SendCommand Sender()
    {
        // Captures this, so each test declares the Head before the CRapidCapture that holds its
        // sender and keeps both alive together.
        return [this](uint8_t c, uint8_t s, uint8_t a, uint8_t b) {
            sent.push_back({c, s, a, b});
            return takes ? 1 : 0;
        };
    }
};

// A start frame as the head draws it: vertical bars in buffer columns, green
// 768-1023, blue 1280-1535, red 1536-1791, black 1792-2047, grey elsewhere;
// each channel of the bars moved `off` levels towards grey, and the rows below
// `row` lightened by `rowShift` more.
std::vector<uint8_t> StartFrame(int off, int row = 1536, int rowShift = 0)
{
    // Columns 0-767 and 1024-1279 keep grey 128; neither holds a sample column (896, 1408, 1664,
    // 1920).
    std::vector<uint8_t> frame(CRapidCapture::kFrameBytes, 128);
    // A 0 channel rises by off and a 255 channel falls by it, so off 104 leaves each channel
    // exactly 104 from its colour, the tolerance, and 105 goes past it.
    auto towards = [](int level, int off) { return static_cast<uint8_t>(level == 0 ? level + off : level - off); };
    for (uint32_t y = 0; y < CRapidCapture::kFrameHeight; ++y) {
        const int extra = int(y) >= row ? rowShift : 0;
        for (uint32_t x = 768; x < CRapidCapture::kFrameWidth; ++x) {
            int bgr[3];
            if (x < 1024) bgr[0] = 0, bgr[1] = 255, bgr[2] = 0;
            else if (x < 1280) continue;
            else if (x < 1536) bgr[0] = 255, bgr[1] = 0, bgr[2] = 0;
            else if (x < 1792) bgr[0] = 0, bgr[1] = 0, bgr[2] = 255;
            else bgr[0] = 0, bgr[1] = 0, bgr[2] = 0;
            uint8_t* p = &frame[(size_t(y) * CRapidCapture::kFrameWidth + x) * 3];
            for (int c = 0; c < 3; ++c)
                p[c] = towards(bgr[c], off + (bgr[c] == 0 ? extra : -extra));
        }
    }
    return frame;
}

} // namespace

// The masks are sums of the light bits, so infrared 8 plus colour 4 gives 12. Colour takes
// position 3 when wished; otherwise the first wished light does.
TEST(RapidCycle, positions_frames_and_mask_follow_the_wished_lights)
{
    const struct {
        bool ir, colour, uv;
        int frames;
        uint8_t mask;
        std::vector<std::pair<int, int>> codes;  // position, code
    } cases[] = {
        {true, true, false, 7, 12, {{3, 3}, {6, 6}}},
        {true, true, true, 10, 14, {{3, 3}, {6, 6}, {9, 9}}},
        {true, false, true, 7, 10, {{3, 6}, {6, 9}}},
        {false, false, true, 4, 2, {{3, 9}}},
        {false, false, false, 1, 0, {}},
    };
    for (const auto& c : cases) {
        const CRapidCapture::Cycle cycle = CRapidCapture::BuildCycle(c.ir, c.colour, c.uv);
        EXPECT_EQ(cycle.frames, c.frames) << c.ir << c.colour << c.uv;
        EXPECT_EQ(cycle.mask, c.mask) << c.ir << c.colour << c.uv;
        int expected[CRapidCapture::kMaxFrames] = {};
        // Positions that are not listed stay 0, which is kNone.
        for (auto [position, code] : c.codes)
            expected[position] = code;
        for (int p = 0; p < CRapidCapture::kMaxFrames; ++p)
            EXPECT_EQ(cycle.codes[p], expected[p]) << "position " << p << " of " << c.ir << c.colour << c.uv;
    }
}

TEST(RapidCycle, a_single_image_has_its_own_cycle_and_other_types_none)
{
    const struct {
        int type;
        bool has;
        int code;
        uint8_t mask;
    } cases[] = {{0, true, 6, 8}, {1, true, 3, 4}, {2, true, 9, 2}, {3, false, 0, 0}, {4, false, 0, 0}, {-1, false, 0, 0}};
    for (const auto& c : cases) {
        Head head;
        CRapidCapture rapid(head.Sender());
        // Starting from the 10-frame all-lights cycle shows that a refused type leaves the cycle
        // as it was.
        rapid.LoadIlluminationSet(true, true, true);
        // Drops the query, the rapid-mode command and the set, so only SelectSingle's command is
        // counted.
        head.sent.clear();
        EXPECT_EQ(rapid.SelectSingle(c.type), c.has) << c.type;
        if (!c.has) {
            EXPECT_TRUE(head.sent.empty()) << "type " << c.type << " sends no illumination set";
            EXPECT_EQ(rapid.GetCycle().frames, 10) << "the cycle stays";
            continue;
        }
        EXPECT_EQ(rapid.GetCycle().frames, 4);
        EXPECT_EQ(rapid.GetCycle().codes[3], c.code);
        ASSERT_EQ(head.sent.size(), 1u);
        EXPECT_EQ(head.sent[0], (Command{3, 24, c.mask, 0}));
    }
}

// Position 0 is a drop only above 0.45 s and the others only above 0.2 s, both strictly. A fresh
// object per case matters because Dropped stays set once a drop is seen.
TEST(RapidDrops, the_start_frame_may_wait_longer)
{
    const struct {
        int position;
        double interval;
        bool drop;
    } cases[] = {{0, 0.3, false}, {0, 0.45, false}, {0, 0.46, true}, {2, 0.3, true}, {2, 0.2, false}, {9, 0.21, true}};
    for (const auto& c : cases) {
        Head head;
        CRapidCapture rapid(head.Sender());
        EXPECT_EQ(rapid.DropTest(c.position, c.interval), c.drop) << c.position << " " << c.interval;
        EXPECT_EQ(rapid.Dropped(), c.drop);
    }
}

TEST(RapidStartFrame, colour_bars_within_their_tolerances_start_a_cycle)
{
    const struct {
        int off, row, rowShift;
        int result;
        const char* what;
    } cases[] = {
        {0, 1536, 0, 1, "exact bars"},
        {100, 1536, 0, 1, "100 levels off, rows alike"},
        {104, 1536, 0, 1, "at the colour limit"},
        {105, 1536, 0, 2, "past the colour limit"},
        {110, 1536, 0, 2, "110 levels off"},
        {90, 700, 12, 1, "lower rows 12 apart"},
        {90, 700, 13, 2, "lower rows 13 apart"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> frame = StartFrame(c.off, c.row, c.rowShift);
        EXPECT_EQ(CRapidCapture::IsStartFrame(frame.data(), frame.size()), c.result) << c.what;
    }
}

// Each input is refused on its pointer or length before any pixel is read, even the bars frame one
// byte short.
TEST(RapidStartFrame, a_frame_shorter_than_a_rapid_frame_is_not_read)
{
    // A 1280 x 960 frame of the normal mode: its bytes end long before the
    // lowest sample row.
    const std::vector<uint8_t> small(size_t{1280} * 960 * 3, 0);
    EXPECT_EQ(CRapidCapture::IsStartFrame(small.data(), small.size()), 2);
    const std::vector<uint8_t> bars = StartFrame(0);
    EXPECT_EQ(CRapidCapture::IsStartFrame(bars.data(), bars.size() - 1), 2);
    EXPECT_EQ(CRapidCapture::IsStartFrame(nullptr, 0), 2);
}

TEST(RapidProbe, only_a_head_that_takes_the_query_is_capable_and_hears_more)
{
    Head head;
    CRapidCapture rapid(head.Sender());
    EXPECT_EQ(rapid.IsCapable(), 1);
    ASSERT_EQ(head.sent.size(), 2u);
    EXPECT_EQ(head.sent[0], (Command{2, 10, 0, 0}));
    EXPECT_EQ(head.sent[1], (Command{3, 17, 1, 0}));
    rapid.SetRapidMode(3);
    EXPECT_EQ(head.sent.back(), (Command{3, 17, 3, 0}));

    // A head that answers 0 gets no command after the query, whatever is called later.
    Head deaf;
    deaf.takes = false;
    CRapidCapture none(deaf.Sender());
    EXPECT_EQ(none.IsCapable(), 0);
    CRapidCapture::Illumination records[CRapidCapture::kIlluminationRecords] = {};
    none.ConfigureForType(5, records, true, true, true);
    none.SetRapidMode(1);
    none.LoadIlluminationSet(true, false, false);
    none.SelectSingle(0);
    ASSERT_EQ(deaf.sent.size(), 1u) << "only the query";
    EXPECT_EQ(deaf.sent[0], (Command{2, 10, 0, 0}));
}

// Each field has its own value per record, so a swapped field or register shows up as a wrong
// value.
TEST(RapidRegisters, each_type_scales_the_named_fields_of_one_record)
{
    CRapidCapture::Illumination records[CRapidCapture::kIlluminationRecords];
    for (int i = 0; i < CRapidCapture::kIlluminationRecords; ++i) {
        auto& r = records[i];
        // The low byte 0x10 + i is what register 36 + n gets.
        r.Brightness = uint16_t(0x110 + i);  // only the low byte is a register's
        r.Contrast = uint16_t(0x20 + i);
        r.Saturation = uint16_t(0x30 + i);
        r.WhiteBalance = uint16_t(0x40 + i);
        r.Exposure = 2000;
        r.Gamma = uint16_t(0x50 + i);
        r.Sharpness = uint16_t(0x60 + i);
        r.LeftLed = 1200;
        r.RightLed = 7;  // not read
    }
    // LED level and exposure per record {0 infrared, 1 colour, 2 ultraviolet, 3 red}.
    const struct {
        int type;
        uint16_t led[4];
        uint16_t exposure[4];
    } cases[] = {
        {4, {1200, 1200, 1200, 1200}, {2000, 2000, 2000, 2000}},
        {5, {3996, 7200, 1200, 6000}, {869, 500, 2000, 611}},
        {6, {3996, 0xFFFF, 1200, 15360}, {689, 75, 2000, 185}},  // 1200 x 56.6 saturates
        {7, {1200, 1200, 1200, 1200}, {2000, 2000, 2000, 2000}},
    };
    // Pairs of LED registers: 10/11 infrared, 6/7 colour, 12/13 ultraviolet, 14/15 red.
    const uint8_t ledRegisters[] = {10, 6, 12, 14};
    for (const auto& c : cases) {
        std::vector<CRapidCapture::RegisterWrite> expected;
        for (int i = 0; i < 4; ++i) {
            const uint8_t n = uint8_t(i);
            expected.push_back({ledRegisters[i], c.led[i]});
            expected.push_back({uint8_t(ledRegisters[i] + 1), c.led[i]});
            expected.push_back({uint8_t(16 + n), c.exposure[i]});
            expected.push_back({uint8_t(24 + n), uint16_t(0x20 + i)});
            expected.push_back({uint8_t(28 + n), uint16_t(0x60 + i)});
            expected.push_back({uint8_t(32 + n), uint16_t(0x30 + i)});
            expected.push_back({uint8_t(36 + n), uint16_t(0x10 + i)});
            expected.push_back({uint8_t(40 + n), uint16_t(0x50 + i)});
            expected.push_back({uint8_t(44 + n), uint16_t(0x40 + i)});
        }
        const auto writes = CRapidCapture::TypeRegisters(c.type, records);
        ASSERT_EQ(writes.size(), expected.size());
        for (size_t k = 0; k < writes.size(); ++k)
            EXPECT_EQ(writes[k], expected[k]) << "type " << c.type << " write " << k << " register " << int(writes[k].reg)
                                              << " value " << writes[k].value;
    }
}

TEST(RapidRegisters, configuring_sends_the_writes_high_byte_first_then_the_set)
{
    CRapidCapture::Illumination records[CRapidCapture::kIlluminationRecords] = {};
    // Only the colour record's LED is set; with type 6's factor of 56.6 it clamps to 0xFFFF.
    records[1].LeftLed = 1200;
    Head head;
    CRapidCapture rapid(head.Sender());
    head.sent.clear();
    rapid.ConfigureForType(6, records, true, true, false);
    // Nine writes for each of four records, then one illumination set.
    ASSERT_EQ(head.sent.size(), 4u * 9 + 1);
    // Record 1's writes start at index 1 x 9 = 9, with the value sent as high byte 0xFF then low
    // byte 0xFF.
    EXPECT_EQ(head.sent[9], (Command{2, 6, 0xFF, 0xFF}));
    EXPECT_EQ(head.sent[10], (Command{2, 7, 0xFF, 0xFF}));
    // Infrared 8 plus colour 4 gives the mask 12, and the cycle has 1 + 3 + 3 = 7 frames.
    EXPECT_EQ(head.sent.back(), (Command{3, 24, 12, 0}));
    EXPECT_EQ(rapid.GetCycle().frames, 7);
}
