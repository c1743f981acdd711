/*
 * Reads machine-readable-zone rows of identity documents into fields and renders those fields in
 * selectable text forms. Parse stores up to three rows, then ParseRows picks the layout by row
 * lengths: two rows of 44 or 36 characters (with a French identity card variant), three rows of
 * 30, or else a Hong Kong identity card test that hands over to ParseHKID. The Format members
 * convert the stored fields or given texts without changing them; FormatDate is also used for
 * CMsrData's expiry. ComputeCheckDigit is a standalone 7-3-1 weighted check, and CountryTable
 * exposes the rows FormatCountry searches.
 */
#include "COcrData.h"

#include "Calendar.h"
#include "Log.h"

#include <algorithm>
#include <exception>
#include <new>

using bytetext::Find;
using bytetext::Trim;
using bytetext::Mid;
using bytetext::npos;

namespace {

// ISO 3166-1 alpha-3 to alpha-2, with the withdrawn codes ANT and SCG that
// older documents still carry, and two MRZ forms of Germany.
const std::array<COcrData::CountryRow, COcrData::kCountryRows> kCountryTable = {{
    {"ABW", "AW"}, {"AFG", "AF"}, {"AGO", "AO"}, {"AIA", "AI"}, {"ALB", "AL"}, {"AND", "AD"},
    {"ANT", "AN"}, {"ARE", "AE"}, {"ARG", "AR"}, {"ARM", "AM"}, {"ASM", "AS"}, {"ATA", "AQ"},
    {"ATF", "TF"}, {"ATG", "AG"}, {"AUS", "AU"}, {"AUT", "AT"}, {"AZE", "AZ"}, {"BDI", "BI"},
    {"BEL", "BE"}, {"BEN", "BJ"}, {"BFA", "BF"}, {"BGD", "BD"}, {"BGR", "BG"}, {"BHR", "BH"},
    {"BHS", "BS"}, {"BIH", "BA"}, {"BLR", "BY"}, {"BLZ", "BZ"}, {"BMU", "BM"}, {"BOL", "BO"},
    {"BRA", "BR"}, {"BRB", "BB"}, {"BRN", "BN"}, {"BTN", "BT"}, {"BVT", "BV"}, {"BWA", "BW"},
    {"CAF", "CF"}, {"CAN", "CA"}, {"CCK", "CC"}, {"CHE", "CH"}, {"CHL", "CL"}, {"CHN", "CN"},
    {"CIV", "CI"}, {"CMR", "CM"}, {"COD", "CD"}, {"COG", "CG"}, {"COK", "CK"}, {"COL", "CO"},
    {"COM", "KM"}, {"CPV", "CV"}, {"CRI", "CR"}, {"CUB", "CU"}, {"CXR", "CX"}, {"CYM", "KY"},
    {"CYP", "CY"}, {"CZE", "CZ"}, {"DEU", "DE"}, {"DJI", "DJ"}, {"DMA", "DM"}, {"DNK", "DK"},
    {"DOM", "DO"}, {"DZA", "DZ"}, {"ECU", "EC"}, {"EGY", "EG"}, {"ERI", "ER"}, {"ESH", "EH"},
    {"ESP", "ES"}, {"EST", "EE"}, {"ETH", "ET"}, {"FIN", "FI"}, {"FJI", "FJ"}, {"FLK", "FK"},
    {"FRA", "FR"}, {"FRO", "FO"}, {"FSM", "FM"}, {"GAB", "GA"}, {"GBR", "GB"}, {"GEO", "GE"},
    {"GHA", "GH"}, {"GIB", "GI"}, {"GIN", "GN"}, {"GLP", "GP"}, {"GMB", "GM"}, {"GNB", "GW"},
    {"GNQ", "GQ"}, {"GRC", "GR"}, {"GRD", "GD"}, {"GRL", "GL"}, {"GTM", "GT"}, {"GUF", "GF"},
    {"GUM", "GU"}, {"GUY", "GY"}, {"HKG", "HK"}, {"HMD", "HM"}, {"HND", "HN"}, {"HRV", "HR"},
    {"HTI", "HT"}, {"HUN", "HU"}, {"IDN", "ID"}, {"IND", "IN"}, {"IOT", "IO"}, {"IRL", "IE"},
    {"IRN", "IR"}, {"IRQ", "IQ"}, {"ISL", "IS"}, {"ISR", "IL"}, {"ITA", "IT"}, {"JAM", "JM"},
    {"JOR", "JO"}, {"JPN", "JP"}, {"KAZ", "KZ"}, {"KEN", "KE"}, {"KGZ", "KG"}, {"KHM", "KH"},
    {"KIR", "KI"}, {"KNA", "KN"}, {"KOR", "KR"}, {"KWT", "KW"}, {"LAO", "LA"}, {"LBN", "LB"},
    {"LBR", "LR"}, {"LBY", "LY"}, {"LCA", "LC"}, {"LIE", "LI"}, {"LKA", "LK"}, {"LSO", "LS"},
    {"LTU", "LT"}, {"LUX", "LU"}, {"LVA", "LV"}, {"MAC", "MO"}, {"MAR", "MA"}, {"MCO", "MC"},
    {"MDA", "MD"}, {"MDG", "MG"}, {"MDV", "MV"}, {"MEX", "MX"}, {"MHL", "MH"}, {"MKD", "MK"},
    {"MLI", "ML"}, {"MLT", "MT"}, {"MMR", "MM"}, {"MNG", "MN"}, {"MNP", "MP"}, {"MOZ", "MZ"},
    {"MRT", "MR"}, {"MSR", "MS"}, {"MTQ", "MQ"}, {"MUS", "MU"}, {"MWI", "MW"}, {"MYS", "MY"},
    {"MYT", "YT"}, {"NAM", "NA"}, {"NCL", "NC"}, {"NER", "NE"}, {"NFK", "NF"}, {"NGA", "NG"},
    {"NIC", "NI"}, {"NIU", "NU"}, {"NLD", "NL"}, {"NOR", "NO"}, {"NPL", "NP"}, {"NRU", "NR"},
    {"NZL", "NZ"}, {"OMN", "OM"}, {"PAK", "PK"}, {"PAN", "PA"}, {"PCN", "PN"}, {"PER", "PE"},
    {"PHL", "PH"}, {"PLW", "PW"}, {"PNG", "PG"}, {"POL", "PL"}, {"PRI", "PR"}, {"PRK", "KP"},
    {"PRT", "PT"}, {"PRY", "PY"}, {"PSE", "PS"}, {"PYF", "PF"}, {"QAT", "QA"}, {"REU", "RE"},
    {"ROU", "RO"}, {"RUS", "RU"}, {"RWA", "RW"}, {"SAU", "SA"}, {"SCG", "CS"}, {"SDN", "SD"},
    {"SEN", "SN"}, {"SGP", "SG"}, {"SGS", "GS"}, {"SHN", "SH"}, {"SJM", "SJ"}, {"SLB", "SB"},
    {"SLE", "SL"}, {"SLV", "SV"}, {"SMR", "SM"}, {"SOM", "SO"}, {"SPM", "PM"}, {"STP", "ST"},
    {"SUR", "SR"}, {"SVK", "SK"}, {"SVN", "SI"}, {"SWE", "SE"}, {"SWZ", "SZ"}, {"SYC", "SC"},
    {"SYR", "SY"}, {"TCA", "TC"}, {"TCD", "TD"}, {"TGO", "TG"}, {"THA", "TH"}, {"TJK", "TJ"},
    {"TKL", "TK"}, {"TKM", "TM"}, {"TLS", "TL"}, {"TON", "TO"}, {"TTO", "TT"}, {"TUN", "TN"},
    {"TUR", "TR"}, {"TUV", "TV"}, {"TWN", "TW"}, {"TZA", "TZ"}, {"UGA", "UG"}, {"UKR", "UA"},
    {"UMI", "UM"}, {"URY", "UY"}, {"USA", "US"}, {"UZB", "UZ"}, {"VAT", "VA"}, {"VCT", "VC"},
    {"VEN", "VE"}, {"VGB", "VG"}, {"VIR", "VI"}, {"VNM", "VN"}, {"VUT", "VU"}, {"WLF", "WF"},
    {"WSM", "WS"}, {"YEM", "YE"}, {"ZAF", "ZA"}, {"ZMB", "ZM"}, {"ZWE", "ZW"}, {"D<<", "DE"},
    {"DE<", "DE"},
}};

const char* const kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// ASCII letters only; FormatName uses it to decide whether another word follows a separator.
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Up to `count` characters from `start`, ending before the first '<'.
ByteText Field(std::string_view row, size_t start, size_t count)
{
    // Example: a document number field "AB1234<<<" gives "AB1234"; a field with no '<' is kept
    // whole.
    ByteText text = Mid(row, start, count);
    const size_t filler = text.find('<');
    if (filler != npos)
        text.resize(filler);
    return text;
}

// Every '<' becomes a space.
ByteText NameText(std::string_view text)
{
    ByteText name(text);
    // Only '<' is replaced and the length is kept, so callers trim the result afterwards.
    std::replace(name.begin(), name.end(), '<', ' ');
    return name;
}

// The surname from `start` up to the first "<<" (the whole rest of the row
// when the name fills it), then the given names up to the next "<<" and at
// most `givenMax` characters; '<' become spaces, both trimmed. Returns the
// position after the surname's "<<", or npos when the row has none.
size_t SplitName(std::string_view row, size_t start, ByteText& surname, ByteText& givenNames,
                 size_t givenMax = npos)
{
    // Example: row "P<UTOERIKSSON<<ANNA<MARIA<<<<" from 5 finds "<<" at 13, so the surname is
    // "ERIKSSON"; the given names run from 15 to the "<<" at 25, giving "ANNA MARIA", and 15 is
    // returned.
    const size_t end = Find(row, "<<", start);
    if (end == npos) {
        surname = Trim(NameText(Mid(row, start)));
        givenNames.clear();
        return npos;
    }
    surname = Trim(NameText(Mid(row, start, end - start)));
    const size_t given = end + 2;
    const size_t givenEnd = Find(row, "<<", given);
    size_t count = givenEnd == npos ? npos : givenEnd - given;
    // A givenMax of 0 leaves the given names empty; the French card branch uses this to get just
    // the surname and the position after it.
    count = std::min(count, givenMax);
    givenNames = Trim(NameText(Mid(row, given, count)));
    return given;
}

// The leading decimal digits as a number, as the C library's atoi reads them.
int LeadingNumber(std::string_view text)
{
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Stops at the first non-digit, so "9X" gives 9 and "" or "X1" gives 0.
        value = value * 10 + (c - '0');
    }
    return value;
}

