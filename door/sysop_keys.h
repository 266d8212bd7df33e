// The sysop's side of the door: the status line on the last row of the local screen and
// the Alt+letter hot keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/bytes.h"
#include "pc/units.h"

namespace door {

struct SysopKey {
    void (*Procedure)() = nullptr;
    std::string Description;
};

struct SysopState {
    dos::PString<60> DoorName{"Your Door Name"};
    bool StatusLineDrawn = false;
    std::array<SysopKey, 26> SysopKeyTable{};  // "A" to "Z"
};

inline SysopState& Sysop() { return pc::BoundUnit<SysopState>(); }

void UpdateStatusLine();
// A notice on the status row in place of the names, until EndStatusNotice brings the
// status line back; the clock goes on beside it.
void PutStatusNotice(std::string_view text);
void EndStatusNotice();
void SetupSysopKeys();
// True when the scan code was an Alt+letter with a hot key, which then ran.
bool RunSysopKey(std::uint8_t scan_code);
void SysopHelpScreen();
// The letter of an Alt+letter scan code, or 0.
char AltLetter(std::uint8_t scan_code);

}  // namespace door
