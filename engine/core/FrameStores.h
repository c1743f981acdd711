// The engine's fixed frame stores, filled by every camera grab and read by the
// state machine, the image helpers, rapid capture and the MRZ recognition: a
// colour store of 2048 x 1536 BGR pixels, a grey store of 2048 x 1536 bytes,
// and the OCR label buffer of 2048 x 1536 16-bit labels, held column by column
// (column x, row y at x * 1536 + y). A frame of W x H pixels occupies the
// top-left W x H of a store; rows are always 2048 pixels apart and the rest of
// a row is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class FrameStores {
public:
    static constexpr int kWidth = 2048;
    static constexpr int kHeight = 1536;
    static constexpr size_t kColourStride = kWidth * 3;
    static constexpr size_t kGreyStride = kWidth;
    static constexpr size_t kColourBytes = kColourStride * kHeight;
    static constexpr size_t kGreyBytes = kGreyStride * kHeight;
    static constexpr size_t kLabelCount = static_cast<size_t>(kWidth) * kHeight; // 6 MB of 16-bit labels

    // The one set of stores of the process, made (cleared) on first use.
    static FrameStores& Instance();

    // The colour store to read or write anywhere: all of it then counts as
    // written (see ClearColourBeyond).
    uint8_t* Colour()
    {
        m_colourMarked = {kHeight, kWidth};
        return m_colour.get();
    }
    // The colour store to read only.
    const uint8_t* ColourToRead() const { return m_colour.get(); }
    // The colour store to write only within its top-left rows x columns.
    uint8_t* ColourToWrite(int rows, int columns);
    uint8_t* Grey() { return m_grey.get(); }
    uint16_t* Labels() { return m_labels.get(); }
    // Where the label of column x, row y lies in Labels(): column by column.
    static constexpr size_t LabelIndex(int x, int y) { return static_cast<size_t>(x) * kHeight + y; }

    void ClearColour();
    // Clears the colour store but for its top-left rows x columns: the bytes
    // beyond them that were written since the last clear (through Colour()
    // or ColourToWrite), the rest being clear already. A pointer into the
    // store is used only until the next clear: one kept longer may write
    // where the store counts as clear.
    void ClearColourBeyond(int rows, int columns);
    // Clears the whole label buffer.
    void ClearLabels();
    // The labels a run may have written lie within these columns and rows
    // (inclusive; held to the buffer): ClearWrittenLabels clears only them.
    // A writer of labels that does not mark what it writes leaves them for
    // ClearLabels alone.
    void MarkLabelsWritten(int firstColumn, int lastColumn, int firstRow, int lastRow);
    // Clears the labels marked written since the last clear: the buffer is
    // then as ClearLabels leaves it, for all that was marked.
    void ClearWrittenLabels();
    // The same but for the labels within these columns and rows (inclusive),
    // which the caller writes over, every one of them, before any is read.
    void ClearWrittenLabelsBeyond(int firstColumn, int lastColumn, int firstRow, int lastRow);

private:
    FrameStores();
    std::unique_ptr<uint8_t[]> m_colour;
    std::unique_ptr<uint8_t[]> m_grey;
    std::unique_ptr<uint16_t[]> m_labels;
    // The marked extent of the label buffer (inclusive); none marked when
    // left > right.
    struct LabelExtent {
        int left = 0;
        int right = -1;
        int top = 0;
        int bottom = -1;
    };
    LabelExtent m_labelsMarked;
    // The top-left rows x columns of the colour store outside which it is
    // clear; kept, as the stores are written, by one thread at a time.
    struct StoreExtent {
        int rows = 0;
        int columns = 0;
    };
    StoreExtent m_colourMarked;
};
