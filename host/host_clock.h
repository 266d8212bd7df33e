// The host's clocks: local time of day, the calendar, and a monotonic clock for the
// machine's bookkeeping.
#pragma once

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
};

}  // namespace host
