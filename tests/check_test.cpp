// `vornex users check` and `check --repair` on damaged bases: what each version defines is
// judged and nothing else, a mended text is one the BBS finds by name, a torn last record
// is never written over by a new user, and files that are not a base are named.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/users_command.h"
#include "editor/editor_state.h"
#include "editor/screens.h"
#include "editor_fixture.h"
#include "fixture.h"
#include "setup/control_file.h"
#include "users/records.h"
#include "users/userbase.h"
#include "users/versions.h"

namespace {

namespace fs = std::filesystem;

using vtest::CommandRun;
using vtest::Users;

users::UserRecord RecordAt(const std::string& file, std::size_t n)
{
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), file.data() + n * sizeof u, sizeof u);
    return u;
}

std::uint32_t IndexNameCrc(const std::string& index, std::size_t n)
{
    std::uint32_t crc = 0;
    for (int i = 3; i >= 0; --i)
        crc = crc << 8 | static_cast<std::uint8_t>(index[n * 8 + static_cast<std::size_t>(i)]);
    return crc;
}

// Record n's length-prefixed text at `offset` given as raw bytes: its length byte, then
// what follows it.
void PutText(vtest::EditorFixture& f, std::size_t n, std::size_t offset, std::string_view bytes)
{
    std::string users = f.UserFile("USERS.BBS");
    users.replace(n * 1016 + offset, bytes.size(), bytes);
    f.dir.Write("RA/USERS.BBS", users);
}

// A USERS.BBS of `users` whole records and `torn` bytes of one more.
std::string TornBase(vtest::EditorFixture& f, std::size_t torn)
{
    const std::string users = f.UserFile("USERS.BBS");
    const std::string torn_users = users + users.substr(2 * 1016, torn);
    f.dir.Write("RA/USERS.BBS", torn_users);
    return torn_users;
}

struct MendCase {
    const char* what;
    std::string field_bytes;  // the length byte and the characters of a 35-character Name
    std::string mended;       // the text after the repair
};

// The repair rule itself, case by case: a damaged text cut at its first NUL (then at its
// capacity), trailing blanks trimmed; a sound one untouched.
TEST(CheckRepair, ADamagedTextIsCutAtItsFirstNulThenItsCapacityAndTrimmed)
{
    const std::string greta = "Greta Tanaka";
    const MendCase cases[] = {
        {"length over 35, NUL padding", std::string(1, '\xC8') + greta + std::string(23, '\0'), greta},
        {"length 35, NUL padding", std::string(1, '\x23') + greta + std::string(23, '\0'), greta},
        {"NUL in the middle", std::string(1, '\x0C') + std::string("Greta\0Tanaka", 12), "Greta"},
        {"length over 35, no NUL", std::string(1, '\x50') + std::string(35, 'x'), std::string(35, 'x')},
        {"blanks before the cut", std::string(1, '\xFF') + "Greta Tanaka   " + std::string(20, '\0'), greta},
        {"NUL first", std::string(1, '\x05') + std::string(35, '\0'), ""},
        {"a blank, then NULs", std::string(1, '\x28') + " " + std::string(34, '\0'), ""},
        {"length over 35, a low first byte", std::string(1, '\x50') + "\x01" + std::string(34, 'y'), "\x01" + std::string(34, 'y')},
        {"sound, its blanks kept", std::string(1, '\x0F') + "Greta Tanaka   ", "Greta Tanaka   "},
    };
    for (const MendCase& c : cases) {
        users::UserRecord u{};
        std::memcpy(static_cast<void*>(&u), c.field_bytes.data(), c.field_bytes.size());
        u.Location = "Oslo  ";
        const users::UserRecord mended = users::RepairedRecord(u, users::RaVersion::V200);
        EXPECT_EQ(mended.Name.View(), c.mended) << c.what;
        EXPECT_EQ(mended.Location.View(), "Oslo  ") << c.what << ": a sound field is left as it is";
        EXPECT_EQ(users::RecordDamage(mended, users::RaVersion::V200), std::nullopt) << c.what;
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&mended) + 1, c.field_bytes.data() + 1, c.field_bytes.size() - 1), 0)
            << c.what << ": the bytes after the text stay";
    }
}

