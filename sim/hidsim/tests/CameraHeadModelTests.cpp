// The camera head's control channel: its NVRAM (factory contents, CRC, text
// files), block reads and writes, versions, LED commands, the rapid-capture
// probe, and requests it must not trip over.
#include "CameraHeadModel.h"
#include "CameraHeadNvram.h"
#include "Script.h"

#include "hid/VirtualBus.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using hidsim::Bytes;
using hidsim::CameraHeadModel;
using hidsim::CameraHeadNvram;

// A command frame of 65 bytes: report id 0, payload length + 3, command,
// sub-command, value, payload.
Bytes Command(uint8_t command, uint8_t sub, uint8_t value, const Bytes& payload = {})
{
    // The length byte counts command, sub-command and value plus the payload, so Command(2, 8, 1,
    // {2, 90}) gets 5; a payload longer than kReportLength minus 5 would overrun the copy.
    Bytes r(CameraHeadModel::kReportLength, 0);
    r[1] = static_cast<uint8_t>(payload.size() + 3);
    r[2] = command;
    r[3] = sub;
    r[4] = value;
    std::copy(payload.begin(), payload.end(), r.begin() + 5);
    return r;
}

// Uses product 0x2004 unless told otherwise, with factory NVRAM built from a default Identity.
CameraHeadModel Head(uint16_t pid = 0x2004)
{
    return CameraHeadModel(pid, CameraHeadNvram::Defaults({}));
}

uint16_t WordAt(const CameraHeadNvram::Block& b, size_t offset)
{
    // Reads a little-endian word, so bytes 0x58 and 0x02 give 600.
    return static_cast<uint16_t>(b[offset] | b[offset + 1] << 8);
}

float FloatAt(const CameraHeadNvram::Block& b, size_t offset)
{
    float f = 0;
    // Copying the bytes avoids an unaligned or type-punned read; the float is taken in host byte
    // order.
    std::memcpy(&f, &b[offset], 4);
    return f;
}

} // namespace

TEST(CameraHeadNvram, crc_is_x25_with_its_check_value_and_residue)
{
    const char* digits = "123456789";
    // 0x906E is the check value that an X-25 CRC gives over the nine ASCII digits.
    EXPECT_EQ(CameraHeadNvram::Crc(reinterpret_cast<const uint8_t*>(digits), 9), 0x906E);
    const CameraHeadNvram n = CameraHeadNvram::Defaults({});
    for (size_t b : {0u, 1u, 2u, 5u, 50u}) {
        // Over a block and its CRC the register ends at the residue.
        EXPECT_EQ(CameraHeadNvram::Crc(n.At(b).data(), 60) ^ 0xFFFF, 0xF0B8) << b;
        EXPECT_TRUE(n.CrcGood(b)) << b;
    }
}

