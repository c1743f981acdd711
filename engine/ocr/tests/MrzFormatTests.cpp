/*
 * Tests the MRZ format tables and the validator that uses them: picking a record by line count,
 * line lengths and fixed texts, field and composite check digits, the field getters, and building,
 * appending and searching table sets. validateMrzLines leaves the chosen record and its per-field
 * results as process-wide state, which currentMrzFormat, getMrzFieldCheck and the text getters
 * read. Each query therefore follows the validate call it concerns. CMrzFormatSearch is fed row
 * lengths alone and reports which rows form a zone.
 */
#include "CMrzExtraFormats.h"
#include "CMrzFormatSearch.h"
#include "MrzFormats.h"
#include "MrzTestRows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every test runs on the engine's tables: the built-in formats with the extra
// formats appended (done once per process, as the engine does; see
// StaticInitTests.cpp). A test that installs a table set of its own restores
// the engine's afterwards.
class MrzFormatTest : public ::testing::Test {
protected:
    // TearDown runs even after a failed ASSERT, so a table set installed by one test never reaches
    // the next.
    void TearDown() override { setMrzFormatTable(nullptr, 0); }
};

struct Specimen {
    const char* name;
    std::vector<std::string> rows;
    int table;         // line count
    int chosenIndex;   // the record that serves it
    bool hasComposite;
    // The field types that carry their own check digit and must each report 1 on the unchanged
    // specimen.
    std::vector<int> checkedTypes;
    const char* documentNumber; // with its check digit
    const char* givenNames;     // blanks shown
};

// The two visas are the records without a composite. Their birth date differs from the other
// specimens', which the getter test branches on.
const Specimen kSpecimens[] = {
    {"TD3", kTd3, 2, 3, true, {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry, MrzOptionalData},
     "L898902C36", "ANNA MARIA                   "},
    {"TD2", kTd2, 2, 0, true, {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry},
     "D231458907", "ANNA MARIA           "},
    {"TD1", kTd1, 3, 0, true, {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry},
     "D231458907", "ANNA MARIA          "},
    {"MRV-A", kMrvA, 2, 5, false, {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry},
     "L8988901C4", "ANNA MARIA                   "},
    {"MRV-B", kMrvB, 2, 6, false, {MrzDocumentNumber, MrzDateOfBirth, MrzDateOfExpiry},
     "L8988901C4", "ANNA MARIA           "},
};

// Overload for rows already built, so tests can edit characters in place before validating.
bool validate(const MrzTestRows& rows)
{
    return validateMrzLines(rows.rows, rows.count);
}

// Looks up the field type in the record chosen by the last validate; returns nullptr when that
// record has no such field.
const MrzFieldDescriptor* currentField(int type)
{
    const MrzFormatRecord& f = currentMrzFormat();
    for (int i = 0; i < f.fieldCount; ++i)
        if (f.fields[i].fieldType == type)
            return &f.fields[i];
    return nullptr;
}

// Returns the next digit or letter with wrap; any other character becomes '1'. Under a weight of
// 7, 3 or 1 the sum then never moves by a multiple of 10. For example, '9'→'0' at weight 7 moves
// it by −63, and 'Z'→'A' at weight 1 by −25, so the check digit always fails.
char changed(char c)
{
    if (c >= '0' && c <= '9')
        return c == '9' ? '0' : c + 1;
    if (c >= 'A' && c <= 'Z')
        return c == 'Z' ? 'A' : c + 1;
    return '1';
}

} // namespace

