// A misread character must not pass: every field holds what its kind allows,
// whatever the check digits say. One table of zones and verdicts, and a
// generator over seeded valid zones of the five ICAO layouts.
#include "MrzFieldCharacters.h"
#include "MrzFormats.h"
#include "MrzTestRows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Zone = std::vector<std::string>;

// Runs the validator on the zone. The verdict and the per-field results it leaves behind are what
// getMrzFieldCheck and currentMrzFormat read, so each test queries them right after this call.
bool validate(const Zone& zone)
{
    const MrzTestRows rows(zone);
    return validateMrzLines(rows.rows, rows.count);
}

// The zone with one character replaced (line and position from 0).
Zone with(Zone zone, int line, int position, char c)
{
    zone[line][position] = c;
    return zone;
}

// The zone with a text written over a line from a position.
Zone with(Zone zone, int line, int position, const std::string& text)
{
    zone[line].replace(position, text.size(), text);
    return zone;
}

// The passport's composite check digit written again after a change.
Zone recompositeTd3(Zone zone)
{
    // The composite spans positions 0–9, 13–19 and 21–42 of line two, field check digits included,
    // and its digit sits at 43. Tests use this when a field check should fail while the composite
    // still holds.
    std::string& l = zone[1];
    l[43] = icaoCheckDigit(l.substr(0, 10) + l.substr(13, 7) + l.substr(21, 22));
    return zone;
}

// All the passport's check digits written again after a change: document
// number, birth, expiry, personal number ('<' when it is empty), composite.
Zone resumTd3(Zone zone)
{
    // Field digits come first: the number over 0–8 into 9, birth over 13–18 into 19, expiry over
    // 21–26 into 27, and the personal number over 28–41 into 42. The composite must come last
    // because it sums those check digits too.
    std::string& l = zone[1];
    l[9] = icaoCheckDigit(l.substr(0, 9));
    l[19] = icaoCheckDigit(l.substr(13, 6));
    l[27] = icaoCheckDigit(l.substr(21, 6));
    l[42] = l.substr(28, 14) == std::string(14, '<') ? '<' : icaoCheckDigit(l.substr(28, 14));
    return recompositeTd3(zone);
}

// The same for the three-line card.
Zone resumTd1(Zone zone)
{
    // Birth goes over 0–5 into 6 and expiry over 8–13 into 14. The composite at 29 covers line one
    // 5–29 plus line two 0–6, 8–14 and 18–28. The document number's own check at line one 14 is
    // left as is, which lets longNumberTd1 keep its '<' there.
    std::string& a = zone[0];
    std::string& b = zone[1];
    b[6] = icaoCheckDigit(b.substr(0, 6));
    b[14] = icaoCheckDigit(b.substr(8, 6));
    b[29] = icaoCheckDigit(a.substr(5, 25) + b.substr(0, 7) + b.substr(8, 7) + b.substr(18, 11));
    return zone;
}

// A long document number on the three-line card: nine characters in the
// field, '<' in its check position, the rest and the check digit over the
// whole number at the start of the optional data, then '<'.
Zone longNumberTd1(const std::string& number, char check)
{
    // With the twelve-character number below, line one becomes "I<UTO", then the first nine
    // characters, '<' at 14, the last three at 15–17 and the check at 18, then '<' up to 30.
    Zone zone = kTd1;
    zone[0] = "I<UTO" + number.substr(0, 9) + "<" + number.substr(9) + check;
    zone[0].resize(30, '<');
    return resumTd1(zone);
}

const std::string kTd1LongNumber = "D23145890734";

// A one-line zone: its code may carry a digit.
const std::string kOneLineBody = "D1D231458907<<UTO<<<<<<<<<<<<";
// The check digit over the whole body is appended as the line's last character.
const Zone kOneLine = {kOneLineBody + icaoCheckDigit(kOneLineBody)};

// One row of the verdict table: the zone, whether validate must accept it and, for a rejection,
// the field whose check must read 0.
struct ZoneCase {
    const char* name;
    Zone zone;
    bool accepted;
    int failingType; // the field whose check result is 0, or -1
};

} // namespace

