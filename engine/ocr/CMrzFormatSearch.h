// Picks the MRZ rows among the text rows that segmentation found: the first
// format of the three-line table whose lines all find rows of their lengths
// (matched from the bottom up), else of the two-line table, else of the
// one-line table.
#pragma once

#include "MrzFormatRecord.h"

#include <cstdint>

struct MrzFormatSearchResult {
    int32_t lineLengths[3]; // of the format found
    int32_t rows[3];        // the row matched to each line
    int32_t lineCount;
    int32_t found;          // 1 or 0
};
static_assert(sizeof(MrzFormatSearchResult) == 32);

class CMrzFormatSearch {
public:
    CMrzFormatSearch() {}
    ~CMrzFormatSearch() {}

    // rowCounts: the character count of each row; rowCount: the number of rows
    // (at most 20 are looked at). Every format of a table is tried, however
    // many the table holds.
    MrzFormatSearchResult FindFormats(const MrzFormatTables& tables, const uint8_t* rowCounts,
                                      int rowCount);
};
