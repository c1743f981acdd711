// The MRZ recognition state: one static set of buffers for the engine's life,
// used only on the runner thread. Segmentation fills the window and the
// component tables and writes the row table; classification writes each box's
// character; post-processing builds the MRZ text that the decode driver reads.
// The 16-bit label image lives with the frame stores.
//
// The state is zero-initialised static data: it is ready before any code
// runs, whatever the order of static initialisation.
#pragma once

#include "MrzFormatRecord.h"

#include <cstdint>

constexpr int kMrzMaxRows = 20;
constexpr int kMrzMaxRowChars = 80;
constexpr int kMrzMaxComponents = 32768;
constexpr int kMrzMaxRivals = 3;
// The lines of a zone stand one under the other at about 1.7 pitches (the
// passports' wider spacing reaches 2.4); rows three pitches apart have a line
// of other print between them.
constexpr int kMrzMaxLineSpacing = 3;
// The shortest line of the passport, visa and identity-card zones.
constexpr int kMrzShortestZoneLine = 30;
// The fewest digits and letters read of a zone whose mean heights tell its
// digits from its letters (the reading's and the checks' '0'/'O' by height).
constexpr int kMrzHeightExamples = 4;

// Inclusive bounds of the MRZ band, and the image size (1280 x 960).
struct MrzWindow {
    uint16_t top;
    uint16_t bottom;
    uint16_t left;
    uint16_t right;
    uint16_t width;
    uint16_t height;
};

// One ink blob; flags 0x01 first in its row, 0x02 last, 0x04 alone. measure:
// 0 when the repairs take the zone's mean pitch and width for the blob, k > 0
// when they take its row's own (segmentation's measure k).
struct MrzComponent {
    uint16_t index;
    uint16_t label;
    uint16_t left;
    uint16_t right;
    uint16_t top;
    uint16_t bottom;
    uint16_t width;
    uint16_t height;
    uint16_t pitch;
    uint8_t flags;
    uint8_t measure;
    int32_t valid;
    uint16_t row;
    uint16_t position;
    uint16_t pixelCount;
};

// One character box of the row table.
struct MrzCharBox {
    int32_t width;
    int32_t height;
    int32_t left;
    int32_t right;
    int32_t centreColumn; // left + width / 2
    int32_t centreRow;    // top + height / 2
    int32_t top;
    int32_t bottom;
    uint8_t greyThreshold;
    uint8_t character; // '*' until classification reads it
    // The characters nearly read instead, nearest first, 0 after the last: an
    // empty list is a reading without doubt (MrzClassify.h).
    uint8_t rivals[kMrzMaxRivals];
    // A reject's nearest character, or the nearer character of an answer taken
    // only by its wider limit (MrzClassify.h); else 0.
    uint8_t nearest;
    bool nearlyRead; // a reject nearly read: its rivals are all it may be besides (MrzClassify.h)
    uint8_t row;
    int32_t confidence;
    uint8_t flags;
    uint16_t pixelCount;
    uint16_t pitch;
    uint16_t label;
};

// Up to 20 rows of up to 80 boxes in reading order.
struct MrzRowTable {
    MrzCharBox boxes[kMrzMaxRows][kMrzMaxRowChars];
    uint8_t counts[kMrzMaxRows];
    uint8_t rowCount; // may be set above 20 by its writers: readers hold it to 20
    // The boxes of the longest row of print apart from the lines of the
    // format the segmentation took, below them or just above them (0: none,
    // or no format taken): SelectMrzRows, for DropMrzRowsAmidPrint.
    uint8_t longestAround;
};

// The MRZ text: 20 rows of 80 bytes; a shorter row ends with a zero byte, a
// row of 80 has none, so every reader bounds its lengths.
using MrzText = char[kMrzMaxRows][kMrzRowBytes];

// What a text position was read as and the characters nearly read instead
// (none: not in doubt), kept beside the text as post-processing builds it.
struct MrzTextDoubt {
    uint8_t read;
    uint8_t rivals[kMrzMaxRivals];
    uint8_t nearest; // as the box's (MrzCharBox)
    bool nearlyRead; // read as a reject nearly read: the rivals are all else it may be
    uint16_t box;    // 1 + row * kMrzMaxRowChars + position of the box it was read from; 0: none
};
using MrzTextDoubts = MrzTextDoubt[kMrzMaxRows][kMrzRowBytes];

struct MrzOcrState {
    MrzWindow window;
    MrzComponent components[kMrzMaxComponents];
    MrzComponent rebuiltComponents[kMrzMaxComponents]; // the list rebuilt while splitting
    MrzRowTable rowTable;
    MrzText text;
    MrzTextDoubts doubts;
};

extern MrzOcrState g_MrzOcr;

// The row count of the row table, held to 20.
int mrzRowCount();
// The character count of a row, held to 80; 0 for a row beyond the table.
int mrzRowChars(int row);
