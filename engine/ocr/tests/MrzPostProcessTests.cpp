#include "MrzCalendar.h"
#include "MrzClassTables.h"
#include "MrzClassify.h"
#include "MrzFormats.h"
#include "MrzOcrLog.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"
#include "MrzReadCharacters.h"
#include "MrzTestRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, std::string>> g_log;

void captureLog(int withTimestamp, const char* text)
{
    g_log.emplace_back(withTimestamp, text);
}

// Fills the row table as segmentation and classification would: boxes 18
// columns wide at the pitch, rows 40 pixels apart, the characters read.
void setRows(const std::vector<std::string>& rows, int pitch = 25)
{
    ClearOcrState();
    MrzRowTable& table = g_MrzOcr.rowTable;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t i = 0; i < rows[r].size(); ++i) {
            MrzCharBox& box = table.boxes[r][i];
            box.width = 18;
            box.height = 30;
            box.left = 100 + static_cast<int>(i) * pitch;
            box.right = box.left + 17;
            box.centreColumn = box.left + 9;
            box.top = 50 + static_cast<int>(r) * 40;
            box.bottom = box.top + 29;
            box.centreRow = box.top + 15;
            box.character = static_cast<uint8_t>(rows[r][i]);
        }
        table.counts[r] = static_cast<uint8_t>(rows[r].size());
    }
    table.rowCount = static_cast<uint8_t>(rows.size());
}

// Sets the height of every box of the rows, its top kept: heightOf(row,
// position, character read).
template <typename HeightOf>
void setHeights(const std::vector<std::string>& rows, HeightOf heightOf)
{
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i < rows[r].size(); ++i) {
            MrzCharBox& box = g_MrzOcr.rowTable.boxes[r][i];
            box.height = heightOf(r, i, rows[r][i]);
            box.bottom = box.top + box.height - 1;
        }
}

std::string text(int row)
{
    return std::string(g_MrzOcr.text[row], strnlen(g_MrzOcr.text[row], kMrzRowBytes));
}

std::string pad(std::string t, size_t length, char filler = '<')
{
    t.resize(length, filler);
    return t;
}

class MrzPostProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        setMrzOcrLogSink(captureLog);
        const MrzDate today = {2026, 12, 13};
        setMrzToday(&today);
    }
    void TearDown() override
    {
        setMrzOcrLogSink(nullptr);
        setMrzToday(nullptr);
        ClearOcrState();
    }
};

// An 18-digit identity number: 6 digits of region, the birth date, 3 digits,
// and the MOD 11-2 check character.
std::string identityNumber(const std::string& birth)
{
    std::string id = "110105" + birth + "001";
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (id[i] - '0') * weights[i];
    const int c = (12 - sum % 11) % 11;
    return id + (c == 10 ? 'X' : static_cast<char>('0' + c));
}

const std::string kTd3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kTd3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

struct Case {
    const char* name;
    std::vector<std::string> rows;
    bool verdict;
    std::vector<std::string> text; // the text rows expected
};

} // namespace

TEST(MrzCharacterFixes, digit_and_letter_fixes)
{
    const std::string digitIn = "+@OABDGSUZ0123456789<CEX";
    const std::string digitOut = "000*******0123456789<CEX";
    const std::string letterIn = "+0125783469ABCOZ<";
    const std::string letterOut = "OO*****3469ABCOZ<";
    for (size_t i = 0; i < digitIn.size(); ++i)
        EXPECT_EQ(mrzDigitFix(digitIn[i]), digitOut[i]) << digitIn[i];
    for (size_t i = 0; i < letterIn.size(); ++i)
        EXPECT_EQ(mrzLetterFix(letterIn[i]), letterOut[i]) << letterIn[i];
}

