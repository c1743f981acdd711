/*
 * Holds the single recognition state; the count readers clamp stored counts to 20 rows and 80
 * characters, so callers never index past the table.
 */
#include "MrzOcrState.h"

MrzOcrState g_MrzOcr;

int mrzRowCount()
{
    const int count = g_MrzOcr.rowTable.rowCount;
    return count > kMrzMaxRows ? kMrzMaxRows : count;
}

int mrzRowChars(int row)
{
    if (row < 0 || row >= kMrzMaxRows)
        return 0;
    const int count = g_MrzOcr.rowTable.counts[row];
    return count > kMrzMaxRowChars ? kMrzMaxRowChars : count;
}
