/*
 * Defines the rule editor's vocabulary tables and the lookups over them. Each table is an array of
 * entries closed by kEnd, and an entry of kind kList points by next at the table chosen after it,
 * so rule types lead to options or fields, and fields lead to formats. Count, At and Find all walk
 * a table up to its end entry, so every table must keep kEnd last. Character names are built into
 * a 129-slot array the first time one is asked for.
 */
#include "RuleVocabulary.h"

#include <array>

namespace {

using E = RuleVocabularyEntry;
// Short aliases for the entry kinds, so each table row fits on one line.
constexpr int32_t kDone = E::kDone;
constexpr int32_t kList = E::kList;
constexpr int32_t kCount = E::kCount;
constexpr int32_t kChar = E::kCharacter;
// IsEnd needs both the id -1 and an empty name, so an ordinary entry with id -1 would not end a
// table. Count stops before this entry, so At and Find never return it.
constexpr E kEnd {"", kDone, -1, nullptr};

// Formats.
const E kNameFormats[] = {
    {"All Names", kChar, 0, nullptr}, {"1 Name(s)", kChar, 1, nullptr}, {"2 Name(s)", kChar, 2, nullptr},
    {"3 Name(s)", kChar, 3, nullptr}, {"4 Name(s)", kChar, 4, nullptr}, kEnd,
};
// The name and date formats are kChar and ask for a character next; these formats and the country
// formats end the choice.
const E kDocumentTypeFormats[] = {{"Single Char", kDone, 0, nullptr}, {"All Chars", kDone, 1, nullptr}, kEnd};
const E kCountryFormats[] = {
    {"3 Chars", kDone, 0, nullptr}, {"2 Chars", kDone, 1, nullptr},
    {"3 Chars & German Conversion", kDone, 2, nullptr}, kEnd,
};
const E kDateFormats[] = {
    {"YYMMDD", kChar, 0, nullptr},  {"DDMMYY", kChar, 1, nullptr},   {"MMDDYY", kChar, 2, nullptr},
    {"DDMMMYY", kChar, 3, nullptr}, {"DDMMYYYY", kChar, 4, nullptr}, {"MMDDYYYY", kChar, 5, nullptr},
    {"YYYYMMDD", kChar, 6, nullptr}, {"DD", kChar, 7, nullptr},      {"MM", kChar, 8, nullptr},
    {"MMM", kChar, 9, nullptr},     {"YY", kChar, 10, nullptr},      {"YYYY", kChar, 11, nullptr},
    kEnd,
};

// Options.
const E kMoveOptions[] = {
    {"Forwards", kCount, 0, nullptr},         {"Backwards", kCount, 1, nullptr},
    {"To Search Result", kDone, 2, nullptr},  {"Past Search Result", kDone, 3, nullptr},
    {"To Next Line", kDone, 4, nullptr},      kEnd,
};
// Ids are stored values, not positions, and here they run 0, 3, 4, 5. So Find(kTestOptions, 3)
// returns position 1 ("Not Equals"), and Find(kTestOptions, 1) returns -1.
const E kTestOptions[] = {
    {"Equals", kChar, 0, nullptr},      {"Not Equals", kChar, 3, nullptr},
    {"Skip Equals", kChar, 4, nullptr}, {"Equals HKID (DG1)", kDone, 5, nullptr},
    kEnd,
};
const E kSearchOptions[] = {{"Forwards", kChar, 0, nullptr}, {"Backwards", kChar, 1, nullptr}, kEnd};
// The two search-result options need nothing more, while "Count" and "To End Of Line" ask for a
// count as the value.
const E kCopyOptions[] = {
    {"To Search Result (Excluding)", kDone, 0, nullptr}, {"To Search Result (Including)", kDone, 1, nullptr},
    {"Count", kCount, 2, nullptr},                       {"To End Of Line", kCount, 3, nullptr},
    kEnd,
};

// Fields.
const E kOcrFields[] = {
    {"ICAO Document Type", kList, 0, kDocumentTypeFormats},
    {"Issuer", kList, 1, kCountryFormats},
    {"Last Name(s)", kList, 2, kNameFormats},
    {"First Name(s)", kList, 3, kNameFormats},
    {"Document Number", kDone, 4, nullptr},
    {"Nationality", kList, 5, kCountryFormats},
    {"Date Of Birth", kList, 6, kDateFormats},
    {"Sex", kDone, 7, nullptr},
    {"Expiry Date", kList, 8, kDateFormats},
    {"Discretionary 1", kDone, 9, nullptr},
    {"Discretionary 2", kDone, 10, nullptr},
    {"Middle Name(s)", kList, 11, kNameFormats},
    {"RUN", kDone, 12, nullptr},
    kEnd,
};
const E kMsrFields[] = {
    {"Service Code", kDone, 0, nullptr},
    {"Account Number", kDone, 1, nullptr},
    {"Last Name(s)", kList, 2, kNameFormats},
    {"First Name(s)", kList, 3, kNameFormats},
    {"Expiry Date", kList, 4, kDateFormats},
    {"Discretionary (Track 1)", kDone, 5, nullptr},
    {"Discretionary (Track 2)", kDone, 6, nullptr},
    {"Middle Initial", kDone, 7, nullptr},
    {"Title", kDone, 8, nullptr},
    kEnd,
};
// The same field name can carry a different id in each table: "Last Name(s)" is 2 for OCR and MSR
// but 1 here. An id means something only together with its table.
const E kBarcodeFields[] = {
    {"Boarding Number", kDone, 0, nullptr},
    {"Last Name(s)", kList, 1, kNameFormats},
    {"First Name(s)", kList, 2, kNameFormats},
    {"Seat", kDone, 3, nullptr},
    {"From", kDone, 4, nullptr},
    {"To", kDone, 5, nullptr},
    {"Flight Date", kList, 6, kDateFormats},
    {"Flight Date (Julian)", kDone, 7, nullptr},
    {"Flight Carrier", kDone, 8, nullptr},
    {"Flight Number", kDone, 9, nullptr},
    {"Title", kDone, 10, nullptr},
    {"Full Name(s)", kDone, 11, nullptr},
    kEnd,
};
const E kRfidFields[] = {{"ICAO Header", kDone, 0, nullptr}, kEnd};
const E kGeneratedFormats[] = {
    {"ICAO Passport MRZ", kDone, 0, nullptr},
    {"Add Protocol Wrapper", kDone, 1, nullptr},
    {"Add DLE", kDone, 2, nullptr},
    {"Add Protocol Formatted Data", kDone, 3, nullptr},
    kEnd,
};

// The control codes' abbreviations and descriptions; a two-letter
// abbreviation is followed by a tab, so the descriptions line up.
const char* const kControlNames[32] = {
    "NUL (Null char.)",
    "SOH (Start of Heading)",
    "STX (Start of Text)",
    "ETX (End of Text)",
    "EOT (End of Transmission)",
    "ENQ (Enquiry)",
    "ACK (Acknowledgment)",
    "BEL (Bell)",
    "BS\t(Backspace)",
    "HT\t(Horizontal Tab)",
    "LF\t(Line Feed)",
    "VT\t(Vertical Tab)",
    "FF\t(Form Feed)",
    "CR\t(Carriage Return)",
    "SO\t(Shift Out)",
    "SI\t(Shift In)",
    "DLE (Data Link Escape)",
    "DC1 (Device Control 1)",
    "DC2 (Device Control 2)",
    "DC3 (Device Control 3)",
    "DC4 (Device Control 4)",
    "NAK (Negative Acknowledgement)",
    "SYN (Synchronous Idle)",
    "ETB (End of Transmission Block)",
    "CAN (Cancel)",
    "EM\t(End of Medium)",
    "SUB (Substitute)",
    "ESC (Escape)",
    "FS\t(File Separator)",
    "GS\t(Group Separator)",
    "RS\t(Request to Send)",
    "US\t(Unit Separator)",
};

// Pairs a character with the name that replaces its bare glyph in the character list.
struct Punctuation {
    char c;
    const char* name;
};

// Every printable character that is neither a letter nor a digit.
const Punctuation kPunctuation[] = {
    {'!', "! (exclamation mark)"},        {'"', "\"\t(double quote)"},
    {'#', "# (number sign)"},             {'$', "$ (dollar sign)"},
    {'%', "% (percent)"},                 {'&', "& (ampersand)"},
    {'\'', "' (single quote)"},           {'(', "( (left/opening parenthesis)"},
    {')', ") (right/closing parenthesis)"}, {'*', "* (asterisk)"},
    {'+', "+ (plus)"},                    {',', ", (comma)"},
    {'-', "- (minus or dash)"},           {'.', ". (dot)"},
    {'/', "/ (forward slash)"},           {':', ": (colon)"},
    {';', "; (semi-colon)"},              {'<', "< (less than)"},
    {'=', "= (equal sign)"},              {'>', "> (greater than)"},
    {'?', "? (question mark)"},           {'@', "@ (AT symbol)"},
    {'[', "[ (left/opening bracket)"},    {'\\', "\\ (back slash)"},
    {']', "] (right/closing bracket)"},   {'^', "^ (caret/cirumflex)"},
    {'_', "_ (underscore)"},              {'`', "` (grave accent)"},
    {'{', "{ (left/opening brace)"},      {'|', "| (vertical bar)"},
    {'}', "} (right/closing brace)"},     {'~', "~ (tilde)"},
};

// The order of steps matters. Controls 0 to 31 come from kControlNames, then the space, then every
// code 33 to 126 as its own one-character string. The punctuation loop then overwrites the codes
// that are not letters or digits with their names. So code 65 stays "A", while code 33 becomes "!
// (exclamation mark)". Code 127 and slot 128 are set last.
std::array<std::string, RuleVocabulary::kCharacterCount> MakeCharacterNames()
{
    std::array<std::string, RuleVocabulary::kCharacterCount> names;
    for (size_t code = 0; code < 32; ++code)
        names[code] = kControlNames[code];
    names[32] = "SP\t(Space)";
    for (size_t code = 33; code < 127; ++code)
        names[code] = std::string(1, static_cast<char>(code));
    for (const Punctuation& p : kPunctuation)
        names[static_cast<unsigned char>(p.c)] = p.name;
    names[127] = "DEL (delete)";
    names[RuleVocabulary::kNonAscii] = "<NON ASCII>";
    return names;
}

} // namespace