TEST(CheckRepair, ANameWithNulPaddingIsFoundByNameAfterTheRepair)
{
    vtest::EditorFixture f(12);
    const std::string greta = "Greta Tanaka";  // user 11 of the sample
    ASSERT_EQ(RecordAt(f.UserFile("USERS.BBS"), 11).Name.View(), greta);
    PutText(f, 11, offsetof(users::UserRecord, Name), std::string(1, '\xC8') + greta + std::string(23, '\0'));
    EXPECT_EQ(Users({"show", greta}).Code, 2) << "not found by name while damaged";
    const CommandRun found = Users({"check"});
    EXPECT_EQ(found.Code, 1);
    EXPECT_NE(found.Out.find("user 11: Name has length 200, more than its 35"), std::string::npos) << found.Out;
    const CommandRun repaired = Users({"check", "--repair"});
    EXPECT_EQ(repaired.Code, 0) << repaired.Err;
    EXPECT_NE(repaired.Out.find("mended user 11 Greta Tanaka: Name"), std::string::npos) << repaired.Out;
    const users::UserRecord u = RecordAt(f.UserFile("USERS.BBS"), 11);
    EXPECT_EQ(u.Name.View(), greta);
    EXPECT_EQ(IndexNameCrc(f.UserFile("USERSIDX.BBS"), 11), users::UserNameCrc(greta)) << "the index is over the mended name";
    const CommandRun shown = Users({"show", greta});
    EXPECT_EQ(shown.Code, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("Number: 11\n"), std::string::npos);
    EXPECT_EQ(Users({"check"}).Out, "the files are sound\n");
    // A NUL within the length is damage too: told, refused by a write, mended the same way.
    PutText(f, 5, offsetof(users::UserRecord, Location), std::string("\x09" "Bergen\0\0\0", 10));
    const CommandRun nul = Users({"check"});
    EXPECT_NE(nul.Out.find("user 5: Location holds a NUL at character 7"), std::string::npos) << nul.Out;
    EXPECT_EQ(Users({"set", "5", "Security=20"}).Code, 1) << "a damaged record is not written over";
    ASSERT_EQ(Users({"check", "--repair"}).Code, 0);
    EXPECT_EQ(RecordAt(f.UserFile("USERS.BBS"), 5).Location.View(), "Bergen");
}

// The repair reads the record again under its locks and mends the damage it finds there
// then: what another writer did since the scan stays, and a record mended or gone since is
// left alone.
TEST(CheckRepair, TheRepairSaveMendsTheRecordAsItIsUnderItsLocks)
{
    vtest::EditorFixture f(8);
    const users::UserBase base = editor::Base().Files();
    int told = 0;
    const users::EditSave how{users::RaVersion::V200, true, [&](std::uint32_t, const users::UserRecord&, const users::UserRecord&) { ++told; }};
    PutText(f, 3, offsetof(users::UserRecord, Name), std::string(1, '\x50') + "Vera Lind" + std::string(26, '\0'));
    users::UserRecord theirs = base.Read(3);
    theirs.Security = 99;  // another writer's change since the scan, the damage kept
    base.Save(3, theirs, {});
    const users::CheckedSave mended = base.SaveMendedTexts(3, how);
    ASSERT_TRUE(mended.Saved()) << mended.Why;
    EXPECT_EQ(mended.Was.Security.Get(), 99);
    const users::UserRecord now = base.Read(3);
    EXPECT_EQ(now.Name.View(), "Vera Lind");
    EXPECT_EQ(now.Security.Get(), 99);
    EXPECT_EQ(IndexNameCrc(f.UserFile("USERSIDX.BBS"), 3), users::UserNameCrc("Vera Lind"));
    EXPECT_EQ(told, 1);
    const std::string sound = f.UserFile("USERS.BBS");
    const users::CheckedSave again = base.SaveMendedTexts(3, how);
    EXPECT_EQ(again.Ended, users::CheckedSave::End::Skipped);
    EXPECT_EQ(again.Why, "nothing to mend now");
    EXPECT_TRUE(f.UserFile("USERS.BBS") == sound);
    EXPECT_EQ(base.SaveMendedTexts(8, how).Ended, users::CheckedSave::End::Gone);
    EXPECT_TRUE(f.UserFile("USERS.BBS") == sound) << "a gone record is not written";
    EXPECT_EQ(told, 1);
    // Nothing torn (any more): nothing to complete, nothing written.
    EXPECT_EQ(base.CompleteTorn(), std::nullopt);
    EXPECT_TRUE(f.UserFile("USERS.BBS") == sound);
    EXPECT_EQ(f.UserFile("USERSIDX.BBS").size(), 8u * 8);
}

