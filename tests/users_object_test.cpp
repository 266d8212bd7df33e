// The user base as an object: two bases side by side in one run, each read, counted,
// saved (merged under its locks), appended to and mended through its own object, with no
// state of the editor's at all.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dosfile.h"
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
    users::UserBase Board(const std::string& name)
    {
        return users::UserBase(pc, {"C:\\" + name + "\\USERS.BBS", "C:\\" + name + "\\USERSIDX.BBS", "C:\\" + name + "\\USERSXI.BBS", "C:\\" + name + "\\"});
    }
};

TEST_F(UsersObject, TwoBasesInOneRunKeepToThemselves)
{
    users::UserBase a = Board("A");  // mended below
    const users::UserBase b = Board("B");
    EXPECT_EQ(a.CountAll(), 3u);
    EXPECT_EQ(b.Read(2).Name.View(), "B user 2");
    // The index the files lacked, mended per base.
    EXPECT_EQ(a.MendIndexAndExt().size(), 6u) << "three index entries and three extension records";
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

TEST_F(UsersObject, ACheckedSaveWritesOnlyWhatStillChoosesItsUser)
{
    const users::UserBase a = Board("A");
    int told = 0;
    const users::EditSave how{users::RaVersion::V200, true, [&](std::uint32_t, const users::UserRecord&, const users::UserRecord&) { ++told; }};
    const auto low = [](const users::UserRecord& now) {
        return now.Security.Get() < 15 ? std::string() : "Security is now " + std::to_string(now.Security.Get());
    };
    const users::UserRecord opened = a.Read(1);  // Security 10: chosen
    users::UserRecord mine = opened;
    mine.Location = "Chosen";
    // Another writer raises Security after the choice: the rule is asked again at the write.
    users::UserRecord theirs = opened;
    theirs.Security = 50;
    a.Save(1, theirs, {});
    const std::string before = dir.Read("A/USERS.BBS");
    const users::CheckedSave skipped = a.SaveChecked(1, opened, mine, {}, how, low);
    EXPECT_EQ(skipped.Ended, users::CheckedSave::End::Skipped);
    EXPECT_EQ(skipped.Why, "Security is now 50");
    EXPECT_EQ(dir.Read("A/USERS.BBS"), before) << "nothing written";
    // Still chosen: merged over what is on disk now, and told.
    theirs.Security = 12;
    theirs.Comment = "theirs";
    a.Save(1, theirs, {});
    const users::CheckedSave saved = a.SaveChecked(1, opened, mine, {}, how, low);
    ASSERT_TRUE(saved.Saved()) << saved.Why;
    EXPECT_EQ(saved.Was.Comment.View(), "theirs");
    const users::UserRecord now = a.Read(1);
    EXPECT_EQ(now.Location.View(), "Chosen");
    EXPECT_EQ(now.Comment.View(), "theirs");
    EXPECT_EQ(told, 1);
    // A record damaged since, and one a packer took away, are left as they are.
    std::string file = dir.Read("A/USERS.BBS");
    file[2 * 1016] = 36;  // Name's length byte past its 35
    dir.Write("A/USERS.BBS", file);
    const users::CheckedSave damaged = a.SaveChecked(2, a.Read(2), mine, {}, how, {});
    EXPECT_EQ(damaged.Ended, users::CheckedSave::End::Damaged);
    EXPECT_EQ(damaged.Why, "Name has length 36, more than its 35");
    EXPECT_EQ(dir.Read("A/USERS.BBS"), file);
    dir.Write("A/USERS.BBS", file.substr(0, 2 * 1016));
    EXPECT_EQ(a.SaveChecked(2, opened, mine, {}, how, {}).Ended, users::CheckedSave::End::Gone);
    EXPECT_EQ(dir.Read("A/USERS.BBS").size(), 2u * 1016) << "a gone record is not written back";
    EXPECT_EQ(told, 1);
}

// What a checked save finds of record 2 under its locks, with no size of a file asked:
// a record cut short is gone; an index entry missing, cut short or stale is mended.
TEST_F(UsersObject, ACheckedSaveTellsMissingRecordsByWhatItReads)
{
    users::UserBase a = Board("A");  // mended below
    ASSERT_EQ(a.MendIndexAndExt().size(), 6u);
    const std::string users = dir.Read("A/USERS.BBS"), index = dir.Read("A/USERSIDX.BBS"), ext = dir.Read("A/USERSXI.BBS");
    const users::EditSave how{users::RaVersion::V200, true, {}};
    const users::UserRecord opened = a.Read(2);
    users::UserRecord mine = opened;
    mine.Comment = "checked";
    const struct {
        const char* what;
        std::string users, index;
        users::CheckedSave::End ended;
        bool index_mended;
    } cases[] = {
        {"the record cut away", users.substr(0, 2 * 1016), index, users::CheckedSave::End::Gone, false},
        {"the record torn", users.substr(0, 2 * 1016 + 1015), index, users::CheckedSave::End::Gone, false},
        {"whole files", users, index, users::CheckedSave::End::Written, false},
        {"no index entry", users, index.substr(0, 2 * 8), users::CheckedSave::End::Written, true},
        {"the index ending before the record before", users, index.substr(0, 8), users::CheckedSave::End::Written, true},
        {"a torn index entry", users, index.substr(0, 2 * 8 + 5), users::CheckedSave::End::Written, true},
        {"a stale index entry", users, index.substr(0, 2 * 8) + std::string(8, '\x55'), users::CheckedSave::End::Written, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("A/USERS.BBS", c.users);
        dir.Write("A/USERSIDX.BBS", c.index);
        const users::CheckedSave saved = a.SaveChecked(2, opened, mine, {}, how, {});
        EXPECT_EQ(saved.Ended, c.ended) << saved.Why;
        EXPECT_EQ(saved.Repairs, c.index_mended ? std::vector<std::string>{"repaired the index of user 2"} : std::vector<std::string>{});
        if (c.ended == users::CheckedSave::End::Gone) {
            EXPECT_EQ(saved.Why, "record 2 is no longer in the base");
            EXPECT_EQ(dir.Read("A/USERS.BBS"), c.users) << "nothing written";
            EXPECT_EQ(dir.Read("A/USERSIDX.BBS"), c.index);
        } else {
            EXPECT_EQ(a.Read(2).Comment.View(), "checked");
            EXPECT_EQ(dir.Read("A/USERSIDX.BBS"), index) << "the entry from the names";
        }
        EXPECT_EQ(dir.Read("A/USERSXI.BBS"), ext);
    }
}

// A bulk write makes one checked save a user: its host calls are the three files' opens,
// locks and closes, the record and its index entry read once each, the size of the
// extension file, and the two writes.
TEST_F(UsersObject, ACheckedSaveAsksNoSizeOfTheFilesItReads)
{
    users::UserBase a = Board("A");  // mended below
    ASSERT_EQ(a.MendIndexAndExt().size(), 6u);
    const users::EditSave how{users::RaVersion::V200, true, {}};
    users::UserRecord mine = a.Read(1);
    mine.Comment = "first";
    ASSERT_TRUE(a.SaveChecked(1, a.Read(1), mine, {}, how, {}).Saved());  // the paths resolved
    const users::UserRecord opened = a.Read(1);
    mine.Comment = "second";
    const std::uint64_t before = dos::HostFileCalls();
    ASSERT_TRUE(a.SaveChecked(1, opened, mine, {}, how, {}).Saved());
    EXPECT_EQ(dos::HostFileCalls() - before, 3u + 3u + 2u + 1u + 2u + 3u);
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
    EXPECT_EQ(users::UserBase(pc, paths).Read(2).Name.View(), "B user 2");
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
