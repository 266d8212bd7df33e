// The machine's calendar: the test clock's date turns at its midnight and stays when only
// its time of day is set; the host's clock says the host's date.
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <gtest/gtest.h>

#include "host/host_clock.h"
#include "pc/clock.h"
#include "text/year.h"

namespace {

TEST(Calendar, TheTestClocksDateTurnsAtMidnightAndStaysWhenTheTimeIsSet)
{
    pc::TestClock clock({23, 59, 59, 0}, {2031, 12, 31});
    EXPECT_EQ(pc::DateOf(clock.EpochSeconds()), (pc::Date{2031, 12, 31}));
    EXPECT_EQ(clock.EpochSeconds() % 86400, 86399);
    clock.AdvanceMs(1000);
    EXPECT_EQ(pc::DateOf(clock.EpochSeconds()), (pc::Date{2032, 1, 1}));
    EXPECT_EQ(clock.Now().Hour, 0);
    // Back to a late hour the same day: the date does not go back with it, nor on.
    clock.Set({22, 0, 0, 0});
    EXPECT_EQ(pc::DateOf(clock.EpochSeconds()), (pc::Date{2032, 1, 1}));
    EXPECT_EQ(clock.EpochSeconds() % 86400, 22 * 3600);
    clock.SetDate({1999, 2, 28});
    EXPECT_EQ(pc::DateOf(clock.EpochSeconds()), (pc::Date{1999, 2, 28}));
    EXPECT_EQ(clock.Now().Hour, 22);
    clock.AdvanceMs(2ull * 3600 * 1000);
    EXPECT_EQ(pc::DateOf(clock.EpochSeconds()), (pc::Date{1999, 3, 1}));
}

TEST(Calendar, DaysCountFromTheEpochBothWays)
{
    const struct {
        std::int64_t seconds;
        pc::Date date;
        std::int64_t day;  // of the epoch
    } rows[] = {
        {0, {1970, 1, 1}, 0},          {86399, {1970, 1, 1}, 0},         {86400, {1970, 1, 2}, 1},
        {-1, {1969, 12, 31}, -1},      {-86400, {1969, 12, 31}, -1},     {-86401, {1969, 12, 30}, -2},
        {951782400, {2000, 2, 29}, 11016}, {4102444800, {2100, 1, 1}, 47482},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pc::DateOf(row.seconds), row.date) << row.seconds;
        EXPECT_EQ(pc::EpochDay(row.date), row.day) << row.seconds;
    }
}

TEST(Calendar, TheHostClockSaysTheHostsDate)
{
    host::HostClock clock;
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t seen = clock.EpochSeconds();
    const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(seen, before);
    EXPECT_LE(seen, after);
}

