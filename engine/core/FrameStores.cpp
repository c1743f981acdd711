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

void FrameStores::ClearWrittenLabels() { ClearWrittenLabelsBeyond(0, -1, 0, -1); }

void FrameStores::ClearWrittenLabelsBeyond(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    const LabelExtent& m = m_labelsMarked;
    // The rows of each marked column kept: none outside the kept columns.
    const int keptTop = std::max(firstRow, m.top);
    const int keptBottom = std::min(lastRow, m.bottom);
    const auto clear = [this](int x, int top, int bottom) {
        if (top <= bottom)
            std::memset(m_labels.get() + LabelIndex(x, top), 0, static_cast<size_t>(bottom - top + 1) * sizeof(uint16_t));
    };
    for (int x = m.left; x <= m.right; ++x) {
        if (x < firstColumn || x > lastColumn || keptTop > keptBottom) {
            clear(x, m.top, m.bottom);
        } else {
            clear(x, m.top, keptTop - 1);
            clear(x, keptBottom + 1, m.bottom);
        }
    }
    m_labelsMarked = {};
}
