// The history of saves and its undo as the sysop meets them, through the real program: an
// undo changes only the user it recorded, by a checked save; no password in any form; a
// history or log another user could have planted is not used; a full disk or a file-size
// limit is a warning, never the command's end; a line of any length is read in bounded
// memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "door/log.h"
#include "users/journal.h"
#include "editor_fixture.h"
#include "fixture.h"
#include "line_caller.h"
#include "pc/host_edge.h"
#include "pc/machine.h"
#include "users/records.h"
#include "users/userbase.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = sizeof(users::UserRecord);

struct ShellRun {
    int Code = -1;
    std::string Out, Err;
};

std::size_t Count(const std::string& text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct HistoryEndToEnd : ::testing::Test {
    HistoryEndToEnd()
    {
        vtest::WriteSampleBoard(dir, 20);
        history = dir.Str() + "/saves.history";
    }

    // `script` in sh, in the board's folder, with the program as $V and the history set.
    ShellRun Sh(const std::string& script, const std::string& history_setting = "") const
    {
        const std::string out = dir.Str() + "/.out", err = dir.Str() + "/.err";
        const std::string command = "cd '" + dir.Str() + "' && env -i PATH=/usr/bin:/bin LANG=C.UTF-8 VORNEX_DRIVE_C='" + dir.Str() +
                                    "' RA='C:\\RA' V='" + (dir.Path() / "bin" / "vornex").string() + "' VORNEX_HISTORY='" +
                                    (history_setting.empty() ? history : history_setting) + "' sh -c '" + script + "' >'" + out + "' 2>'" + err +
                                    "' </dev/null";
        const int status = std::system(command.c_str());
        ShellRun run;
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Out = vtest::FileBytes(out);
        run.Err = vtest::FileBytes(err);
        return run;
    }
    ShellRun Users(const std::string& words) const { return Sh("\"$V\" users " + words); }

    std::string UsersBbs() const { return dir.Read("RA/USERS.BBS"); }
    users::UserRecord Record(std::uint32_t n) const
    {
        users::UserRecord u{};
        const std::string file = UsersBbs();
        std::memcpy(static_cast<void*>(&u), file.data() + n * kRecord, kRecord);
        return u;
    }
    void WriteRecord(std::uint32_t n, const users::UserRecord& u) const
    {
        std::string file = UsersBbs();
        file.replace(n * kRecord, kRecord, reinterpret_cast<const char*>(&u), kRecord);
        dir.Write("RA/USERS.BBS", file);
    }
    // A line the program's own writer would have written.
    void AppendEntry(const users::HistoryEntry& e) const
    {
        std::string file = fs::exists(history) ? vtest::FileBytes(history) : std::string();
        dir.Write("saves.history", file + users::HistoryLine(e) + "\n");
        chmod(history.c_str(), 0600);
    }

    // A second process that holds record n's lock in USERS.BBS, writes `changed` into the
    // record meanwhile after `ms`, and lets go: a node that saves while the tool waits.
    pid_t HoldAndChange(std::uint32_t n, const users::UserRecord& changed, int ms) const
    {
        int ready[2];
        if (pipe(ready) != 0)
            return -1;
        const std::string path = dir.Str() + "/RA/USERS.BBS";
        const pid_t holder = fork();
        if (holder == 0) {
            const int fd = open(path.c_str(), O_RDWR);
            flock lock{};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = static_cast<off_t>(n * kRecord);
            lock.l_len = kRecord;
            if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0)
                _exit(3);
            (void)!write(ready[1], "x", 1);
            usleep(static_cast<useconds_t>(ms) * 1000);
            if (pwrite(fd, &changed, kRecord, static_cast<off_t>(n * kRecord)) != static_cast<ssize_t>(kRecord))
                _exit(4);
            _exit(0);
        }
        char byte = 0;
        const bool held = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        close(ready[1]);
        return held ? holder : -1;
    }

    vtest::ScratchDir dir;
    std::string history;
};

// A packer's work: record `gone` removed from all three files, the users after it moved up.
void Pack(const vtest::ScratchDir& dir, std::uint32_t gone)
{
    for (const auto& [file, size] : std::vector<std::pair<std::string, std::size_t>>{{"RA/USERS.BBS", kRecord}, {"RA/USERSIDX.BBS", 8}, {"RA/USERSXI.BBS", 200}}) {
        std::string bytes = dir.Read(file);
        bytes.erase(gone * size, size);
        dir.Write(file, bytes);
    }
}

// A history line's words with the checksum the program's writer puts after them.
std::string Sealed(const std::string& words)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : words) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    char tail[12];
    (void)std::snprintf(tail, sizeof tail, " %08x", ~crc);
    return words + tail;
}