// Positions 0-1; the second character only when it is not '<'.
ByteText DocumentCode(std::string_view row)
{
    ByteText code = Mid(row, 0, 2);
    // Example: "P<" gives "P", while "ID" stays "ID".
    if (code.size() == 2 && code[1] == '<')
        code.resize(1);
    return code;
}

void LogRows(const char* source, const std::array<ByteText, COcrData::kRows>& rows, int rowCount)
{
    LogPrint(3, "%s - Start: RowCount=%d - Line1 Length=%d - Line2 Length=%d - Line3 Length=%d", source,
             rowCount, static_cast<int>(rows[0].size()), static_cast<int>(rows[1].size()),
             static_cast<int>(rows[2].size()));
    // Labels count from 1 while the row index counts from 0; empty rows are not traced.
    static const char* const kLabels[COcrData::kRows] = {"Line 1", "Line 2", "Line 3"};
    for (int i = 0; i < COcrData::kRows; ++i) {
        const ByteText& row = rows[static_cast<size_t>(i)];
        if (!row.empty())
            LogTraceData(2, "Rx", (std::string(source) + " " + kLabels[i]).c_str(), row.data(), row.size());
    }
}

} // namespace

void COcrData::Reset()
{
    for (ByteText& row : m_rows)
        row.clear();
    m_rowCount = 0;
    m_documentCode.clear();
    m_issuingState.clear();
    m_surname.clear();
    m_givenNames.clear();
    m_documentNumber.clear();
    m_nationality.clear();
    m_dateOfBirth.clear();
    m_dateOfExpiry.clear();
    m_optionalData.clear();
    m_optionalData2.clear();
    m_documentNumber2.clear();
    // The sex stays: a record serves one message.
}

