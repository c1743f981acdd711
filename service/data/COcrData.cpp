#include "COcrData.h"

void COcrData::Parse(const ByteText& row1, const ByteText& row2, const ByteText& row3)
{
    Reset();
    m_rows = {row1, row2, row3};
    for (const ByteText& row : m_rows)
        if (!row.empty())
            ++m_rowCount;
}

void COcrData::ParseHKID(const ByteText&, const ByteText&, const ByteText&)
{
    // The identity-card fields come with the record's parser.
}

void COcrData::Reset()
{
    for (ByteText& row : m_rows)
        row.clear();
    m_rowCount = 0;
}

ByteText COcrData::GetRow(int index) const
{
    return index >= 0 && index < kRows ? m_rows[static_cast<size_t>(index)] : ByteText();
}