TEST(MrzFieldCharacters, zones_and_verdicts)
{
    // Worked numbers for the first group: in TD3 line two, the '1' at 21 weighs 7. 'L' is worth
    // 21, so the sum grows by 140, a multiple of 10, and neither the expiry check nor the
    // composite notices. For the swaps, neighbouring weights differ by 4, 2 or 6, so swapping
    // digits 5 apart moves the sum by 20, 10 or 30. In all of these only the date's character rule
    // can reject the zone.
    const ZoneCase cases[] = {
        // The specimens of every format.
        {"TD3 specimen", kTd3, true, -1},
        {"TD2 specimen", kTd2, true, -1},
        {"TD1 specimen", kTd1, true, -1},
        {"MRV-A specimen", kMrvA, true, -1},
        {"MRV-B specimen", kMrvB, true, -1},

        // A letter worth the digit mod 10 in a date keeps every sum.
        {"TD3 expiry L20415 for 120415 ('L' is 21)", with(kTd3, 1, 21, 'L'), false, MrzDateOfExpiry},
        {"TD3 birth 74081C for 740812 ('C' is 12)", with(kTd3, 1, 18, 'C'), false, MrzDateOfBirth},
        {"TD1 birth 7408L2 for 740812", with(kTd1, 1, 4, 'L'), false, MrzDateOfBirth},
        {"MRV-B expiry 9612L0 for 961210 (no composite)", with(kMrvB, 1, 25, 'L'), false, MrzDateOfExpiry},
        {"MRV-A birth 400T07 for 400907 (no composite)", with(kMrvA, 1, 16, 'T'), false, MrzDateOfBirth},
        {"TD3 one '<' in the birth day", resumTd3(with(kTd3, 1, 18, '<')), false, MrzDateOfBirth},

        // Two neighbouring digits that differ by 5 swap and keep every sum.
        {"TD3 expiry day 16 read as 61", with(resumTd3(with(kTd3, 1, 21, "120416")), 1, 25, "61"), false,
         MrzDateOfExpiry},
        {"TD3 birth month 05 read as 50", with(resumTd3(with(kTd3, 1, 13, "740510")), 1, 15, "50"), false,
         MrzDateOfBirth},

        // A letter or '<' in a check-digit position.
        {"TD3 document number check 'G' for 6", with(kTd3, 1, 9, 'G'), false, MrzDocumentNumber},
        {"TD1 document number check 'R' for 7", with(kTd1, 0, 14, 'R'), false, MrzDocumentNumber},
        {"TD3 personal number check 'B' for 1", with(kTd3, 1, 42, 'B'), false, MrzOptionalData},
        {"TD2 expiry check 'T' for 9", with(kTd2, 1, 27, 'T'), false, MrzDateOfExpiry},
        {"TD3 composite '<' for 0", with(kTd3, 1, 43, '<'), false, MrzCompositeCheck},
        {"TD3 number L898902C7, check 0", resumTd3(with(kTd3, 1, 0, "L898902C7")), true, -1},
        {"... its check read as '<'", with(resumTd3(with(kTd3, 1, 0, "L898902C7")), 1, 9, '<'), false,
         MrzDocumentNumber},

        // Fields without a check digit.
        {"TD3 surname with a digit", with(kTd3, 0, 10, '0'), false, MrzSurname},
        {"TD1 given names with a digit", with(kTd1, 2, 11, '4'), false, MrzGivenNames},
        {"TD2 issuing state UT0", with(kTd2, 0, 4, '0'), false, MrzIssuingState},
        {"TD1 nationality 0TO", with(kTd1, 1, 15, '0'), false, MrzNationality},
        {"MRV-A nationality XX8", with(kMrvA, 1, 12, '8'), false, MrzNationality},
        {"TD2 sex 'I'", with(kTd2, 1, 20, 'I'), false, MrzSex},
        {"TD3 sex '1'", with(kTd3, 1, 20, '1'), false, MrzSex},
        {"TD1 document code '1<'", with(kTd1, 0, 0, '1'), false, MrzDocumentCode},
        {"TD3 document code 'P1'", with(kTd3, 0, 1, '1'), false, MrzDocumentCode},
        {"TD1 document code '<<'", with(kTd1, 0, 0, '<'), false, MrzDocumentCode},
        {"MRV-A optional data with '*'", with(kMrvA, 1, 40, '*'), false, MrzOptionalData},
        {"one-line code 31 for D1 ('D' is 13)", with(kOneLine, 0, 0, '3'), false, MrzDocumentCode},

        // Kept as they are.
        {"TD3 wrong number check digit, composite holds", recompositeTd3(with(kTd3, 1, 9, '0')), true, -1},
        {"MRV-B empty number, '<' check", with(kMrvB, 1, 0, std::string(10, '<')), true, -1},
        {"TD3 empty personal number, '<' check", resumTd3(with(kTd3, 1, 28, std::string(14, '<'))), true, -1},
        {"TD3 German D<< as state and nationality",
         resumTd3(with(with(kTd3, 0, 2, "D<<"), 1, 10, "D<<")), true, -1},
        {"TD3 birth day and month unknown", resumTd3(with(kTd3, 1, 13, "74<<<<")), true, -1},
        {"TD1 birth date unknown", resumTd1(with(kTd1, 1, 0, "<<<<<<")), true, -1},
        {"TD3 birth day 00", resumTd3(with(kTd3, 1, 13, "740800")), true, -1},
        {"TD1 birth month and day 00", resumTd1(with(kTd1, 1, 0, "740000")), true, -1},
        {"TD3 expiry 29 February 2028", resumTd3(with(kTd3, 1, 21, "280229")), true, -1},
        {"TD2 sex 'X'", with(kTd2, 1, 20, 'X'), true, -1},
        {"TD2 sex '<'", with(kTd2, 1, 20, '<'), true, -1},
        {"TD1 document code 'AC'", with(kTd1, 0, 0, "AC"), true, -1},
        {"one-line code D1", kOneLine, true, -1},
        {"TD1 long document number", longNumberTd1(kTd1LongNumber, icaoCheckDigit(kTd1LongNumber)), true, -1},
        {"TD1 long document number, its check digit wrong",
         longNumberTd1(kTd1LongNumber, icaoCheckDigit(kTd1LongNumber) == '9' ? '0' : icaoCheckDigit(kTd1LongNumber) + 1),
         false, MrzDocumentNumber},
    };
    // Each case validates first, and the check results read afterwards belong to that call.
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validate(c.zone), c.accepted) << c.zone[0] << " / " << c.zone[1];
        if (c.failingType >= 0) {
            // Only the named field is pinned to 0; other fields may fail too without breaking the
            // case.
            EXPECT_EQ(getMrzFieldCheck(c.failingType), 0);
            continue;
        }
        // Accepted: every field passes, but a document number whose printed
        // check digit the composite overrules (or that goes on elsewhere).
        const MrzFormatRecord& format = currentMrzFormat();
        for (int f = 0; f < format.fieldCount; ++f) {
            if (format.fields[f].fieldType != MrzDocumentNumber) {
                EXPECT_EQ(format.fields[f].checkResult, 1) << "type " << format.fields[f].fieldType;
            }
        }
    }
}

