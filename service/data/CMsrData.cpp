/*
 * Splits magnetic-stripe track 1 and track 2 texts into card fields held as members, and turns the
 * four-character expiry into a last-day-of-month date through COcrData::FormatDate. Parse runs
 * track 1 first and then track 2, so a field both tracks carry (account number, expiry, service
 * code) ends with the track-2 value whenever track 2 holds '='. Reset is the only place that
 * clears the fields; neither track parser clears what it does not find.
 */
#include "CMsrData.h"

#include "COcrData.h"

using bytetext::Find;
using bytetext::Trim;
using bytetext::Left;
using bytetext::Mid;
using bytetext::npos;

void CMsrData::Reset()
{
    m_title.clear();
    m_surname.clear();
    m_primaryAccountNumber.clear();
    m_track1Discretionary.clear();
    m_track2Discretionary.clear();
    m_expiryDate.clear();
    m_middleName.clear();
    m_firstNames.clear();
    m_serviceCode.clear();
}

void CMsrData::Parse(const ByteText& track1, const ByteText& track2)
{
    ParseTrack1(track1);
    ParseTrack2(track2);
}

void CMsrData::ParseTrack1(const ByteText& track)
{
    if (track.empty() || track[0] != 'B')
        return;
    // B, account number, '^', name, '^', expiry YYMM, service code, the rest.
    const size_t first = Find(track, '^', 1);
    // Both '^' separators must be present; with either missing nothing from track 1 is stored.
    const size_t second = first == npos ? npos : Find(track, '^', first + 1);
    if (second == npos)
        return;
    m_primaryAccountNumber = Mid(track, 1, first - 1);
    // Example: "B4111^DOE/JOHN^2512101xyz" gives first 5 and second 14, so the account number is
    // "4111", the expiry "2512", the service code "101" and the discretionary data "xyz".
    m_expiryDate = Mid(track, second + 1, 4);
    m_serviceCode = Mid(track, second + 5, 3);
    m_track1Discretionary = Mid(track, second + 8);

    // SURNAME/FIRST NAMES MIDDLE.TITLE
    const ByteText name = Mid(track, first + 1, second - first - 1);
    const size_t slash = name.find('/');
    m_surname = Left(name, slash);
    const ByteText firstPart = slash == npos ? ByteText() : Mid(name, slash + 1);
    const size_t dot = firstPart.find('.');
    // A dot at position 0 is not taken as the title separator, so ".MR" stays in the first names.
    if (dot != npos && dot > 0) {
        m_title = Mid(firstPart, dot + 1);
        m_firstNames = Left(firstPart, dot);
    } else {
        m_title.clear();
        m_firstNames = firstPart;
    }
    const size_t space = m_firstNames.find(' ');
    // Example: "JOHN PAUL.MR" gives title "MR", then the space at 4 splits "JOHN" as first name
    // and "PAUL" as middle name.
    if (space != npos && space > 0) {
        m_middleName = Mid(m_firstNames, space + 1);
        m_firstNames.resize(space);
    }
    m_title = Trim(m_title);
    m_firstNames = Trim(m_firstNames);
    m_surname = Trim(m_surname);
    m_middleName = Trim(m_middleName);
}

void CMsrData::ParseTrack2(const ByteText& track)
{
    std::string_view text(track);
    // The ';' start sentinel is optional; the fields are found from the '=' either way.
    if (!text.empty() && text[0] == ';')
        text.remove_prefix(1);
    // Account number, '=', expiry YYMM, service code, the rest.
    const size_t equals = Find(text, '=');
    if (equals == npos)
        return;
    m_primaryAccountNumber = Left(text, equals);
    m_expiryDate = Mid(text, equals + 1, 4);
    m_serviceCode = Mid(text, equals + 5, 3);
    m_track2Discretionary = Mid(text, equals + 8);
}

std::optional<ByteText> CMsrData::FormatExpiry(int form, char separator) const
{
    if (m_expiryDate.size() != 4)
        return ByteText();
    auto number = [](char tens, char units) {
        if (tens < '0' || tens > '9' || units < '0' || units > '9')
            return -1;
        return (tens - '0') * 10 + (units - '0');
    };
    // A non-digit pair gives -1, so a bad year never makes February a leap month, and a bad month
    // ends in std::nullopt.
    const int year = number(m_expiryDate[0], m_expiryDate[1]);
    const int month = number(m_expiryDate[2], m_expiryDate[3]);
    if (month < 1 || month > 12)
        return std::nullopt;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int days = kDays[month - 1];
    // Leap years go by the two-digit year alone: "2402" gives 29 days, "2502" gives 28.
    if (month == 2 && year >= 0 && year % 4 == 0)
        days = 29;
    const char dd[3] = {static_cast<char>('0' + days / 10), static_cast<char>('0' + days % 10), 0};
    // Example: "2402" plus "29" becomes "240229"; with pivot 90 the year 24 reads as 2024.
    return COcrData::FormatDate(m_expiryDate + dd, 90, form, separator);
}
