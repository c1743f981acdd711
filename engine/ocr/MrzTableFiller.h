// Writes format records into a table while the built-in and the extra tables
// are filled. Positions are given as in the layouts: lines from 1, first and
// last character from 0, both inclusive.
#pragma once

#include "MrzFormatRecord.h"

class MrzTableFiller {
public:
    // Clears the table; it starts empty (end mark in slot 0).
    explicit MrzTableFiller(MrzFormatTable& table);

    // Appends a record with the line lengths (0 beyond the line count) and
    // moves the end mark behind it.
    MrzFormatRecord& Add(int32_t id, int32_t layoutRecord, int32_t length1, int32_t length2 = 0,
                         int32_t length3 = 0);

    static void Fixed(MrzFormatRecord& record, int32_t fieldType, const char* text);
    static void Field(MrzFormatRecord& record, int line, int32_t fieldType, int first, int last,
                      int32_t checkPosition = kMrzNoCheck, bool blank = false);
    // Surname and given names over the same characters: two descriptors, the
    // name rule of the field getters separates them.
    static void Names(MrzFormatRecord& record, int line, int first, int last);
    static void CompositeText(MrzFormatRecord& record, int line, int first, int last);
    static void CompositeCheck(MrzFormatRecord& record, int line, int position);

private:
    MrzFormatTable& m_table;
    int m_count = 0;
};

constexpr bool kBlank = true;