namespace RuleVocabulary {

// Each id equals its position plus one, and Type relies on this to index by position. Inserting or
// reordering an entry would shift every type after it; the table holds 17 entries, matching
// kTypeCount.
const RuleVocabularyEntry kRuleTypes[] = {
    {"End Processing", kDone, 1, nullptr},
    {"Move", kList, 2, kMoveOptions},
    {"Test", kList, 3, kTestOptions},
    {"Search", kList, 4, kSearchOptions},
    {"Search Fail", kList, 5, kSearchOptions},
    {"Restart Processing", kDone, 6, nullptr},
    {"End Processing - Success", kDone, 7, nullptr},
    {"Insert Character", kChar, 8, nullptr},
    {"Copy", kList, 9, kCopyOptions},
    {"End Processing - Abort", kDone, 10, nullptr},
    {"Skip rule", kDone, 11, nullptr},
    {"Skip no find", kDone, 12, nullptr},
    {"Insert OCR Field", kList, 13, kOcrFields},
    {"Insert MSR Field", kList, 14, kMsrFields},
    {"Insert Barcode Field", kList, 15, kBarcodeFields},
    {"Insert RFID DG1 Field", kList, 16, kRfidFields},
    {"Insert Generated Format", kList, 17, kGeneratedFormats},
    kEnd,
};

// Walks to the end marker on every call, so each At or Find costs a full pass; a null table counts
// 0.
size_t Count(const RuleVocabularyEntry* table)
{
    size_t n = 0;
    while (table != nullptr && !table[n].IsEnd())
        ++n;
    return n;
}

const RuleVocabularyEntry* At(const RuleVocabularyEntry* table, int64_t index)
{
    // Index -1, or Count(table) and beyond, gives null; with a null table Count is 0, so every
    // index gives null.
    if (index < 0 || static_cast<uint64_t>(index) >= Count(table))
        return nullptr;
    return &table[index];
}

// Returns the position of the first entry whose id matches, ready for At; later entries with the
// same id are never found.
int Find(const RuleVocabularyEntry* table, int32_t id)
{
    const size_t n = Count(table);
    for (size_t i = 0; i < n; ++i) {
        if (table[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

// Type 1 maps to position 0 ("End Processing") and type 17 to position 16. Type 0 is refused
// before the subtraction, and type 18 reaches At with 17, which equals the count and gives null.
const RuleVocabularyEntry* Type(uint32_t type) { return type == 0 ? nullptr : At(kRuleTypes, int64_t {type} - 1); }

const std::string& CharacterName(size_t index)
{
    // The array is built on the first call and shared by every later call. Any index past 128
    // falls back to the "<NON ASCII>" slot, so 200 returns the same name as 128.
    static const auto names = MakeCharacterNames();
    return names[index < names.size() ? index : kNonAscii];
}

} // namespace RuleVocabulary
