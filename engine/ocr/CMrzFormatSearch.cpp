#include "CMrzFormatSearch.h"

namespace {

constexpr int kMaxRows = 20;

// Matches the lines of the format to rows from the bottom up: the last line
// to the lowest row of its length, each earlier line to the nearest row above
// the previous match.
bool fitFormat(const MrzFormatRecord& format, int lines, const uint8_t* rowCounts, int rowCount,
               int32_t* matched)
{
    int below = rowCount;
    for (int line = lines - 1; line >= 0; --line) {
        int row = below - 1;
        while (row >= 0 && rowCounts[row] != format.lineLengths[line])
            --row;
        if (row < 0)
            return false;
        matched[line] = row;
        below = row;
    }
    return true;
}

} // namespace

MrzFormatSearchResult CMrzFormatSearch::FindFormats(const MrzFormatTables& tables,
                                                    const uint8_t* rowCounts, int rowCount)
{
    MrzFormatSearchResult result{};
    if (rowCounts == nullptr || rowCount <= 0)
        return result;
    if (rowCount > kMaxRows)
        rowCount = kMaxRows;
    for (int lines = 3; lines >= 1; --lines) {
        const MrzFormatTable& table = tables.tables[lines - 1];
        const int count = countMrzFormats(table);
        for (int f = 0; f < count; ++f) {
            int32_t matched[3] = {0, 0, 0};
            if (!fitFormat(table.records[f], lines, rowCounts, rowCount, matched))
                continue;
            for (int i = 0; i < 3; ++i) {
                result.lineLengths[i] = table.records[f].lineLengths[i];
                result.rows[i] = matched[i];
            }
            result.lineCount = lines;
            result.found = 1;
            return result;
        }
    }
    return result;
}
