/*
 * Runs the edit screen's field prompts one at a time on a record in memory and checks what each
 * one stores, whether it marks the record as changed and what it draws. The fixture opens an empty
 * base and prepares one user. Prompt clears the change mark, queues the keys and runs the prompt,
 * so the mark afterwards speaks for that prompt alone.
 */
#include <functional>
#include <gtest/gtest.h>

#include "door_machine.h"
#include "screen/console.h"
#include "editor/editor_state.h"
#include "editor/screens.h"
#include "editor/startup.h"
#include "editor_fixture.h"

using editor::Editor;
using vtest::ScreenRow;

namespace {

struct FieldPromptsTest : ::testing::Test, vtest::DoorFixture {
    FieldPromptsTest()
    {
        Editor().ProgramVersion = "v0.9";
        vtest::OpenEmptyBase();
        // The prompts work on the editor's current record, so a fresh one is put there, with a
        // known name and time to show when a field is left alone.
        Editor().CurrentUser = editor::Base().NewUser(0);
        Editor().CurrentExt = {};
        Editor().CurrentUser.Name = "Old Name";
        Editor().CurrentUser.LastTime = "11:11";
    }
    void Prompt(char key, std::string_view keys)
    {
        Editor().RecordChanged = false;
        port.Type(keys, 5);
        // The prompt must report that it handled the key. A failure here ends only this helper,
        // not the test.
        ASSERT_TRUE(editor::RunFieldPrompt(key));
    }
};

TEST_F(FieldPromptsTest, EachPromptStoresByItsRule)
{
    // A reference, so every check below reads the record as the latest prompt left it.
    const users::UserRecord& u = Editor().CurrentUser;
    // The cases share one record and their order matters: an empty answer to A must keep the name
    // stored by the case before it. Numbers too large for their field wrap, so 70000 is stored as
    // 70000 - 65536 = 4464 and 300 as 300 - 256 = 44. Text that is no number gives 0, and a dollar
    // sign marks hexadecimal, so "-$10" is -16. The password is put in capitals before its CRC is
    // taken.
    const struct {
        char key;
        std::string keys;
        std::function<bool()> stored;
        bool changed;
    } rows[] = {
        {'A', "New Name\r", [&] { return u.Name.View() == "New Name"; }, true},
        {'A', "\r", [&] { return u.Name.View() == "New Name"; }, false},
        {'E', "70000\r", [&] { return u.Security.Get() == 4464; }, true},
        {'4', "300\r", [&] { return u.Language == 44; }, true},
        {'L', "abc\r", [&] { return u.Credit.Get() == 0; }, true},
        {'L', "-$10\r", [&] { return u.Credit.Get() == -16; }, true},
        {'M', "\r", [&] { return u.Pending.Get() == 0; }, false},
        {'8', "132\r", [&] { return u.ScreenWidth == 132 && u.LastMessageGroup.Get() == 0; }, true},
        {'a', "-5\r", [&] { return u.TimeUsedToday.Get() == -5; }, true},
        {'3', "Zq\r", [&] { return u.DefaultProtocol == 'Z'; }, true},
        {'y', "99999\r", [&] { return u.NumberOfCalls.Get() == 99999; }, true},
        {'T', std::string(100, 'c') + "\r", [&] { return u.Comment.View() == std::string(80, 'c'); }, true},
        {'U', "1275\r", [&] { return u.LastTime.View() == "12:75"; }, true},
        {'U', "2400\r", [&] { return u.LastTime.View() == "12:75"; }, true},  // not a time: kept, yet changed
        {'U', "9\r", [&] { return u.LastTime.View() == "12:75"; }, false},
        {'V', "010203\r", [&] { return u.LastDate.View() == "01-02-03"; }, true},
        // Only a whole date is stored; a part of one leaves the field as it was.
        {'V', "3\r", [&] { return u.LastDate.View() == "01-02-03"; }, false},
        {'W', "12-2\r", [&] { return u.FirstDate.View() == "00-00-00"; }, false},
        {'Y', "122599\r", [&] { return u.BirthDate.View() == "12-25-99"; }, true},
        {'F', "555-1234\r", [&] { return u.VoicePhone.View() == "555-1234"; }, true},
        {'9', "Quenmarsh Holdings\r", [&] { return u.Organisation.View() == "Quenmarsh Holdings"; }, true},
        {'D', "y\r", [&] { return u.PasswordCrc.Get() == 0xFFFFFFFFu; }, true},
        {'D', "Ysecret\r", [&] { return u.PasswordCrc.Get() == users::UserNameCrc("SECRET"); }, true},
    };
    for (const auto& row : rows) {
        Prompt(row.key, row.keys);
        EXPECT_TRUE(row.stored()) << row.key << " " << row.keys;
        // Checked apart from the value, because a refused time still marks the record while a
        // blank or partial answer does not.
        EXPECT_EQ(Editor().RecordChanged, row.changed) << row.key << " " << row.keys;
    }
    // The password typed is shown masked and kept nowhere.
    EXPECT_NE(ScreenRow(23).find("******"), std::string::npos);
    EXPECT_EQ(Editor().InputBuffer.View().find("secret"), std::string_view::npos);
    // The n answers by itself, without Enter, and leaves the password stored by the last case.
    Prompt('D', "n");
    EXPECT_EQ(u.PasswordCrc.Get(), users::UserNameCrc("SECRET"));
    EXPECT_FALSE(Editor().RecordChanged);
    EXPECT_EQ(Editor().LastKey, 'n');
}

TEST_F(FieldPromptsTest, UsTelephoneNumbersAreTakenOnlyWhenComplete)
{
    // The control file's USA line, read as the base is opened.
    dir.Write("vornex.ctl", "USA\r\n");
    // The fixture has already opened a base without this control file, so the editor is started
    // and the base opened again to pick up the USA line.
    editor::InitEditor();
    vtest::OpenEmptyBase();
    // Six digits are not a whole number, so the field stays empty and the record counts as
    // unchanged.
    Prompt('G', "555123\r");
    EXPECT_EQ(Editor().CurrentUser.DataPhone.View(), "");
    EXPECT_FALSE(Editor().RecordChanged);
    Prompt('G', "5551234567\r");
    EXPECT_EQ(Editor().CurrentUser.DataPhone.View(), "(555)123-4567");
    EXPECT_TRUE(Editor().RecordChanged);
    EXPECT_EQ(ScreenRow(8).substr(12, 14), "(555)123-4567 ");
}

TEST_F(FieldPromptsTest, ThePromptWritesTheValueBackAtItsPlace)
{
    // The edit screen itself is not drawn here. The name and a row of # are put down by hand, to
    // show which cells the prompt overwrites.
    screen::ConsoleGoto(13, 2);
    screen::ConsoleWrite("Old Name");
    screen::ConsoleGoto(13, 17);
    screen::ConsoleWrite(std::string(40, '#'));
    Prompt('P', std::string(35, 'f') + "\r");
    EXPECT_EQ(ScreenRow(2).substr(12, 8), "Old Name");  // the name on row 2 is still shown
    // The 35 characters are cut to 27 on the screen and followed by one blank, so columns 13 to 40
    // are rewritten and the # in column 41 survives. The record still keeps all 35.
    EXPECT_EQ(ScreenRow(17).substr(12, 29), std::string(27, 'f') + " #");
    EXPECT_EQ(pc.Video().AttrAt(12, 16), 2);
    EXPECT_EQ(Editor().CurrentUser.ForwardTo.View(), std::string(35, 'f'));
    EXPECT_EQ(ScreenRow(23).substr(0, 40), "Enter Forward To (blank for no change): ");
}

}  // namespace
