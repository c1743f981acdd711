/*
 * Runs rule programs through CData::Parse against messages fed byte by byte (a TD3 passport, a TD1
 * card, a magnetic stripe, a boarding pass, an HKID card) and compares the returned string. R
 * builds four-byte basic rules and X builds extended rules whose header carries a big-endian
 * 16-bit payload length; Le32, MrzPiece, LinePiece and MrzDate build the little-endian payloads of
 * the 0x8E, 0x8F and 0x93 rules. The fixture installs a manual clock and pins the calendar's today
 * to 2026-12-13 before each test, then clears both afterwards, so year-dependent results are
 * fixed. RunCases parses each case with useDle 0, format 1 and output type 0, the same defaults as
 * Parse.
 */
#include "ParseRun.h"

#include "CData.h"
#include "COcrData.h"
#include "Calendar.h"
#include "Clock.h"
#include "FormatOutput.h"
#include "TempRoot.h"

#include "ServiceLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "MessageFixtures.h"

namespace {

using namespace messagetest;


// The specimen passport of ICAO Doc 9303 (TD3).
const std::string kTd3 = FS + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS;
// Whenever a run ends without End Processing - Success, the tests expect this: the two MRZ lines
// with their CRs between STX and ETX, with the FS and GS of kTd3 dropped.
const std::string kStandard = STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX;
// A three-row MRZ of 30 characters per row. It is used to show that piece rules read their second
// row group and that option 10 yields nothing for it.
const std::string kTd1Lines[3] = {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
                                  "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
// Boarding-pass text read by the type 15 rules. Fields come back trimmed, as in flight "0834" to
// "834", sequence "0025" to "25" and seat "001A" to "1A". Julian day 326 of 2026 is 22 November,
// which is also the expected flight date.
const std::string kPass = "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100";
// Track 1 follows the 0x11 byte and track 2 follows the 0x21 byte. The stripe tests read the
// expiry "2512" back as 31/12/25 and the service code as "101".
const std::string kCard = SO + STX + "C" + "\x11" + "B4111111111111111^DOE/JOHN A.MR^2512101123" + CR + "\x21" +
                          ";4111111111111111=25121011234?" + ETX + SI;

// A basic rule.
std::string R(int type, int option = 0, int format = 0, int value = 0)
{
    // Byte keeps only the low eight bits of each argument, so callers must pass values from 0 to
    // 255. R(7) is the success end used throughout.
    return Byte(type) + Byte(option) + Byte(format) + Byte(value);
}

// An extended rule with its payload; `length` overrides the stored length.
std::string X(int type, const std::string& payload, int value = 0, int length = -1)
{
    // A negative length stores the real payload size. A given length lets the malformed-program
    // cases store a length that disagrees with the payload, as in X(0x90, "AB", 0, 3).
    const int l = length < 0 ? static_cast<int>(payload.size()) : length;
    // Header order is type, length high byte, length low byte, value, then the payload. For
    // example, X(0x90, "YES") gives 90 00 03 00 'Y' 'E' 'S'.
    return Byte(type) + Byte(l >> 8) + Byte(l & 0xFF) + Byte(value) + payload;
}

std::string Le32(int32_t v)
{
    // Converting to unsigned is modular, so a negative row such as -1 becomes the bytes FF FF FF
    // FF and INT32_MIN becomes 00 00 00 80.
    const auto u = static_cast<uint32_t>(v);
    // Least significant byte comes first. For example, 0x12345678 gives 78 56 34 12.
    return Byte(u & 0xFF) + Byte((u >> 8) & 0xFF) + Byte((u >> 16) & 0xFF) + Byte(u >> 24);
}

// 0x8E payload: row, start and count for two-row and three-row MRZs.
std::string MrzPiece(int32_t row2, int start2, int count2, int32_t row3 = 0, int start3 = 0, int count3 = 0)
{
    // The payload is two 8-byte groups of 16 bytes in all: a row, a start byte, a count byte and
    // two zero pad bytes each. The first group serves two-row MRZs and the second serves three-row
    // ones. Rows are zero-based, so MrzPiece(1, 0, 9) reads "L898902C3" from the second TD3 row.
    return Le32(row2) + Byte(start2) + Byte(count2) + "\0\0"s + Le32(row3) + Byte(start3) + Byte(count3) + "\0\0"s;
}

// 0x8F payload: line, start, a text of up to 17 bytes and the count.
std::string LinePiece(int32_t line, int32_t start, const std::string& text, int count)
{
    // The text is cut to 17 bytes and then zero-padded to exactly 17. A 17-byte text therefore has
    // no terminating zero, which the unterminated-line-text case relies on.
    std::string field = text.substr(0, 17);
    field.resize(17, '\0');
    return Le32(line) + Le32(start) + field + Byte(count) + "\0\0"s;
}

// 0x93 payload: row, start, separator, date form, pivot mode and pivot year.
std::string MrzDate(int32_t row, int start, char separator, int32_t form, int pivotMode, int pivotYear)
{
    return Le32(row) + Byte(start) + std::string(1, separator) + "\0\0"s + Le32(form) + Byte(pivotMode) +
           Byte(pivotYear) + std::string(6, '\0');
}

// Only a run that reaches this rule returns the built output. Runs that merely stop return
// kStandard instead.
const std::string kEndSuccess = R(7);

class ParseRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FeedMessage advances this clock once per byte, so message timing does not depend on wall
        // time.
        platform::SetClock(&m_clock);
        // Pinning today makes pivot mode 1 and julian flight dates resolve against 2026.
        CalendarSetToday(CalendarDate {2026, 12, 13});
    }
    void TearDown() override
    {
        // Both globals are cleared here because m_clock dies with the fixture, and a later test
        // must not reach it through the global pointer.
        CalendarSetToday(std::nullopt);
        platform::SetClock(nullptr);
    }

