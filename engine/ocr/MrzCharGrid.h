// Sampling one character box of the row table into 32 x 32 grids: the box is
// widened until its border is clear of ink, thresholded by the grid's own
// grey levels, cropped to the ink and resampled, then binarised (1 paper,
// 0 ink) and copied to the classifier's input. Grids are stored column by
// column (column x, row y at x * 32 + y). Runner thread only.
#pragma once

#include <cstdint>

constexpr int kMrzGridSize = 32;

struct MrzCharGrids {
    uint8_t grey[kMrzGridSize * kMrzGridSize];    // the sampled box
    uint8_t cropped[kMrzGridSize * kMrzGridSize]; // the ink box resampled
    uint8_t binary[kMrzGridSize * kMrzGridSize];  // 1 paper, 0 ink
    uint8_t input[kMrzGridSize * kMrzGridSize];   // what the classifier reads
};

extern MrzCharGrids g_MrzGrids;

// What a box's grid is binarised by: the grid's own threshold, or the one
// halfway from it toward the mean grey of the grid's ink. The darker one
// keeps counters and gaps open that blur or ink spread has filled with grey.
enum class MrzGridInk { kOwnThreshold, kDarkerHalf };

// Samples the box at (position, row) of the row table; true when the binary
// grid is ready. The box's grey threshold is written.
// With holdTopAndBottom the box's top and bottom are not widened (a box held
// to its row's lines: MrzReadCharacters.h).
bool ExtractCharGrid(int position, int row, bool mirrorLeftRight, bool mirrorTopBottom,
                     MrzGridInk ink = MrzGridInk::kOwnThreshold, bool holdTopAndBottom = false);

// The threshold of the sampled grey grid (0 for a grid at or below its mean
// everywhere) and the means of its two classes.
int GridThreshold(int& lowMean, int& highMean);

// The ink box of a grey grid under a threshold (dark is below it).
bool FindGridInkBox(const uint8_t* grid, int threshold, int& left, int& right, int& top, int& bottom);

void MirrorGridTopBottom();
void MirrorGridLeftRight();

// The mean stroke width of a binary grid's ink (1 paper, 0 ink), in 1/16
// cells: each ink cell's shorter run, across its column or along its row.
int GridStrokeWidth16(const uint8_t* grid);

// Thins the classifier's input by one cell: ink with paper beside it (left,
// right, above or below) becomes paper; beyond the grid counts as ink.
void ThinGridInk();
