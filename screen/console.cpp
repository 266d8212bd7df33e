#include "screen/console.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace screen {

using pc::Pc;
using pc::Registers;

namespace {

constexpr int kColumns = pc::Vga::kColumns;

// The helpers below are given the console's state by their caller, which looks it up once
// for all the cells it writes: a lookup per cell was a good part of a page's paint.
void PutCell(const ConsoleState& console, int column1, int row1, std::uint8_t ch)
{
    pc::Vga& video = Pc().Video();
    if (console.DirectVideo) {
        video.Put(column1 - 1, row1 - 1, ch, console.TextAttr);
        return;
    }
    // Through the video BIOS: place the cursor, then write one character and attribute.
    const int keep_column = video.CursorColumn(), keep_row = video.CursorRow();
    Registers r;
    r.SetAH(0x02);
    r.SetDH(static_cast<std::uint8_t>(row1 - 1));
    r.SetDL(static_cast<std::uint8_t>(column1 - 1));
    Pc().Intr(0x10, r);
    r = {};
    r.SetAH(0x09);
    r.SetAL(ch);
    r.SetBL(console.TextAttr);
    r.CX = 1;
    Pc().Intr(0x10, r);
    video.SetCursor(keep_column, keep_row);
}

void BlankRow(const ConsoleState& console, int row1, int from_column1, int to_column1)
{
    pc::Vga& video = Pc().Video();
    for (int c = from_column1; c <= to_column1; ++c)
        video.Put(c - 1, row1 - 1, ' ', console.TextAttr);
}

void ScrollWindowUp(const ConsoleState& console)
{
    pc::Vga& video = Pc().Video();
    std::uint8_t* memory = video.Memory();
    const std::size_t width_bytes = static_cast<std::size_t>(console.WindowRight - console.WindowLeft + 1) * 2;
    for (int row = console.WindowTop; row < console.WindowBottom; ++row) {
        std::uint8_t* to = memory + (static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(console.WindowLeft - 1)) * 2;
        std::memmove(to, to + static_cast<std::ptrdiff_t>(kColumns) * 2, width_bytes);
    }
    video.Touch();
    BlankRow(console, console.WindowBottom, console.WindowLeft, console.WindowRight);
}

// The cursor in absolute 1-based screen coordinates.
int AbsColumn() { return Pc().Video().CursorColumn() + 1; }
int AbsRow() { return Pc().Video().CursorRow() + 1; }
void SetAbs(int column1, int row1) { Pc().Video().SetCursor(column1 - 1, row1 - 1); }

void LineFeed(const ConsoleState& console, int& row)
{
    if (row < console.WindowBottom)
        ++row;
    else
        ScrollWindowUp(console);
}

}  // namespace

void ConsoleInit()
{
    Console() = ConsoleState{};
    Console().WindowBottom = Pc().Video().Rows();
    // More than 25 rows is taken to mean the 8x8 font, which gives 3 | 256 = 259.
    Console().TextMode = Pc().Video().Rows() > 25 ? (ModeColour80 | ModeFont8x8) : ModeColour80;
}

namespace {

// Text at the cursor; with `controls`, BEL, BS, LF and CR act as DOS's console output
// makes them act, else every byte is a cell.
void WriteAtCursor(std::string_view text, bool controls)
{
    const ConsoleState& console = Console();
    int column = std::clamp(AbsColumn(), console.WindowLeft, console.WindowRight);
    int row = std::clamp(AbsRow(), console.WindowTop, console.WindowBottom);
    for (char c : text) {
        const auto ch = static_cast<std::uint8_t>(c);
        const int action = controls ? ch : -1;  // -1: a cell, whatever the byte
        switch (action) {
        case 7:
            Pc().Beep();
            break;
        case 8:
            if (column > console.WindowLeft)
                --column;
            break;
        case 10:
            LineFeed(console, row);
            break;
        case 13:
            column = console.WindowLeft;
            break;
        default:
            PutCell(console, column, row, ch);
            if (++column > console.WindowRight) {
                column = console.WindowLeft;
                LineFeed(console, row);
            }
        }
    }
    SetAbs(column, row);
}

}  // namespace

void ConsoleWrite(std::string_view text) { WriteAtCursor(text, true); }

void ConsoleWriteGlyphs(std::string_view text) { WriteAtCursor(text, false); }

void ConsoleWriteLine(std::string_view text)
{
    ConsoleWrite(text);
    ConsoleWrite("\r\n");
}