TEST(CameraHeadNvram, factory_contents_identify_the_head_and_leave_the_rest_erased)
{
    const CameraHeadNvram n = CameraHeadNvram::Defaults({});
    uint32_t v = 0;
    ASSERT_TRUE(n.Property(1, v));
    EXPECT_EQ(v, 0x4C535254u);
    ASSERT_TRUE(n.Property(2, v));
    EXPECT_EQ(v, 0xDCu);
    ASSERT_TRUE(n.Property(3, v));
    EXPECT_EQ(v, 0x5A512345u);
    // The serial number's fields: 11 + 10, 37 and 74565 make "2137-074565".
    EXPECT_EQ((v >> 27) + 10, 21u);
    EXPECT_EQ((v >> 20) & 0x7F, 37u);
    EXPECT_EQ(v & 0xFFFFF, 74565u);
    ASSERT_TRUE(n.Property(4, v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    // Property ids 15 and 35 are refused, while ids 1 to 4 all answer.
    EXPECT_FALSE(n.Property(15, v));
    EXPECT_FALSE(n.Property(35, v));

    const CameraHeadNvram::Block& b0 = n.At(0);
    EXPECT_EQ(WordAt(b0, 36), 600);  // red right LED
    EXPECT_EQ(WordAt(b0, 38), 600);  // red left LED
    EXPECT_EQ(WordAt(b0, 40), 40);   // capture region
    EXPECT_EQ(WordAt(b0, 46), 1219);
    EXPECT_EQ(FloatAt(b0, 48), 300.0f);
    EXPECT_EQ(FloatAt(b0, 52), 300.0f);
    EXPECT_EQ(WordAt(n.At(1), 16), 128);  // colour brightness (id 48)
    EXPECT_EQ(WordAt(n.At(2), 4), 280);   // red exposure
    // Byte 57 is the last data byte before the CRC, and every block from 5 through 50 carries 190
    // there.
    for (size_t b = 5; b <= 50; ++b)
        EXPECT_EQ(n.At(b)[57], 190) << b;
    CameraHeadNvram::Block erased;
    erased.fill(0xFF);
    // An erased block reads as all 0xFF, and 250 is the highest block number, since 251 is refused
    // elsewhere.
    for (size_t b : {3u, 4u, 51u, 250u})
        EXPECT_EQ(n.At(b), erased) << b;

    CameraHeadNvram::Identity other;
    other.flags = 0x42;
    other.yOffset = 0x1234;
    // yOffset ends up as property 4, and block 0's CRC is worked out again for the new identity,
    // so it stays good.
    const CameraHeadNvram o = CameraHeadNvram::Defaults(other);
    ASSERT_TRUE(o.Property(4, v));
    EXPECT_EQ(v, 0x1234u);
    EXPECT_TRUE(o.CrcGood(0));
}

TEST(CameraHeadNvram, text_file_replaces_blocks_and_keeps_a_stale_crc)
{
    CameraHeadNvram n = CameraHeadNvram::Defaults({});
    // 116 hex digits make 58 bytes, so Load appends a good CRC; 120 digits make 60 bytes, which
    // are taken as they stand, stale CRC included.
    const std::string data58 = std::string(116, '1');
    const std::string data60 = std::string(116, '2') + "0000";  // a CRC that does not match
    std::string error;
    // Comment lines, trailing comments, leading spaces and tabs are all accepted around the block
    // number and its hex.
    ASSERT_TRUE(n.Load("# two blocks\n3 " + data58 + "\n  7\t" + data60 + "  # stale\n", error)) << error;
    EXPECT_EQ(n.At(3)[0], 0x11);
    EXPECT_TRUE(n.CrcGood(3));
    EXPECT_EQ(n.At(7)[0], 0x22);
    EXPECT_FALSE(n.CrcGood(7));

    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"block 251", "251 " + data58},
        {"no block number", data58},
        {"negative block", "-1 " + data58},
        {"59 bytes", "4 " + data58 + "00"},
        {"odd digits", "4 " + data58 + "0"},
        {"not hex", "4 " + std::string(116, 'g')},
    };
    for (const auto& b : bad) {
        CameraHeadNvram m = CameraHeadNvram::Defaults({});
        std::string why;
        EXPECT_FALSE(m.Load("3 " + data58 + "\n" + b.text + "\n", why)) << b.name;
        EXPECT_EQ(why.rfind("line 2:", 0), 0u) << b.name << ": " << why;
        EXPECT_NE(m.At(3)[0], 0x11) << b.name << ": a bad file replaces nothing";
    }
}

TEST(CameraHeadModel, block_read_answers_header_and_the_whole_block)
{
    CameraHeadModel head = Head();
    // Command 0 with value 0 reads the block named by the sub-command, here block 0.
    const auto answers = head.OnOutputReport(0, Command(0, 0, 0));
    ASSERT_EQ(answers.size(), 1u);
    const Bytes& r = answers[0].second;
    ASSERT_EQ(r.size(), 65u);
    // The header holds five bytes, with the block number in byte 3, so the 60 NVRAM bytes fill
    // bytes 5 through 64 of the 65-byte report.
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 5), (Bytes{0x00, 0xA5, 0x5A, 0x00, 0x55}));
    const CameraHeadNvram::Block b0 = head.NvramBlock(0);
    EXPECT_TRUE(std::equal(b0.begin(), b0.end(), r.begin() + 5));

    const auto erased = head.OnOutputReport(0, Command(0, 250, 0));
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased[0].second[3], 250);
    EXPECT_EQ(erased[0].second[64], 0xFF);
}

TEST(CameraHeadModel, block_write_is_kept_and_a_bad_crc_is_logged)
{
    CameraHeadModel head = Head();
    Bytes good(60, 0x33);
    // The CRC covers the first 58 bytes and is stored low byte first in bytes 58 and 59.
    const uint16_t crc = CameraHeadNvram::Crc(good.data(), 58);
    good[58] = static_cast<uint8_t>(crc & 0xFF);
    good[59] = static_cast<uint8_t>(crc >> 8);
    // Value 1 with a 60-byte payload writes the block and gets no answer.
    EXPECT_TRUE(head.OnOutputReport(0, Command(0, 9, 1, good)).empty());
    EXPECT_EQ(head.NvramBlock(9)[0], 0x33);
    EXPECT_EQ(head.BadCrcWrites(), 0u);

    Bytes stale = good;
    stale[0] = 0x44;
    // The write is kept even though the CRC no longer matches; it is counted, and one log line
    // names the block.
    head.OnOutputReport(0, Command(0, 10, 1, stale));
    EXPECT_EQ(head.NvramBlock(10)[0], 0x44);
    EXPECT_EQ(head.BadCrcWrites(), 1u);
    const auto lines = head.TakeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "bad crc in write of block 10");
    // TakeLogLines empties the log, so a second call returns nothing.
    EXPECT_TRUE(head.TakeLogLines().empty());
}

