/*
 * Tests CChineseMrz on row sets whose check digits are computed with icaoCheckDigit and wrapped in
 * MrzTestRows. For each case the reader is built from the first row pointer and a row count. Each
 * case then calls Validate, Kind, IsValid, DecodeCharacters and Codes in that order, comparing the
 * kind, the validity and four name code groups. Further tests cover a row count above three, a
 * null row pointer, and output that starts as '<' fillers.
 */
#include "CChineseMrz.h"
#include "MrzTestRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// resize either appends '<' fillers or cuts the text, so pad("LI<<SI", 30) gives the six
// characters followed by 24 fillers.
std::string pad(std::string text, size_t length)
{
    text.resize(length, '<');
    return text;
}

// A three-row "CR" document whose every check digit holds.
std::vector<std::string> crDocument()
{
    std::string r1 = "CRE12345678";
    // Row 1 gets check digits at 11, 14, 21 and 29, each computed over the characters it follows.
    // That makes the row exactly 30 characters long.
    r1 += icaoCheckDigit(r1.substr(2, 9));
    r1 += "AB";
    r1 += icaoCheckDigit(r1.substr(2, 12));
    r1 += "300101";
    r1 += icaoCheckDigit("300101");
    r1 += "M800101";
    r1 += icaoCheckDigit("800101");
    std::string r2 = "ABCDEFGHIJKLMNOP<<<123456789";
    r2 += icaoCheckDigit("123456789");
    // Row 2's final check digit at 29 is computed over the five check digits: row 1's four and row
    // 2's own at 28.
    r2 += icaoCheckDigit(std::string() + r1[11] + r1[14] + r1[21] + r1[29] + r2[28]);
    return {r1, r2, pad("ZHANG<<SAN", 30)};
}

// A three-row 'C' card (layout 0): birth and expiry dates on row 2.
std::vector<std::string> cDocument(const std::string& birth, char birthCheck)
{
    // Row 2 holds the birth date at 0..5, its check at 6, the sex, and the expiry date with its
    // check at 14. It is padded to 29, and the final check at 29 is computed over those two check
    // characters.
    std::string r2 = birth + birthCheck + "F300101";
    r2 += icaoCheckDigit("300101");
    r2 = pad(r2, 29);
    r2 += icaoCheckDigit(std::string() + birthCheck + r2[14]);
    return {pad("C<CHN1234567890", 30), r2, pad("LI<<SI", 30)};
}

struct Case {
    const char* name;
    std::vector<std::string> rows;
    // The row count passed to the constructor, which can differ from the number of rows laid out.
    int count;
    uint8_t kind;
    bool valid;
    std::vector<uint16_t> codes;
};

} // namespace

TEST(CChineseMrz, kinds_checks_and_name_codes)
{
    std::vector<std::string> crWrongField = crDocument();
    // The digit is raised by one, and '9' wraps to '0', so the new digit always differs from the
    // right one.
    crWrongField[0][11] = crWrongField[0][11] == '9' ? '0' : crWrongField[0][11] + 1;
    std::vector<std::string> crWrongFinal = crDocument();
    crWrongFinal[1][29] = crWrongFinal[1][29] == '9' ? '0' : crWrongFinal[1][29] + 1;
    // '*' is the rejected-character mark, placed inside the birth date.
    std::vector<std::string> cReject = cDocument("80*101", '0');

    const std::string td3Line1 = pad("P<CHNZHANG<<SAN", 44);
    const std::string td3Line2 = pad("E123456780CHN8001011M3001015999956781234", 44);

    const Case cases[] = {
        {"CR valid", crDocument(), 3, 2, true, {0x0123, 0x4567, 0x89AB, 0xCDEF}},
        // The run ends at the failing check on row 1, before row 2's name is copied.
        {"CR with one wrong field check digit", crWrongField, 3, 2, false, {0, 0, 0, 0}},
        {"CR with a wrong final check digit", crWrongFinal, 3, 2, false, {0x0123, 0x4567, 0x89AB, 0xCDEF}},
        {"C card valid, no name copied", cDocument("800101", icaoCheckDigit("800101")), 3, 1, true, {0, 0, 0, 0}},
        {"C card with fillers and check '0'", cDocument("<<<<<<", '0'), 3, 1, true, {0, 0, 0, 0}},
        // In a Chinese layout a '<' does not stand for a check value of 0.
        {"C card with fillers and check '<'", cDocument("<<<<<<", '<'), 3, 1, false, {0, 0, 0, 0}},
        {"C card with a rejected character", cReject, 3, 1, false, {0, 0, 0, 0}},
        // GB 2312 zone and position codes, each 0xA0 + the number, mod 256.
        {"P from CHN", {td3Line1, td3Line2}, 2, 0, true, {0x0303, 0xD8EE, 0xACC2, 0}},
        {"A document", {pad("A<CHN1234ABCD12<4WXYZ", 30), pad("", 30)}, 2, 3, true,
         {0xACC2, 0x0123, 0, 0x7799}},
        {"other document", {pad("I<UTO", 30), pad("", 30)}, 2, 255, false, {0, 0, 0, 0}},
        // Fewer than two rows: kind 0 and the output stays all '<'.
        {"one row", {pad("A<CHN1234ABCD12<4WXYZ", 30)}, 1, 0, false, {0, 0, 0, 0}},
        {"no rows", {}, 0, 0, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MrzTestRows rows(c.rows);
        CChineseMrz chinese(rows.rows[0], c.count);
        EXPECT_EQ(chinese.Validate(), c.kind);
        EXPECT_EQ(chinese.Kind(), c.kind);
        EXPECT_EQ(chinese.IsValid(), c.valid);
        // Codes are compared only after DecodeCharacters has run.
        chinese.DecodeCharacters();
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(chinese.Codes()[g], c.codes[g]) << "group " << g;
    }
}

TEST(CChineseMrz, row_count_is_held_to_three_and_null_rows_are_none)
{
    MrzTestRows rows(crDocument());
    // A count of 7 with three real rows still reads as kind 2.
    CChineseMrz many(rows.rows[0], 7);
    EXPECT_EQ(many.Validate(), 2);
    EXPECT_TRUE(many.IsValid());

    CChineseMrz none(nullptr, 3);
    EXPECT_EQ(none.Validate(), 0);
    EXPECT_FALSE(none.IsValid());
}

TEST(CChineseMrz, output_starts_filled_with_fillers)
{
    MrzTestRows rows({pad("C<CHN", 30)});
    CChineseMrz chinese(rows.rows[0], 1);
    ASSERT_NE(chinese.Output(), nullptr);
    EXPECT_EQ(std::string(chinese.Output(), 16), std::string(16, '<'));
}
