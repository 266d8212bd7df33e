/*
 * Reads the system clocks and turns them into the machine's time. Now() passes the wall clock
 * through TimeOfDayAt, which adds the zone offset and reduces the sum to a time of day.
 * UtcOffsetSeconds remembers the offset of one minute, so repeated calls within it skip the C
 * library's zone lookup.
 */
#include "host/host_clock.h"

#include <ctime>
#include <time.h>

namespace host {

using pc::TimeOfDay;

namespace {

std::int64_t ZoneOffset(std::int64_t epoch_seconds)
{
    const auto seconds = static_cast<time_t>(epoch_seconds);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return 0;  // a moment the C library cannot place: shown as UTC
    return local.tm_gmtoff;
}

}  // namespace

TimeOfDay HostClock::Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return TimeOfDayAt(ts.tv_sec, ts.tv_nsec);
}

TimeOfDay HostClock::TimeOfDayAt(std::int64_t epoch_seconds, long nanoseconds)
{
    constexpr std::int64_t kDay = 86400;
    const std::int64_t local = epoch_seconds + UtcOffsetSeconds(epoch_seconds);
    // The second remainder keeps moments before 1970 in range: a local value of -1 becomes 86399,
    // which is 23:59:59.
    const std::int64_t of_day = ((local % kDay) + kDay) % kDay;
    TimeOfDay t;
    t.Hour = static_cast<std::uint16_t>(of_day / 3600);
    t.Minute = static_cast<std::uint16_t>(of_day / 60 % 60);
    t.Second = static_cast<std::uint16_t>(of_day % 60);
    t.Hundredths = static_cast<std::uint16_t>(nanoseconds / 10000000);
    return t;
}

void HostClock::PauseMs(std::uint32_t duration_ms)
{
    timespec ts{static_cast<time_t>(duration_ms / 1000), static_cast<long>(duration_ms % 1000) * 1000000L};
    // A signal cuts nanosleep short and leaves the remaining time in ts, so the loop sleeps out
    // the full duration.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

std::int64_t HostClock::EpochSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
}

std::int64_t HostClock::UtcOffsetSeconds(std::int64_t epoch_seconds)
{
    // Rounds down for negative moments too: -1 gives -60, where plain division would give 0.
    const std::int64_t minute = epoch_seconds - (((epoch_seconds % 60) + 60) % 60);
    if (minute == offset_minute_)
        return offset_;
    const std::int64_t first = ZoneOffset(minute);
    if (ZoneOffset(minute + 59) != first)
        return ZoneOffset(epoch_seconds);  // the zone changes within this minute
    offset_minute_ = minute;
    offset_ = first;
    return first;
}

std::uint64_t HostClock::MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace host
