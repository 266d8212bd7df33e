// The PC's time of day and millisecond pauses, replaceable by a test clock.
#pragma once

#include <cstdint>

namespace pc {

struct TimeOfDay {
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint16_t Hundredths = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay Now() = 0;
    virtual void PauseMs(std::uint32_t duration_ms) = 0;
    // A virtual clock is advanced by the machine while the program idles instead of
    // the machine waiting in real time.
    virtual bool IsVirtual() const = 0;
    // Milliseconds since some fixed start, for the machine's own bookkeeping.
    virtual std::uint64_t MonotonicMs() = 0;
};

// Time that moves only when told to, or when the program pauses or idles.
class TestClock final : public Clock {
public:
    explicit TestClock(TimeOfDay start = {12, 0, 0, 0});
    TimeOfDay Now() override;
    void PauseMs(std::uint32_t duration_ms) override { AdvanceMs(duration_ms); }
    bool IsVirtual() const override { return true; }
    std::uint64_t MonotonicMs() override { return elapsed_ms_; }

    void Set(TimeOfDay time);
    void AdvanceMs(std::uint64_t duration_ms) { elapsed_ms_ += duration_ms; }

private:
    std::uint64_t start_of_day_ms_ = 0;
    std::uint64_t elapsed_ms_ = 0;
};

}  // namespace pc