void COcrData::Parse(const ByteText& row1, const ByteText& row2, const ByteText& row3)
{
    try {
        Reset();
        // Rows are stored before parsing, so GetRow returns them even when no layout matches.
        m_rows = {row1, row2, row3};
        for (const ByteText& row : m_rows)
            if (!row.empty())
                ++m_rowCount;
        LogRows("COcrData::Parse", m_rows, m_rowCount);
        ParseRows();
    } catch (const std::bad_alloc& e) {
        LogPrint(1, "COcrData::Parse - Memory Exception occured (1) %s\n", e.what());
    } catch (const std::exception& e) {
        LogPrint(1, "COcrData::Parse - Memory Exception occured (2) %s\n", e.what());
    }
}

void COcrData::ParseRows()
{
    const ByteText& r1 = m_rows[0];
    const ByteText& r2 = m_rows[1];
    const ByteText& r3 = m_rows[2];

    // The two-row layout needs row 3 empty and rows 1 and 2 of the same length, 44 or 36.
    const bool twoRows = r3.empty() && r1.size() == r2.size() && (r1.size() == 44 || r1.size() == 36);
    if (twoRows) {
        m_documentCode = DocumentCode(r1);
        m_issuingState = Mid(r1, 2, 3);
        // The French identity card is told apart only by its first five characters "IDFRA".
        if (r1.compare(0, 5, "IDFRA") != 0) {
            SplitName(r1, 5, m_surname, m_givenNames);
            m_documentNumber = Field(r2, 0, 9);
            m_nationality = Mid(r2, 10, 3);
            m_dateOfBirth = Mid(r2, 13, 6);
            // Position 19 is the birth date's check digit and 27 the expiry's, so neither is read.
            m_sex = Mid(r2, 20, 1);
            m_dateOfExpiry = Mid(r2, 21, 6);
            // A passport's personal number is 28-41 (42 its check digit, 43
            // the composite); the optional data of a 36-character card row is
            // 28-34, 35 being the composite check digit. A visa's row has no
            // composite: its optional data runs to the end (28-35).
            size_t width = 14;
            // Example: a 36-character card row starting 'I' reads 7 characters (28-34), a visa row
            // starting 'V' reads 8 (28-35).
            if (r1.size() == 36)
                width = r1[0] == 'V' ? 8 : 7;
            m_optionalData = Field(r2, 28, width);
        } else {
            // French identity card: the surname, then after the filler the
            // six-character office code; the given names are in row 2.
            ByteText unused;
            size_t pos = SplitName(r1, 5, m_surname, unused, 0);
            if (pos != npos) {
                // Skips the rest of the filler so the office code is read from its first
                // character; a surname with no "<<" after it leaves the optional data empty.
                while (pos < r1.size() && r1[pos] == '<')
                    ++pos;
                m_optionalData = Field(r1, pos, 6);
            }
            ByteText given;
            // Each run of '<' in positions 13-26 becomes one space: "JEAN<<PIERRE<<" gives "JEAN
            // PIERRE" after trimming.
            for (char c : Mid(r2, 13, 14)) {
                if (c != '<')
                    given += c;
                else if (given.empty() || given.back() != ' ')
                    given += ' ';
            }
            m_givenNames = Trim(given);
            // The document number here takes twelve characters, not nine, ending at the first '<'.
            m_documentNumber = Field(r2, 0, 12);
            m_dateOfBirth = Mid(r2, 27, 6);
            m_sex = Mid(r2, 34, 1);
        }
        return;
    }

    const bool threeRows = r1.size() == 30 && r2.size() == 30 && r3.size() == 30;
    if (threeRows) {
        if (r1.compare(2, 3, "CHL") == 0) {
            // Chilean identity cards carry a second document number.
            std::string_view source;
            // "ID" takes the second number from row 1 positions 5-14, "IN" or "IE" from row 2
            // positions 18-27; any other code leaves the source empty and the number unset.
            if (r1.compare(0, 2, "ID") == 0)
                source = std::string_view(r1).substr(5, 10);
            else if (r1.compare(0, 2, "IN") == 0 || r1.compare(0, 2, "IE") == 0)
                source = std::string_view(r2).substr(18, 10);
            for (char c : source)
                if (c != '<' && m_documentNumber2.size() < 9)
                    m_documentNumber2 += c;
        }
        m_documentCode = DocumentCode(r1);
        m_issuingState = Mid(r1, 2, 3);
        // Three-row layout: row 1 holds the document code, state, number and optional data, row 2
        // the birth date, sex, expiry, nationality and more optional data, row 3 only the name.
        m_documentNumber = Field(r1, 5, 9);
        // Row 1 optional data is 15-29, row 2 optional data 18-28 (29 is the
        // composite check digit).
        m_optionalData = Field(r1, 15, 15);
        m_dateOfBirth = Mid(r2, 0, 6);
        m_sex = Mid(r2, 7, 1);
        m_dateOfExpiry = Mid(r2, 8, 6);
        m_nationality = Mid(r2, 15, 3);
        m_optionalData2 = Field(r2, 18, 11);
        SplitName(r3, 0, m_surname, m_givenNames);
        return;
    }

    // Reached only when neither layout matched; the size test comes first, so positions 12, 20 and
    // 28 are read only on a 30-character row.
    if (r1.size() == 30 && r1[0] == 'C' && r1[12] == '<' && r1[20] == '<' && r1[28] == '<')
        ParseHKID(r1, r2, r3);
}

