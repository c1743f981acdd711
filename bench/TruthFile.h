// The truth of a frame file: a text file of the frame's base name with the
// extension ".mrz", holding the zone's lines one per line, or the single line
// NONE for a frame that must give no report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Truth {
    enum class Kind { Missing, Invalid, None, Zone };
    Kind kind = Kind::Missing;
    std::vector<std::string> lines; // the zone's lines (Kind::Zone)
    std::string error;              // why it is missing or invalid
};

constexpr size_t kTruthFileLimit = 4096;

// Line ends may be CR LF; blanks around a line and empty lines are ignored.
// A zone has one to three lines of 1 to 80 characters of A-Z, 0-9 and '<'.
Truth ParseTruth(std::string_view text);
Truth ReadTruthFile(const std::string& path);

// The truth file of a frame file: its extension replaced by ".mrz".
std::string TruthPathOf(const std::string& framePath);
