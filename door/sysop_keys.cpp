#include "door/sysop_keys.h"

#include "door/chat.h"
#include "door/input.h"
#include "door/logon.h"
#include "door/output.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/door_records.h"

namespace door {

using setup::Caller;
using setup::Settings;

namespace {

// The last row can be written only under this window. DoorWindow ends one row higher, so with 25
// rows door output stays in rows 1 to 24.
void FullScreenWindow() { screen::SetWindow(1, 1, 80, Output().ScreenRows); }
void DoorWindow() { screen::SetWindow(1, 1, 80, Output().ScreenRows - 1); }

// A notice for the sysop on the status row for a while; the status line comes back after.
void ShowStatusNotice(std::string_view text, std::uint32_t duration_ms)
{
    PutStatusNotice(text);
    screen::PauseMs(duration_ms);
    EndStatusNotice();
}

void DropToDos()
{
    // A read-only door changes nothing, and a shell would run as the door's user with
    // every right it has.
    if (Settings().ReadOnly) {
        ShowStatusNotice("Read-only: no shell.", 2000);
        return;
    }
    // A shell runs only on the local terminal: a headless door (even with a console
    // attached) has none, and the caller is not told of a shell that will not come.
    if (const pc::HostEdge* edge = pc::Pc().Edge(); edge == nullptr || !edge->HasTerminal()) {
        ShowStatusNotice("No local terminal for a shell.", 2000);
        return;
    }
    DoorWriteLine("");
    DoorWriteLine("Sysop dropping to Dos, please stand-by....");
    ShellToDos();
}

// The letter must be 'A' to 'Z', as it becomes the table index directly: 'D' gives slot 3. A
// second registration of a letter replaces the first.
void Register(char letter, std::string description, void (*procedure)())
{
    SysopKey& key = Sysop().SysopKeyTable[static_cast<std::size_t>(letter - 'A')];
    key.Procedure = procedure;
    key.Description = std::move(description);
}

}  // namespace

void PutStatusNotice(std::string_view text)
{
    const int column = screen::ConsoleColumn();
    const int row = screen::ConsoleRow();
    const std::int16_t foreground = Output().LocalForeground;
    const std::int16_t background = Output().LocalBackground;
    FullScreenWindow();
    SetLocalForeground(Settings().StatusForeground);
    SetLocalBackground(Settings().StatusBackground);
    screen::ConsoleGoto(1, Output().ScreenRows);
    screen::ClearToEol();
    screen::ConsoleWrite(text);
    SetLocalForeground(foreground);
    SetLocalBackground(background);
    DoorWindow();
    screen::ConsoleGoto(column, row);
    // The clock's redraw keeps to its own columns while the notice shows.
    Sysop().StatusLineDrawn = true;
}

void EndStatusNotice()
{
    const int column = screen::ConsoleColumn();
    const int row = screen::ConsoleRow();
    const std::int16_t background = Output().LocalBackground;
    FullScreenWindow();
    screen::ConsoleGoto(1, Output().ScreenRows);
    SetLocalBackground(Settings().StatusBackground);
    screen::ClearToEol();
    SetLocalBackground(background);
    DoorWindow();
    screen::ConsoleGoto(column, row);
    Sysop().StatusLineDrawn = false;
    if (Settings().ShowStatusLine)
        UpdateStatusLine();
}

// Searches backwards through pc::AltScanCode, letter by letter, so the scan codes are kept in one
// place only.
char AltLetter(std::uint8_t scan_code)
{
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (pc::AltScanCode(static_cast<std::uint8_t>(letter)) == scan_code)
            return letter;
    return 0;
}

void UpdateStatusLine()
{
    const int column = screen::ConsoleColumn();
    const int row = screen::ConsoleRow();
    screen::HideCursor();
    FullScreenWindow();
    const std::int16_t foreground = Output().LocalForeground;
    const std::int16_t background = Output().LocalBackground;
    SetLocalForeground(Settings().StatusForeground);
    SetLocalBackground(Settings().StatusBackground);
    const int status_row = Output().ScreenRows;
    // Names and node are painted once per clearing of the row; later calls rewrite only the clock,
    // which avoids needless redrawing.
    if (!Sysop().StatusLineDrawn) {
        screen::ConsoleGoto(1, status_row);
        screen::ClearToEol();
        screen::ConsoleWrite(Caller().FirstName.Str() + " " + Caller().LastName.Str());
        const std::string door = Sysop().DoorName.Str() + " - Node " + std::to_string(Caller().NodeNumber);
        // Centred on column 40: a text of 20 characters starts at column 30.
        screen::ConsoleGoto(40 - static_cast<int>(door.size() / 2), status_row);
        screen::ConsoleWrite(door);
        if (Settings().ReadOnly) {
            screen::ConsoleGoto(56, status_row);
            screen::ConsoleWrite("READ-ONLY");
        }
        Sysop().StatusLineDrawn = true;
    }
    const Elapsed e = ElapsedTime(ClockNow(), Input().StartTime);
    // One minute is taken off because the seconds count down within it. With TimeLeft 30,
    // adjustment 2 and 5:20 elapsed, this gives 30 - 1 + 2 - 5 = 26, shown as 26:40.
    const auto minutes = static_cast<std::int16_t>(Caller().TimeLeft - 1 + Input().TimeAdjustment - (e.Hours * 60 + e.Minutes));
    const std::int32_t seconds = 60 - e.Seconds;
    screen::ConsoleGoto(70, status_row);
    // The trailing blanks wipe digits left over when the text gets shorter, as from 10:10 to 10:9.
    screen::ConsoleWrite(std::to_string(minutes) + ":" + std::to_string(seconds) + "   ");
    CheckTimeLimit();
    SetLocalForeground(foreground);
    SetLocalBackground(background);
    DoorWindow();
    screen::ConsoleGoto(column, row);
    screen::ShowCursor();
}

void SetupSysopKeys()
{
    // Emptying every slot first means a repeated call also drops handlers registered elsewhere.
    for (SysopKey& key : Sysop().SysopKeyTable)
        key = SysopKey{};
    Register('I', "System Info", ShowSystemInfo);
    Register('C', "Forced Chat", SysopChat);
    Register('D', "Drop To Dos", DropToDos);
    Register('H', "Help", SysopHelpScreen);
}

bool RunSysopKey(std::uint8_t scan_code)
{
    const char letter = AltLetter(scan_code);
    if (letter == 0)
        return false;
    // The index is in range because AltLetter gives only 'A' to 'Z' once 0 is ruled out.
    const SysopKey& key = Sysop().SysopKeyTable[static_cast<std::size_t>(letter - 'A')];
    if (key.Procedure == nullptr)
        return false;
    key.Procedure();
    return true;
}

void SysopHelpScreen()
{
    DoorWriteLine("");
    DoorWriteLine("Sysop using system, please stand-by....");
    screen::SaveScreen();
    screen::ClearWindow();
    const std::int16_t foreground = Output().LocalForeground;
    const std::int16_t background = Output().LocalBackground;
    SetLocalForeground(14);
    const std::string dashes(30, '\xC4');
    screen::ConsoleWriteLine("\xDA" + dashes + "\xBF");
    screen::ConsoleWriteLine("\xB3 Tallowmere Hot-Key Help Info \xB3");
    screen::ConsoleWriteLine("\xC0" + dashes + "\xD9");
    screen::ConsoleWriteLine("");
    const auto item = [](std::string_view key, std::string_view text) {
        SetLocalForeground(11);
        screen::ConsoleWrite(key);
        SetLocalForeground(7);
        screen::ConsoleWriteLine(text);
    };
    // The arrow keys have no slot in the table, so they are listed by hand.
    item("UP-ARR: ", "Time limit + 2");
    item("DN-ARR: ", "Time limit - 2");
    for (std::size_t i = 0; i < Sysop().SysopKeyTable.size(); ++i) {
        const SysopKey& key = Sysop().SysopKeyTable[i];
        if (!key.Description.empty())
            item(std::string("ALT-") + static_cast<char>('A' + i) + ":  ", key.Description);
    }
    screen::ConsoleGoto(1, 20);
    SetLocalForeground(10);
    screen::ConsoleWrite("- Any key to continue -");
    // A first read of 0 announces an extended key whose code follows; reading it too keeps it from
    // being taken as the next key press.
    if (screen::ConsoleReadKey() == 0)
        screen::ConsoleReadKey();
    SetLocalForeground(foreground);
    SetLocalBackground(background);
    screen::RestoreScreen();
}

}  // namespace door