std::string Upper(std::string_view text)
{
    std::string up(text);
    for (char& c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
}

TEST_F(HistoryEndToEnd, UndoChangesOnlyTheUserItRecorded)
{
    const users::UserRecord anna = Record(5), boris = Record(6);
    ASSERT_EQ(Users("set 5 Security=999").Code, 0);  // #1, of the user at 5 now
    Pack(dir, 4);                                     // the user of 6 is at 5 now
    const std::string before = UsersBbs();
    const ShellRun undo = Users("undo 1");
    EXPECT_EQ(undo.Code, 1);
    EXPECT_EQ(undo.Err, "vornex users: entry 1 is user 5 " + Upper(anna.Name.View()) + "; record 5 now holds " + Upper(boris.Name.View()) +
                            "; nothing was changed\n");
    EXPECT_EQ(UsersBbs(), before);
    // The history of record 5 is the saves of the user it holds now.
    const ShellRun of5 = Users("history 5");
    EXPECT_EQ(of5.Code, 1) << of5.Out;
    EXPECT_EQ(of5.Out, "");
    // A rename is the same user: its history goes on through it, and its undo is allowed.
    ASSERT_EQ(Users("set 5 Security=77").Code, 0);          // #2
    ASSERT_EQ(Users("set 5 \"Name=Boris Renamed\"").Code, 0);  // #3
    const ShellRun named = Users("history \"Boris Renamed\"");
    EXPECT_EQ(named.Code, 0) << named.Err;
    EXPECT_EQ(Count(named.Out, "\n"), 2u) << named.Out;
    EXPECT_EQ(named.Out.find("#1 "), std::string::npos) << named.Out;
    EXPECT_NE(named.Out.find("#2 "), std::string::npos) << named.Out;
    const ShellRun back = Users("undo 2");
    EXPECT_EQ(back.Code, 0) << back.Err;
    EXPECT_EQ(Record(5).Security.Get(), boris.Security.Get());
}

TEST_F(HistoryEndToEnd, UndoChecksTheUserAgainUnderTheLock)
{
    ASSERT_EQ(Users("set 5 Security=999").Code, 0);  // #1
    // While the undo waits for the record's lock, another program puts another user there.
    users::UserRecord other = Record(5);
    other.Name = "Somebody Else";
    const pid_t holder = HoldAndChange(5, other, 700);
    ASSERT_GT(holder, 0);
    const ShellRun undo = Users("undo 1");
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(undo.Code, 1);
    EXPECT_NE(undo.Err.find("; record 5 now holds SOMEBODY ELSE; nothing was changed\n"), std::string::npos) << undo.Err;
    EXPECT_EQ(Record(5).Security.Get(), 999);
    EXPECT_EQ(Count(vtest::FileBytes(history), "\n"), 1u) << "no entry for a save that was not made";
}

TEST_F(HistoryEndToEnd, TheLogNamesTheValueTheSaveWentOverAsTheHistoryDoes)
{
    // Another node sets Security 55 while the tool waits for the record's lock to set 77.
    users::UserRecord theirs = Record(3);
    theirs.Security = 55;
    const pid_t holder = HoldAndChange(3, theirs, 700);
    ASSERT_GT(holder, 0);
    const ShellRun set = Sh("VORNEX_LOG=\"$PWD/vornex.log\" \"$V\" users set 3 Security=77");
    int status = 0;
    waitpid(holder, &status, 0);
    ASSERT_EQ(set.Code, 0) << set.Err;
    const std::string log = dir.Read("vornex.log");
    EXPECT_NE(log.find(": Security 55 -> 77\n"), std::string::npos) << log;
    EXPECT_NE(set.Out.find(": Security 55 -> 77\n"), std::string::npos) << set.Out;
    const ShellRun told = Users("history 3");
    EXPECT_NE(told.Out.find(" node 0 root (set): user 3 "), std::string::npos) << told.Out;
    EXPECT_NE(told.Out.find(": Security 55 -> 77\n"), std::string::npos) << told.Out;
}

// The log's lines are stamped by the machine's clock in its local time: on the real
// program the host's, in the time zone TZ names (here five and a half hours ahead of UTC),
// at the moment the history records in UTC.
TEST_F(HistoryEndToEnd, TheLogIsStampedInTheLocalTimeOfTheHostsClock)
{
    const auto stamp = [](std::time_t utc) {
        const std::time_t local = utc + (5 * 60 + 30) * 60;
        std::tm shown{};
        gmtime_r(&local, &shown);
        char text[32];
        return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &shown));
    };
    const std::time_t before = std::time(nullptr);
    const ShellRun set = Sh("TZ=XYZ-5:30 VORNEX_LOG=\"$PWD/vornex.log\" \"$V\" users set 3 Security=77");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(set.Code, 0) << set.Err;
    const std::string log = dir.Read("vornex.log");
    const std::string line = log.substr(0, log.find('\n'));
    ASSERT_NE(line.find(": saved user 3 "), std::string::npos) << log;
    bool matched = false;
    for (std::time_t t = before; t <= after; ++t)
        matched = matched || line.rfind(stamp(t) + " node ", 0) == 0;
    EXPECT_TRUE(matched) << line << " is not stamped between " << stamp(before) << " and " << stamp(after);
    users::HistoryEntry e;
    const std::string entry = vtest::FileBytes(history);
    ASSERT_TRUE(users::ParseHistoryLine(entry.substr(0, entry.size() - 1), e)) << entry;
    EXPECT_GE(e.Time, before);
    EXPECT_LE(e.Time, after);
}

// The door's log on a test's clock: the date and time the clock is set to are the line's,
// through a midnight, a leap day and a new year.
TEST(DoorLog, ALineCarriesTheDateAndTimeOfTheMachinesClock)
{
    struct Case {
        pc::Date Date;
        pc::TimeOfDay Time;
        std::uint64_t LaterMs;
        std::string_view Stamp;
    };
    const Case cases[] = {
        {{2031, 3, 4}, {7, 8, 9, 0}, 0, "2031-03-04 07:08:09"},
        {{1999, 12, 31}, {23, 59, 59, 50}, 500, "2000-01-01 00:00:00"},
        {{2028, 2, 28}, {23, 59, 59, 0}, 1000, "2028-02-29 00:00:00"},
        {{2026, 12, 22}, {13, 4, 5, 0}, std::uint64_t{11} * 3600 * 1000, "2026-12-23 00:04:05"},
        {{1980, 1, 1}, {0, 0, 0, 0}, 0, "1980-01-01 00:00:00"},
        {{2031, 3, 4}, {10, 0, 0, 0}, 0, "2031-03-04 10:00:00"},
        {{9999, 12, 31}, {23, 59, 59, 0}, 0, "9999-12-31 23:59:59"},
        {{0, 1, 1}, {0, 0, 0, 0}, 0, "0000-01-01 00:00:00"},
        // Past what the log's four digits of a year can show.
        {{10000, 1, 1}, {0, 0, 0, 0}, 0, "0000-00-00 00:00:00"},
        {{-1, 12, 31}, {0, 0, 0, 0}, 0, "0000-00-00 00:00:00"},
    };
    for (const Case& c : cases) {
        vtest::PcFixture f;
        const std::string log = f.dir.Str() + "/door.log";
        f.pc.Proc().SetEnv("VORNEX_LOG", log);
        f.Clock().SetDate(c.Date);
        f.Clock().Set(c.Time);
        f.Clock().AdvanceMs(c.LaterMs);
        door::OpenDoorLog();
        door::LogEvent("an event");
        EXPECT_EQ(vtest::FileBytes(log), std::string(c.Stamp) + " node 1: an event\n") << c.Stamp;
    }
}

