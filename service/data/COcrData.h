// The machine-readable zone of one identity document as the service received
// it from an OCR reader, the flatbed or an ePassport chip: the raw rows and
// the fields taken out of them by position. CData fills it when an OCR or RFID
// message completes; the customer output format and the parse-rule program
// read it through the field formatters, which render names, countries, dates
// and sex in the forms a host expects.
//
// Every field is a byte text taken with clamped positions: a row shorter than
// its layout fills only the fields it reaches, and no delimiter that is
// missing makes a read leave its row.
#pragma once

#include "ByteText.h"

#include <array>
#include <cstdint>
#include <string_view>

class COcrData {
public:
    static constexpr int kRows = 3;
    static constexpr int kCountryRows = 241;

    struct CountryRow {
        const char* alpha3; // as it appears in an MRZ
        const char* alpha2;
    };

    // Fills the record from two rows of 44 (passport) or 36 (visa, identity
    // card, French identity card) characters or three rows of 30 (identity
    // card); a Hong Kong identity card's row is passed to ParseHKID; any other
    // shape leaves the fields empty.
    void Parse(const ByteText& row1, const ByteText& row2, const ByteText& row3);

    // The data group 1 of a Hong Kong identity card: one row of 30 or three.
    void ParseHKID(const ByteText& row1, const ByteText& row2, const ByteText& row3);

    // Empties every field but the sex.
    void Reset();

    // Row 0..2; empty outside that range.
    ByteText GetRow(int index) const;
    int32_t GetRowCount() const { return m_rowCount; }

    const ByteText& GetDocumentCode() const { return m_documentCode; }
    const ByteText& GetIssuingState() const { return m_issuingState; }
    const ByteText& GetSurname() const { return m_surname; }
    const ByteText& GetGivenNames() const { return m_givenNames; }
    const ByteText& GetDocumentNumber() const { return m_documentNumber; }
    const ByteText& GetNationality() const { return m_nationality; }
    const ByteText& GetDateOfBirth() const { return m_dateOfBirth; }
    const ByteText& GetSex() const { return m_sex; }
    const ByteText& GetDateOfExpiry() const { return m_dateOfExpiry; }
    const ByteText& GetOptionalData() const { return m_optionalData; }
    const ByteText& GetOptionalData2() const { return m_optionalData2; }
    const ByteText& GetDocumentNumber2() const { return m_documentNumber2; }

    // Field formatters.
    ByteText FormatSurname(int count, char separator) const { return FormatName(m_surname, count, separator); }
    ByteText FormatGivenNames(int count, char separator) const { return FormatName(m_givenNames, count, separator); }
    // The given names without their first word.
    ByteText FormatMiddleNames(int count, char separator) const;
    ByteText FormatIssuingState(int form) const { return FormatCountry(m_issuingState, form); }
    ByteText FormatNationality(int form) const { return FormatCountry(m_nationality, form); }
    // Date of birth: century pivot the current year modulo 100.
    ByteText FormatDateOfBirth(int form, char separator) const;
    // Date of expiry: century pivot 90.
    ByteText FormatDateOfExpiry(int form, char separator) const;
    // 1: MALE, FEMALE, UNKNOWN; 2: the prefix (unless 0) and 1, 2 or 3; else
    // the sex as read.
    ByteText FormatSex(int form, char prefix) const;

    // Words separated by '<' or space, joined by `separator` (0: none); a word
    // is taken only when a letter follows its single separator; at most
    // `count` words (0: up to 100), and one separator for each missing word.
    static ByteText FormatName(std::string_view name, int count, char separator);

    // 1: the alpha-2 code from the country table ("**" when it has none);
    // 2: a code 'D', any, '<' becomes "DEU"; else the code unchanged.
    static ByteText FormatCountry(std::string_view code, int form);

    // A six-character date YYMMDD in date form 0..11 (other forms: the date
    // as read) with `separator` (0: none); the century is 19 when YY is above
    // `pivot`, else 20. A date of another length gives an empty text.
    static ByteText FormatDate(std::string_view date, int pivot, int form, char separator);

    // The ICAO Doc 9303 check digit over the first `length` characters
    // (weights 7, 3, 1; '<' and anything outside 0-9 and A-Z count 0, and so
    // do positions past the end of the text). With `composite` the positions
    // 10, 11, 12 and 20 of a passport's second row are left out.
    static char ComputeCheckDigit(std::string_view text, int length, bool composite);

    // The 241 rows of the country table, in lookup order.
    static const std::array<CountryRow, kCountryRows>& CountryTable();

private:
    void ParseRows();

    std::array<ByteText, kRows> m_rows;
    int32_t m_rowCount = 0;
    ByteText m_documentCode;
    ByteText m_issuingState;
    ByteText m_surname;
    ByteText m_givenNames;
    ByteText m_documentNumber;
    ByteText m_nationality;
    ByteText m_dateOfBirth;
    ByteText m_sex;
    ByteText m_dateOfExpiry;
    ByteText m_optionalData;
    ByteText m_optionalData2;
    ByteText m_documentNumber2;
};
