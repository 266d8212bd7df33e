/*
 * Checks that the door's output calls do two jobs at once: send the right bytes to the caller and
 * draw the matching picture on the local screen. Tests either compare the raw bytes in port.sent,
 * usually emptied between steps with TakeSent, or let the caller's emulated terminal render them
 * and compare the two screens cell by cell. Settings and the caller's record decide which side
 * gets what, for example with local mode, mono or quiet, so they are changed just before the calls
 * they affect.
 */
#include <gtest/gtest.h>

#include "door/output.h"
#include "door_machine.h"
#include "editor_fixture.h"
#include "editor/editor_state.h"
#include "editor/startup.h"
#include "screen/console.h"
#include "setup/door_records.h"

using namespace door;
using setup::Caller;
using setup::Settings;
using vtest::ScreenRow;

namespace {

struct DoorOutputTest : ::testing::Test, vtest::DoorFixture {
    // Returns what was sent and empties the record, so the next look sees new bytes alone. fed_ is
    // the position in port.sent up to which the caller's screen has been fed, so it has to go back
    // to 0 with the string.
    std::string TakeSent()
    {
        std::string s = port.sent;
        port.sent.clear();
        fed_ = 0;
        return s;
    }
};

TEST_F(DoorOutputTest, ColourSequences)
{
    // Indexed by PC colour, where blue is 1 and red is 4; ANSI numbers them the other way round,
    // so 1 becomes 34 and 4 becomes 31. Colours 8 to 15 are the same eight with the bold
    // attribute.
    const char* foreground[16] = {"\x1B[0;30m", "\x1B[0;34m", "\x1B[0;32m", "\x1B[0;36m", "\x1B[0;31m", "\x1B[0;35m",
                                  "\x1B[0;33m", "\x1B[0;37m", "\x1B[1;30m", "\x1B[1;34m", "\x1B[1;32m", "\x1B[1;36m",
                                  "\x1B[1;31m", "\x1B[1;35m", "\x1B[1;33m", "\x1B[1;37m"};
    for (int c = 0; c < 16; ++c) {
        TakeSent();
        DoorSetForeground(c);
        EXPECT_EQ(TakeSent(), foreground[c]) << c;
        EXPECT_EQ(Output().CurrentForeground, c);
        // The escape sequence is for the caller alone; none of it may appear as text on the local
        // screen.
        EXPECT_EQ(pc.Video().Memory()[0], ' ');
    }
    const char* background[8] = {"\x1B[40m", "\x1B[44m", "\x1B[42m", "\x1B[46m",
                                 "\x1B[41m", "\x1B[45m", "\x1B[43m", "\x1B[47m"};
    // There are eight backgrounds, so 8 to 15 fold back: 9 sends the same sequence as 1.
    for (int c = 0; c < 16; ++c) {
        TakeSent();
        DoorSetBackground(c);
        EXPECT_EQ(TakeSent(), background[c % 8]) << c;
        EXPECT_EQ(Output().CurrentBackground, c % 8);
    }
    // The same colour twice is sent twice.
    DoorSetForeground(4);
    DoorSetForeground(4);
    EXPECT_EQ(TakeSent(), "\x1B[0;31m\x1B[0;31m");
    // Out of range: reduced to the PC's ranges, never an index past the tables.
    for (int c : {16, 255, -1, 1000}) {
        DoorSetForeground(c);
        DoorSetBackground(c);
        EXPECT_LT(Output().CurrentForeground, 16);
        EXPECT_LT(Output().CurrentBackground, 8);
    }
}

TEST_F(DoorOutputTest, PositionClearAndLineEnds)
{
    // DoorGotoXY takes the column first, while the ANSI sequence carries the row first.
    DoorGotoXY(5, 12);
    EXPECT_EQ(TakeSent(), "\x1B[12;5f");
    EXPECT_EQ(screen::ConsoleColumn(), 5);
    EXPECT_EQ(screen::ConsoleRow(), 12);
    DoorClearToEol();
    EXPECT_EQ(TakeSent(), "\x1B[K");
    // An arbitrary count, to show that clearing the screen starts the lines to the <More> prompt
    // again from 1.
    Output().LineCounter = 9;
    DoorClearScreen();
    // Form feed for BBS terminals, then ED and CUP for every other ANSI terminal.
    EXPECT_EQ(TakeSent(), "\f\x1B[2J\x1B[H");
    EXPECT_EQ(Output().LineCounter, 1);
    Caller().AnsiGraphics = false;
    DoorClearScreen();
    EXPECT_EQ(TakeSent(), "\f");  // a caller without ANSI: form feed alone
    Caller().AnsiGraphics = true;
    DoorWriteLine("");
    EXPECT_EQ(TakeSent(), "\r\n");
    EXPECT_EQ(Output().LineCounter, 2);
    // A backspace moves the cursor without erasing, so the b lands on top of the a.
    DoorWrite("a\bb");
    EXPECT_EQ(TakeSent(), "a\bb");
    EXPECT_EQ(ScreenRow(2).substr(0, 2), "b ");
}

TEST_F(DoorOutputTest, LocalModeSendsNothingButDrawsEverything)
{
    Caller().Local = true;
    DoorClearScreen();
    DoorSetForeground(14);
    DoorSetBackground(1);
    DoorGotoXY(3, 4);
    DoorWrite("Hi");
    DoorClearToEol();
    DoorWriteLine("!");
    EXPECT_EQ(port.sent, "");
    // Clearing to the end of the line leaves the cursor where it was, so the "!" follows "Hi"
    // directly.
    EXPECT_EQ(ScreenRow(4).substr(0, 6), "  Hi! ");
    // 0x1E is background 1 in the high half and foreground 14 in the low half.
    EXPECT_EQ(pc.Video().AttrAt(2, 3), 0x1E);
    EXPECT_EQ(pc.Video().AttrAt(79, 3), 0x1E);  // cleared in the background colour
}

TEST_F(DoorOutputTest, WithoutAnsiGraphicsNoColourChangesAnywhere)
{
    DoorSetForeground(12);
    TakeSent();
    const std::uint8_t attr = screen::Console().TextAttr;
    Caller().AnsiGraphics = false;
    DoorSetForeground(2);
    DoorSetBackground(3);
    EXPECT_EQ(TakeSent(), "");
    EXPECT_EQ(screen::Console().TextAttr, attr);
    EXPECT_EQ(Output().CurrentForeground, 12);
    EXPECT_EQ(Output().CurrentBackground, 0);
    DoorGotoXY(1, 2);
    DoorClearToEol();
    DoorClearScreen();
    // Positioning and clearing to the end of the line are still sent without ANSI graphics; just
    // the colours and the longer form of the screen clear are left out.
    EXPECT_EQ(TakeSent(), "\x1B[2;1f\x1B[K\f");
}

TEST_F(DoorOutputTest, MonoKeepsTheLocalColourButTheCallerGetsIt)
{
    Settings().UseColor = false;
    const std::uint8_t attr = screen::Console().TextAttr;
    DoorSetForeground(13);
    DoorSetBackground(4);
    EXPECT_EQ(TakeSent(), "\x1B[1;35m\x1B[41m");
    EXPECT_EQ(screen::Console().TextAttr, attr);
    // The chosen colours are recorded even though the local screen's attribute stays as it was.
    EXPECT_EQ(Output().LocalForeground, 13);
    EXPECT_EQ(Output().LocalBackground, 4);
}

TEST_F(DoorOutputTest, QuietKeepsBellsOffTheLocalSpeakerOnly)
{
    Settings().Quiet = true;
    DoorWrite("a\ab");
    DoorWriteLine("\a");
    EXPECT_EQ(TakeSent(), "a\ab\a\r\n");
    EXPECT_EQ(pc.BellCount(), 0u);
    // The bell leaves no cell behind on the local screen: a and b stand side by side.
    EXPECT_EQ(ScreenRow(1).substr(0, 3), "ab ");
    Settings().Quiet = false;
    DoorWrite("\a");
    EXPECT_EQ(pc.BellCount(), 1u);
}

TEST_F(DoorOutputTest, TheMorePromptAfter23Lines)
{
    for (int i = 1; i <= 22; ++i)
        DoorWriteLine("line");
    EXPECT_EQ(port.sent.find("<More>"), std::string::npos);
    // The answer is scripted before the line that raises the prompt, because DoorWriteLine does
    // not return until a key comes.
    port.Type("x", 50);
    DoorWriteLine("line 23");
    const std::string sent = TakeSent();
    // Six characters and six backspaces: the caller's cursor is back at the start of the prompt,
    // ready for the next line to cover it.
    EXPECT_EQ(sent.substr(sent.size() - 12), "<More>\b\b\b\b\b\b");
    EXPECT_EQ(ScreenRow(24), std::string(80, ' '));  // the local copy is erased
    EXPECT_EQ(screen::ConsoleColumn(), 1);
    EXPECT_EQ(Output().LineCounter, 1);
    for (int i = 1; i <= 22; ++i)
        DoorWriteLine("more");
    EXPECT_EQ(TakeSent().find("<More>"), std::string::npos);

    // The 22 lines above have brought the counter to 23, so the next line would prompt if the
    // switch were still on.
    Output().MoreEnabled = false;
    for (int i = 1; i <= 30; ++i)
        DoorWriteLine("x");
    EXPECT_EQ(TakeSent().find("<More>"), std::string::npos);
}

TEST_F(DoorOutputTest, TheTitleScreenLooksTheSameOnBothSides)
{
    editor::InitEditor();
    vtest::OpenEmptyBase();  // the title mends the base while the sysop reads it
    // The title screen waits for ENTER, so the key has to be in the script before it is shown.
    port.Type("\r", 100);
    editor::ShowTitleScreen();
    EXPECT_EQ(ScreenRow(5).substr(0, 66), "             VORNEX, the RemoteAccess 2.00 Remote User Editor v0.9");
    EXPECT_EQ(pc.Video().AttrAt(13, 4), 0x0F);
    EXPECT_EQ(ScreenRow(6).substr(0, 38), "          Brought to you by: Quenmarsh");
    EXPECT_EQ(ScreenRow(23).substr(0, 11), "Press ENTER");
    EXPECT_EQ(pc.Video().AttrAt(0, 22), 0x03);
    EXPECT_EQ(ScreenDifferences(), std::vector<std::string>{});
    EXPECT_EQ(caller.Row(5), ScreenRow(5));
}

TEST_F(DoorOutputTest, AColourfulScreenIsTheSameCellForCell)
{
    // Clearing fills with the current background, so it is set to black first.
    DoorSetBackground(0);
    DoorClearScreen();
    for (int c = 0; c < 16; ++c) {
        // Four columns and one row further each time: the labels are at most three characters, so
        // none covers another.
        DoorGotoXY(1 + c * 4, 2 + c);
        // The foreground goes first: for colours 0 to 7 its sequence begins with the ANSI reset,
        // which also drops the caller's background. The background must therefore be set after it.
        DoorSetForeground(15 - c);
        DoorSetBackground(c);
        DoorWrite("C" + std::to_string(c));
    }
    DoorSetForeground(14);
    DoorSetBackground(1);
    DoorGotoXY(10, 20);
    DoorWrite("\xC9\xCD\xCD\xBB blue row");
    DoorClearToEol();
    DoorSetBackground(0);
    DoorGotoXY(1, 22);
    DoorWriteLine("plain");
    DoorWrite("next \xB3 line");
    // Four backspaces return to the start of "line", and the capitals replace it in place on both
    // screens.
    DoorWrite("\b\b\b\bLINE");
    EXPECT_EQ(ScreenDifferences(), std::vector<std::string>{});
    // Equal cells do not prove equal cursors, so the position is compared separately.
    EXPECT_EQ(caller.CursorColumn(), screen::ConsoleColumn());
    EXPECT_EQ(caller.CursorRow(), screen::ConsoleRow());
}

}  // namespace
