// The board's own records of its calls, in the system folder beside USERON.BBS, byte for
// byte as the BBS writes them: SYSINFO.BBS (the calls so far and the last caller),
// LASTCALL.BBS (one record a call of the day) and TIMELOG.BBS (the busy hours and days).
// The BBS writes them; they are only read here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/bytes.h"

namespace users {

struct SysInfoRecord {
    dos::LeI32 TotalCalls;
    dos::PString<35> LastCaller;
    std::array<std::uint8_t, 128> Rest;  // not ours
};

struct LastCallRecord {
    std::uint8_t Line;
    dos::PString<35> Name;
    dos::PString<35> Handle;
    dos::PString<25> City;
    dos::LeU16 Baud;
    dos::LeI32 Times;
    dos::PString<5> LogOn;
    dos::PString<5> LogOff;
    std::uint8_t Attribute;  // bit 0: a hidden caller
};

struct TimeLogRecord {
    dos::PString<8> StartDate;
    std::array<dos::LeU16, 24> BusyPerHour;
    std::array<dos::LeU16, 7> BusyPerDay;  // Sunday first
};

inline constexpr std::uint8_t kLastCallHidden = 0x01;

static_assert(sizeof(SysInfoRecord) == 168 && offsetof(SysInfoRecord, LastCaller) == 4);
static_assert(sizeof(LastCallRecord) == 118 && offsetof(LastCallRecord, Name) == 1 && offsetof(LastCallRecord, Handle) == 37);
static_assert(offsetof(LastCallRecord, City) == 73 && offsetof(LastCallRecord, Baud) == 99 && offsetof(LastCallRecord, Times) == 101);
static_assert(offsetof(LastCallRecord, LogOn) == 105 && offsetof(LastCallRecord, LogOff) == 111 && offsetof(LastCallRecord, Attribute) == 117);
static_assert(sizeof(TimeLogRecord) == 71 && offsetof(TimeLogRecord, BusyPerHour) == 9 && offsetof(TimeLogRecord, BusyPerDay) == 57);

// The last calls LASTCALL.BBS holds, at most `kLastCallsKept` of them.
inline constexpr std::uint32_t kLastCallsKept = 10;
struct LastCalls {
    std::uint32_t Count = 0;             // records in the file
    std::vector<LastCallRecord> Latest;  // its last records, oldest first
};

// What the board's files in the system folder `system_dir` (ending in "\") hold: each one
// present and of its size; a missing one is none. A file of another size, or one that
// cannot be read, is left unread and named in `notes`, one line each. A text of a file
// read whose length byte says more than its field is read as the field and named in
// `damage` ("C:\RA\SYSINFO.BBS is damaged (LastCaller has length 200, more than its 35)").
struct BoardFiles {
    std::optional<SysInfoRecord> SysInfo;
    std::optional<LastCalls> Calls;
    std::optional<TimeLogRecord> TimeLog;
    std::vector<std::string> Notes;
    std::vector<std::string> Damage;
};
BoardFiles ReadBoardFiles(const std::string& system_dir);

}  // namespace users