// A machine without a host (a test's) keeps no log and reads no history: the log file and
// its reader do not open, and say why.
// A clock of a zone with summer time: an hour ahead of UTC from October to March, two
// from April to September; otherwise the test clock.
class SummerTimeClock final : public pc::Clock {
public:
    SummerTimeClock(pc::Date date, pc::TimeOfDay time)
    {
        inner_.SetDate(date);
        inner_.Set(time);
    }
    pc::TimeOfDay Now() override { return inner_.Now(); }
    void PauseMs(std::uint32_t duration_ms) override { inner_.PauseMs(duration_ms); }
    bool IsVirtual() const override { return true; }
    std::uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
    std::int64_t EpochSeconds() override { return inner_.EpochSeconds(); }
    std::int64_t UtcOffsetSeconds(std::int64_t epoch_seconds) override
    {
        const int month = pc::DateOf(epoch_seconds).Month;
        return (month >= 4 && month <= 9 ? 2 : 1) * 3600;
    }

private:
    pc::TestClock inner_;
};

// The log's local time is the zone's at the line's own moment: a summer line is two hours
// ahead of UTC, a winter one one hour, whatever the zone's offset was at another time.
TEST(DoorLog, ALineTakesTheZonesOffsetAtItsOwnMoment)
{
    struct Case {
        pc::Date Date;
        pc::TimeOfDay Time;
        std::string_view Stamp;
    };
    const Case cases[] = {
        {{2031, 7, 4}, {10, 0, 0, 0}, "2031-07-04 12:00:00"},
        {{2031, 1, 4}, {10, 0, 0, 0}, "2031-01-04 11:00:00"},
        {{2031, 9, 30}, {23, 30, 0, 0}, "2031-10-01 01:30:00"},
        {{2031, 12, 31}, {23, 30, 0, 0}, "2032-01-01 00:30:00"},
    };
    for (const Case& c : cases) {
        const vtest::ScratchDir dir;
        host::LinuxDrive drive;
        host::HostMachine machine(dos::Process{}, std::make_unique<SummerTimeClock>(c.Date, c.Time));
        const dos::DriveScope files(machine.Dos(), drive);
        const pc::MachineScope scope(machine);
        const editor::RunState run(machine);
        const std::string log = dir.Str() + "/door.log";
        machine.Proc().SetEnv("VORNEX_LOG", log);
        door::OpenDoorLog();
        door::LogEvent("an event");
        EXPECT_EQ(vtest::FileBytes(log), std::string(c.Stamp) + " node 1: an event\n") << c.Stamp;
    }
}

TEST(DoorLog, AMachineWithoutAHostOpensNoLogFile)
{
    pc::Machine bare(dos::Process{}, std::make_unique<pc::TestClock>());
    pc::MachineScope scope(bare);
    vtest::ScratchDir dir;
    const std::string path = dir.Str() + "/door.log";
    pc::LogFile file;
    std::string error;
    EXPECT_FALSE(file.Open(path, error));
    EXPECT_EQ(error, "no host to keep it on");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Append("a line", error));
    EXPECT_EQ(error, "not open");
    pc::LogReader reader;
    error.clear();
    EXPECT_FALSE(reader.Open(path, error));
    EXPECT_EQ(error, "no host to keep it on");
    std::string line;
    std::uint64_t at = 0;
    EXPECT_EQ(reader.Next(line, at, 100, error), pc::LogReader::Got::Failed);
    EXPECT_FALSE(fs::exists(path));
}

// The door's save on a test's clock: the log's line and the history's entry carry the
// clock's moment.
TEST(DoorHistory, TheDoorsLogAndHistoryCarryTheMachinesDate)
{
    vtest::EditorFixture f(12, "2.50");
    const std::string history = f.dir.Str() + "/saves.history", log = f.dir.Str() + "/door.log";
    f.pc.Proc().SetEnv("VORNEX_HISTORY", history);
    f.pc.Proc().SetEnv("VORNEX_LOG", log);
    f.Clock().SetDate({2033, 7, 9});
    f.Clock().Set({10, 11, 12, 0});
    f.port.Type("E4\rCOdense\r\r", 10);
    f.port.Type("Y", 10);
    EXPECT_FALSE(f.RunList());
    door::OpenDoorLog();
    const std::string logged = vtest::FileBytes(log);
    const std::size_t saved = logged.find(": saved user 4 KARL MOREAU: Location");
    ASSERT_NE(saved, std::string::npos) << logged;
    const std::size_t start = logged.rfind('\n', saved) == std::string::npos ? 0 : logged.rfind('\n', saved) + 1;
    EXPECT_EQ(logged.substr(start, 14), "2033-07-09 10:") << logged;
    users::HistoryEntry e;
    const std::string line = vtest::FileBytes(history);
    ASSERT_TRUE(users::ParseHistoryLine(line.substr(0, line.size() - 1), e)) << line;
    EXPECT_EQ(pc::DateOf(e.Time), (pc::Date{2033, 7, 9}));
}

