/*
 * Tests how CData::FormatOutput renders a received message into the output families chosen by its
 * three arguments. Also tested are the log lines written on the way and the FormatAurelan summary.
 * Each message is built from the control-character constants of MessageFixtures.h and fed byte by
 * byte through FeedMessage against a manual clock, with today's date fixed. The log fixture also
 * writes the service's registry settings and sets up the log file, so LogText reads this test's
 * output. Each case compares whole strings, so framing bytes, escapes and line ends are all
 * checked.
 */
#include "FormatOutput.h"

#include "CData.h"
#include "Calendar.h"
#include "CLogFile.h"
#include "Clock.h"
#include "Log.h"
#include "Root.h"
#include "TempRoot.h"
#include "registry/Registry.h"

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


// The two TD3 lines, each ended by CR, between STX and ETX, inside FS and GS.
const std::string kTd3 = FS + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS;
// A 60-character boarding-pass barcode: the flight number is at 39-42 and the sequence starts at
// 52.
const std::string kPass = "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100";



class FormatOutputTest : public ::testing::Test {
protected:
    // Both overrides are set before each test and cleared in TearDown, so neither leaks into other
    // suites.
    void SetUp() override
    {
        platform::SetClock(&m_clock);
        CalendarSetToday(CalendarDate {2026, 12, 13});
    }
    void TearDown() override
    {
        CalendarSetToday(std::nullopt);
        platform::SetClock(nullptr);
    }

    // A message fed byte by byte; it must complete on its last byte.
    std::unique_ptr<CData> Message(const std::string& bytes) { return messagetest::FeedMessage(m_clock, bytes); }

    platform::ManualClock m_clock {1000};
};

// The service log in a fresh root with the level mask 3 (levels 1, 2 and 3).
class FormatLogTest : public FormatOutputTest {
protected:
    void SetUp() override
    {
        FormatOutputTest::SetUp();
        SetLog(1);
    }
    void TearDown() override
    {
        SetLog(0);
        FormatOutputTest::TearDown();
    }
    // Writes the enable flag and level 3 under the service key, then calls Setup with that same
    // key so the new values are in place before logging starts.
    void SetLog(uint32_t enabled)
    {
        namespace reg = platform::reg;
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, CLogFile::kServiceSettingsKey, reg::kKeyAllAccess, key),
                  reg::kSuccess);
        ASSERT_EQ(key.SetDword("Log Enabled", enabled), reg::kSuccess);
        ASSERT_EQ(key.SetDword("Log Level", 3), reg::kSuccess);
        TheLogFile().Setup(CLogFile::kServiceSettingsKey, "TREVALO (ATB)", "TREVALO", 0);
    }
    std::string LogText()
    {
        // Binary mode keeps the bytes exactly as written, so the '\n' in the expected lines is
        // matched as is.
        std::ifstream in(platform::LogDirectory() + "TREVALO.LOG", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // A fresh root per fixture instance, for the registry writes and the log file.
    platform::testing::TempRoot m_root;
};

} // namespace

TEST_F(FormatLogTest, parse_and_format_write_their_log_lines)
{
    auto data = Message(kTd3);
    (void)data->FormatOutput(0, 3, 0);
    (void)data->FormatOutput(0, 5, 1);
    (void)data->FormatOutput(0, 1, 2);
    const std::string log = LogText();
    // Parse logs the row count and all three row lengths, then one line per non-empty row; the
    // empty third row has none.
    EXPECT_NE(log.find("COcrData::Parse - Start: RowCount=2 - Line1 Length=44 - Line2 Length=44 - Line3 Length=0"),
              std::string::npos);
    EXPECT_NE(log.find("COcrData::Parse Line 1<Rx>: \n"), std::string::npos);
    EXPECT_NE(log.find("COcrData::Parse Line 2<Rx>: \n"), std::string::npos);
    EXPECT_EQ(log.find("COcrData::Parse Line 3<Rx>"), std::string::npos);
    // The first two calls log 'OF: ' and their format numbers back to back, with nothing between
    // them.
    EXPECT_NE(log.find("OF: 3OF: 5"), std::string::npos);
}

