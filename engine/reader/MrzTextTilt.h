// The tilt of the text in the MRZ window, and the window read again
// straightened. Segmentation groups its rows for text that lies level in the
// window: a zone turned by more than a few degrees (a document laid askew on
// a camera without cropping, or a zone that is not parallel to the rectangle
// the crop fitted, as on a photograph of a passport lying on a table) falls
// apart into short rows, or its glyphs lie too far turned for the
// classifier, and nothing is read. The decode driver measures the angle of
// the character rows from the ink blobs that segmentation labelled, and when
// the text is clearly off level it reads the window again from the grey frame
// turned about the text by that angle; a zone turned beyond what the reading
// reads is straightened before its rows are read at all, and rows that the
// straightened window shows upside down are not read but turned first.
#pragma once

#include <opencv2/core.hpp>

struct MrzTextTilt {
    bool found = false; // a row of character-sized blobs lies in the window
    double degrees = 0; // the row's angle in the image (rows grow downwards): positive falls to the right
    double x = 0;       // the middle of the row, in grey store coordinates
    double y = 0;
    int characters = 0; // blobs on the row
    double pitch = 0;   // the usual distance between neighbouring blobs of the row
    int height = 0;     // the usual height of the window's character-sized blobs
    // How far the rows of text that follow the row at a line's spacing reach
    // across it, above and below its middle (the row alone: 0 and 0).
    double above = 0;
    double below = 0;
};

// Turns beyond this many degrees are straightened: segmentation reads zones
// a little more tilted, but not reliably at small character pitches.
constexpr double kMrzLevelTolerance = 2.0;
// Beyond this many degrees the text is not read as it lies: the reading
// reads some zones turned by 5 to 7 degrees, none beyond, and reads them
// straightened as well.
constexpr double kMrzReadTolerance = 5.0;
// The row that tells so is a zone line's: this many blobs at least (a line
// holds 30 or more characters, a few may touch or fall below a blob's size),
// a character's width or more apart (pieces of broken characters, or
// texture, lie closer than their height).
constexpr int kMrzSureRowCharacters = 24;
constexpr double kMrzSurePitchToHeight = 0.75;
// The steepest row looked for, degrees either way.
constexpr double kMrzMostTilt = 25.0;
// The flatbed's character pitch, for which segmentation's blob sizes are
// made; a straightened row of a smaller pitch than kMrzSmallPitch (a document
// photographed small, whose '<' fall below the smallest blob) is also
// enlarged towards it, at most twice and as far as a zone line of 44
// characters still fits across the window.
constexpr double kMrzNominalPitch = 25.0;
constexpr double kMrzSmallPitch = 18.0;

// The longest row of character-sized ink blobs in the window of the last
// segmentation run (from the label buffer it left) and its angle; not found
// when no row of ten such blobs, a character pitch apart, lies at any angle
// up to kMrzMostTilt. The labels without a blob are passed over eight at a
// time in a vector where the compiler has them (Vector), or four at a time
// (Plain): both give the same tilt.
enum class MrzTiltScan { Vector, Plain };
MrzTextTilt MeasureMrzTextTilt(MrzTiltScan scan = MrzTiltScan::Vector);

// Whether the window is worth reading again straightened by `tilt`.
bool MrzTextOffLevel(const MrzTextTilt& tilt);

// Whether the text lies too far off level to be read as it lies: a zone
// line's row (see kMrzSureRowCharacters) turned beyond kMrzReadTolerance.
bool MrzTextBeyondReading(const MrzTextTilt& tilt);

// Whether the last segmentation run found a row of a zone line's length
// (kMrzSureRowCharacters boxes) whose ends lie within kMrzReadTolerance of
// level: such text is read as it lies before its tilt is measured.
bool MrzRowsWithinReading();

// The same tilt in the frame of `size` (columns, rows; held to the grey
// store) turned by 180 degrees: the angle stays, the row's middle turns.
MrzTextTilt MrzTextTiltTurned(const MrzTextTilt& tilt, cv::Size size);

// Whether the rows of the last segmentation run lie upside down: about 16 of
// their boxes, spread evenly over the rows, are classified as they lie and
// turned by 180 degrees, and the turned reading takes more than a quarter of
// them more as characters of a zone (a '<' upside down reads as '>'). The
// row table is left as segmentation wrote it.
bool MrzRowsReadBetterTurned();

// How much the straightened window enlarges the text: 1, or more for a row of
// a small pitch in a window of `windowWidth` columns.
double MrzTextEnlargement(const MrzTextTilt& tilt, int windowWidth);

// The rows of the straightened window (StraightenMrzWindow) that hold the
// text: its rows that follow each other at a line's spacing, and a margin of
// one and a half characters beyond them, held to the window. Segmentation
// reads only these.
void MrzStraightenedTextRows(const MrzTextTilt& tilt, int& firstRow, int& rowCount);

// Writes the MRZ window of the grey store with `source` (the top-left part of
// the grey store as it was, read only) turned by the tilt's angle about the
// row's middle, which lands on the window's middle row: the row lies level
// across the window. A row of a small pitch is enlarged as well (see
// kMrzSmallPitch) and its middle lands on the window's middle. Only the rows
// of the text (MrzStraightenedTextRows) are turned; the window's rows beyond
// them repeat its edge rows. Pixels from beyond the source repeat its edge.
// Returns the map from the source's coordinates to the grey store's that the
// window was written with (the identity when nothing was written).
cv::Matx23d StraightenMrzWindow(const cv::Mat& source, const MrzTextTilt& tilt);