// The door's save the same way: another node writes the record while the edit screen is
// open, and the log names that node's value, as the history does.
TEST(DoorHistory, TheDoorsLogNamesTheValueItsSaveWentOver)
{
    vtest::EditorFixture f(12, "2.50");
    const std::string history = f.dir.Str() + "/saves.history", log = f.dir.Str() + "/door.log";
    f.pc.Proc().SetEnv("VORNEX_HISTORY", history);
    f.pc.Proc().SetEnv("VORNEX_LOG", log);
    f.port.Type("E4\rCOdense\r\r", 10);
    f.port.Then([&] {
        std::string users = f.UserFile("USERS.BBS");
        users::UserRecord theirs{};
        std::memcpy(static_cast<void*>(&theirs), users.data() + 4 * kRecord, kRecord);
        theirs.Location = "Bergen";
        users.replace(4 * kRecord, kRecord, reinterpret_cast<const char*>(&theirs), kRecord);
        f.dir.Write("RA/USERS.BBS", users);
    });
    f.port.Type("Y", 10);
    EXPECT_FALSE(f.RunList());
    door::OpenDoorLog();
    EXPECT_NE(vtest::FileBytes(log).find(": saved user 4 KARL MOREAU: Location \"Bergen\" -> \"Odense\"\n"), std::string::npos) << vtest::FileBytes(log);
    EXPECT_NE(vtest::FileBytes(log).find(": user 4 KARL MOREAU: Location was changed by another writer too; the sysop's value stands\n"), std::string::npos)
        << vtest::FileBytes(log);
    users::HistoryEntry e;
    const std::string line = vtest::FileBytes(history);
    ASSERT_TRUE(users::ParseHistoryLine(line.substr(0, line.size() - 1), e)) << line;
    EXPECT_EQ(e.Before.Location.View(), "Bergen");
    EXPECT_EQ(e.After.Location.View(), "Odense");
}

// Another node gives a field the very value the sysop types: no change of it to log and no
// clash, as the history has it, though the bytes past the text differ (the door's field
// keeps what the old, longer text left there).
TEST(DoorHistory, TheDoorsLogLeavesOutAValueTheOtherNodeGaveToo)
{
    vtest::EditorFixture f(12, "2.50");
    const std::string history = f.dir.Str() + "/saves.history", log = f.dir.Str() + "/door.log";
    f.pc.Proc().SetEnv("VORNEX_HISTORY", history);
    f.pc.Proc().SetEnv("VORNEX_LOG", log);
    f.port.Type("E4\rCRy\rE77\r\r", 10);
    f.port.Then([&] {
        std::string users = f.UserFile("USERS.BBS");
        users::UserRecord theirs{};
        std::memcpy(static_cast<void*>(&theirs), users.data() + 4 * kRecord, kRecord);
        std::memset(static_cast<void*>(&theirs.Location), 0, sizeof theirs.Location);
        theirs.Location = "Ry";
        users.replace(4 * kRecord, kRecord, reinterpret_cast<const char*>(&theirs), kRecord);
        f.dir.Write("RA/USERS.BBS", users);
    });
    f.port.Type("Y", 10);
    EXPECT_FALSE(f.RunList());
    door::OpenDoorLog();
    const std::string logged = vtest::FileBytes(log);
    EXPECT_NE(logged.find(": saved user 4 KARL MOREAU: Security 50 -> 77\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Location"), std::string::npos) << logged;
    users::HistoryEntry e;
    const std::string line = vtest::FileBytes(history);
    ASSERT_TRUE(users::ParseHistoryLine(line.substr(0, line.size() - 1), e)) << line;
    EXPECT_EQ(e.Before.Location.View(), e.After.Location.View());
    EXPECT_EQ(e.After.Security.Get(), 77);
}

TEST_F(HistoryEndToEnd, TheUndoOfAnAddMarksThatUserDeleted)
{
    ASSERT_EQ(Users("add \"Added Person\"").Code, 0);  // #1: record 20
    const users::UserRecord added = Record(20);
    const ShellRun undo = Users("undo 1");
    EXPECT_EQ(undo.Code, 0) << undo.Err;
    EXPECT_NE(undo.Out.find("put back user 20 ADDED PERSON: Deleted no -> yes"), std::string::npos) << undo.Out;
    users::UserRecord expected = added;
    expected.Attribute = static_cast<std::uint8_t>(expected.Attribute | users::attr1::Deleted);
    const users::UserRecord now = Record(20);
    EXPECT_EQ(std::memcmp(&now, &expected, kRecord), 0) << "name and every field kept";
    EXPECT_EQ(now.Name.View(), "Added Person");
    EXPECT_EQ(now.ExtRecordNumber.Get(), 20);
    EXPECT_EQ(UsersBbs().size(), 21 * kRecord);
    // Undone once is enough; the undo is an entry of its own, and undone in turn.
    EXPECT_NE(Users("undo 1").Out.find("nothing to put back"), std::string::npos);
    ASSERT_EQ(Users("undo 2").Code, 0);
    EXPECT_EQ(Record(20).Attribute & users::attr1::Deleted, 0);
    const ShellRun told = Users("history 20");
    EXPECT_NE(told.Out.find("(undo #1): user 20 Added Person: Deleted no -> yes\n"), std::string::npos) << told.Out;
    EXPECT_NE(told.Out.find("(undo #2): user 20 Added Person: Deleted yes -> no\n"), std::string::npos) << told.Out;
}

TEST_F(HistoryEndToEnd, AnUndoThatWouldWriteADamagedRecordIsRefused)
{
    // An entry whose old LastTime has a length byte of 200 (a repair's, of a damaged record).
    const users::UserRecord now = Record(3);
    users::UserRecord damaged = now;
    reinterpret_cast<std::uint8_t*>(&damaged)[offsetof(users::UserRecord, LastTime)] = 200;
    users::HistoryEntry e = users::EntryOf(3, damaged, now);
    e.Who = "root";
    e.Command = "check --repair";
    AppendEntry(e);
    const ShellRun undo = Users("undo 1");
    EXPECT_EQ(undo.Code, 1);
    EXPECT_EQ(undo.Err, "vornex users: undo #1 would write LastTime has length 200, more than its 5; nothing was changed\n");
    const users::UserRecord after = Record(3);
    EXPECT_EQ(std::memcmp(&after, &now, kRecord), 0);
}

