#include "host/host_clock.h"

#include <ctime>
#include <time.h>

namespace host {

using pc::TimeOfDay;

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
    const auto seconds = static_cast<time_t>(epoch_seconds);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return 0;  // a moment the C library cannot place: shown as UTC
    return local.tm_gmtoff;
}

std::uint64_t HostClock::MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace host
