// Today's date for the recognition's date tests: the local calendar date, or
// a date that tests set.
#pragma once

struct MrzDate {
    int year;
    int month; // 1..12
    int day;   // 1..31
};

MrzDate mrzToday();

// Makes mrzToday() give the date; nullptr returns to the local date.
void setMrzToday(const MrzDate* date);
