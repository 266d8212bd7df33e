#include "door/input.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "comm/port_driver.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "dos/process.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/door_records.h"
#include "text/text.h"

namespace door {

using setup::Caller;
using setup::Settings;

namespace {
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kUpScan = 72;
constexpr std::uint8_t kDownScan = 80;
constexpr int kStatusRefreshPasses = 1000;

// 14 (Ctrl-N) is turned into 1 as it arrives; a 14 that was read ahead behind an ESC is
// swallowed the same way, so that the door never hands on 0, 1 or 14.
bool IsAllowed(std::uint8_t key) { return key != 0 && key != 1 && key != 14; }
}  // namespace

StartClock ClockNow()
{
    const pc::TimeOfDay t = pc::Pc().Time().Now();
    return {t.Hour, t.Minute, t.Second};
}

bool ReadRemoteChar(std::uint8_t& byte)
{
    if (!comm::ByteAvailable())
        return false;
    byte = comm::ReceiveByte();
    pc::Pc().NoteInput();  // a key in hand: the keyboard poll of this pass must not wait
    return true;
}

bool DoorKeyPressed()
{
    if (!Caller().Local && (Input().HeldRemoteKey >= 0 || comm::ByteAvailable()))
        return true;
    // A look, not a wait: after a caller's ESC the answer must come at once.
    return screen::ConsoleKeyReady();
}

namespace {

constexpr std::uint64_t kMinuteMs = 60000;
constexpr int kCallerNoticeRow = 24;  // the row below the prompt row

std::uint64_t InactivityLimitMs() { return static_cast<std::uint64_t>(Settings().InactivityMinutes) * kMinuteMs; }

// The warning comes a minute before the end, or half-way for a limit of one minute.
std::uint64_t InactivityWarningMs()
{
    const std::uint64_t limit = InactivityLimitMs();
    return std::max(limit > kMinuteMs ? limit - kMinuteMs : 0, limit / 2);
}

std::string TimeLeftText(std::uint64_t left_ms)
{
    const std::uint64_t seconds = (left_ms + 999) / 1000;
    if (seconds == 60)
        return "one minute";
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Where the caller's cursor is (the local screen mirrors it) and in which colours.
std::string BackToTheCaller()
{
    std::string back;
    if (Caller().AnsiGraphics) {
        back += ForegroundSequence(Output().CurrentForeground);
        back += BackgroundSequence(Output().CurrentBackground);
    }
    return back + "\x1B[" + std::to_string(screen::ConsoleRow()) + ";" + std::to_string(screen::ConsoleColumn()) + "H";
}

// The warning on the caller's own row below the prompts and on the sysop's status row:
// neither screen scrolls, and the cursor stays at the prompt.
void ShowInactivityWarning(std::uint64_t left_ms)
{
    const std::string text = "Are you still there? The door ends in " + TimeLeftText(left_ms) + ".";
    std::string out = "\x1B[" + std::to_string(kCallerNoticeRow) + ";1H";
    if (Caller().AnsiGraphics)
        out += std::string(ForegroundSequence(14)) + std::string(BackgroundSequence(0));
    SendRemoteText(out + text + "\x1B[K" + BackToTheCaller());
    PutStatusNotice(text);
}

// The caller's row as the local screen has it (up to its 79th column, so that no terminal
// scrolls; the warning's clear left the 80th blank), and the status line back.
void EndInactivityWarning()
{
    const pc::Vga& video = pc::Pc().Video();
    const int row0 = kCallerNoticeRow - 1;
    std::string out = "\x1B[" + std::to_string(kCallerNoticeRow) + ";1H";
    int attribute = -1;
    for (int column0 = 0; column0 < 79; ++column0) {
        const std::uint8_t cell = video.AttrAt(column0, row0);
        if (Caller().AnsiGraphics && cell != attribute) {
            out += std::string(ForegroundSequence(cell & 0x0F)) + std::string(BackgroundSequence((cell >> 4) & 0x07));
            attribute = cell;
        }
        out += static_cast<char>(video.CharAt(column0, row0));
    }
    SendRemoteText(out + BackToTheCaller());
    EndStatusNotice();
}

}  // namespace

void WatchInactivity()
{
    const std::uint64_t now = pc::Pc().Time().MonotonicMs();
    if (Input().LastCallerKeyMs == 0 || now < Input().LastCallerKeyMs)
        Input().LastCallerKeyMs = now;  // the first wait of the run starts the count
    const std::uint64_t limit_ms = InactivityLimitMs();
    if (!Input().InactivityWarned && now - Input().LastCallerKeyMs >= limit_ms) {
        // Held from its key wait past the whole limit (the sysop's shell): the caller is
        // still warned first, and given the warning's time.
        Input().LastCallerKeyMs = now - InactivityWarningMs();
    }
    const std::uint64_t quiet_ms = now - Input().LastCallerKeyMs;
    if (quiet_ms >= limit_ms) {
        DoorWriteLine("");
        DoorWriteLine("No key for " + std::to_string(Settings().InactivityMinutes) + " minutes, returning to BBS.");
        dos::HaltProgram(0, "inactivity", "No key for " + std::to_string(Settings().InactivityMinutes) + " minutes, returning to BBS.");
    }
    if (!Input().InactivityWarned && quiet_ms >= InactivityWarningMs()) {
        Input().InactivityWarned = true;
        ShowInactivityWarning(limit_ms - quiet_ms);
    }
}

std::uint64_t NextDueMs()
{
    pc::Machine& pc = pc::Pc();
    const std::uint64_t now = pc.Time().MonotonicMs();
    std::uint64_t due = 0;
    const auto sooner = [&](std::uint64_t at) { due = due == 0 || at < due ? at : due; };
    if (Settings().ShowStatusLine) {
        // The time limit is counted in whole minutes from the start: the next one is due.
        const Elapsed e = ElapsedTime(ClockNow(), Input().StartTime);
        sooner(now + static_cast<std::uint64_t>(60 - e.Seconds) * 1000);
    }
    if (!Caller().Local && Settings().InactivityMinutes > 0 && Input().LastCallerKeyMs != 0) {
        sooner(Input().LastCallerKeyMs + (Input().InactivityWarned ? InactivityLimitMs() : InactivityWarningMs()));
    }
    return due;
}

std::uint8_t WaitForKey()
{
    Input().KeyFromRemote = false;
    int passes = 0;
    for (;;) {
        std::uint8_t key = 0;
        bool from_remote = false;

        if (!Caller().Local && !comm::CarrierPresent()) {
            screen::ConsoleWriteLine("");
            screen::ConsoleWriteLine(dos::kCarrierDropped);
            dos::HaltProgram(0, std::string(dos::kLostCarrier), std::string(dos::kCarrierDropped));
        }

        if (!Caller().Local) {
            std::uint8_t byte = 0;
            if (Input().HeldRemoteKey >= 0) {
                key = static_cast<std::uint8_t>(Input().HeldRemoteKey);
                Input().HeldRemoteKey = -1;
                from_remote = true;
            } else if (ReadRemoteChar(byte)) {
                key = byte;
                from_remote = true;
            }
        }

        if (screen::ConsoleKeyWaiting()) {
            // The local key is this pass's key; the caller's byte waits for the next pass.
            if (from_remote)
                Input().HeldRemoteKey = key;
            from_remote = false;
            key = screen::ConsoleReadKey();
            if (key == 0 && screen::ConsoleKeyWaiting()) {
                key = screen::ConsoleReadKey();
                if (InputHooks().RunSysopKey != nullptr && InputHooks().RunSysopKey(key))
                    key = 0;
                else if (key == kUpScan) {
                    Input().TimeAdjustment = static_cast<std::int16_t>(Input().TimeAdjustment + 2);
                    key = 0;
                } else if (key == kDownScan) {
                    Input().TimeAdjustment = static_cast<std::int16_t>(Input().TimeAdjustment - 2);
                    key = 0;
                }
            }
        }
        if (from_remote) {
            if (key == 127)
                key = 8;  // DEL is the Backspace of PuTTY and Linux terminals
            Input().KeyFromRemote = true;
            Input().LastCallerKeyMs = pc::Pc().Time().MonotonicMs();
            if (Input().InactivityWarned) {  // the caller is back: the warning goes
                Input().InactivityWarned = false;
                EndInactivityWarning();
            }
        }
        if (!Caller().Local && Settings().InactivityMinutes > 0)
            WatchInactivity();
        pc::Pc().SetDueAt(NextDueMs());

        if (Settings().ShowStatusLine) {
            ++passes;
            // Besides every 1000th pass, the clock is redrawn when its second changes: a
            // key wait that sleeps between events makes few passes. The second of the day,
            // not of the minute: a door whose clock nobody sees sleeps a whole minute.
            const StartClock now = ClockNow();
            const std::int32_t second = now.Hour * 3600 + now.Minute * 60 + now.Second;
            if ((passes == 1 || second != Input().StatusSecond) && InputHooks().UpdateStatusLine != nullptr) {
                Input().StatusSecond = second;
                InputHooks().UpdateStatusLine();
            }
            if (passes == kStatusRefreshPasses)
                passes = 0;
        }

        if (key != 0)
            return key;
    }
}

std::uint8_t DoorReadKey()
{
    Output().LineCounter = 1;
    for (;;) {
        std::uint8_t result = 0;
        if (Input().PendingKey != 0) {
            result = Input().PendingKey;
            Input().PendingKey = 0;
        } else {
            std::uint8_t k = WaitForKey();
            if (k == 14)
                k = 1;
            screen::PauseMs(20);  // lets the rest of an escape sequence arrive
            result = k;
            if (k == kEsc && DoorKeyPressed()) {
                const std::uint8_t k2 = WaitForKey();
                if (k2 == '[') {
                    std::uint8_t k3 = WaitForKey();
                    if (k3 >= '1' && k3 <= '9' && DoorKeyPressed())
                        k3 = WaitForKey();
                    switch (k3) {
                    case 'A': result = 5; break;
                    case 'B': result = 24; break;
                    case 'C': result = 4; break;
                    case 'D': result = 19; break;
                    default: result = 0; break;  // an unknown sequence is dropped whole
                    }
                } else {
                    Input().PendingKey = k2;
                }
            }
        }
        if (IsAllowed(result))
            return result;
    }
}

std::uint8_t DoorReadTextKey() { return text::TypedTextKey(DoorReadKey()); }

void TakeStackedCommand(dos::Text& text)
{
    text = "";
    if (Input().CommandStack.Empty())
        return;
    const std::string_view stack = Input().CommandStack.View();
    const std::size_t semicolon = stack.find(';');
    if (semicolon == std::string_view::npos) {
        text = stack;
        Input().CommandStack = "";
        return;
    }
    text = stack.substr(0, semicolon);
    const dos::Text rest(stack.substr(semicolon + 1));
    Input().CommandStack = rest.View();
}

namespace {
// Cut a text to the maximum length, keeping its start.
void CutTo(dos::Text& text, int maximum)
{
    if (maximum >= 0)
        text.Truncate(static_cast<std::size_t>(maximum));
}
}  // namespace

void DoorReadLine(dos::Text& text, int maximum, bool field)
{
    if (maximum < 1)
        maximum = 1;
    if (maximum > 255)
        maximum = 255;
    const std::uint8_t saved_foreground = Output().CurrentForeground;
    const std::uint8_t saved_background = Output().CurrentBackground;

    TakeStackedCommand(text);
    if (!text.Empty()) {
        DoorSetForeground(15);
        CutTo(text, maximum);
        DoorWrite(text.View());
        DoorSetForeground(saved_foreground);
        return;
    }

    const bool show_field = field && Caller().AnsiGraphics;
    int field_start = 0;
    if (show_field) {
        DoorSetForeground(7);
        DoorSetBackground(1);
        DoorWrite(std::string(static_cast<std::size_t>(maximum), ' '));
        DoorWrite(std::string(static_cast<std::size_t>(maximum), '\b'));
        field_start = screen::ConsoleColumn();
    }

    text = "";
    std::uint8_t key = 0;
    do {
        key = DoorReadTextKey();
        if (key != 8 && key != 13 && text.Size() < static_cast<std::size_t>(maximum)) {
            text.Append(static_cast<char>(key));
            DoorWrite(std::string_view(reinterpret_cast<const char*>(&key), 1));
        }
        if (text.Size() > 200) {
            const dos::Text rest(text.View().substr(1));
            text = rest.View();
        }
        if (key == 8 && !text.Empty()) {
            text.Truncate(text.Size() - 1);
            DoorWrite("\b \b");
        }
    } while (key != 13);

    if (show_field) {
        DoorSetForeground(15);
        DoorSetBackground(saved_background);
        // Back to the field's start; a column that cannot move further ends the walk.
        for (int column = screen::ConsoleColumn(); column > field_start; column = screen::ConsoleColumn()) {
            DoorWrite("\b");
            if (screen::ConsoleColumn() == column)
                break;
        }
        DoorWrite(text.View());
        for (int column = screen::ConsoleColumn(); column < field_start + maximum; column = screen::ConsoleColumn()) {
            DoorWrite(" ");
            if (screen::ConsoleColumn() <= column)
                break;  // wrapped to the next row: the field ended at the window's edge
        }
        DoorSetForeground(saved_foreground);
    }

    DoorWriteLine("");

    if (text.View().find(';') != std::string_view::npos) {
        Input().CommandStack = text.View();
        TakeStackedCommand(text);
        CutTo(text, maximum);
    }
}

Elapsed ElapsedTime(StartClock now, StartClock start)
{
    std::int32_t hour = now.Hour;
    if (hour < start.Hour)
        hour += 24;
    const std::int32_t total = (hour * 3600 + now.Minute * 60 + now.Second) -
                               (start.Hour * 3600 + start.Minute * 60 + start.Second);
    Elapsed e;
    e.Hours = total >= 3600 ? total / 3600 : 0;
    const std::int32_t remainder = total - (total / 3600) * 3600;
    e.Minutes = remainder >= 60 ? remainder / 60 : 0;
    e.Seconds = remainder - (remainder / 60) * 60;
    return e;
}

std::int16_t MinutesLeft()
{
    const Elapsed e = ElapsedTime(ClockNow(), Input().StartTime);
    return static_cast<std::int16_t>(Caller().TimeLeft + Input().TimeAdjustment - (e.Hours * 60 + e.Minutes));
}

void CheckTimeLimit()
{
    if (MinutesLeft() < 1) {
        screen::ShowCursor();
        DoorWriteLine("(*** Time limit exceeded ***)");
        DoorWriteLine("");
        dos::HaltProgram(0, "time limit", "(*** Time limit exceeded ***)");
    }
}

}  // namespace door
