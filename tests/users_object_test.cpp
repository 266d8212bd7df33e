// The user base as an object: two bases side by side in one run, each read, counted,
// saved (merged under its locks), appended to and mended through its own object, with no
// state of the editor's at all.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fixture.h"
#include "users/locate.h"
#include "users/userbase.h"

namespace {

users::UserRecord Named(std::string_view name, std::uint16_t security)
{
    users::UserRecord u{};
    u.Name = name;
    u.Handle = "h";
    u.Security = security;
    return u;
}

struct UsersObject : ::testing::Test, vtest::PcFixture {
    UsersObject()
    {
        pc.Proc().SetEnv("VORNEX_DRIVE_C", dir.Str());
        pc.Proc().FileMode = 66;
        for (const char* board : {"A", "B"}) {
            std::string users;
            for (int n = 0; n < 3; ++n) {
                users::UserRecord u = Named(std::string(board) + " user " + std::to_string(n), static_cast<std::uint16_t>(10 * n));
                u.ExtRecordNumber = n;
                users.append(reinterpret_cast<const char*>(&u), sizeof u);
            }
            dir.Write(std::string(board) + "/USERS.BBS", users);
            dir.Write(std::string(board) + "/USERSIDX.BBS", "");
            dir.Write(std::string(board) + "/USERSXI.BBS", "");
            dir.Write(std::string(board) + "/USERON.BBS", std::string(216, '\0'));
        }
    }
    static users::UserBase Board(const std::string& name)
    {
        return users::UserBase({"C:\\" + name + "\\USERS.BBS", "C:\\" + name + "\\USERSIDX.BBS", "C:\\" + name + "\\USERSXI.BBS", "C:\\" + name + "\\"});
    }
};

TEST_F(UsersObject, TwoBasesInOneRunKeepToThemselves)
{
    const users::UserBase a = Board("A"), b = Board("B");
    EXPECT_EQ(a.CountAll(), 3u);
    EXPECT_EQ(b.Read(2).Name.View(), "B user 2");
    // The index the files lacked, mended per base.
    EXPECT_EQ(a.Repair().size(), 6u) << "three index entries and three extension records";
    EXPECT_EQ(dir.Read("A/USERSIDX.BBS").size(), 3u * 8);
    EXPECT_EQ(dir.Read("B/USERSIDX.BBS").size(), 0u) << "the other base untouched";
    // A merged save: what another writer changed since the read stays.
    const users::UserRecord opened = a.Read(1);
    users::UserRecord theirs = opened;
    theirs.Location = "Elsewhere";
    std::string file = dir.Read("A/USERS.BBS");
    std::memcpy(file.data() + 1016, &theirs, sizeof theirs);
    dir.Write("A/USERS.BBS", file);
    users::UserRecord mine = opened;
    mine.Security = 99;
    users::UserRecord was{};
    const users::UserRecord written = a.SaveChanges(1, opened, mine, users::UserExtRecord{}, nullptr, &was);
    EXPECT_EQ(was.Location.View(), "Elsewhere") << "the record as it was just before the write";
    EXPECT_EQ(written.Location.View(), "Elsewhere");
    EXPECT_EQ(written.Security.Get(), 99);
    EXPECT_EQ(a.Read(1).Security.Get(), 99);
    EXPECT_EQ(b.Read(1).Security.Get(), 10);
    // An append goes to its own base's end, and its extension record is its own.
    users::UserRecord fresh = Named("New one", 5);
    fresh.ExtRecordNumber = 7;
    EXPECT_EQ(b.Append(fresh, 7), 3);
    EXPECT_EQ(b.Read(3).ExtRecordNumber.Get(), 3);
    EXPECT_EQ(a.CountAll(), 3u);
    EXPECT_FALSE(b.IsOnLine("New one"));
}

TEST_F(UsersObject, AnEditsSaveAndAppendAreToldWithTheRecordBeforeAndAfter)
{
    struct Told {
        std::uint32_t n;
        std::string before, after;
    };
    std::vector<Told> told;
    const users::EditSave how{users::RaVersion::V26x, false, [&](std::uint32_t n, const users::UserRecord& before, const users::UserRecord& after) {
                                  told.push_back({n, before.Name.Str(), after.Name.Str() + " " + after.LastDate.Str()});
                              }};
    const users::UserBase a = Board("A");
    const users::UserRecord opened = a.Read(1);
    users::UserRecord theirs = opened;
    theirs.Name = "Renamed Meanwhile";
    a.Save(1, theirs, {});
    users::UserRecord mine = opened;
    mine.LastDate = "03-04-99";
    const users::UserRecord written = a.SaveEdit(1, opened, mine, {}, how);
    // The century of the changed date in the same write: 1999, the nearest to today.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.LastDateCentury.data()), 3), std::string("\x02" "19", 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.Read(1).LastDateCentury.data()), 3), std::string("\x02" "19", 3));
    users::UserRecord fresh = Named("New one", 5);
    fresh.ExtRecordNumber = 9;
    EXPECT_EQ(a.AppendEdit(Named("", 0), fresh, 9, how), 3);
    EXPECT_EQ(fresh.ExtRecordNumber.Get(), 3) << "the caller's record is what was written";
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].n, 1u);
    EXPECT_EQ(told[0].before, "Renamed Meanwhile") << "as it was on disk, not as it was opened";
    EXPECT_EQ(told[0].after, "Renamed Meanwhile 03-04-99");
    EXPECT_EQ(told[1].n, 3u);
    EXPECT_EQ(told[1].before, "");
    // A 2.00 base, or centuries the tool set itself: the century bytes as they were.
    users::UserRecord plain = a.Read(2);
    const users::UserRecord plain_opened = plain;
    plain.LastDate = "05-06-07";
    EXPECT_EQ(a.SaveEdit(2, plain_opened, plain, {}, {users::RaVersion::V200, false, {}}).LastDateCentury[0], 0);
    const users::UserRecord again = a.Read(2);
    plain.LastDate = "08-09-10";
    EXPECT_EQ(a.SaveEdit(2, again, plain, {}, {users::RaVersion::V26x, true, {}}).LastDateCentury[0], 0);
}

