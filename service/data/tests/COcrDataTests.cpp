/*
 * Tests COcrData, which splits machine-readable-zone rows into named fields and renders names,
 * countries, dates and sex in other forms. Most tests parse one to three rows with Parse or
 * ParseHKID and compare every getter at once through Read and ExpectFields, so a single Fields
 * value describes a whole result. The static helpers ComputeCheckDigit, FormatName, FormatCountry
 * and FormatDate are checked directly against tables of cases. Tests that depend on today's date
 * set the calendar override and clear it again, because the birth-date century depends on it.
 */
#include "COcrData.h"

#include "Calendar.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// The row filled with '<' to `length` characters.
std::string Pad(const std::string& row, size_t length) { return row + std::string(length - row.size(), '<'); }

// The specimens of ICAO Doc 9303: passport (TD3), TD2 and TD1 cards.
const std::string kTd3[2] = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                             "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
// Two rows of 36 characters each, the TD2 size; the TD1 card below has three rows of 30, and rows
// of mixed sizes are rejected in a later test.
const std::string kTd2[2] = {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"};
const std::string kTd1[3] = {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
                             "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};

// One string per getter. A value-initialised Fields, with every member empty, is what a rejected
// or unparsed input must read back as.
struct Fields {
    std::string documentCode, issuingState, surname, givenNames, documentNumber, nationality, dateOfBirth, sex,
        dateOfExpiry, optionalData, optionalData2, documentNumber2;
};

// Captures every getter so that a whole parse result can be compared in one call. The brace list
// fills members in declaration order, so the getters must stay in the same order as the struct.
Fields Read(const COcrData& ocr)
{
    return {ocr.GetDocumentCode(), ocr.GetIssuingState(), ocr.GetSurname(),     ocr.GetGivenNames(),
            ocr.GetDocumentNumber(), ocr.GetNationality(), ocr.GetDateOfBirth(), ocr.GetSex(),
            ocr.GetDateOfExpiry(), ocr.GetOptionalData(), ocr.GetOptionalData2(), ocr.GetDocumentNumber2()};
}

// Uses EXPECT rather than ASSERT, so one wrong field still lets every other field report.
void ExpectFields(const Fields& got, const Fields& want)
{
    EXPECT_EQ(got.documentCode, want.documentCode);
    EXPECT_EQ(got.issuingState, want.issuingState);
    EXPECT_EQ(got.surname, want.surname);
    EXPECT_EQ(got.givenNames, want.givenNames);
    EXPECT_EQ(got.documentNumber, want.documentNumber);
    EXPECT_EQ(got.nationality, want.nationality);
    EXPECT_EQ(got.dateOfBirth, want.dateOfBirth);
    EXPECT_EQ(got.sex, want.sex);
    EXPECT_EQ(got.dateOfExpiry, want.dateOfExpiry);
    EXPECT_EQ(got.optionalData, want.optionalData);
    EXPECT_EQ(got.optionalData2, want.optionalData2);
    EXPECT_EQ(got.documentNumber2, want.documentNumber2);
}

// A Hong Kong identity card's data group 1: the card row (document code,
// number, expiry at 13, birth at 21; '<' at 12, 20 and 28), the name row and
// the sex row.
const std::string kHkid[3] = {"CAA123456789<3001015<8001013<0", Pad("HKG<<<<<<<<<CHAN<<TAI<MAN", 30),
                              Pad("M", 30)};

// Passes the text's own length unless a length is given. The cast to int lets the check-digit test
// pass lengths far past the end of the text.
char Ccd(const std::string& text, size_t length = std::string::npos, bool composite = false)
{
    const size_t n = length == std::string::npos ? text.size() : length;
    return COcrData::ComputeCheckDigit(text, static_cast<int>(n), composite);
}

} // namespace

TEST(COcrData, icao_specimens_and_other_layouts_parse_into_every_field)
{
    // Names come back with single '<' turned into spaces and split at '<<'. Trailing filler is
    // dropped from the number and the optional data.
    const Fields anna {"P", "UTO", "ERIKSSON", "ANNA MARIA", "L898902C3", "UTO", "740812", "F", "120415",
                       "ZE184226B", "", ""};
    // The cards share the passport's personal data, so only the fields that differ are
    // overwritten.
    Fields card = anna;
    card.documentCode = "I";
    card.documentNumber = "D23145890";
    card.optionalData = "";

    // The French card takes its 12-character number and its birth date from row 2 and leaves
    // nationality and expiry empty. The Chilean second number joins all digits and drops the '<'.
    // In row 1, '1234<56789' gives the number 1234 and the second number 123456789. In row 2,
    // '98<765<43' gives the optional data 98 and the second number 9876543.
    struct Case {
        const char* name;
        std::string rows[3];
        Fields want;
    } cases[] = {
        {"td3", {kTd3[0], kTd3[1], ""}, anna},
        {"td2", {kTd2[0], kTd2[1], ""}, card},
        {"td1", {kTd1[0], kTd1[1], kTd1[2]}, card},
        {"french identity card",
         {Pad("IDFRADOUEL", 30) + "932013", "0506932020438CHRISTIANE<<NI2906209F3", ""},
         {"ID", "FRA", "DOUEL", "CHRISTIANE NI", "050693202043", "", "290620", "F", "", "932013", "", ""}},
        {"chilean card, second number in row 1",
         {Pad("IDCHL1234<56789", 30), "7408122F1204159CHL<<<<<<<<<<<6", Pad("PEREZ<<JUAN", 30)},
         {"ID", "CHL", "PEREZ", "JUAN", "1234", "CHL", "740812", "F", "120415", "", "", "123456789"}},
        {"chilean card, second number in row 2",
         {Pad("INCHL123456789", 30), "7408122F1204159CHL98<765<43<<6", Pad("PEREZ<<JUAN", 30)},
         {"IN", "CHL", "PEREZ", "JUAN", "123456789", "CHL", "740812", "F", "120415", "", "98", "9876543"}},
        {"hong kong card row alone",
         {kHkid[0], "", ""},
         {"CA", "CHN", "", "", "A12345678", "CHN", "800101", "", "300101", "", "", ""}},
    };
    // SCOPED_TRACE names the failing case, since every case runs through the same loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COcrData ocr;
        ocr.Parse(c.rows[0], c.rows[1], c.rows[2]);
        ExpectFields(Read(ocr), c.want);
    }
}

