// How one engine's reading of one document compares with the truth.
#pragma once

#include <string>
#include <vector>

struct ReadScore {
    long chars = 0;     // characters of the truth (line breaks not counted)
    long distance = 0;  // edit distance of the texts (lines joined by line breaks), at most chars
    long lines = 0;     // lines of the truth
    long linesRight = 0;
    bool whole = false; // every line right and no line more
};

// A '*' (rejected character) is an error like any other wrong character. A
// negative (no truth lines) scores no characters and no lines.
ReadScore ScoreRead(const std::vector<std::string>& truth, const std::vector<std::string>& read);

std::string JoinLines(const std::vector<std::string>& lines);
