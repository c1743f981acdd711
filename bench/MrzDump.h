// What the recognition made of one reading run of a frame, written out so
// that a failure can be looked at: NAME.band.png (the window read, as the run
// saw it: turned or straightened), NAME.boxes.png (the window
// with the rows and character boxes found: green read, red rejected, blue
// read but not the truth) and NAME.txt (the truth, the rows read, a
// "misread" line per character read as a wrong one, with the reading that
// gave it, its doubt and whether a check digit covers its field, every box
// with the re-reading that gave it its character and, per rejected or wrong
// box, its 32 x 32 grid and the nearest prototypes of the group with their
// distances and limits). Reads the
// recognition state and the grey store as the road leaves them after a run
// (MrzRoad's inspector): runner thread only.
#pragma once

#include "MrzRoad.h"

#include <string>
#include <vector>

// Writes the three files of a reading run into directory (which must exist)
// named after name (a DumpRunName), with how the sample was made when that is
// known (else empty); false with error set when a file cannot be written.
bool DumpRecognition(const std::string& directory, const std::string& name, const std::string& made,
                     const std::vector<std::string>& truth, const std::vector<std::string>& read, bool reported,
                     const RoadRun& run, std::string& error);

// The name of a reading run's files, so that the runs of one decode do not
// share them: the sample's name, then ".turned" for the frame turned by 180
// degrees and ".straight" for the window straightened.
std::string DumpRunName(const std::string& name, const RoadRun& run);

// A file name from a frame path or sample name: its base name without the
// extension, characters other than letters, digits, '-', '_' and '.' as '_'.
std::string DumpName(const std::string& name);

// The file name of a sample of a run: its level, then the name of its frame
// file (DumpName) or, for a generated sample, its group and its number in the
// run ("nominal_9_30_30_211"), so that no two samples of a run share one.
std::string DumpSampleName(const std::string& level, const std::string& group, const std::string& file,
                           size_t index);