    // A message fed byte by byte; it must complete on its last byte.
    std::unique_ptr<CData> Message(const std::string& bytes) { return messagetest::FeedMessage(m_clock, bytes); }

    // The defaults match RunCases, so a bare Parse(data, program) call gives SITA wrapping with no
    // DLE.
    static std::string Parse(const CData& data, const std::string& program, uint32_t useDle = 0,
                             uint32_t format = 1, uint32_t outputType = 0)
    {
        // The size is passed on its own, so programs may hold zero bytes. That is why the payloads
        // are built with the "s" string literals.
        return data.Parse(reinterpret_cast<const uint8_t*>(program.data()), program.size(), useDle, format,
                          outputType);
    }

    // The clock starts at 1000 and moves 1 per fed byte.
    platform::ManualClock m_clock {1000};
    platform::testing::TempRoot m_root;
};

// One program and its expected output. The name appears through SCOPED_TRACE when the case fails.
struct Case {
    const char* name;
    std::string program;
    std::string expected;
};

void RunCases(const CData& data, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Because of the trace, a failure inside the shared loop names the case that produced it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(data.Parse(reinterpret_cast<const uint8_t*>(c.program.data()), c.program.size(), 0, 1, 0),
                  c.expected);
    }
}

} // namespace

TEST_F(ParseRunTest, example_program_copies_nine_characters_after_the_first_filler)
{
    // The program's rules work as follows. Type 4 searches forward for '<' from position 0 and
    // finds it at index 3, since index 0 is FS, 1 is STX, 2 is 'P' and 3 is '<'. Move option 3
    // then puts the cursor one past the result, at 4. Copy option 2 takes 9 bytes from 4, giving
    // "UTOERIKSS". Type 7 ends with success. The last zero byte is too short to be a rule.
    auto data = Message(kTd3);
    const std::string program = "\x04\x00\x00\x3c\x02\x03\x00\x00\x09\x02\x00\x09\x07\x00\x00\x00\x00"s;
    EXPECT_EQ(Parse(*data, program), "UTOERIKSS");
}

TEST_F(ParseRunTest, control_flow_of_end_restart_and_failed_tests)
{
    auto data = Message(kTd3);
    // Type 0 and the program end stop the run, as does End Processing (1); all of these return
    // kStandard. Success (7) returns what was built. Abort (10), type 0xFF and unknown types
    // return an empty string. Insert (8) writes its value option times, or once when the option is
    // 0. A failing test (3) jumps to the first Restart (6) after it, but stops if End Processing
    // comes first. Restart empties the output and puts the cursor back to 0. Skip (11) passes
    // value rules, counting an extended rule as one.
    RunCases(*data, {
        {"empty program", "", kStandard},
        {"only the end marker", R(0), kStandard},
        {"End Processing alone", R(1), kStandard},
        {"inserts then End Processing - Success", R(8, 3, 0, 'A') + kEndSuccess, "AAA"},
        {"inserts then End Processing", R(8, 3, 0, 'A') + R(1), kStandard},
        {"inserts then the end of the program", R(8, 3, 0, 'A'), kStandard},
        {"option 0 inserts once", R(8, 0, 0, 'Z') + kEndSuccess, "Z"},
        {"failed test jumps to Restart Processing",
         R(3, 0, 0, 'X') + R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'B') + kEndSuccess, "B"},
        {"failed test without a restart", R(3, 0, 0, 'X') + R(8, 0, 0, 'A') + kEndSuccess, kStandard},
        {"failed test stops at End Processing", R(3, 0, 0, 'X') + R(1) + R(6) + R(8, 0, 0, 'B') + kEndSuccess,
         kStandard},
        {"Restart Processing empties the output", R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'B') + kEndSuccess, "B"},
        {"Restart Processing puts the cursor back",
         R(2, 0, 0, 5) + R(6) + R(9, 2, 0, 2) + kEndSuccess, FS + STX},
        {"End Processing - Abort", R(8, 0, 0, 'A') + R(10), ""},
        {"0xFF", R(8, 0, 0, 'A') + X(0xFF, ""), ""},
        {"unknown basic type", R(8, 0, 0, 'A') + R(18) + kEndSuccess, ""},
        {"unknown extended type", R(8, 0, 0, 'A') + X(0xA0, "xy") + kEndSuccess, ""},
        {"passing tests go on", R(3, 0, 0, 0x1C) + R(3, 3, 0, 'X') + R(8, 0, 0, 'A') + kEndSuccess, "A"},
        {"failed not-equals", R(3, 3, 0, 0x1C) + R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'N') + kEndSuccess, "N"},
        {"HKID test fails on a passport", R(3, 5) + R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'N') + kEndSuccess, "N"},
        {"unknown test option does nothing", R(3, 9, 0, 'X') + R(8, 0, 0, 'A') + kEndSuccess, "A"},
        {"Skip Equals skips when equal", R(3, 4, 0, 0x1C) + R(8, 0, 0, 'A') + R(8, 0, 0, 'B') + kEndSuccess, "B"},
        {"Skip Equals does nothing when different",
         R(3, 4, 0, 'X') + R(8, 0, 0, 'A') + R(8, 0, 0, 'B') + R(8, 0, 0, 'C') + kEndSuccess, "ABC"},
        {"Skip rule", R(11, 0, 0, 2) + R(8, 0, 0, 'A') + R(8, 0, 0, 'B') + R(8, 0, 0, 'C') + kEndSuccess, "C"},
        {"Skip rule 0", R(11) + R(8, 0, 0, 'A') + kEndSuccess, "A"},
        {"Skip rule counts an extended rule as one",
         R(11, 0, 0, 1) + X(0x90, "LONG PAYLOAD") + R(8, 0, 0, 'C') + kEndSuccess, "C"},
    });
    // No program at all, whatever length comes with it.
    EXPECT_EQ(data->Parse(nullptr, 12, 0, 1, 0), kStandard);
}

