// EF.COM, the DG2 walk to the face record, the status-word table, and single
// file reads over a plain scripted card.
#include "RFID.h"
#include "ScardErrorText.h"
#include "ScriptedTransport.h"

#include "Clock.h"

#include <gtest/gtest.h>

using namespace epassport;
using epassport::testing::Hex;
using epassport::testing::ScriptedTransport;
using epassport::testing::ScriptStep;

namespace {

// Fills a record as if its file had been read whole: the bytes, their count as the length, and the
// complete flag, so the parsers can be tested without a card.
void SetRecord(GroupRecord& rec, const std::vector<uint8_t>& bytes)
{
    rec.data = bytes;
    rec.length = static_cast<int32_t>(bytes.size());
    rec.readComplete = 1;
}

// Builds a face record around an image: the eight header bytes shown, zeros up to 46 + 8 × points
// bytes, the point count big-endian at bytes 18 and 19, then the image. With 3 points the image
// starts at byte 70.
std::vector<uint8_t> FaceRecord(uint16_t points, const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> r = {'F', 'A', 'C', 0, '0', '1', '0', 0};
    r.resize(46 + 8 * points, 0);
    r[18] = static_cast<uint8_t>(points >> 8);
    r[19] = static_cast<uint8_t>(points);
    r.insert(r.end(), image.begin(), image.end());
    return r;
}

// Encodes one tag-length-value element. Under 0x80 bytes the length is a single byte, up to 0xFF
// it is 0x81 and one byte, and larger values get 0x82 and two bytes. A 200-byte value gets 81 C8.
std::vector<uint8_t> Tlv(const std::vector<uint8_t>& tag, const std::vector<uint8_t>& value)
{
    std::vector<uint8_t> out = tag;
    const size_t n = value.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Nests the face record the way the walk expects it: the A1 header element and the 5F2E face
// element inside 7F60, which follows the bytes 02 01 01 inside 7F61, all wrapped in 75.
std::vector<uint8_t> Dg2(const std::vector<uint8_t>& face)
{
    std::vector<uint8_t> inner = Tlv({0xA1}, Hex("800201018101028702010188020008"));
    const std::vector<uint8_t> faceTlv = Tlv({0x5F, 0x2E}, face);
    inner.insert(inner.end(), faceTlv.begin(), faceTlv.end());
    std::vector<uint8_t> group = {0x02, 0x01, 0x01};
    const std::vector<uint8_t> bit = Tlv({0x7F, 0x60}, inner);
    group.insert(group.end(), bit.begin(), bit.end());
    return Tlv({0x75}, Tlv({0x7F, 0x61}, group));
}

} // namespace

// ParseEfCom must return 1 for every case, even when the tag list is cut short or broken. Only the
// present flags of DG1 to DG16 show what it took from the list.
TEST(ParseEfCom, sets_present_flags_and_passes_over_unknown_elements)
{
    struct Case {
        const char* name;
        const char* efCom;
        std::vector<int> present;
    };
    const Case cases[] = {
        {"example", "60145F0104303130365F36063034303030305C026175", {1, 2}},
        {"unknown element first", "600C 5301AA 5C07616375766F6E70", {1, 2, 3, 4, 14, 15, 16}},
        {"two-byte unknown tag", "600B 5F7702BBBB 5C0465666A6B", {5, 6, 10, 11}},
        {"tag list cut short", "6006 5C08616375", {}},
        {"unknown byte in list", "6004 5C02FF75", {2}},
        {"length 0x80", "6080 5C0161", {}},
        {"garbage after the list", "6007 5C0161 1F", {1}},
    };
    for (const Case& c : cases) {
        std::string hex = c.efCom;
        // The spaces only mark the elements for the reader of the test, so they are removed before
        // the hex is decoded.
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        RFID reader;
        SetRecord(reader.groups[RFID::kEfComRecord], Hex(hex));
        EXPECT_EQ(reader.ParseEfCom(), 1) << c.name;
        for (int i = 1; i <= 16; ++i) {
            const bool want = std::find(c.present.begin(), c.present.end(), i) != c.present.end();
            EXPECT_EQ(reader.groups[i].presentInEfCom, want ? 1 : 0) << c.name << " DG" << i;
        }
    }
    // A reader whose EF.COM record holds no data gives 0.
    RFID empty;
    EXPECT_EQ(empty.ParseEfCom(), 0);
}

// Each image format is tried with 0 and with 3 feature points. The walk must skip 8 bytes per
// point before it reaches the image, and must classify the image by its first bytes.
TEST(DecodeDG2, finds_the_face_image_of_each_format)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        FaceImageFormat format;
    };
    const Case cases[] = {
        {"jpeg", Hex("FFD8FFE000104A464946FFD9"), FaceImageFormat::Jpeg},
        {"jpeg 2000 file", Hex("0000000C6A5020200D0A870A00000014"), FaceImageFormat::Jpeg2000File},
        {"jpeg 2000 codestream", Hex("FF4FFF51002F0000"), FaceImageFormat::Jpeg2000Codestream},
        {"something else", Hex("89504E470D0A1A0A"), FaceImageFormat::Unknown},
    };
    for (const Case& c : cases) {
        for (uint16_t points : {0, 3}) {
            RFID reader;
            SetRecord(reader.groups[2], Dg2(FaceRecord(points, c.image)));
            EXPECT_EQ(reader.DecodeDG2(), 1) << c.name;
            EXPECT_EQ(reader.chipFace.format, c.format) << c.name;
            EXPECT_EQ(reader.chipFace.image, c.image) << c.name;
        }
    }
}

