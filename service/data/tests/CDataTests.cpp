/*
 * Drives CData one byte at a time under a manual clock and checks how it recognizes messages: SITA
 * messages by lead-in and closing byte, and ARINC frames by their check bytes. It also covers the
 * 250 ms gap that discards a partial message, the 64-line and 64 KiB caps, and the AuxPort
 * rewriting of barcode messages. CDataTest installs m_clock in SetUp and removes it in TearDown,
 * so each CData made in a test body reads only that clock. Feed advances the clock before each
 * byte. CDataLogTest also turns on the service log in a temporary root, so a test can count the
 * lines CData writes.
 */
#include "CData.h"

#include "CLogFile.h"
#include "Clock.h"
#include "Log.h"
#include "Root.h"
#include "TempRoot.h"
#include "registry/Registry.h"

#include "ServiceLogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "MessageFixtures.h"

namespace {

using namespace messagetest;


// The specimen passport of ICAO Doc 9303 (TD3) and identity card (TD1).
const std::string kTd1Lines[3] = {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
                                  "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};



// Builds a SITA OCR message: FS and STX, each line followed by CR, then ETX and GS. An empty list
// gives only the four framing bytes.
std::string Ocr(const std::vector<std::string>& lines)
{
    std::string message = FS + STX;
    for (const std::string& line : lines)
        message += line + CR;
    return message + ETX + GS;
}

class CDataTest : public ::testing::Test {
protected:
    // Set before any CData is made in the test body, so every time CData reads comes from m_clock
    // and the tests control each gap exactly.
    void SetUp() override { platform::SetClock(&m_clock); }
    // Cleared before the fixture, and m_clock with it, is destroyed, so nothing is left pointing
    // at a clock that no longer exists.
    void TearDown() override { platform::SetClock(nullptr); }

    // Feeds every byte, `gapMs` apart; returns the indexes of the bytes that
    // completed a message.
    std::vector<size_t> Feed(CData& data, const std::string& bytes, uint32_t gapMs = 1)
    {
        std::vector<size_t> completions;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The clock moves before the byte, not after, so consecutive bytes are exactly gapMs
            // apart and the first byte already comes gapMs after the previous clock value.
            m_clock.Advance(gapMs);
            // AddByte is nonzero only on the byte that completes a message. The index is recorded,
            // not just counted, so tests can check which byte it was.
            if (data.AddByte(static_cast<uint8_t>(bytes[i])) != 0)
                completions.push_back(i);
        }
        return completions;
    }

    // Feeds a whole message and expects it to complete on its last byte only.
    void ExpectComplete(CData& data, const std::string& bytes)
    {
        // Exactly one completion at the last index also shows that no earlier byte completed a
        // shorter message.
        EXPECT_EQ(Feed(data, bytes), std::vector<size_t> {bytes.size() - 1});
    }

    std::vector<std::string> Lines(const CData& data)
    {
        std::vector<std::string> lines;
        // Only indexes below GetLineCount are asked for, so the vector matches the stored line
        // table.
        for (int i = 0; i < data.GetLineCount(); ++i)
            lines.push_back(data.GetLine(i));
        return lines;
    }

    // Starts at 1000 ms; the wrap test sets its own tick count with Set.
    platform::ManualClock m_clock {1000};
};

// The service log in a fresh root, at levels 1 and 2 (3 as a mask).
class CDataLogTest : public CDataTest {
protected:
    void SetUp() override
    {
        CDataTest::SetUp();
        // A value of 1 turns the log on with the level mask 3 that SetLog passes.
        SetLog(1);
    }
    void TearDown() override
    {
        // Turned off before the base TearDown removes the clock and before m_root is destroyed
        // with the fixture.
        SetLog(0);
        CDataTest::TearDown();
    }
    // A failing ASSERT_TRUE here returns from this helper only; the calling SetUp goes on with a
    // fatal failure recorded.
    void SetLog(uint32_t enabled) { ASSERT_TRUE(common::testing::SetUpServiceLog(enabled, 3, 0)); }
    static std::string LogText() { return common::testing::ServiceLogText(); }
    static size_t Count(const std::string& text, const std::string& what)
    {
        return common::testing::CountOf(text, what);
    }