TEST_F(ParseRunTest, cursor_moves_copies_and_searches)
{
    // Move option 0 goes forward by the value, clamped at the end, and option 1 goes back, clamped
    // at 0. Option 4 goes to the next line, and options 2 and 3 go to the search result or one
    // past it. Search (4) starts after the cursor and fails on matches past the ETX. Search fail
    // (5) holds when the value is absent; forward it leaves the result on the byte before the ETX,
    // and backward it includes the cursor. Copy option 0 stops before the result, option 1
    // includes it and option 3 stops before the CR. For example, from 2 with 'E' at 7, option 0
    // copies "P<UTO".
    auto data = Message(kTd3);
    // Working copy: 0 FS, 1 STX, 2..45 line 1, 46 CR, 47..90 line 2, 91 CR, 92 ETX, 93 GS.
    RunCases(*data, {
        {"back by 5 at position 2 stops at 0", R(2, 0, 0, 2) + R(2, 1, 0, 5) + R(9, 2, 0, 1) + kEndSuccess, FS},
        {"forward past the end stops at the end", R(2, 0, 0, 200) + R(9, 2, 0, 5) + R(8, 0, 0, '.') + kEndSuccess,
         "."},
        {"to the next line", R(2, 4) + R(9, 3) + kEndSuccess, kTd3Line2},
        {"to the line after the next", R(2, 4) + R(2, 4) + R(9, 3) + kEndSuccess, ETX + GS},
        {"copy to the end of the line", R(2, 0, 0, 2) + R(9, 3) + R(9, 2, 0, 1) + kEndSuccess, kTd3Line1 + CR},
        {"copy to the search result, excluding",
         R(2, 0, 0, 2) + R(4, 0, 0, 'E') + R(9, 0) + R(9, 2, 0, 1) + kEndSuccess, "P<UTOE"},
        {"copy to the search result, including", R(2, 0, 0, 2) + R(4, 0, 0, 'E') + R(9, 1) + kEndSuccess,
         "P<UTOE"},
        {"move to the search result", R(4, 0, 0, 'E') + R(2, 2) + R(9, 2, 0, 3) + kEndSuccess, "ERI"},
        {"search backwards", R(2, 0, 0, 10) + R(4, 1, 0, 'U') + R(2, 3) + R(9, 2, 0, 2) + kEndSuccess, "TO"},
        {"search backwards from 0 fails",
         R(4, 1, 0, 0x1C) + R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'F') + kEndSuccess, "F"},
        {"search does not look at the cursor's own byte",
         R(4, 0, 0, 0x1C) + R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'F') + kEndSuccess, "F"},
        {"search for a byte only after the ETX fails",
         R(4, 0, 0, 0x1D) + R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'F') + kEndSuccess, "F"},
        {"search from the ETX fails", R(2, 0, 0, 92) + R(4, 0, 0, 0x1D) + R(6) + R(8, 0, 0, 'F') + kEndSuccess,
         "F"},
        {"search with an unknown option", R(4, 2, 0, 'E') + kEndSuccess, ""},
        {"search fail holds: result before the ETX",
         R(2, 0, 0, 47) + R(5, 0, 0, 'Q') + R(9, 1) + kEndSuccess, kTd3Line2 + CR},
        {"search fail meets its value",
         R(2, 0, 0, 47) + R(5, 0, 0, 'Z') + R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'F') + kEndSuccess, "F"},
        {"search fail backwards holds", R(2, 0, 0, 3) + R(5, 1, 0, 'U') + R(8, 0, 0, 'A') + kEndSuccess, "A"},
        {"search fail backwards includes the cursor",
         R(2, 0, 0, 3) + R(5, 1, 0, '<') + R(8, 0, 0, 'A') + R(6) + R(8, 0, 0, 'F') + kEndSuccess, "F"},
        {"search fail with an unknown option", R(5, 7, 0, 'E') + kEndSuccess, ""},
        {"skip no find: found leaves the rules", R(12, 0, 0, 'E') + R(8, 0, 0, 'A') + kEndSuccess, "A"},
        {"skip no find: not found skips value rules", R(12, 0, 0, 1) + R(8, 0, 0, 'A') + R(8, 0, 0, 'B') + kEndSuccess,
         "B"},
        {"skip no find: found sets the search result to the cursor",
         R(2, 0, 0, 2) + R(12, 0, 0, 'E') + R(9, 1) + kEndSuccess, "P"},
    });
}

TEST_F(ParseRunTest, line_test_chains_guard_one_action)
{
    auto data = Message(kTd3);
    const std::string holds1 = X(0x8F, LinePiece(0, 2, "UTO", 3));
    const std::string holds2 = X(0x8F, LinePiece(1, 0, "L898902C3", 9));
    const std::string fails = X(0x8F, LinePiece(1, 0, "X898902C3", 9));
    // This is the action guarded by the chain. It runs only if every test before it holds, and a
    // failing test also skips the rest of its chain.
    const std::string insert = X(0x90, "YES");
    // This action follows the chain and is never guarded, so it shows that the run went on.
    const std::string after = R(8, 0, 0, '!');
    RunCases(*data, {
        {"both hold", holds1 + holds2 + insert + after + kEndSuccess, "YES!"},
        {"first fails: second test and insert skipped", fails + holds2 + insert + after + kEndSuccess, "!"},
        {"second fails", holds1 + fails + insert + after + kEndSuccess, "!"},
        {"inverted", X(0x8F, LinePiece(1, 0, "X898902C3", 9), 1) + insert + kEndSuccess, "YES"},
        {"inverted holding test fails", X(0x8F, LinePiece(0, 2, "UTO", 3), 1) + insert + after + kEndSuccess, "!"},
        {"a piece cut by the line end compares as cut", X(0x8F, LinePiece(0, 42, "<<", 10)) + insert + kEndSuccess,
         "YES"},
        {"a failing chain at the end of the program", after + fails, kStandard},
        {"payload of another length never holds", X(0x8F, LinePiece(0, 2, "UTO", 3) + "x") + insert + after +
         kEndSuccess, "!"},
        {"short payload, inverted, never holds", X(0x8F, "\0\0\0\0"s, 1) + insert + after + kEndSuccess, "!"},
    });
}