// Another program's OFD lock on record n of USERS.BBS while the object lives.
class HeldRecord {
public:
    HeldRecord(const fs::path& file, std::uint32_t n) : fd_(open(file.c_str(), O_RDWR | O_CLOEXEC))
    {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(n) * 1016;
        lock.l_len = 1016;
        EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &lock), 0);
    }
    ~HeldRecord() { close(fd_); }
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;
    // Bytes written through the holder's own descriptor, as its save would.
    void Write(std::size_t at, std::string_view bytes) const { EXPECT_EQ(pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size())); }
    void Cut(std::size_t size) const { EXPECT_EQ(ftruncate(fd_, static_cast<off_t>(size)), 0); }

private:
    int fd_;
};

// `check --repair` as a real process while record 3 is held by another program, which does
// `meanwhile` through its own descriptor and then lets go: the tool's exit code and stdout.
CommandRun RepairWhileHeld(vtest::EditorFixture& f, const std::function<void(const HeldRecord&)>& meanwhile, std::uint32_t record = 3)
{
    const fs::path out = f.dir.Path() / "repair.out";
    const pid_t tool = [&] {
        const HeldRecord held(f.dir.Path() / "RA/USERS.BBS", record);
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string program = std::string(VORNEX_BUILD_DIR) + "/vornex";
            const std::string drive = "VORNEX_DRIVE_C=" + f.dir.Str();
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            execle(program.c_str(), program.c_str(), "users", "check", "--repair", nullptr,
                   std::array<const char*, 4>{drive.c_str(), "RA=C:\\RA", "PATH=/usr/bin:/bin", nullptr}.data());
            _exit(127);
        }
        // While the tool waits for the record, its holder changes the base and lets go.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        meanwhile(held);
        return pid;
    }();
    int status = 0;
    CommandRun run;
    EXPECT_EQ(waitpid(tool, &status, 0), tool);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = vtest::FileBytes(out);
    return run;
}

TEST(CheckRepair, ARepairWaitsForAWriterAndMendsWhatItLeft)
{
    vtest::EditorFixture f(8);
    PutText(f, 3, offsetof(users::UserRecord, Location), std::string(1, '\xC8') + "Tromso" + std::string(19, '\0'));
    // The holder's record as it read it before the tool started: a tool that wrote without
    // the lock would see its repair undone by this write.
    users::UserRecord u = RecordAt(f.UserFile("USERS.BBS"), 3);
    u.Security = 77;
    const CommandRun changed = RepairWhileHeld(f, [&](const HeldRecord& held) {
        held.Write(3 * 1016, std::string_view(reinterpret_cast<const char*>(&u), sizeof u));
    });
    EXPECT_EQ(changed.Code, 0);
    EXPECT_NE(changed.Out.find("mended user 3 "), std::string::npos) << changed.Out;
    const users::UserRecord after = RecordAt(f.UserFile("USERS.BBS"), 3);
    EXPECT_EQ(after.Location.View(), "Tromso");
    EXPECT_EQ(after.Security.Get(), 77) << "the holder's change stays";
    // A packer takes the record away meanwhile: said, and nothing written back.
    PutText(f, 3, offsetof(users::UserRecord, Location), std::string(1, '\xC8'));
    const CommandRun gone = RepairWhileHeld(f, [&](const HeldRecord& held) { held.Cut(3 * 1016); });
    EXPECT_EQ(gone.Code, 0);
    EXPECT_NE(gone.Out.find("user 3: record 3 is no longer in the base\n"), std::string::npos) << gone.Out;
    EXPECT_EQ(f.UserFile("USERS.BBS").size(), 3u * 1016);
}

TEST(CheckRepair, ATornRecordIsCompletedOnlyUnderItsLocks)
{
    // The program that holds the torn record finishes its own append meanwhile: nothing is
    // left to complete, and its record stays whole.
    vtest::EditorFixture f(8);
    const std::string users = TornBase(f, 10);
    const std::string own = users.substr(5 * 1016, 1016);
    const CommandRun run = RepairWhileHeld(f, [&](const HeldRecord& held) { held.Write(8 * 1016, own); }, 8);
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Out.find("completed the torn record"), std::string::npos) << run.Out;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == users.substr(0, 8 * 1016) + own);
}

