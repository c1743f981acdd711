/*
 * Gives today's date from the local clock, or the fixed date stored through setMrzToday.
 */
#include "MrzCalendar.h"

#include <ctime>

namespace {
bool g_fixed = false;
MrzDate g_today = {0, 0, 0};
} // namespace

MrzDate mrzToday()
{
    if (g_fixed)
        return g_today;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0.
    return MrzDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void setMrzToday(const MrzDate* date)
{
    // The flag follows the pointer, so nullptr goes back to the clock while the stored date is
    // left as it was.
    g_fixed = date != nullptr;
    if (date != nullptr)
        g_today = *date;
}