TEST_F(ParseRunTest, labels_and_jumps)
{
    // A jump (0x92) goes to the first label (0x91) in the program whose text matches up to the
    // first zero byte. A missing label just continues after the jump. The search sees only rule
    // headers, not payloads, stops at the end marker and ignores a label whose stored length runs
    // past the program end.
    auto data = Message(kTd3);
    RunCases(*data, {
        {"forward jump", X(0x92, "END") + R(8, 0, 0, 'A') + X(0x91, "END") + R(8, 0, 0, 'B') + kEndSuccess, "B"},
        {"missing label goes on after the jump", X(0x92, "NONE") + R(8, 0, 0, 'A') + kEndSuccess, "A"},
        {"a label text ends at its first 0 byte",
         X(0x92, "L\0junk"s) + R(8, 0, 0, 'A') + X(0x91, "L\0other"s) + R(8, 0, 0, 'B') + kEndSuccess, "B"},
        {"the first of two labels", X(0x92, "L") + X(0x91, "L") + R(8, 0, 0, 'A') + X(0x91, "L") +
         R(8, 0, 0, 'B') + kEndSuccess, "AB"},
        {"a label inside a payload is no label",
         X(0x92, "L") + X(0x90, X(0x91, "L")) + R(8, 0, 0, 'B') + kEndSuccess, X(0x91, "L") + "B"},
        {"a label after the end marker is not found",
         X(0x92, "L") + R(8, 0, 0, 'A') + kEndSuccess + R(0) + X(0x91, "L") + R(8, 0, 0, 'B') + kEndSuccess, "A"},
        {"a label runs past the end", X(0x92, "L") + R(8, 0, 0, 'A') + kEndSuccess + X(0x91, "L", 0, 9), "A"},
    });
}

TEST_F(ParseRunTest, record_fields_of_an_mrz)
{
    auto data = Message(kTd3);
    // OCR field rules (13) take the field from the option, the form from the format byte and a
    // separator or prefix from the value. For dates, form 4 gives DD/MM/YYYY and form 3 gives
    // DD-MMM-YY. The date rule 0x93 with pivot mode 1 uses the current year: 12 is not above 26,
    // so the result is 2012. With pivot year 10 instead, 12 is above 10, giving 1912. Pieces
    // beyond a row, a third row of a two-row MRZ and payloads of the wrong size give nothing.
    RunCases(*data, {
        {"document code, first character", R(13, 0, 0) + kEndSuccess, "P"},
        {"document code, whole", R(13, 0, 1) + kEndSuccess, "P"},
        {"issuing state alpha-2", R(13, 1, 1) + kEndSuccess, "**"},
        {"surname", R(13, 2, 0, '/') + kEndSuccess, "ERIKSSON"},
        {"given names, three, separated", R(13, 3, 3, '/') + kEndSuccess, "ANNA/MARIA/"},
        {"document number", R(13, 4) + kEndSuccess, "L898902C3"},
        {"nationality", R(13, 5) + kEndSuccess, "UTO"},
        {"date of birth DD/MM/YYYY", R(13, 6, 4, '/') + kEndSuccess, "12/08/1974"},
        {"sex", R(13, 7, 1) + kEndSuccess, "FEMALE"},
        {"sex with prefix", R(13, 7, 2, 'S') + kEndSuccess, "S2"},
        {"date of expiry DDMMMYY", R(13, 8, 3, '-') + kEndSuccess, "15-APR-12"},
        {"optional data", R(13, 9) + kEndSuccess, "ZE184226B"},
        {"optional data of line 2", R(13, 10) + kEndSuccess, ""},
        {"middle names", R(13, 11, 0, ' ') + kEndSuccess, "MARIA"},
        {"second document number", R(13, 12) + kEndSuccess, ""},
        {"unknown OCR option", R(13, 13) + R(8, 0, 0, '.') + kEndSuccess, "."},
        {"RFID header of a message without one", R(16) + R(8, 0, 0, '.') + kEndSuccess, "."},
        {"piece of row 2 of a two-row MRZ", X(0x8E, MrzPiece(1, 0, 9, 2, 0, 5)) + kEndSuccess, "L898902C3"},
        {"piece of row 3 of a two-row MRZ is nothing", X(0x8E, MrzPiece(2, 0, 1)) + R(8, 0, 0, '.') + kEndSuccess,
         "."},
        {"piece beyond the row is nothing", X(0x8E, MrzPiece(0, 40, 5)) + R(8, 0, 0, '.') + kEndSuccess, "."},
        {"piece to the row end", X(0x8E, MrzPiece(0, 40, 4)) + kEndSuccess, "<<<<"},
        {"15-byte piece payload is nothing", X(0x8E, MrzPiece(1, 0, 9).substr(0, 15)) + R(8, 0, 0, '.') +
         kEndSuccess, "."},
        {"date of row 2 in form 4", X(0x93, MrzDate(1, 13, '/', 4, 0, 50)) + kEndSuccess, "12/08/1974"},
        {"date with the pivot of this year", X(0x93, MrzDate(1, 21, 0, 11, 1, 0)) + kEndSuccess, "2012"},
        {"date with pivot year 10", X(0x93, MrzDate(1, 21, 0, 11, 0, 10)) + kEndSuccess, "1912"},
        {"date beyond the row reads 000000", X(0x93, MrzDate(1, 40, 0, 0, 0, 50)) + kEndSuccess, "000000"},
        {"date payload of another length", X(0x93, MrzDate(1, 13, 0, 0, 0, 0) + "x") + R(8, 0, 0, '.') +
         kEndSuccess, "."},
    });

    // In this three-row message, piece rules read the second group of their payload. For example,
    // row 2, start 0, count 8 gives "ERIKSSON".
    auto td1 = Message(FS + STX + kTd1Lines[0] + CR + kTd1Lines[1] + CR + kTd1Lines[2] + CR + ETX + GS);
    RunCases(*td1, {
        {"three-row piece", X(0x8E, MrzPiece(0, 0, 1, 2, 0, 8)) + kEndSuccess, "ERIKSSON"},
        {"three-row optional data of line 2", R(13, 10) + R(8, 0, 0, '.') + kEndSuccess, "."},
    });
}