struct VersionCase {
    const char* ra;
    bool password_judged, century_judged;
};

// Bytes 968 to 1015 are free on 2.00: any bytes there are sound and stay; the plain-text
// password is judged from 2.50 on, the centuries on 2.6x.
TEST(CheckRepair, EachVersionIsJudgedByTheFieldsItDefines)
{
    for (const VersionCase c : {VersionCase{"2.00", false, false}, VersionCase{"2.50", true, false}, VersionCase{"2.62", true, true}}) {
        SCOPED_TRACE(c.ra);
        vtest::EditorFixture f(6, c.ra);
        std::string users = f.UserFile("USERS.BBS");
        for (std::size_t n = 0; n < 6; ++n)
            for (std::size_t at = 968; at < 1016; ++at)
                users[n * 1016 + at] = '\x1F';  // as a length byte: 31
        f.dir.Write("RA/USERS.BBS", users);
        const CommandRun found = Users({"check"});
        const bool password = found.Out.find("user 2: PlainPassword has length 31, more than its 15") != std::string::npos;
        const bool century = found.Out.find("user 2: LastDateCentury has length 31, more than its 2") != std::string::npos;
        EXPECT_EQ(password, c.password_judged) << found.Out;
        EXPECT_EQ(century, c.century_judged) << found.Out;
        EXPECT_EQ(found.Code, c.password_judged ? 1 : 0) << found.Out;
        const CommandRun repaired = Users({"check", "--repair"});
        ASSERT_EQ(repaired.Code, 0);
        EXPECT_EQ(repaired.Out.find("mended user 2 ") != std::string::npos, c.password_judged) << repaired.Out;
        EXPECT_EQ(repaired.Out.find("PlainPassword mended") != std::string::npos, c.password_judged) << repaired.Out;
        EXPECT_EQ(repaired.Out.find(std::string(15, '\x1F')), std::string::npos) << "the plain text is never shown";
        EXPECT_EQ(repaired.Out.find("\\x1f\\x1f"), std::string::npos) << "the plain text is never shown";
        const std::string after = f.UserFile("USERS.BBS");
        const users::UserRecord u = RecordAt(after, 2);
        if (!c.password_judged) {
            EXPECT_TRUE(after == users) << "a 2.00 base's free bytes are not its to mend";
            continue;
        }
        EXPECT_LE(u.PlainPassword.Length, 15u);
        EXPECT_EQ(u.LastDateCentury[0] <= 2, c.century_judged);
        EXPECT_EQ(Users({"check"}).Code, 0) << Users({"check"}).Out;
        // Only the version's texts changed: the bytes from 997 on are no field of any.
        EXPECT_EQ(after.substr(2 * 1016 + 997, 19), users.substr(2 * 1016 + 997, 19));
    }
}

TEST(CheckRepair, AnotherExtRecordNumberIsANoteAndNeverChanged)
{
    vtest::EditorFixture f(8);
    std::string users = f.UserFile("USERS.BBS");
    users[3 * 1016 + offsetof(users::UserRecord, ExtRecordNumber)] = 6;
    f.dir.Write("RA/USERS.BBS", users);
    const CommandRun found = Users({"check"});
    EXPECT_EQ(found.Code, 0) << found.Out;
    EXPECT_EQ(found.Out, "user 3: ExtRecordNumber is 6, not its own number (a note: the BBS finds the extension record through it; left as it is)\n"
                         "the files are sound; 1 note\n");
    const CommandRun repaired = Users({"check", "--repair"});
    EXPECT_EQ(repaired.Code, 0);
    EXPECT_TRUE(f.UserFile("USERS.BBS") == users) << repaired.Out;
}

TEST(CheckRepair, AMissingOrFifoUsersFileIsNamed)
{
    vtest::EditorFixture f(4);
    const fs::path users = f.dir.Path() / "RA/USERS.BBS";
    fs::remove(users);
    const CommandRun missing = Users({"check"});
    EXPECT_EQ(missing.Code, 2);
    EXPECT_EQ(missing.Out, "");
    EXPECT_NE(missing.Err.find("no USERS.BBS: file not found"), std::string::npos) << missing.Err;
    // A FIFO is refused by its type: no open waits for a writer, and nothing is made.
    ASSERT_EQ(mkfifo(users.c_str(), 0600), 0);
    for (const std::vector<std::string>& words : {std::vector<std::string>{"check"}, std::vector<std::string>{"check", "--repair"}}) {
        const CommandRun fifo = Users(words);
        EXPECT_EQ(fifo.Code, 2) << words.size();
        EXPECT_NE(fifo.Err.find("USERS.BBS is not a plain file (a FIFO)"), std::string::npos) << fifo.Err;
        EXPECT_TRUE(fs::is_fifo(users));
    }
}

