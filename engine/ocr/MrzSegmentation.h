// MRZ segmentation: the first stage of the engine's own OCR. Over the grey
// frame store and the MRZ window it separates ink from paper with tile
// thresholds, labels the ink blobs into the OCR label buffer, keeps the
// character-sized ones, groups them into rows, repairs broken, touching and
// overlapping characters by the measured pitch and fills the row table of the
// recognition state (20 rows of 80 boxes). C-style over the static state of
// MrzOcrState.h, for the engine's runner thread only.
//
// The label buffer holds one 16-bit value per pixel, column by column (column
// x, row y at x * 1536 + y): 0 ink not yet labelled, 1 background, 3
// background a contour trace visited, 2k ink of component k, 2k + 1 ink of
// component k that the blob filter erased. Bit 0 set is background.
#pragma once

#include "MrzOcrState.h"

#include <cstdint>

// Status of SegmentMrzCharacters.
constexpr uint8_t kMrzSegmentRowsFound = 0;
constexpr uint8_t kMrzSegmentFailed = 4;        // a step before the row table failed
constexpr uint8_t kMrzSegmentLastRowInk = 0x44; // rows filled, last-row check failed
constexpr uint8_t kMrzSegmentEightCharInk = 0x40; // the same, with a single row of eight

// A tile of the thresholding whose greys span more than this has contrast of
// its own; ink that stands out from the paper by no more is the ground's.
constexpr int kMrzMinTileRange = 35;

// Component flags.
constexpr uint8_t kMrzFirstInRow = 0x01;
constexpr uint8_t kMrzLastInRow = 0x02;
constexpr uint8_t kMrzAloneInRow = 0x04;

// The OCR image size (the engine uses 1280 x 960 of the stores); the window
// becomes the whole image.
void InitMrzWindow(int width, int height);
// Sets the window from a first row and a row count, a first column and a
// column count; the bounds are inclusive and held to the image.
void SetMrzWindow(int firstRow, int rowCount, int firstColumn, int columnCount);

// How the row grouping links each row's next blob (the first blob to its
// right, within 50 columns, whose middle lies within 10 rows of a middle) and
// how the zone's pitch is measured:
//   Chain:  from the middle of the row's last blob, the pitch over every row
//           (the rows the classifier's trainer harvests its samples from);
//   ByLine: from the middle of the row's line, which its last blob not much
//           shorter than the one before it holds (once two blobs alike in
//           height have followed one another), and the pitch over the rows
//           of a regular pitch when there are any (MeasureMrzPitch). A speck,
//           a piece of a broken character or of the ground's pattern that a
//           row took in stands off the line's middle: a row going on from it
//           drifts off the line, one piece after another, and the line's next
//           characters open rows of their own, more than the row table holds
//           on a busy ground. A blob another row took goes to the row whose
//           last blob stands nearer to it (rows begun at pieces of the ground
//           before a line would take its characters by turns; so would a row
//           begun at pieces of a document's edge). The reading's rows, of
//           blobs whose pieces JoinMrzPiecesAcrossPaperRows joined.
enum class MrzRowGrouping { Chain, ByLine };

// ThresholdMrzTiles, one despeckle pass, SegmentMrzCharacters; the status,
// which is also kept for mrzSegmentStatus.
uint8_t RunMrzOcr(MrzRowGrouping grouping = MrzRowGrouping::Chain);
uint8_t mrzSegmentStatus();

// For the reading, after RunMrzOcr: a zone stands at the foot of its page,
// apart from other print. Rows of two or three lines, all shorter than any
// zone line of the passports, visas and identity cards, that only a format
// without any check digit takes (6/10, 6/11), with a row of print at least
// as long as their shortest line below them, or above them within a zone's
// line spacing, are a page's labels amid its lines of words ("EXPIRY" over
// "NATIONALITY"; the words of a line may stand in rows of their own): the
// row table is emptied, nothing is seen, and true is returned. Rows at the
// height of their lines do not count: they are the other pieces of a line
// broken apart. A lone short row is left to the reading's checks of its content
// and is not taken for a zone seen; rows holding a zone line's length (the
// 9/30/30 layout) are not labels, and the background a zone stands on may
// break into rows of that many pieces. The segmentation itself keeps such
// rows for what reads rows whatever they fit (the trainer harvests their
// characters).
bool DropMrzRowsAmidPrint();