TEST(CameraHeadModel, hostile_requests_get_no_answer_and_change_nothing)
{
    Bytes longLength = Command(0, 0, 0);
    // The length byte is forced above what a 65-byte report can hold.
    longLength[1] = 200;  // claims more payload than the report holds
    Bytes shortWrite = Command(0, 3, 1, Bytes(59, 0x12));
    Bytes wrongId = Command(0, 0, 0);
    wrongId[0] = 1;
    const struct {
        const char* name;
        Bytes report;
    } cases[] = {
        {"empty report", {}},
        {"four bytes", {0, 3, 0, 0}},
        {"report id 1", wrongId},
        {"length byte 2", Bytes{0, 2, 0, 0, 0}},
        {"length beyond the report", longLength},
        {"read of block 251", Command(0, 251, 0)},
        {"read of block 255", Command(0, 255, 0)},
        {"write of 59 bytes", shortWrite},
        {"write of block 251", Command(0, 251, 1, Bytes(60, 0))},
        {"unknown command", Command(7, 1, 0)},
    };
    // Each case gets a fresh head, and must leave block 3 and the picture count untouched while
    // writing exactly one log line.
    for (const auto& c : cases) {
        CameraHeadModel head = Head();
        EXPECT_TRUE(head.OnOutputReport(0, c.report).empty()) << c.name;
        EXPECT_EQ(head.NvramBlock(3), CameraHeadNvram::Defaults({}).At(3)) << c.name;
        EXPECT_EQ(head.PictureChanges(), 0u) << c.name;
        EXPECT_EQ(head.TakeLogLines().size(), 1u) << c.name;
    }
}

TEST(CameraHeadModel, versions_answer_in_bytes_one_and_two_in_both_forms)
{
    CameraHeadModel head = Head();
    head.SetVersions(3, 13, 3, 12);
    // Sub-command 13 answers in both the write form (value 1, two payload bytes) and the read form
    // (value 0), with the major version in byte 1, the minor version in byte 2 and zero in byte 3.
    for (const Bytes& request : {Command(3, 13, 1, {0, 0}), Command(3, 13, 0)}) {
        const auto a = head.OnOutputReport(0, request);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(Bytes(a[0].second.begin(), a[0].second.begin() + 4), (Bytes{0, 3, 13, 0}));
    }
    const auto fpga = head.OnOutputReport(0, Command(3, 12, 1, {0, 0}));
    ASSERT_EQ(fpga.size(), 1u);
    EXPECT_EQ(fpga[0].second[1], 3);
    EXPECT_EQ(fpga[0].second[2], 12);
}

TEST(CameraHeadModel, led_commands_light_their_illumination_and_settings_count_as_changes)
{
    CameraHeadModel head = Head();
    // Stays -1 until an LED command is seen.
    EXPECT_EQ(head.Illumination(), -1);
    const struct {
        Bytes request;
        int illumination;
        uint32_t changes;
    } steps[] = {
        {Command(2, 8, 1, {2, 90}), 4, 1},      // idle: LED 8, level 600 split by 255
        {Command(2, 9, 1, {2, 90}), 4, 2},
        {Command(2, 2, 1, {1, 200}), 1, 3},     // colour
        {Command(3, 4, 1, {1, 44}), 1, 4},      // exposure
        {Command(3, 7, 1, {128, 100, 46}), 1, 5},
        {Command(3, 11, 1, {32, 0}), 1, 6},
        {Command(2, 14, 1, {3, 0}), 1, 6},      // a rapid-capture register
        {Command(1, 0, 1, {6, 0}), 1, 6},       // sounder
        {Command(2, 6, 1, {0, 0}), 3, 7},       // red
    };
    // Each step runs on the same head, so the change count carries over; the rapid-capture
    // register and sounder steps leave it at 6, while LED, exposure and the other settings raise
    // it by one.
    for (const auto& s : steps) {
        EXPECT_TRUE(head.OnOutputReport(0, s.request).empty());
        EXPECT_EQ(head.Illumination(), s.illumination) << hidsim::FormatHex(s.request);
        EXPECT_EQ(head.PictureChanges(), s.changes) << hidsim::FormatHex(s.request);
    }
    // Only the sounder shows in the log.
    EXPECT_EQ(head.TakeLogLines(), std::vector<std::string>{"sounder pattern 6"});
}

