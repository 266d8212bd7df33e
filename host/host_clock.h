// The host's clocks: local time of day, the calendar, and a monotonic clock for the
// machine's bookkeeping.
#pragma once

#include <cstdint>
#include <limits>

#include "pc/clock.h"

namespace host {

class HostClock final : public pc::Clock {
public:
    pc::TimeOfDay Now() override;
    void PauseMs(std::uint32_t duration_ms) override;
    bool IsVirtual() const override { return false; }
    std::uint64_t MonotonicMs() override;
    std::int64_t EpochSeconds() override;
    // The host's time zone at that moment (summer time included).
    std::int64_t UtcOffsetSeconds(std::int64_t epoch_seconds) override;
    // The local time of day at a moment, as Now() gives it for the moment it is.
    pc::TimeOfDay TimeOfDayAt(std::int64_t epoch_seconds, long nanoseconds);

private:
    // The zone's offset is looked up once a UTC minute, not at every wait: a minute
    // whose first and last second have the same offset keeps it throughout (the zone
    // changes at most once in it); any other minute is looked up at each moment.
    static constexpr std::int64_t kNoMinute = std::numeric_limits<std::int64_t>::min();
    std::int64_t offset_minute_ = kNoMinute;  // the first second of the minute the offset holds for
    std::int64_t offset_ = 0;
};

}  // namespace host