    // The temporary root that the service log is set up under; it lives as long as the fixture.
    platform::testing::TempRoot m_root;
};

} // namespace

// ---- SITA framing -----------------------------------------------------------

TEST_F(CDataTest, passport_mrz_completes_on_gs_as_ocr_passport)
{
    CData data;
    const std::string message = Ocr({kTd3Line1, kTd3Line2});
    ExpectComplete(data, message);
    EXPECT_EQ(data.GetFramingResult(), CData::kFramingSita);
    EXPECT_EQ(data.GetKind(), CData::kKindOcr);
    EXPECT_EQ(data.GetSubkind(), '0');
    EXPECT_EQ(data.GetDataKind(), 2);
    EXPECT_EQ(Lines(data), (std::vector<std::string> {kTd3Line1, kTd3Line2}));
    EXPECT_EQ(data.GetLine(0).size(), 44u);
    EXPECT_EQ(data.GetLine(1).size(), 44u);
    // GetRaw and GetSita both hold the whole message, framing bytes included. They differ when the
    // lead-in is replaced, as in the RFID test.
    EXPECT_EQ(data.GetRaw(), message);
    EXPECT_EQ(data.GetSita(), message);
    // GetLinesText puts a CR after every line, including the last.
    EXPECT_EQ(data.GetLinesText(), kTd3Line1 + CR + kTd3Line2 + CR);
    // The MRZ record got the rows.
    EXPECT_EQ(data.OcrData().GetRowCount(), 2);
    EXPECT_EQ(data.OcrData().GetRow(0), kTd3Line1);
    EXPECT_EQ(data.OcrData().GetRow(1), kTd3Line2);
}

