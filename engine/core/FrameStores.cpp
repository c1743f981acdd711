/*
 * Holds the colour, grey and label stores as zeroed heap arrays allocated once per process. It
 * also tracks which parts of the colour and label stores have been written since their last clear.
 * Writers report their extents through ColourToWrite, Colour or MarkLabelsWritten, and the partial
 * clears zero only those extents before resetting the record. The grey store has no tracking.
 */
#include "FrameStores.h"

#include <algorithm>
#include <cstring>

FrameStores::FrameStores()
    : m_colour(new uint8_t[kColourBytes]()), m_grey(new uint8_t[kGreyBytes]()), m_labels(new uint16_t[kLabelCount]())
{
}

FrameStores& FrameStores::Instance()
{
    // Never deleted, so the stores stay valid after static destructors have run.
    static FrameStores* stores = new FrameStores; // threads still running at unload may read them
    return *stores;
}

void FrameStores::ClearColour()
{
    std::memset(m_colour.get(), 0, kColourBytes);
    m_colourMarked = {};
}

uint8_t* FrameStores::ColourToWrite(int rows, int columns)
{
    // Bounds are clamped to the store. The mark only grows: marked 100 x 200 plus a write of 50 x
    // 300 gives 100 x 300.
    rows = std::clamp(rows, 0, kHeight);
    columns = std::clamp(columns, 0, kWidth);
    // A zero or negative size marks nothing but still returns the store.
    if (rows > 0 && columns > 0)
        m_colourMarked = {std::max(m_colourMarked.rows, rows), std::max(m_colourMarked.columns, columns)};
    return m_colour.get();
}

void FrameStores::ClearColourBeyond(int rows, int columns)
{
    rows = std::clamp(rows, 0, kHeight);
    // An empty size in either dimension makes the kept area empty in both.
    columns = rows > 0 ? std::clamp(columns, 0, kWidth) : 0;
    if (columns == 0)
        rows = 0;
    const StoreExtent& m = m_colourMarked;
    // The rows kept: their bytes from `columns` to the marked columns' end.
    const size_t keptEnd = 3 * static_cast<size_t>(m.columns);
    const size_t keptStart = 3 * static_cast<size_t>(columns);
    // Example: marked 10 x 100 and kept 4 x 40. Rows 0 to 3 clear bytes 120 to 299; rows 4 to 9
    // then clear bytes 0 to 299.
    for (int y = 0; y < std::min(rows, m.rows) && keptStart < keptEnd; ++y)
        std::memset(m_colour.get() + y * kColourStride + keptStart, 0, keptEnd - keptStart);
    // The rows below them, to the last marked one.
    for (int y = rows; y < m.rows; ++y)
        std::memset(m_colour.get() + y * kColourStride, 0, keptEnd);
    // The kept area may still hold data, so it becomes the new mark.
    m_colourMarked = {rows, columns};
}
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
    // Nothing was marked yet, so the clamped box becomes the mark as it stands.
    if (m.left > m.right) {
        m = {firstColumn, lastColumn, firstRow, lastRow};
        return;
    }
    // Otherwise the mark grows to the bounding box of the old mark and the new one.
    m = {std::min(m.left, firstColumn), std::max(m.right, lastColumn), std::min(m.top, firstRow),
         std::max(m.bottom, lastRow)};
}

// An empty kept range (0 to -1) makes every marked column clear in full.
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
    // Labels are stored column by column, so each column's marked rows are contiguous and take one
    // memset per span. Example: marked rows 0 to 9, kept 3 to 5: each kept column clears rows 0 to
    // 2 and 6 to 9.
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