void COcrData::ParseHKID(const ByteText& row1, const ByteText& row2, const ByteText& row3)
{
    try {
        // Works on its arguments alone; m_rows and m_rowCount stay as the caller left them.
        std::array<ByteText, kRows> rows = {row1, row2, row3};
        int rowCount = 0;
        for (const ByteText& row : rows)
            if (!row.empty())
                ++rowCount;
        LogRows("COcrData::ParseHKID", rows, rowCount);

        // Accepts one 30-character row alone or three such rows; any other shape leaves the fields
        // untouched.
        const bool oneRow = row1.size() == 30 && row2.empty() && row3.empty();
        const bool threeRows = row1.size() == 30 && row2.size() == 30 && row3.size() == 30;
        if (!oneRow && !threeRows)
            return;
        m_documentCode = DocumentCode(row1);
        m_documentNumber = Field(row1, 2, 9);
        // Row 1 holds the number at 2-10 (cut at the first '<'), the expiry at 13-18 and the birth
        // date at 21-26.
        m_dateOfExpiry = Mid(row1, 13, 6);
        m_dateOfBirth = Mid(row1, 21, 6);
        // Issuing state and nationality are set to "CHN" rather than read from the rows.
        m_issuingState = "CHN";
        m_nationality = "CHN";
        if (threeRows) {
            // Name and sex exist only in the three-row form: the name from row 2 position 12 with
            // given names capped at 18 characters, the sex from row 3 position 0.
            SplitName(row2, 12, m_surname, m_givenNames, 18);
            m_sex = Mid(row3, 0, 1);
        }
    } catch (const std::bad_alloc& e) {
        LogPrint(1, "COcrData::ParseHKID - Memory Exception occured (1) %s\n", e.what());
    } catch (const std::exception& e) {
        LogPrint(1, "COcrData::ParseHKID - Memory Exception occured (2) %s\n", e.what());
    }
}