// Fills the window of the label buffer with ink (0) and background (1), narrows
// the window to the image less one pixel and frames it with background. The
// labels earlier runs marked written are cleared first (as
// FrameStores::ClearWrittenLabels does), but for those it writes over.
// A tile without contrast takes its threshold from a search for the nearest
// tile with it; Skipping passes over the steps that cannot find one at once
// and reads each step's tiles from copies of their ranges laid along the
// step's runs, Stepwise reads every step from the tiles themselves (for the
// tests: both give the same thresholds).
enum class MrzFillSearch { Skipping, Stepwise };
int ThresholdMrzTiles(MrzFillSearch search = MrzFillSearch::Skipping);
// Grey statistics of a window of the grey store (inclusive bounds); false
// when its mean is its darkest or lightest grey (threshold 0).
bool MeasureTileWindow(int left, int right, int top, int bottom, bool exact, int& threshold,
                       int& mean, int& range);
// Ink pixels of the thresholded window (labels 0 and 1) with at least three
// background neighbours become background, column by column in place; with
// repeat set, until a pass changes nothing.
void DespeckleMrzWindow(int repeat);

uint8_t SegmentMrzCharacters(MrzRowGrouping grouping = MrzRowGrouping::Chain);

// Gathers the ink of the window's labels (bit 0 clear) by row, one bit a
// column, for the labelling to find its runs: eight rows of sixteen columns
// at a time in vectors where the compiler has them, or one label at a time
// (both give the same bits). MrzInkAt tells a pixel's bit, by column and row
// from the window's top left corner.
enum class MrzInkRoad { Vector, Plain };
void GatherMrzInkRows(MrzInkRoad road = MrzInkRoad::Vector);
bool MrzInkAt(int column, int row);

bool LabelMrzComponents(int& count);
void TraceMrzContour(int x, int y, int label, int direction);
void FindNextContourPixel(int& x, int& y, int& direction);
// Joins the components that one or two rows of paper part (ink straight
// above and below them), as the light lines of a print's dot screen or of an
// inkjet's banding cut its characters into pieces shorter than the blob
// filter keeps: where the joined box is no wider than `maxWidth` and no
// taller than `maxHeight`, and the pieces are print of one ink (their
// darkest greys stand out from the paper between them by more than
// kMrzMinTileRange, and lie nearer to each other than to it). Right after
// labelling, while each component's index is its label less two; the joined
// component takes the label of its first piece. The reading's (ByLine)
// alone. Returns the number of joins.
int JoinMrzPiecesAcrossPaperRows(int& count, int maxWidth, int maxHeight);
int FilterMrzBlobs(int& count, int minWidth, int maxWidth, int minHeight, int maxHeight,
                   int minPixels, int maxPixels, uint8_t eraseMask, bool erase);
