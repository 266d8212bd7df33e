#include <gtest/gtest.h>

#include "editor/editor_state.h"
#include "editor_fixture.h"

using editor::Editor;
using vtest::ScreenRow;

namespace {

TEST(UserSearch, APartOfANameInAnyLetterCase)
{
    vtest::EditorFixture f(40);
    // Sample users 14 and 27 are Smiths; "mit" finds both, "MIT" too.
    f.port.Type("SNmIt\r", 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(ScreenRow(2).substr(0, 15), "Searching......");
    EXPECT_EQ(f.ShownNumbers(), (std::vector<int>{14, 27}));
    EXPECT_TRUE(f.EndOfUsersShown());
    EXPECT_EQ(ScreenRow(23).substr(0, 66), "Enter User Number to edit, S to stop search or ENTER to Continue: ");
    EXPECT_EQ(f.ScreenDifferences(), std::vector<std::string>{});
}

TEST(UserSearch, MoreThanAPageOfMatchesAndEnterGoesOn)
{
    vtest::EditorFixture f(60);
    int last_on_first_page = -1;
    f.port.Type("sne\r", 10);  // most sample names hold an "e"
    f.port.Then([&] {
        const std::vector<int> first = f.ShownNumbers();
        ASSERT_EQ(first.size(), 19u);
        last_on_first_page = first.back();
        EXPECT_FALSE(f.EndOfUsersShown());
    });
    f.port.Type("\r", 10);
    EXPECT_FALSE(f.RunList());
    const std::vector<int> second = f.ShownNumbers();
    ASSERT_FALSE(second.empty());
    EXPECT_GT(second.front(), last_on_first_page);  // goes on after the 19th match
}

TEST(UserSearch, OpeningAFoundUserAndGoingOnWithTheSameSearch)
{
    vtest::EditorFixture f(40);
    f.port.Type("SNsmith\r14\r", 10);
    f.port.Then([] { EXPECT_EQ(ScreenRow(2).substr(0, 22), "A Name    : Jack Smith"); });
    f.port.Type("\r", 10);  // leave the edit screen: the search ends, it was at the end
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(Editor().CurrentUserNumber, 33);  // the list page from the user opened
    EXPECT_EQ(f.ShownNumbers().front(), 14);
}

TEST(UserSearch, StopAndOtherKeys)
{
    {
        vtest::EditorFixture f(40);
        f.port.Type("SHa\rs\r", 10);  // S stops even with records left
        EXPECT_FALSE(f.RunList());
        EXPECT_EQ(f.ShownNumbers().front(), 19);  // the page after the one shown before
    }
    {
        vtest::EditorFixture f(40);
        f.port.Type("Sx", 10);  // not N, H or Enter: back to the list
        EXPECT_FALSE(f.RunList());
        EXPECT_EQ(f.ShownNumbers().front(), 19);
    }
    {
        vtest::EditorFixture f(40);
        f.port.Type("S\r", 10);  // Enter at "Search by:" ends the program
        EXPECT_TRUE(f.RunList());
    }
}

TEST(UserSearch, AnEmptySearchTextGoesToTheNumberPromptOnly)
{
    vtest::EditorFixture f(40);
    f.port.Type("SN\r", 10);
    f.port.Then([] { EXPECT_EQ(ScreenRow(23).substr(0, 26), "Enter User Number to edit,"); });
    f.port.Type("\r", 10);  // and an empty answer there ends the search
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(f.ShownNumbers().front(), 19);
}

TEST(UserSearch, LettersAtTheNumberPromptOpenRecordZero)
{
    vtest::EditorFixture f(40);
    f.port.Type("SNsmith\rx\r", 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(ScreenRow(2).substr(0, 23), "A Name    : Zovik Quane");
}

}  // namespace
