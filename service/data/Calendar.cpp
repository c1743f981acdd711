/*
 * Gives the service its current date and shifts dates by whole days. CalendarToday returns the
 * date a test stored through CalendarSetToday, read under a mutex, or else the local date from the
 * system clock. CalendarAddDays turns a date into a count of days from 1970-01-01, adds the days
 * and converts the count back.
 */
#include "Calendar.h"

#include <ctime>
#include <mutex>

namespace {

std::mutex g_lock;                       // guards g_today
std::optional<CalendarDate> g_today;     // set by tests

// Days since 1970-01-01 of a Gregorian date, and back (valid for every date
// the service meets; proleptic before 1582).
long DaysFromCivil(long y, long m, long d)
{
    // Counting years from March puts the leap day last in its year; 1970-01-01 gives y 1969, doy
    // 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CalendarDate CivilFromDays(long z)
{
    // 719468 days lie between 0000-03-01 and 1970-01-01, so day 0 comes back as year 1970, month
    // 1, day 1.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return CalendarDate{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

} // namespace

CalendarDate CalendarToday()
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_today)
            return *g_today;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void CalendarSetToday(std::optional<CalendarDate> date)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_today = date;
}

CalendarDate CalendarAddDays(const CalendarDate& date, long days)
{
    return CivilFromDays(DaysFromCivil(date.year, date.month, date.day) + days);
}
