// The rule lines of the format page and the vocabulary behind them: every
// type and option as one table, the indentation carried from line to line,
// and bytes the vocabulary does not know.
#include "ParseItem.h"
#include "RuleToText.h"
#include "RuleVocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One rendered rule: the four fields of a rule and the exact text expected for it.
struct LineCase {
    _PARSETYPE rule;
    const char* text;
};

// Each call starts from indent 0, so the cases of the table do not affect one another's
// indentation.
std::string Line(const _PARSETYPE& rule)
{
    uint8_t indent = 0;
    return RuleToText(rule, indent);
}

TEST(RuleToText, every_type_and_option)
{
    // Fields are type, option, format, value. Unknown options, formats and types print as ? and
    // their number, as {2, 9, 0, 5} gives Move ?9 and {18, 0, 0, 0} gives ?18. Characters outside
    // the printable range print as a dot with their hex code, as 0x0D gives "." (0Dh). Insert
    // options 0 and 1 both mean once, and 3 gives 3 times.
    const std::vector<LineCase> cases = {
        {{1, 0, 0, 0}, "Rules End - continue normal processing"},
        {{2, 0, 0, 1}, "Move forwards 1 byte"},
        {{2, 0, 0, 2}, "Move forwards 2 bytes"},
        {{2, 1, 0, 0x10}, "Move backwards 16 bytes"},
        {{2, 1, 0, 0}, "Move backwards 0 byte"},
        {{2, 2, 0, 0}, "Move to search result"},
        {{2, 3, 0, 0}, "Move past the search result"},
        {{2, 4, 0, 0}, "Move to next line"},
        {{2, 9, 0, 5}, "Move ?9"},
        {{3, 0, 0, 'A'}, "Check if byte is \"A\" (41h)"},
        {{3, 3, 0, '<'}, "Check if byte is not \"<\" (3Ch)"},
        {{3, 4, 0, 'X'}, "Check if byte is not \"X\" (58h)"},
        {{3, 5, 0, 0}, "Check if is HKID (DG1 Only)"},
        {{4, 0, 0, '/'}, "Search forwards for \"/\" (2Fh)"},
        {{4, 1, 0, '/'}, "Search backwards for \"/\" (2Fh)"},
        {{5, 0, 0, '*'}, "Search forwards, check that \"*\" (2Ah) is not present"},
        {{5, 1, 0, '*'}, "Search backwards, check that \"*\" (2Ah) is not present"},
        {{6, 0, 0, 0}, "Restart processing"},
        {{7, 0, 0, 0}, "Complete processing. Output data."},
        {{8, 0, 0, 'A'}, "Insert character \"A\" (41h)"},
        {{8, 1, 0, 'A'}, "Insert character \"A\" (41h)"},
        {{8, 3, 0, 'A'}, "Insert character \"A\" (41h) 3 times"},
        {{8, 0, 0, 0x0D}, "Insert character \".\" (0Dh)"},
        {{8, 0, 0, 0}, "Insert character \".\" (00h)"},
        {{8, 0, 0, 0xC4}, "Insert character \".\" (C4h)"},
        {{9, 0, 0, 0}, "Copy all bytes upto (excluding) the search result"},
        {{9, 1, 0, 0}, "Copy all bytes upto & including the search result"},
        {{9, 2, 0, 9}, "Copy 9 bytes from current location"},
        {{9, 3, 0, 0}, "Copy to end of line"},
        {{9, 4, 0, 0}, "Copy ?4"},
        {{10, 0, 0, 0}, "Abort processing. Do not output data."},
        {{11, 0, 0, 0}, "Skip the next rule"},
        {{12, 0, 0, 0}, "???"},
        {{13, 0, 1, 0}, "Insert OCR: ICAO Document Type; All Chars"},
        {{13, 1, 2, 0}, "Insert OCR: Issuer; 3 Chars & German Conversion"},
        {{13, 2, 0, '<'}, "Insert OCR: Last Name(s); All Names"},
        {{13, 4, 0, 0}, "Insert OCR: Document Number"},
        {{13, 6, 4, '/'}, "Insert OCR: Date Of Birth; DDMMYYYY"},
        {{13, 8, 11, 0}, "Insert OCR: Expiry Date; YYYY"},
        {{13, 12, 0, 0}, "Insert OCR: RUN"},
        {{13, 13, 0, 0}, "Insert OCR: ?13"},
        {{13, 6, 12, 0}, "Insert OCR: Date Of Birth; ?12"},
        {{13, 2, 5, 0}, "Insert OCR: Last Name(s); ?5"},
        {{14, 1, 0, 0}, "Insert MSR: Account Number"},
        {{14, 3, 2, ' '}, "Insert MSR: First Name(s); 2 Name(s)"},
        {{14, 8, 0, 0}, "Insert MSR: Title"},
        {{14, 9, 0, 0}, "Insert MSR: ?9"},
        {{15, 6, 3, 0}, "Insert Barcode: Flight Date; DDMMMYY"},
        {{15, 11, 0, 0}, "Insert Barcode: Full Name(s)"},
        {{15, 255, 0, 0}, "Insert Barcode: ?255"},
        {{16, 0, 0, 0}, "Insert RFID DG1: ICAO Header"},
        {{16, 1, 0, 0}, "Insert RFID DG1: ?1"},
        {{17, 0, 0, 0}, "Insert Generated Format: ICAO Passport MRZ"},
        {{17, 3, 0, 0}, "Insert Generated Format: Add Protocol Formatted Data"},
        {{17, 4, 0, 0}, "Insert Generated Format: ?4"},
        {{0, 0, 0, 0}, "?0"},
        {{18, 0, 0, 0}, "?18"},
        {{127, 0, 0, 0}, "?127"},
    };
    for (const LineCase& c : cases) {
        // Names the expected text in any failure, since every case is checked from the same source
        // line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Line(c.rule), c.text);
    }
}