TEST_F(MrzFormatTest, icao_specimens_validate_with_every_check_and_field)
{
    for (const Specimen& s : kSpecimens) {
        SCOPED_TRACE(s.name);
        // The chosen index and, below, each checked field's position come from the engine's own
        // record.
        ASSERT_TRUE(validate(MrzTestRows(s.rows)));
        EXPECT_EQ(currentMrzFormat().index, s.chosenIndex);
        for (int type : s.checkedTypes) {
            EXPECT_EQ(getMrzFieldCheck(type), 1) << "type " << type;
            ASSERT_NE(currentField(type), nullptr);
            EXPECT_NE(currentField(type)->checkPosition, kMrzNoCheck);
        }
        EXPECT_EQ(getMrzFieldCheck(MrzCompositeCheck), 1);
        EXPECT_EQ(currentMrzFormat().compositeSegmentCount > 0, s.hasComposite);
        EXPECT_EQ(getMrzFieldWithCheck(MrzDocumentNumber), s.documentNumber);
        EXPECT_EQ(getMrzFieldWithCheck(MrzDateOfBirth).substr(0, 6),
                  s.name[0] == 'M' ? "400907" : "740812");
        EXPECT_EQ(getMrzFieldText(MrzIssuingState, 0, 1), "UTO");
        EXPECT_EQ(getMrzFieldText(MrzSex, 0, 1), "F");
        EXPECT_EQ(getMrzFieldText(MrzSurname, 0, 1), "ERIKSSON");
        EXPECT_EQ(getMrzFieldText(MrzGivenNames, 0, 1), s.givenNames);
    }
}

TEST_F(MrzFormatTest, one_wrong_digit_in_a_checked_field_fails_exactly_that_check)
{
    for (const Specimen& s : kSpecimens) {
        for (int wrongType : s.checkedTypes) {
            SCOPED_TRACE(std::string(s.name) + " type " + std::to_string(wrongType));
            // Each type starts from a fresh validate of the unchanged specimen, so the descriptor
            // below comes from the right record.
            ASSERT_TRUE(validate(MrzTestRows(s.rows)));
            // Copied rather than kept as a pointer into the current format, which the next
            // validate refills.
            const MrzFieldDescriptor field = *currentField(wrongType);
            MrzTestRows rows(s.rows);
            // Only the field's first character changes; changed() ensures the weighted sum no
            // longer matches.
            char& c = rows.rows[field.line][field.start];
            c = changed(c);

            EXPECT_FALSE(validate(rows));
            for (int type : s.checkedTypes)
                EXPECT_EQ(getMrzFieldCheck(type), type == wrongType ? 0 : 1) << "type " << type;
            // The composite covers every checked field.
            EXPECT_EQ(getMrzFieldCheck(MrzCompositeCheck), 0);
        }
    }
}

TEST_F(MrzFormatTest, wrong_composite_digit_fails_only_the_composite)
{
    for (const Specimen& s : kSpecimens) {
        if (!s.hasComposite)
            continue;
        SCOPED_TRACE(s.name);
        MrzTestRows rows(s.rows);
        // In every specimen with a composite, the composite digit is the last character of the
        // second line.
        char* last = rows.rows[1];
        const size_t n = strlen(last);
        last[n - 1] = changed(last[n - 1]);
        EXPECT_FALSE(validate(rows));
        for (int type : s.checkedTypes)
            EXPECT_EQ(getMrzFieldCheck(type), 1);
        EXPECT_EQ(getMrzFieldCheck(MrzCompositeCheck), 0);
    }
}

TEST_F(MrzFormatTest, wrong_field_digit_with_holding_composite_is_accepted)
{
    // The document number's check digit is wrong, the composite was computed
    // over the rows as they are: the verdict is the composite's.
    std::string line2 = kTd3[1];
    // A '0' replaces the number's check digit, and the composite at 43 is then recomputed over the
    // changed line.
    line2[9] = '0';
    line2[43] = icaoCheckDigit(line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22));
    EXPECT_TRUE(validate(MrzTestRows({kTd3[0], line2})));
    EXPECT_EQ(getMrzFieldCheck(MrzDocumentNumber), 0);
    EXPECT_EQ(getMrzFieldCheck(MrzCompositeCheck), 1);
}

TEST_F(MrzFormatTest, rejected_character_fails_the_check_even_when_the_sum_matches)
{
    // "**<<<<<<<" sums to -60: a remainder of 0 would pass a '0' check digit.
    std::string line2 = kTd3[1];
    line2.replace(0, 10, "**<<<<<<<0");
    // The verdict is not asserted; only the two check results below matter.
    validate(MrzTestRows({kTd3[0], line2}));
    EXPECT_EQ(getMrzFieldCheck(MrzDocumentNumber), 0);
    EXPECT_EQ(getMrzFieldCheck(MrzCompositeCheck), 0);
}