// The host's zone for one test, put back after it.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone)
    {
        if (const char* was = std::getenv("TZ"); was != nullptr)
            was_ = was;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneForTest()
    {
        if (was_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", was_.c_str(), 1);
        tzset();
    }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    std::string was_;
};

std::array<int, 4> Shown(const pc::TimeOfDay& t) { return {t.Hour, t.Minute, t.Second, t.Hundredths}; }

// The offset is kept for a minute: the moments are asked in this order, each minute's
// first question fills it and later ones use it, across the change into summer time
// and back out of it, and in a zone that changes in the middle of a minute.
TEST(Calendar, TheHostsTimeOfDayFollowsTheZonesChangesAtTheirSecond)
{
    constexpr std::int64_t kSpring = 1774746000;  // 2026-03-29 01:00 UTC
    constexpr std::int64_t kAutumn = 1792890000;  // 2026-10-25 01:00 UTC
    const struct {
        const char* zone;
        std::int64_t at;
        long nanoseconds;
        std::array<int, 4> shown;  // hour, minute, second, hundredths
        std::int64_t offset;
    } rows[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSpring - 30, 990000000, {1, 59, 30, 99}, 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSpring - 1, 0, {1, 59, 59, 0}, 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSpring, 0, {3, 0, 0, 0}, 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSpring + 59, 0, {3, 0, 59, 0}, 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kAutumn - 1, 0, {2, 59, 59, 0}, 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kAutumn, 0, {2, 0, 0, 0}, 3600},
        // Back to a moment before: its own minute again, not the last one asked.
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSpring - 1, 0, {1, 59, 59, 0}, 3600},
        // Summer time from 02:00:30 standard time: 01:00:30 UTC, mid-minute.
        {"CET-1CEST,M3.5.0/2:00:30,M10.5.0/3", kSpring + 10, 0, {2, 0, 10, 0}, 3600},
        {"CET-1CEST,M3.5.0/2:00:30,M10.5.0/3", kSpring + 29, 0, {2, 0, 29, 0}, 3600},
        {"CET-1CEST,M3.5.0/2:00:30,M10.5.0/3", kSpring + 30, 0, {3, 0, 30, 0}, 7200},
        {"CET-1CEST,M3.5.0/2:00:30,M10.5.0/3", kSpring + 10, 0, {2, 0, 10, 0}, 3600},
        // West of Greenwich, the day before in UTC's terms; and a moment before 1970.
        {"XYZ5", 0, 0, {19, 0, 0, 0}, -18000},
        {"XYZ5", -1, 0, {18, 59, 59, 0}, -18000},
        // A moment past any year the C library can name: UTC, as the log shows it.
        {"XYZ5", 100000000000000000, 0, {9, 46, 40, 0}, 0},
    };
    for (const auto& row : rows) {
        const ZoneForTest zone(row.zone);
        host::HostClock clock;
        // The same clock asked every earlier row of its zone first, as a running door would.
        for (const auto& earlier : rows) {
            if (&earlier == &row)
                break;
            if (std::string(earlier.zone) == row.zone)
                (void)clock.TimeOfDayAt(earlier.at, 0);
        }
        EXPECT_EQ(Shown(clock.TimeOfDayAt(row.at, row.nanoseconds)), row.shown) << row.zone << " at " << row.at;
        EXPECT_EQ(clock.UtcOffsetSeconds(row.at), row.offset) << row.zone << " at " << row.at;
    }
}

TEST(Calendar, TheThreeTwoDigitYearRulesEachDecideTheirOwn)
{
    // --where: the 100 years that end next year.
    const struct {
        int yy, this_year, year;
    } windows[] = {
        {27, 2026, 2027}, {28, 2026, 1928}, {0, 2026, 2000}, {99, 2026, 1999}, {0, 2099, 2100}, {1, 2099, 2001},
        {1, 2000, 2001}, {2, 2000, 1902}, {0, 1999, 2000}, {99, 1999, 1999},
    };
    for (const auto& w : windows)
        EXPECT_EQ(text::WhereWindowYear(w.yy, w.this_year), w.year) << w.yy << " in " << w.this_year;
    // A date as it is set: the century nearest today, the earlier of two as near; a birth
    // date: the latest that is not after today.
    const struct {
        int yy, month, day;
        text::Date today;
        int nearest, birth;
    } dates[] = {
        {30, 1, 1, {2026, 6, 1}, 20, 19},   {76, 1, 1, {2026, 6, 1}, 20, 19},   {77, 1, 1, {2026, 6, 1}, 19, 19},
        {76, 6, 15, {2026, 6, 15}, 19, 19}, {26, 6, 15, {2026, 6, 15}, 20, 20}, {26, 6, 16, {2026, 6, 15}, 20, 19},
        {0, 1, 1, {2099, 6, 1}, 21, 20},    {40, 1, 1, {2150, 1, 1}, 21, 21},   {60, 1, 1, {1950, 1, 1}, 19, 19},
    };
    for (const auto& d : dates) {
        EXPECT_EQ(text::CenturyNearestToday(d.yy, d.month, d.day, d.today), d.nearest) << d.yy << "-" << d.month << "-" << d.day;
        EXPECT_EQ(text::BirthDateCentury(d.yy, d.month, d.day, d.today), d.birth) << d.yy << "-" << d.month << "-" << d.day;
    }
}

}  // namespace
