#include <algorithm>
#include <gtest/gtest.h>

#include "door/chat.h"
#include "door/input.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "door_machine.h"
#include "screen/console.h"
#include "setup/door_records.h"

using namespace door;
using setup::Caller;
using setup::Settings;
using vtest::ScreenRow;

namespace {

struct SysopTest : ::testing::Test, vtest::DoorFixture {
    SysopTest()
    {
        SetupSysopKeys();
        InputHooks().UpdateStatusLine = UpdateStatusLine;
        InputHooks().RunSysopKey = RunSysopKey;
        Caller().FirstName = "JOHN";
        Caller().LastName = "SMITH";
        Caller().NodeNumber = 2;
        Sysop().DoorName = "ABC";
        Clock().Set({10, 0, 0, 0});
        Input().StartTime = ClockNow();
        Caller().TimeLeft = 30;
    }
    int ExitCode(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const dos::Halt& halt) {
            return halt.ExitCode;
        }
        return -1;
    }
};

TEST_F(SysopTest, TheStatusLine)
{
    screen::ConsoleGoto(5, 7);
    UpdateStatusLine();
    const std::string row = ScreenRow(25);
    EXPECT_EQ(row.substr(0, 11), "JOHN SMITH ");
    EXPECT_EQ(row.substr(33, 12), "ABC - Node 2");
    EXPECT_EQ(row.substr(69, 8), "29:60   ");  // the start of a minute shows 60 seconds
    EXPECT_EQ(pc.Video().AttrAt(0, 24), 0x70);  // black on light grey
    EXPECT_EQ(screen::ConsoleColumn(), 5);      // the cursor is back where it was
    EXPECT_EQ(screen::ConsoleRow(), 7);
    EXPECT_EQ(screen::Console().WindowBottom, 24);
    EXPECT_EQ(port.sent.find("JOHN"), std::string::npos);  // nothing for the caller

    Clock().AdvanceMs((24 * 60 + 55) * 1000);
    Input().TimeAdjustment = -4;
    UpdateStatusLine();
    EXPECT_EQ(ScreenRow(25).substr(69, 8), "1:5     ");  // 30 - 1 - 4 - 24 minutes, 60 - 55 seconds
}

TEST_F(SysopTest, TheTimeLimitEndsTheDoorFromTheStatusLine)
{
    Clock().AdvanceMs(30 * 60 * 1000);
    port.Type("x", 10);
    EXPECT_EQ(ExitCode([] { DoorReadKey(); }), 0);
    SyncCaller();
    // Locally the message goes where the status line left the cursor.
    EXPECT_NE(vtest::ScreenText().find("exceeded ***)"), std::string::npos);
    EXPECT_EQ(caller.Row(1).substr(0, 29), "(*** Time limit exceeded ***)");
}

TEST_F(SysopTest, StatusOffHasNeitherLineNorLimit)
{
    Settings().ShowStatusLine = false;
    Clock().AdvanceMs(60 * 60 * 1000);
    port.Type("x", 10);
    EXPECT_EQ(DoorReadKey(), 'x');
    EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
}

TEST_F(SysopTest, ArrowsChangeTheTimeShown)
{
    pc.Keyboard().PushScan(80);
    pc.Keyboard().PushScan(80);
    pc.Keyboard().PushAscii('k');
    EXPECT_EQ(DoorReadKey(), 'k');
    UpdateStatusLine();
    EXPECT_EQ(ScreenRow(25).substr(69, 5), "25:60");
}

TEST_F(SysopTest, HelpDuringACallersInputLeavesBothScreensAsTheyWere)
{
    DoorGotoXY(1, 10);
    DoorWrite("Your name: ");
    port.Type("Jo", 5);
    std::vector<std::uint8_t> before;
    port.Then([&] {
        const std::uint8_t* memory = pc.Video().Memory();
        before.assign(memory, memory + 4000);
        pc.Keyboard().PushScan(35);  // Alt-H
    });
    std::string shown;
    pc.SetIdleWatch([&] {
        if (shown.empty() && vtest::ScreenText().find("Hot-Key Help") != std::string::npos) {
            shown = vtest::ScreenText();
            pc.Keyboard().PushAscii('q');  // any local key closes the help
        }
    });
    std::vector<std::uint8_t> after;
    int column = 0, row = 0;
    port.Then([&] {  // the first look at the line after the help
        const std::uint8_t* memory = pc.Video().Memory();
        after.assign(memory, memory + 4000);
        column = pc.Video().CursorColumn() + 1;
        row = pc.Video().CursorRow() + 1;
    }, 50);
    port.Type("e\r", 200);
    dos::Text text;
    DoorReadLine(text, 20, false);
    EXPECT_EQ(text.View(), "Joe");  // the caller's input went on
    EXPECT_NE(shown.find("ALT-I:  System Info"), std::string::npos);
    EXPECT_NE(shown.find("- Any key to continue -"), std::string::npos);
    SyncCaller();
    EXPECT_EQ(caller.Row(11).substr(0, 39), "Sysop using system, please stand-by....");
    EXPECT_EQ(caller.Row(10).substr(0, 13), "Your name: Jo");
    // Locally, the screen is the one from before the help, with the stand-by line added
    // below the input, and the cursor where that line left it.
    ASSERT_EQ(before.size(), 4000u);
    ASSERT_EQ(after.size(), 4000u);
    for (int r = 1; r <= 25; ++r) {
        if (r == 11 || r == 25)
            continue;
        const auto from = before.begin() + (r - 1) * 160;
        EXPECT_TRUE(std::equal(from, from + 160, after.begin() + (r - 1) * 160)) << "row " << r;
    }
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 12);
}