TEST_F(UsersObject, LocatedAsTheDoorLocatesIt)
{
    users::SystemConfig config{};
    config.UserFilesPath = "C:\\B\\";
    config.SetSystemPath("C:\\A\\SYS\\");
    dir.Write("A/CONFIG.RA", std::string(reinterpret_cast<const char*>(&config), sizeof config));
    // Through RA (without its trailing "\"): the files where CONFIG.RA says.
    pc.Proc().SetEnv("RA", "C:\\A");
    const users::Location where = users::LocateUserBase(pc.Proc());
    EXPECT_EQ(where.ConfigDir.View(), "C:\\A\\");
    EXPECT_EQ(where.SystemDir.View(), "C:\\A\\SYS\\");
    const users::UserBase::Paths paths = where.Paths();
    EXPECT_EQ(paths.Users, "C:\\B\\USERS.BBS");
    EXPECT_EQ(paths.Ext, "C:\\B\\usersxi.bbs");
    EXPECT_EQ(users::UserBase(paths).Read(2).Name.View(), "B user 2");
    // In the current folder, with no system folder named.
    config.SetSystemPath("");
    dir.Write("CONFIG.RA", std::string(reinterpret_cast<const char*>(&config), sizeof config));
    const users::Location here = users::LocateUserBase(pc.Proc());
    EXPECT_TRUE(here.ConfigDir.Empty());
    EXPECT_EQ(here.SystemDir.View(), "\\") << "an empty one is the root";
    // Nowhere: the DOS error, saying where it looked.
    std::filesystem::remove(dir.Path() / "CONFIG.RA");
    std::erase_if(pc.Proc().Environment, [](const std::string& entry) { return entry.rfind("RA=", 0) == 0; });
    try {
        (void)users::LocateUserBase(pc.Proc());
        FAIL() << "no halt";
    } catch (const dos::Halt& halt) {
        EXPECT_EQ(halt.ExitCode, 2);
        EXPECT_NE(halt.Message.find("looked for CONFIG.RA in the current folder; set RA to the folder of CONFIG.RA"), std::string::npos)
            << halt.Message;
    }
}

}  // namespace
