#include "FrameStores.h"

#include <algorithm>
#include <cstring>

FrameStores::FrameStores()
    : m_colour(new uint8_t[kColourBytes]()), m_grey(new uint8_t[kGreyBytes]()), m_labels(new uint16_t[kLabelCount]())
{
}

FrameStores& FrameStores::Instance()
{
    static FrameStores* stores = new FrameStores; // threads still running at unload may read them
    return *stores;
}

void FrameStores::ClearColour() { std::memset(m_colour.get(), 0, kColourBytes); }
void FrameStores::ClearLabels()
{
    std::memset(m_labels.get(), 0, kLabelCount * sizeof(uint16_t));
    m_labelsMarked = {};
}

void FrameStores::MarkLabelsWritten(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    firstColumn = std::max(firstColumn, 0);
    lastColumn = std::min(lastColumn, kWidth - 1);
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, kHeight - 1);
    if (firstColumn > lastColumn || firstRow > lastRow)
        return;
    LabelExtent& m = m_labelsMarked;
    if (m.left > m.right) {
        m = {firstColumn, lastColumn, firstRow, lastRow};
        return;
    }
    m = {std::min(m.left, firstColumn), std::max(m.right, lastColumn), std::min(m.top, firstRow),
         std::max(m.bottom, lastRow)};
}

void FrameStores::ClearWrittenLabels()
{
    const LabelExtent& m = m_labelsMarked;
    const size_t rows = static_cast<size_t>(m.bottom - m.top + 1);
    for (int x = m.left; x <= m.right; ++x)
        std::memset(m_labels.get() + static_cast<size_t>(x) * kHeight + m.top, 0, rows * sizeof(uint16_t));
    m_labelsMarked = {};
}