// These use the ICAO weights 7, 3, 1. For example, '740812' sums 7·7+4·3+0·1+8·7+1·3+2·1 = 122,
// giving the check digit '2'.
TEST(COcrData, specimen_check_digits_are_recomputed)
{
    const std::string& p = kTd3[1];
    EXPECT_EQ(Ccd("L898902C3"), '6');
    EXPECT_EQ(Ccd("740812"), '2');
    EXPECT_EQ(Ccd("120415"), '9');
    // TD3 row 2 layout: the number is at 0-8 with its digit at 9, birth at 13-18 with its digit at
    // 19, expiry at 21-26 with its digit at 27, and the personal number at 28-41 with its digit at
    // 42.
    EXPECT_EQ(Ccd(p.substr(0, 9)), p[9]);
    EXPECT_EQ(Ccd(p.substr(13, 6)), p[19]);
    EXPECT_EQ(Ccd(p.substr(21, 6)), p[27]);
    EXPECT_EQ(Ccd(p.substr(28, 14)), p[42]);
    // The composite digit is asked for over the first 43 characters with the composite flag set.
    // It is not built from a concatenation of spans.
    EXPECT_EQ(Ccd(p, 43, true), p[43]);

    const std::string& v = kTd2[1];
    EXPECT_EQ(Ccd(v.substr(0, 9)), v[9]);
    EXPECT_EQ(Ccd(v.substr(13, 6)), v[19]);
    EXPECT_EQ(Ccd(v.substr(21, 6)), v[27]);
    EXPECT_EQ(Ccd(v, 35, true), v[35]);

    const std::string& c1 = kTd1[0];
    const std::string& c2 = kTd1[1];
    EXPECT_EQ(Ccd(c1.substr(5, 9)), c1[14]);
    EXPECT_EQ(Ccd(c2.substr(0, 6)), c2[6]);
    EXPECT_EQ(Ccd(c2.substr(8, 6)), c2[14]);
    // The TD1 composite is built by hand from row 1 from position 5 on, then row 2's birth and
    // expiry, each with its digit, and row 2's optional data at 18-28. The result must equal the
    // last character of row 2.
    EXPECT_EQ(Ccd(c1.substr(5) + c2.substr(0, 7) + c2.substr(8, 7) + c2.substr(18, 11)), c2[29]);

    // The French row 2 holds a 12-character number with its digit at 12, and a birth date at 27-32
    // with its digit at 33.
    const std::string f = "0506932020438CHRISTIANE<<NI2906209F3";
    EXPECT_EQ(Ccd(f.substr(0, 12)), f[12]);
    EXPECT_EQ(Ccd(f.substr(27, 6)), f[33]);
}

