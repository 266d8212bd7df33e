// The PC's time of day, its calendar and millisecond pauses, replaceable by a test clock.
#pragma once

#include <cstdint>

namespace pc {

struct TimeOfDay {
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint16_t Hundredths = 0;
};

// A day of the calendar.
struct Date {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    bool operator==(const Date&) const = default;
};

// The day (UTC) of a moment in seconds since 1970-01-01 00:00 UTC, and back.
Date DateOf(std::int64_t epoch_seconds);
std::int64_t EpochDay(Date date);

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
    // Seconds since 1970-01-01 00:00 UTC: the calendar, for every date the program
    // decides by (today's) and the time a save is recorded at.
    virtual std::int64_t EpochSeconds() = 0;
    // How far the local time (the log's) is ahead of UTC at the moment `epoch_seconds`.
    virtual std::int64_t UtcOffsetSeconds(std::int64_t epoch_seconds) = 0;
};

// Time that moves only when told to, or when the program pauses or idles.
class TestClock final : public Clock {
public:
    explicit TestClock(TimeOfDay start = {12, 0, 0, 0}, Date date = {2026, 6, 15});
    TimeOfDay Now() override;
    void PauseMs(std::uint32_t duration_ms) override { AdvanceMs(duration_ms); }
    bool IsVirtual() const override { return true; }
    std::uint64_t MonotonicMs() override { return elapsed_ms_; }
    // The date turns at each midnight of the time of day.
    std::int64_t EpochSeconds() override;
    // The test clock's local time is UTC.
    std::int64_t UtcOffsetSeconds(std::int64_t /*epoch_seconds*/) override { return 0; }

    // The time of day jumps; the date stays.
    void Set(TimeOfDay time);
    // The date jumps; the time of day stays.
    void SetDate(Date date);
    void AdvanceMs(std::uint64_t duration_ms) { elapsed_ms_ += duration_ms; }

private:
    std::uint64_t start_of_day_ms_ = 0;
    std::uint64_t elapsed_ms_ = 0;
    // start_of_day_ms_ + elapsed_ms_ counts days from this one.
    std::int64_t first_day_ = 0;
};

}  // namespace pc
