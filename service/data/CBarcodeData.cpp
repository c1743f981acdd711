#include "CBarcodeData.h"

#include "COcrData.h"
#include "Calendar.h"

#include <cstdio>

using bytetext::Find;
using bytetext::Mid;
using bytetext::npos;
using bytetext::Trim;

namespace {

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

ByteText Upper(ByteText text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A fixed field of the first leg: upper-cased, trimmed of spaces, then of
// leading zeros.
ByteText LegField(const ByteText& raw, size_t start, size_t count)
{
    return bytetext::TrimLeft(Trim(Upper(Mid(raw, start, count)), " "), "0");
}

bool EndsWith(const ByteText& text, const char* tail)
{
    const std::string_view t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

} // namespace

void CBarcodeData::Reset()
{
    m_title.clear();
    m_sequenceNumber.clear();
    m_from.clear();
    m_to.clear();
    m_flightDate.clear();
    m_carrier.clear();
    m_flightNumber.clear();
    m_givenNames.clear();
    m_fullName.clear();
    m_surname.clear();
    m_seat.clear();
}

int CBarcodeData::Parse(const ByteText& raw)
{
    Reset();
    // Format code 'M', the number of legs, then the 20-character name field;
    // the first leg's mandatory fields end at raw byte 59.
    if (raw.size() <= 59 || raw[3] != 'M' || raw[4] < '0' || raw[4] > '9')
        return 0;
    const ByteText name = Trim(Mid(raw, 5, 20));
    if (name.size() < 2 || !IsLetter(static_cast<unsigned char>(name[1])))
        return 0;
    m_fullName = name;

    m_from = LegField(raw, 33, 3);
    m_to = LegField(raw, 36, 3);
    m_carrier = bytetext::TrimRight(LegField(raw, 39, 3), " 0");
    m_flightNumber = LegField(raw, 42, 5);
    m_flightDate = LegField(raw, 47, 3);
    m_seat = LegField(raw, 51, 4);
    m_sequenceNumber = LegField(raw, 55, 5);

    // SURNAME/GIVEN NAMES, or SURNAME GIVEN NAMES, or one word.
    const size_t slash = Find(name, '/');
    const size_t space = Find(name, ' ');
    if (slash != npos && slash > 0 && slash + 1 < name.size()) {
        m_surname = Mid(name, 0, slash);
        m_givenNames = Mid(name, slash + 1);
    } else if (space != npos && space > 0 && space + 1 < name.size()) {
        m_surname = Mid(name, 0, space);
        m_givenNames = Mid(name, space + 1);
    } else {
        m_givenNames = name;
    }

    // A title written onto the end of the given names ("HASSAN/AMR": given
    // names A, title MR); what is left is trimmed.
    for (const char* title : {"MR", "MISS", "MRS"}) {
        if (EndsWith(m_givenNames, title)) {
            m_title = title;
            m_givenNames.resize(m_givenNames.size() - m_title.size());
            m_givenNames = Trim(m_givenNames);
            break;
        }
    }
    return 1;
}

ByteText CBarcodeData::FormatFlightDate(int form, char separator) const
{
    if (m_flightDate.empty() || m_flightDate.size() > 3)
        return {};
    long day = 0;
    for (char c : m_flightDate) {
        if (c < '0' || c > '9')
            return {};
        day = day * 10 + (c - '0');
    }
    const CalendarDate today = CalendarToday();
    const CalendarDate date = CalendarAddDays(CalendarDate{today.year, 1, 1}, day - 1);
    char yymmdd[16];
    std::snprintf(yymmdd, sizeof yymmdd, "%02d%02d%02d", ((date.year % 100) + 100) % 100, date.month, date.day);
    return COcrData::FormatDate(yymmdd, 90, form, separator);
}

ByteText CBarcodeData::FormatSurname(int count, char separator) const
{
    return COcrData::FormatName(m_surname, count, separator);
}

ByteText CBarcodeData::FormatGivenNames(int count, char separator) const
{
    return COcrData::FormatName(m_givenNames, count, separator);
}
