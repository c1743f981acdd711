// The fields the service takes out of an IATA bar-coded boarding pass (the
// mandatory fields of its first leg). CData hands it the raw bytes of every
// barcode message: RS STX, the code character, then the boarding-pass data,
// so that boarding-pass offset k is raw byte k + 3.
#pragma once

#include "ByteText.h"

class CBarcodeData {
public:
    // 1 when the boarding-pass layout was recognised, else 0 (and every field
    // stays empty).
    int Parse(const ByteText& raw);
    void Reset();

    // The day of the year as a calendar date of the current year (day 1 is
    // January 1), in a date form of COcrData::FormatDate with century pivot
    // 90; empty unless the day is one to three digits.
    ByteText FormatFlightDate(int form, char separator) const;

    // The surname and the given names in the name form of COcrData.
    ByteText FormatSurname(int count, char separator) const;
    ByteText FormatGivenNames(int count, char separator) const;

    ByteText GetTitle() const { return m_title; }
    ByteText GetSequenceNumber() const { return m_sequenceNumber; }
    ByteText GetFrom() const { return m_from; }
    ByteText GetTo() const { return m_to; }
    ByteText GetFlightDate() const { return m_flightDate; }
    ByteText GetCarrier() const { return m_carrier; }
    ByteText GetFlightNumber() const { return m_flightNumber; }
    ByteText GetGivenNames() const { return m_givenNames; }
    ByteText GetFullName() const { return m_fullName; }
    ByteText GetSurname() const { return m_surname; }
    ByteText GetSeat() const { return m_seat; }

private:
    ByteText m_title;
    ByteText m_sequenceNumber;
    ByteText m_from;
    ByteText m_to;
    ByteText m_flightDate;
    ByteText m_carrier;
    ByteText m_flightNumber;
    ByteText m_givenNames;
    ByteText m_fullName;
    ByteText m_surname;
    ByteText m_seat;
};
