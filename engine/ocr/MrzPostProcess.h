// The last stage of the MRZ OCR: builds the MRZ text from the characters read
// into the row table, repairs what the document's layout allows, and judges
// whether the text is worth decoding; and the two OCR-B quality tests of the
// read zone. Runner thread only, over the recognition state (MrzOcrState.h).
#pragma once

// Character class fixes of one position.
// Digit fix: '+', '@', 'O' become '0'; 'A', 'B', 'D', 'G', 'S', 'U', 'Z' '*'.
char mrzDigitFix(char c);
// Letter fix: '+' and '0' become 'O'; '1', '2', '5', '7', '8' '*'.
char mrzLetterFix(char c);

// Builds the MRZ text from the row table; the verdict. Rows that fit a format
// without any check digit and hold no digit are a page's printed words: false.
bool PostProcessMrzText();

// The layouts recognised besides machine-readable zones; each true when it
// applies (and, for the last two, holds).
bool RepairNineThirtyLayout();
bool AcceptNineDigitRow();
bool CheckEightCharCode();
bool CheckEighteenDigitId();

// Clears the MRZ text and the whole row table (counts and row count too).
void ClearOcrState();

// At most a tenth of the characters read are rejects ('*'). True without rows.
bool CheckFontOCRB();

// The boxes stand at the pitch of the first row, and row under row.
bool CheckOCRBAlignment();

// Whether the rows stand as a zone's lines do: every row's boxes on an even
// pitch, no two neighbours more than one and a half times the row's median
// distance apart (a zone has no gaps: fillers take the place of blanks;
// printed words do), and every row under the one above at most three pitches
// down (rows with another line of print between them are no zone).
bool MrzRowsEvenlySpaced();
