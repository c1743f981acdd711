// The engine's MRZ result record: the texts the decode driver takes from the
// matched MRZ format after a successful decode. The ePassport reader derives
// its access keys from the three MRZ-information texts; the driver tells a
// passport by the document code.
#pragma once

#include <cstdint>
#include <string>

class COcrData {
public:
    // The eleven field texts, in order.
    enum Field {
        DocumentCode = 0,
        IssuingState,
        Surname,
        GivenNames,
        DocumentNumber,
        Nationality,
        DateOfBirth,
        Sex,
        DateOfExpiry,
        OptionalData,
        OptionalData2,
        FieldCount
    };

    COcrData();
    virtual ~COcrData();

    // Empties the eleven field texts except the sex; the MRZ-information texts
    // and the rows are left as they are.
    void Clear();

    // MRZ information, each with its check digit: document number, date of
    // birth (YYMMDD), date of expiry.
    std::u16string m_DocumentNumber;
    std::u16string m_DateOfBirth;
    std::u16string m_DateOfExpiry;

    // Used only by the row parser, which the engine does not call: empty here.
    int32_t m_LineCount = 0;
    std::u16string m_Lines[3];

    // The engine writes only the document code.
    std::u16string m_Fields[FieldCount];
};