TEST_F(MrzFormatTest, nine_fillers_pass_with_filler_or_zero_check)
{
    for (char check : {'<', '0'}) {
        std::string line2 = kMrvB[1];
        // Nine '<' sum to 0, so '0' is the computed digit, and '<' is allowed as the check of an
        // all-filler field. MRV-B has no composite to disagree.
        line2.replace(0, 10, std::string(9, '<') + check);
        EXPECT_TRUE(validate(MrzTestRows({kMrvB[0], line2})));
        EXPECT_EQ(getMrzFieldCheck(MrzDocumentNumber), 1);
    }
}

namespace {

std::string pad(std::string text, size_t length)
{
    text.resize(length, '<');
    return text;
}

struct Choice {
    const char* name;
    std::vector<std::string> rows;
    int index; // chosen record, -1: none
    int id;
};

} // namespace

TEST_F(MrzFormatTest, format_is_chosen_by_lengths_and_fixed_texts)
{
    // A line of 30 fillers, for zones where only line one's fixed text decides.
    const std::string line30 = pad("", 30);
    // Records are matched on equal lengths and then on line one's fixed text: "IDFRA" takes record
    // 8 over record 0 at 36/36. An unknown code at 36/36 finds nothing, yet at 30/30/30 record 0
    // still serves. Single lines of 30 split on the state at 14–16 and on a leading 'C'. index and
    // id are separate numbers.
    const Choice cases[] = {
        {"44 P", kTd3, 3, 4},
        {"44 T served by record 3", {"T" + kTd3[0].substr(1), kTd3[1]}, 3, 4},
        {"44 Q served by record 3", {"Q" + kTd3[0].substr(1), kTd3[1]}, 3, 4},
        {"36 I served by record 0", kTd2, 0, 1},
        {"36 C served by record 0", {"C" + kTd2[0].substr(1), kTd2[1]}, 0, 1},
        {"36 ID FRA beats I", {pad("IDFRAMARTIN", 36), pad("1234", 36)}, 8, 14},
        {"36 V", kMrvB, 6, 11},
        {"36 unknown code", {"X" + kTd2[0].substr(1), kTd2[1]}, -1, 0},
        {"34 alone", {pad("X", 34), pad("", 34)}, 4, 5},
        {"30/30/30 I served by record 0", kTd1, 0, 6},
        {"30/30/30 unknown code", {"X" + kTd1[0].substr(1), kTd1[1], kTd1[2]}, 0, 6},
        {"30/30/30 C<CHN", {pad("C<CHN", 30), line30, line30}, 6, 7 + 5 + 1},
        {"30/30/30 CR", {pad("CRX", 30), line30, line30}, 5, 6 + 5 + 0},
        {"9/30/30", {pad("", 9), line30, line30}, 4, 10},
        {"30 IRL", {pad("I<XXXXXXXXXXXXIRL", 30)}, 0, 0},
        {"30 other state", {pad("I<XXXXXXXXXXXXGBR", 30)}, 2, 0},
        {"30 C card", {pad("C<XXXXXXXXXXXXGBR", 30)}, 3, 0 + 3 + 0},
        {"9 digits", {"123456789"}, 4, 1 + 3 + 1},
        {"6/10", {"ABCDEF", "0123456789"}, 13, 2 + 13 + 0},
        {"6/11", {"ABCDEF", "0123456789X"}, 14, 2 + 13 + 1},
        {"no such lengths", {"ABCDE"}, -1, 0},
    };
    for (const Choice& c : cases) {
        SCOPED_TRACE(c.name);
        MrzTestRows rows(c.rows);
        validate(rows);
        // With no record chosen, the getters report id −1, a composite of 0 and empty field text.
        if (c.index < 0) {
            EXPECT_EQ(currentMrzFormat().id, -1);
            EXPECT_EQ(getMrzFieldCheck(MrzCompositeCheck), 0);
            EXPECT_EQ(getMrzFieldText(MrzDocumentCode, 0, 0), "");
            continue;
        }
        EXPECT_EQ(currentMrzFormat().index, c.index);
        EXPECT_EQ(currentMrzFormat().id, c.id);
    }
}