TEST_F(ParseRunTest, record_fields_of_a_stripe_and_a_boarding_pass)
{
    // Stripe rules (14) read fields from the two tracks. The expiry rule with format 1 and '/'
    // turns YYMM 2512 into the last day of the month, 31/12/25.
    auto card = Message(kCard);
    RunCases(*card, {
        {"service code", R(14, 0) + kEndSuccess, "101"},
        {"account number", R(14, 1) + kEndSuccess, "4111111111111111"},
        {"surname", R(14, 2, 0, '/') + kEndSuccess, "DOE"},
        {"first names", R(14, 3, 2, '/') + kEndSuccess, "JOHN/"},
        {"expiry", R(14, 4, 1, '/') + kEndSuccess, "31/12/25"},
        {"track-1 discretionary", R(14, 5) + kEndSuccess, "123"},
        {"track-2 discretionary", R(14, 6) + kEndSuccess, "1234?"},
        {"middle name", R(14, 7) + kEndSuccess, "A"},
        {"title", R(14, 8) + kEndSuccess, "MR"},
        {"unknown stripe option", R(14, 9) + R(8, 0, 0, '.') + kEndSuccess, "."},
    });
    // With expiry "2513" the month is 13. Reading that expiry ends the run with an empty output,
    // even after an earlier insert.
    auto badMonth = Message(SO + STX + "C" + "\x11" + "B4111^DOE/JOHN^2513101" + ETX + SI);
    RunCases(*badMonth, {{"expiry month 13 ends the run", R(8, 0, 0, 'A') + R(14, 4, 1, '/') + kEndSuccess, ""}});

    // The byte '6' after STX comes before the pass text, and each boarding-pass rule (15) reads
    // one field of it.
    auto pass = Message(RS + STX + "6" + kPass + CR + ETX + US);
    RunCases(*pass, {
        {"sequence", R(15, 0) + kEndSuccess, "25"},
        {"surname", R(15, 1, 0, ' ') + kEndSuccess, "DESMARAIS"},
        {"given names", R(15, 2, 0, ' ') + kEndSuccess, "LUC"},
        {"seat", R(15, 3) + kEndSuccess, "1A"},
        {"from", R(15, 4) + kEndSuccess, "YUL"},
        {"to", R(15, 5) + kEndSuccess, "FRA"},
        {"flight date", R(15, 6, 4, '/') + kEndSuccess, "22/11/2026"},
        {"julian date", R(15, 7) + kEndSuccess, "326"},
        {"carrier", R(15, 8) + kEndSuccess, "AC"},
        {"flight number", R(15, 9) + kEndSuccess, "834"},
        {"title", R(15, 10) + kEndSuccess, ""},
        {"full name", R(15, 11) + kEndSuccess, "DESMARAIS/LUC"},
        {"unknown barcode option", R(15, 12) + R(8, 0, 0, '.') + kEndSuccess, "."},
    });
}

TEST_F(ParseRunTest, rfid_header_and_hong_kong_cards)
{
    const std::string row = "CA123456<<<<<150101<<800101<<<";
    // The leading 0x82 byte makes this an RFID HKID message, as the assert checks. That is what
    // lets the HKID test (3, option 5) hold here when it fails on a passport.
    auto hkid = Message("\x82"s + STX + row + CR + ETX + GS);
    ASSERT_EQ(hkid->GetKind(), CData::kKindRfidHkid);
    // Rule type 16 with option 0 returns these header bytes verbatim, while other options give
    // nothing.
    hkid->SetRfidHeader("\x61\x5b\x5f\x1f\x58"s);
    RunCases(*hkid, {
        {"HKID test holds", R(3, 5) + R(8, 0, 0, 'H') + kEndSuccess + R(6) + R(8, 0, 0, 'N') + kEndSuccess, "H"},
        {"RFID header", R(16) + kEndSuccess, "\x61\x5b\x5f\x1f\x58"s},
        {"RFID header, other option", R(16, 1) + R(8, 0, 0, '.') + kEndSuccess, "."},
    });
    // Rule 17 option 0 generates a passport MRZ: two 44-character lines, each followed by CR, for
    // 90 bytes in all.
    const std::string mrz = Parse(*hkid, R(17, 0) + kEndSuccess);
    ASSERT_EQ(mrz.size(), 90u);
    EXPECT_EQ(mrz.substr(0, 5), "W<CHN");
    // Offset 45 is the start of the second line. It holds the document number taken from the row,
    // padded to 9 and followed by its check digit.
    EXPECT_EQ(mrz.substr(45, 10), "123456<<<" + std::string(1, COcrData::ComputeCheckDigit("123456<<<", 9, false)));
}