TEST(CheckRepair, RecordsPastTheReachAreAFaultAndRepairEndsCleanly)
{
    vtest::EditorFixture f(4);
    // 32,768 records, each a user of its own extension record with an index entry.
    constexpr std::size_t kRecords = 32768;
    std::string users(kRecords * 1016, '\0'), index, ext(kRecords * 200, '\0');
    for (std::size_t n = 0; n < kRecords; ++n) {
        users[n * 1016 + offsetof(users::UserRecord, ExtRecordNumber)] = static_cast<char>(n & 0xFF);
        users[n * 1016 + offsetof(users::UserRecord, ExtRecordNumber) + 1] = static_cast<char>(n >> 8);
        index += std::string(8, '\xFF');  // the checksum of an empty name and handle
    }
    users[32767 * 1016 + offsetof(users::UserRecord, Location)] = 100;  // damage past the reach
    // 32,767 records are all within reach.
    f.dir.Write("RA/USERS.BBS", users.substr(0, 32767 * 1016));
    f.dir.Write("RA/USERSIDX.BBS", index.substr(0, 32767 * 8));
    f.dir.Write("RA/USERSXI.BBS", ext.substr(0, 32767 * 200));
    EXPECT_EQ(Users({"check"}).Out, "the files are sound\n");
    f.dir.Write("RA/USERS.BBS", users);
    f.dir.Write("RA/USERSIDX.BBS", index);
    f.dir.Write("RA/USERSXI.BBS", ext);
    const CommandRun found = Users({"check"});
    EXPECT_EQ(found.Code, 1) << found.Err;
    EXPECT_EQ(found.Out, "USERS.BBS holds 32768 records: those from 32767 on are past the 32,767 users the editor and the BBS reach (left as they are)\n"
                         "1 fault found\n");
    // Nothing mends records past the reach: the repair's last line says the fault is left.
    const CommandRun repaired = Users({"check", "--repair"});
    EXPECT_EQ(repaired.Code, 0) << repaired.Err;
    EXPECT_EQ(repaired.Err, "");
    EXPECT_NE(repaired.Out.find("0 mended; 1 fault left for the sysop (run check to see them)\n"), std::string::npos) << repaired.Out;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == users) << "nothing past the reach is written";
}

TEST(CheckRepair, AddNeverWritesOverATornLastRecord)
{
    vtest::EditorFixture f(12);
    const std::string users = TornBase(f, 300), index = f.UserFile("USERSIDX.BBS"), ext = f.UserFile("USERSXI.BBS");
    const CommandRun add = Users({"add", "New Person"});
    EXPECT_EQ(add.Code, 1);
    EXPECT_EQ(add.Out, "");
    EXPECT_NE(add.Err.find("USERS.BBS ends in a torn record 12; run vornex users check --repair; nothing was written"), std::string::npos) << add.Err;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == users);
    EXPECT_TRUE(f.UserFile("USERSIDX.BBS") == index);
    EXPECT_TRUE(f.UserFile("USERSXI.BBS") == ext);
    // The repair keeps what the torn record holds and makes it whole; then the add goes on.
    const CommandRun repaired = Users({"check", "--repair"});
    EXPECT_EQ(repaired.Code, 0) << repaired.Err;
    EXPECT_NE(repaired.Out.find("completed the torn record 12 of USERS.BBS: its 300 bytes, then 716 zero bytes"), std::string::npos) << repaired.Out;
    const std::string whole = f.UserFile("USERS.BBS");
    ASSERT_EQ(whole.size(), 13u * 1016);
    EXPECT_EQ(whole.substr(12 * 1016, 300), users.substr(12 * 1016));
    // Zeros, but for the two fields a record that was never whole must not take from them
    // (see the test below).
    std::string zeros(716, '\0');
    zeros[434 - 300] = 1;
    zeros[962 - 300] = 12;
    EXPECT_EQ(whole.substr(12 * 1016 + 300), zeros);
    EXPECT_EQ(f.UserFile("USERSIDX.BBS").size(), 13u * 8);
    EXPECT_EQ(IndexNameCrc(f.UserFile("USERSIDX.BBS"), 12), users::UserNameCrc(RecordAt(whole, 12).Name.View()));
    EXPECT_EQ(Users({"add", "New Person"}).Code, 0);
    EXPECT_EQ(RecordAt(f.UserFile("USERS.BBS"), 13).Name.View(), "New Person");
}