TEST_F(MrzFormatTest, has_format_by_row_lengths)
{
    EXPECT_TRUE(hasMrzFormat(MrzTestRows(kTd3).rows, 2));
    // A single line of 8 characters has a format; 44 followed by 36 has none.
    EXPECT_TRUE(hasMrzFormat(MrzTestRows({"12345678"}).rows, 1));
    EXPECT_FALSE(hasMrzFormat(MrzTestRows({kTd3[0], kTd2[1]}).rows, 2));
    // A count of 0 or 4 is rejected even with valid rows, by validateMrzLines too.
    EXPECT_FALSE(hasMrzFormat(MrzTestRows(kTd3).rows, 0));
    EXPECT_FALSE(hasMrzFormat(MrzTestRows(kTd3).rows, 4));
    EXPECT_FALSE(validateMrzLines(MrzTestRows(kTd3).rows, 4));
}

TEST_F(MrzFormatTest, lengths_are_checked_when_every_format_of_them_has_a_check_digit)
{
    // Each case pairs row lengths with whether every format of those lengths carries a check
    // digit.
    const struct {
        std::vector<int32_t> lengths;
        bool checked;
    } cases[] = {
        {{30, 30, 30}, true},  // "A" and its layout's "C", "I", plain; the extra "CR" and "C<"
        {{44, 44}, true},      // passports, visas (field checks only), "T", "A", ...
        {{36, 36}, true},      // the "V" of 36 has field checks only
        {{34, 34}, true},
        {{30}, true},          // the composite; the extra "C" card's fields
        {{9, 30, 30}, false},  // no check digit at all
        {{6, 10}, false},      // the extra formats of optional data and a number
        {{9}, false},
        {{12, 12}, false},     // no format
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mrzLengthsChecked(c.lengths.data(), static_cast<int>(c.lengths.size())), c.checked)
            << c.lengths.size() << " lines of " << c.lengths[0];
    }
    const int32_t lengths[3] = {30, 30, 30};
    // Counts outside 1..3 report false even for lengths that would be checked.
    EXPECT_FALSE(mrzLengthsChecked(lengths, 0));
    EXPECT_FALSE(mrzLengthsChecked(lengths, 4));
}

TEST_F(MrzFormatTest, rows_of_80_characters_without_terminator_are_bounded)
{
    MrzTestRows rows;
    // Every byte of the rows storage is 'A', so no row ends in a zero. Both calls must stop at the
    // row width and reject.
    std::memset(rows.rows, 'A', sizeof(rows.rows));
    EXPECT_FALSE(validateMrzLines(rows.rows, 3));
    EXPECT_FALSE(hasMrzFormat(rows.rows, 3));
}

TEST_F(MrzFormatTest, name_rule_cuts_in_place)
{
    ASSERT_TRUE(validate(MrzTestRows(kTd3)));
    // In (type, a, b), a nonzero second argument appends the check character and a nonzero third
    // shows '<' as blanks, as the getter test below bears out.
    EXPECT_EQ(getMrzFieldText(MrzSurname, 0, 0), "ERIKSSON");
    // The field has 29 characters. The ten before its first "<<" and the "<<" itself are cut by
    // this read, so the next read returns the 17 that remain.
    EXPECT_EQ(getMrzFieldText(MrzGivenNames, 0, 0), "ANNA<MARIA<<<<<<<<<<<<<<<<<<<");
    // Asking again cuts the given names at their next "<<".
    EXPECT_EQ(getMrzFieldText(MrzGivenNames, 0, 0), std::string(17, '<'));

    // The "ID"/"FRA" card: given names have their own field and stay whole.
    const std::string line1 = pad("IDFRAMARTIN<<DUPONT", 36);
    // On this card the given names sit in their own field on line two and keep their inner "<<";
    // with blanks shown, the fillers become spaces.
    const std::string line2 = pad("880692310285<JEAN<<PAUL", 36);
    validate(MrzTestRows({line1, line2}));
    ASSERT_EQ(currentMrzFormat().id, 14);
    EXPECT_EQ(getMrzFieldText(MrzSurname, 0, 0), "MARTIN");
    EXPECT_EQ(getMrzFieldText(MrzGivenNames, 0, 0), "JEAN<<PAUL<<<<");
    EXPECT_EQ(getMrzFieldText(MrzGivenNames, 0, 1), "JEAN  PAUL    ");

    // A names field without "<<": the surname and the given names are all of it.
    validate(MrzTestRows({pad("", 9), pad("", 30), "ABCDEFGHIJKLMNOPQRSTUVWXYZ<ABC"}));
    EXPECT_EQ(getMrzFieldText(MrzSurname, 0, 0), "ABCDEFGHIJKLMNOPQRSTUVWXYZ<ABC");
    EXPECT_EQ(getMrzFieldText(MrzGivenNames, 0, 0), "ABCDEFGHIJKLMNOPQRSTUVWXYZ<ABC");
}

