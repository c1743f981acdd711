// The fields the service takes out of a magnetic-stripe credit card: ISO/IEC
// 7813 track 1 (format B, without its start sentinel) and track 2. CData
// hands it lines 1 and 2 of a credit-card message; values from track 2
// replace those from track 1.
#pragma once

#include "ByteText.h"

#include <optional>

class CMsrData {
public:
    // Track 1 is used when it begins with 'B' and holds both '^' separators;
    // track 2 when it holds the '=' separator (a reader's "No Data Received"
    // line has none, and so leaves the track-1 values alone).
    void Parse(const ByteText& track1, const ByteText& track2);
    void Reset();

    // The expiry date YYMM as the last day of that month, in a date form of
    // COcrData::FormatDate with century pivot 90. An expiry date that is not
    // four characters gives an empty text; a month outside 1..12 gives no
    // text at all (std::nullopt), which ends a parse-rule run.
    std::optional<ByteText> FormatExpiry(int form, char separator) const;

    ByteText GetTitle() const { return m_title; }
    ByteText GetSurname() const { return m_surname; }
    ByteText GetPrimaryAccountNumber() const { return m_primaryAccountNumber; }
    ByteText GetTrack1Discretionary() const { return m_track1Discretionary; }
    ByteText GetTrack2Discretionary() const { return m_track2Discretionary; }
    ByteText GetExpiryDate() const { return m_expiryDate; }
    ByteText GetMiddleName() const { return m_middleName; }
    ByteText GetFirstNames() const { return m_firstNames; }
    ByteText GetServiceCode() const { return m_serviceCode; }

private:
    void ParseTrack1(const ByteText& track);
    void ParseTrack2(const ByteText& track);

    ByteText m_title;
    ByteText m_surname;
    ByteText m_primaryAccountNumber;
    ByteText m_track1Discretionary;
    ByteText m_track2Discretionary;
    ByteText m_expiryDate;
    ByteText m_middleName;
    ByteText m_firstNames;
    ByteText m_serviceCode;
};
