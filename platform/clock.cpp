/*
 * Supplies the time of day, pauses and a running millisecond count. The host clock takes the time
 * of day from the system's real-time clock but counts on the monotonic one, so setting the system
 * time does not disturb intervals. The test clock adds its elapsed time to an offset chosen by
 * Set.
 */
#include "platform/clock.h"

#include <ctime>
#include <time.h>

namespace platform {

namespace {
constexpr std::uint64_t kDayMs = 24ull * 3600 * 1000;

// Wraps at midnight. 45296780 gives 12:34:56 and 78 hundredths.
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

TimeOfDay HostClock::Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t seconds = ts.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    TimeOfDay t;
    t.Hour = static_cast<std::uint16_t>(local.tm_hour);
    t.Minute = static_cast<std::uint16_t>(local.tm_min);
    t.Second = static_cast<std::uint16_t>(local.tm_sec);
    t.Hundredths = static_cast<std::uint16_t>(ts.tv_nsec / 10000000);
    return t;
}

void HostClock::PauseMs(std::uint32_t duration_ms)
{
    timespec ts{static_cast<time_t>(duration_ms / 1000), static_cast<long>(duration_ms % 1000) * 1000000L};
    // An interrupted nanosleep leaves the remaining time in ts, so a signal does not shorten the
    // pause.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

std::uint64_t HostClock::MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

TestClock::TestClock(TimeOfDay start) { Set(start); }

void TestClock::Set(TimeOfDay time)
{
    // Keep the monotonic count running; only the time of day jumps.
    const std::uint64_t wanted = ((time.Hour * 60ull + time.Minute) * 60 + time.Second) * 1000 + time.Hundredths * 10ull;
    // The added day keeps the unsigned difference from wrapping below zero.
    start_of_day_ms_ = wanted + kDayMs - elapsed_ms_ % kDayMs;
}

TimeOfDay TestClock::Now() { return FromMsOfDay(start_of_day_ms_ + elapsed_ms_); }

}  // namespace platform