TEST_F(MrzFormatTest, field_getters_show_check_characters_and_blanks)
{
    ASSERT_TRUE(validate(MrzTestRows(kTd3)));
    EXPECT_EQ(getMrzFieldText(MrzDocumentCode, 0, 1), "P ");
    EXPECT_EQ(getMrzFieldText(MrzDocumentCode, 0, 0), "P<");
    // The optional data allows no blanks; with its check character.
    EXPECT_EQ(getMrzFieldText(MrzOptionalData, 1, 1), "ZE184226B<<<<<1");
    // A field without check digit gets 0xFF as its check character.
    EXPECT_EQ(getMrzFieldText(MrzSex, 1, 0), std::string("F\xFF"));
    // A field without a check digit yields an empty text with check.
    EXPECT_EQ(getMrzFieldWithCheck(MrzSex), "");
    EXPECT_EQ(getMrzFieldWithCheck(MrzDateOfExpiry), "1204159");
    EXPECT_EQ(getMrzFieldWithCheckW(MrzDocumentNumber), u"L898902C36");
    EXPECT_EQ(getMrzFieldTextW(MrzSex, 1, 0), std::u16string(u"F\u00FF"));
    // A type the TD3 record lacks yields empty text and a check of 0.
    EXPECT_EQ(getMrzFieldText(MrzOptionalData2, 0, 0), "");
    EXPECT_EQ(getMrzFieldCheck(MrzOptionalData2), 0);
}

TEST_F(MrzFormatTest, setting_tables_forgets_the_current_format)
{
    ASSERT_TRUE(validate(MrzTestRows(kTd3)));
    // Resetting to the engine's tables returns 1 and drops the chosen format: id −1, composite 0,
    // empty document number.
    EXPECT_EQ(setMrzFormatTable(nullptr, 0), 1);
    EXPECT_EQ(currentMrzFormat().id, -1);
    EXPECT_EQ(getMrzFieldCheck(MrzCompositeCheck), 0);
    EXPECT_EQ(getMrzFieldWithCheck(MrzDocumentNumber), "");
}

TEST_F(MrzFormatTest, table_set_used_as_is_reports_zero_and_serves)
{
    // A set of the built-in formats only: the extra 9-character format is gone.
    auto own = std::make_unique<MrzFormatTables>();
    initBuiltinMrzFormats(*own);
    // With a second argument of 1 the set is installed and 0 is returned; mrzFormatTablesInUse
    // then points at it.
    EXPECT_EQ(setMrzFormatTable(own.get(), 1), 0);
    EXPECT_EQ(&mrzFormatTablesInUse(), own.get());
    EXPECT_FALSE(hasMrzFormat(MrzTestRows({"123456789"}).rows, 1));
    EXPECT_TRUE(validate(MrzTestRows(kTd3)));
    // Resetting brings back the engine's tables with the extras, so the 9-character line finds a
    // format again.
    setMrzFormatTable(nullptr, 0);
    EXPECT_TRUE(hasMrzFormat(MrzTestRows({"123456789"}).rows, 1));
}