TEST_F(ParseRunTest, generated_passport_mrz_regenerates_the_specimen)
{
    auto data = Message(kTd3);
    // Generating from the fields parsed out of the specimen gives back its two lines exactly.
    EXPECT_EQ(Parse(*data, R(17, 0) + kEndSuccess), kTd3Line1 + CR + kTd3Line2 + CR);
}

TEST_F(ParseRunTest, generated_passport_mrz_keeps_every_field_to_its_width)
{
    // A French identity card: a 12-character document number, no
    // nationality, no date of expiry.
    const std::string fra1 = "IDFRABERTHIER" + std::string(23, '<');
    // A 12-character document number, its check digit 8, the names, birth date 880613 with check
    // 0, sex F and a final check 4: 36 characters.
    const std::string fra2 = "880692310285" "8" "FRANCOISE<<<<<" "880613" "0" "F" "4";
    ASSERT_EQ(fra1.size(), 36u);
    ASSERT_EQ(fra2.size(), 36u);
    auto data = Message(FS + STX + fra1 + CR + fra2 + CR + ETX + GS);
    ASSERT_EQ(data->OcrData().GetDocumentNumber(), "880692310285");
    ASSERT_EQ(data->OcrData().GetNationality(), "");

    // The check digit is computed over the whole field and appended to it.
    auto check = [](const std::string& field) {
        return field + COcrData::ComputeCheckDigit(field, static_cast<int>(field.size()), false);
    };
    std::string line2 = check("880692310") + "<<<" + check("880613") + "F" + check("<<<<<<") +
                        check(std::string(14, '<'));
    ASSERT_EQ(line2.size(), 43u);
    line2 += COcrData::ComputeCheckDigit(line2, 43, true);
    EXPECT_EQ(Parse(*data, R(17, 0) + kEndSuccess),
              "P<FRABERTHIER<<FRANCOISE" + std::string(20, '<') + CR + line2 + CR);

    // A message with no MRZ at all still gives two whole lines.
    auto empty = Message(GS);
    // With no fields at all the sex becomes '<', and every field still keeps its width and check
    // digit.
    std::string blank2 = check("<<<<<<<<<") + "<<<" + check("<<<<<<") + "<" + check("<<<<<<") +
                         check(std::string(14, '<'));
    blank2 += COcrData::ComputeCheckDigit(blank2, 43, true);
    EXPECT_EQ(Parse(*empty, R(17, 0) + kEndSuccess), "P<" + std::string(42, '<') + CR + blank2 + CR);
}

TEST_F(ParseRunTest, generated_wrappers_dle_and_formatted_data)
{
    auto ocr = Message(kTd3);
    const std::string body = R(8, 0, 0, 'A') + R(8, 0, 0, 0x0D) + R(8, 0, 0, 'B');
    // Rule 17 option 1 wraps the output as the format argument asks. Format 0 uses ARINC with a
    // lead byte that depends on the kind. Format 1 and unknown formats use SITA with the message's
    // own framing bytes, adding DLE before control bytes when useDle is set. Format 2 uses
    // STX/ETX, 3 uses RTE, 4 uses CUPPS and 5 appends a CR.
    const std::string wrap = body + R(17, 1) + kEndSuccess;
    const std::string text = "A" + CR + "B";
    struct WrapCase {
        const char* name;
        uint32_t useDle;
        uint32_t format;
        std::string expected;
    } cases[] = {
        {"ARINC", 0, 0, outputformat::ArincWrap("\xc1" "0" + text)},
        {"SITA", 0, 1, FS + STX + text + ETX + GS},
        {"SITA with DLE", 1, 1, FS + STX + "A" + DLE + CR + "B" + ETX + GS},
        {"unknown format is SITA", 0, 9, FS + STX + text + ETX + GS},
        {"unformatted", 0, 2, STX + text + ETX},
        {"RTE", 0, 3, SOH + "`" + "\0"s + "OU" + STX + "0" + text + ETX},
        {"CUPPS of an MRZ", 1, 4, FS + STX + "A" + DLE + CR + "B" + ETX + GS},
        {"CR suffix", 0, 5, text + CR},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(*ocr, wrap, c.useDle, c.format), c.expected);
    }
    // Here the output already ends in CR, so format 5 adds none: "A\rB\r" stays as it is.
    EXPECT_EQ(Parse(*ocr, body + R(8, 0, 0, 0x0D) + R(17, 1) + kEndSuccess, 0, 5), text + CR);
    // Option 2 puts DLE before every control byte of the output, so the CR in "A\rB" becomes DLE
    // CR.
    EXPECT_EQ(Parse(*ocr, body + R(17, 2) + kEndSuccess), "A" + DLE + CR + "B");
    // Option 3 replaces the output with FormatOutput of the message, built with this run's useDle,
    // format and output type.
    EXPECT_EQ(Parse(*ocr, body + R(17, 3) + kEndSuccess, 1, 3), ocr->FormatOutput(1, 3, 0));
    // With output type 2, option 3 gives an empty output.
    EXPECT_EQ(Parse(*ocr, body + R(17, 3) + kEndSuccess, 0, 0, 2), "");
    // For this output, option 4 leaves the text as it was.
    EXPECT_EQ(Parse(*ocr, body + R(17, 4) + kEndSuccess), text);

    auto barcode = Message(RS + STX + "5" + "ABC" + CR + ETX + US);
    // The copy takes RS, STX and '5' from the barcode's working copy. SITA with DLE escapes the
    // copied STX but not the RS.
    EXPECT_EQ(Parse(*barcode, R(9, 2, 0, 3) + R(17, 1) + kEndSuccess, 1, 1),
              RS + STX + RS + DLE + STX + "5" + ETX + US);
    EXPECT_EQ(Parse(*barcode, R(8, 0, 0, 'X') + R(17, 1) + kEndSuccess, 0, 4), RS + STX + "X" + ETX + US);
    // A barcode message gets the ARINC lead byte 0xB1, where an OCR message gets 0xC1.
    EXPECT_EQ(Parse(*barcode, R(8, 0, 0, 'X') + R(17, 1) + kEndSuccess, 0, 0), outputformat::ArincWrap("\xb1" "0X"));
    auto stripe = Message(kCard);
    EXPECT_EQ(Parse(*stripe, R(8, 0, 0, 'X') + R(17, 1) + kEndSuccess, 0, 1), SO + STX + "X" + ETX + SI);
    // A stripe message in RTE format gets the second byte 0x08 and its own "0" before the text.
    EXPECT_EQ(Parse(*stripe, R(8, 0, 0, 'X') + R(17, 1) + kEndSuccess, 0, 3), SOH + "\x08" + "\0"s + "OU" + STX +
              "0X" + ETX);
    auto none = Message(GS);
    // A message of a lone GS still gets an ARINC frame around an empty body, while CUPPS gives
    // nothing.
    EXPECT_EQ(Parse(*none, R(8, 0, 0, 'X') + R(17, 1) + kEndSuccess, 0, 0), outputformat::ArincWrap(""));
    EXPECT_EQ(Parse(*none, R(8, 0, 0, 'X') + R(17, 1) + kEndSuccess, 0, 4), "");
}

