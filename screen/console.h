// The local text console: a text window on the PC's screen with writing at the cursor,
// positioning, clearing, colours, text modes and the local keyboard.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/bytes.h"
#include "pc/units.h"

namespace screen {

// Text modes: 80x25 colour, and the same with the 8-by-8 font (50 rows on the VGA).
inline constexpr int ModeColour80 = 3;
inline constexpr int ModeFont8x8 = 256;

struct ConsoleState {
    // The window, absolute and counted from 1.
    int WindowLeft = 1, WindowTop = 1, WindowRight = 80, WindowBottom = 25;
    std::uint8_t TextAttr = 0x07;
    bool DirectVideo = true;
    int TextMode = ModeColour80;
};

// The console of this run. ConsoleInit puts it in its start state.
inline ConsoleState& Console() { return pc::BoundUnit<ConsoleState>(); }

void ConsoleInit();
void ConsoleWrite(std::string_view text);
// Every byte as its glyph, the control range too: text from a record never moves the
// cursor or rings the bell.
void ConsoleWriteGlyphs(std::string_view text);
void ConsoleWriteLine(std::string_view text);
dos::Text ConsoleReadLine();
void SetWindow(int x1, int y1, int x2, int y2);
void ConsoleGoto(int column, int row);
int ConsoleColumn();
int ConsoleRow();
void ClearWindow();
void ClearToEol();
void SetTextColor(int colour);
void SetTextBackground(int colour);
bool ConsoleKeyWaiting();
// The same look that never gives up the processor: for a check between keys.
bool ConsoleKeyReady();
std::uint8_t ConsoleReadKey();
void PauseMs(std::uint32_t duration_ms);
int CurrentTextMode();
void SetTextMode(int mode);
// Rows of the screen in the current text mode.
int ConsoleScreenRows();
void SetDirectVideo(bool on);

}  // namespace screen
