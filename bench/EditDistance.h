// The edit distance (insertions, deletions and substitutions, each costing 1)
// between two texts.
#pragma once

#include <string_view>

int EditDistance(std::string_view a, std::string_view b);
