// Door input: the caller's keys and the local keyboard as one stream, the watch over
// carrier and time while waiting, and line input with stacked commands.
#pragma once

#include <cstdint>

#include "dos/bytes.h"
#include "pc/units.h"

namespace door {

struct StartClock {
    std::uint16_t Hour = 0, Minute = 0, Second = 0;
};

struct DoorInputState {
    std::uint8_t PendingKey = 0;
    bool KeyFromRemote = false;
    dos::Text CommandStack;
    std::int16_t TimeAdjustment = 0;
    StartClock StartTime;
    // A caller's byte that arrived in the same pass as a local key, for the next pass.
    std::int16_t HeldRemoteKey = -1;
    // The second of the time of day the status line last showed, or -1.
    std::int32_t StatusSecond = -1;  // the second of the day of the last status redraw
    // INACTIVITY: when the caller's last key came (machine milliseconds), and whether the
    // caller was warned since.
    std::uint64_t LastCallerKeyMs = 0;
    bool InactivityWarned = false;
};

// What the status line and the sysop keys plug into the key wait.
struct DoorInputHooks {
    void (*UpdateStatusLine)() = nullptr;
    // Runs the hot key of an extended key; true when one ran and the key is used up.
    bool (*RunSysopKey)(std::uint8_t scan_code) = nullptr;
};

inline DoorInputState& Input() { return pc::BoundUnit<DoorInputState>(); }
inline DoorInputHooks& InputHooks() { return pc::BoundUnit<DoorInputHooks>(); }

bool DoorKeyPressed();
// INACTIVITY: a caller who has typed nothing for that long is warned once, a minute before
// the end (half-way for a limit of one minute), then the door ends as for a lost carrier.
void WatchInactivity();
std::uint8_t DoorReadKey();
std::uint8_t DoorReadTextKey();
void DoorReadLine(dos::Text& text, int maximum, bool field);
void TakeStackedCommand(dos::Text& text);
std::uint8_t WaitForKey();
// The next moment the door has something to do without a key (the time limit's next
// minute, the inactivity warning or end), on the machine's monotonic clock; 0 for none.
std::uint64_t NextDueMs();
bool ReadRemoteChar(std::uint8_t& byte);

struct Elapsed {
    std::int32_t Hours = 0, Minutes = 0, Seconds = 0;
};
Elapsed ElapsedTime(StartClock now, StartClock start);
std::int16_t MinutesLeft();
void CheckTimeLimit();
// The local clock now, without hundredths.
StartClock ClockNow();

}  // namespace door