ByteText COcrData::GetRow(int index) const
{
    // An index outside 0..2 gives an empty text.
    return index >= 0 && index < kRows ? m_rows[static_cast<size_t>(index)] : ByteText();
}

ByteText COcrData::FormatName(std::string_view name, int count, char separator)
{
    if (name.empty())
        return {};
    // A count of 0 or less allows up to 100 words and adds no padding.
    const size_t limit = count <= 0 ? 100 : static_cast<size_t>(count);
    auto isSeparator = [](char c) { return c == '<' || c == ' '; };

    ByteText result;
    size_t words = 0;
    size_t pos = 0;
    // Example: FormatName("ANNA<MARIA", 3, ' ') appends "ANNA", sees the letter 'M' after the
    // separator, appends " MARIA", stops at the end, then pads one ' ' for the third word: "ANNA
    // MARIA ". With "ANNA<<MARIA" it stops after "ANNA", as no letter follows the first separator.
    while (words < limit) {
        size_t end = pos;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (words > 0 && separator != 0)
            result += separator;
        result.append(name.substr(pos, end - pos));
        ++words;
        // The next word counts only when a letter follows the single separator.
        if (end + 1 >= name.size() || !IsLetter(static_cast<unsigned char>(name[end + 1])))
            break;
        pos = end + 1;
    }
    if (separator != 0 && count > 0)
        for (size_t i = words; i < static_cast<size_t>(count); ++i)
            result += separator;
    return result;
}

ByteText COcrData::FormatMiddleNames(int count, char separator) const
{
    size_t pos = 0;
    // Skips the first given name, so "ANNA MARIA" yields the middle names "MARIA".
    while (pos < m_givenNames.size() && m_givenNames[pos] != '<' && m_givenNames[pos] != ' ')
        ++pos;
    return FormatName(Mid(m_givenNames, pos + 1), count, separator);
}

ByteText COcrData::FormatCountry(std::string_view code, int form)
{
    // Form 1 searches the table linearly and gives "**" for an unknown code; form 2 turns the
    // German forms "D<<" and "DE<" into "DEU"; any other form returns the code unchanged.
    if (form == 1) {
        for (const CountryRow& row : kCountryTable)
            if (code == row.alpha3)
                return row.alpha2;
        return "**";
    }
    if (form == 2 && code.size() >= 3 && code[0] == 'D' && code[2] == '<')
        return "DEU";
    return ByteText(code);
}