TEST(COcrData, check_digit_counts_what_it_cannot_read_as_zero)
{
    // Lengths past the end of the text give the same digit as the exact length, so missing
    // characters add nothing to the sum.
    EXPECT_EQ(Ccd("L898902C3", 1000), '6');
    EXPECT_EQ(Ccd("L898902C3", INT_MAX), '6');
    // A negative length sums no characters and yields '0'.
    EXPECT_EQ(COcrData::ComputeCheckDigit("L898902C3", -5, false), '0');
    EXPECT_EQ(Ccd("AB#", 3), Ccd("AB<", 3));
    // The (pointer, count) constructor keeps the embedded NUL. A lowercase letter, a high byte and
    // a NUL all weigh the same as '<', which is zero.
    EXPECT_EQ(Ccd(std::string("l8\x80\0", 4)), Ccd("<8<<"));
    // Whatever the input, even an empty text read 64 characters past its end with the composite
    // flag set, the result stays a decimal digit.
    for (const std::string text : {"", "<<<", "ZZZZZZZZZZZZZZZZZZZZZZZZ", "\xff\xfe"}) {
        const char digit = Ccd(text, 64, true);
        EXPECT_TRUE(digit >= '0' && digit <= '9') << text;
    }
}

TEST(COcrData, optional_data_widths_follow_the_row_layouts)
{
    // One object is reused for every Parse, so each expected value also shows that a new parse
    // replaces the previous optional data.
    COcrData ocr;
    // A 36-character second row: optional data 28-34, the composite at 35.
    ocr.Parse(kTd2[0], "D231458907UTO7408122F1204159ABCDEFG6", "");
    EXPECT_EQ(ocr.GetOptionalData(), "ABCDEFG");
    // A visa of that size has no composite: 28-35.
    ocr.Parse("V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "L8988901C4XXX4009078F9612109ABCDEFGH", "");
    EXPECT_EQ(ocr.GetOptionalData(), "ABCDEFGH");
    // A passport: the personal number 28-41.
    ocr.Parse(kTd3[0], "L898902C36UTO7408122F1204159ABCDEFGHIJKLMN10", "");
    EXPECT_EQ(ocr.GetOptionalData(), "ABCDEFGHIJKLMN");
    // Three rows: row 1 optional data 15-29, row 2 optional data 18-28.
    ocr.Parse("I<UTOD231458907ABCDEFGHIJKLMNO", "7408122F1204159UTOABCDEFGHIJK6", kTd1[2]);
    EXPECT_EQ(ocr.GetOptionalData(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(ocr.GetOptionalData2(), "ABCDEFGHIJK");
}

TEST(COcrData, hong_kong_card_gives_names_and_sex_from_three_rows)
{
    COcrData ocr;
    // The name row holds 'HKG' and nine '<' before the name, which starts at 12 and is split at
    // '<<'. The sex is the first character of the third row.
    ocr.ParseHKID(kHkid[0], kHkid[1], kHkid[2]);
    ExpectFields(Read(ocr), {"CA", "CHN", "CHAN", "TAI MAN", "A12345678", "CHN", "800101", "M", "300101", "", "",
                             ""});
    // A name that fills its row is the whole surname.
    COcrData full;
    full.ParseHKID("CA" + std::string(28, '<'), "HKG<<<<<<<<<" + std::string(18, 'W'), kHkid[2]);
    EXPECT_EQ(full.GetSurname(), std::string(18, 'W'));
    EXPECT_EQ(full.GetGivenNames(), "");
    COcrData single;
    // A '<' in the second position ends the document code after one character. With no name row,
    // the names stay empty.
    single.ParseHKID("C<" + kHkid[0].substr(2), "", "");
    EXPECT_EQ(single.GetDocumentCode(), "C");
    EXPECT_EQ(single.GetSurname(), "");
    // Another shape changes nothing.
    COcrData other;
    other.ParseHKID(kHkid[0], kHkid[1], "");
    ExpectFields(Read(other), {});
}

TEST(COcrData, other_shapes_fill_nothing_and_keep_the_rows)
{
    // Each shape breaks the length rules: row sizes that differ, a missing row, a 29-character
    // third row, or a third row beside two 44-character rows. Every field must stay empty, while
    // GetRow still returns the rows exactly as given.
    const std::string shapes[][3] = {
        {kTd3[0], kTd2[1], ""},         // 44 and 36
        {kTd3[0], "", ""},              // one row
        {kTd1[0], kTd1[1], kTd1[2].substr(0, 29)},
        {kTd3[0], kTd3[1], kTd1[2]},    // a third row beside a passport
        {"", "", ""},
    };
    for (const auto& rows : shapes) {
        COcrData ocr;
        ocr.Parse(rows[0], rows[1], rows[2]);
        ExpectFields(Read(ocr), {});
        EXPECT_EQ(ocr.GetRow(0), rows[0]);
        EXPECT_EQ(ocr.GetRow(2), rows[2]);
    }
    COcrData ocr;
    ocr.Parse(kTd3[0], kTd3[1], "");
    // The empty third row is not counted.
    EXPECT_EQ(ocr.GetRowCount(), 2);
    // Indices above or below the stored rows give an empty string.
    EXPECT_EQ(ocr.GetRow(3), "");
    EXPECT_EQ(ocr.GetRow(-1), "");
}

TEST(COcrData, name_rows_without_delimiters_stay_inside_the_row)
{
    // With no '<<' the whole name field, with single '<' as spaces, is the surname, and trailing
    // filler is dropped. The name field ends at its row's end. So in the French case, 31 letters
    // filling row 1 are the surname, and the given names still come from row 2.
    struct Case {
        std::string rows[3];
        std::string surname, givenNames;
    } cases[] = {
        // A name that fills its row: the whole rest is the surname.
        {{"P<UTO" + std::string(39, 'A'), kTd3[1], ""}, std::string(39, 'A'), ""},
        {{"P<UTOVAN<DER<BERG<ANNA<MARIA<LUISE<JOHANNA<X", kTd3[1], ""}, "VAN DER BERG ANNA MARIA LUISE JOHANNA X", ""},
        {{"P<UTOERIKSSON<<ANNA<MARIA<LUISE<JOHANNA<X<YZ", kTd3[1], ""}, "ERIKSSON", "ANNA MARIA LUISE JOHANNA X YZ"},
        {{kTd1[0], kTd1[1], "ERIKSSON<ANNA<MARIA<LUISE<XYZW"}, "ERIKSSON ANNA MARIA LUISE XYZW", ""},
        {{kTd1[0], kTd1[1], std::string(30, '<')}, "", ""},
        {{"P<UTO" + std::string(39, '<'), kTd3[1], ""}, "", ""},
        {{"P<UTOERIKSSON<<" + std::string(29, '<'), kTd3[1], ""}, "ERIKSSON", ""},
        {{"IDFRA" + std::string(31, 'B'), "0506932020438CHRISTIANE<<NI2906209F3", ""}, std::string(31, 'B'),
         "CHRISTIANE NI"},
        {{Pad("IDFRADOUEL", 36), std::string(36, '<'), ""}, "DOUEL", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows[0]);
        COcrData ocr;
        ocr.Parse(c.rows[0], c.rows[1], c.rows[2]);
        EXPECT_EQ(ocr.GetSurname(), c.surname);
        EXPECT_EQ(ocr.GetGivenNames(), c.givenNames);
    }
}

TEST(COcrData, hostile_rows_of_every_shape_parse_within_bounds)
{
    // The fills include NUL, a high byte, CR, and a two-character fill that can be cut in half by
    // the resize.
    const std::string fills[] = {std::string(1, '\0'), "<", "A", "\xff", "\r", "<<"};
    const size_t lengths[] = {0, 1, 2, 5, 12, 29, 30, 31, 35, 36, 43, 44, 45};
    for (const std::string& fill : fills) {
        for (size_t length : lengths) {
            std::string row;
            while (row.size() < length)
                row += fill;
            row.resize(length);
            // Each fill row is also prefixed with the document codes that select the French,
            // Chilean, Hong Kong and passport readings, so those branches see rows of every size.
            std::string starts[] = {row, "IDFRA" + row, "IDCHL" + row, "INCHL" + row, "C" + row, "P<" + row};
            for (std::string& start : starts) {
                // Each start is kept at its own length and also cut or padded to the layout widths
                // 30, 36 and 44. Padding uses the fill's first character.
                for (size_t target : {length, size_t(30), size_t(36), size_t(44)}) {
                    std::string r = start;
                    r.resize(target, fill[0]);
                    COcrData ocr;
                    // A third row is given only at width 30, the only layout read from three rows.
                    ocr.Parse(r, r, target == 30 ? r : std::string());
                    ocr.ParseHKID(r, r, r);
                    // The bounds are the widest values the layouts produce: a 12-character French
                    // number, 15 characters of TD1 row-1 optional data, and a 9-digit second
                    // number.
                    EXPECT_LE(ocr.GetDocumentNumber().size(), 12u);
                    EXPECT_LE(ocr.GetOptionalData().size(), 15u);
                    EXPECT_LE(ocr.GetDocumentNumber2().size(), 9u);
                }
            }
        }
    }
}

TEST(COcrData, reset_empties_everything_but_the_sex)
{
    COcrData ocr;
    ocr.Parse(kTd3[0], kTd3[1], "");
    // After Reset the row count is zero and every other field reads empty, but the sex still reads
    // the 'F' parsed before the reset.
    ocr.Reset();
    EXPECT_EQ(ocr.GetRowCount(), 0);
    EXPECT_EQ(ocr.GetSex(), "F");
    Fields rest = Read(ocr);
    // Blanking the sex lets the remaining fields be compared with an all-empty Fields.
    rest.sex.clear();
    ExpectFields(rest, {});
}

TEST(COcrData, name_form_takes_words_while_a_letter_follows_one_separator)
{
    // Words are split at one space or one '<' and joined with the separator. A zero separator
    // joins them with nothing. A double separator, or a word that starts with a digit, ends the
    // name. A count of 1 keeps one word, while 3 on two words gives 'ANNA/MARIA/', and 2 on 'ANNA
    // ' gives 'ANNA/'.
    struct Case {
        std::string name;
        int count;
        char separator;
        std::string want;
    } cases[] = {
        {"VAN DER BERG", 0, '<', "VAN<DER<BERG"},
        {"ANNA MARIA", 3, '/', "ANNA/MARIA/"},
        {"ANNA MARIA", 1, '/', "ANNA"},
        {"ANNA MARIA", 0, 0, "ANNAMARIA"},
        {"ANNA MARIA", 4, 0, "ANNAMARIA"},
        {"ANNA<MARIA", 2, ' ', "ANNA MARIA"},
        {"ANNA  MARIA", 0, '/', "ANNA"},
        {"ANNA 2ND", 0, '/', "ANNA"},
        {"ANNA ", 2, '/', "ANNA/"},
        {"", 3, '/', ""},
        {"ERIKSSON", 0, ' ', "ERIKSSON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COcrData::FormatName(c.name, c.count, c.separator), c.want) << c.name << " " << c.count;

    COcrData ocr;
    ocr.Parse(kTd1[0], kTd1[1], Pad("ERIKSSON<<ANNA<MARIA<LUISE", 30));
    EXPECT_EQ(ocr.FormatGivenNames(0, '/'), "ANNA/MARIA/LUISE");
    // The middle names are the given names after the first, so 'ANNA MARIA LUISE' leaves
    // 'MARIA/LUISE'.
    EXPECT_EQ(ocr.FormatMiddleNames(0, '/'), "MARIA/LUISE");
    EXPECT_EQ(ocr.FormatMiddleNames(3, '<'), "MARIA<LUISE<");
    EXPECT_EQ(ocr.FormatSurname(2, '<'), "ERIKSSON<");
    ocr.Parse(kTd1[0], kTd1[1], Pad("ERIKSSON<<ANNA", 30));
    // With a single given name there are no middle names.
    EXPECT_EQ(ocr.FormatMiddleNames(2, '/'), "");
}

TEST(COcrData, country_forms)
{
    // Form 1 gives the alpha-2 code from the table, or '**' for an empty code or one the table
    // lacks, such as UTO. Form 2 turns the two German MRZ forms into DEU and keeps any other code.
    // Form 0 and unknown forms return the code unchanged.
    struct Case {
        std::string code;
        int form;
        std::string want;
    } cases[] = {
        {"D<<", 1, "DE"}, {"DE<", 1, "DE"}, {"XXX", 1, "**"}, {"UTO", 1, "**"}, {"GBR", 1, "GB"},
        {"ANT", 1, "AN"}, {"SCG", 1, "CS"}, {"ZWE", 1, "ZW"}, {"", 1, "**"},  {"D<<", 2, "DEU"},
        {"DE<", 2, "DEU"}, {"D<", 2, "D<"},  {"GBR", 2, "GBR"}, {"D<<", 0, "D<<"}, {"GBR", 7, "GBR"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COcrData::FormatCountry(c.code, c.form), c.want) << c.code << " " << c.form;

    COcrData ocr;
    // Puts 'D<<' in place of the nationality at positions 10-12 of row 2.
    ocr.Parse(kTd3[0], kTd3[1].substr(0, 10) + "D<<" + kTd3[1].substr(13), "");
    EXPECT_EQ(ocr.FormatNationality(1), "DE");
    EXPECT_EQ(ocr.FormatNationality(2), "DEU");
    EXPECT_EQ(ocr.FormatIssuingState(0), "UTO");
}

// The table against Debian's ISO 3166-1 data: every alpha-3 code maps to its
// alpha-2 code, except the withdrawn ANT and SCG and the two MRZ forms of
// Germany.
TEST(COcrData, country_table_matches_iso_3166_1)
{
    std::ifstream in("/usr/share/iso-codes/json/iso_3166-1.json");
    ASSERT_TRUE(in) << "the package iso-codes is not installed";
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string json = buffer.str();

    // Each entry is one object holding "alpha_2": "XX" and "alpha_3": "XXX".
    auto value = [&](const std::string& object, const std::string& key) {
        const size_t at = object.find("\"" + key + "\"");
        if (at == std::string::npos)
            return std::string();
        const size_t open = object.find('"', object.find(':', at) + 1);
        const size_t close = object.find('"', open + 1);
        return object.substr(open + 1, close - open - 1);
    };
    std::map<std::string, std::string> iso;
    // Starting at index 1 skips the file's outermost brace. Each '{' up to the next '}' is read as
    // one flat entry.
    for (size_t open = json.find('{', 1); open != std::string::npos; open = json.find('{', open + 1)) {
        const size_t close = json.find('}', open);
        ASSERT_NE(close, std::string::npos);
        const std::string object = json.substr(open, close - open);
        iso[value(object, "alpha_3")] = value(object, "alpha_2");
    }
    // A low count means the file was empty or misread, so the comparison below would mean nothing.
    ASSERT_GT(iso.size(), 240u);

    const std::map<std::string, std::string> exceptions = {
        {"ANT", "AN"}, {"SCG", "CS"}, {"D<<", "DE"}, {"DE<", "DE"}};
    std::set<std::string> seen;
    for (const COcrData::CountryRow& row : COcrData::CountryTable()) {
        EXPECT_TRUE(seen.insert(row.alpha3).second) << row.alpha3 << " twice";
        const auto exception = exceptions.find(row.alpha3);
        if (exception != exceptions.end()) {
            EXPECT_EQ(row.alpha2, exception->second);
            // The exceptions must not be ISO codes, and every other row must be one. Together
            // these pin down the table's non-ISO entries as exactly these four.
            EXPECT_EQ(iso.count(row.alpha3), 0u) << row.alpha3;
            continue;
        }
        ASSERT_TRUE(iso.count(row.alpha3)) << row.alpha3 << " is no ISO 3166-1 code";
        EXPECT_EQ(row.alpha2, iso[row.alpha3]) << row.alpha3;
    }
    // 241 distinct rows in all, four of them the exceptions.
    EXPECT_EQ(seen.size(), 241u);
}

TEST(COcrData, date_forms_with_separators_and_pivots)
{
    // The forms are: 0 YY/MM/DD, 1 DD/MM/YY, 2 MMDDYY, 3 DD-MON-YY, 4 DD/MM/YYYY, 5 MM.DD.YYYY,
    // and 6 YYYY-MM-DD. Forms 7 to 11 give a single part, form 12 gives the form-0 text, and -1
    // returns the raw date. Years up to the pivot become 20xx and later ones 19xx, so with pivot
    // 26, 26 gives 2026 and 27 gives 1927. Month 13 prints '***' as its name, and a date not six
    // characters long gives empty.
    struct Case {
        std::string date;
        int pivot, form;
        char separator;
        std::string want;
    } cases[] = {
        {"740812", 26, 0, '/', "74/08/12"},   {"740812", 26, 1, '/', "12/08/74"},
        {"740812", 26, 2, 0, "081274"},       {"740812", 26, 3, '-', "12-AUG-74"},
        {"740812", 26, 3, 0, "12AUG74"},      {"740812", 26, 4, 0, "12081974"},
        {"740812", 26, 4, '/', "12/08/1974"}, {"740812", 26, 5, '.', "08.12.1974"},
        {"740812", 26, 6, '-', "1974-08-12"}, {"740812", 26, 6, 0, "19740812"},
        {"740812", 26, 7, '/', "12"},         {"740812", 26, 8, '/', "08"},
        {"740812", 26, 9, '/', "AUG"},        {"740812", 26, 10, '/', "74"},
        {"740812", 26, 11, '/', "1974"},      {"740812", 26, 12, '/', "74/08/12"},
        {"740812", 26, -1, 0, "740812"},      {"201301", 90, 4, 0, "01132020"},
        {"201301", 90, 3, 0, "01***20"},      {"200001", 90, 9, 0, "***"},
        {"260101", 26, 11, 0, "2026"},        {"270101", 26, 11, 0, "1927"},
        {"900101", 90, 11, 0, "2090"},        {"910101", 90, 11, 0, "1991"},
        {"74081", 26, 4, 0, ""},              {"7408120", 26, 4, 0, ""},
        {"", 26, 11, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COcrData::FormatDate(c.date, c.pivot, c.form, c.separator), c.want)
            << c.date << " form " << c.form;
}

TEST(COcrData, birth_pivot_follows_the_calendar_and_expiry_pivot_is_90)
{
    COcrData ocr;
    ocr.Parse(kTd3[0], "L898902C36UTO2501012F9104159ZE184226B<<<<<10", "");
    // The birth pivot moves with today's year. In 2026, year 25 is not past it and gives 2025; in
    // 2024 it is past it and gives 1925. The expiry year 91 is past the fixed pivot 90 and gives
    // 1991.
    CalendarSetToday(CalendarDate{2026, 3, 1});
    EXPECT_EQ(ocr.FormatDateOfBirth(11, 0), "2025");
    EXPECT_EQ(ocr.FormatDateOfExpiry(11, 0), "1991");
    CalendarSetToday(CalendarDate{2024, 3, 1});
    EXPECT_EQ(ocr.FormatDateOfBirth(11, 0), "1925");
    // Clearing the override restores the real date for later tests.
    CalendarSetToday(std::nullopt);
}

TEST(COcrData, sex_forms)
{
    // Form 1 spells out the sex, with anything but M or F as UNKNOWN. Form 2 gives 1, 2 or 3 after
    // an optional prefix character. Form 0 and unknown forms give the letter as read.
    struct Case {
        std::string row2;
        int form;
        char prefix;
        std::string want;
    } cases[] = {
        {"M", 1, 0, "MALE"}, {"F", 1, 0, "FEMALE"}, {"X", 1, 0, "UNKNOWN"}, {"<", 1, 0, "UNKNOWN"},
        {"M", 2, 0, "1"},    {"F", 2, 'S', "S2"},   {"X", 2, 'S', "S3"},    {"X", 0, 'S', "X"},
        {"F", 5, 0, "F"},
    };
    for (const Case& c : cases) {
        COcrData ocr;
        // Puts the case's sex character at position 20 of passport row 2.
        ocr.Parse(kTd3[0], kTd3[1].substr(0, 20) + c.row2 + kTd3[1].substr(21), "");
        EXPECT_EQ(ocr.FormatSex(c.form, c.prefix), c.want) << c.row2 << " " << c.form;
    }
}
