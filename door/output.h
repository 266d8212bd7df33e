// Door output: every text for the caller goes to the port with ANSI colour and cursor
// sequences and is mirrored on the local console.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/units.h"

namespace door {

struct DoorOutputState {
    std::uint8_t CurrentForeground = 7;
    std::uint8_t CurrentBackground = 0;
    std::int16_t LocalForeground = 7;
    std::int16_t LocalBackground = 0;
    std::int16_t LineCounter = 1;
    bool MoreEnabled = true;
    std::int16_t DefaultForeground = 7;
    std::int16_t DefaultBackground = 0;
    std::uint8_t ScreenRows = 25;
};

inline DoorOutputState& Output() { return pc::BoundUnit<DoorOutputState>(); }

// The sequences the caller receives for a colour (ESC[0;31m and so on).
std::string_view ForegroundSequence(int colour);
std::string_view BackgroundSequence(int colour);

void SendRemoteText(std::string_view text);
void SendRemoteChar(std::uint8_t byte);
void DoorWrite(std::string_view text);
void DoorWriteLine(std::string_view text);
// Text from a record (a name, a comment): its bytes below 32 never act on a terminal. The
// caller sees each as '.', the local screen as the PC's glyph for that byte.
void DoorWriteField(std::string_view text);
void DoorSetForeground(int colour);
void DoorSetBackground(int colour);
void DoorGotoXY(int x, int y);
void DoorClearScreen();
void DoorClearToEol();
void SetLocalForeground(int colour);
void SetLocalBackground(int colour);
void MorePrompt();

}  // namespace door