dos::Text ConsoleReadLine()
{
    dos::Text line;
    for (;;) {
        const std::uint8_t key = ConsoleReadKey();
        if (key == 13) {
            ConsoleWrite("\r\n");
            return line;
        }
        if (key == 0) {
            ConsoleReadKey();  // an extended key has no place in a line
            continue;
        }
        if (key == 8) {
            if (!line.Empty()) {
                line.Truncate(line.Size() - 1);
                // Step back, blank the character, step back again, because a backspace alone
                // leaves it on the screen.
                ConsoleWrite("\b \b");
            }
            continue;
        }
        // Other control codes, and keys typed when the line is full, are dropped without an echo.
        if (key >= 32 && line.Size() < dos::Text::Capacity) {
            line.Append(static_cast<char>(key));
            ConsoleWrite(std::string_view(reinterpret_cast<const char*>(&key), 1));
        }
    }
}

void SetWindow(int x1, int y1, int x2, int y2)
{
    const int rows = Pc().Video().Rows();
    if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > rows || x1 > x2 || y1 > y2)
        return;  // an impossible window is ignored, as the CRT did
    Console().WindowLeft = x1;
    Console().WindowTop = y1;
    Console().WindowRight = x2;
    Console().WindowBottom = y2;
    SetAbs(x1, y1);
}

void ConsoleGoto(int column, int row)
{
    // From window to absolute coordinates: with WindowLeft at 10, column 3 is 10 + 3 - 1 = 12.
    const int x = Console().WindowLeft + column - 1;
    const int y = Console().WindowTop + row - 1;
    if (column < 1 || row < 1 || x > Console().WindowRight || y > Console().WindowBottom)
        return;  // outside the window the cursor stays where it is
    SetAbs(x, y);
}

int ConsoleColumn() { return AbsColumn() - Console().WindowLeft + 1; }
int ConsoleRow() { return AbsRow() - Console().WindowTop + 1; }

void ClearWindow()
{
    const ConsoleState& console = Console();
    for (int row = console.WindowTop; row <= console.WindowBottom; ++row)
        BlankRow(console, row, console.WindowLeft, console.WindowRight);
    SetAbs(console.WindowLeft, console.WindowTop);
}

void ClearToEol()
{
    const ConsoleState& console = Console();
    BlankRow(console, AbsRow(), AbsColumn(), console.WindowRight);
}

// The mask 0x70 keeps the background, and bit 4 of the colour moves to bit 7: colour 20 over
// attribute 0x07 gives 0x04 | 0x80 = 0x84.
void SetTextColor(int colour)
{
    // Colours 16 and up blink, as on the PC.
    Console().TextAttr = static_cast<std::uint8_t>((Console().TextAttr & 0x70) | (colour & 0x0F) | ((colour & 0x10) << 3));
}

void SetTextBackground(int colour)
{
    // The mask 0x8F keeps the foreground and the blink bit: background 1 over 0x07 gives 0x17.
    // Only the low three bits of the colour count.
    Console().TextAttr = static_cast<std::uint8_t>((Console().TextAttr & 0x8F) | ((colour & 0x07) << 4));
}

bool ConsoleKeyWaiting() { return Pc().PollKeyboard(); }

bool ConsoleKeyReady() { return Pc().PeekKeyboard(); }

std::uint8_t ConsoleReadKey()
{
    // Waits for as long as it takes. An extended key arrives as 0, and its code comes with the
    // next call.
    while (!Pc().PollKeyboard()) {
    }
    return Pc().Keyboard().Read();
}

void PauseMs(std::uint32_t duration_ms) { Pc().PauseMs(duration_ms); }

int CurrentTextMode() { return Console().TextMode; }

void SetTextMode(int mode)
{
    Registers r;
    // Mode 3 brings back 25 rows before the font load can raise the number, and ConsoleInit reads
    // the rows only after both.
    r.AX = 0x0003;
    Pc().Intr(0x10, r);
    if ((mode & ModeFont8x8) != 0) {
        r = {};
        r.AX = 0x1112;  // load the 8x8 font: 43 rows on an EGA, 50 on a VGA
        r.BX = 0;
        Pc().Intr(0x10, r);
    }
    // ConsoleInit resets the whole state, so this choice is carried across it; the window and the
    // colours go back to their defaults.
    const bool direct = Console().DirectVideo;
    ConsoleInit();
    Console().DirectVideo = direct;
    Console().TextMode = (mode & ModeFont8x8) != 0 ? (ModeColour80 | ModeFont8x8) : ModeColour80;
}

int ConsoleScreenRows() { return Pc().Video().Rows(); }

void SetDirectVideo(bool on) { Console().DirectVideo = on; }

}  // namespace screen
