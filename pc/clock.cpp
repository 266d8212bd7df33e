/*
 * Computes the test clock's time of day as a stored offset plus elapsed milliseconds, reduced to
 * one day when read.
 */
#include "pc/clock.h"


namespace pc {

namespace {
constexpr std::uint64_t kDayMs = 24ull * 3600 * 1000;

TimeOfDay FromMsOfDay(std::uint64_t ms)
{
    // The sum passed in can exceed a day, even right after Set().
    ms %= kDayMs;
    TimeOfDay t;
    t.Hour = static_cast<std::uint16_t>(ms / 3600000);
    t.Minute = static_cast<std::uint16_t>(ms / 60000 % 60);
    t.Second = static_cast<std::uint16_t>(ms / 1000 % 60);
    t.Hundredths = static_cast<std::uint16_t>(ms / 10 % 100);
    return t;
}
}  // namespace

TestClock::TestClock(TimeOfDay start) { Set(start); }

void TestClock::Set(TimeOfDay time)
{
    // Keep the monotonic count running; only the time of day jumps.
    const std::uint64_t wanted = ((time.Hour * 60ull + time.Minute) * 60 + time.Second) * 1000 + time.Hundredths * 10ull;
    // The added day keeps the unsigned subtraction from wrapping: setting 00:00 after one elapsed
    // hour stores 23:00 in milliseconds.
    start_of_day_ms_ = wanted + kDayMs - elapsed_ms_ % kDayMs;
}

TimeOfDay TestClock::Now() { return FromMsOfDay(start_of_day_ms_ + elapsed_ms_); }

}  // namespace pc
