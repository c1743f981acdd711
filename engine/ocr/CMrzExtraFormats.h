// The engine's extra MRZ formats: a one-line "C" card, one-line numbers of 9,
// 18 and 8 characters, two-line 6/10 and 6/11 layouts, and the three-line
// "CR" and "C<"/"CHN" documents. The engine object owns one and appends its
// tables to the built-in ones (setMrzFormatTable with useAsIs 0).
#pragma once

#include "MrzFormatRecord.h"

void fillMrzExtraFormats1(MrzFormatTable& table);
void fillMrzExtraFormats2(MrzFormatTable& table);
void fillMrzExtraFormats3(MrzFormatTable& table);

// The static extra table set, filled on first use.
const MrzFormatTables& mrzExtraFormatTables();

class CMrzExtraFormats {
public:
    CMrzExtraFormats();
    const MrzFormatTables& Tables() const;
};