TEST_F(MrzPostProcessTest, layouts_repairs_and_verdicts)
{
    std::string passportName = kTd3Line1;
    passportName[11] = '1';
    passportName[23] = '5';
    std::string passportNameFixed = kTd3Line1;
    passportNameFixed[11] = '*';
    passportNameFixed[23] = '*';

    std::string passportData = kTd3Line2;
    passportData.replace(10, 3, "UT0");   // letter fix: '0' -> 'O'
    passportData.replace(14, 2, "OS");    // digit fix: 'O' -> '0', 'S' -> '*'
    passportData[42] = 'O';
    std::string passportDataFixed = kTd3Line2;
    passportDataFixed.replace(14, 2, "0*");
    passportDataFixed[42] = '0';

    const std::string td3Single = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";

    const Case cases[] = {
        {"nine-thirty layout",
         {"AB1OS2X<<", "FA0B1O2S4<1234567890ABCDEFGHIJ", "ZHANG<<SAN<<0125<<<<<<<<<<<<<<"},
         true,
         {"AB10*2X<<", "FAOB*02*4<1234567890**C*EF*HIJ", "ZHANG<<SAN<<O***<<<<<<<<<<<<<<"}},
        {"nine digits", {"123456789"}, true, {"123456789"}},
        {"nine letters: a printed word, no zone", {"AUTHORITY"}, false, {"AUTHORITY"}},
        {"nine digits but one read as a letter", {"1234567O9"}, false, {"1234567O9"}},
        {"no rows", {}, false, {std::string(30, '*')}},
        {"short row", {"ABC"}, false, {pad("ABC", 30, '*')}},
        {"single row of 44 is never clean", {td3Single}, false, {td3Single}},
        {"44 and 6: the short row goes first", {td3Single, "ABCDEF"}, true, {"ABCDEF", td3Single}},
        {"eight-character code", {"AB123456"}, true, {"AB123456"}},
        {"eight characters, digit first", {"A1234567"}, false, {"A1234567"}},
        {"eight-character code on row 1; the verdict reads row 0",
         {"XY12", "AB123456"}, false, {"AB123456", ""}},
        {"passport name row with digits", {passportName, kTd3Line2}, false, {passportNameFixed, kTd3Line2}},
        {"passport data row", {kTd3Line1, passportData}, false, {kTd3Line1, passportDataFixed}},
        {"plus signs", {"+1+2<A+B<1+C<<+"}, true, {"+102<AOB<1+C<<+"}},
        {"'>' above the last row", {"ABCDE>GHIJ", "AB>DEFGHIJ"}, false, {"ABCDE*GHIJ", "AB>DEFGHIJ"}},
        {"'>' first in the last row", {"ABCDEFGHIJ", ">BCDEFGHIJ"}, false, {"ABCDEFGHIJ", "*BCDEFGHIJ"}},
        {"'>' later in the last row", {"ABCDEFGHIJ", "ABCDEFGHI>"}, true, {"ABCDEFGHIJ", "ABCDEFGHI>"}},
        {"'@' and '#' after the scan", {"AB@#CDEFGH12"}, true, {"AB0*CDEFGH12"}},
        {"a 9/30/30 zone whose first row starts with 'P' keeps its digits",
         {"P12O50AB<", "I<UTOD23145890<<<<<<<<<<<<<<<<", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"},
         true,
         {"P12O50AB<", "I<UTOD23145890<<<<<<<<<<<<<<<<", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"}},
        {"trailing filler", {"ABCDE<**<<*"}, true, {"ABCDE<<<<<<"}},
        {"a rejected last letter before the fillers stays", {"ABCDE*<<<<"}, false, {"ABCDE*<<<<"}},
        {"rejects after the last letter stay, rejects after a filler go", {"ABCDE**<*<<"}, false,
         {"ABCDE**<<<<"}},
        {"reject inside the text stays", {"AB*DE<<<<<"}, false, {"AB*DE<<<<<"}},
        {"row of 30 rejects", {std::string(30, '*')}, false, {std::string(30, '*')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows);
        EXPECT_EQ(PostProcessMrzText(), c.verdict);
        for (size_t r = 0; r < c.text.size(); ++r)
            EXPECT_EQ(text(static_cast<int>(r)), c.text[r]) << "row " << r;
    }
}

TEST_F(MrzPostProcessTest, eighteen_digit_identity_number)
{
    struct IdCase {
        const char* name;
        std::string row;
        bool verdict;
    };
    std::string letterInside = identityNumber("19491231");
    letterInside[3] = 'A';
    const IdCase cases[] = {
        {"the example number", "11010519491231002X", true},
        {"wrong check character", "110105194912310021", false},
        {"a letter among the digits", letterInside, false},
        {"today", identityNumber("20261213"), true},
        {"tomorrow", identityNumber("20261214"), false},
        {"next year", identityNumber("20270101"), false},
        {"a hundred years ago", identityNumber("19261231"), true},
        {"more than a hundred years ago", identityNumber("19251231"), false},
        {"29 February of a leap year", identityNumber("20000229"), true},
        {"29 February of 2024", identityNumber("20240229"), true},
        {"29 February of 1900", identityNumber("19000229"), false},
        {"29 February of 2023", identityNumber("20230229"), false},
        {"31 April", identityNumber("19800431"), false},
        {"month 13", identityNumber("19801301"), false},
        {"month 20", identityNumber("19802001"), false},
        {"day 32", identityNumber("19800132"), false},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        setRows({c.row});
        EXPECT_EQ(PostProcessMrzText(), c.verdict);
        EXPECT_EQ(text(0), c.row);
    }
}

TEST_F(MrzPostProcessTest, identity_number_date_follows_the_calendar)
{
    const std::string row = identityNumber("20261214");
    setRows({row});
    EXPECT_FALSE(PostProcessMrzText());
    const MrzDate later = {2026, 12, 14};
    setMrzToday(&later);
    setRows({row});
    EXPECT_TRUE(PostProcessMrzText());

    // In the current year the date must not be after today.
    const MrzDate midYear = {2026, 6, 15};
    setMrzToday(&midYear);
    for (const auto& [birth, verdict] : {std::pair{"20260615", true}, std::pair{"20260616", false},
                                         std::pair{"20260714", false}, std::pair{"20260514", true}}) {
        setRows({identityNumber(birth)});
        EXPECT_EQ(PostProcessMrzText(), verdict) << birth;
    }
}

TEST_F(MrzPostProcessTest, errors_are_logged_with_the_characters_read)
{
    setRows({"AB*DE<<<<<", "FGHIJ<<<<<"});
    EXPECT_FALSE(PostProcessMrzText());
    std::vector<std::pair<int, std::string>> expected;
    for (const char* row : {"AB*DE<<<<<", "FGHIJ<<<<<"}) {
        expected.emplace_back(1, "Errors: ");
        for (const char* c = row; *c; ++c)
            expected.emplace_back(0, std::string(1, *c));
    }
    expected.emplace_back(0, "\n");
    EXPECT_EQ(g_log, expected);
}

TEST_F(MrzPostProcessTest, twenty_rejects_are_not_logged_and_clean_text_closes_the_line)
{
    setRows({std::string(30, '*')});
    EXPECT_FALSE(PostProcessMrzText());
    EXPECT_EQ(g_log, (std::vector<std::pair<int, std::string>>{{0, "\n"}}));

    g_log.clear();
    setRows({"ABCDEFGHIJ"});
    EXPECT_TRUE(PostProcessMrzText());
    EXPECT_EQ(g_log, (std::vector<std::pair<int, std::string>>{{0, "\n"}}));
}

TEST_F(MrzPostProcessTest, rows_of_80_and_row_counts_above_20_are_bounded)
{
    std::vector<std::string> rows(20, std::string(80, 'A'));
    setRows(rows);
    g_MrzOcr.rowTable.rowCount = 25;
    EXPECT_TRUE(PostProcessMrzText());
    EXPECT_EQ(text(19), std::string(80, 'A'));
    EXPECT_TRUE(CheckFontOCRB());
    EXPECT_EQ(g_MrzOcr.rowTable.rowCount, 20);
    g_MrzOcr.rowTable.rowCount = 25;
    EXPECT_TRUE(CheckOCRBAlignment());
    EXPECT_EQ(g_MrzOcr.rowTable.rowCount, 20);

    // A count above 80 reads 80 boxes.
    g_MrzOcr.rowTable.counts[0] = 200;
    EXPECT_TRUE(PostProcessMrzText());
    EXPECT_EQ(text(0), std::string(80, 'A'));
}

TEST_F(MrzPostProcessTest, font_check_allows_a_tenth_of_rejects)
{
    struct FontCase {
        std::vector<std::string> rows;
        bool result;
    };
    const FontCase cases[] = {
        {{}, true},
        {{pad("***", 30, 'A')}, true},
        {{pad("****", 30, 'A')}, false},
        {{pad("***", 30, 'A'), pad("*", 30, 'A')}, true},
        {{pad("*", 9, 'A')}, false},
    };
    for (const FontCase& c : cases) {
        setRows(c.rows);
        for (size_t r = 0; r < c.rows.size(); ++r)
            std::memcpy(g_MrzOcr.text[r], c.rows[r].data(), c.rows[r].size());
        EXPECT_EQ(CheckFontOCRB(), c.result) << c.rows.size();
    }
}

TEST_F(MrzPostProcessTest, alignment_checks_pitch_and_rows)
{
    const std::string row = std::string(30, 'A');
    setRows({row, row, row});
    EXPECT_TRUE(CheckOCRBAlignment());

    setRows({"ABCD"});
    EXPECT_FALSE(CheckOCRBAlignment());

    // A gap of more than one and a half pitches.
    setRows({row, row});
    for (int i = 10; i < 30; ++i) {
        g_MrzOcr.rowTable.boxes[1][i].centreColumn += 20;
        g_MrzOcr.rowTable.boxes[1][i].left += 20;
        g_MrzOcr.rowTable.boxes[1][i].right += 20;
    }
    EXPECT_FALSE(CheckOCRBAlignment());

    // A box one column wide standing exactly on the centre of the box above.
    setRows({row, row});
    MrzCharBox& thin = g_MrzOcr.rowTable.boxes[1][3];
    thin.left = thin.right = g_MrzOcr.rowTable.boxes[0][3].centreColumn;
    EXPECT_FALSE(CheckOCRBAlignment());

    // A shorter row below passes; two shorter rows stack empty boxes, which fail.
    setRows({row, "ABCDEFGHIJ"});
    EXPECT_TRUE(CheckOCRBAlignment());
    setRows({row, "ABCDEFGHIJ", "ABCDEFGHIJ"});
    EXPECT_FALSE(CheckOCRBAlignment());
}

// Printed words: two rows of the 6/10 layout (no check digit) whose boxes
// stand at an even pitch but for a blank between words.
TEST_F(MrzPostProcessTest, rows_with_a_gap_between_words_are_not_evenly_spaced)
{
    const struct {
        int row;        // the row that gets the gap (-1: none)
        int from;       // boxes from here on move right
        int shift;      // by this many columns
        bool even;
    } cases[] = {
        {-1, 0, 0, true},   // a zone
        {0, 3, 25, false},  // "PES SUE": a blank of one pitch
        {1, 6, 25, false},  // "NUMBER NORT"
        {1, 6, 12, true},   // half a pitch more: within one and a half
        {1, 6, 13, false},  // just beyond
        {1, 9, 25, false},  // a last box apart from the rest
    };
    for (const auto& c : cases) {
        setRows({"PESSUE", "NUMBERNORT"});
        if (c.row >= 0)
            for (int i = c.from; i < g_MrzOcr.rowTable.counts[c.row]; ++i)
                g_MrzOcr.rowTable.boxes[c.row][i].centreColumn += c.shift;
        EXPECT_EQ(MrzRowsEvenlySpaced(), c.even) << c.row << " " << c.from << " " << c.shift;
    }
    setRows({"AB", "C"}); // too few boxes to measure a pitch
    EXPECT_TRUE(MrzRowsEvenlySpaced());
    setRows({});
    EXPECT_TRUE(MrzRowsEvenlySpaced());
}

TEST_F(MrzPostProcessTest, clear_empties_text_and_row_table)
{
    setRows({kTd3Line1, kTd3Line2});
    PostProcessMrzText();
    ClearOcrState();
    EXPECT_EQ(g_MrzOcr.rowTable.rowCount, 0);
    EXPECT_EQ(g_MrzOcr.rowTable.counts[0], 0);
    EXPECT_EQ(g_MrzOcr.rowTable.boxes[1][43].character, 0);
    EXPECT_EQ(text(0), "");
    EXPECT_EQ(text(1), "");
}

// Characters read in doubt: each case marks boxes of a zone with the
// characters nearly read instead, or a rejected box ('*' in the rows) with the
// character nearest to it, and tells what the text holds after
// post-processing and whether the decode driver would report the zone (the
// verdict, a valid format, no reject in the text).
TEST_F(MrzPostProcessTest, doubtful_characters_stand_only_where_the_format_settles_them)
{
    struct Doubt {
        int row;
        int position;
        const char* rivals;
        char nearest = 0;
        bool nearlyRead = false; // a reject whose rivals are all else it may be
    };
    struct DoubtCase {
        const char* name;
        std::vector<std::string> rows;
        std::vector<Doubt> doubts;
        std::vector<std::string> text;
        bool reported;
    };
    std::string td3BadBirthCheck = kTd3[1];
    td3BadBirthCheck[19] = '3';
    std::string td1BadBirthCheck = kTd1[1];
    td1BadBirthCheck[6] = '3';
    std::string td3ZeroReadOh = kTd3[1];
    td3ZeroReadOh[15] = 'O'; // the '0' of the month 08, read as 'O'
    // A one-line zone of 30 whose check digit follows the fillers.
    const std::string oneLine = "D1D231458907<<UTO<<<<<<<<<<<<";
    const char oneLineCheck = icaoCheckDigit(oneLine);
    const std::string nineThirty1 = "I<UTOD23145890<<<<<<<<<<<<<<<<";
    const std::string nineThirty2 = "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
    auto with = [](std::string row, int position, char c) {
        row[static_cast<size_t>(position)] = c;
        return row;
    };
    // A passport whose document number holds an 'O' (L898902O3): its check
    // digit and the composite computed here.
    std::string td3DocumentOh = with(kTd3[1], 7, 'O');
    td3DocumentOh[9] = icaoCheckDigit(td3DocumentOh.substr(0, 9));
    td3DocumentOh[43] =
        icaoCheckDigit(td3DocumentOh.substr(0, 10) + td3DocumentOh.substr(13, 7) + td3DocumentOh.substr(21, 22));
    // A card whose document number is 000000003: its check digit and the
    // composite computed here.
    std::vector<std::string> card = kTd1;
    card[0] = "I<UTO000000003" + std::string(1, icaoCheckDigit("000000003")) + std::string(15, '<');
    card[1] = card[1].substr(0, 29) +
              icaoCheckDigit(card[0].substr(5, 25) + card[1].substr(0, 7) + card[1].substr(8, 7) + card[1].substr(18, 11));
    // A card whose optional data holds digits (the '0' of line 1, position
    // 19, among them) that only the composite covers.
    std::vector<std::string> cardOptionalZero = kTd1;
    cardOptionalZero[0] = kTd1[0].substr(0, 15) + "<00000023T<<<<<";
    cardOptionalZero[1] = cardOptionalZero[1].substr(0, 29) +
                          icaoCheckDigit(cardOptionalZero[0].substr(5, 25) + cardOptionalZero[1].substr(0, 7) +
                                         cardOptionalZero[1].substr(8, 7) + cardOptionalZero[1].substr(18, 11));
    const std::vector<std::string> cardOptionalReject = {with(cardOptionalZero[0], 19, '*'), cardOptionalZero[1],
                                                         cardOptionalZero[2]};
    // Two rejects under one check and no other: the birth date's '0' (08) and
    // the expiry's '0' (120415).
    const std::vector<std::string> td3TwoRejects = {kTd3[0], with(with(kTd3[1], 15, '*'), 23, '*')};
    // A visa expiring 961211, whose check digit is 0.
    const std::string mrvCheckZero = kMrvA[1].substr(0, 21) + "9612110" + kMrvA[1].substr(28);
    const DoubtCase cases[] = {
        {"no doubt", kTd3, {}, kTd3, true},
        {"a letter of the name with a letter as rival", kTd3, {{0, 5, "F"}}, {with(kTd3[0], 5, '*'), kTd3[1]}, false},
        {"an 'O' of the name with '0' as rival: names hold no digits", kTd3, {{0, 11, "0"}}, kTd3, true},
        {"a letter of the issuing state", kTd3, {{0, 2, "V"}}, {with(kTd3[0], 2, '*'), kTd3[1]}, false},
        {"the sex", kTd3, {{1, 20, "M"}}, {kTd3[0], with(kTd3[1], 20, '*')}, false},
        {"a digit of the birth date under its check and the composite", kTd3, {{1, 13, "1"}}, kTd3, true},
        {"a '0' of the birth date read 'O' and fixed back to '0'", {kTd3[0], td3ZeroReadOh}, {{1, 15, "0"}}, kTd3,
         true},
        {"a digit of the birth date under a check that fails", {kTd3[0], td3BadBirthCheck}, {{1, 13, "1"}},
         {kTd3[0], with(td3BadBirthCheck, 13, '*')}, false},
        {"two doubtful characters under one check, each other reading failing it", kTd3, {{1, 1, "B"}, {1, 5, "O"}},
         kTd3, true},
        {"two doubtful characters whose misreads cancel in every check", kTd3, {{1, 3, "9"}, {1, 4, "A"}},
         {kTd3[0], with(with(kTd3[1], 3, '*'), 4, '*')}, false},
        {"three zeros of a document number, each perhaps an 'O', told apart by the checks", card,
         {{0, 6, "O"}, {0, 7, "O"}, {0, 9, "O"}}, card, true},
        {"four zeros of a document number: 'O's at weights 7 and 3 together add 240; the one at weight 1 is "
         "a '0' whatever the others are",
         card, {{0, 5, "O"}, {0, 6, "O"}, {0, 7, "O"}, {0, 9, "O"}},
         {with(with(with(card[0], 5, '*'), 6, '*'), 9, '*'), card[1], card[2]}, false},
        {"a rejected digit of the birth date named by its check and the composite",
         {kTd3[0], with(kTd3[1], 15, '*')}, {{1, 15, "", '0'}}, kTd3, true},
        {"a rejected digit whose nearest character the checks do not name",
         {kTd3[0], with(kTd3[1], 15, '*')}, {{1, 15, "", '6'}}, {kTd3[0], with(kTd3[1], 15, '*')}, false},
        {"a rejected check digit of value 0, '0' nearest: a '<' passes the sum too, but not after a date",
         {kMrvA[0], with(mrvCheckZero, 27, '*')}, {{1, 27, "", '0'}}, {kMrvA[0], mrvCheckZero}, true},
        {"a rejected composite check digit of value 0, '0' nearest: no '<' checks the composite's text",
         {kTd3[0], with(kTd3[1], 43, '*')}, {{1, 43, "", '0'}}, kTd3, true},
        {"a rejected digit without a nearest character", {kTd3[0], with(kTd3[1], 15, '*')}, {},
         {kTd3[0], with(kTd3[1], 15, '*')}, false},
        {"a rejected '0' of a document number: 'A', 'K' and 'U' weigh alike",
         {kTd3[0], with(kTd3[1], 5, '*')}, {{1, 5, "", '0'}}, {kTd3[0], with(kTd3[1], 5, '*')}, false},
        {"a rejected '0' of a document number nearly read, 'Q' the only other near: the checks name '0'",
         {kTd3[0], with(kTd3[1], 5, '*')}, {{1, 5, "Q", '0', true}}, kTd3, true},
        {"a rejected '0' of a document number nearly read alone, nothing else near: the checks name '0'",
         {kTd3[0], with(kTd3[1], 5, '*')}, {{1, 5, "", '0', true}}, kTd3, true},
        {"a rejected 'O' of a document number nearly read alone as '0': the checks name its look-alike, not it",
         {kTd3[0], with(td3DocumentOh, 7, '*')}, {{1, 7, "", '0', true}}, {kTd3[0], with(td3DocumentOh, 7, '*')},
         false},
        {"a rejected '0' of a document number nearly read, 'A' near too: they weigh alike",
         {kTd3[0], with(kTd3[1], 5, '*')}, {{1, 5, "AQ", '0', true}}, {kTd3[0], with(kTd3[1], 5, '*')}, false},
        {"a rejected letter of the name nearly read: no check covers it", {with(kTd3[0], 5, '*'), kTd3[1]},
         {{0, 5, "", 'E', true}}, {with(kTd3[0], 5, '*'), kTd3[1]}, false},
        {"two rejected digits under their own checks and the composite", td3TwoRejects,
         {{1, 15, "", '0'}, {1, 23, "", '0'}}, kTd3, true},
        {"two rejected '1's of one expiry date nearly read, 'I' the other: the field allows '1' beside a reject",
         {kTd3[0], with(with(kTd3[1], 21, '*'), 25, '*')}, {{1, 21, "I", '1', true}, {1, 25, "I", '1', true}}, kTd3,
         true},
        {"a rejected '1' of a document number nearly read, 'I' the other: the checks name '1'",
         {with(kTd1[0], 8, '*'), kTd1[1], kTd1[2]}, {{0, 8, "I", '1', true}}, kTd1, true},
        {"a '0' of a document number taken as 'G' by its wider limit, '0' nearer: the checks name '0'",
         {kTd3[0], with(kTd3[1], 5, 'G')}, {{1, 5, "0", '0'}}, kTd3, true},
        {"a '0' of a document number read 'G' with '0' a rival only: the reading as made fails, the checks name "
         "the rival",
         {kTd3[0], with(kTd3[1], 5, 'G')}, {{1, 5, "0"}}, kTd3, true},
        {"a '0' of a document number read 'G' with '0' a rival only, its check digit misprinted: neither holds",
         {kTd3[0], with(with(kTd3[1], 5, 'G'), 9, '7')}, {{1, 5, "0"}},
         {kTd3[0], with(with(kTd3[1], 5, '*'), 9, '7')}, false},
        {"a '0' taken by its wider limit, 'G' nearer: the checks name the answer", kTd3, {{1, 5, "G", 'G'}}, kTd3,
         true},
        {"a '0' of a passport's birth date taken as 'G' by its wider limit, '0' nearer: the digit fix leaves it to "
         "the checks, which name '0'",
         {kTd3[0], with(kTd3[1], 15, 'G')}, {{1, 15, "0", '0'}}, kTd3, true},
        {"a '0' of a passport's birth date read 'G' with '0' its only digit rival: the date takes the rival",
         {kTd3[0], with(kTd3[1], 15, 'G')}, {{1, 15, "0"}}, kTd3, true},
        {"the rival a passport's birth date takes for a 'G' still answers to its check",
         {kTd3[0], with(td3BadBirthCheck, 15, 'G')}, {{1, 15, "0"}}, {kTd3[0], td3BadBirthCheck}, false},
        {"a passport's birth date read 'G' with '6' and '0' as rivals, '0' nearer: the checks name '0'",
         {kTd3[0], with(kTd3[1], 15, 'G')}, {{1, 15, "60", '0'}}, kTd3, true},
        {"a 'G' of a passport's expiry read in doubt with letters only is rejected by the digit fix",
         {kTd3[0], with(kTd3[1], 23, 'G')}, {{1, 23, "C"}}, {kTd3[0], with(kTd3[1], 23, '*')}, false},
        {"a 'G' of a passport's expiry read without doubt is rejected by the digit fix",
         {kTd3[0], with(kTd3[1], 23, 'G')}, {}, {kTd3[0], with(kTd3[1], 23, '*')}, false},
        {"an '8' taken by its wider limit, 'S' nearer: 28 and 8 weigh alike, neither is named alone", kTd3,
         {{1, 1, "S", 'S'}}, {kTd3[0], with(kTd3[1], 1, '*')}, false},
        {"a letter of the name taken by its wider limit, another nearer: no check covers it", kTd3,
         {{0, 5, "F", 'F'}}, {with(kTd3[0], 5, '*'), kTd3[1]}, false},
        {"a doubtful digit beside a reject of its date that nothing settles stands as read",
         {kTd3[0], with(kTd3[1], 15, '*')}, {{1, 14, "1"}}, {kTd3[0], with(kTd3[1], 15, '*')}, false},
        {"an expiry's check digit its field's check names, beside a reject of the optional data that 'A', 'K' "
         "and 'U' leave open under the composite: the digit stands, the reject stays",
         cardOptionalReject, {{0, 19, "", '0'}, {1, 14, "4"}}, cardOptionalReject, false},
        {"the same, the reject nearly read with 'O' the other: the checks name both", cardOptionalReject,
         {{0, 19, "O", '0', true}, {1, 14, "4"}}, cardOptionalZero, true},
        {"a rejected digit its date's check names, beside two doubtful digits of the date whose misreads cancel in "
         "every check: the reject stays, the digits stand as read",
         {kTd1[0], with(kTd1[1], 1, '*'), kTd1[2]}, {{1, 1, "", '4'}, {1, 0, "8"}, {1, 3, "7"}},
         {kTd1[0], with(kTd1[1], 1, '*'), kTd1[2]}, false},
        {"a rejected digit under the composite with another reject not known",
         td3TwoRejects, {{1, 15, "", '0'}}, td3TwoRejects, false},
        {"a rejected letter of the name: no check covers it", {with(kTd3[0], 5, '*'), kTd3[1]}, {{0, 5, "", 'E'}},
         {with(kTd3[0], 5, '*'), kTd3[1]}, false},
        {"'8' with 'S' as rival: 28 and 8 weigh alike in every sum", kTd3, {{1, 1, "S"}},
         {kTd3[0], with(kTd3[1], 1, '*')}, false},
        {"a rival the field does not allow is no alternative", kTd3, {{1, 15, "TD"}}, kTd3, true},
        {"optional data without check digit (visa)", kMrvA, {{1, 28, "G"}}, {kMrvA[0], with(kMrvA[1], 28, '*')},
         false},
        {"a '0' of a visa's name with 'Q' its only rival: the 'O' it looks like may stand there as well",
         {with(kMrvB[0], 11, '0'), kMrvB[1]}, {{0, 11, "Q"}}, {with(kMrvB[0], 11, '*'), kMrvB[1]}, false},
        {"a '0' of a passport's name with 'D' its only rival: the letter fix makes it the 'O' it looks like, which "
         "stays in doubt with the 'D'",
         {with(kTd3[0], 4, '0'), kTd3[1]}, {{0, 4, "D"}}, {with(kTd3[0], 4, '*'), kTd3[1]}, false},
        {"a 'D' of a card's document code in doubt with '0': the 'O' the '0' looks like may stand there as well",
         {with(kTd1[0], 1, 'D'), kTd1[1], kTd1[2]}, {{0, 1, "0"}}, {with(kTd1[0], 1, '*'), kTd1[1], kTd1[2]}, false},
        {"a 'D' of a visa's name in doubt with '0': the 'O' the '0' looks like may stand there as well",
         {with(kMrvB[0], 11, 'D'), kMrvB[1]}, {{0, 11, "0"}}, {with(kMrvB[0], 11, '*'), kMrvB[1]}, false},
        {"a '0' of a card's nationality with 'D' its only rival: the 'O' it looks like may stand there as well",
         {kTd1[0], with(kTd1[1], 17, '0'), kTd1[2]}, {{1, 17, "D"}}, {kTd1[0], with(kTd1[1], 17, '*'), kTd1[2]},
         false},
        {"a '0' of a visa's name with 'O' its only rival: the field takes the rival", {with(kMrvB[0], 11, '0'),
         kMrvB[1]}, {{0, 11, "O"}}, kMrvB, true},
        {"a 'G' of a visa's name taken by its wider limit, '0' nearer: the 'O' that the '0' looks like may stand "
         "there as well",
         {with(kMrvB[0], 11, 'G'), kMrvB[1]}, {{0, 11, "0", '0'}}, {with(kMrvB[0], 11, '*'), kMrvB[1]}, false},
        {"a 9/30/30 zone has no check digits", {"AB12345<<", nineThirty1, nineThirty2}, {{0, 2, "I"}},
         {"AB*2345<<", nineThirty1, nineThirty2}, false},
        {"a 9/30/30 name holds no digits", {"AB12345<<", nineThirty1, nineThirty2}, {{2, 7, "4"}},
         {"AB12345<<", nineThirty1, nineThirty2}, true},
        {"a 9/30/30 name's letter in doubt with '0': the 'O' the '0' looks like may stand there",
         {"AB12345<<", nineThirty1, nineThirty2}, {{2, 7, "0"}}, {"AB12345<<", nineThirty1, with(nineThirty2, 7, '*')},
         false},
        {"a '0' in a 9/30/30 name with 'O' as rival: the field takes the rival", {"AB12345<<", nineThirty1,
         with(nineThirty2, 6, '0')}, {{2, 6, "O"}}, {"AB12345<<", nineThirty1, nineThirty2}, true},
        {"an 'O' in a card's birth date with '0' as rival: the field takes the rival",
         {kTd1[0], with(kTd1[1], 2, 'O'), kTd1[2]}, {{1, 2, "0"}}, kTd1, true},
        {"an 'O' in a card's birth date in doubt with 'Q', beside a rejected digit of the date: the field takes "
         "the '0' the 'O' looks like, and the checks name the reject's nearest",
         {kTd1[0], with(with(kTd1[1], 2, 'O'), 4, '*'), kTd1[2]}, {{1, 2, "Q"}, {1, 4, "", '1'}}, kTd1, true},
        {"an 'O' in a card's birth date in doubt with 'Q', its check misprinted: the '0' it looks like answers to "
         "the check",
         {kTd1[0], with(td1BadBirthCheck, 2, 'O'), kTd1[2]}, {{1, 2, "Q"}}, {kTd1[0], td1BadBirthCheck, kTd1[2]},
         false},
        {"two 'O's of a visa's birth date, each in doubt with '0': neither keeps the other's '0' out",
         {kMrvA[0], with(with(kMrvA[1], 14, 'O'), 17, 'O')}, {{1, 14, "0"}, {1, 17, "0"}}, kMrvA, true},
        {"the rival a birth date takes still answers to its check", {kTd1[0], with(td1BadBirthCheck, 2, 'O'), kTd1[2]},
         {{1, 2, "0"}}, {kTd1[0], td1BadBirthCheck, kTd1[2]}, false},
        {"an 'O' read without doubt in a card's birth date: only digits stand there",
         {kTd1[0], with(kTd1[1], 2, 'O'), kTd1[2]}, {}, kTd1, true},
        {"an 'O' read without doubt in a card's birth date whose check fails with '0' too stays",
         {kTd1[0], with(td1BadBirthCheck, 2, 'O'), kTd1[2]}, {}, {kTd1[0], with(td1BadBirthCheck, 2, 'O'), kTd1[2]},
         false},
        {"'O's read without doubt in a card's birth and expiry dates: the composite holds with both '0'",
         {kTd1[0], with(with(kTd1[1], 2, 'O'), 10, 'O'), kTd1[2]}, {}, kTd1, true},
        {"an 'O' read without doubt in a card's document number: letters stand there too",
         {with(kTd1[0], 13, 'O'), kTd1[1], kTd1[2]}, {}, {with(kTd1[0], 13, 'O'), kTd1[1], kTd1[2]}, false},
        {"a check digit after the fillers nearly read as a digit is no filler: the check names it",
         {oneLine + "*"}, {{0, 29, "", oneLineCheck, true}}, {oneLine + oneLineCheck}, true},
        {"a reject after the fillers not nearly read is a filler", {oneLine + "*"}, {{0, 29, "", oneLineCheck}},
         {oneLine + "<"}, false},
        {"a row of nine digits has no check digit", {"123456789"}, {{0, 3, "A"}}, {"123*56789"}, false},
        {"a zone that fits no format", {"ABCDEFGHIJ"}, {{0, 0, "B"}}, {"*BCDEFGHIJ"}, false},
    };
    for (const DoubtCase& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows);
        for (const Doubt& d : c.doubts) {
            MrzCharBox& box = g_MrzOcr.rowTable.boxes[d.row][d.position];
            std::memcpy(box.rivals, d.rivals, std::min(std::strlen(d.rivals), sizeof(MrzCharBox::rivals)));
            box.nearest = static_cast<uint8_t>(d.nearest);
            box.nearlyRead = d.nearlyRead;
        }
        const bool verdict = PostProcessMrzText();
        for (size_t r = 0; r < c.text.size(); ++r)
            EXPECT_EQ(text(static_cast<int>(r)), c.text[r]) << "row " << r;
        const int rows = static_cast<int>(c.rows.size());
        bool rejects = false;
        for (int r = 0; r < rows; ++r)
            rejects = rejects || text(r).find('*') != std::string::npos;
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, rows) && !rejects, c.reported);
    }
}

// A '0' or an 'O' in doubt where no check covers it (the document number of a
// 9/30/30 zone) against the zone's own glyphs: those the format names (the
// zeros of its birth date, the 'O's of its issuing state and name) or those
// read without doubt in the document number, where both may stand (zeros at
// positions 7 and 8, an 'O' at 9). It stands where the nearest of them is of
// its own reading by half the squared distance of the other's. Features are
// made up: only their distances matter (large enough that the weights' units
// do not round them away).
TEST_F(MrzPostProcessTest, a_zero_or_oh_without_check_is_told_by_the_zone_s_own_glyphs)
{
    const std::vector<std::string> zone = {"AB12345<<", "I<UTOD23145890<<<<<800101<<<<<",
                                           "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    const int prototype = 1; // any prototype of the installed tables: its weights
    enum Glyphs { kNamed, kReadInTheNumber, kInDoubtInTheNumber };
    struct Case {
        const char* name;
        char read;     // at the document number's last place (row 1, position 13)
        int zeroAt;    // the zone's zeros' first feature
        int ohAt;      // the zone's 'O's first feature; 0: no 'O' glyph in the zone
        Glyphs glyphs; // which of the zone's glyphs
        bool stands;
    } cases[] = {
        {"a '0' near the zone's zeros and far from its 'O's", '0', 1000, 20000, kNamed, true},
        {"an 'O' near the zone's 'O's and far from its zeros", 'O', 20000, 1000, kNamed, true},
        {"a '0' near the zone's 'O's", '0', 20000, 1000, kNamed, false},
        {"a '0' nearer its own by more than the margin", '0', 6000, 10000, kNamed, true},
        {"a '0' between the two, not plainly nearer its own", '0', 8000, 10000, kNamed, false},
        {"a '0' in a zone without a named 'O'", '0', 1000, 0, kNamed, false},
        {"a '0' near the zeros read without doubt where letters may stand too", '0', 1000, 20000, kReadInTheNumber,
         true},
        {"an 'O' near the 'O' read without doubt there", 'O', 20000, 1000, kReadInTheNumber, true},
        {"a '0' near the 'O' read without doubt there", '0', 20000, 1000, kReadInTheNumber, false},
        {"the glyphs there read in doubt tell nothing", '0', 1000, 20000, kInDoubtInTheNumber, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = zone;
        rows[1][13] = c.read;
        if (c.glyphs != kNamed) {
            rows[1][7] = '0';
            rows[1][8] = '0';
            rows[1][9] = 'O';
        }
        setRows(rows);
        MrzCharBox& box = g_MrzOcr.rowTable.boxes[1][13];
        box.rivals[0] = c.read == '0' ? 'O' : '0';
        if (c.glyphs == kInDoubtInTheNumber)
            for (int position : {7, 8, 9})
                g_MrzOcr.rowTable.boxes[1][position].rivals[0] = rows[1][position] == '0' ? 'O' : '0';
        // The zone's zeros and 'O's: row and position.
        const std::vector<std::pair<int, int>> zeros =
            c.glyphs == kNamed ? std::vector<std::pair<int, int>>{{1, 20}, {1, 21}, {1, 23}}
                               : std::vector<std::pair<int, int>>{{1, 7}, {1, 8}};
        const std::vector<std::pair<int, int>> ohs =
            c.glyphs == kNamed ? std::vector<std::pair<int, int>>{{1, 4}, {2, 6}} : std::vector<std::pair<int, int>>{{1, 9}};
        int32_t features[kMrzFeatureCount] = {};
        SetMrzZeroOrOhGlyph(1, 13, features, prototype);
        features[0] = c.zeroAt;
        for (const auto& [row, position] : zeros)
            SetMrzZeroOrOhGlyph(row, position, features, prototype);
        if (c.ohAt != 0) {
            features[0] = c.ohAt;
            for (const auto& [row, position] : ohs)
                SetMrzZeroOrOhGlyph(row, position, features, prototype);
        }
        PostProcessMrzText();
        EXPECT_EQ(text(1)[13], c.stands ? c.read : '*');
    }
}

// Round doubts and rejects against the zone's own glyphs: the zeros of its
// dates (first feature zeroAt) and the 'O's of its issuing state and name
// (ohAt; 0: none), and glyphs read without doubt as other characters (each
// with its own first feature). A reject nearly read as '0' that may be
// nothing but a '0' or an 'O' where it stands is given back where no check
// covers it (a 9/30/30 zone's birth date or document number) when its glyph
// lies, in squares, at most half as far from the zone's zeros as from its
// 'O's; where its rivals there include 'Q', of which the zone holds no
// glyph, it stays refused. A 'Q' of a name
// in doubt with 'G' (no check tells the two apart) stands where the zone's
// 'Q's tell it from its 'G's; a 'D' of a name taken by its wider limit, an
// 'O''s prototype nearer, is the 'O' where the zone's 'O's tell it from its
// 'D's and zeros, and stands where its 'D's tell it. A document number's
// 'U' taken by its wider limit, a '0''s prototype nearer, which no check
// tells from the '0' (30 and 0), is the '0' where the zone's zeros tell it
// from its 'U's, and stands where its 'U's tell it. Under a check the glyphs tell such doubts one by one
// before the checks are asked: two zeros of a card's document number in
// doubt with 'O', at weights 7 and 3, cancel in its check (both 'O' adds
// 240) and stand only where the glyphs tell them, or one of them, which
// leaves the other to the check. Each doubt's glyph has its own first
// feature; the rest are 0.
TEST_F(MrzPostProcessTest, round_doubts_and_rejects_are_told_by_the_zone_s_glyphs)
{
    const int prototype = 1; // any prototype of the installed tables: its weights
    struct Glyph {
        int row;
        int position;
        int32_t at; // the glyph's first feature
    };
    struct Doubt {
        int row;
        int position;
        char read; // '*': a reject nearly read as '0'
        const char* rivals;
        int32_t at;
        char nearer = 0; // a character whose prototype lies nearer than the one read by
    };
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<Doubt> doubts;
        std::vector<std::pair<int, int>> zeros; // the zone's named zeros
        std::vector<std::pair<int, int>> ohs;   // its named 'O's
        int32_t zeroAt;
        int32_t ohAt;
        std::vector<std::string> text;
        std::vector<Glyph> others = {}; // read without doubt as other characters
    };
    const std::vector<std::string> nineThirty = {"AB12345<<", "I<UTOD23145890<<<<<800101<<<<<",
                                                 "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    const std::vector<std::pair<int, int>> nineThirtyZeros = {{1, 20}, {1, 23}};
    const std::vector<std::pair<int, int>> nineThirtyOhs = {{1, 4}, {2, 6}};
    auto with = [](std::vector<std::string> rows, int row, int position, char c) {
        rows[static_cast<size_t>(row)][static_cast<size_t>(position)] = c;
        return rows;
    };
    // A name that holds a 'Q' (position 21, in doubt), another 'Q' (22) and
    // a 'G' (23), or a 'D' (21).
    std::vector<std::string> roundName = nineThirty;
    roundName[2] = "ERIKSSON<<ANNA<MARIA<QQG<<<<<<";
    const std::vector<std::string> dName = with(roundName, 2, 21, 'D');
    const std::vector<std::string> ohName = with(roundName, 2, 21, 'O');
    // A card whose document number is 000000003: its check digit and the
    // composite computed here.
    std::vector<std::string> card = kTd1;
    card[0] = "I<UTO000000003" + std::string(1, icaoCheckDigit("000000003")) + std::string(15, '<');
    card[1] = card[1].substr(0, 29) +
              icaoCheckDigit(card[0].substr(5, 25) + card[1].substr(0, 7) + card[1].substr(8, 7) + card[1].substr(18, 11));
    const std::vector<std::pair<int, int>> cardZeros = {{1, 2}, {1, 10}};
    const std::vector<std::pair<int, int>> cardOhs = {{0, 4}, {1, 17}, {2, 6}};
    const std::vector<std::string> cardBothRefused = with(with(card, 0, 5, '*'), 0, 6, '*');
    // Its third zero read 'U' (30 and 0 alike to every check); the zone's
    // 'U' glyph is its issuing state's.
    const std::vector<std::string> cardU = with(card, 0, 7, 'U');
    const Case cases[] = {
        {"a date's reject near the zeros", with(nineThirty, 1, 21, '*'), {{1, 21, '*', "OQ", 0}}, nineThirtyZeros,
         nineThirtyOhs, 1000, 20000, nineThirty},
        {"a date's reject near the 'O's", with(nineThirty, 1, 21, '*'), {{1, 21, '*', "OQ", 0}}, nineThirtyZeros,
         nineThirtyOhs, 20000, 1000, with(nineThirty, 1, 21, '*')},
        {"a date's reject not plainly nearer the zeros", with(nineThirty, 1, 21, '*'), {{1, 21, '*', "OQ", 0}},
         nineThirtyZeros, nineThirtyOhs, 8000, 10000, with(nineThirty, 1, 21, '*')},
        {"a date's reject in a zone without an 'O'", with(nineThirty, 1, 21, '*'), {{1, 21, '*', "OQ", 0}},
         nineThirtyZeros, {}, 1000, 0, with(nineThirty, 1, 21, '*')},
        {"a document number's reject, 'O' its rival", with(nineThirty, 1, 13, '*'), {{1, 13, '*', "O", 0}},
         nineThirtyZeros, nineThirtyOhs, 1000, 20000, nineThirty},
        {"a document number's reject that may be a 'Q', the zone holding none", with(nineThirty, 1, 13, '*'), {{1, 13, '*', "OQ", 0}},
         nineThirtyZeros, nineThirtyOhs, 1000, 20000, with(nineThirty, 1, 13, '*')},
        {"a name's 'Q' in doubt with 'G', near the zone's 'Q's", roundName, {{2, 21, 'Q', "G", 0}}, nineThirtyZeros,
         nineThirtyOhs, 20000, 20000, roundName, {{2, 22, 1000}, {2, 23, 20000}}},
        {"a name's 'Q' in doubt with 'G', near the zone's 'G's", roundName, {{2, 21, 'Q', "G", 0}}, nineThirtyZeros,
         nineThirtyOhs, 20000, 20000, with(roundName, 2, 21, '*'), {{2, 22, 20000}, {2, 23, 1000}}},
        {"a name's 'Q' in doubt with 'G' in a zone without a 'G'", with(roundName, 2, 23, 'U'), {{2, 21, 'Q', "G", 0}},
         nineThirtyZeros, nineThirtyOhs, 20000, 20000, with(with(roundName, 2, 23, 'U'), 2, 21, '*'),
         {{2, 22, 1000}, {2, 23, 20000}}},
        {"a name's 'D', an 'O' nearer, near the zone's 'O's", dName, {{2, 21, 'D', "O", 0, 'O'}}, nineThirtyZeros,
         nineThirtyOhs, 20000, 1000, ohName, {{1, 5, 20000}}},
        {"a name's 'D', an 'O' nearer, near the zone's 'D's", dName, {{2, 21, 'D', "O", 0, 'O'}}, nineThirtyZeros,
         nineThirtyOhs, 20000, 20000, dName, {{1, 5, 1000}}},
        {"a name's 'D', an 'O' nearer, between the zone's 'D's and 'O's", dName, {{2, 21, 'D', "O", 0, 'O'}},
         nineThirtyZeros, nineThirtyOhs, 20000, 10500, with(dName, 2, 21, '*'), {{1, 5, 10500}}},
        {"two zeros under one check, both told", card, {{0, 5, '0', "O", 0}, {0, 6, '0', "O", 0}}, cardZeros, cardOhs,
         1000, 20000, card},
        {"two zeros under one check, one told", card, {{0, 5, '0', "O", 0}, {0, 6, '0', "O", 10500}}, cardZeros,
         cardOhs, 1000, 20000, card},
        {"two zeros under one check, neither told", card, {{0, 5, '0', "O", 10500}, {0, 6, '0', "O", 10500}},
         cardZeros, cardOhs, 1000, 20000, cardBothRefused},
        {"two zeros under one check in a zone without an 'O'", card, {{0, 5, '0', "O", 0}, {0, 6, '0', "O", 0}},
         cardZeros, {}, 1000, 0, cardBothRefused},
        {"a zero read 'U', a '0' nearer, near the zone's zeros", cardU, {{0, 7, 'U', "0", 0, '0'}}, cardZeros, cardOhs,
         1000, 20000, card, {{0, 2, 20000}}},
        {"a zero read 'U', a '0' nearer, near the zone's 'U's", cardU, {{0, 7, 'U', "0", 0, '0'}}, cardZeros, cardOhs,
         20000, 20000, cardU, {{0, 2, 1000}}},
        {"a zero read 'U', a '0' nearer, between the zone's zeros and 'U's", cardU, {{0, 7, 'U', "0", 0, '0'}},
         cardZeros, cardOhs, 1000, 20000, with(card, 0, 7, '*'), {{0, 2, 1300}}},
        {"a zero read 'U', a '0' nearer, in a zone without a 'U' glyph", cardU, {{0, 7, 'U', "0", 0, '0'}},
         cardZeros, cardOhs, 1000, 20000, with(card, 0, 7, '*')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows);
        int32_t features[kMrzFeatureCount] = {};
        for (const Doubt& d : c.doubts) {
            MrzCharBox& box = g_MrzOcr.rowTable.boxes[d.row][d.position];
            std::memcpy(box.rivals, d.rivals, std::strlen(d.rivals));
            box.nearest = static_cast<uint8_t>(d.read == '*' ? '0' : d.nearer);
            box.nearlyRead = d.read == '*';
            features[0] = d.at;
            if (d.read == '0' || d.read == 'O' || d.read == '*')
                SetMrzZeroOrOhGlyph(d.row, d.position, features, prototype);
            else
                SetMrzSeenGlyph(d.row, d.position, features, prototype);
        }
        for (const Glyph& g : c.others) {
            features[0] = g.at;
            SetMrzSeenGlyph(g.row, g.position, features, prototype);
        }
        features[0] = c.zeroAt;
        for (const auto& [row, position] : c.zeros)
            SetMrzZeroOrOhGlyph(row, position, features, prototype);
        features[0] = c.ohAt;
        for (const auto& [row, position] : c.ohs)
            SetMrzZeroOrOhGlyph(row, position, features, prototype);
        PostProcessMrzText();
        for (size_t r = 0; r < c.text.size(); ++r)
            EXPECT_EQ(text(static_cast<int>(r)), c.text[r]) << "row " << r;
    }
}

// A reject every reading refused is told by the zone's own glyphs read
// without doubt (soft print enlarged from a small scan lies beyond every
// prototype and still next to the zone's glyphs of its character): it is
// the character whose glyph in the zone lies nearest, when that glyph holds
// it near (nearer than twice the glyph's own distance to its prototype) and
// every other character's glyph lies more than twice as far, in squares;
// and only where no character the zone holds no glyph of, and the position
// allows, has a prototype nearer to it than the told character's. A name's
// 'S' refused beside a sure 'S', and a document number's '8' beside a sure
// '8', which its check then holds; refused where the 'S' glyph lies too far
// from its own prototype to hold it near, where an 'R' glyph lies nearly as
// near, where a 'B' (no glyph in the zone) is nearer by the prototypes, and
// where the glyph told is a '9' the document number's check refuses. A
// name's bold filler, taken for a '(' (no zone's character), is told as the
// '<' beside it, unless no '<' prototype was measured; a glyph read by a '('
// prototype itself is told without one where every letter the zone shows no
// glyph of lies at least twice as far by the prototypes as that '(' does,
// the zone's glyphs still holding it near and apart. Every glyph differs
// from the reject's only in its first feature.
TEST_F(MrzPostProcessTest, a_reject_is_told_by_the_zone_s_own_glyphs)
{
    const int prototype = 1; // any prototype of the installed tables: its weights
    const int32_t* weights = mrzClassTables().prototypes[prototype].weights;
    int parenthesis = -1; // a prototype of '('
    for (int i = 0; i < mrzClassTables().prototypeCount && parenthesis < 0; ++i)
        if (mrzClassTables().prototypes[i].character == '(')
            parenthesis = i;
    ASSERT_GE(parenthesis, 0);
    const auto apart = [weights](int32_t at) {
        int32_t from[kMrzFeatureCount] = {}, to[kMrzFeatureCount] = {};
        to[0] = at;
        return MrzFeatureDistance(from, to, weights);
    };
    struct Glyph {
        int row;
        int position;
        int32_t at; // the glyph's first feature (the reject's is 0)
    };
    struct Case {
        const char* name;
        int row;
        int position;              // of the reject
        const char* prototypes;    // the characters whose prototypes were measured
        std::vector<uint32_t> near; // their distances
        std::vector<Glyph> glyphs; // read without doubt
        int32_t ownAt;             // each glyph's distance to its prototype: as far as a glyph at this
        bool told;                 // the reject given back as the zone's character
        bool foreign = false;      // its glyph read by a prototype of '(' (no zone's character)
    };
    const std::vector<std::string> zone = {kTd3Line1, kTd3Line2};
    // The name's 'S' (row 0, 9) beside its other 'S' (10), 'R' (6), 'A' (15),
    // its filler (13) beside another (14);
    // the document number's '8' (row 1, 1) beside its '9' (2), '8' (3), 'C'
    // (7) and the optional data's 'B' (36), the '8''s look-alike.
    const std::vector<Glyph> nameGlyphs = {{0, 10, 1000}, {0, 6, 3000}, {0, 15, 4000}};
    const Case cases[] = {
        {"a name's 'S' next to the zone's 'S'", 0, 9, "SB", {5000, 6000}, nameGlyphs, 1000, true},
        {"a name's 'S' beyond twice the 'S' glyph's own distance", 0, 9, "SB", {5000, 6000}, nameGlyphs, 600, false},
        {"a name's 'S' with an 'R' glyph nearly as near", 0, 9, "SB", {5000, 6000},
         {{0, 10, 1000}, {0, 6, 1300}, {0, 15, 4000}}, 1000, false},
        {"a name's 'S' that a 'B' no glyph shows lies nearer by the prototypes", 0, 9, "SB", {5000, 4000},
         nameGlyphs, 1000, false},
        {"a name's filler the prototypes took for a '(', next to the zone's fillers", 0, 13, "(<", {4000, 5000},
         {{0, 14, 1000}, {0, 6, 3000}, {0, 15, 4000}}, 1000, true},
        {"a name's filler whose every '<' prototype its gate shut", 0, 13, "(", {4000},
         {{0, 14, 1000}, {0, 6, 3000}, {0, 15, 4000}}, 1000, false},
        {"a name's filler read by a '(' prototype, every '<' prototype shut, alone with the '('", 0, 13, "(C",
         {4000, 9000}, {{0, 14, 1000}, {0, 6, 3000}, {0, 15, 4000}}, 1000, true, true},
        {"a name's filler read by a '(' prototype, a 'C' no glyph shows within twice the '(''s distance", 0, 13,
         "(C", {4000, 7000}, {{0, 14, 1000}, {0, 6, 3000}, {0, 15, 4000}}, 1000, false, true},
        {"a name's filler read by a '(' prototype, a 'C' no glyph shows nearer than the '<''s prototype", 0, 13,
         "(C<", {4000, 9000, 12000}, {{0, 14, 1000}, {0, 6, 3000}, {0, 15, 4000}}, 1000, true, true},
        {"a name's filler read by a '(' prototype, alone with it, an 'R' glyph nearly as near", 0, 13, "(C",
         {4000, 9000}, {{0, 14, 1000}, {0, 6, 1300}, {0, 15, 4000}}, 1000, false, true},
        {"a name's filler read by a '(' prototype, alone with it, beyond twice the '<' glyph's own distance", 0, 13,
         "(C", {4000, 9000}, {{0, 14, 1000}, {0, 6, 3000}, {0, 15, 4000}}, 600, false, true},
        {"a document number's '8' next to the zone's '8'", 1, 1, "89", {5000, 6000},
         {{1, 3, 1000}, {1, 2, 3000}, {1, 7, 4000}, {1, 36, 4500}}, 1000, true},
        {"a document number's '8' next to a '9' its check refuses", 1, 1, "89", {5000, 6000},
         {{1, 3, 3000}, {1, 2, 1000}, {1, 7, 4000}, {1, 36, 4500}}, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(zone);
        MrzCharBox& reject = g_MrzOcr.rowTable.boxes[c.row][c.position];
        const char truth = static_cast<char>(reject.character);
        reject.character = '*';
        reject.nearest = static_cast<uint8_t>(c.prototypes[0]);
        int32_t features[kMrzFeatureCount] = {};
        SetMrzSeenGlyph(c.row, c.position, features, c.foreign ? parenthesis : prototype, c.near[0]);
        SetMrzRejectPrototypeDistances(c.row, c.position, c.prototypes, c.near.data());
        for (const Glyph& g : c.glyphs) {
            features[0] = g.at;
            SetMrzSeenGlyph(g.row, g.position, features, prototype, apart(c.ownAt));
        }
        PostProcessMrzText();
        EXPECT_EQ(text(c.row)[static_cast<size_t>(c.position)], c.told ? truth : '*');
    }
}

// A doubtful character of a field without a check stands as read beside a
// reject of its field, the zone not reported for the reject: where the
// zone's own glyphs give that reject back, nothing keeps the zone from being
// reported with the doubt, and the doubtful character is refused instead. A
// name's 'M' in doubt with 'H' beside its 'S' refused: the 'S' told by the
// zone's 'S' glyph, not told (its glyph too far from the zone's), or told
// while another reject of the name stays.
TEST_F(MrzPostProcessTest, a_doubt_beside_a_reject_the_zone_s_glyphs_give_back_is_refused)
{
    const int prototype = 1; // any prototype of the installed tables: its weights
    const int32_t* weights = mrzClassTables().prototypes[prototype].weights;
    const auto apart = [weights](int32_t at) {
        int32_t from[kMrzFeatureCount] = {}, to[kMrzFeatureCount] = {};
        to[0] = at;
        return MrzFeatureDistance(from, to, weights);
    };
    struct Case {
        const char* name;
        int32_t ownAt;     // the zone's glyphs' distance to their prototype: as far as a glyph at this
        bool otherReject;  // the name's 'R' (22) refused too, no glyph kept
        std::string line1; // as it comes out
    };
    const std::string line1 = kTd3Line1;
    auto with = [](std::string row, int position, char c) {
        row[static_cast<size_t>(position)] = c;
        return row;
    };
    const Case cases[] = {
        {"the reject told by the zone's glyphs", 1000, false, with(line1, 20, '*')},
        {"the reject not told", 600, false, with(line1, 9, '*')},
        {"the reject told, another of the name staying", 1000, true, with(line1, 22, '*')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows({kTd3Line1, kTd3Line2});
        g_MrzOcr.rowTable.boxes[0][9].character = '*';
        g_MrzOcr.rowTable.boxes[0][9].nearest = 'S';
        g_MrzOcr.rowTable.boxes[0][20].rivals[0] = 'H';
        if (c.otherReject)
            g_MrzOcr.rowTable.boxes[0][22].character = '*';
        int32_t features[kMrzFeatureCount] = {};
        const uint32_t near[] = {5000, 6000};
        SetMrzSeenGlyph(0, 9, features, prototype, near[0]);
        SetMrzRejectPrototypeDistances(0, 9, "SB", near);
        for (const auto& [position, at] : {std::pair<int, int32_t>{10, 1000}, {6, 3000}, {15, 4000}}) {
            features[0] = at;
            SetMrzSeenGlyph(0, position, features, prototype, apart(c.ownAt));
        }
        const bool reported = PostProcessMrzText() && text(0).find('*') == std::string::npos;
        EXPECT_EQ(text(0), c.line1);
        EXPECT_FALSE(reported);
    }
}

// A character read without doubt where no check covers it is refused where
// its glyph lies, in squares, at most half as far from the zone's glyphs of
// another character the position allows as from the zone's other glyphs of
// its reading, one of the former holding it near (nearer than twice that
// glyph's own distance to its prototype). A passport name's 'I' (row 0,
// position 7) beside the issuing state's 'T' (3) and the name's other 'I'
// (23); the zone's other glyphs have none. It stands where its own 'I' lies
// nearer, where the 'T' is not plainly nearer, where the 'T' glyph lies too
// far from its own prototype to hold it near, where the zone holds no other
// 'I', and where the glyph nearer is the birth date's '1' (17 of row 1),
// which no name takes; the document number's '8' (row 1, 1) beside its '9'
// (2) stands under the number's check, which holds. A visa's optional data
// (row 1 from 28), which no check covers, takes digits and letters: its 'O'
// (30) next to the birth date's '0' (14) stands (a '0' and an 'O' are told
// apart by their own rules), its 'T' (31) next to the nationality's 'X' (11)
// does not. Every glyph differs from the one judged only in its first
// feature.
TEST_F(MrzPostProcessTest, a_character_without_check_is_refused_where_the_zone_s_glyphs_contradict_it)
{
    const int prototype = 1; // any prototype of the installed tables: its weights
    const int32_t* weights = mrzClassTables().prototypes[prototype].weights;
    const auto apart = [weights](int32_t at) {
        int32_t from[kMrzFeatureCount] = {}, to[kMrzFeatureCount] = {};
        to[0] = at;
        return MrzFeatureDistance(from, to, weights);
    };
    struct Glyph {
        int row;
        int position;
        int32_t at; // the glyph's first feature (the judged one's is 0)
    };
    struct Case {
        const char* name;
        int row;
        int position; // of the glyph judged
        std::vector<Glyph> glyphs; // read without doubt
        int32_t ownAt;             // each glyph's distance to its prototype: as far as a glyph at this
        bool refused;
        const std::vector<std::string>* rows = &kTd3;
    };
    // A visa whose optional data reads "6ZOT84226B<<<<<<": an 'O' beside the
    // zone's other 'O' (row 0, 11), a 'T' beside the issuing state's (0, 3).
    std::vector<std::string> visa = kMrvA;
    visa[1].replace(30, 2, "OT");
    const Case cases[] = {
        {"a name's 'I' next to the zone's 'T'", 0, 7, {{0, 3, 1000}, {0, 23, -3000}}, 1000, true},
        {"a name's 'I' next to the zone's other 'I'", 0, 7, {{0, 3, 3000}, {0, 23, -1000}}, 1000, false},
        {"a name's 'I' not plainly nearer the 'T'", 0, 7, {{0, 3, 1000}, {0, 23, -1300}}, 1000, false},
        {"a name's 'I' beyond twice the 'T' glyph's own distance", 0, 7, {{0, 3, 1000}, {0, 23, -3000}}, 600, false},
        {"a name's 'I' in a zone without another 'I'", 0, 7, {{0, 3, 1000}}, 1000, false},
        {"a name's 'I' next to the birth date's '1'", 0, 7, {{1, 17, 1000}, {0, 23, -3000}}, 1000, false},
        {"a document number's '8' next to its '9'", 1, 1, {{1, 2, 1000}, {1, 3, -3000}}, 1000, false},
        {"a visa's optional 'O' next to the zone's '0'", 1, 30, {{1, 14, 1000}, {0, 11, -3000}}, 1000, false, &visa},
        {"a visa's optional 'T' next to the zone's 'X'", 1, 31, {{1, 11, 1000}, {0, 3, -3000}}, 1000, true, &visa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(*c.rows);
        int32_t features[kMrzFeatureCount] = {};
        SetMrzSeenGlyph(c.row, c.position, features, prototype, apart(c.ownAt));
        for (const Glyph& g : c.glyphs) {
            features[0] = g.at;
            SetMrzSeenGlyph(g.row, g.position, features, prototype, apart(c.ownAt));
        }
        PostProcessMrzText();
        std::vector<std::string> expected = *c.rows;
        if (c.refused)
            expected[static_cast<size_t>(c.row)][static_cast<size_t>(c.position)] = '*';
        for (size_t r = 0; r < expected.size(); ++r)
            EXPECT_EQ(text(static_cast<int>(r)), expected[r]) << "row " << r;
    }
}

// A '0' or an 'O' in a visa's optional data, which no check covers and which
// takes digits and letters alike, against the heights of the zone's boxes:
// the digits stand 32 pixels tall, the letters 29 (the face's digits reach
// above its capitals), or all alike. Read without doubt it stands unless its
// height says the other plainly; read in doubt with the other it stands only
// where its height says its reading plainly: a '0' above the digits' mean,
// an 'O' below two fifths of the way up from the letters' mean.
TEST_F(MrzPostProcessTest, a_zero_or_oh_without_check_is_judged_by_its_height)
{
    struct Case {
        const char* name;
        char read; // at the optional data's second place (row 1, position 29)
        int height;
        bool digitsTaller;
        bool inDoubt; // with the other of the two as its rival
        bool stands;
    } cases[] = {
        {"an 'O' as tall as the zone's letters", 'O', 29, true, false, true},
        {"an 'O' of a round letter's height, below the digits' mean", 'O', 31, true, false, true},
        {"an 'O' taller than the zone's digits in the mean: a '0' the prototypes took for an 'O'", 'O', 33, true,
         false, false},
        {"a '0' as tall as the zone's digits", '0', 32, true, false, true},
        {"a '0' of an 'O''s height, two thirds of the way up from the letters", '0', 31, true, false, true},
        {"a '0' as low as the zone's letters: an 'O' the prototypes took for a '0'", '0', 30, true, false, false},
        {"an 'O' as tall as a digit where digits and letters stand alike", 'O', 33, false, false, true},
        {"a '0' as low as a letter where digits and letters stand alike", '0', 28, false, false, true},
        {"a '0' in doubt taller than the zone's digits in the mean", '0', 33, true, true, true},
        {"a '0' in doubt as tall as the zone's digits, no taller", '0', 32, true, true, false},
        {"a '0' in doubt of a round letter's height", '0', 31, true, true, false},
        {"an 'O' in doubt as low as the zone's letters", 'O', 29, true, true, true},
        {"an 'O' in doubt a third of the way up from the letters", 'O', 30, true, true, true},
        {"an 'O' in doubt of a round letter's height, two thirds of the way up", 'O', 31, true, true, false},
        {"an 'O' in doubt as tall as the zone's digits", 'O', 32, true, true, false},
        {"a '0' in doubt taller than a letter where digits and letters stand alike", '0', 33, false, true, false},
        {"an 'O' in doubt where digits and letters stand alike", 'O', 29, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = kMrvA;
        rows[1][29] = c.read;
        setRows(rows);
        setHeights(rows, [&c](size_t r, size_t i, char k) {
            return r == 1 && i == 29 ? c.height : k >= '0' && k <= '9' && c.digitsTaller ? 32 : 29;
        });
        if (c.inDoubt)
            g_MrzOcr.rowTable.boxes[1][29].rivals[0] = static_cast<uint8_t>(c.read == '0' ? 'O' : '0');
        const bool verdict = PostProcessMrzText();
        EXPECT_EQ(text(1)[29], c.stands ? c.read : '*');
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, 2) && text(1).find('*') == std::string::npos, c.stands);
    }
}

// Zeros of a visa's document number, which its check covers, read as 'O's
// without doubt: a box taller than the digits in the mean is in doubt with
// '0', and stands only where the check settles it as read; two such misreads
// that cancel in the sum ('O' for '0' at weights 7 and 3 adds 240) are
// refused.
TEST_F(MrzPostProcessTest, an_oh_of_a_checked_field_taller_than_the_digits_is_in_doubt)
{
    std::vector<std::string> zone = kMrvA;
    zone[1] = "KL000306<" + std::string(1, icaoCheckDigit("KL000306<")) + kMrvA[1].substr(10);
    auto with = [](std::string row, int position, char c) {
        row[static_cast<size_t>(position)] = c;
        return row;
    };
    struct Case {
        const char* name;
        std::vector<int> ohs; // the positions of line 2 read 'O'
        int ohHeight;
        std::string text; // line 2 as it comes out
        bool reported;
    } cases[] = {
        {"one 'O' taller than the digits: in doubt, the check fails with it as read and names the '0'", {3}, 33,
         zone[1], true},
        {"the zeros as read stand", {}, 33, zone[1], true},
        {"two 'O's taller than the digits at weights 7 and 3: both stand or fall together", {3, 4}, 33,
         with(with(zone[1], 3, '*'), 4, '*'), false},
        {"two 'O's of a round letter's height at weights 7 and 3: the check cannot see them", {3, 4}, 31,
         with(with(zone[1], 3, 'O'), 4, 'O'), true},
        {"one 'O' of a letter's height stands as read, and the check fails", {3}, 29, with(zone[1], 3, 'O'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = zone;
        for (int p : c.ohs)
            rows[1][static_cast<size_t>(p)] = 'O';
        setRows(rows);
        setHeights(rows, [&c](size_t r, size_t, char k) {
            return k == 'O' && r == 1 ? c.ohHeight : k >= '0' && k <= '9' ? 32 : 29;
        });
        const bool verdict = PostProcessMrzText();
        EXPECT_EQ(text(1), c.text);
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, 2) && text(1).find('*') == std::string::npos, c.reported);
    }
}

// A visa's document number, its check covering it alone, holds two characters
// of a pair that look alike, '0' and 'O' (0 and 24) or '5' and 'S' (5 and 28),
// read the same way at weights 7 and 3 (line 2, positions 3 and 4): the check
// holds as read and with both exchanged (a '0' read 'O' at weights 7 and 3
// adds 240, a '5' read 'S' 230). The first is in doubt with the other of its
// pair, the second is read without doubt: the check names the first only if
// the second is what it was read as. The digits stand 36 pixels tall, the
// letters 29; the two boxes say which kind they may be: 35 a digit, 29 a
// letter, 32 nearer a letter (where the rule for a '0' or an 'O' plainly of
// the other kind says nothing). Two '0's nearer the letters whose glyphs lie
// near the zone's other zeros (the number's at positions 2 and 6, the birth
// date's at 14) and far from its 'O's (the issuing state's and the name's)
// are zeros all the same: a printer draws its zeros alike. Features are made
// up: only their distances matter.
TEST_F(MrzPostProcessTest, a_doubtful_look_alike_beside_a_cancelling_one_is_not_settled_by_the_check)
{
    enum Glyphs { kNone, kNearTheZeros, kNearTheOhs };
    struct Case {
        const char* name;
        std::string number; // as read, with the check digit computed over it
        int doubtAt;        // the position in doubt (3, or 5 at weight 1)
        char rival;
        int doubtHeight;  // its box
        int secondHeight; // the box of the character at position 4
        bool stands;      // the number as read stands and the zone is reported
        Glyphs glyphs = kNone; // of the two, against the zone's zeros and 'O's
    } cases[] = {
        {"two 'O's as tall as the digits: either may be a '0'", "KL0OO306<", 3, '0', 35, 35, false},
        {"two 'O's as low as the letters: the check names the first", "KL0OO306<", 3, '0', 29, 29, true},
        {"the 'O' in doubt as low as the letters, the other as tall as the digits", "KL0OO306<", 3, '0', 29, 35,
         true},
        {"the 'O' in doubt as tall as the digits, the other as low as the letters", "KL0OO306<", 3, '0', 35, 29,
         true},
        {"two '0's as tall as the digits: the check names the first", "KL000306<", 3, 'O', 35, 35, true},
        {"two '0's nearer the letters: either may be an 'O'", "KL000306<", 3, 'O', 32, 32, false},
        {"two '5's as low as the letters: either may be an 'S'", "KL055306<", 3, 'S', 29, 29, false},
        {"two '5's as tall as the digits: the check names the first", "KL055306<", 3, 'S', 35, 35, true},
        {"a '0' in doubt at weight 1 beside a '0' at weight 3, both low: exchanged together they add 96",
         "KL0000306", 5, 'O', 32, 32, true},
        {"two '0's nearer the letters, their glyphs near the zone's zeros: the check names the first", "KL000306<",
         3, 'O', 32, 32, true, kNearTheZeros},
        {"two '0's nearer the letters, their glyphs near the zone's 'O's: either may be an 'O'", "KL000306<", 3, 'O',
         32, 32, false, kNearTheOhs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = kMrvA;
        rows[1] = c.number + icaoCheckDigit(c.number) + kMrvA[1].substr(10);
        setRows(rows);
        auto heightOf = [&c](size_t r, size_t i, char k) {
            if (r == 1 && static_cast<int>(i) == c.doubtAt)
                return c.doubtHeight;
            if (r == 1 && i == 4)
                return c.secondHeight;
            return k >= '0' && k <= '9' ? 36 : 29;
        };
        setHeights(rows, heightOf);
        g_MrzOcr.rowTable.boxes[1][c.doubtAt].rivals[0] = static_cast<uint8_t>(c.rival);
        if (c.glyphs != kNone) {
            const int prototype = 1; // any prototype of the installed tables: its weights
            // The two lie apart from each other (3000 on another feature).
            int32_t features[kMrzFeatureCount] = {};
            SetMrzZeroOrOhGlyph(1, 3, features, prototype);
            features[1] = 3000;
            SetMrzZeroOrOhGlyph(1, 4, features, prototype);
            features[1] = 0;
            features[0] = c.glyphs == kNearTheZeros ? 1000 : 20000;
            for (int position : {2, 6, 14})
                SetMrzZeroOrOhGlyph(1, position, features, prototype);
            features[0] = c.glyphs == kNearTheZeros ? 20000 : 1000;
            for (int position : {4, 11})
                SetMrzZeroOrOhGlyph(0, position, features, prototype);
        }
        const bool verdict = PostProcessMrzText();
        std::string expected = rows[1];
        if (!c.stands)
            expected[static_cast<size_t>(c.doubtAt)] = '*';
        EXPECT_EQ(text(1), expected);
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, 2) && text(1).find('*') == std::string::npos, c.stands);
    }
}

// A visa's document number, its check covering it alone, read "KL0O00O06":
// the 'O' at position 3, weight 7, in doubt with '0', fails the check as read
// while the '0' holds it: the check names the rival where the number printed
// is KL0000O06 and the 'O' at position 6, read without doubt at the same
// weight, stands as low as the zone's letters (29 pixels; its digits 36).
// Where that 'O' stands as tall as the digits it may be a '0' misread (the
// number printed KL0O00006): the two exchanged cancel (24 x 7 each way), the
// check cannot tell which is the '0', and the doubtful one is refused. A
// rival that fails the check as well leaves the doubt refused; so do two
// doubts whose rivals hold the check only together (a '0' as low as the
// letters is in doubt with 'O').
TEST_F(MrzPostProcessTest, a_doubtful_character_whose_rival_alone_holds_the_check_is_that_rival)
{
    struct Case {
        const char* name;
        std::string printed; // the number the check digit is computed over
        std::string read;    // the number as read
        char rival;          // of position 3
        int doubtHeight;     // position 3's box
        int heightAt6;       // position 6's box
        std::string text;    // the number as it comes out
        bool reported;
    } cases[] = {
        {"a '0' read 'O' in doubt with '0': the check names the '0'", "KL0000O06", "KL0O00O06", '0', 36, 29,
         "KL0000O06", true},
        {"the 'O' at position 6 as tall as the digits: the two may cancel", "KL0O00006", "KL0O00O06", '0', 29, 36,
         "KL0*00O06", false},
        {"a rival that fails the check as well", "KL0000O06", "KL0O00O06", 'Q', 36, 29, "KL0*00O06", false},
        {"two doubts whose rivals hold the check only together ('Q' for the 'O' and 'O' for the '0' at position 6, "
         "as low as the letters): two rivals are not named",
         "KL0000006", "KL0O00006", 'Q', 36, 29, "KL0*00*06", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = kMrvA;
        rows[1] = c.read + icaoCheckDigit(c.printed) + kMrvA[1].substr(10);
        setRows(rows);
        setHeights(rows, [&c](size_t r, size_t i, char k) {
            if (r == 1 && i == 3)
                return c.doubtHeight;
            if (r == 1 && i == 6)
                return c.heightAt6;
            return k >= '0' && k <= '9' ? 36 : 29;
        });
        g_MrzOcr.rowTable.boxes[1][3].rivals[0] = static_cast<uint8_t>(c.rival);
        const bool verdict = PostProcessMrzText();
        EXPECT_EQ(text(1), c.text + icaoCheckDigit(c.printed) + kMrvA[1].substr(10));
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, 2) && text(1).find('*') == std::string::npos, c.reported);
    }
}

// A digit read where only letters may stand, in doubt with its look-alike
// alone: the 'I' of a visa's name (line 1, position 7) read '1' by a
// re-reading after the first reading refused the box. The name takes the
// 'I' only where nothing else the classifier found near the glyph may stand
// there: the first reading's nearest and the characters close to it, and the
// nearer character of an answer taken by its wider limit. A '7' near stands
// for nothing in a name; a '0' near stands for the 'O' it looks like. A digit
// with no look-alike ('4') takes its one rival the name allows the same way.
TEST_F(MrzPostProcessTest, a_digit_in_a_name_is_its_look_alike_only_where_nothing_else_lay_near)
{
    struct Case {
        const char* name;
        char read;          // at line 1, position 7
        const char* rivals; // of the box
        char nearer;        // the nearer character of an answer taken by its wider limit
        char firstNearest;  // the first reading's nearest; 0: the first reading took the box
        const char* close;  // the characters close to it
        bool closeFit;
        bool taken; // the name takes the look-alike ('I'); else the box is refused
    } cases[] = {
        {"read '1' at once, 'I' its rival", '1', "I", 0, 0, "", true, true},
        {"refused first, 'I' nearest, '1' close: the thinned grid's '1'", '1', "I", 0, 'I', "1", true, true},
        {"refused first, 'I' nearest, '1' and '7' close: no '7' stands in a name", '1', "I", 0, 'I', "17", true,
         true},
        {"refused first, 'I' nearest, '1', 'T' and '7' close: the 'T' says otherwise", '1', "I", 0, 'I', "1T7",
         true, false},
        {"refused first, 'T' nearest", '1', "I", 0, 'T', "1I", true, false},
        {"refused first, more close than listed", '1', "I", 0, 'I', "1", false, false},
        {"refused first, '0' close: it may be the 'O' it looks like", '1', "I", 0, 'I', "10", true, false},
        {"taken by its wider limit, 'L' nearer", '1', "I", 'L', 0, "", true, false},
        {"a digit with no look-alike, its one rival the name's letter", '4', "I", 0, 0, "", true, true},
        {"a digit with no look-alike refused first, 'Q' close too", '4', "I", 0, 'I', "Q", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = kMrvB;
        rows[0][7] = c.read;
        setRows(rows);
        MrzCharBox& box = g_MrzOcr.rowTable.boxes[0][7];
        std::memcpy(box.rivals, c.rivals, std::strlen(c.rivals));
        box.nearest = static_cast<uint8_t>(c.nearer);
        if (c.firstNearest != 0)
            SetMrzNearFirstReading(0, 7, c.firstNearest, c.close, c.closeFit);
        const bool verdict = PostProcessMrzText();
        std::string expected = kMrvB[0];
        if (!c.taken)
            expected[7] = '*';
        EXPECT_EQ(text(0), expected);
        EXPECT_EQ(text(1), kMrvB[1]);
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, 2) && text(0).find('*') == std::string::npos, c.taken);
    }
}

// A passport's first line holds letters alone, and its letter fix writes an
// 'O' for a '0' read there without doubt (here the 'O' of the issuing state
// UTO, line 1, position 4). Where a re-reading named the '0' after the first
// reading refused the box, the 'O' stands only where nothing else the first
// reading found near it may stand there; otherwise the box is refused.
TEST_F(MrzPostProcessTest, a_passport_s_letter_fix_writes_an_oh_only_where_nothing_else_lay_near)
{
    struct Case {
        const char* name;
        char firstNearest; // 0: the first reading took the box
        const char* close;
        bool closeFit;
        bool written; // the 'O' stands; else the box is refused
    } cases[] = {
        {"read '0' at once", 0, "", true, true},
        {"refused first, 'O' nearest, '0' close", 'O', "0", true, true},
        {"refused first, '0' nearest, 'O' close", '0', "O", true, true},
        {"refused first, '0' nearest, 'D' close", '0', "OD", true, false},
        {"refused first, 'Q' nearest", 'Q', "0O", true, false},
        {"refused first, more close than listed", 'O', "0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = kTd3;
        rows[0][4] = '0';
        setRows(rows);
        if (c.firstNearest != 0)
            SetMrzNearFirstReading(0, 4, c.firstNearest, c.close, c.closeFit);
        const bool verdict = PostProcessMrzText();
        std::string expected = kTd3[0];
        if (!c.written)
            expected[4] = '*';
        EXPECT_EQ(text(0), expected);
        EXPECT_EQ(text(1), kTd3[1]);
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, 2) && text(0).find('*') == std::string::npos,
                  c.written);
    }
}

// A passport whose document number holds two 'O's at weights 7 and 3 (line
// 2, positions 3 and 4; the number's check digit and the composite computed
// over them): the first in doubt with '0', the second read without doubt.
// Where both stand as tall as the zone's digits (36 pixels; its letters 29)
// either may be a '0', and exchanged together they cancel under the number's
// check and the composite: the first is not settled by them. The expiry's
// check digit (position 27), in doubt with '4', shares the composite with
// them, but its own field's check, which neither 'O' touches, names it: it
// stands. A digit of the number in doubt (position 1, '8' with '3') has only
// the checks the pair touches, and is refused with it. Where the 'O's stand
// as low as the letters the checks settle every one of them.
TEST_F(MrzPostProcessTest, a_member_its_own_check_settles_stands_beside_look_alikes_that_cancel)
{
    std::string line2 = kTd3[1];
    line2.replace(0, 9, "L89OO02C3");
    line2[9] = icaoCheckDigit(line2.substr(0, 9));
    line2[43] = icaoCheckDigit(line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22));
    auto with = [](std::string row, int position, char c) {
        row[static_cast<size_t>(position)] = c;
        return row;
    };
    struct Case {
        const char* name;
        int ohHeight;             // both 'O's' boxes
        std::vector<int> digitsInDoubt; // besides the expiry's check digit: the number's '8' (1)
        std::string text;         // line 2 as it comes out
        bool reported;
    } cases[] = {
        {"the 'O's as tall as the digits: the expiry's check digit stands, the 'O' in doubt does not", 35, {},
         with(line2, 3, '*'), false},
        {"the same with a digit of the number in doubt: refused with the 'O'", 35, {1},
         with(with(line2, 1, '*'), 3, '*'), false},
        {"the 'O's as low as the letters: the checks settle all", 29, {1}, line2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> rows = {kTd3[0], line2};
        setRows(rows);
        setHeights(rows, [&c](size_t r, size_t, char k) {
            return k == 'O' && r == 1 ? c.ohHeight : k >= '0' && k <= '9' ? 36 : 29;
        });
        g_MrzOcr.rowTable.boxes[1][3].rivals[0] = '0';
        g_MrzOcr.rowTable.boxes[1][27].rivals[0] = '4';
        for (int p : c.digitsInDoubt)
            g_MrzOcr.rowTable.boxes[1][p].rivals[0] = '3';
        const bool verdict = PostProcessMrzText();
        EXPECT_EQ(text(1), c.text);
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, 2) && text(1).find('*') == std::string::npos, c.reported);
    }
}

