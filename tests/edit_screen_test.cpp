/*
 * Drives the edit screen with scripted keys, mostly through the user list, and checks the drawn
 * rows, the colours and the exact bytes of the user files. Script copies the three files before it
 * queues its keys, and Edit then runs the list as well; ExpectOnlyChanged compares against those
 * copies, so one of the two must come first. A check queued with port.Then looks at the screen
 * between two groups of keys, while the edit is still open. The FitValue table checks without a
 * screen the cutting rule that the last test checks on one.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "editor/editor_state.h"
#include "editor/screens.h"
#include "editor_fixture.h"

using editor::Editor;
using vtest::ScreenRow;

namespace {

// Bytes in one USERS.BBS record: record n starts at n * 1016, so record 3 starts at 3048.
constexpr int kUser = 1016;

// The twelve sample users are records 0 to 11, so an inserted user becomes record 12.
struct EditScreenTest : ::testing::Test, vtest::EditorFixture {
    EditScreenTest() : EditorFixture(12) {}
    // Open record n with E, type `keys` on the edit screen, and run until the script ends.
    void Edit(int n, const std::string& keys)
    {
        Script(n, keys);
        EXPECT_FALSE(RunList());
    }
    // The same without running: more script may follow.
    void Script(int n, const std::string& keys)
    {
        // The copies are taken before the list runs, since a save changes the files in place.
        before_users = UserFile("USERS.BBS");
        before_index = UserFile("USERSIDX.BBS");
        before_ext = UserFile("USERSXI.BBS");
        port.Type("E" + std::to_string(n) + "\r" + keys, 10);
    }
    // USERS.BBS now differs from before only in record n, at exactly these offsets.
    void ExpectOnlyChanged(int n, std::vector<int> offsets)
    {
        const std::string after = UserFile("USERS.BBS");
        // The loop below indexes the old text by the new length, so the sizes must agree first. A
        // failed ASSERT leaves only this helper, and the test goes on.
        ASSERT_EQ(after.size(), before_users.size());
        std::vector<int> changed;
        // Offsets count from the start of record n. For n = 3, byte 3050 gives 2, while byte 3040
        // in record 2 gives -8, so a write to a neighbour shows up as an offset nobody listed.
        for (std::size_t i = 0; i < after.size(); ++i)
            if (after[i] != before_users[i])
                changed.push_back(static_cast<int>(i) - n * kUser);
        EXPECT_EQ(changed, offsets);
        EXPECT_EQ(UserFile("USERSXI.BBS"), before_ext);
        // The index record matches the saved name and handle; the others are untouched.
        const std::string index = UserFile("USERSIDX.BBS");
        ASSERT_EQ(index.size(), before_index.size());
        EXPECT_EQ(index.substr(0, 8u * n), before_index.substr(0, 8u * n));
        EXPECT_EQ(index.substr(8u * (n + 1)), before_index.substr(8u * (n + 1)));
        users::UserRecord u{};
        // Copied out rather than cast in place, because the string's buffer need not be aligned
        // for a record.
        std::memcpy(static_cast<void*>(&u), after.data() + n * kUser, kUser);
        const std::uint32_t name = users::UserNameCrc(u.Name.View()), handle = users::UserNameCrc(u.Handle.View());
        // An index record is 8 bytes: the CRC of the name, then the CRC of the handle, each in the
        // machine's own byte order.
        EXPECT_EQ(index.substr(8u * n, 8), std::string(reinterpret_cast<const char*>(&name), 4) +
                                               std::string(reinterpret_cast<const char*>(&handle), 4));
    }
    std::string before_users, before_index, before_ext;
};

TEST_F(EditScreenTest, TheScreenShowsEveryFieldWhereItBelongs)
{
    Edit(5, "");
    EXPECT_EQ(ScreenRow(2), "A Name    : Anna Novak                                    q Deleted   : No      ");
    EXPECT_EQ(ScreenRow(13).substr(0, 73), "L Credit  : 100       e ClrScreen: Yes  i PagePause: No   1 LstFileGrp: 0");
    EXPECT_EQ(ScreenRow(21).substr(0, 52), "T Comment : Fictitious sample user            9 Org:");
    EXPECT_EQ(ScreenRow(23).substr(0, 29), "Which Data to Change/Toggle? ");
    // AttrAt counts columns and rows from 0 but ScreenRow counts rows from 1, so row 1 here is the
    // Name row read above as row 2.
    EXPECT_EQ(pc.Video().AttrAt(0, 1), 12);   // hot key
    EXPECT_EQ(pc.Video().AttrAt(1, 1), 3);    // label
    EXPECT_EQ(pc.Video().AttrAt(12, 1), 2);   // value
    EXPECT_EQ(pc.Video().AttrAt(0, 22), 4);   // the question
    EXPECT_EQ(ScreenDifferences(), std::vector<std::string>{});
}

TEST_F(EditScreenTest, ChangingTheNameWritesExactlyItsBytes)
{
    // A opens the name, the first Enter ends it, the second leaves the screen and Y saves. The old
    // tail "sen" stays in the record behind the new length, which is why offsets 9 to 11 are not
    // in the list.
    Edit(3, "AZed Zulu\r\rY");
    // "Linda Olsen" (11) becomes "Zed Zulu" (8): the length byte and the first 8 characters.
    ExpectOnlyChanged(3, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // Read back through the editor's own base, so the saved record is also checked as the editor
    // sees it.
    Editor().CurrentUser = editor::Base().Read(3);
    EXPECT_EQ(Editor().CurrentUser.Name.View(), "Zed Zulu");
    EXPECT_EQ(ScreenRow(3).substr(0, 17), "3     Zed Zulu   ");  // the list again, from record 3
}

TEST_F(EditScreenTest, ToggledBitsCycledFieldsAndFlagSets)
{
    // q deletes, 5 clears hot-keys, O cycles sex, Z the date format, H toggles flags 2 and 8.
    Edit(6, "q5OZH28\r\rY");
    // Five settings change five bytes; the two flag toggles fall into the same one.
    ExpectOnlyChanged(6, {434, 435, 436, 916, 961});
    Editor().CurrentUser = editor::Base().Read(6);
    const users::UserRecord& u = Editor().CurrentUser;
    EXPECT_EQ(u.Attribute & 1, 1);
    EXPECT_EQ(u.Attribute2 & 1, 0);
    // Flag k is bit k - 1: 2 gives 0x02 and 8 gives 0x80. Flag 1 was already set in the sample
    // user and must survive.
    EXPECT_EQ(u.Flags[0], 0x01 | 0x02 | 0x80);
    EXPECT_EQ(u.DateFormat, 2);
    EXPECT_EQ(u.Sex, 1);  // sample user 6 was 0
}

TEST_F(EditScreenTest, ShownValuesFollowTheInPlaceEditors)
{
    // Both fields start where the next step wraps: Z takes the date format from 4 to 1, and O
    // takes the sex from 2 to 0.
    Editor().CurrentUser.DateFormat = 4;
    Editor().CurrentUser.Sex = 2;
    Editor().CurrentUser.Name = "X";
    Editor().CurrentUserNumber = 0;
    // No Enter follows H13, so the script runs out inside the flag prompt and its question is
    // still on row 23 for the last check. Toggling 1 and 3 draws "X-X-----".
    port.Type("ZOqH13", 10);
    try {
        editor::RunEditScreen();
    } catch (const vtest::ScriptEnded&) {
    }
    EXPECT_EQ(Editor().CurrentUser.DateFormat, 1);
    EXPECT_EQ(ScreenRow(8).substr(46, 9), "DD-MM-YY ");
    EXPECT_EQ(Editor().CurrentUser.Sex, 0);
    EXPECT_EQ(ScreenRow(16).substr(12, 7), "UnKnown");
    EXPECT_EQ(ScreenRow(2).substr(72, 7), "Deleted");
    EXPECT_EQ(ScreenRow(9).substr(12, 8), "X-X-----");
    EXPECT_EQ(ScreenRow(23).substr(0, 58), "   Please enter press numbers 1 through 8 to toggle flags:");
}

TEST_F(EditScreenTest, TogglingTwiceStillAsksToSaveAndNoLeavesTheFileAlone)
{
    // The second e restores the first value, yet the save question must come: a change is
    // remembered when it is made, not found by comparing records.
    Script(4, "ee\r");
    port.Then([] { EXPECT_EQ(ScreenRow(23).substr(0, 35), "Do you wish to save changes (Y/N)? "); });
    port.Type("N", 10);
    EXPECT_FALSE(RunList());
    EXPECT_EQ(UserFile("USERS.BBS"), before_users);
}

TEST_F(EditScreenTest, LeavingWithoutAChangeAsksNothing)
{
    Edit(4, "\r");
    EXPECT_EQ(ShownNumbers().front(), 4);  // straight back to the list
    EXPECT_EQ(UserFile("USERS.BBS"), before_users);
}

TEST_F(EditScreenTest, ANewUserIsAppendedToAllThreeFiles)
{
    // Copied by hand, because Script would type E and a record number where this test needs I.
    before_users = UserFile("USERS.BBS");
    before_index = UserFile("USERSIDX.BBS");
    before_ext = UserFile("USERSXI.BBS");
    port.Type("I\r", 10);  // Enter at once: the name cannot be blank
    port.Then([] { EXPECT_EQ(ScreenRow(23).substr(0, 62), "User Name Field CANNOT be left blank, Press ENTER to continue:"); });
    // The first Enter answers the message, then the name is typed, Enter leaves the screen and Y
    // saves.
    port.Type("\rANed New\r\rY", 10);
    EXPECT_FALSE(RunList());
    const std::string users = UserFile("USERS.BBS");
    ASSERT_EQ(users.size(), before_users.size() + kUser);
    EXPECT_EQ(users.substr(0, before_users.size()), before_users);
    EXPECT_EQ(UserFile("USERSIDX.BBS").size(), before_index.size() + 8);
    EXPECT_EQ(UserFile("USERSXI.BBS"), before_ext + std::string(200, '\0'));
    Editor().CurrentUser = editor::Base().Read(12);
    EXPECT_EQ(Editor().CurrentUser.Name.View(), "Ned New");
    // The new record points at the extension record appended with it, which has the same number.
    EXPECT_EQ(Editor().CurrentUser.ExtRecordNumber.Get(), 12);
    EXPECT_EQ(Editor().CurrentUser.Security.Get(), 10);  // the new-user security of CONFIG.RA
    EXPECT_EQ(ShownNumbers(), std::vector<int>{12});
}

TEST_F(EditScreenTest, ANewUserNotSavedLeavesTheListAtTheLastRecord)
{
    port.Type("IANed\r\rN", 10);
    EXPECT_FALSE(RunList());
    EXPECT_EQ(Editor().CurrentUserNumber, 12);  // the page after record 11 was drawn
    EXPECT_EQ(ShownNumbers(), std::vector<int>{11});
    EXPECT_EQ(UserFile("USERS.BBS").size(), 12u * kUser);
}

TEST_F(EditScreenTest, AUserOnLineCannotBeChanged)
{
    // A toggle and a prompt key are both tried, and the Deleted field must still read No
    // afterwards.
    Script(2, "qA");  // sample user 2 is on line on node 1
    port.Then([] {
        EXPECT_EQ(ScreenRow(23).substr(0, 64), "User is OnLine NOW, editing dissabled, Press ENTER to continue: ");
        EXPECT_EQ(ScreenRow(2).substr(72, 7), "No     ");
    });
    port.Type("\r", 10);
    EXPECT_FALSE(RunList());
    EXPECT_EQ(UserFile("USERS.BBS"), before_users);
    EXPECT_EQ(ShownNumbers().front(), 2);
}

TEST_F(EditScreenTest, EnterAtThePasswordQuestionLeavesTheScreen)
{
    // One Enter is enough to get from the password question back to the list, with nothing saved.
    Edit(7, "D\r");
    EXPECT_EQ(ShownNumbers().front(), 7);
    EXPECT_EQ(UserFile("USERS.BBS"), before_users);
}

}  // namespace

namespace {

TEST(FitValue, LongNumbersAreCutToTheirRoomWithAPlus)
{
    // Column 73 leaves 8 places up to column 80, and column 13 on rows 13 and 14 leaves 10 before
    // the label at column 23. A text that fits stays whole; a longer one keeps one character less
    // than the room and ends in a plus, so nine digits in 8 places become "1234567+".
    const struct {
        int column, row;
        const char* text;
        const char* shown;
    } rows[] = {
        {73, 10, "12345678", "12345678"},     {73, 10, "123456789", "1234567+"},
        {73, 3, "-2147483648", "-214748+"},  {13, 13, "1234567890", "1234567890"},
        {13, 13, "-2147483648", "-21474836+"}, {13, 14, "99999999999", "999999999+"},
        {13, 6, "123456789012", "123456789012"},  // other fields keep their text
    };
    for (const auto& row : rows)
        EXPECT_EQ(editor::FitValue(row.column, row.row, row.text), row.shown) << row.text;
}

TEST_F(EditScreenTest, NoValueWritesPastColumn80OrOverAnotherField)
{
    // Record 3 holds numbers too long for the screen; the record keeps them whole.
    std::string users = UserFile("USERS.BBS");
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), users.data() + 3 * kUser, kUser);
    u.NumberOfCalls = 1234567890;
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value has no
    // plain literal.
    u.Credit = -2147483647 - 1;
    u.Pending = 2147483647;
    std::memcpy(users.data() + 3 * kUser, &u, kUser);
    // The patched file must be in place before the list runs and reads record 3.
    dir.Write("RA/USERS.BBS", users);
    port.Type("E3\r", 10);
    port.Then([&] {
        // Taken to the end of the row, so the value must fill columns 73 to 80 exactly.
        EXPECT_EQ(ScreenRow(10).substr(72), "1234567+");
        EXPECT_EQ(ScreenRow(13).substr(12, 11), "-21474836+e");  // the next label in its place
        EXPECT_EQ(ScreenRow(14).substr(12, 11), "2147483647f");  // ten characters fit
    });
    port.Type("\r", 10);
    EXPECT_FALSE(RunList());
    EXPECT_EQ(UserFile("USERS.BBS"), users);
}

}  // namespace