TEST_F(ParseRunTest, bad_decode_gives_nothing_with_any_program)
{
    // An MRZ of 30 '*' counts as a bad decode. Every program, even an empty one that would
    // otherwise return kStandard, then gives an empty string.
    auto bad = Message(FS + STX + std::string(30, '*') + CR + ETX + GS);
    for (const std::string& program : {""s, R(1), R(8, 0, 0, 'A') + kEndSuccess}) {
        EXPECT_EQ(Parse(*bad, program), "");
    }
    // Thirty '*' in a barcode are no bad decode.
    auto barcode = Message(RS + STX + "5" + std::string(30, '*') + CR + ETX + US);
    // The same stars in a barcode message are no bad decode, so the program runs normally.
    EXPECT_EQ(Parse(*barcode, R(8, 0, 0, 'A') + kEndSuccess), "A");
}

TEST_F(ParseRunTest, hostile_programs_end_cleanly)
{
    // A basic rule shorter than 4 bytes counts as the end marker. An extended header or length
    // that runs past the program ends the run empty, even when a failing test is passing over it.
    // Negative or out-of-range rows, lines and starts make pieces give nothing and line tests
    // fail, and a negative date form copies the date with separators. A copy to a result before
    // the cursor copies nothing and leaves the cursor in place, and skips stop at the end marker.
    auto data = Message(kTd3);
    RunCases(*data, {
        {"truncated basic rule is the end marker", R(8, 0, 0, 'A') + "\x07\x00"s, kStandard},
        {"extended length past the program", R(8, 0, 0, 'A') + X(0x90, "AB", 0, 3), ""},
        {"extended length 65535", R(8, 0, 0, 'A') + X(0x90, "AB", 0, 0xFFFF), ""},
        {"extended header cut short", R(8, 0, 0, 'A') + "\x90\x00"s, ""},
        {"failed test walks into a malformed rule", R(3, 0, 0, 'X') + X(0x90, "AB", 0, 3), ""},
        {"unterminated label", X(0x92, std::string(300, 'L')) + R(8, 0, 0, 'A') + X(0x91, std::string(300, 'L')) +
         R(8, 0, 0, 'B') + kEndSuccess, "B"},
        {"unterminated line text", X(0x8F, LinePiece(0, 0, std::string(17, 'P'), 17)) + X(0x90, "YES") +
         R(8, 0, 0, '!') + kEndSuccess, "!"},
        {"negative row of a piece", X(0x8E, MrzPiece(-1, 0, 1)) + R(8, 0, 0, '.') + kEndSuccess, "."},
        {"negative line of a test", X(0x8F, LinePiece(-1, 0, "", 0), 1) + X(0x90, "YES") + R(8, 0, 0, '!') +
         kEndSuccess, "!"},
        {"negative start of a test", X(0x8F, LinePiece(0, -2, "", 0)) + X(0x90, "YES") + R(8, 0, 0, '!') +
         kEndSuccess, "!"},
        {"line beyond the message", X(0x8F, LinePiece(5, 0, "", 0)) + X(0x90, "YES") + R(8, 0, 0, '!') +
         kEndSuccess, "!"},
        {"negative row of a date", X(0x93, MrzDate(INT32_MIN, 0, 0, 0, 0, 0)) + R(8, 0, 0, '.') + kEndSuccess, "."},
        {"negative date form reads the date as is", X(0x93, MrzDate(1, 13, '/', -1, 0, 0)) + kEndSuccess,
         "74/08/12"},
        {"copy before the cursor copies nothing",
         R(4, 0, 0, '<') + R(2, 0, 0, 20) + R(9, 0) + R(9, 2, 0, 2) + kEndSuccess, "A<"},
        {"copy to a search result past the end stops at the end",
         R(2, 0, 0, 92) + R(4, 1, 0, 0x0D) + R(9, 255) + kEndSuccess, ETX + GS},
        {"skip past the end", R(8, 0, 0, 'A') + R(11, 0, 0, 255) + R(8, 0, 0, 'B'), kStandard},
        {"skip stops at the end marker", R(11, 0, 0, 3) + R(8, 0, 0, 'B') + R(0) + R(8, 0, 0, 'C') + kEndSuccess,
         kStandard},
        {"skip no find past the end", R(12, 0, 0, 'q') + kEndSuccess, kStandard},
        {"test chain at the end", X(0x8F, LinePiece(0, 0, "Q", 1)) + X(0x8F, LinePiece(0, 0, "Q", 1)), kStandard},
        {"search fail on an ETX at the cursor", R(2, 0, 0, 92) + R(5, 0, 0, 'Q') + R(2, 2) + R(9, 2, 0, 1) +
         kEndSuccess, CR},
    });
}