TEST_F(HistoryEndToEnd, TheHistoryHoldsNoPasswordAndAPasswordChangeIsNotUndone)
{
    const std::uint32_t old_crc = Record(3).PasswordCrc.Get();
    ASSERT_EQ(Sh("printf \"Secret77\\n\" | \"$V\" users passwd 3 --stdin").Code, 0);  // #1
    const users::UserRecord changed = Record(3);
    ASSERT_NE(changed.PasswordCrc.Get(), old_crc);
    const std::string file = vtest::FileBytes(history);
    for (const std::uint32_t crc : {old_crc, changed.PasswordCrc.Get()}) {
        char little[9], big[9];
        (void)std::snprintf(little, sizeof little, "%02x%02x%02x%02x", crc & 0xFF, (crc >> 8) & 0xFF, (crc >> 16) & 0xFF, crc >> 24);
        (void)std::snprintf(big, sizeof big, "%08x", crc);
        EXPECT_EQ(file.find(little), std::string::npos) << file;
        EXPECT_EQ(file.find(big), std::string::npos) << file;
    }
    EXPECT_EQ(file.find("5345435245543737"), std::string::npos) << "SECRET77 in hex";
    EXPECT_NE(Users("history 3").Out.find("password changed"), std::string::npos);
    // An entry of a password and another field: the field goes back, the password stays.
    users::UserRecord before = changed, after = changed;
    before.PasswordCrc = 0x11111111u;
    before.Security = 10;
    after.Security = 2000;
    users::HistoryEntry e = users::EntryOf(3, before, after);
    e.Who = "root";
    e.Command = "set";
    AppendEntry(e);  // #2
    users::UserRecord there = changed;
    there.Security = 2000;
    WriteRecord(3, there);
    const ShellRun both = Users("undo 2");
    EXPECT_EQ(both.Code, 0) << both.Err;
    EXPECT_EQ(both.Err, "vornex users: undo #2: password changes are not undone; set a new one with passwd\n");
    const users::UserRecord undone = Record(3);
    EXPECT_EQ(undone.Security.Get(), 10);
    EXPECT_EQ(undone.PasswordCrc.Get(), changed.PasswordCrc.Get());
    EXPECT_EQ(undone.PlainPassword.View(), changed.PlainPassword.View());
}

// An entry of the first format held both records whole, the password's checksum too: it
// is read still, without it.
TEST_F(HistoryEndToEnd, AnOldEntryIsReadWithoutItsPasswordChecksum)
{
    const users::UserRecord now = Record(3);
    users::UserRecord before = now;
    before.Security = 12;
    before.PasswordCrc = 0x0BADC0DEu;
    auto hex = [](const void* data, std::size_t size) {
        std::string text;
        char two[3];
        for (std::size_t i = 0; i < size; ++i) {
            (void)std::snprintf(two, sizeof two, "%02x", static_cast<const std::uint8_t*>(data)[i]);
            text += two;
        }
        return text;
    };
    const std::string line = "VXH1 1700000000 2 " + hex("root", 4) + " " + hex("set", 3) + " 3 " + hex(&before, kRecord) + " " + hex(&now, kRecord);
    dir.Write("saves.history", Sealed(line) + "\n");
    chmod(history.c_str(), 0600);
    const ShellRun told = Users("history 3");
    EXPECT_EQ(told.Code, 0) << told.Err;
    EXPECT_NE(told.Out.find("node 2 root (set): user 3 " + std::string(now.Name.View()) + ": Security 12 -> " + std::to_string(now.Security.Get()) +
                            "; password changed\n"),
              std::string::npos)
        << told.Out;
    EXPECT_EQ(told.Out.find("badc0de"), std::string::npos);
    const ShellRun undo = Users("undo 1");
    EXPECT_EQ(undo.Code, 0) << undo.Err;
    EXPECT_EQ(Record(3).Security.Get(), 12);
    EXPECT_EQ(Record(3).PasswordCrc.Get(), now.PasswordCrc.Get());
    const std::string file = vtest::FileBytes(history);
    ASSERT_NE(file.find("dec0ad0b"), std::string::npos);
    EXPECT_EQ(file.find("dec0ad0b"), file.rfind("dec0ad0b")) << "only in the old entry, never in a new one";
}