TEST_F(FormatOutputTest, sita_is_the_raw_message_and_dle_spares_the_first_and_last_three_bytes)
{
    // Format 1 without escaping returns the message exactly as received. With the escape flag, a
    // DLE goes before each control byte except in the first three and last three bytes.
    auto usual = Message(kTd3);
    EXPECT_EQ(usual->FormatOutput(0, 1, 0), kTd3);
    EXPECT_EQ(usual->FormatOutput(1, 1, 0),
              FS + STX + kTd3Line1 + DLE + CR + kTd3Line2 + CR + ETX + GS);

    auto controls = Message(FS + STX + "AB" + CR + LF + "C" + ETX + GS);
    EXPECT_EQ(controls->FormatOutput(1, 1, 0), FS + STX + "AB" + DLE + CR + DLE + LF + "C" + ETX + GS);

    // High bytes are not escaped; nothing is when the message is six bytes or fewer.
    EXPECT_EQ(outputformat::SitaDle(FS + STX + "\x81\x05\x9f" + ETX + GS),
              FS + STX + "\x81" + DLE + "\x05\x9f" + ETX + GS);
    // At six bytes or fewer, the spared head and tail cover the whole message.
    for (size_t n = 0; n <= 6; ++n)
        EXPECT_EQ(outputformat::SitaDle(std::string(n, '\x05')), std::string(n, '\x05')) << n;
    // Of seven bytes, only index 3 is outside the spared head and tail, so exactly one DLE (0x10)
    // appears, before it.
    EXPECT_EQ(outputformat::SitaDle(std::string(7, '\x05')), "\x05\x05\x05\x10\x05\x05\x05\x05");
    auto lone = Message(GS);
    EXPECT_EQ(lone->FormatOutput(1, 1, 0), GS);
}

TEST_F(FormatOutputTest, unformatted_and_cr_suffix_carry_the_lines)
{
    auto passport = Message(kTd3);
    // Format 2 keeps STX and ETX around the CR-ended lines, while format 5 gives the lines alone.
    EXPECT_EQ(passport->FormatOutput(0, 2, 0), STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX);
    EXPECT_EQ(passport->FormatOutput(1, 5, 0), kTd3Line1 + CR + kTd3Line2 + CR);
    // A message with no lines gives an empty STX-ETX pair in format 2 and nothing in format 5.
    auto lone = Message(US);
    EXPECT_EQ(lone->FormatOutput(0, 2, 0), STX + ETX);
    EXPECT_EQ(lone->FormatOutput(0, 5, 0), "");
}