TEST_F(ParseRunTest, endless_loop_ends_at_the_rule_bound_with_one_log_line)
{
    ASSERT_TRUE(common::testing::SetUpServiceLog(1, 3));
    auto data = Message(kTd3);
    // Every pass of this loop inserts 'A' and jumps back, so only the rule bound ends it. The run
    // returns empty and logs one line.
    const std::string loop = X(0x91, "TOP") + R(8, 0, 0, 'A') + X(0x92, "TOP") + kEndSuccess;
    EXPECT_EQ(Parse(*data, loop), "");
    // A restart loop empties the output each time, so only the bound ends it.
    const std::string restart = X(0x91, "TOP") + R(6) + R(9, 2, 0, 50) + X(0x92, "TOP") + kEndSuccess;
    EXPECT_EQ(Parse(*data, restart), "");
    const std::string log = common::testing::ServiceLogText();
    EXPECT_EQ(common::testing::CountOf(log, "CData::Parse - More than 10000 rules run"), 2u);
    EXPECT_EQ(common::testing::CountOf(log, "CData::Parse - Starts "), 2u);

    // Exactly 10000 rules still run.
    std::string full;
    // These no-op moves, plus the insert and the success rule, make exactly kMaxExecutedRules
    // rules, which still finish. One more move makes the run fail.
    for (int i = 0; i < ParseRun::kMaxExecutedRules - 2; ++i)
        full += R(2, 0, 0, 0);
    EXPECT_EQ(Parse(*data, full + R(8, 0, 0, 'A') + kEndSuccess), "A");
    EXPECT_EQ(Parse(*data, full + R(2) + R(8, 0, 0, 'A') + kEndSuccess), "");
    // The two looping runs and the overlong run give three bound lines in all.
    EXPECT_EQ(common::testing::CountOf(common::testing::ServiceLogText(), "CData::Parse - More than"), 3u);
    ASSERT_TRUE(common::testing::SetUpServiceLog(0));
}

TEST_F(ParseRunTest, growing_output_ends_at_the_output_bound)
{
    ASSERT_TRUE(common::testing::SetUpServiceLog(1, 1));
    auto data = Message(kTd3);
    // Every pass doubles the output by DLE stuffing.
    const std::string doubling =
        R(8, 0, 0, 0x01) + X(0x91, "TOP") + R(17, 2) + X(0x92, "TOP") + kEndSuccess;
    EXPECT_EQ(Parse(*data, doubling), "");
    // Each pass appends another 60000 bytes, so this loop also passes the length bound.
    const std::string payload = X(0x91, "TOP") + X(0x90, std::string(60000, 'P')) + X(0x92, "TOP") + kEndSuccess;
    EXPECT_EQ(Parse(*data, payload), "");
    EXPECT_EQ(common::testing::CountOf(common::testing::ServiceLogText(), "CData::Parse - Output longer than"), 2u);

    // An output that no longer grows but is copied again on every pass.
    const std::string big = X(0x90, std::string(60000, 'P'));
    // Here 'P' is not a control byte, so stuffing never grows the 120000 bytes. The bound on bytes
    // processed, 8388608, ends the loop instead.
    const std::string restuffing = big + big + X(0x91, "TOP") + R(17, 2) + X(0x92, "TOP") + kEndSuccess;
    EXPECT_EQ(Parse(*data, restuffing), "");
    // After the first pass the output ends in CR, so format 5 stops growing it. Each pass still
    // copies it, and the same processed-bytes bound ends the run.
    const std::string rewrapping = big + X(0x91, "TOP") + R(17, 1) + X(0x92, "TOP") + kEndSuccess;
    EXPECT_EQ(Parse(*data, rewrapping, 0, 5), "");
    EXPECT_EQ(common::testing::CountOf(common::testing::ServiceLogText(), "CData::Parse - More than 8388608 output"),
              2u);
    // Below the bound the same passes run.
    EXPECT_EQ(Parse(*data, big + R(17, 2) + R(17, 2) + R(17, 1) + kEndSuccess, 0, 5), std::string(60000, 'P') + CR);
    ASSERT_TRUE(common::testing::SetUpServiceLog(0));
}

TEST_F(ParseRunTest, log_lines_of_a_run)
{
    ASSERT_TRUE(common::testing::SetUpServiceLog(1, 3));
    auto data = Message(kTd3);
    // A run logs a Starts line. Of these two runs, only the one ending at End Processing logs an
    // Ends line, which quotes the kStandard output.
    EXPECT_EQ(Parse(*data, R(1)), kStandard);
    EXPECT_EQ(Parse(*data, R(8, 0, 0, 'A') + kEndSuccess), "A");
    std::string log = common::testing::ServiceLogText();
    EXPECT_EQ(common::testing::CountOf(log, "CData::Parse - Starts "), 2u);
    EXPECT_EQ(common::testing::CountOf(log, "CData::Parse - Ends - \"" + kStandard + "\""), 1u);
    EXPECT_EQ(common::testing::CountOf(log, "CData::Parse - Ends - "), 1u);

    // At level 1 the output of the run is not logged.
    ASSERT_TRUE(common::testing::SetUpServiceLog(1, 1, 0));
    EXPECT_EQ(Parse(*data, R(1)), kStandard);
    log = common::testing::ServiceLogText();
    EXPECT_EQ(common::testing::CountOf(log, "CData::Parse - Starts "), 1u);
    EXPECT_EQ(common::testing::CountOf(log, "CData::Parse - Ends"), 0u);
    ASSERT_TRUE(common::testing::SetUpServiceLog(0));
}
