/*
 * Gives two-digit years a century by plain arithmetic on the values passed in. The two century
 * rules compare dates through DayOrdinal, trying 19 first and then 20 and 21, while the window
 * rule needs only years.
 */
#include "text/year.h"

#include <cstdlib>

namespace text {

namespace {

// Days in order (not their count): enough to tell which of two dates is nearer another.
int DayOrdinal(int year, int month, int day) { return (year * 12 + month) * 31 + day; }

}  // namespace

int WhereWindowYear(int yy, int this_year)
{
    const int last = this_year + 1;
    // With this_year 2024, last is 2025: 25 stays 2025, but 26 gives 2026 and drops to 1926.
    int year = last - (last % 100) + yy;
    if (year > last)
        year -= 100;
    return year;
}

int CenturyNearestToday(int yy, int month, int day, Date today)
{
    const int now = DayOrdinal(today.Year, today.Month, today.Day);
    const auto distance = [&](int c) { return std::abs(DayOrdinal(c * 100 + yy, month, day) - now); };
    int best = 19;
    for (int c = 20; c <= 21; ++c)
        if (distance(c) < distance(best))
            best = c;
    return best;
}

int BirthDateCentury(int yy, int month, int day, Date today)
{
    const int now = DayOrdinal(today.Year, today.Month, today.Day);
    int best = 19;
    for (int c = 20; c <= 21; ++c)
        if (DayOrdinal(c * 100 + yy, month, day) <= now)
            best = c;
    return best;
}

}  // namespace text