ByteText COcrData::FormatDate(std::string_view date, int pivot, int form, char separator)
{
    // Only six-character YYMMDD dates are formatted; any other length gives an empty text.
    if (date.size() != 6)
        return {};
    const ByteText yy(date.substr(0, 2));
    const ByteText mm(date.substr(2, 2));
    const ByteText dd(date.substr(4, 2));
    // A year above the pivot reads as 19xx, any other as 20xx: with pivot 90, "91" gives "1991"
    // and "90" gives "2090". A month outside 1..12 gives the name "***".
    const ByteText yyyy = (LeadingNumber(yy) > pivot ? "19" : "20") + yy;
    const int month = LeadingNumber(mm);
    const ByteText mmm = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "***";

    ByteText text;
    // Form 3's three-letter month name moves the second separator from 4 to 5.
    size_t secondGroup = 4; // where the second separator goes
    switch (form) {
    case 0: text = yy + mm + dd; break;
    case 1: text = dd + mm + yy; break;
    case 2: text = mm + dd + yy; break;
    case 3: text = dd + mmm + yy; secondGroup = 5; break;
    case 4: text = dd + mm + yyyy; break;
    case 5: text = mm + dd + yyyy; break;
    case 6:
        text = yyyy;
        if (separator != 0)
            text += separator;
        text += mm;
        if (separator != 0)
            text += separator;
        return text + dd;
    case 7: return dd;
    case 8: return mm;
    case 9: return mmm;
    case 10: return yy;
    case 11: return yyyy;
    default: text = ByteText(date); break;
    }
    // The later position is filled first so the insert at 2 does not shift it: form 1 on "251231"
    // gives "311225", then "3112/25", then "31/12/25"; form 4 gives "31/12/2025".
    if (separator != 0) {
        text.insert(secondGroup, 1, separator);
        text.insert(2, 1, separator);
    }
    return text;
}

ByteText COcrData::FormatDateOfBirth(int form, char separator) const
{
    // The pivot is the current year's last two digits from CalendarToday: if that is 24, "24"
    // reads as 2024 and "25" as 1925.
    return FormatDate(m_dateOfBirth, CalendarToday().year % 100, form, separator);
}

ByteText COcrData::FormatDateOfExpiry(int form, char separator) const
{
    // Expiry dates use the fixed pivot 90, the same as a card's expiry.
    return FormatDate(m_dateOfExpiry, 90, form, separator);
}

ByteText COcrData::FormatSex(int form, char prefix) const
{
    // An empty sex field is treated like any letter other than 'M' or 'F'.
    const char sex = m_sex.empty() ? '\0' : m_sex[0];
    if (form == 1)
        return sex == 'M' ? "MALE" : sex == 'F' ? "FEMALE" : "UNKNOWN";
    if (form == 2) {
        ByteText text;
        if (prefix != 0)
            text += prefix;
        // Form 2 gives the optional prefix then '1' for 'M', '2' for 'F' and '3' otherwise; other
        // forms return the stored field.
        text += sex == 'M' ? '1' : sex == 'F' ? '2' : '3';
        return text;
    }
    return m_sex;
}

char COcrData::ComputeCheckDigit(std::string_view text, int length, bool composite)
{
    static const int kWeights[3] = {7, 3, 1};
    // Positions past the end count 0, so they need not be visited.
    const int end = static_cast<int>(std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), text.size()));
    int sum = 0;
    int weight = 0;
    for (int i = 0; i < end; ++i) {
        // In composite mode positions 10, 11, 12 and 20 are skipped without advancing the weight
        // cycle.
        if (composite && (i == 10 || i == 11 || i == 12 || i == 20))
            continue;
        const unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        int value = 0;
        // '<' and any other character outside 0-9 and A-Z count 0.
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'Z')
            value = c - 'A' + 10;
        // Reducing modulo 10 at each step gives the final sum's last digit: "AB2" is 70 + 33 + 2 =
        // 105, giving '5'.
        sum = (sum + value * kWeights[weight]) % 10;
        weight = (weight + 1) % 3;
    }
    return static_cast<char>('0' + sum);
}

const std::array<COcrData::CountryRow, COcrData::kCountryRows>& COcrData::CountryTable()
{
    // Returns the file-level table, which lives for the whole program.
    return kCountryTable;
}
