// The machine-readable zone of one identity document as the service received
// it from an OCR reader, the flatbed or an ePassport chip. CData fills it when
// an OCR or RFID message completes. This holder keeps the rows it was given;
// the fields taken out of them by position come with the record's parser.
#pragma once

#include "ByteText.h"

#include <array>
#include <cstdint>

class COcrData {
public:
    static constexpr int kRows = 3;

    // Stores the three rows and counts the ones that are not empty.
    void Parse(const ByteText& row1, const ByteText& row2, const ByteText& row3);

    // The data group 1 of a Hong Kong identity card.
    void ParseHKID(const ByteText& row1, const ByteText& row2, const ByteText& row3);

    void Reset();

    // Row 0..2; empty outside that range.
    ByteText GetRow(int index) const;
    int32_t GetRowCount() const { return m_rowCount; }

private:
    std::array<ByteText, kRows> m_rows;
    int32_t m_rowCount = 0;
};
