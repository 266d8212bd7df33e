// The three rules that give a two-digit year its century. They decide for different dates
// and stay apart, each named for what it decides; each is arithmetic on the date and today.
#pragma once

namespace text {

// A day of the calendar: year, month 1 to 12, day of the month.
struct Date {
    int Year, Month, Day;
};

// The year of a two-digit year in a --where date (or a date the base keeps with no century
// of its own): the one in the 100 years that end next year.
int WhereWindowYear(int yy, int this_year);
// The century 19, 20 or 21 a 2.6x base stores for a date as it is set: the one that puts
// the date nearest today; the earlier of two as near.
int CenturyNearestToday(int yy, int month, int day, Date today);
// The century a 2.6x base stores for a birth date as it is set: the latest of 19, 20 and
// 21 that does not put the date after today (19 when every one does).
int BirthDateCentury(int yy, int month, int day, Date today);

}  // namespace text