// A one-line zone of 30 whose composite check covers letters and digits
// alike, read from soft print where a '0' and an 'O' stand at one height: a
// '0' read 'O' in doubt with '0' (position 7) and an 'O' read '0' without
// doubt (position 16), both at weight 3, so the check holds as read and with
// both exchanged. Where each glyph lies as near to the other as two glyphs of
// one character lie (nearer than twice its distance to its prototype), one
// of the two is misread and the check cannot tell which: the doubtful one is
// refused. Where either lies farther, or the other stands at another weight
// (position 17: exchanged, the two add 48), the check settles the doubtful
// one as read. So it does where the heights tell the two apart: the zone's
// digits 32 pixels tall, its letters 29, and the 'O' as low as the letters or
// the '0' taller than the digits (the boxes are 30 tall where the heights
// tell nothing, and 31 where both stand between). Features are made up: only
// their distances matter.
TEST_F(MrzPostProcessTest, a_doubtful_zero_or_oh_whose_glyph_pairs_with_the_other_under_one_check_is_not_settled)
{
    struct Case {
        const char* name;
        int silentAt;       // the '0' read without doubt
        uint32_t ownFactor; // its distance to its prototype, in quarters of the two glyphs' distance
        uint32_t doubtfulFactor; // the doubtful glyph's, the same way
        int doubtfulHeight;      // the 'O' in doubt's box; 0: every box 30 tall
        int silentHeight;        // the '0''s box
        bool stands;
    } cases[] = {
        {"the glyphs as near as one character's, at equal weights", 16, 4, 4, 0, 0, false},
        {"the glyph read without doubt apart", 16, 1, 4, 0, 0, true},
        {"the doubtful glyph apart", 16, 4, 1, 0, 0, true},
        {"the glyphs as near as one character's, at other weights", 17, 4, 4, 0, 0, true},
        {"the near glyphs both between the letters' and the digits' heights", 16, 4, 4, 31, 31, false},
        {"the near glyphs told apart by the 'O' as low as the letters", 16, 4, 4, 29, 31, true},
        {"the near glyphs told apart by the '0' taller than the digits", 16, 4, 4, 31, 33, true},
    };
    const int prototype = 1; // any prototype of the installed tables: its weights
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = "KJT1WLGOIC3VMZJKAACH28<<<<<<<<";
        line[static_cast<size_t>(c.silentAt)] = '0';
        line = line.substr(0, 29) + icaoCheckDigit(line.substr(0, 29));
        setRows({line});
        for (size_t i = 0; i < line.size() && c.doubtfulHeight != 0; ++i) {
            MrzCharBox& box = g_MrzOcr.rowTable.boxes[0][i];
            const bool digit = line[i] >= '0' && line[i] <= '9';
            box.height = i == 7 ? c.doubtfulHeight : static_cast<int>(i) == c.silentAt ? c.silentHeight : digit ? 32 : 29;
            box.bottom = box.top + box.height - 1;
        }
        g_MrzOcr.rowTable.boxes[0][7].rivals[0] = '0';
        int32_t doubtful[kMrzFeatureCount] = {};
        int32_t silent[kMrzFeatureCount] = {};
        doubtful[0] = 1000;
        silent[0] = 6000;
        SetMrzZeroOrOhGlyph(0, 7, doubtful, prototype);
        SetMrzZeroOrOhGlyph(0, c.silentAt, silent, prototype);
        uint32_t apart = 0;
        ASSERT_TRUE(mrzZeroOrOhGlyphDistance(1 + c.silentAt, 1 + 7, apart));
        ASSERT_GT(apart, 0u);
        SetMrzZeroOrOhGlyph(0, 7, doubtful, prototype, apart / 4 * c.doubtfulFactor);
        SetMrzZeroOrOhGlyph(0, c.silentAt, silent, prototype, apart / 4 * c.ownFactor);
        const bool verdict = PostProcessMrzText();
        std::string expected = line;
        if (!c.stands)
            expected[7] = '*';
        EXPECT_EQ(text(0), expected);
        EXPECT_EQ(verdict && validateMrzLines(g_MrzOcr.text, 1), c.stands);
    }
}