TEST(MrzFieldCharacters, national_layouts_still_win_and_validate)
{
    // The three-line "CR" document and the "C<"/"CHN" card are chosen over the
    // plain card of the same lengths and validate with their own fields.
    const Zone cr = crZoneWithChecks();
    const std::string& names = cr[2];
    EXPECT_TRUE(validate(cr));
    EXPECT_EQ(currentMrzFormat().id, 6 + 5);
    // 'W' at line one position 22 is where this layout keeps the sex. It is not an allowed sex
    // character, so the zone fails with that field's check at 0.
    EXPECT_FALSE(validate(with(cr, 0, 22, 'W'))) << "sex 'W'";
    EXPECT_EQ(getMrzFieldCheck(MrzSex), 0);

    // Line one carries only the fixed "C<CHN" text. Line two is birth and check, sex, expiry and
    // check, an eleven-character number and check: 6+1+1+6+1+11+1 = 27 characters, filled with '<'
    // to 30.
    std::string c1 = "C<CHN" + std::string(25, '<');
    std::string c2 = "800101";
    c2 += icaoCheckDigit("800101");
    c2 += "F300101";
    c2 += icaoCheckDigit("300101");
    c2 += "E12345678AB";
    c2 += icaoCheckDigit("E12345678AB");
    c2.resize(30, '<');
    EXPECT_TRUE(validate({c1, c2, names}));
    EXPECT_EQ(currentMrzFormat().id, 7 + 5 + 1);
    ASSERT_EQ(c2.size(), 30u);
    // Position 3 holds a '1' of 800101. 'L' is 21, the same value mod 10, so the birth check digit
    // still holds and only the date's character rule can reject it.
    EXPECT_FALSE(validate(with({c1, c2, names}, 1, 3, 'L'))) << "birth 80L101";
    EXPECT_EQ(getMrzFieldCheck(MrzDateOfBirth), 0);
}