// The indentation of a list of rules, line after line.
std::vector<std::string> Lines(const std::vector<ParseItem>& items)
{
    // One indent is carried through the whole list and updated by ItemToText from item to item,
    // which is what the indentation tests check.
    std::vector<std::string> lines;
    uint8_t indent = 0;
    for (const ParseItem& item : items)
        lines.push_back(ItemToText(item, indent));
    return lines;
}

// Builds a basic item from the four rule fields with a trailing 0; missing fields default to 0, so
// B(1) is the end rule.
ParseItem B(int type, int option = 0, int format = 0, int value = 0)
{
    return ParseItem::Basic({type, option, format, value, 0});
}

TEST(RuleToText, a_search_indents_the_lines_after_it_and_the_end_rule_returns_to_column_0)
{
    // The search indents the copy by two blanks, and the end rule prints at column 0.
    EXPECT_EQ(Lines({B(4, 0, 0, '/'), B(9, 0), B(1)}),
              (std::vector<std::string> {"Search forwards for \"/\" (2Fh)",
                                         "  Copy all bytes upto (excluding) the search result",
                                         "Rules End - continue normal processing"}));
    // Tests and searches add up; Restart Processing sits at column 0 as does
    // the line after it; other rules keep the indent.
    EXPECT_EQ(Lines({B(3, 0, 0, 'P'), B(4, 0, 0, '<'), B(2, 3), B(9, 2, 0, 9), B(6), B(8, 0, 0, 'X'), B(5, 0, 0, '*'),
                     B(7)}),
              (std::vector<std::string> {"Check if byte is \"P\" (50h)", "  Search forwards for \"<\" (3Ch)",
                                         "    Move past the search result", "    Copy 9 bytes from current location",
                                         "Restart processing", "Insert character \"X\" (58h)",
                                         "Search forwards, check that \"*\" (2Ah) is not present",
                                         "Complete processing. Output data."}));
}