TEST_F(SysopTest, ChatColoursWrapAndEscape)
{
    // The caller types a word across column 75 after a blank; the sysop answers.
    port.Type(std::string(70, 'a') + " crossing", 5);
    port.Then([&] { pc.Keyboard().PushText("ok\b!"); });
    port.Type("\x1B", 300);  // ESC from the caller ends the chat
    SysopChat();
    EXPECT_EQ(ScreenRow(2).substr(0, 29), "Chat mode enabled. ESC exits.");
    EXPECT_EQ(pc.Video().AttrAt(0, 1), 12);
    EXPECT_EQ(ScreenRow(3), std::string(70, 'a') + std::string(10, ' '));  // the word moved whole
    EXPECT_EQ(ScreenRow(4).substr(0, 12), "crossingo!\x1B ");
    EXPECT_EQ(pc.Video().AttrAt(0, 2), 14);  // the caller's text in yellow
    EXPECT_EQ(pc.Video().AttrAt(8, 3), 9);   // the sysop's in light blue
    EXPECT_EQ(pc.Video().AttrAt(10, 3), 14); // the caller's ESC, echoed
    // The caller's screen is the same, but for the ESC that a terminal does not print.
    const std::vector<std::string> differences = ScreenDifferences();
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].substr(0, 7), "(11,4) ");
    EXPECT_EQ(Output().CurrentForeground, 7);
}

TEST_F(SysopTest, AWordLongerThanTheRestOfTheRowIsWrappedOnce)
{
    // After a blank at column 10 the caller types a word of 100 letters: it moves to the
    // next row once and is then broken plainly; every letter shows exactly once.
    port.Type("123456789 " + std::string(100, 'x'), 5);
    port.Type("\x1B", 300);
    SysopChat();
    std::size_t letters = 0;
    for (int row = 3; row <= 24; ++row) {  // below "Chat mode enabled. ESC exits."
        const std::string text = ScreenRow(row);
        letters += static_cast<std::size_t>(std::count(text.begin(), text.end(), 'x'));
    }
    EXPECT_EQ(letters, 100u);
    EXPECT_EQ(ScreenRow(3).substr(0, 10), "123456789 ");
    EXPECT_EQ(ScreenRow(3).find('x'), std::string::npos);
    EXPECT_EQ(ScreenDifferences().size(), 1u);  // the caller's screen too, but for the ESC
}

TEST_F(SysopTest, ACallerWhoTypesNothingIsWarnedAndThenLetGo)
{
    Settings().InactivityMinutes = 3;
    Caller().TimeLeft = 100;
    port.give_up_after_ms = 10 * 60 * 1000;
    // A key after 150 s starts the count again; then nothing.
    port.Type("a", 150 * 1000);
    EXPECT_EQ(DoorReadKey(), 'a');
    EXPECT_NE(port.sent.find("Are you still there? The door ends in one minute."), std::string::npos);
    port.sent.clear();
    const std::uint64_t start = Clock().MonotonicMs();
    EXPECT_EQ(ExitCode([] { DoorReadKey(); }), 0);
    const std::uint64_t waited = Clock().MonotonicMs() - start;
    EXPECT_GE(waited, 180u * 1000 - 100);  // counted from the key, which came before its 20 ms pause
    EXPECT_LT(waited, 182u * 1000);
    EXPECT_NE(port.sent.find("Are you still there? The door ends in one minute."), std::string::npos);
    EXPECT_NE(vtest::ScreenText().find("Are you still there?"), std::string::npos);  // both sides
}

TEST_F(SysopTest, OtherAltKeysReachTheProgram)
{
    pc.Keyboard().PushScan(45);  // Alt-X has no hot key
    EXPECT_EQ(DoorReadKey(), 45);
    EXPECT_FALSE(RunSysopKey(59));
}

TEST_F(SysopTest, NoShellWithoutATerminal)
{
    // Alt-D on a door without a local terminal: the status row says so for 2 s, the caller
    // hears nothing of a shell, and the status line comes back.
    // (The console end-to-end test reads the status row while it shows.)
    const std::uint64_t start = Clock().MonotonicMs();
    pc.Keyboard().PushScan(32);  // Alt-D
    pc.Keyboard().PushText("x");
    EXPECT_EQ(DoorReadKey(), 'x');
    EXPECT_GE(Clock().MonotonicMs() - start, 2000u);
    EXPECT_EQ(port.sent.find("Sysop dropping"), std::string::npos);
    EXPECT_EQ(vtest::ScreenRow(25).find("No local terminal"), std::string::npos);
    EXPECT_TRUE(port.open);
}

}  // namespace
