#include <gtest/gtest.h>
#include <filesystem>
#include <numeric>

#include "door/log.h"
#include "editor/editor_state.h"
#include "editor_fixture.h"

using editor::Editor;
using vtest::ScreenRow;

namespace {

// Both ends are included, so Range(0, 18) is a full page of 19 numbers. `to` must not be below
// `from` - 1: the size would turn into a huge unsigned value.
std::vector<int> Range(int from, int to)
{
    std::vector<int> v(static_cast<std::size_t>(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
}

struct PageCase {
    int users;
    const char* keys;
    std::vector<int> shown;
    bool end;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageCase. A failing case is then named by its users and keys.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.users << " users, keys \"" << c.keys << "\""; }

class UserListPaging : public ::testing::TestWithParam<PageCase> {};

TEST_P(UserListPaging, ShowsThePageTheKeysLeadTo)
{
    const PageCase& c = GetParam();
    vtest::EditorFixture f(c.users);
    f.port.Type(c.keys, 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(f.ShownNumbers(), c.shown) << c.keys;
    EXPECT_EQ(f.EndOfUsersShown(), c.end) << c.keys;
}

// A page holds 19 users, so 40 users fill 0-18, 19-37 and 38-39. P after NN starts at 2, which is
// 40 less two pages of 19. L starts 18 before the count: 100 - 18 = 82, or at 0 for a base of 10.
// $10 is hexadecimal, hence 16.
INSTANTIATE_TEST_SUITE_P(Cases, UserListPaging, ::testing::Values(
    PageCase{40, "", Range(0, 18), false},
    PageCase{40, "N", Range(19, 37), false},
    PageCase{40, "NN", {38, 39}, true},
    PageCase{40, "NNP", Range(2, 20), false},
    PageCase{40, "nnpf", Range(0, 18), false},       // lower case acts as upper case
    PageCase{10, "L", Range(0, 9), true},
    PageCase{100, "L", Range(82, 99), true},
    PageCase{0, "", {}, true},
    PageCase{40, "G40\r", {}, true},                 // the number equal to the count
    PageCase{40, "G41\r", Range(19, 37), false},     // larger: the next page, as N
    PageCase{40, "G-1\r", Range(19, 37), false},
    PageCase{40, "G25\r", Range(25, 39), true},
    PageCase{40, "Gxyz\r", Range(0, 18), false},     // not a number: 0
    PageCase{40, "G$10\r", Range(16, 34), false},
    PageCase{40, "E40\r", Range(19, 37), false},     // opens nothing
    PageCase{40, "X?", Range(0, 18), false}));        // keys outside the bar

TEST(UserList, TheLayoutOfAPageAndTheCallersCopy)
{
    vtest::EditorFixture f(40);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(ScreenRow(1).substr(0, 42), "VORNEX Remote User Editor v0.9   Quenmarsh");
    EXPECT_EQ(ScreenRow(2), "User# Name                       Handle               Location         Sec   Del");
    // AttrAt takes column and row from 0, while ScreenRow counts from 1: this is row 2. User n of
    // the first page is on ScreenRow n + 3.
    EXPECT_EQ(f.pc.Video().AttrAt(0, 1), 14);
    // Record 4 of the sample is deleted: the mark in column 79.
    EXPECT_EQ(ScreenRow(7).substr(0, 33), "4     Karl Moreau                ");
    EXPECT_EQ(ScreenRow(7)[78], '\xFE');
    EXPECT_EQ(ScreenRow(8)[78], ' ');
    EXPECT_EQ(f.pc.Video().AttrAt(0, 6), 2);
    EXPECT_EQ(f.pc.Video().AttrAt(6, 6), 3);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \xD9 escape.
    EXPECT_EQ(ScreenRow(23).substr(0, 63), "Next Previous First Last InsertNew Goto EditUser Search <\xD9" "Exit ");
    EXPECT_EQ(f.pc.Video().AttrAt(0, 22), 14);
    EXPECT_EQ(f.pc.Video().AttrAt(1, 22), 5);
    EXPECT_EQ(f.ScreenDifferences(), std::vector<std::string>{});
}

TEST(UserList, EnterAtTheBarEndsTheList)
{
    vtest::EditorFixture f(5);
    f.port.Type("\r", 10);
    EXPECT_TRUE(f.RunList());
}

TEST(UserList, EditingARecordFromTheListReadsThatRecord)
{
    vtest::EditorFixture f(40);
    // No key follows the number, so the edit screen is still up when the run ends.
    f.port.Type("E7\r", 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(Editor().CurrentUserNumber, 7);
    EXPECT_EQ(ScreenRow(2).substr(0, 27), "A Name    : Clara Lindqvist");
}

TEST(UserList, AfterTheEditScreenThePageStartsAtTheEditedRecord)
{
    vtest::EditorFixture f(40);
    // The second Enter leaves the edit screen.
    f.port.Type("E7\r\r", 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(f.ShownNumbers(), Range(7, 25));
}

TEST(UserList, AnInsertLandsAfterWhatAnotherNodeAddedAndTheListShowsIt)
{
    vtest::EditorFixture f(40);
    // The sysop presses I at 40 users; another node adds user 40 before the save.
    f.port.Type("IANew Person\r", 10);
    // This runs after the name is typed and before the save. It appends a copy of record 3 to
    // USERS.BBS alone, so the save also has to fill the index entry of user 40.
    f.port.Then([&] {
        const std::string users = f.UserFile("USERS.BBS");
        f.dir.Write("RA/USERS.BBS", users + users.substr(3 * 1016, 1016));
    });
    f.port.Type("\rY", 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(f.UserFile("USERS.BBS").size(), 42u * 1016);
    EXPECT_EQ(f.Record("USERS.BBS", 1016, 41).substr(0, 11), "\x0aNew Person");
    EXPECT_EQ(f.UserFile("USERSIDX.BBS").size(), 42u * 8);
    EXPECT_EQ(f.ShownNumbers(), std::vector<int>{41});
}

TEST(UserList, AFullUserBaseRefusesTheInsert)
{
    vtest::EditorFixture f(40);
    // Growing the file with resize_file adds zero bytes; the index keeps its 40 entries, which
    // shows below that the refused insert wrote nothing there.
    std::filesystem::resize_file(f.dir.Path() / "RA/USERS.BBS", 32767ull * 1016);
    f.port.Type("I", 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_NE(f.port.sent.find("The user base is full (32,767 users)."), std::string::npos);
    EXPECT_EQ(f.port.sent.find("Which Data to Change/Toggle?"), std::string::npos) << "no edit screen";
    EXPECT_EQ(std::filesystem::file_size(f.dir.Path() / "RA/USERS.BBS"), 32767ull * 1016);
    EXPECT_EQ(f.UserFile("USERSIDX.BBS").size(), 40u * 8);
}

// The base filled up (another node) while the sysop typed the new user: the save is
// refused with the same words on the screen and in the log.
TEST(UserList, AnInsertWhoseBaseFilledMeanwhileIsRefusedOnTheScreenAndInTheLog)
{
    vtest::EditorFixture f(40);
    const std::string log = f.dir.Str() + "/door.log";
    f.pc.Proc().SetEnv("VORNEX_LOG", log);
    f.port.Type("IANew Person\r", 10);
    f.port.Then([&] { std::filesystem::resize_file(f.dir.Path() / "RA/USERS.BBS", 32767ull * 1016); });
    f.port.Type("\rY", 10);
    EXPECT_FALSE(f.RunList());
    door::OpenDoorLog();
    const std::string logged = vtest::FileBytes(log);
    EXPECT_NE(logged.find(": insert refused: The user base is full (32,767 users).\n"), std::string::npos) << logged;
    EXPECT_NE(f.port.sent.find("The user base is full (32,767 users)."), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(f.dir.Path() / "RA/USERS.BBS"), 32767ull * 1016);
    EXPECT_EQ(f.UserFile("USERSIDX.BBS").size(), 40u * 8);
}

TEST(UserList, ABaseOfMoreThan32767UsersShowsTheFirstAndSaysSoOnce)
{
    vtest::EditorFixture f(40);
    std::filesystem::resize_file(f.dir.Path() / "RA/USERS.BBS", 40000ull * 1016);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(ScreenRow(22).substr(29, 47), "Only the first 32,767 of 40000 users are shown.");
    vtest::EditorFixture g(40);
    std::filesystem::resize_file(g.dir.Path() / "RA/USERS.BBS", 40000ull * 1016);
    g.port.Type("L", 10);
    EXPECT_FALSE(g.RunList());
    // The last 18 of the 32,767 users that can be shown, not of the 40,000 in the file.
    EXPECT_EQ(g.ShownNumbers(), Range(32749, 32766));
    EXPECT_EQ(ScreenRow(22).find("Only the first"), std::string::npos) << "said once";
}

}  // namespace