TEST_F(FormatOutputTest, arinc_frames_carry_the_kind_header_and_the_crc)
{
    // The body is a kind byte and a digit, then the data; Arinc adds the framing and CRC. The
    // digit is 0 for a passport, 1 for a ticket, and 2, 1 or 0 for A, C or other stripes. A
    // barcode's first character becomes a two-digit code, as 'j' gives 05 and 'b' gives 03, and
    // its final CR is dropped. A message with no kind gives an empty body.
    struct Case {
        const char* name;
        std::string message;
        std::string body; // between STX and ETX, unescaped
    } cases[] = {
        {"passport", kTd3, "\xc1" "0" + kTd3Line1 + CR + kTd3Line2 + CR},
        {"barcode", RS + STX + "jABC" + CR + ETX + US, "\xb1" "05ABC"},
        {"two-line barcode", RS + STX + "bABC" + CR + "DE" + CR + ETX + US, "\xb1" "03ABC" + CR + "DE"},
        {"atb coupon stripe", SO + STX + "A" + DC1 + "TRACK1" + CR + "\x12" "BLOCK2" + ETX + SI,
         "\xa1" "2" + DC1 + "TRACK1" + CR + "\x12" "BLOCK2"},
        {"credit card stripe", SO + STX + "C" + DC1 + "B4111^A/B^2512101" + ETX + SI, "\xa1" "1" + DC1 + "B4111^A/B^2512101"},
        {"other stripe", SO + STX + "X" + DC1 + "T" + ETX + SI, "\xa1" "0" + DC1 + "T"},
        {"ticket", FS + STX + "1234567890" + CR + ETX + GS, "\xc1" "1" "1234567890" + CR + CR},
        {"no kind", GS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = Message(c.message);
        const std::string frame = data->FormatOutput(0, 0, 0);
        EXPECT_EQ(frame, Arinc(c.body));
        // The frame reads back through the reader framing.
        auto back = Message(frame);
        EXPECT_EQ(back->GetFramingResult(), CData::kFramingArinc);
    }
}

TEST_F(FormatOutputTest, rte_codes_by_line_shape_and_the_message_keeps_its_lines)
{
    const std::string header = SOH + "?" + NUL + "OU" + STX + "0";
    // The code goes at index 1, right after SOH.
    auto withCode = [&](char code) { std::string h = header; h[1] = code; return h; };
    const std::string stars(30, '*');
    // The codes are '`' for two lines, 'b' for three, '4' for one line starting 'P', '&' for any
    // other single line, and byte 8 otherwise. A single line sits in the third CR slot. A line of
    // '*' or four lines count as a failure and give three empty slots. A NUL ends a line early.
    struct Case {
        const char* name;
        std::string message, want;
    } cases[] = {
        {"two-line passport", kTd3, withCode('`') + CR + kTd3Line1 + CR + kTd3Line2 + CR + ETX},
        {"three-line card", FS + STX + "I<UTO" + CR + "7408" + CR + "ERIKSSON" + CR + ETX + GS,
         withCode('b') + "I<UTO" + CR + "7408" + CR + "ERIKSSON" + CR + ETX},
        {"one line starting P", FS + STX + "P<UTO" + CR + ETX + GS, withCode('4') + CR + CR + "P<UTO" + CR + ETX},
        {"one other line", FS + STX + "V<UTO" + CR + ETX + GS, withCode('&') + CR + CR + "V<UTO" + CR + ETX},
        {"line cut at its nul", FS + STX + "P<U" + NUL + "TO" + CR + ETX + GS,
         withCode('4') + CR + CR + "P<U" + CR + ETX},
        {"bad decode", FS + STX + stars + CR + ETX + GS, withCode(8) + CR + CR + CR + ETX},
        {"four lines", FS + STX + "A" + CR + "B" + CR + "C" + CR + "D" + CR + ETX + GS,
         withCode(8) + CR + CR + CR + ETX},
        {"stripe", SO + STX + "A" + DC1 + "TRACK" + ETX + SI, withCode(8) + CR + CR + CR + ETX},
        {"ticket", FS + STX + "123" + CR + ETX + GS, withCode(8) + CR + CR + CR + ETX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = Message(c.message);
        const int lines = data->GetLineCount();
        const std::string unformatted = data->FormatOutput(0, 2, 0);
        // Format 3 must not change the message: the line count and the format-2 text are the same
        // before and after.
        EXPECT_EQ(data->FormatOutput(0, 3, 0), c.want);
        EXPECT_EQ(data->GetLineCount(), lines);
        EXPECT_EQ(data->FormatOutput(0, 2, 0), unformatted);
    }
}

TEST_F(FormatOutputTest, cupps_recodes_barcodes_and_passes_other_messages_as_sita)
{
    // Format 4 swaps barcode codes 7 and 5 and turns 8 into V, keeping other codes.
    struct Case {
        char code;
        char want;
    } codes[] = {{'7', '5'}, {'5', '7'}, {'8', 'V'}, {'6', '6'}, {'j', 'j'}};
    for (const Case& c : codes) {
        auto data = Message(RS + STX + c.code + "TEXT" + CR + ETX + US);
        EXPECT_EQ(data->FormatOutput(0, 4, 0), RS + STX + c.want + "TEXT" + CR + ETX + US) << c.code;
    }
    auto passport = Message(kTd3);
    // Other messages follow format 1, with or without the escape flag.
    EXPECT_EQ(passport->FormatOutput(1, 4, 0), passport->FormatOutput(1, 1, 0));
    EXPECT_EQ(passport->FormatOutput(0, 4, 0), kTd3);
    auto stripe = Message(SO + STX + "A" + DC1 + "T" + CR + "\x12" "U" + ETX + SI);
    EXPECT_EQ(stripe->FormatOutput(1, 4, 0), SO + STX + "A" + DLE + DC1 + "T" + DLE + CR + DLE + "\x12" "U" + ETX + SI);
    auto lone = Message(GS);
    // Unlike format 1, which returns a lone GS unchanged, format 4 gives nothing here.
    EXPECT_EQ(lone->FormatOutput(0, 4, 0), "");
}

TEST_F(FormatOutputTest, output_type_picks_the_format_family)
{
    auto data = Message(kTd3);
    const std::string unformatted = STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX;
    EXPECT_EQ(data->FormatOutput(0, 9, 0), kTd3); // unknown formats are SITA
    // With the flag set and output type 1, every format, known or not, gives the unformatted text.
    for (uint32_t format : {0u, 1u, 2u, 3u, 4u, 9u})
        EXPECT_EQ(data->FormatOutput(1, format, 1), unformatted) << format;
    EXPECT_EQ(data->FormatOutput(0, 5, 1), kTd3Line1 + CR + kTd3Line2 + CR);
    // Output type 2 gives nothing for any of these formats, and the unknown type 7 gives nothing
    // either.
    for (uint32_t format : {0u, 1u, 5u})
        EXPECT_EQ(data->FormatOutput(0, format, 2), "") << format;
    EXPECT_EQ(data->FormatOutput(0, 1, 7), "");
}

TEST_F(FormatOutputTest, aurelan_passport_card_coupon_and_boarding_pass)
{
    // A passport gives fields separated by '/': AP, then 'P' with the three-letter state (D<<
    // becomes DEU), the number, the surname, each given name, birth as DDMONYY, the sex, and
    // expiry. Card stripes give CC or CD and the account, but only if a '^' follows it. A coupon
    // needs DC1, X9 and a '!' line. A barcode needs code 6, or 0xB6 with the high bit set, and a
    // full length. The sequence is padded to three digits, so '7' gives 007. Everything else reads
    // NOT VALID.
    struct Case {
        const char* name;
        std::string message, want;
    } cases[] = {
        {"td3 specimen", kTd3, "1/AP/PUTO/L898902C3/ERIKSSON/ANNA/MARIA/12AUG74/F/15APR12"},
        {"german passport", FS + STX + "P<D<<MUSTERMANN<<ERIKA<<<<<<<<<<<<<<<<<<<<<<" + CR +
                                "C01X00T478D<<6408125F2702283<<<<<<<<<<<<<<<4" + CR + ETX + GS,
         "1/AP/PDEU/C01X00T47/MUSTERMANN/ERIKA/12AUG64/F/28FEB27"},
        {"identity card", FS + STX + "I<UTOD231458907<<<<<<<<<<<<<<<" + CR + "7408122F1204159UTO<<<<<<<<<<<6" + CR +
                              "ERIKSSON<<ANNA<MARIA<<<<<<<<<<" + CR + ETX + GS,
         "NOT VALID"},
        {"credit card", SO + STX + "C" + DC1 + "B4111111111111111^DOE/JOHN^2512101" + ETX + SI, "/CC/4111111111111111"},
        {"company card", SO + STX + "C" + DC1 + "B2081811812345678^DOE/JOHN^2512101" + ETX + SI,
         "/CD/2081811812345678"},
        {"card without account", SO + STX + "C" + DC1 + "B2081811812345678" + ETX + SI, "NOT VALID"},
        {"other stripe", SO + STX + "X" + DC1 + "B4111111111111111^DOE/JOHN^2512101" + ETX + SI, "NOT VALID"},
        {"atb coupon", SO + STX + "A" + DC1 + "ABCDEFGX9Z 834MORE" + CR + "\x12" "!" + std::string(26, '.') + "7  XYZ" + ETX + SI,
         "*834*@P/SEC/007"},
        {"atb coupon without X9", SO + STX + "A" + DC1 + "ABCDEFGX8Z 834MORE" + CR + "\x12" "!" + std::string(26, '.') + "7  XYZ" + ETX + SI,
         "NOT VALID"},
        {"atb coupon without '!'", SO + STX + "A" + DC1 + "ABCDEFGX9Z 834MORE" + ETX + SI, "NOT VALID"},
        {"atb coupon without DC1", SO + STX + "A" + "\x12" "ABCDEFGX9Z 834MORE!" + std::string(40, '.') + ETX + SI,
         "NOT VALID"},
        {"atb coupon cut short", SO + STX + "A" + DC1 + "ABCDEFGX9Z 8" + ETX + SI, "NOT VALID"},
        {"boarding pass", RS + STX + "6" + kPass + CR + ETX + US, "*0834*@P/SEC/002"},
        {"boarding pass, high code byte", RS + STX + "\xb6" + kPass + CR + ETX + US, "*0834*@P/SEC/002"},
        {"boarding pass, short sequence", RS + STX + "6" + kPass.substr(0, 52) + "7    100" + CR + ETX + US,
         "*0834*@P/SEC/007"},
        {"qr boarding pass", RS + STX + "7" + kPass + CR + ETX + US, "NOT VALID"},
        {"short barcode", RS + STX + "6" + kPass.substr(0, 49) + CR + ETX + US, "NOT VALID"},
        {"rfid data group", "\x81" + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS, "NOT VALID"},
        {"no kind", GS, "NOT VALID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = Message(c.message);
        EXPECT_EQ(data->FormatAurelan(), c.want);
    }
}
