// The MRZ format module: the built-in format tables, the table set in use,
// matching read rows to a format, and the field texts of the matched format.
// Plain functions over static state, for the engine's runner thread only.
//
// The built-in tables are built on first use (never by static initialisation
// order), so every call finds them ready.
#pragma once

#include "MrzCheckDigits.h"
#include "MrzFormatRecord.h"

#include <string>

void fillMrzFormatTable1(MrzFormatTable& table);
void fillMrzFormatTable2(MrzFormatTable& table);
void fillMrzFormatTable3(MrzFormatTable& table);
// Fills a table set with the built-in formats.
void initBuiltinMrzFormats(MrzFormatTables& tables);

// No tables: the built-in set becomes the set in use, result 1. useAsIs 1: the
// given set is used as it is (the caller keeps it alive while it is in use),
// result 0. useAsIs 0: the built-in set is used and
// the given formats are appended to it; result 1, or 0 when some table had no
// room (that table stays as it was). Every call forgets the current format.
int setMrzFormatTable(const MrzFormatTables* tables, int useAsIs);

// Appends the formats of each given table behind those of the same target
// table: each copy is renumbered (index and layout record its new place, id
// its own id plus that place). A table whose formats would exceed 99 is left
// as it was, and the result is 0; else 1.
int appendMrzFormatTables(MrzFormatTables& target, const MrzFormatTables& given);

// The table set in use.
const MrzFormatTables& mrzFormatTablesInUse();

// Points the current rows at n row buffers of 80 bytes, each with its length
// up to the first zero byte (at most 80).
void setMrzRowPointers(const char (*rows)[kMrzRowBytes], int n);

// The indexes of the records of the table whose first n line lengths are the
// row lengths, in table order; returns how many (at most 99).
int listMrzFormatsByLength(const MrzFormatTable& table, const MrzRows& rows, int n,
                           int* candidates);

// Chooses among several candidates by their fixed texts; the index of the
// winner's layout record, or -1 when every candidate is ruled out.
int chooseMrzFormat(const MrzFormatTable& table, const MrzRows& rows, int n,
                    const int* candidates, int count);

// The format of n rows (1 to 3), as validateMrzLines chooses it (by the row
// lengths, then the fixed texts), without verifying it: a record of the tables
// in use, or null when no format fits. Points the current rows at the rows; the
// current format stays as it was.
const MrzFormatRecord* mrzFormatOfRows(const char (*rows)[kMrzRowBytes], int n);

// Chooses the format of n rows (1 to 3) and verifies it; the verdict of the
// check digits. False when no format fits.
bool validateMrzLines(const char (*rows)[kMrzRowBytes], int n);

// Whether the position of the line is the check position of one of the
// format's composite segments.
bool mrzCompositeCheckAt(const MrzFormatRecord& format, int line, int position);

// Whether a format of table n has exactly these row lengths.
bool hasMrzFormat(const char (*rows)[kMrzRowBytes], int n);
// Whether every format of the tables in use with these n line lengths (1 to 3)
// has a check digit, of a field or the composite, by which a reading of it is
// verified (a record without descriptors of its own by those of its layout
// record); false when no format has them.
bool mrzLengthsChecked(const int32_t* lengths, int n);

// The current format (id -1 when there is none).
const MrzFormatRecord& currentMrzFormat();

// The text of the first field of the type in the current format, with its
// check character (0xFF for a field without check digit) when withCheck is 1,
// and '<' shown as a blank when blank is 1 and the field allows it. Asking for
// the surname or the given names cuts the names in place.
std::string getMrzFieldText(int type, int withCheck, int blank);
std::u16string getMrzFieldTextW(int type, int withCheck, int blank);

// Document number, date of birth and date of expiry with their check
// characters; any other type gives an empty text.
std::string getMrzFieldWithCheck(int type);
std::u16string getMrzFieldWithCheckW(int type);

// The check result of the first field of the type (20: the composite check);
// 0 without a current format or such a field.
int getMrzFieldCheck(int type);