TEST_F(MrzFormatTest, built_in_tables_hold_the_listed_formats)
{
    auto set = std::make_unique<MrzFormatTables>();
    initBuiltinMrzFormats(*set);
    // tables[i] holds the formats of i+1 lines: 3, 13 and 5 records.
    EXPECT_EQ(countMrzFormats(set->tables[0]), 3);
    EXPECT_EQ(countMrzFormats(set->tables[1]), 13);
    EXPECT_EQ(countMrzFormats(set->tables[2]), 5);
    // id differs from index, and id 11 appears twice in table two.
    const int ids2[] = {1, 2, 3, 4, 5, 11, 11, 13, 14, 15, 16, 17, 18};
    const int layouts2[] = {0, 0, 0, 3, 0, 5, 6, 3, 8, 3, 3, 3, 3};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(set->tables[1].records[i].id, ids2[i]);
        EXPECT_EQ(set->tables[1].records[i].index, i);
        EXPECT_EQ(set->tables[1].records[i].layoutRecord, layouts2[i]);
    }
    const int ids3[] = {6, 7, 8, 9, 10};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(set->tables[2].records[i].id, ids3[i]);
    // Results are zero in the tables.
    for (const MrzFieldDescriptor& f : set->tables[1].records[3].fields) {
        EXPECT_EQ(f.checkResult, 0);
        EXPECT_EQ(f.text[0], 0);
    }
}

TEST_F(MrzFormatTest, appending_renumbers_and_refuses_a_full_table)
{
    auto target = std::make_unique<MrzFormatTables>();
    initBuiltinMrzFormats(*target);
    // Fill table 1 up to 92 formats.
    for (int i = 3; i < 92; ++i) {
        target->tables[0].records[i] = target->tables[0].records[2];
        target->tables[0].records[i].index = i;
    }
    target->tables[0].records[92].id = -1;

    auto given = std::make_unique<MrzFormatTables>();
    // An id of −1 in record 0 leaves every table of the given set empty before the ones below are
    // filled.
    for (auto& table : given->tables)
        table.records[0].id = -1;
    // Eight one-line records copied from the extra formats, differing only in id, with the end
    // mark at slot 8.
    for (int i = 0; i < 8; ++i) {
        given->tables[0].records[i] = mrzExtraFormatTables().tables[0].records[0];
        given->tables[0].records[i].id = i;
    }
    given->tables[0].records[8].id = -1;
    given->tables[2] = mrzExtraFormatTables().tables[2];

    // 92 + 8 > 99: table 1 stays as it was, table 3 is appended.
    EXPECT_EQ(appendMrzFormatTables(*target, *given), 0);
    EXPECT_EQ(countMrzFormats(target->tables[0]), 92);
    EXPECT_EQ(countMrzFormats(target->tables[1]), 13);
    ASSERT_EQ(countMrzFormats(target->tables[2]), 7);
    // Appended records get index and layoutRecord equal to their new slot, and a new id.
    EXPECT_EQ(target->tables[2].records[5].index, 5);
    EXPECT_EQ(target->tables[2].records[5].layoutRecord, 5);
    EXPECT_EQ(target->tables[2].records[5].id, 6 + 5);
    EXPECT_EQ(target->tables[2].records[6].id, 7 + 6);
    EXPECT_EQ(target->tables[2].records[6].layoutRecord, 6);

    // Seven fit exactly: 99 formats, end mark in the last slot.
    given->tables[0].records[7].id = -1;
    EXPECT_EQ(appendMrzFormatTables(*target, *given), 1);
    EXPECT_EQ(countMrzFormats(target->tables[0]), 99);
    EXPECT_EQ(target->tables[0].records[99].id, -1);
    EXPECT_EQ(target->tables[0].records[98].id, 6 + 98);
}

