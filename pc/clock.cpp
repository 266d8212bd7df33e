/*
 * Converts between time counts and calendar fields, and runs a test clock on one millisecond sum,
 * start_of_day_ms_ + elapsed_ms_. Its remainder within a day is the time of day; its whole days,
 * added to first_day_, give the date. Setters therefore never touch elapsed_ms_.
 */
#include "pc/clock.h"

#include <chrono>

namespace pc {

namespace {
constexpr std::uint64_t kDayMs = 24ull * 3600 * 1000;

TimeOfDay FromMsOfDay(std::uint64_t ms)
{
    ms %= kDayMs;
    TimeOfDay t;
    t.Hour = static_cast<std::uint16_t>(ms / 3600000);
    t.Minute = static_cast<std::uint16_t>(ms / 60000 % 60);
    t.Second = static_cast<std::uint16_t>(ms / 1000 % 60);
    t.Hundredths = static_cast<std::uint16_t>(ms / 10 % 100);
    return t;
}
}  // namespace

Date DateOf(std::int64_t epoch_seconds)
{
    // Rounds down before 1970 too: -1 gives -(86400 / 86400) = -1, which is 1969-12-31, where
    // plain division would give day 0.
    const std::int64_t day = epoch_seconds >= 0 ? epoch_seconds / 86400 : -((-epoch_seconds + 86399) / 86400);
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())), static_cast<int>(static_cast<unsigned>(date.day()))};
}

std::int64_t EpochDay(Date date)
{
    const std::chrono::year_month_day day{std::chrono::year{date.Year}, std::chrono::month{static_cast<unsigned>(date.Month)},
                                          std::chrono::day{static_cast<unsigned>(date.Day)}};
    return std::chrono::sys_days{day}.time_since_epoch().count();
}

TestClock::TestClock(TimeOfDay start, Date date)
{
    Set(start);
    SetDate(date);
}

void TestClock::Set(TimeOfDay time)
{
    // Read before start_of_day_ms_ changes, since the date depends on it.
    const Date today = DateOf(EpochSeconds());
    // Keep the monotonic count running; only the time of day jumps.
    const std::uint64_t wanted = ((time.Hour * 60ull + time.Minute) * 60 + time.Second) * 1000 + time.Hundredths * 10ull;
    // The extra day keeps the unsigned result from wrapping: midnight wanted after one elapsed
    // hour stores 82800000.
    start_of_day_ms_ = wanted + kDayMs - elapsed_ms_ % kDayMs;
    SetDate(today);
}

// Takes off the whole days already in the sum, so today becomes the given date.
void TestClock::SetDate(Date date) { first_day_ = EpochDay(date) - static_cast<std::int64_t>((start_of_day_ms_ + elapsed_ms_) / kDayMs); }

std::int64_t TestClock::EpochSeconds()
{
    const std::int64_t ms_of_days = static_cast<std::int64_t>(start_of_day_ms_ + elapsed_ms_);
    return first_day_ * 86400 + ms_of_days / 1000;
}

TimeOfDay TestClock::Now() { return FromMsOfDay(start_of_day_ms_ + elapsed_ms_); }

}  // namespace pc
