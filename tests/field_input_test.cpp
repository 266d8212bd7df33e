/*
 * Feeds scripted keys to the single-line editors and checks the text they return, the cells they
 * draw and where the cursor ends. A table covers the plain, masked, date, time and telephone
 * fields; the other tests cover field colours, an answer taken from the command stack and the long
 * field that wraps on its row. Keys are queued before the call, because an editor returns only
 * once its input is complete.
 */
#include <functional>
#include <gtest/gtest.h>

#include "door/input.h"
#include "door/output.h"
#include "screen/console.h"
#include "editor/editor_state.h"
#include "editor/field_input.h"
#include "editor/screens.h"
#include "door_machine.h"
#include "setup/door_records.h"

using editor::Editor;
using vtest::ScreenRow;

namespace {

struct FieldInputTest : ::testing::Test, vtest::DoorFixture {
    // Runs one editor on the given keys and returns its text. With no keys, the editor must find
    // its answer elsewhere, or the script ends.
    std::string Read(const std::function<void(dos::Text&)>& editor_call, std::string_view keys)
    {
        port.Type(keys, 5);
        dos::Text text;
        editor_call(text);
        return text.Str();
    }
};

TEST_F(FieldInputTest, TheLineEditorsKeyByKey)
{
    using namespace editor;
    // One backspace takes one digit, along with any separator beside it: a date "12" becomes "1",
    // and a telephone "5551234" less two digits becomes "(555)12". Other characters and surplus
    // digits are dropped, so "1a2/3x1955" gives "12-31-95". The blanks at the end of the shown
    // text prove that deleted characters and the field itself were wiped.
    const struct {
        const char* name;
        std::function<void(dos::Text&)> call;
        const char* keys;
        const char* text;
        const char* shown;  // row 1 of the screen afterwards
    } rows[] = {
        {"plain limit", [](dos::Text& t) { ReadField(t, 3, false, false); }, "abcd\r", "abc", "abc "},
        {"plain bs", [](dos::Text& t) { ReadField(t, 3, false, false); }, "\ba\bb;c\r", "b;c", "b;c "},
        {"masked", [](dos::Text& t) { ReadField(t, 10, false, true); }, "pass\r", "pass", "**** "},
        {"date", [](dos::Text& t) { ReadDateField(t, false); }, "123195\r", "12-31-95", "12-31-95 "},
        {"date letters", [](dos::Text& t) { ReadDateField(t, false); }, "1a2/3x1955\r", "12-31-95", "12-31-95 "},
        {"date bs after -", [](dos::Text& t) { ReadDateField(t, false); }, "12\b\r", "1", "1  "},
        {"date bs in", [](dos::Text& t) { ReadDateField(t, false); }, "1234\b\b\b\r", "1", "1    "},
        {"time", [](dos::Text& t) { ReadTimeField(t, false); }, "2x3y59\r", "23:59", "23:59 "},
        {"time bs", [](dos::Text& t) { ReadTimeField(t, false); }, "23\b\r", "2", "2  "},
        {"phone", [](dos::Text& t) { ReadUsPhoneField(t, false); }, "555123456789\r", "(555)123-4567", "(555)123-4567 "},
        {"phone empty", [](dos::Text& t) { ReadUsPhoneField(t, false); }, "\b\b\r", "(", "( "},
        {"phone bs", [](dos::Text& t) { ReadUsPhoneField(t, false); }, "555\b1\b\b\r", "(5", "(5   "},
        {"phone full", [](dos::Text& t) { ReadUsPhoneField(t, false); }, "5551234\b\b\r", "(555)12", "(555)12   "},
        {"enter at once", [](dos::Text& t) { ReadField(t, 5, true, false); }, "\r", "", "     "},
    };
    for (const auto& row : rows) {
        // Each case starts at the top of a cleared window, so its field is on row 1 and the line
        // end after Enter puts the cursor on row 2.
        screen::ClearWindow();
        EXPECT_EQ(Read(row.call, row.keys), row.text) << row.name;
        EXPECT_EQ(ScreenRow(1).substr(0, std::strlen(row.shown)), row.shown) << row.name;
        EXPECT_EQ(screen::ConsoleRow(), 2) << row.name;
    }
}

TEST_F(FieldInputTest, AFieldIsDrawnOnlyForAnAnsiCaller)
{
    // A colour of its own, so that the check after the call can tell whether the editor put it
    // back.
    door::DoorSetForeground(3);
    door::DoorGotoXY(5, 4);
    port.Type("ab", 5);
    // Runs between "ab" and "c", while the field is still open: two characters typed and four
    // blank cells, all six in the field's colours.
    port.Then([this] {
        EXPECT_EQ(ScreenRow(4).substr(4, 6), "ab    ");
        for (int c = 4; c < 10; ++c)
            EXPECT_EQ(pc.Video().AttrAt(c, 3), 0x17) << c;  // light grey on blue
        EXPECT_EQ(ScreenDifferences(), std::vector<std::string>{});
    });
    EXPECT_EQ(Read([](dos::Text& t) { editor::ReadField(t, 6, true, false); }, "c\r"), "abc");
    for (int c = 4; c < 10; ++c)
        EXPECT_EQ(pc.Video().AttrAt(c, 3), 0x0F) << c;  // white on the old background
    EXPECT_EQ(door::Output().CurrentForeground, 3);
    EXPECT_EQ(ScreenDifferences(), std::vector<std::string>{});

    setup::Caller().AnsiGraphics = false;
    // Noted before the call, as the echo must use whatever colour was current.
    const std::uint8_t attr = screen::Console().TextAttr;
    door::DoorGotoXY(5, 6);
    EXPECT_EQ(Read([](dos::Text& t) { editor::ReadField(t, 6, true, false); }, "xy\r"), "xy");
    EXPECT_EQ(pc.Video().AttrAt(4, 5), attr);  // the echo in the current colour
    for (int c = 4; c < 10; ++c)
        EXPECT_EQ(pc.Video().AttrAt(c, 5) >> 4, 0) << c;  // and no blue field
}

TEST_F(FieldInputTest, AStackedCommandIsTheAnswer)
{
    // The answer is the part before the semicolon, cut to the 8 characters of a date but given no
    // hyphens; the rest stays stacked for the next question.
    door::Input().CommandStack = "12345678901;next";
    door::DoorGotoXY(1, 3);
    EXPECT_EQ(Read([](dos::Text& t) { editor::ReadDateField(t, true); }, ""), "12345678");
    EXPECT_EQ(ScreenRow(3).substr(0, 9), "12345678 ");
    EXPECT_EQ(screen::ConsoleRow(), 3);  // no line end
    EXPECT_EQ(pc.Video().AttrAt(0, 2), 0x0F);
    EXPECT_EQ(door::Input().CommandStack.View(), "next");
}

TEST_F(FieldInputTest, TheLongFieldWrapsOnceOntoItsRow)
{
    door::DoorGotoXY(1, 23);
    std::string typed;
    // Running through the alphabet makes a piece taken from the wrong place visible: the wrapped
    // part begins with character 65, an N.
    for (int i = 0; i < 75; ++i)
        typed += static_cast<char>('A' + i % 26);
    port.Type(typed, 5);
    port.Then([&] {
        // The last ten characters start the row again, in a field of 135 - 65 = 70.
        EXPECT_EQ(ScreenRow(23).substr(0, 11), typed.substr(65, 10) + " ");
        // The wrapped field covers cells 0 to 69, and cell 70 must already be plain.
        EXPECT_EQ(pc.Video().AttrAt(69, 22), 0x17);
        EXPECT_EQ(pc.Video().AttrAt(70, 22), 0x07);
    });
    port.Type("\b", 5);
    // Ten characters less one is nine, and the row still shows only the wrapped part.
    port.Then([&] { EXPECT_EQ(ScreenRow(23).substr(0, 10), typed.substr(65, 9) + " "); });
    port.Type("\b", 5);  // at nine characters: the whole text comes back, one shorter
    port.Then([&] {
        EXPECT_EQ(ScreenRow(23).substr(0, 74), typed.substr(0, 73) + " ");
        EXPECT_EQ(pc.Video().AttrAt(78, 22), 0x17);
    });
    // More than can fit: 73 characters are left, so 62 of the 80 are taken to reach 135 and the
    // rest are ignored.
    std::string more(80, 'z');
    port.Type(more + "\r", 5);
    dos::Text text;
    editor::ReadLongField(text, 23, 135, true);
    // Typing on splits again at 75 and stops at 65 + 70 characters.
    EXPECT_EQ(text.View(), typed.substr(0, 73) + std::string(62, 'z'));
}

}  // namespace