TEST(RuleToText, extended_rules_the_end_marker_and_kept_bytes)
{
    // SplitParseString splits this program into items in the order of the expected lines: the
    // extended rule and the complete rule keep the search's indent, and whatever follows the end
    // of the program is listed as kept bytes rather than parsed.
    const std::vector<uint8_t> program = {4,    0, 0, '/', 0x90, 0, 3,    0, 'a', 'b', 'c', 7, 0, 0, 0,
                                          0,    1, 2, 3,   4};
    EXPECT_EQ(Lines(SplitParseString(program)),
              (std::vector<std::string> {"Search forwards for \"/\" (2Fh)", "  Extended rule 90h (3 bytes)",
                                         "  Complete processing. Output data.", "End of program",
                                         "Kept as stored (4 bytes)"}));
}

TEST(RuleVocabulary, tables_end_with_an_empty_name_and_id_minus_1)
{
    using namespace RuleVocabulary;
    // Count excludes the terminating entry, so the 17 types sit at indexes 0 to 16 and index 17 is
    // the terminator.
    EXPECT_EQ(Count(kRuleTypes), 17u);
    EXPECT_STREQ(kRuleTypes[17].name, "");
    EXPECT_EQ(kRuleTypes[17].id, -1);
    struct Expected {
        uint32_t type;
        size_t options;
    };
    // Each pair is a rule type and its number of options; a type's options are in its next list.
    for (const Expected& e : std::vector<Expected> {{2, 5}, {3, 4}, {4, 2}, {5, 2}, {9, 4}, {13, 13}, {14, 9},
                                                    {15, 12}, {16, 1}, {17, 4}}) {
        SCOPED_TRACE(e.type);
        ASSERT_NE(Type(e.type), nullptr);
        EXPECT_EQ(Count(Type(e.type)->next), e.options);
    }
    // Type gives nullptr for 0 and 18, the ids just outside the table.
    EXPECT_EQ(Type(0), nullptr);
    EXPECT_EQ(Type(18), nullptr);
    // Find gives the index of a stored id in an option list, or -1 when absent: Not Equals, stored
    // as 3, sits at index 1, and no option of type 3 stores 1.
    EXPECT_EQ(Find(Type(3)->next, 3), 1) << "Not Equals is stored as 3";
    EXPECT_EQ(Find(Type(3)->next, 1), -1);
    // Format lists: document type 2, country 3, names 5, dates 12.
    EXPECT_EQ(Count(Type(13)->next[0].next), 2u);
    EXPECT_EQ(Count(Type(13)->next[1].next), 3u);
    EXPECT_EQ(Count(Type(13)->next[2].next), 5u);
    EXPECT_EQ(Count(Type(13)->next[6].next), 12u);
}

TEST(RuleVocabulary, character_names)
{
    using RuleVocabulary::CharacterName;
    // Control codes give their abbreviation and meaning, letters and digits are themselves, some
    // punctuation adds a description, and 128 falls outside the ASCII names.
    const std::vector<std::pair<size_t, const char*>> cases = {
        {0, "NUL (Null char.)"},   {2, "STX (Start of Text)"},  {13, "CR\t(Carriage Return)"},
        {16, "DLE (Data Link Escape)"}, {30, "RS\t(Request to Send)"}, {32, "SP\t(Space)"},
        {33, "! (exclamation mark)"}, {34, "\"\t(double quote)"}, {'0', "0"}, {'A', "A"}, {'z', "z"},
        {'^', "^ (caret/cirumflex)"}, {127, "DEL (delete)"}, {128, "<NON ASCII>"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(CharacterName(code), name) << code;
    // Every code has a name; two-letter control abbreviations are followed by
    // a tab, three-letter ones by a blank.
    for (size_t code = 0; code < RuleVocabulary::kCharacterCount; ++code) {
        // ASSERT stops at the first empty name, before name[2] and name[3] are read.
        const std::string& name = CharacterName(code);
        ASSERT_FALSE(name.empty()) << code;
        if (code < 32) {
            // A two-letter abbreviation has a tab at index 2 and a three-letter one a blank at
            // index 3, as CR\t and NUL show.
            EXPECT_TRUE(name[2] == '\t' || name[3] == ' ') << code;
        }
    }
}

} // namespace