// The two-line 6/10 and 6/11 layouts have no check digit: a page's labels of
// six letters over ten or eleven fit them as they stand. Every such layout
// carries a number; rows that hold no digit are printed words.
TEST_F(MrzPostProcessTest, rows_without_a_check_digit_or_a_digit_are_printed_words)
{
    const struct {
        const char* name;
        std::vector<std::string> rows;
        bool verdict;
    } cases[] = {
        {"labels taken as the 6/11 layout", {"NUMBER", "NATIONALITY"}, false},
        {"labels taken as the 6/11 layout, the longer above", {"NATIONALITY", "EXPIRY"}, false},
        {"labels taken as the 6/10 layout", {"EXPIRY", "BIRTHPLACE"}, false},
        {"the 6/11 layout with its number", {"ABCDEF", "0123456789X"}, true},
        {"the 6/10 layout with one digit", {"ABCDEF", "ABCDEFGHI1"}, true},
        {"letters fitting no format: validation's matter", {"NUMBERS", "NATIONALITY"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows);
        EXPECT_EQ(PostProcessMrzText(), c.verdict);
    }
}

TEST_F(MrzPostProcessTest, rows_farther_apart_than_a_zone_s_lines_are_no_zone)
{
    const struct {
        int down; // row 1 moves down by this many pixels (rows stand 40 apart, pitch 25)
        bool zone;
    } cases[] = {{0, true}, {35, true}, {36, false}, {-115, true}, {-116, false}};
    for (const auto& c : cases) {
        setRows({"HOLDER", "NATIONALITY"});
        for (int i = 0; i < g_MrzOcr.rowTable.counts[1]; ++i)
            g_MrzOcr.rowTable.boxes[1][i].centreRow += c.down;
        EXPECT_EQ(MrzRowsEvenlySpaced(), c.zone) << c.down;
    }
}