// A line whose checksum holds but whose words do not make an entry (written by another
// program, or forged) is no entry: never a field past its bytes, never a password.
TEST(HistoryLine, OnlyAWholeEntryIsAnEntry)
{
    users::UserRecord before{}, after{};
    before.Name = "Anna Novak";
    after = before;
    after.Security = 20;
    const std::string line = users::HistoryLine(users::EntryOf(5, before, after));
    const std::string words = line.substr(0, line.size() - 9);
    const std::size_t change = words.find(" Security=");
    ASSERT_NE(change, std::string::npos) << words;
    const std::string head = words.substr(0, change);
    users::HistoryEntry e;
    ASSERT_TRUE(users::ParseHistoryLine(Sealed(words), e));
    EXPECT_EQ(e.After.Security.Get(), 20);
    const std::string thirty_six(72, '4');  // 36 bytes: one past Name's 35 and its length
    struct Case {
        const char* what;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a text longer than its field", head + " Name=00:23" + thirty_six},
        {"a bit other than the field's", head + " Deleted=00:02"},
        {"a bit of two bytes", head + " Deleted=00:0100"},
        {"a number of the wrong size", head + " Security=0000:140000"},
        {"the password", head + " Password=00000000:11111111"},
        {"the plain-text password", head + " PlainPassword=00:0141"},
        {"a field by its label", head + " LstPwdChg=00:01"},
        {"an unknown field", head + " Nothing=00:01"},
        {"a change without its colon", head + " Security=0000"},
        {"a change without its equals sign", head + " Security"},
        {"a kind that is none", words.substr(0, words.find(" s ")) + " x" + words.substr(words.find(" s ") + 2)},
        {"another magic", "VXH3" + words.substr(4)},
        {"a checksum that does not hold", line.substr(0, line.size() - 1) + (line.back() == '0' ? "1" : "0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sealed = c.what == std::string("a checksum that does not hold") ? c.line : Sealed(c.line);
        EXPECT_FALSE(users::ParseHistoryLine(sealed, e)) << sealed;
    }
}

// A line's time, node and record are decimal words within their fields: a sign only where
// the field has one, nothing past its range.
TEST(HistoryLine, ItsNumbersAreDecimalWordsWithinTheirFields)
{
    users::UserRecord before{}, after{};
    before.Name = "Anna Novak";
    after = before;
    after.Security = 20;
    const std::string line = users::HistoryLine(users::EntryOf(5, before, after));
    std::vector<std::string> words;
    for (std::size_t at = 0, end = 0; at < line.size() - 9; at = end + 1) {
        end = std::min(line.find(' ', at), line.size() - 9);
        words.push_back(line.substr(at, end - at));
    }
    ASSERT_GE(words.size(), 9u) << line;
    const struct {
        std::size_t word;  // 1 the time, 2 the node, 5 the record
        const char* value;
        bool entry;
    } cases[] = {
        {1, "-5", true}, {1, "9223372036854775807", true}, {1, "-9223372036854775808", true}, {1, "9223372036854775808", false},
        {1, "+5", false}, {1, "", false}, {2, "-2147483648", true}, {2, "2147483647", true}, {2, "2147483648", false},
        {2, "-2147483649", false}, {2, "007", true}, {5, "4294967295", true}, {5, "4294967296", false}, {5, "-1", false},
        {5, "-0", false}, {5, "5x", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> changed = words;
        changed[c.word] = c.value;
        std::string text;
        for (const std::string& word : changed)
            text += (text.empty() ? "" : " ") + word;
        users::HistoryEntry e;
        const bool parsed = users::ParseHistoryLine(Sealed(text), e);
        EXPECT_EQ(parsed, c.entry) << c.word << " " << c.value;
        if (parsed) {
            const std::string read = c.word == 1 ? std::to_string(e.Time) : c.word == 2 ? std::to_string(e.Node) : std::to_string(e.Record);
            EXPECT_EQ(read, std::to_string(std::stoll(c.value))) << c.word << " " << c.value;
        }
    }
}

// Every hexadecimal word of a line is read in the lower case its writer writes: the same
// word in upper case, or of another length, is no entry.
TEST(HistoryLine, ItsHexWordsAreTheWritersLowerCase)
{
    users::UserRecord before{}, after{};
    before.Name = "Anna Novak";
    after = before;
    after.Security = 0xAB;  // a letter in the change's hex
    const users::HistoryEntry written = users::EntryOf(5, before, after);
    const std::string line = users::HistoryLine(written);
    std::vector<std::string> words;
    for (std::size_t at = 0, end = 0; at < line.size() - 9; at = end + 1) {
        end = std::min(line.find(' ', at), line.size() - 9);
        words.push_back(line.substr(at, end - at));
    }
    ASSERT_EQ(words.size(), 10u) << line;
    const auto upper = [](std::string word) {
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return word;
    };
    const std::string change = words[9].substr(0, words[9].find('=') + 1) + upper(words[9].substr(words[9].find('=') + 1));
    ASSERT_NE(upper(words[7]), words[7]) << "the name's checksum needs a letter for this test";
    ASSERT_NE(change, words[9]);
    const struct {
        std::size_t word;  // 6 the name, 7 its checksum, 9 the change
        std::string value;
        bool entry;
    } cases[] = {
        {7, words[7], true}, {7, upper(words[7]), false}, {7, words[7].substr(1), false}, {7, "0" + words[7], false},
        {7, "+" + words[7].substr(1), false}, {6, upper(words[6]), false}, {9, change, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> changed = words;
        changed[c.word] = c.value;
        std::string text;
        for (const std::string& word : changed)
            text += (text.empty() ? "" : " ") + word;
        users::HistoryEntry e;
        EXPECT_EQ(users::ParseHistoryLine(Sealed(text), e), c.entry) << text;
        if (c.entry) {
            EXPECT_EQ(e.NameCrc, written.NameCrc);
        }
    }
}

TEST_F(HistoryEndToEnd, BadEntryNumbersAreOneLineNeverAnAbort)
{
    ASSERT_EQ(Users("set 3 Security=77").Code, 0);
    for (const char* word : {"\"#\"", "99999999999999999999999", "9999999999999999999", "\"#-1\"", "1x", "\"\""}) {
        SCOPED_TRACE(word);
        const ShellRun run = Users(std::string("undo ") + word);
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(run.Err, "vornex users: undo takes the number of a history entry, as vornex users history shows it (see --help)\n");
    }
    const ShellRun none = Users("undo 999999999999999999");
    EXPECT_EQ(none.Code, 2);
    EXPECT_EQ(none.Err, "vornex users: undo: the history has no entry #999999999999999999\n");
    EXPECT_EQ(Record(3).Security.Get(), 77);
}

TEST_F(HistoryEndToEnd, AnEntryHoldsWhatChangedNotTwoRecords)
{
    ASSERT_EQ(Users("set --where \"Security>=0\" --deleted Comment=x").Code, 0);
    const std::string file = vtest::FileBytes(history);
    const std::size_t entries = Count(file, "\n");
    ASSERT_GE(entries, 19u);
    EXPECT_LT(file.size() / entries, 300u) << file.substr(0, 600);
}

TEST_F(HistoryEndToEnd, ALongLineIsSkippedAndNamedAndTheEntriesAroundItRead)
{
    ASSERT_EQ(Users("set 3 Security=71").Code, 0);
    const std::size_t at = vtest::FileBytes(history).size();
    {
        std::FILE* f = std::fopen(history.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    const std::uint16_t security = Record(4).Security.Get();
    ASSERT_EQ(Users("set 4 Security=72").Code, 0);  // after a line end of its own
    const ShellRun all = Users("history");
    EXPECT_EQ(all.Code, 0);
    EXPECT_EQ(all.Err, "vornex users: entry at byte " + std::to_string(at) + ": not an entry, skipped\n");
    EXPECT_EQ(Count(all.Out, "\n"), 2u) << all.Out.substr(0, 500);
    EXPECT_NE(all.Out.find("#2 "), std::string::npos);
    EXPECT_NE(all.Out.find("Security " + std::to_string(security) + " -> 72"), std::string::npos) << all.Out.substr(0, 500);
}

TEST_F(HistoryEndToEnd, ARotatedHistoryIsReadWithFile)
{
    const std::uint16_t security = Record(3).Security.Get();
    ASSERT_EQ(Users("set 3 Security=71").Code, 0);
    fs::rename(history, history + ".1");
    ASSERT_EQ(Users("set 3 Comment=later").Code, 0);
    const ShellRun old = Users("history --file \"$PWD/saves.history.1\"");
    EXPECT_EQ(old.Code, 0) << old.Err;
    EXPECT_NE(old.Out.find("Security " + std::to_string(security) + " -> 71"), std::string::npos) << old.Out;
    EXPECT_EQ(Count(old.Out, "\n"), 1u);
    const ShellRun missing = Users("history --file \"$PWD/saves.history.2\"");
    EXPECT_EQ(missing.Code, 2);
    EXPECT_EQ(missing.Err, "vornex users: history " + history + ".2: cannot read it: No such file or directory\n");
    const ShellRun undo = Users("undo 1 --file=saves.history.1");
    EXPECT_EQ(undo.Code, 0) << undo.Err;
    EXPECT_EQ(Record(3).Security.Get(), security);
    EXPECT_EQ(Record(3).Comment.View(), "later");
}

TEST_F(HistoryEndToEnd, AFileSizeLimitIsAWarningAndTheCommandStands)
{
    // The history and the log already past the limit: the save itself still fits.
    const std::string padding(300 * 1024, '\n');
    dir.Write("saves.history", padding);
    dir.Write("vornex.log", padding);
    chmod(history.c_str(), 0600);
    chmod((dir.Str() + "/vornex.log").c_str(), 0600);
    const ShellRun set = Sh("ulimit -f 200; VORNEX_LOG=\"$PWD/vornex.log\" \"$V\" users set 3 Security=77");
    EXPECT_EQ(set.Code, 0) << set.Err;
    EXPECT_NE(set.Out.find("saved user 3 "), std::string::npos) << set.Out;
    EXPECT_EQ(Count(set.Err, "\n"), 2u) << set.Err;
    EXPECT_NE(set.Err.find("history " + history + ": File too large; saves go on without it\n"), std::string::npos) << set.Err;
    EXPECT_NE(set.Err.find("vornex.log: File too large;"), std::string::npos) << set.Err;
    EXPECT_EQ(Record(3).Security.Get(), 77);
    EXPECT_EQ(vtest::FileBytes(history), padding);
}

TEST_F(HistoryEndToEnd, AUserFileAtItsSizeLimitIsADiskWriteErrorAndNothingIsWritten)
{
    // USERS.BBS itself past the file-size limit at the record written: the write fails as on
    // a full disk (not as a denied access), and neither the files nor the history get it.
    const std::string users = dir.Read("RA/USERS.BBS");
    const ShellRun one = Sh("ulimit -f 10; \"$V\" users set 15 Security=77");
    EXPECT_EQ(one.Code, 101) << one.Err;
    EXPECT_NE(one.Err.find("Runtime error 101: disk write error: C:\\RA\\USERS.BBS ("), std::string::npos) << one.Err;
    EXPECT_TRUE(dir.Read("RA/USERS.BBS") == users);
    EXPECT_FALSE(fs::exists(history));
    // A bulk change writes the users below the limit and stops at the first one past it.
    const ShellRun bulk = Sh("ulimit -f 10; \"$V\" users set --where \"Security>0\" Comment=x");
    EXPECT_EQ(bulk.Code, 101) << bulk.Err;
    EXPECT_NE(bulk.Err.find("set stopped: "), std::string::npos) << bulk.Err;
    EXPECT_NE(bulk.Err.find("Runtime error 101: disk write error: C:\\RA\\USERS.BBS ("), std::string::npos) << bulk.Err;
    EXPECT_NE(Record(15).Comment.View(), "x");
}

TEST_F(HistoryEndToEnd, AHistoryOnAnUnmappedDriveIsNamedAsItWasSet)
{
    const ShellRun read = Sh("\"$V\" users history", "D:\\RA\\HIST.LOG");
    EXPECT_EQ(read.Code, 2);
    EXPECT_EQ(read.Err, "vornex users: history D:\\RA\\HIST.LOG: drive D: is not mapped; set VORNEX_DRIVE_D to its folder\n");
}

// As strace sees it: an applied save opens the history once (it was opened twice).
TEST_F(HistoryEndToEnd, AnAppliedSaveOpensTheHistoryOnce)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace";
    // LeakSanitizer cannot run under ptrace; the sanitized build leaves it out here.
    const ShellRun set = Sh("ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -f -qq -e trace=%file -o \"$PWD/calls\" \"$V\" users set 3 Security=77");
    ASSERT_EQ(set.Code, 0) << set.Err;
    const std::string calls = dir.Read("calls");
    EXPECT_EQ(Count(calls, "open(\"" + history + "\""), 0u) << calls;
    EXPECT_EQ(Count(calls, "openat(AT_FDCWD, \"" + history + "\""), 1u) << calls;
}

TEST_F(HistoryEndToEnd, AHistoryOnAnUnmappedDriveMakesNoFileHere)
{
    const ShellRun set = Sh("\"$V\" users set 3 Security=77", "D:\\RA\\HIST.LOG");
    EXPECT_EQ(set.Code, 0) << set.Err;
    EXPECT_EQ(Count(set.Err, "\n"), 1u) << set.Err;
    EXPECT_NE(set.Err.find("history D:\\RA\\HIST.LOG: "), std::string::npos) << set.Err;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("HIST"), std::string::npos) << entry.path();
    const ShellRun read = Sh("\"$V\" users history", "D:\\RA\\HIST.LOG");
    EXPECT_EQ(read.Code, 2);
    EXPECT_EQ(Count(read.Err, "\n"), 1u) << read.Err;
}

TEST_F(HistoryEndToEnd, ALogLineCutShortElsewhereNeverGluesTheNext)
{
    dir.Write("vornex.log", "2027-01-01 00:00:00 node 2: saved user 1 CUT SH");
    chmod((dir.Str() + "/vornex.log").c_str(), 0600);
    ASSERT_EQ(Sh("VORNEX_LOG=\"$PWD/vornex.log\" \"$V\" users set 3 Security=77").Code, 0);
    const std::string log = dir.Read("vornex.log");
    EXPECT_EQ(log.rfind("2027-01-01 00:00:00 node 2: saved user 1 CUT SH\n", 0), 0u) << log;
    EXPECT_EQ(Count(log, "\n"), 2u) << log;
}

// As root: files another local user made where the history or the log is to be.
TEST_F(HistoryEndToEnd, AHistoryOrLogAnotherUserCouldPlantIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as nobody";
    fs::create_directories(dir.Path() / "shared");
    fs::permissions(dir.Path() / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const std::string shared = dir.Str() + "/shared/";
    // A forged entry: Security 65535 for user 3.
    users::UserRecord before = Record(3), after = before;
    after.Security = 65535;
    before.Security = 1;
    users::HistoryEntry forged = users::EntryOf(3, after, before);
    const std::string forged_line = users::HistoryLine(forged) + "\n";
    dir.Write("forged.line", forged_line);
    struct Planted {
        const char* name;
        std::string make;  // as nobody, in the shared folder
    };
    const std::vector<Planted> planted = {
        {"0666", "umask 0; cat ../forged.line > f; chmod 666 f"},
        {"0644", "cat ../forged.line > f; chmod 644 f"},
        {"a FIFO", "mkfifo -m 666 f"},
        {"a symlink", "ln -s ../saves.history f"},
    };
    const std::uint16_t security_of_3 = Record(3).Security.Get();
    int runs = 0;
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.name);
        fs::remove(shared + "f");
        ASSERT_EQ(std::system(("cd '" + shared + "' && runuser -u nobody -- sh -c '" + p.make + "'").c_str()), 0);
        for (const char* what : {"history", "log"}) {
            SCOPED_TRACE(what);
            const std::string set_with = std::string(what) == "log" ? "VORNEX_LOG=\"" + shared + "f\" " : "";
            // Twenty saves in one run: one warning.
            const ShellRun set = Sh(set_with + "\"$V\" users set --where Security\\>=0 Comment=planted" + std::to_string(++runs) + " --force", std::string(what) == "history" ? shared + "f" : history);
            EXPECT_EQ(set.Code, 0) << set.Err;
            EXPECT_EQ(Count(set.Err, std::string(what) + " " + shared + "f: "), 1u) << set.Err;
            EXPECT_EQ(Count(set.Err, "\n"), 1u) << set.Err;
        }
        if (!fs::is_fifo(shared + "f") && !fs::is_symlink(shared + "f")) {
            EXPECT_EQ(vtest::FileBytes(shared + "f"), forged_line) << "nothing written there";
        }
        // The reader checks as the writer does: no entry of it is shown or undone, and a
        // FIFO is refused at once.
        const ShellRun read = Sh("\"$V\" users history", shared + "f");
        EXPECT_EQ(read.Code, 2);
        EXPECT_EQ(read.Out, "");
        EXPECT_EQ(Count(read.Err, "\n"), 1u) << read.Err;
        const ShellRun undo = Sh("\"$V\" users undo 1", shared + "f");
        EXPECT_EQ(undo.Code, 2) << undo.Err;
        EXPECT_EQ(Record(3).Security.Get(), security_of_3);
    }
    // The program's own user's history is used: nobody reads the one nobody made 0600.
    fs::remove(shared + "f");
    ASSERT_EQ(std::system(("cd '" + shared + "' && runuser -u nobody -- sh -c 'umask 077; cat ../forged.line > f'").c_str()), 0);
    const ShellRun own = Sh("PATH=/usr/sbin:/sbin:$PATH runuser -u nobody -- \"$V\" users history", shared + "f");
    EXPECT_EQ(own.Code, 0) << own.Err;
    EXPECT_EQ(Count(own.Out, "\n"), 1u) << own.Out;
    // Made by the program: mode 0600.
    ASSERT_EQ(Users("set 5 Security=5").Code, 0);
    struct stat st {};
    ASSERT_EQ(stat(history.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

// The history and the log stay open for a run, and a file renamed away meanwhile (a
// rotation) must not take the run's later lines: they go to the new file at the path.
TEST_F(HistoryEndToEnd, AHistoryAndLogRotatedDuringABulkRunGetTheLaterLinesInTheNewFiles)
{
    const std::string log = dir.Str() + "/vornex.log";
    // The run saves the users before record 10 at once, then waits for it: another node holds it.
    const pid_t holder = HoldAndChange(10, Record(10), 1500);
    ASSERT_GT(holder, 0);
    ShellRun set;
    std::thread run([&] { set = Sh("VORNEX_LOG=\"$PWD/vornex.log\" \"$V\" users set --where \"Security>=0\" Comment=rotated"); });
    for (int i = 0; i < 100 && Count(fs::exists(history) ? vtest::FileBytes(history) : std::string(), "\n") == 0; ++i)
        usleep(10000);
    usleep(100000);  // saves before the held record are all in
    fs::rename(history, history + ".1");
    fs::rename(log, log + ".1");
    int status = 0;
    waitpid(holder, &status, 0);
    run.join();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(set.Code, 0) << set.Err;
    EXPECT_EQ(set.Err, "");
    const std::string old_history = vtest::FileBytes(history + ".1"), new_history = vtest::FileBytes(history);
    const std::size_t before = Count(old_history, "\n"), after = Count(new_history, "\n");
    EXPECT_GE(before, 1u) << old_history;
    EXPECT_GE(after, 1u) << new_history;
    EXPECT_EQ(before + after, Count(set.Out, "-> \"rotated\"")) << set.Out;  // one entry a saved user
    const std::string old_log = vtest::FileBytes(log + ".1"), new_log = vtest::FileBytes(log);
    EXPECT_NE(old_log.find("saved user 9 "), std::string::npos) << old_log;
    EXPECT_EQ(old_log.find("saved user 10 "), std::string::npos) << old_log;
    EXPECT_EQ(new_log.find("saved user 9 "), std::string::npos) << new_log;
    EXPECT_EQ(Count(new_history, "\n"), Count(new_log, "saved user ")) << new_log;
    EXPECT_NE(new_log.find("saved user 10 "), std::string::npos) << new_log;
    EXPECT_NE(new_log.find("saved user 19 "), std::string::npos) << new_log;
    struct stat st {};
    ASSERT_EQ(stat(history.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the new history is made as the first one was";
}