TEST(MrzFieldCharacters, field_kinds_allow_their_characters)
{
    struct Case {
        int type;
        const char* text;
        bool allowed;
        // The zone's line count, which the document-code rule depends on: "D1" passes on one line,
        // while "P1" on two and "I1" on three fail.
        int lines;
    };
    const Case cases[] = {
        {MrzDateOfBirth, "740812", true, 2},       {MrzDateOfBirth, "74<<<<", true, 2},
        {MrzDateOfBirth, "<<<<<<", true, 2},       {MrzDateOfBirth, "<<08<<", true, 2},
        {MrzDateOfBirth, "7408<2", false, 2},      {MrzDateOfBirth, "74O812", false, 2},
        {MrzDateOfExpiry, "12041*", false, 2},     {MrzSurname, "ERIKSSON<<", true, 2},
        {MrzGivenNames, "ANNA<MAR1A", false, 2},   {MrzIssuingState, "D<<", true, 2},
        {MrzNationality, "UT0", false, 2},         {MrzSex, "F", true, 2},
        {MrzSex, "X", true, 2},                    {MrzSex, "<", true, 2},
        {MrzSex, "I", false, 2},                   {MrzDocumentCode, "P<", true, 2},
        {MrzDocumentCode, "ID", true, 3},          {MrzDocumentCode, "<P", false, 2},
        {MrzDocumentCode, "P1", false, 2},         {MrzDocumentCode, "I1", false, 3},
        {MrzDocumentCode, "D1", true, 1},          {MrzDocumentCode, "1D", false, 1},
        {MrzDocumentNumber, "L898902C3", true, 2}, {MrzDocumentNumber, "L89890<<<", true, 2},
        {MrzDocumentNumber, "L8989o2C3", false, 2}, {MrzOptionalData, "ZE184226B<<<<<", true, 2},
        {MrzOptionalData, "ZE18 226B", false, 2},  {MrzExtraCheckedField, "AB", true, 3},
        {MrzOptionalData2, "12#", false, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mrzFieldTextAllowed(c.type, c.text, static_cast<int>(strlen(c.text)), c.lines), c.allowed)
            << "type " << c.type << " " << c.text << ", " << c.lines << " lines";

    // A check character is judged against its field. A digit passes, '<' passes only when all nine
    // field characters are '<', and a letter never passes, not even over an empty field.
    EXPECT_TRUE(mrzCheckCharAllowed('0', "L898902C3", 9));
    EXPECT_TRUE(mrzCheckCharAllowed('<', "<<<<<<<<<", 9));
    EXPECT_FALSE(mrzCheckCharAllowed('<', "<<<<<<<<0", 9));
    EXPECT_FALSE(mrzCheckCharAllowed('A', "<<<<<<<<<", 9));
}

TEST(MrzFieldCharacters, a_date_that_cannot_be_fails)
{
    struct Case {
        const char* date;
        bool allowed;
    };
    // Month must be 01–12 or 00, and the day must be within the month's length or 00. 29 February
    // passes only in years divisible by 4, with 00 counted as one, or when the year is '<<'. With
    // the month unknown, any day up to 31 passes. A four-character text is judged too.
    const Case cases[] = {
        {"741231", true},  {"741301", false}, {"749912", false}, {"740132", false}, {"740174", false},
        {"740431", false}, {"740430", true},  {"741131", false}, {"740631", false}, {"740731", true},
        {"000229", true},  {"960229", true},  {"970229", false}, {"010229", false}, {"960230", false},
        {"<<0229", true},  {"<<0230", false}, {"<<1315", false}, {"7400<<", true},  {"7413<<", false},
        {"7400", true},    {"740000", true},  {"740031", true},  {"740032", false}, {"74<<31", true},
        {"74<<32", false}, {"<<<<<<", true},  {"741200", true},  {"740900", true},
    };
    // Each text must get the same verdict as a birth and as an expiry date.
    for (const Case& c : cases)
        for (int type : {MrzDateOfBirth, MrzDateOfExpiry})
            EXPECT_EQ(mrzFieldTextAllowed(type, c.date, static_cast<int>(strlen(c.date)), 2), c.allowed)
                << "type " << type << " " << c.date;
}

namespace {

// Seeded valid zones of the five ICAO layouts, built here from the layouts
// themselves, not from the format tables under test.
class ZoneMaker {
public:
    // The seed fixes the Mersenne Twister sequence, so each run builds the same zones and a
    // failing zone printed in the trace can be rebuilt.
    explicit ZoneMaker(unsigned seed) : m_rng(seed) {}

    // Line two holds number and check (10), state (3), birth and check (7), sex, expiry and check
    // (7), the personal number (14) and its check: 43 characters. The composite over 0–9, 13–19
    // and 21–42 makes 44. Line one is code, state and 39 name characters.
    Zone Td3()
    {
        // Half the time the personal number is 1–13 alphanumerics padded to 14; otherwise it is
        // all fillers, whose check is then '<'.
        const std::string personal = m_rng() % 2 ? pad(alnum(1 + pick(13)), 14) : std::string(14, '<');
        std::string two = withCheck(number()) + letters(3) + withCheck(date()) + sex() + withCheck(date()) +
                          personal + (personal == std::string(14, '<') ? '<' : icaoCheckDigit(personal));
        two += icaoCheckDigit(two.substr(0, 10) + two.substr(13, 7) + two.substr(21, 22));
        return {code("P") + letters(3) + names(39), two};
    }

    Zone Td2()
    {
        // This gives 10+3+7+1+7+7 = 35 characters, and the composite over 0–9, 13–19 and 21–34
        // makes 36.
        std::string two = withCheck(number()) + letters(3) + withCheck(date()) + sex() + withCheck(date()) +
                          optional(7);
        two += icaoCheckDigit(two.substr(0, 10) + two.substr(13, 7) + two.substr(21, 14));
        return {code("I") + letters(3) + names(31), two};
    }

    Zone Td1()
    {
        // Optional data of letters only: no reading of it can be the rest of
        // a long document number, whose check digit would end it.
        const std::string one = code("I") + letters(3) + withCheck(number()) + pad(letters(pick(15)), 15);
        // This gives 7+1+7+3+11 = 29 characters. The composite at 29 also covers line one from
        // position 5, the document number and optional data.
        std::string two = withCheck(date()) + sex() + withCheck(date()) + letters(3) + optional(11);
        two += icaoCheckDigit(one.substr(5, 25) + two.substr(0, 7) + two.substr(8, 7) + two.substr(18, 11));
        return {one, two, names(30)};
    }

    Zone Mrv(int length)
    {
        // Both lines come out at length characters: 5 + (length−5) on line one and 28 +
        // (length−28) on line two. No composite is added.
        return {code("V") + letters(3) + names(length - 5),
                withCheck(number()) + letters(3) + withCheck(date()) + sex() + withCheck(date()) +
                    optional(length - 28)};
    }

private:
    // The modulo keeps the pick in 0..n−1, so n must be positive.
    int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }

    std::string from(const char* set, int n)
    {
        const int size = static_cast<int>(strlen(set));
        std::string s;
        for (int i = 0; i < n; ++i)
            s += set[pick(size)];
        return s;
    }
    std::string letters(int n) { return from("ABCDEFGHIJKLMNOPQRSTUVWXYZ", n); }
    std::string alnum(int n) { return from("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", n); }
    // resize fills with '<' up to n and also cuts a longer text down to n.
    static std::string pad(std::string s, size_t n)
    {
        s.resize(n, '<');
        return s;
    }
    static std::string withCheck(const std::string& s) { return s + icaoCheckDigit(s); }
    // Zero to two letters, then five to seven digits: 5–9 characters padded to nine. Letters only
    // lead, fillers only trail, and at least five digits are always there to misread.
    std::string number() { return pad(letters(pick(3)) + from("0123456789", 5 + pick(3)), 9); }
    std::string date()
    {
        char text[7];
        // Year 00–99, month 01–12, day 01–28, so every generated date exists whatever month and
        // year come up. Seven bytes hold the six digits and the terminator.
        std::snprintf(text, sizeof(text), "%02d%02d%02d", pick(100), 1 + pick(12), 1 + pick(28));
        return text;
    }
    std::string sex() { return std::string(1, "MFX<"[pick(4)]); }
    // The second character is '<' two times in three, a random letter otherwise.
    std::string code(const char* first) { return first + std::string(1, m_rng() % 3 ? '<' : letters(1)[0]); }
    // n must be at least 2 so that pick(n−1) gets a positive bound. The result is 1..n−1
    // alphanumerics padded to n, or n fillers.
    std::string optional(int n) { return m_rng() % 2 ? pad(alnum(1 + pick(n - 1)), n) : std::string(n, '<'); }
    // A 3–11 letter surname, "<<", a 3–10 letter given name and, half the time, '<' and a second
    // given name of 2–7 letters, all padded or cut to n.
    std::string names(int n)
    {
        return pad(letters(3 + pick(9)) + "<<" + letters(3 + pick(8)) + (m_rng() % 2 ? "<" + letters(2 + pick(6)) : ""),
                   n);
    }

    // Every draw advances this one engine, so changing the order of the calls changes every zone
    // that follows.
    std::mt19937 m_rng;
};

struct Layout {
    const char* name;
    // The characters of each date and the check-digit positions (line,
    // position) with the field whose check result fails.
    std::vector<std::pair<int, int>> datePositions;
    // checkTypes[k] names the field whose check must read 0 when checkPositions[k] is misread;
    // both vectors have the same length.
    std::vector<std::pair<int, int>> checkPositions;
    std::vector<int> checkTypes;
    std::pair<int, int> numberStart; // the document number: nine characters
};

// Gives the positions first..first+count−1 on one line; for example, run(1, 13, 6) gives (1,13) to
// (1,18), the TD3 birth date.
std::vector<std::pair<int, int>> run(int line, int first, int count)
{
    std::vector<std::pair<int, int>> positions;
    for (int i = 0; i < count; ++i)
        positions.push_back({line, first + i});
    return positions;
}

std::vector<std::pair<int, int>> joined(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ICAO character values: '<' is 0, digits are 0–9 and 'A'–'Z' are 10–35, so 'L' is 21. Callers
// pass only these characters.
int value(char c)
{
    return c == '<' ? 0 : (c >= '0' && c <= '9') ? c - '0' : c - 'A' + 10;
}

} // namespace

TEST(MrzFieldCharacters, no_single_letter_or_filler_for_a_digit_passes_in_dates_or_check_digits)
{
    // TD3 dates sit at line two 13–18 and 21–26, with the number, birth, expiry, personal number
    // and composite checks at 9, 19, 27, 42 and 43.
    const Layout td3 = {"TD3",
                        joined(run(1, 13, 6), run(1, 21, 6)),
                        {{1, 9}, {1, 19}, {1, 27}, {1, 42}, {1, 43}},
                        {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry, MrzOptionalData, MrzCompositeCheck},
                        {1, 0}};
    // TD2 shares TD3's dates and its first three checks; its composite is at 35.
    const Layout td2 = {"TD2",
                        td3.datePositions,
                        {{1, 9}, {1, 19}, {1, 27}, {1, 35}},
                        {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry, MrzCompositeCheck},
                        {1, 0}};
    // TD1 keeps its dates at line two 0–5 and 8–13, and its document number on line one from
    // position 5, checked at 14.
    const Layout td1 = {"TD1",
                        joined(run(1, 0, 6), run(1, 8, 6)),
                        {{0, 14}, {1, 6}, {1, 14}, {1, 29}},
                        {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry, MrzCompositeCheck},
                        {0, 5}};
    // Both visa lengths share this layout: line two places number, birth and expiry as TD3 does,
    // without a composite.
    const Layout mrv = {"MRV",
                        td3.datePositions,
                        {{1, 9}, {1, 19}, {1, 27}},
                        {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry},
                        {1, 0}};

    ZoneMaker make(20261213);
    int rejected = 0, accepted = 0;
    // Forty rounds of five zones: 200 zones in all.
    for (int i = 0; i < 40; ++i) {
        const std::pair<const Layout*, Zone> zones[] = {
            {&td3, make.Td3()}, {&td2, make.Td2()}, {&td1, make.Td1()}, {&mrv, make.Mrv(44)}, {&mrv, make.Mrv(36)}};
        for (const auto& [layout, zone] : zones) {
            SCOPED_TRACE(std::string(layout->name) + ": " + zone[0] + " / " + zone[1]);
            // The generated zone must pass first; otherwise a rejection below would prove nothing.
            ASSERT_TRUE(validate(zone));

            // Every digit of a date or a check position read as a letter or '<'.
            std::vector<std::pair<std::pair<int, int>, int>> targets;
            for (const auto& p : layout->datePositions)
                targets.push_back({p, -1});
            for (size_t k = 0; k < layout->checkPositions.size(); ++k)
                targets.push_back({layout->checkPositions[k], layout->checkTypes[k]});
            for (const auto& [at, checkType] : targets) {
                // A check position may hold '<', for example an empty personal number's check, and
                // then has no digit to misread.
                if (!mrzIsDigit(zone[at.first][at.second]))
                    continue;
                // '<' and the 26 letters give 27 misreadings per digit.
                for (char c : std::string("<ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
                    const Zone misread = with(zone, at.first, at.second, c);
                    ASSERT_FALSE(validate(misread)) << "'" << c << "' at line " << at.first << " position " << at.second;
                    if (checkType >= 0)
                        EXPECT_EQ(getMrzFieldCheck(checkType), 0);
                    else
                        EXPECT_TRUE(getMrzFieldCheck(MrzDateOfBirth) == 0 || getMrzFieldCheck(MrzDateOfExpiry) == 0);
                    ++rejected;
                }
            }

            // What check digits cannot see: a document number character read
            // as another of the same value mod 10 is still accepted.
            for (int k = 0; k < 9; ++k) {
                // Here a character of the same value mod 10 changes the weighted sum by a multiple
                // of 10, whatever the weight. For example, '8' (8) read as 'I' (18) at weight 7
                // adds 70, so every check digit and the composite still hold.
                const auto [line, start] = layout->numberStart;
                const char original = zone[line][start + k];
                for (char c : std::string("<0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
                    // Every character has others of its value mod 10; '0' shares it with '<', 'A',
                    // 'K' and 'U'. So each of the nine positions yields at least two accepted
                    // substitutions.
                    if (c == original || value(c) % 10 != value(original) % 10)
                        continue;
                    ASSERT_TRUE(validate(with(zone, line, start + k, c)))
                        << "'" << c << "' at line " << line << " position " << start + k;
                    ++accepted;
                }
            }
        }
    }
    // Not vacuous: every zone gave substitutions of both kinds.
    EXPECT_GT(rejected, 200 * 12 * 27);
    EXPECT_GT(accepted, 200 * 9);
}