// Every broken DG2 must give 0 and leave the face image empty. Any length that points past the
// data has to be caught before it is used.
TEST(DecodeDG2, short_or_broken_records_stay_inside_the_data)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> dg2;
    };
    std::vector<uint8_t> points = FaceRecord(0, Hex("FFD8FF00"));
    points[18] = 0x01; // 256 feature points: far beyond the record
    // Dropping the last 20 bytes leaves the outer lengths claiming more than the group holds.
    std::vector<uint8_t> cut = Dg2(FaceRecord(0, Hex("FFD8FFE0FFD9")));
    cut.erase(cut.end() - 20, cut.end());
    const Case cases[] = {
        {"feature points beyond the record", Dg2(points)},
        {"record shorter than its header", Dg2(Hex("46414300303130"))},
        {"group cut short", cut},
        {"unknown element", Hex("7503990100")},
        {"length 0x80", Hex("7580")},
    };
    for (const Case& c : cases) {
        RFID reader;
        SetRecord(reader.groups[2], c.dg2);
        EXPECT_EQ(reader.DecodeDG2(), 0) << c.name;
        EXPECT_TRUE(reader.chipFace.image.empty()) << c.name;
    }
}

// The FAC check only logs. The record is still decoded from its fixed offsets, so the image is
// found and exactly one line is logged.
TEST(DecodeFaceData, a_record_without_fac_is_logged_and_still_read)
{
    RFID reader;
    std::vector<std::string> log;
    reader.SetLogHook([&](ChipLogKind, const std::string& line) { log.push_back(line); });
    std::vector<uint8_t> record = FaceRecord(0, Hex("FFD8FFD9"));
    record[0] = 'X';
    EXPECT_EQ(reader.DecodeFaceData(record.data(), record.size()), 1);
    EXPECT_EQ(reader.chipFace.image, Hex("FFD8FFD9"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "DecodeFaceData::ErrorString = Bad Picture Format");
}

// The status word is the answer's last two bytes; the label "L" passed in appears in each logged
// line. A one-byte answer has no status word and is refused without a line.
TEST(CheckStatusWord, accepts_9000_and_6282_and_logs_the_rest)
{
    struct Case {
        const char* answer;
        int accepted;
        const char* line; // nullptr: no line
    };
    const Case cases[] = {
        {"019000", 1, nullptr},
        {"6282", 1, nullptr},
        {"6986", 0, "command not allowed (no current EF)"},
        {"6987", 0, "Expected SM data objects missing L 6987   Length:2"},
        {"AA6988", 0, "SM data objects incorrect L 6988      Length:3"},
        {"6A82", 0, "File Not Found L 6a82      Length:2"},
        {"6982", 0, "smartcard returns error L  6982       Length:2"},
        {"90", 0, nullptr},
    };
    for (const Case& c : cases) {
        RFID reader;
        std::vector<std::string> log;
        reader.SetLogHook([&](ChipLogKind, const std::string& line) { log.push_back(line); });
        const std::vector<uint8_t> a = Hex(c.answer);
        EXPECT_EQ(reader.CheckStatusWord("L", a.data(), a.size()), c.accepted) << c.answer;
        if (c.line == nullptr) {
            EXPECT_TRUE(log.empty()) << c.answer;
        } else {
            ASSERT_EQ(log.size(), 1u) << c.answer;
            EXPECT_EQ(log[0], c.line);
        }
    }
}

namespace {

// Every file test starts from the same fixture: a reader that collects its log lines, a plain
// BacContext, and an 8000 ms deadline counted from the current tick.
struct PlainFile : ::testing::Test {
    RFID reader;
    BacContext bac;
    std::vector<std::string> log;

    void SetUp() override
    {
        reader.SetLogHook([this](ChipLogKind, const std::string& line) { log.push_back(line); });
        reader.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), 8000));
    }

    int Read(ScriptedTransport& card, int record, uint8_t tag)
    {
        // The file identifier is 0x01 followed by the record number, as the SELECT commands in the
        // scripts show: record 15 selects 01 0F.
        return reader.ReadFile(card, bac, record, tag, 0x01, static_cast<uint8_t>(record), 0);
    }
};

