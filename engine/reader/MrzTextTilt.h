// The tilt of the text in the MRZ window, and the window read again
// straightened. Segmentation groups its rows for text that lies level in the
// window: a zone turned by more than a few degrees (a document laid askew on
// a camera without cropping, or a zone that is not parallel to the rectangle
// the crop fitted, as on a photograph of a passport lying on a table) falls
// apart into short rows and nothing is read. After such a read the decode
// driver measures the angle of the character rows from the ink blobs that the
// read labelled, and when the text is clearly off level it reads the window
// again from the grey frame turned about the text by that angle.
#pragma once

#include <opencv2/core.hpp>

struct MrzTextTilt {
    bool found = false; // a row of character-sized blobs lies in the window
    double degrees = 0; // the row's angle in the image (rows grow downwards): positive falls to the right
    double x = 0;       // the middle of the row, in grey store coordinates
    double y = 0;
    int characters = 0; // blobs on the row
    double pitch = 0;   // the usual distance between neighbouring blobs of the row
};

// Turns beyond this many degrees are straightened: segmentation reads zones
// a little more tilted, but not reliably at small character pitches.
constexpr double kMrzLevelTolerance = 2.0;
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
// up to kMrzMostTilt.
MrzTextTilt MeasureMrzTextTilt();

// Whether the window is worth reading again straightened by `tilt`.
bool MrzTextOffLevel(const MrzTextTilt& tilt);

// How much the straightened window enlarges the text: 1, or more for a row of
// a small pitch in a window of `windowWidth` columns.
double MrzTextEnlargement(const MrzTextTilt& tilt, int windowWidth);

// Writes the MRZ window of the grey store with `source` (the top-left part of
// the grey store as it was, read only) turned by the tilt's angle about the
// row's middle, which lands on the window's middle row: the row lies level
// across the window. A row of a small pitch is enlarged as well (see
// kMrzSmallPitch) and its middle lands on the window's middle. Pixels from
// beyond the source repeat its edge. Returns the map from the source's
// coordinates to the grey store's that the window was written with (the
// identity when nothing was written).
cv::Matx23d StraightenMrzWindow(const cv::Mat& source, const MrzTextTilt& tilt);
