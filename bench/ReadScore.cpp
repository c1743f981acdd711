/*
 * Scores one engine's reading against the truth by comparing the joined texts and the lines at
 * matching indices; it also flags a whole read that matches exactly.
 */
#include "ReadScore.h"

#include "EditDistance.h"

#include <algorithm>

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

ReadScore ScoreRead(const std::vector<std::string>& truth, const std::vector<std::string>& read)
{
    ReadScore s;
    for (const std::string& line : truth)
        s.chars += static_cast<long>(line.size());
    s.lines = static_cast<long>(truth.size());
    // The cap keeps a long misread from costing more than the truth holds: a 10-character truth
    // read as 25 wrong characters scores 10.
    s.distance = std::min<long>(s.chars, EditDistance(JoinLines(truth), JoinLines(read)));
    for (size_t i = 0; i < truth.size() && i < read.size(); ++i)
        if (truth[i] == read[i])
            ++s.linesRight;
    s.whole = !truth.empty() && read == truth;
    return s;
}