// Gives n bytes counting up from first, wrapping past 255, as hex, so any misplaced block shows up
// as a mismatch.
std::string Bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return epassport::testing::ToHex(b);
}

} // namespace

TEST_F(PlainFile, a_500_byte_file_is_read_in_blocks_of_224)
{
    // Head 61 82 01 F0: 4 + 0x1F0 = 500 bytes. Each READ BINARY asks for up
    // to 256 bytes: the chip's 256 go in, the block keeps its 224 and the
    // next block is asked for from there; the last ends at the file's end.
    const std::string body = "618201F0" + Bytes(496, 0);
    // In hex each byte is two characters. substr(448, 512) is the 256 bytes from offset 224
    // (0xE0), and substr(896) is the last 52 bytes from offset 448 (0x1C0), which end at 448 + 52
    // = 500.
    ScriptedTransport card({
        {"00A4020C020101", "9000"},
        {"00B0000000", body.substr(0, 512) + "9000"},
        {"00B0000000", body.substr(0, 512) + "9000"},
        {"00B000E000", body.substr(448, 512) + "9000"},
        {"00B001C000", body.substr(896) + "6282"},
    });
    EXPECT_EQ(Read(card, 1, 0x61), 1);
    EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
    EXPECT_EQ(reader.groups[1].length, 500);
    EXPECT_EQ(reader.groups[1].data, Hex(body));
    EXPECT_EQ(reader.groups[1].readComplete, 1);
}

