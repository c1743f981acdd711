// The current date for the service's records: the MRZ date-of-birth pivot and
// the boarding pass's day of the year are taken against it. It is the local
// date unless a test has set a date of its own.
#pragma once

#include <optional>

struct CalendarDate {
    int year = 1970; // four digits
    int month = 1;   // 1..12
    int day = 1;     // 1..31
};

// The local date, or the date a test has set.
CalendarDate CalendarToday();

// Fixes the date CalendarToday returns; std::nullopt returns to the local date.
void CalendarSetToday(std::optional<CalendarDate> date);

// The date `days` days after (before, when negative) `date`, in the Gregorian
// calendar.
CalendarDate CalendarAddDays(const CalendarDate& date, long days);