TEST_F(CDataTest, ocr_messages_are_told_apart_by_their_lines)
{
    // Each case gives OCR lines and what CData must make of them. Digit-only lines, or no lines at
    // all, give subkind '1', padded or cut to two lines. Lines of 1 and 3 bytes followed by a
    // third give subkind '2'. Anything else is kept as MRZ rows with subkind '0'.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        uint8_t subkind;
        int dataKind;
        std::vector<std::string> expectedLines;
        int mrzRows;
    } cases[] = {
        {"three MRZ rows of 30", {kTd1Lines[0], kTd1Lines[1], kTd1Lines[2]}, '0', 2,
         {kTd1Lines[0], kTd1Lines[1], kTd1Lines[2]}, 3},
        {"one digit line becomes a two-line ticket", {"1234567890"}, '1', 3, {"1234567890", ""}, 0},
        {"digit lines beyond the second are dropped", {"12", "34", "56"}, '1', 3, {"12", "34"}, 0},
        {"no lines at all is a ticket", {}, '1', 3, {"", ""}, 0},
        {"lines of 1 and 3 and a third are an ATB coupon", {"A", "BCD", "anything"}, '2', 4,
         {"A", "BCD", "anything"}, 0},
        {"an ATB shape needs exactly three lines", {"A", "BCD"}, '0', 2, {"A", "BCD"}, 2},
        {"one letter among digits is a passport", {"12345", "123X5"}, '0', 2, {"12345", "123X5"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CData data;
        ExpectComplete(data, Ocr(c.lines));
        EXPECT_EQ(data.GetKind(), CData::kKindOcr);
        EXPECT_EQ(data.GetSubkind(), c.subkind);
        EXPECT_EQ(data.GetDataKind(), c.dataKind);
        EXPECT_EQ(Lines(data), c.expectedLines);
        // MRZ rows are filled only in the subkind '0' cases; the ticket and ATB cases leave the
        // record at 0 rows.
        EXPECT_EQ(data.OcrData().GetRowCount(), c.mrzRows);
    }
}

TEST_F(CDataTest, empty_ocr_lines_are_not_counted)
{
    CData data;
    // The CR right after STX and the doubled CR between the lines make empty lines, which are
    // skipped rather than stored as "".
    ExpectComplete(data, FS + STX + CR + "AB" + CR + CR + "CD" + ETX + GS);
    EXPECT_EQ(Lines(data), (std::vector<std::string> {"AB", "CD"}));
}

TEST_F(CDataTest, magnetic_stripe_lines_carry_their_track_bytes)
{
    // A stripe message is SO, STX and a subkind letter, then lines that each start with a track
    // byte kept as the line code, then ETX and SI. An R or E in place of a track gives a fixed
    // text line and an empty one, both with code 0. Only subkind 'A' gives data kind 1 here.
    struct Case {
        const char* what;
        std::string message;
        uint8_t subkind;
        int dataKind;
        std::vector<std::string> lines;
        std::vector<uint8_t> codes;
    } cases[] = {
        {"ATB coupon", SO + STX + "A" + "\x11" + "TRACK ONE" + CR + "\x12" + "TRACK TWO" + ETX + SI, 'A', 1,
         {"TRACK ONE", "TRACK TWO"}, {0x11, 0x12}},
        {"credit card", SO + STX + "C" + "\x11" + "B4111" + CR + "\x21" + ";4111=2512" + CR + ETX + SI, 'C', 0,
         {"B4111", ";4111=2512"}, {0x11, 0x21}},
        {"NUL bytes in a track are ignored", SO + STX + "X" + "\x11" + "A\0B"s + ETX + SI, 'X', 0, {"AB"}, {0x11}},
        {"R reports no data", SO + STX + "C" + "R" + ETX + SI, 'C', 0, {"No Data Received", ""}, {0, 0}},
        {"E reports no polled mode", SO + STX + "C" + "E" + CR + ETX + SI, 'C', 0,
         {"Not in Polled mode", ""}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CData data;
        ExpectComplete(data, c.message);
        EXPECT_EQ(data.GetKind(), CData::kKindMsr);
        EXPECT_EQ(data.GetSubkind(), c.subkind);
        EXPECT_EQ(data.GetDataKind(), c.dataKind);
        EXPECT_EQ(Lines(data), c.lines);
        // Codes are checked only for as many lines as each case lists.
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(data.GetLineCode(static_cast<int>(i)), c.codes[i]) << i;
    }
}

TEST_F(CDataTest, barcode_line_gets_its_code_character)
{
    CData data;
    // The byte after STX is the barcode's code character. It becomes the line code and is not part
    // of the line text.
    const std::string message = RS + STX + "5" + "ABC123" + CR + ETX + US;
    ExpectComplete(data, message);
    EXPECT_EQ(data.GetKind(), CData::kKindBarcode);
    EXPECT_EQ(data.GetDataKind(), 5);
    EXPECT_EQ(Lines(data), (std::vector<std::string> {"ABC123"}));
    EXPECT_EQ(data.GetLineCode(0), '5');
    EXPECT_EQ(data.GetRaw(), message);

    CData open;
    // Without a closing CR the text forms no line, yet the message still completes on US.
    ExpectComplete(open, RS + STX + "5" + "NO CR" + ETX + US);
    EXPECT_EQ(open.GetLineCount(), 0);
    EXPECT_EQ(open.GetLinesText(), "");
}

TEST_F(CDataTest, lone_closing_byte_completes_an_empty_message_of_kind_zero)
{
    // Each closing byte alone is a whole SITA message, with no lead-in, no STX and no lines.
    for (const std::string& closing : {SI, GS, US}) {
        CData data;
        ExpectComplete(data, closing);
        EXPECT_EQ(data.GetFramingResult(), CData::kFramingSita);
        EXPECT_EQ(data.GetKind(), CData::kKindNone);
        EXPECT_EQ(data.GetDataKind(), 0);
        EXPECT_EQ(data.GetLineCount(), 0);
    }
}

TEST_F(CDataTest, rfid_data_group_reads_as_an_ocr_message)
{
    struct Case {
        // Lead-in 0x81 gives kKindRfid and 0x82 gives kKindRfidHkid; both read the body as OCR
        // lines with data kind 6.
        int leadIn;
        uint8_t kind;
    } cases[] = {{0x81, CData::kKindRfid}, {0x82, CData::kKindRfidHkid}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leadIn);
        CData data;
        const std::string body = STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS;
        ExpectComplete(data, Byte(c.leadIn) + body);
        EXPECT_EQ(data.GetKind(), c.kind);
        EXPECT_EQ(data.GetSubkind(), '0');
        EXPECT_EQ(data.GetDataKind(), 6);
        EXPECT_EQ(data.GetRaw(), FS + body); // the lead-in became FS
        // GetSita keeps the original lead-in, so only the raw copy shows FS.
        EXPECT_EQ(static_cast<uint8_t>(data.GetSita()[0]), c.leadIn);
        EXPECT_EQ(data.GetLineCount(), 2);
    }
}

TEST_F(CDataTest, etx_inside_an_rfid_data_group_splits_a_line_while_the_guard_runs)
{
    // Nine bytes up to the closing ETX: the guard reaches 0 exactly there.
    const std::string message = "\x81" + STX + "AB" + ETX + "CD" + CR + ETX + GS;
    // The second constructor argument is the ETX guard. While it still runs, the inner ETX ends
    // "AB" as a line and the text that follows goes on as the next line.
    CData guarded("", 9);
    ExpectComplete(guarded, message);
    EXPECT_EQ(Lines(guarded), (std::vector<std::string> {"AB", "CD"}));
    EXPECT_EQ(guarded.GetKind(), CData::kKindRfid);

    // Without a guard the first ETX ends the data and "CD" is no message.
    CData plain;
    // Here the first ETX ends the data, so the CR, ETX and GS that follow complete nothing and
    // "AB" is the only line.
    EXPECT_TRUE(Feed(plain, message).empty());
    EXPECT_EQ(Lines(plain), (std::vector<std::string> {"AB"}));
}

TEST_F(CDataTest, guard_below_one_is_none)
{
    // Zero and negative guards both read back as -1, meaning no guard.
    EXPECT_EQ(CData("", 0).GetEtxGuard(), -1);
    EXPECT_EQ(CData("", -5).GetEtxGuard(), -1);
    EXPECT_EQ(CData("", 7).GetEtxGuard(), 7);
    // Large guards are capped at 32767.
    EXPECT_EQ(CData("", 1 << 20).GetEtxGuard(), 32767);
}

TEST_F(CDataTest, bytes_that_fit_no_framing_never_complete)
{
    CData data;
    // Unlike a lone closing byte, GS and US that come after stray text complete nothing and leave
    // no lines.
    EXPECT_TRUE(Feed(data, "hello" + CR + ETX + GS + US).empty());
    EXPECT_EQ(data.GetLineCount(), 0);
}

// ---- ARINC framing ----------------------------------------------------------

TEST_F(CDataTest, arinc_example_frame_completes_and_keeps_kind_zero)
{
    CData data;
    // An ARINC frame is STX, the body, ETX and two check bytes. This assert pins the Arinc
    // fixture's output for "abc", so the other ARINC tests rely on a known frame.
    const std::string frame = STX + "abc" + ETX + "\x13\xaf";
    ASSERT_EQ(Arinc("abc"), frame);
    ExpectComplete(data, frame);
    EXPECT_EQ(data.GetFramingResult(), CData::kFramingArinc);
    EXPECT_EQ(data.GetKind(), CData::kKindNone);
    EXPECT_EQ(data.GetDataKind(), 0);
    EXPECT_EQ(data.GetRaw(), frame);
    EXPECT_EQ(data.GetLineCount(), 0); // device byte 'a' names no reader

    // Changing either check byte, the last one or the first, keeps the frame from completing.
    CData wrong;
    EXPECT_TRUE(Feed(wrong, STX + "abc" + ETX + "\x13\xae").empty());
    CData wrongFirst;
    EXPECT_TRUE(Feed(wrongFirst, STX + "abc" + ETX + "\x12\xaf").empty());
}

TEST_F(CDataTest, arinc_bodies_split_into_lines_by_device)
{
    // Each body starts with a device byte and a subtype byte. The device byte decides how lines
    // end and whether each line begins with a code byte: 0xA1 stripe tracks, 0xB1 barcode lines,
    // 0xC1 OCR lines, 0xE0 one plain line. Other devices give no lines.
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> lines;
        std::vector<uint8_t> codes;
    } cases[] = {
        {"stripe tracks end at CR or LF", "\xa1" "0" "\x11" "TRACK1" + CR + "\x12" "TRACK2" + LF + "\x13" "T3",
         {"TRACK1", "TRACK2", "T3"}, {0x11, 0x12, 0x13}},
        {"barcode lines end at LF", "\xb1" "0" "5" "ONE" + LF + "7" "TWO", {"ONE", "TWO"}, {'5', '7'}},
        {"barcode CR ends a line only as the last byte", "\xb1" "0" "5" "A" + CR + "B" + CR, {"A\rB"}, {'5'}},
        {"barcode DLE takes the next byte literally", "\xb1" "0" "5" "A" + DLE + LF + "B", {"A\nB"}, {'5'}},
        {"OCR lines end at CR or LF", "\xc1" "0" + kTd3Line1 + CR + kTd3Line2, {kTd3Line1, kTd3Line2}, {0, 0}},
        {"escaped ETX stays in the body", "\xe0" "0" "A" + ETX + "B", {"A\x03" "B"}, {0}},
        {"other devices give no lines", "\x90" "0" "TEXT", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CData data;
        ExpectComplete(data, Arinc(c.body));
        EXPECT_EQ(data.GetFramingResult(), CData::kFramingArinc);
        // No ARINC case here sets a kind, whatever the device.
        EXPECT_EQ(data.GetKind(), CData::kKindNone);
        EXPECT_EQ(Lines(data), c.lines);
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(data.GetLineCode(static_cast<int>(i)), c.codes[i]) << i;
    }
}

TEST_F(CDataTest, hostile_arinc_frames_read_nothing_past_the_body)
{
    // Each frame ends exactly where a parser might read one byte further. The cases are an empty
    // body, a device byte without a subtype, a DLE as the last body byte, or a code byte with no
    // text after it. Each must complete with at most one empty line.
    struct Case {
        const char* what;
        std::string frame;
        std::vector<std::string> lines;
        uint8_t code;
    } cases[] = {
        {"empty body", "\x02\x03\x61\x41", {}, 0},
        {"device byte without subtype", "\x02\xc1\x03\x51\xb0", {}, 0},
        {"DLE as the last body byte", "\x02\xb1\x30\x78\x10\x10\x03\x20\xbf", {""}, 'x'},
        {"barcode code character alone", Arinc("\xb1" "0" "5"), {""}, '5'},
        {"stripe track byte alone", Arinc("\xa1" "0" "\x11"), {""}, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each frame on the heap at its exact size, so any read past the body
        // would be caught by the address sanitizer.
        auto data = std::make_unique<CData>();
        ExpectComplete(*data, c.frame);
        EXPECT_EQ(data->GetFramingResult(), CData::kFramingArinc);
        EXPECT_EQ(Lines(*data), c.lines);
        // With no line at all, GetLineCode(0) gives 0, as in the first two cases.
        EXPECT_EQ(data->GetLineCode(0), c.code);
    }
}

// ---- The 250 ms gap ---------------------------------------------------------

TEST_F(CDataTest, gap_of_250_ms_keeps_the_message_and_251_discards_it)
{
    // A reader pausing before its closing byte.
    const std::string head = FS + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX;
    const std::string tail = GS;

    CData kept;
    EXPECT_TRUE(Feed(kept, head).empty());
    m_clock.Advance(249); // with Feed's own 1 ms: 250 ms between two bytes
    EXPECT_EQ(Feed(kept, tail), std::vector<size_t> {tail.size() - 1});
    EXPECT_EQ(Lines(kept), (std::vector<std::string> {kTd3Line1, kTd3Line2}));

    // After 251 ms the first part is gone; what follows completes on its GS
    // as an empty message of kind 0: nothing of the discarded part (kind,
    // subkind, lines, codes) survives.
    CData dropped;
    EXPECT_TRUE(Feed(dropped, head).empty());
    // With Feed's own 1 ms this makes a 251 ms gap, one more than is kept, so the head is
    // discarded before GS is read.
    m_clock.Advance(250);
    EXPECT_EQ(Feed(dropped, tail), std::vector<size_t> {tail.size() - 1});
    EXPECT_EQ(dropped.GetKind(), CData::kKindNone);
    EXPECT_EQ(dropped.GetDataKind(), 0);
    EXPECT_EQ(dropped.GetLineCount(), 0);
    EXPECT_EQ(dropped.GetRaw(), tail);

    // A partial stripe message is discarded the same way: its subkind and line code are cleared
    // along with its lines.
    CData resumed;
    EXPECT_TRUE(Feed(resumed, SO + STX + "A" + "\x11" + "TRACK").empty());
    m_clock.Advance(250);
    // GS completes even though the discarded part began with SO, whose own closing byte is SI.
    EXPECT_EQ(Feed(resumed, GS), std::vector<size_t> {0});
    EXPECT_EQ(resumed.GetKind(), CData::kKindNone);
    EXPECT_EQ(resumed.GetSubkind(), 0);
    EXPECT_EQ(resumed.GetDataKind(), 0);
    EXPECT_EQ(resumed.GetLineCode(0), 0);
    EXPECT_EQ(resumed.GetLineCount(), 0);
    EXPECT_EQ(resumed.GetRaw(), GS);
}

TEST_F(CDataTest, message_fed_in_chunks_completes_as_fed_byte_by_byte)
{
    const std::string messages[] = {
        Ocr({kTd3Line1, kTd3Line2}),
        RS + STX + "6" + "PDF TEXT" + CR + ETX + US,
        Arinc("\xa1" "0" "\x11" "TRACK1" + CR + "\x12" "TRACK2"),
    };
    for (const std::string& message : messages) {
        CData whole;
        ExpectComplete(whole, message);

        // Chunks of 7 bytes, 250 ms apart, arrive as one message.
        CData chunked;
        std::vector<size_t> completions;
        // The clock moves only between chunks, so the 7 bytes of one chunk arrive at the same tick
        // and the chunks are exactly 250 ms apart, the longest gap that is kept.
        for (size_t at = 0; at < message.size(); at += 7) {
            for (size_t i = at; i < std::min(message.size(), at + 7); ++i)
                if (chunked.AddByte(static_cast<uint8_t>(message[i])) != 0)
                    completions.push_back(i);
            m_clock.Advance(250);
        }
        // Chunking must neither move the completion nor change anything that is parsed.
        EXPECT_EQ(completions, std::vector<size_t> {message.size() - 1});
        EXPECT_EQ(Lines(chunked), Lines(whole));
        EXPECT_EQ(chunked.GetRaw(), whole.GetRaw());
        EXPECT_EQ(chunked.GetDataKind(), whole.GetDataKind());
        EXPECT_EQ(chunked.GetFramingResult(), whole.GetFramingResult());
    }
}

TEST_F(CDataTest, gap_rule_holds_across_the_tick_count_wrap)
{
    // Starting just below 2^32 puts the wrap of the 32-bit tick count inside this message, which
    // must still complete with both lines.
    m_clock.Set(0xFFFFFF00ull);
    CData data;
    const std::string message = Ocr({kTd3Line1, kTd3Line2});
    EXPECT_TRUE(Feed(data, message.substr(0, 10)).empty());
    m_clock.Advance(200); // crosses 2^32
    // The second Feed restarts its indexes at 0 for the message's byte 10, so the last byte has
    // index message.size() - 11.
    EXPECT_EQ(Feed(data, message.substr(10)), std::vector<size_t> {message.size() - 11});
    EXPECT_EQ(data.GetLineCount(), 2);
}

// ---- The 64-line table ------------------------------------------------------

TEST_F(CDataTest, no_more_than_64_lines_are_kept_in_any_framing)
{
    std::string ocr = FS + STX, stripe = SO + STX + "C", barcode = RS + STX + "5";
    std::string arincStripe = "\xa1" "0", arincBarcode = "\xb1" "0", arincOcr = "\xc1" "0";
    // Seventy lines, six past the cap, for every framing. Stripe and ARINC barcode lines start
    // with code byte 0x80 + i, so each kept code can be matched to its line.
    for (int i = 0; i < 70; ++i) {
        const std::string text = "L" + std::to_string(i);
        ocr += text + CR;
        stripe += Byte(0x80 + i) + text + CR;
        barcode += text + CR;
        arincStripe += Byte(0x80 + i) + text + CR;
        arincBarcode += Byte(0x80 + i) + text + LF;
        arincOcr += text + CR;
    }
    struct Case {
        const char* what;
        std::string message;
        bool coded;
    } cases[] = {
        {"SITA OCR", ocr + ETX + GS, false},
        {"SITA stripe", stripe + ETX + SI, true},
        {"SITA barcode", barcode + ETX + US, false},
        {"ARINC stripe", Arinc(arincStripe), true},
        {"ARINC barcode", Arinc(arincBarcode), true},
        {"ARINC OCR", Arinc(arincOcr), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CData data;
        ExpectComplete(data, c.message);
        ASSERT_EQ(data.GetLineCount(), CData::kMaxLines);
        for (int i = 0; i < CData::kMaxLines; ++i) {
            EXPECT_EQ(data.GetLine(i), "L" + std::to_string(i));
            if (c.coded) {
                EXPECT_EQ(data.GetLineCode(i), 0x80 + i);
            }
        }
        // Past the cap, GetLine gives an empty text and GetLineCode gives 0 instead of failing.
        EXPECT_EQ(data.GetLine(64), "");
        EXPECT_EQ(data.GetLineCode(64), 0);
        std::string expected;
        for (int i = 0; i < CData::kMaxLines; ++i)
            expected += "L" + std::to_string(i) + CR;
        EXPECT_EQ(data.GetLinesText(), expected);
    }
}

// ---- The 64 KiB cap ---------------------------------------------------------

TEST_F(CDataLogTest, endless_message_is_capped_at_64_kib_and_logged_once)
{
    const std::string text(70000, 'A');
    CData data;
    ExpectComplete(data, FS + STX + text + CR + ETX + GS);
    // Raw and SITA copies are both cut to kMaxMessageBytes, yet the message still completes on its
    // GS.
    EXPECT_EQ(data.GetRaw().size(), CData::kMaxMessageBytes);
    EXPECT_EQ(data.GetSita().size(), CData::kMaxMessageBytes);
    ASSERT_EQ(data.GetLineCount(), 1);
    // The line holds kMaxMessageBytes letters, as many bytes as the whole capped raw copy, which
    // also starts with FS and STX.
    EXPECT_EQ(data.GetLine(0), std::string(CData::kMaxMessageBytes, 'A'));
    EXPECT_EQ(data.GetDataKind(), 2);

    // The CRC covers the whole frame; the body keeps its first 64 KiB.
    CData arinc;
    ExpectComplete(arinc, Arinc("\xc1" "0" + text));
    ASSERT_EQ(arinc.GetLineCount(), 1);
    // Two fewer than the cap, because the device and subtype bytes count toward the body's first
    // 64 KiB.
    EXPECT_EQ(arinc.GetLine(0), std::string(CData::kMaxMessageBytes - 2, 'A'));

    // Each of the two messages went over the cap and logged the drop once, not once per dropped
    // byte.
    EXPECT_EQ(Count(LogText(), "CData::AddByte - Message longer than 65536 bytes, the rest is dropped\n"), 2u);
}

// ---- AuxPort ----------------------------------------------------------------

TEST_F(CDataTest, aux_port_zero_turns_letter_codes_into_code_digits)
{
    // Each letter code and the code digit AuxPort 0 turns it into. 'a' maps to 0, and bit 7 is
    // ignored, as the 'j' | 0x80 case shows.
    const struct {
        int code;
        int digit;
    } cases[] = {{'j', '5'}, {'D', 'A'}, {'I', 'A'}, {'d', 'A'}, {'y', 'A'}, {'b', '3'}, {'e', '1'},
                 {'f', '2'}, {'r', '6'}, {'s', '7'}, {'w', '4'}, {'z', '8'}, {'a', 0},   {'j' | 0x80, '5'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CData data;
        ExpectComplete(data, RS + STX + Byte(c.code) + "ABC" + CR + ETX + US);
        // The code byte after STX changes in the raw text and in the line code alike; the line
        // text stays as it was.
        EXPECT_EQ(data.ApplyAuxPort(0), 1);
        EXPECT_EQ(data.GetRaw(), RS + STX + Byte(c.digit) + "ABC" + CR + ETX + US);
        EXPECT_EQ(data.GetLineCode(0), c.digit);
        EXPECT_EQ(data.GetLine(0), "ABC");
    }
}

TEST_F(CDataTest, aux_port_one_rewraps_the_barcode_as_an_ocr_message)
{
    CData data;
    ExpectComplete(data, RS + STX + "j" + "ABC" + CR + ETX + US);
    // AuxPort 1 replaces RS and US with FS and GS, drops the closing CR and keeps the code byte as
    // text. Kind and data kind stay those of the barcode.
    EXPECT_EQ(data.ApplyAuxPort(1), 1);
    EXPECT_EQ(data.GetRaw(), FS + STX + "j" + "ABC" + ETX + GS);
    EXPECT_EQ(data.GetKind(), CData::kKindBarcode);
    EXPECT_EQ(data.GetDataKind(), 5);

    // NUL bytes in the text survive the rewrap.
    CData nul;
    ExpectComplete(nul, RS + STX + "5" + "A\0B"s + CR + ETX + US);
    nul.ApplyAuxPort(1);
    EXPECT_EQ(nul.GetRaw(), FS + STX + "5" + "A\0B"s + ETX + GS);
}

TEST_F(CDataLogTest, aux_port_zero_removes_the_texts_own_trailing_cr)
{
    CData data;
    // Barcode lines are counted even when empty, so the two CRs give two lines.
    ExpectComplete(data, RS + STX + "5" + "ABC" + CR + CR + ETX + US);
    EXPECT_EQ(data.GetLineCount(), 2);
    data.ApplyAuxPort(0);
    EXPECT_EQ(data.GetRaw(), RS + STX + "5" + "ABC" + CR + ETX + US);
    data.ApplyAuxPort(0); // once only: now the fourth byte from the end is 'C'
    EXPECT_EQ(data.GetRaw(), RS + STX + "5" + "ABC" + CR + ETX + US);
    const std::string log = LogText();
    // The PBD line is logged on each call, but the deletion only on the first.
    EXPECT_EQ(Count(log, " PBD 0, 2 = 5; "), 2u);
    EXPECT_EQ(Count(log, "Deleting extra <CR>\n"), 1u);
}

TEST_F(CDataTest, aux_port_leaves_short_raw_text_unchanged)
{
    // AuxPort 1 leaves texts of up to four bytes alone and turns five bytes into bare OCR framing.
    // AuxPort 0 changes at most the byte at index 2, and only from four bytes on.
    const struct {
        const char* what;
        std::string message;
        uint32_t aux;
        std::string raw;
    } cases[] = {
        {"3 bytes, AuxPort 1", RS + "x" + US, 1, RS + "x" + US},
        {"3 bytes, AuxPort 0", RS + "x" + US, 0, RS + "x" + US},
        {"1 byte, AuxPort 1", US, 1, US},
        {"1 byte, AuxPort 0", US, 0, US},
        {"4 bytes, AuxPort 1", "\x02\x03\x61\x41", 1, "\x02\x03\x61\x41"},
        {"4 bytes, AuxPort 0: only the code letter changes", "\x02\x03\x61\x41", 0, "\x02\x03\0\x41"s},
        {"5 bytes, AuxPort 1: nothing between the wrappers", RS + "x" + RS + "y" + US, 1, FS + STX + ETX + GS},
        {"5 bytes, AuxPort 0", RS + "x" + RS + "y" + US, 0, RS + "x" + RS + "y" + US},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CData data;
        ExpectComplete(data, c.message);
        // ApplyAuxPort returns 1 in every case here, whether or not the raw text changed.
        EXPECT_EQ(data.ApplyAuxPort(c.aux), 1);
        EXPECT_EQ(data.GetRaw(), c.raw);
    }
}