TEST_F(PlainFile, file_failures_end_cleanly)
{
    struct Case {
        const char* name;
        std::vector<ScriptStep> steps;
        const char* line; // expected in the log, or nullptr
    };
    // In "over 32 KiB", 82 80 01 gives 0x8001 = 32769 bytes after the 4-byte head, so 32773 in
    // all. In the short blocks, 61 05 means 7 bytes are expected, but the chip answers 6, or 3
    // ending in 6282.
    const Case cases[] = {
        {"wrong tag", {{"", "9000"}, {"", "62039000"}}, "RFID::Bad file head DG1"},
        {"head refused", {{"", "9000"}, {"", "6982"}}, nullptr},
        {"head without data", {{"", "9000"}, {"", "9000"}}, "RFID::Bad file head DG1"},
        {"head length 0x80", {{"", "9000"}, {"", "6180009000"}}, "RFID::Bad file head DG1"},
        {"over 32 KiB", {{"", "9000"}, {"", "618280019000"}}, "RFID::File too long DG1 32773"},
        {"short block with 9000", {{"", "9000"}, {"", "610500019000"}, {"", "6105000102039000"}},
         "RFID::Short block DG1 6 of 7"},
        {"short block with 6282 before the end", {{"", "9000"}, {"", "610500019000"}, {"", "6105006282"}},
         "RFID::Short block DG1 3 of 7"},
        {"block transmission fails", {{"", "9000"}, {"", "610500019000"}, {"", "", 0x80100069}},
         "GEC::\"Binary Read\" Failed. The card has been removed so that further communication is not possible."},
    };
    for (const Case& c : cases) {
        log.clear();
        // A whole earlier read of the file must not survive a failed one.
        reader.groups[1].data = Hex("61025A5A");
        reader.groups[1].length = 4;
        reader.groups[1].readComplete = 1;
        // Each case must use every scripted step, which shows that the reader stops exactly where
        // the failure is and sends nothing further.
        ScriptedTransport card(c.steps);
        EXPECT_EQ(Read(card, 1, 0x61), 0) << c.name;
        EXPECT_EQ(reader.groups[1].readComplete, 0) << c.name;
        EXPECT_TRUE(reader.groups[1].data.empty()) << c.name;
        EXPECT_EQ(card.StepsUsed(), c.steps.size()) << c.name;
        if (c.line != nullptr) {
            EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end())
                << c.name << ": " << (log.empty() ? "" : log.back());
        }
    }
}

TEST_F(PlainFile, dg15_is_asked_for_150_bytes_and_ends_at_6282)
{
    // Head 6F 81 8C: the file is 143 bytes; asked for 153, the chip stops at 143.
    const std::string body = "6F818C" + Bytes(140, 1);
    // The head is read first, and then the file from offset 0. The chip's 6282 on the second read
    // marks the end of the file.
    ScriptedTransport card({
        {"00A4020C02010F", "9000"},
        {"00B0000000", body + "6282"},
        {"00B0000000", body + "6282"},
    });
    EXPECT_EQ(Read(card, 15, 0x6F), 1);
    EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
    EXPECT_EQ(reader.groups[15].length, 143);
    EXPECT_EQ(reader.groups[15].data, Hex(body));
}

TEST_F(PlainFile, head_61_81_90_gives_147_bytes_and_a_cleared_deadline_aborts)
{
    // The head 61 81 90 gives 0x90 = 144 value bytes plus the 3-byte head, so 147. The length is
    // recorded before the cleared deadline stops the block reads, and the file is left incomplete.
    ScriptedTransport card({{"", "9000"}, {"", "618190009000"}});
    reader.SetReadDeadline(0);
    EXPECT_EQ(Read(card, 1, 0x61), 0);
    EXPECT_EQ(reader.groups[1].length, 147);
    EXPECT_EQ(reader.groups[1].readComplete, 0);
    EXPECT_EQ(log.back(), "RFID::Aborting read");
}

TEST(ScardErrorText, known_and_unknown_codes)
{
    // Known codes map to fixed texts. Other codes give "Function returned 0x… error code." with
    // eight upper-case hex digits.
    EXPECT_EQ(ScardErrorText(0), "OK");
    EXPECT_EQ(ScardErrorText(static_cast<long>(0x8010000Cu)),
              "The operation requires a smart card but no smart card is currently in the device.");
    EXPECT_EQ(ScardErrorText(static_cast<long>(0x80100011u)),
              "One or more of the supplied parameters\x92 values could not be properly interpreted.");
    EXPECT_EQ(ScardErrorText(static_cast<long>(0x80100018u)), "Function returned 0x80100018 error code.");
    // pcsclite's "unsupported feature" has no text of its own.
    EXPECT_EQ(ScardErrorText(static_cast<long>(0x8010001Fu)), "Function returned 0x8010001F error code.");
}