TEST(CameraHeadModel, sounder_patterns_and_lamp_states_show_in_the_log_and_leave_the_nvram)
{
    CameraHeadModel head = Head();
    const CameraHeadNvram::Block block0 = head.NvramBlock(0);
    const struct {
        Bytes request;
        const char* line;
    } steps[] = {
        {Command(1, 0, 1, {1, 0}), "sounder pattern 1"},
        {Command(1, 0, 1, {5, 0}), "sounder pattern 5"},
        {Command(1, 0, 1, {255, 0}), "sounder pattern 255"},
        {Command(3, 3, 1, {0x3F, 0}), "lamps 3F"},
        {Command(3, 3, 1, {0xCF, 0}), "lamps CF"},
        {Command(3, 3, 1, {0xFF, 0}), "lamps FF"},
        {Command(3, 3, 1, {0x0F, 0}), "lamps 0F"},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(head.OnOutputReport(0, s.request).empty());
        EXPECT_EQ(head.TakeLogLines(), std::vector<std::string>{s.line});
    }
    // Neither the sounder nor the lamp commands touch block 0 or count as a picture change.
    EXPECT_EQ(head.NvramBlock(0), block0);
    EXPECT_EQ(head.PictureChanges(), 0u);
    // A reset {3, 0} is neither.
    EXPECT_TRUE(head.OnOutputReport(0, Command(3, 0, 1, {0, 0})).empty());
    EXPECT_TRUE(head.TakeLogLines().empty());
}

TEST(CameraHeadModel, rapid_probe_is_refused_unless_rapid_capture_is_on)
{
    CameraHeadModel head = Head(0x2005);
    // The probe is command 2, sub-command 10, value 1 with a zero payload; a non-zero payload to
    // the same register is an ordinary write and is always accepted.
    const Bytes probe = Command(2, 10, 1, {0, 0});
    EXPECT_FALSE(head.AcceptsOutputReport(0, probe));
    EXPECT_TRUE(head.AcceptsOutputReport(0, Command(2, 10, 1, {1, 44})));  // register 10 write
    EXPECT_TRUE(head.AcceptsOutputReport(0, Command(0, 0, 0)));
    head.SetRapid(true);
    // SetRapid(true) is what lets the probe through; the end-to-end test sees the refusal as
    // kHidGenFailure.
    EXPECT_TRUE(head.AcceptsOutputReport(0, probe));
}

TEST(CameraHeadModel, rapid_head_takes_mode_lights_registers_and_cycle_requests)
{
    CameraHeadModel head = Head(0x2005);
    head.SetRapid(true);
    const struct {
        Bytes command;
        const char* line;
    } steps[] = {
        {Command(2, 12, 1, {1, 44}), nullptr},  // not in rapid mode yet: an LED level
        {Command(3, 17, 1, {3, 0}), "rapid mode 3"},
        {Command(3, 24, 1, {14, 0}), "rapid lights 14"},
        {Command(2, 12, 1, {0xFF, 0xFF}), "register 12 = 65535"},
        {Command(2, 10, 1, {0, 0}), nullptr},  // the probe
        {Command(3, 25, 1, {0, 0}), "rapid cycle"},
        {Command(10, 10, 1, {0, 0}), "frame dropped"},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(head.OnOutputReport(0, s.command).empty());
        const auto lines = head.TakeLogLines();
        if (s.line == nullptr)
            EXPECT_TRUE(lines.empty());
        else
            EXPECT_EQ(lines, std::vector<std::string>{s.line});
    }
    EXPECT_EQ(head.RapidMode(), 3);
    EXPECT_EQ(head.RapidLights(), 14);
    EXPECT_TRUE(head.TakeCycleRequest());
    // TakeCycleRequest clears the request, so one cycle command yields one true.
    EXPECT_FALSE(head.TakeCycleRequest()) << "one request, one cycle";
}

TEST(CameraHeadModel, control_interface_is_mi_02_of_the_camera_with_65_byte_reports)
{
    for (uint16_t pid : {0x2003, 0x2004, 0x2005, 0x2006}) {
        auto interfaces = Head(pid).Interfaces();
        ASSERT_EQ(interfaces.size(), 1u);
        interfaces[0].instance = 5;
        const auto info = platform::hid::VirtualDeviceInfo(interfaces[0]);
        char expected[64];
        // The path must begin with the product id in four lowercase hex digits, interface mi_02
        // and the instance set above.
        snprintf(expected, sizeof expected, "\\\\?\\hid#vid_0db5&pid_%04x&mi_02#0&5#", pid);
        EXPECT_EQ(info.path.rfind(expected, 0), 0u) << info.path;
        EXPECT_EQ(info.caps.inputReportByteLength, 65);
        EXPECT_EQ(info.caps.outputReportByteLength, 65);
    }
    EXPECT_FALSE(CameraHeadModel::IsKnownProduct(0x1003));
}