TEST(CheckRepair, ATornRecordIsCompletedAsItsOwnUserAndDeletedUnlessItsBytesSayOtherwise)
{
    struct Case {
        std::size_t torn;
        bool deleted;
        std::int32_t ext;
    };
    // Before Attribute: a user never written whole is marked deleted (a BBS must not let it
    // call). Before ExtRecordNumber: zero would point at the sysop's extension record, so
    // it gets its own, as a new record has. Past both: its own bytes stand.
    const std::vector<Case> cases = {{300, true, 12}, {434, true, 12}, {435, false, 12}, {600, false, 12}, {965, false, 12}, {966, false, 2}, {1000, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.torn);
        vtest::EditorFixture f(12);
        const std::string users = TornBase(f, c.torn);
        const CommandRun repaired = Users({"check", "--repair"});
        EXPECT_EQ(repaired.Code, 0) << repaired.Err;
        EXPECT_EQ(repaired.Out.find(" zero bytes; marked deleted\n") != std::string::npos, c.deleted) << repaired.Out;
        const users::UserRecord user = RecordAt(f.UserFile("USERS.BBS"), 12);
        EXPECT_EQ((user.Attribute & users::attr1::Deleted) != 0, c.deleted);
        EXPECT_EQ(user.ExtRecordNumber.Get(), c.ext);
        EXPECT_EQ(f.UserFile("USERS.BBS").substr(12 * 1016, 300), users.substr(12 * 1016, 300));
    }
}

// The set-up errors the door reported, as its hook is told of them (the local screen is
// drawn over by the list right after).
std::vector<std::string> reported;
void Report(std::string_view message) { reported.emplace_back(message); }

TEST(CheckRepair, TheTornRecordIsShownAsASetUpError)
{
    vtest::EditorFixture f(12);
    EXPECT_FALSE(editor::ShowTornUserBase()) << "a whole base";
    TornBase(f, 10);
    EXPECT_TRUE(editor::ShowTornUserBase());
    EXPECT_NE(vtest::ScreenText().find("ERROR: USERS.BBS ends in a torn record 12; run vornex users check --repair"), std::string::npos)
        << vtest::ScreenText();
}

TEST(CheckRepair, TheDoorsInsertNeverWritesOverATornLastRecord)
{
    vtest::EditorFixture f(12);
    reported.clear();
    setup::ControlHooks().SetupErrorHook = Report;
    const std::string users = TornBase(f, 10), index = f.UserFile("USERSIDX.BBS");
    f.port.Type("I", 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(reported, std::vector<std::string>{"ERROR: USERS.BBS ends in a torn record 12; run vornex users check --repair"});
    EXPECT_EQ(f.port.sent.find("Which Data to Change/Toggle?"), std::string::npos) << "no edit screen";
    EXPECT_TRUE(f.UserFile("USERS.BBS") == users);
    EXPECT_TRUE(f.UserFile("USERSIDX.BBS") == index);
}

TEST(CheckRepair, AnInsertSavedAfterTheLastRecordToreWritesNothing)
{
    vtest::EditorFixture f(12);
    reported.clear();
    setup::ControlHooks().SetupErrorHook = Report;
    f.port.Type("IANew Person\r", 10);
    std::string users, index;
    f.port.Then([&] {
        users = TornBase(f, 10);  // another program's append, cut short
        index = f.UserFile("USERSIDX.BBS");
    });
    f.port.Type("\rY", 10);
    EXPECT_FALSE(f.RunList());
    EXPECT_EQ(reported, std::vector<std::string>{"ERROR: USERS.BBS ends in a torn record 12; run vornex users check --repair"});
    EXPECT_EQ(f.UserFile("USERS.BBS").size(), 12u * 1016 + 10);
    EXPECT_TRUE(f.UserFile("USERS.BBS") == users);
    EXPECT_TRUE(f.UserFile("USERSIDX.BBS") == index);
}

}  // namespace