void CompactMrzComponents(int& count, bool renumberRows);
// False when more rows would open than the row tables hold (256).
bool GroupMrzRows(int count, int& rows, bool narrow, MrzRowGrouping grouping = MrzRowGrouping::Chain);
// Flags, pitches and the gap sum; the number of pitches counted, or -1 when
// more records stand alone than the list of them holds (256).
int MarkRowPositions(int count);
// The zone's mean width and pitch: those of the middle pairs of boxes by
// pitch; ByLine, of the rows of a regular pitch only (at least four pairs,
// three quarters of them within a quarter of the row's median pitch) when
// there are any: the pieces of a security background's line work step on by
// any amount, and a row of many of them would set a pitch by which a zone's
// wider characters are cut in two.
bool MeasureMrzPitch(int& width, int& pitch, int count, MrzRowGrouping grouping = MrzRowGrouping::Chain);
// Gives each row whose own mean pitch (measured as the zone's, over at least
// eight pitches) lies more than a quarter above the zone's pitch a measure of
// its own, which the merging, trimming and splitting of its blobs then take:
// a security background broken into more narrow pieces than the zone has
// characters would otherwise set the pitch by which every character of the
// zone is cut in two. A row of a narrower pitch keeps the zone's measure (its
// pieces merge by it). ByLine, when a row lies more than a quarter below the
// zone's pitch (a page's smaller print above the zone), that pitch may lie
// between the print's and the zone's own: the rows more than an eighth above
// it (beyond the pixel or two by which rows of one print differ) then take
// their own measure too. Returns the number of rows measured apart.
int MeasureRowPitches(int pitch, int count, MrzRowGrouping grouping = MrzRowGrouping::Chain);
void MergeBrokenCharacters(int pitch, int gap, int& count);
bool DropImplausibleComponents(int& count);
bool TrimOverlappingBoxes(int pitch, int gap, int& count);
bool SplitWideComponents(int width, int pitch, int& count);
void FillMrzRowTable(int count);
// For the reading, after FillMrzRowTable over the `count` components kept: a
// character of a line that a stroke of the ground joins to more ink (a wavy
// line running on below the zone, a document's dark surround above it) is one
// blob with it, too tall or too wide for the blob filter, and the line lacks
// it. In a row of at least eight boxes stepping on by its pitch, two boxes as
// tall as its characters then stand two pitches apart at one height, each a
// pitch from the box on its other side, or the row ends one empty cell before
// the row of the rest of its line begins (the row grouping parts a line at a
// gap of 50 columns). A lost second or last but one character is so left
// alone: a piece of the ground two pitches before a line's first character or
// after its last would pass for one. The ink of such a blob
// in that cell, at the height of the line's capitals and a pixel or two
// beyond, is the character when it spans two thirds of that height, is half
// as wide as the line's median character or wider, holds a quarter of its ink
// or more and leaves the cell on one side only, in one stroke no wider than a
// third of the pitch (a stroke crossing an empty cell, or the edge of a wider
// mark, is no character): the blob is cut where the stroke leaves the cell,
// and the row takes the box, the rest of the line joining it. Returns the
// number of boxes so added.
int CutJoinedCharacters(int count);
bool CheckLastRowInk(int pitch);
void SelectMrzRows(MrzRowGrouping grouping = MrzRowGrouping::Chain);
// Two or three lines of the row table that stand as the lines of a zone
// (one pitch, evenly spaced, each within a few boxes of the length of a
// format whose lines are all that long and that has check digits) held to
// the zone's columns: boxes beyond the columns the lines share go, and an
// empty cell, or one whose box is less than two thirds as tall as the
// line's, gets a box over the ink thresholding left in it (a character the
// blob filter dropped in pieces, or kept only a piece of). A line is a row,
// or the pieces of a line that the row grouping parted into rows at one
// height (for the reading, along the line's course: the pieces of a turned
// line stand apart by its rise). The lowest such lines that the alignment changes, three lines
// before two and longer lines first: the rows that take them in
// `zoneRows`, their boxes in `aligned`, the line length in `length` and the
// count of every row as aligned in `counts` (the other pieces of a line
// count 0); returns the number of lines, 0 when nothing changed. For the
// reading (ByLine) the columns are counted from the stepping box the most
// boxes agree with and fitted to them, and a broken character's stroke off
// its column gives way to the cell's ink; the trainer's grouping counts them
// from the first stepping box.
int AlignMrzZoneRows(int* zoneRows, MrzCharBox (*aligned)[kMrzMaxRowChars], int& length, uint8_t* counts,
                     MrzRowGrouping grouping = MrzRowGrouping::Chain);
