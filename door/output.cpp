#include "door/output.h"

#include <array>
#include <string>

#include "comm/port_driver.h"
#include "door/input.h"
#include "screen/console.h"
#include "setup/door_records.h"

namespace door {

using setup::Caller;
using setup::Settings;

namespace {

// PC colour to ANSI: below 100 is sent with attribute 0, above 100 with attribute 1.
constexpr std::array<std::uint16_t, 16> kForegroundCodes = {30, 34, 32, 36, 31, 35, 33, 37,
                                                            130, 134, 132, 136, 131, 135, 133, 137};
// The PC and ANSI swap red and blue in their numbering, so PC colour 1 (blue) is 44 and PC colour
// 4 (red) is 41.
constexpr std::array<std::uint16_t, 8> kBackgroundCodes = {40, 44, 42, 46, 41, 45, 43, 47};

// Builds the sequences at compile time. Colour 9 has code 134, which is above 100, so it becomes
// ESC[1;34m; colour 1 has code 34 and becomes ESC[0;34m.
constexpr std::array<std::array<char, 8>, 16> MakeForegroundSequences()
{
    std::array<std::array<char, 8>, 16> table{};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint16_t code = kForegroundCodes[i];
        const std::uint16_t number = code > 100 ? code - 100 : code;
        table[i] = {'\x1B', '[', code > 100 ? '1' : '0', ';', static_cast<char>('0' + number / 10),
                    static_cast<char>('0' + number % 10), 'm', '\0'};
    }
    return table;
}
constexpr auto kForegroundSequences = MakeForegroundSequences();

constexpr std::array<std::array<char, 6>, 8> MakeBackgroundSequences()
{
    std::array<std::array<char, 6>, 8> table{};
    for (std::size_t i = 0; i < 8; ++i)
        table[i] = {'\x1B', '[', static_cast<char>('0' + kBackgroundCodes[i] / 10),
                    static_cast<char>('0' + kBackgroundCodes[i] % 10), 'm', '\0'};
    return table;
}
constexpr auto kBackgroundSequences = MakeBackgroundSequences();

// The local copy of a text: without bells when QUIET is set.
std::string LocalCopy(std::string_view text)
{
    std::string copy(text);
    if (Settings().Quiet)
        std::erase(copy, '\a');
    return copy;
}

}  // namespace

// Colours outside the PC's ranges are reduced to them the way the attribute byte does:
// the low four bits of a foreground, the low three of a background.
std::string_view ForegroundSequence(int colour)
{
    // The length is given so that the closing zero byte is not sent. The view points into a
    // constant table and stays valid after the call.
    return {kForegroundSequences[static_cast<std::size_t>(colour & 0x0F)].data(), 7};
}

std::string_view BackgroundSequence(int colour)
{
    return {kBackgroundSequences[static_cast<std::size_t>(colour & 0x07)].data(), 5};
}

void SendRemoteText(std::string_view text)
{
    for (char c : text)
        comm::SendByte(static_cast<std::uint8_t>(c));
}

void SendRemoteChar(std::uint8_t byte) { comm::SendByte(byte); }

void DoorWrite(std::string_view text)
{
    if (!Caller().Local)
        SendRemoteText(text);
    screen::ConsoleWrite(LocalCopy(text));
}

void DoorWriteField(std::string_view text)
{
    if (!Caller().Local)
        for (const char c : text)
            SendRemoteChar(static_cast<std::uint8_t>(c) < 32 ? '.' : static_cast<std::uint8_t>(c));
    screen::ConsoleWriteGlyphs(text);
}

void DoorWriteLine(std::string_view text)
{
    if (!Caller().Local) {
        SendRemoteText(text);
        SendRemoteText("\r\n");
    }
    screen::ConsoleWriteLine(LocalCopy(text));
    // The count starts at 1, so the 23rd line brings it to 24 and ends the page. It goes back to 1
    // even when prompts are off. Calls are counted, not rows: a line break inside the text or a
    // wrapped line adds nothing.
    if (++Output().LineCounter == 24) {
        Output().LineCounter = 1;
        if (Output().MoreEnabled)
            MorePrompt();
    }
}

// The prompt uses DoorWrite, not DoorWriteLine, so it does not count as a line or call itself
// again. The value of the key is ignored, and the six backspaces match the six characters of
// "<More>".
void MorePrompt()
{
    DoorWrite("<More>");
    DoorReadKey();
    DoorWrite("\b\b\b\b\b\b");
    screen::ConsoleWrite("      \b\b\b\b\b\b");
}

void SetLocalForeground(int colour)
{
    // Without colour the screen is left alone, but the wanted colour is still recorded.
    if (Settings().UseColor)
        screen::SetTextColor(colour & 0x0F);
    Output().LocalForeground = static_cast<std::int16_t>(colour);
}

void SetLocalBackground(int colour)
{
    if (Settings().UseColor)
        screen::SetTextBackground(colour & 0x07);
    Output().LocalBackground = static_cast<std::int16_t>(colour);
}

void DoorSetForeground(int colour)
{
    // Without ANSI graphics nothing changes, neither the local colour nor the recorded one.
    if (!Caller().AnsiGraphics)
        return;
    colour &= 0x0F;
    SetLocalForeground(colour);
    Output().CurrentForeground = static_cast<std::uint8_t>(colour);
    if (Caller().Local)
        return;
    // For colours 0 to 7 the sequence starts with attribute 0, which also resets the terminal's
    // background. A background therefore has to be sent after the foreground, the order DoorInit
    // uses.
    SendRemoteText(ForegroundSequence(colour));
}

void DoorSetBackground(int colour)
{
    if (!Caller().AnsiGraphics)
        return;
    // Bright backgrounds fall back to their dark form: 12 becomes 4, sent as ESC[41m.
    if (colour >= 8)
        colour -= 8;
    colour &= 0x07;
    SetLocalBackground(colour);
    Output().CurrentBackground = static_cast<std::uint8_t>(colour);
    if (Caller().Local)
        return;
    SendRemoteText(BackgroundSequence(colour));
}

void DoorGotoXY(int x, int y)
{
    screen::ConsoleGoto(x, y);
    // ANSI takes the row first, so x 10 and y 5 are sent as ESC[5;10f.
    if (!Caller().Local)
        SendRemoteText("\x1B[" + std::to_string(y) + ";" + std::to_string(x) + "f");
}

void DoorClearScreen()
{
    if (!Caller().Local) {
        SendRemoteChar(12);
        // Form feed clears a BBS terminal; xterm, tmux, the Linux console and telnet
        // front-ends ignore it and need ED and CUP (ECMA-48 8.3.39, 8.3.21).
        if (Caller().AnsiGraphics)
            SendRemoteText("\x1B[2J\x1B[H");
    }
    screen::ClearWindow();
    // A cleared screen starts a new page, so the next prompt is a full page away.
    Output().LineCounter = 1;
}

void DoorClearToEol()
{
    if (!Caller().Local)
        SendRemoteText("\x1B[K");
    screen::ClearToEol();
}

}  // namespace door
