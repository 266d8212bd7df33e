/*
 * Drives the console routines on an emulated PC and checks what ends up in its video memory,
 * cursor, keyboard buffer and bell. Text goes in through the screen functions and is read back
 * with ScreenRow, which counts rows from 1, or from Pc().Video(), which counts columns and rows
 * from 0. Window, colours and video mode carry over from call to call within a test, so the order
 * of the calls matters. The last test leaves the screen alone and covers file lookup and text
 * conversion.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "pc/registers.h"
#include "screen/console.h"
#include "screen/video.h"
#include "text/text.h"

using pc::Pc;
using vtest::ScreenRow;

namespace {

// The test framework makes a new object for each test, so each one gets its own machine through
// PcFixture, and no window or colour set in one test reaches the next.
struct ScreenTest : ::testing::Test, vtest::PcFixture {};

TEST_F(ScreenTest, WritingBelowTheWindowScrollsItAndLeavesTheStatusRow)
{
    // The status text is written while the window still covers all 25 rows. Positions are relative
    // to the window, so row 25 could not be addressed once the window ends at 24.
    screen::ConsoleGoto(1, 25);
    screen::ConsoleWrite("STATUS");
    screen::SetWindow(1, 1, 80, 24);
    for (int i = 1; i <= 24; ++i)
        screen::ConsoleWriteLine("line " + std::to_string(i));
    EXPECT_EQ(ScreenRow(1).substr(0, 7), "line 2 ");
    EXPECT_EQ(ScreenRow(23).substr(0, 7), "line 24");
    EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
    EXPECT_EQ(ScreenRow(25).substr(0, 6), "STATUS");
    EXPECT_EQ(screen::ConsoleRow(), 24);
}

TEST_F(ScreenTest, ControlCharactersAndWrapping)
{
    screen::SetTextColor(14);
    screen::SetTextBackground(1);
    // After "abc" the backspace steps from column 4 to 3 and X replaces the c. The carriage return
    // goes to column 1 without clearing the row, and Z replaces the a: "ZbX".
    screen::ConsoleWrite("abc\bX\rZ");
    EXPECT_EQ(ScreenRow(1).substr(0, 3), "ZbX");
    // An attribute holds the background in the high four bits and the foreground in the low four:
    // 1 and 14 make 0x1E.
    EXPECT_EQ(Pc().Video().AttrAt(0, 0), 0x1E);
    screen::ConsoleWrite("\a");
    EXPECT_EQ(Pc().BellCount(), 1u);
    screen::ConsoleGoto(80, 3);
    screen::ConsoleWrite("\b\b\b\b\b\b\b");
    screen::ConsoleGoto(1, 3);
    screen::ConsoleWrite("\b");  // never past column 1
    EXPECT_EQ(screen::ConsoleColumn(), 1);
    // x and y fill columns 79 and 80, and z wraps to column 1 of row 4, which leaves the cursor at
    // column 2. The index 78 below is column 79.
    screen::ConsoleGoto(79, 3);
    screen::ConsoleWrite("xyz");
    EXPECT_EQ(ScreenRow(3).substr(78), "xy");
    EXPECT_EQ(ScreenRow(4)[0], 'z');
    EXPECT_EQ(screen::ConsoleColumn(), 2);
    EXPECT_EQ(screen::ConsoleRow(), 4);
}

TEST_F(ScreenTest, ClearToEolOnTheStatusRowBlanksFromTheCursorOnly)
{
    screen::ConsoleGoto(1, 25);
    // One character short of the full width: an 80th would wrap past the last row and scroll the
    // row under test away.
    screen::ConsoleWrite(std::string(79, '#'));
    screen::ConsoleGoto(70, 25);
    screen::ClearToEol();
    // The cursor's own column is blanked too: 69 characters stay, and columns 70 to 80 make 11
    // blanks.
    EXPECT_EQ(ScreenRow(25), std::string(69, '#') + std::string(11, ' '));
    EXPECT_EQ(screen::ConsoleColumn(), 70);
}

TEST_F(ScreenTest, WindowPositionsAreRelativeAndClearingStaysInside)
{
    // Only rows 5 and 6 are looked at later, and they hold dots whether or not the full last row
    // scrolls the screen.
    for (int r = 1; r <= 25; ++r) {
        screen::ConsoleGoto(1, r);
        screen::ConsoleWrite(std::string(80, '.'));
    }
    // The arguments are left, top, right and bottom: columns 11 to 20 of rows 6 to 8. Row 6 must
    // then keep 10 dots on the left and 60 on the right of the 10 cleared cells.
    screen::SetWindow(11, 6, 20, 8);
    screen::SetTextBackground(4);
    screen::ClearWindow();
    EXPECT_EQ(ScreenRow(5), std::string(80, '.'));
    EXPECT_EQ(ScreenRow(6), std::string(10, '.') + std::string(10, ' ') + std::string(60, '.'));
    // Cell (10, 5) counted from 0 is the window's top left corner. The shift leaves the
    // background, so clearing has to use the current background colour.
    EXPECT_EQ(Pc().Video().AttrAt(10, 5) >> 4, 4);
    // Column 2 of a window starting at 11 is screen column 12, and row 3 from row 6 is screen row
    // 8. Counted from 0 these are 11 and 7.
    screen::ConsoleGoto(2, 3);
    EXPECT_EQ(Pc().Video().CursorColumn(), 11);
    EXPECT_EQ(Pc().Video().CursorRow(), 7);
}

TEST_F(ScreenTest, BiosWritesLookTheSameAsDirectWrites)
{
    // Switches writing from video memory to the video BIOS. Text, attribute and cursor must come
    // out as before: four characters from column 5 leave the cursor at 9.
    screen::SetDirectVideo(false);
    screen::SetTextColor(10);
    screen::ConsoleGoto(5, 2);
    screen::ConsoleWrite("bios");
    EXPECT_EQ(ScreenRow(2).substr(4, 4), "bios");
    EXPECT_EQ(Pc().Video().AttrAt(4, 1), 0x0A);
    EXPECT_EQ(screen::ConsoleColumn(), 9);
}

TEST_F(ScreenTest, KeysFromTheKeyboardBuffer)
{
    // A key without a character takes two reads, first 0 and then its scan code, so two keys need
    // four reads before the buffer is empty.
    Pc().Keyboard().PushScan(72);
    Pc().Keyboard().PushScan(46);
    EXPECT_TRUE(screen::ConsoleKeyWaiting());
    EXPECT_EQ(screen::ConsoleReadKey(), 0);
    EXPECT_EQ(screen::ConsoleReadKey(), 72);
    EXPECT_EQ(screen::ConsoleReadKey(), 0);
    EXPECT_EQ(screen::ConsoleReadKey(), 46);
    EXPECT_FALSE(screen::ConsoleKeyWaiting());

    // The backspace (8) takes back the b, the key without a character adds nothing to the line, c
    // takes the place of the b, and Enter ends the line: "ac". The b must be gone from the screen
    // as well as from the result.
    Pc().Keyboard().PushText("ab");
    Pc().Keyboard().PushAscii(8);
    Pc().Keyboard().PushScan(59);
    Pc().Keyboard().PushText("c\r");
    EXPECT_EQ(screen::ConsoleReadLine().Str(), "ac");
    EXPECT_EQ(ScreenRow(1).substr(0, 3), "ac ");
    EXPECT_EQ(screen::ConsoleRow(), 2);
}

TEST_F(ScreenTest, VideoUtilitiesOnTheVga)
{
    EXPECT_TRUE(screen::IsEgaOrBetter());
    EXPECT_EQ(screen::AdapterType(), screen::AdapterEgaColour);
    EXPECT_EQ(screen::ScreenSegment(), 0xB800);
    EXPECT_EQ(screen::CharacterHeight(), 16);

    screen::HideCursor();
    EXPECT_TRUE(Pc().Video().CursorHidden());
    // The picture has 400 lines, so halving the character height from 16 to 8 doubles the rows
    // from 25 to 50.
    screen::SetTextMode(screen::ModeColour80 | screen::ModeFont8x8);
    EXPECT_EQ(screen::ConsoleScreenRows(), 50);
    EXPECT_EQ(screen::CharacterHeight(), 8);
    screen::ShowCursor();
    EXPECT_EQ(Pc().Video().CursorStart(), 6);
    EXPECT_EQ(Pc().Video().CursorEnd(), 7);
    EXPECT_FALSE(Pc().Video().CursorHidden());
}

TEST_F(ScreenTest, AdapterTypeFromTheEquipmentListWithoutAnEga)
{
    // Watch and answer the video BIOS as an old CGA or MDA would: no EGA information.
    Pc().SetVector(0x10, [](pc::Registers&) {});
    std::uint16_t equipment = 0x0020;
    // The handler captures equipment by reference, so changing the variable further down turns the
    // adapter from colour to monochrome without a new handler. Bits 4 and 5 decide: 0x20 is
    // 80-column colour and 0x30 is monochrome.
    Pc().SetVector(0x11, [&](pc::Registers& r) { r.AX = equipment; });
    EXPECT_FALSE(screen::IsEgaOrBetter());
    EXPECT_EQ(screen::AdapterType(), screen::AdapterColour);
    EXPECT_EQ(screen::CharacterHeight(), 8);
    EXPECT_EQ(screen::ScreenSegment(), 0xB800);
    equipment = 0x0030;
    EXPECT_EQ(screen::AdapterType(), screen::AdapterMono);
    EXPECT_EQ(screen::CharacterHeight(), 14);
    EXPECT_EQ(screen::ScreenSegment(), 0xB000);
}

TEST_F(ScreenTest, SaveAndRestoreTakeEveryRowOfThe50RowScreen)
{
    screen::SetTextMode(screen::ModeColour80 | screen::ModeFont8x8);
    screen::ConsoleGoto(1, 1);
    screen::ConsoleWrite("top");
    screen::ConsoleGoto(1, 40);
    screen::ConsoleWrite("low");
    // The cursor is placed before saving because its position is saved with the text. The later
    // write moves it to row 40, so finding it at (7, 3) shows that it was restored.
    screen::ConsoleGoto(7, 3);
    screen::SaveScreen();
    screen::ClearWindow();
    screen::ConsoleGoto(1, 40);
    screen::ConsoleWrite("new");
    screen::RestoreScreen();
    EXPECT_EQ(ScreenRow(1).substr(0, 3), "top");
    EXPECT_EQ(ScreenRow(40).substr(0, 3), "low");  // with 43LINE the 50 rows come back whole
    EXPECT_EQ(screen::ConsoleColumn(), 7);
    EXPECT_EQ(screen::ConsoleRow(), 3);
}

TEST_F(ScreenTest, FileAndTextHelpers)
{
    dir.Write("Config.Ra", "x");
    std::filesystem::create_directory(dir.Path() / "folder");
    // Names match without regard to case, as they do under DOS, and a folder does not count as a
    // file.
    EXPECT_TRUE(screen::FileExists("CONFIG.RA"));
    EXPECT_FALSE(screen::FileExists("folder"));
    EXPECT_FALSE(screen::FileExists("none.txt"));
    EXPECT_EQ(text::NumberText(-5), "-5");
    EXPECT_EQ(text::NumberText(0), "0");
    EXPECT_EQ(text::NumberText(-32768), "-32768");
    // Only a to z change. The brace follows z directly in the character table and so checks the
    // upper bound, and the two bytes above 127 must stay as they are.
    EXPECT_EQ(text::UpperCase("abz AZ 09 {}\x82\xE1"), "ABZ AZ 09 {}\x82\xE1");
}

}  // namespace