TEST_F(MrzFormatTest, find_formats_picks_rows_from_the_bottom_up)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> counts;
        int found;
        int lines;
        std::vector<int> rows;
        std::vector<int> lengths;
    };
    // counts[i] is the length of row i. Three-line formats are tried before two-line ones, the
    // lowest rows of a length win, and lines may skip rows between them. Row indices and lengths
    // come back top to bottom.
    const Case cases[] = {
        {"passport under a header row", {12, 44, 44}, 1, 2, {1, 2}, {44, 44}},
        {"three lines come first", {44, 44, 30, 30, 30}, 1, 3, {2, 3, 4}, {30, 30, 30}},
        {"the lowest rows of a length", {30, 30, 30, 30}, 1, 3, {1, 2, 3}, {30, 30, 30}},
        {"lines need not be neighbours", {36, 7, 36, 5}, 1, 2, {0, 2}, {36, 36}},
        {"one line last", {5, 9, 7}, 1, 1, {1}, {9}},
        {"nothing fits", {5, 7, 12}, 0, 0, {}, {}},
        {"no rows", {}, 0, 0, {}, {}},
    };
    // One search object serves every case, each run on the tables currently in use.
    CMrzFormatSearch search;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MrzFormatSearchResult r =
            search.FindFormats(mrzFormatTablesInUse(), c.counts.data(), static_cast<int>(c.counts.size()));
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.lineCount, c.lines);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(r.rows[i], c.rows[i]);
            EXPECT_EQ(r.lineLengths[i], c.lengths[i]);
        }
    }
}

TEST_F(MrzFormatTest, find_formats_tries_every_format_of_a_long_table)
{
    // 30 two-line formats of 36/36; only the last has lengths 20/21.
    auto set = std::make_unique<MrzFormatTables>();
    initBuiltinMrzFormats(*set);
    MrzFormatTable& two = set->tables[1];
    // Thirty copies of record 0 fill table two, with an end mark at 30. Only record 29 gets 20/21,
    // so a hit shows the search reaches the last record.
    for (int i = 0; i < 30; ++i) {
        two.records[i] = two.records[0];
        two.records[i].index = i;
    }
    two.records[29].lineLengths[0] = 20;
    two.records[29].lineLengths[1] = 21;
    two.records[30].id = -1;
    const uint8_t counts[] = {20, 21};
    CMrzFormatSearch search;
    const MrzFormatSearchResult r = search.FindFormats(*set, counts, 2);
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.lineLengths[0], 20);
    EXPECT_EQ(r.lineLengths[1], 21);
}

TEST_F(MrzFormatTest, extra_formats_validate_with_their_checks)
{
    // The one-line "C" card: fields only, every check counts.
    std::string card = "C<E12345678";
    card += icaoCheckDigit("E12345678");
    card += "<300101";
    card += icaoCheckDigit("300101");
    card += "<800101";
    card += icaoCheckDigit("800101");
    card += "<<";
    ASSERT_EQ(card.size(), 30u);
    EXPECT_TRUE(validate(MrzTestRows({card})));
    EXPECT_EQ(getMrzFieldWithCheck(MrzDocumentNumber), "E12345678" + std::string(1, card[11]));
    EXPECT_EQ(getMrzFieldWithCheck(MrzDateOfBirth), "800101" + std::string(1, card[27]));
    std::string wrongBirth = card;
    // The birth check digit is bumped with wrap, so it no longer matches, while expiry stays at 1.
    wrongBirth[27] = wrongBirth[27] == '9' ? '0' : wrongBirth[27] + 1;
    EXPECT_FALSE(validate(MrzTestRows({wrongBirth})));
    EXPECT_EQ(getMrzFieldCheck(MrzDateOfBirth), 0);
    EXPECT_EQ(getMrzFieldCheck(MrzDateOfExpiry), 1);

    // The three-line "CR" document: the composite decides, the extra checked
    // field (type 255) is checked too.
    const std::vector<std::string> cr = crZoneWithChecks();
    EXPECT_TRUE(validate(MrzTestRows(cr)));
    EXPECT_EQ(getMrzFieldCheck(MrzExtraCheckedField), 1);
    EXPECT_EQ(getMrzFieldCheck(MrzOptionalData2), 1);
    EXPECT_EQ(getMrzFieldText(MrzSurname, 0, 1), "ZHANG");
    std::vector<std::string> crWrong = cr;
    // Line one position 14 is bumped, wrapping '9' to '0', and the extra checked field's result
    // drops to 0.
    crWrong[0][14] = crWrong[0][14] == '9' ? '0' : crWrong[0][14] + 1;
    EXPECT_FALSE(validate(MrzTestRows(crWrong)));
    EXPECT_EQ(getMrzFieldCheck(MrzExtraCheckedField), 0);
}
