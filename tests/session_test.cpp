// The opened base: the tool's command runs on its own Session and leaves the door's screen
// state alone, reading the control file once; the one walk in blocks; the history on its
// file interface, naming who saved and by which command; each Session dated by its machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "editor/editor_state.h"
#include "editor/startup.h"
#include "editor_fixture.h"
#include "host/host.h"
#include "dos/dosfile.h"
#include "pc/machine.h"
#include "setup/door_records.h"
#include "text/text.h"
#include "users/journal.h"
#include "users/session.h"

using editor::Editor;
namespace fs = std::filesystem;

namespace {

// The history's file as a test sees it: the lines appended, and a failure when asked.
struct MemoryJournalFiles final : users::JournalFiles {
    std::vector<std::string> Appended;
    std::string OpenedPath;
    bool Fails = false;
    bool open = false;
    bool Open(const std::string& host_path, std::string& error) override
    {
        OpenedPath = host_path;
        if (Fails) {
            error = "no room";
            return false;
        }
        open = true;
        return true;
    }
    bool IsOpen() const override { return open; }
    void Close() override { open = false; }
    bool Append(std::string_view line, std::string& error) override
    {
        if (Fails) {
            error = "no room";
            return false;
        }
        Appended.emplace_back(line);
        return true;
    }
    std::unique_ptr<Lines> Read(const std::string&, std::string& error) override
    {
        error = "not kept";
        return nullptr;
    }
};

struct SessionTest : ::testing::Test, vtest::EditorFixture {
    // A Session of the fixture's base as the tool opens one, its history in memory.
    users::Session Open(std::unique_ptr<MemoryJournalFiles> journal, std::string who = "tester", int node = 0)
    {
        users::SessionOptions options;
        options.Control = users::ReadControlSettings(users::ControlFileOf(pc.Proc()));
        options.CenturiesSet = true;
        options.Who = std::move(who);
        options.Node = node;
        options.Warn = [this](const std::string& line) { warnings.push_back(line); };
        return users::Session(pc, std::move(options), std::move(journal));
    }
    std::vector<std::string> warnings;
};

TEST_F(SessionTest, ACommandOfTheToolLeavesTheDoorsScreenStateAsItIs)
{
    Editor().CurrentUserNumber = 7;
    Editor().CurrentUser = editor::Base().Read(7);
    Editor().UserCount = 40;
    Editor().IsNewUser = true;
    Editor().RecordChanged = true;
    const users::UserRecord shown = Editor().CurrentUser;
    for (const std::vector<std::string>& command : {std::vector<std::string>{"set", "3", "Security=99"},
                                                     std::vector<std::string>{"add", "Quite New"}, std::vector<std::string>{"show", "5"}}) {
        const vtest::CommandRun result = vtest::Users(command);
        ASSERT_EQ(result.Code, 0) << command[0] << ": " << result.Err;
        EXPECT_EQ(Editor().CurrentUserNumber, 7) << command[0];
        EXPECT_EQ(std::memcmp(&Editor().CurrentUser, &shown, sizeof shown), 0) << command[0];
        EXPECT_EQ(Editor().UserCount, 40) << command[0];
        EXPECT_TRUE(Editor().IsNewUser) << command[0];
        EXPECT_TRUE(Editor().RecordChanged) << command[0];
    }
    EXPECT_EQ(editor::Base().Read(3).Security.Get(), 99);
}

TEST_F(SessionTest, TheWalkGivesEachRecordOnceInBlocksAndStopsWhereAsked)
{
    const users::Session& base = editor::Base();
    const struct {
        std::uint32_t first, end, block;
        int stop_after;  // blocks; 0: never
        std::vector<std::uint32_t> firsts;
    } cases[] = {
        {0, 40, 16, 0, {0, 16, 32}},
        {5, 30, 8, 0, {5, 13, 21, 29}},
        {38, UINT32_MAX, 8, 0, {38}},  // past the end of the file: its records only
        {0, 40, 40, 0, {0}},
        {0, 40, 7, 2, {0, 7}},
        {40, UINT32_MAX, 8, 0, {}},
        {12, 12, 8, 0, {}},
        {0, 3, 0, 0, {0, 1, 2}},  // no block size: one record at a time
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> firsts, numbers;
        int blocks = 0;
        base.Walk(c.first, c.end, c.block, [&](std::uint32_t first, std::span<const users::UserRecord> records) {
            firsts.push_back(first);
            EXPECT_LE(records.size(), std::max(c.block, 1u));
            for (std::uint32_t i = 0; i < records.size(); ++i) {
                numbers.push_back(first + i);
                const users::UserRecord alone = base.Read(first + i);
                EXPECT_EQ(std::memcmp(&records[i], &alone, sizeof alone), 0) << "record " << first + i;
            }
            return ++blocks != c.stop_after;
        });
        EXPECT_EQ(firsts, c.firsts) << c.first << " to " << c.end << " by " << c.block;
        const std::uint32_t last = c.stop_after != 0 ? c.first + c.block * static_cast<std::uint32_t>(c.stop_after) : std::min(c.end, 40u);
        std::vector<std::uint32_t> expected;
        for (std::uint32_t n = c.first; n < last; ++n)
            expected.push_back(n);
        EXPECT_EQ(numbers, expected) << c.first << " to " << c.end << " by " << c.block;
    }
}

// Beside each block the walk reads the index entries and the extension records of the same
// numbers, as far as each file holds them or its caller counted them, and nothing of a file
// not asked for.
TEST_F(SessionTest, TheWalkReadsTheIndexAndTheExtensionRecordsBesideEachBlock)
{
    fs::resize_file(dir.Path() / "RA/USERSIDX.BBS", 25 * sizeof(users::UserIndexRecord));
    fs::resize_file(dir.Path() / "RA/USERSXI.BBS", 33 * sizeof(users::UserExtRecord));
    const std::string index_bytes = UserFile("USERSIDX.BBS"), ext_bytes = UserFile("USERSXI.BBS");
    const struct {
        std::uint32_t first, end, block;
        bool index, ext;
        std::uint32_t index_counted, ext_counted;  // the callers' counts
    } cases[] = {
        {0, 40, 8, true, true, UINT32_MAX, UINT32_MAX},  // files shorter than the users
        {3, 40, 7, true, true, 20, 36},                  // counts that end before a file does, or after
        {0, 40, 16, false, true, UINT32_MAX, 30},
        {0, 40, 16, true, false, UINT32_MAX, UINT32_MAX},
        {24, 40, 4, true, true, 0, 33},
        {26, 40, 40, true, true, UINT32_MAX, UINT32_MAX},  // a block past the index's end
    };
    for (const auto& c : cases) {
        dos::DosFile users, index, ext;
        users.Open(editor::Base().Paths().Users, users::kUserRecordSize);
        index.Open(editor::Base().Paths().Index, users::kIndexRecordSize);
        ext.Open(editor::Base().Paths().Ext, users::kExtRecordSize);
        std::vector<users::UserRecord> room(c.block);
        const users::WalkBeside beside{{c.index ? &index : nullptr, c.index_counted}, {c.ext ? &ext : nullptr, c.ext_counted}};
        std::uint32_t next = c.first;
        users::WalkRecords(users, c.first, c.end, room, beside, [&](const users::UserBlock& block) {
            EXPECT_EQ(block.First, next);
            next += static_cast<std::uint32_t>(block.Users.size());
            const auto expected = [&](bool asked, std::uint32_t holds, std::uint32_t counted) {
                const std::uint32_t stop = std::min(holds, counted);
                return !asked || block.First >= stop ? 0 : std::min<std::size_t>(block.Users.size(), stop - block.First);
            };
            EXPECT_EQ(block.Entries.size(), expected(c.index, 25, c.index_counted)) << "block at " << block.First;
            EXPECT_EQ(block.Ext.size(), expected(c.ext, 33, c.ext_counted)) << "block at " << block.First;
            for (std::size_t i = 0; i < block.Entries.size(); ++i)
                EXPECT_EQ(std::memcmp(&block.Entries[i], index_bytes.data() + (block.First + i) * sizeof(users::UserIndexRecord), sizeof(users::UserIndexRecord)), 0)
                    << "entry " << block.First + i;
            for (std::size_t i = 0; i < block.Ext.size(); ++i)
                EXPECT_EQ(std::memcmp(&block.Ext[i], ext_bytes.data() + (block.First + i) * sizeof(users::UserExtRecord), sizeof(users::UserExtRecord)), 0)
                    << "extension record " << block.First + i;
            return true;
        });
        EXPECT_EQ(next, std::min(c.end, 40u)) << c.first << " by " << c.block;
        users.Close();
        index.Close();
        ext.Close();
    }
    // The Session's walk with the same files: in blocks of kWalkBlock, one for this base.
    dos::DosFile index;
    index.Open(editor::Base().Paths().Index, users::kIndexRecordSize);
    int blocks = 0;
    editor::Base().Walk(5, UINT32_MAX, {.Index = {&index}}, [&](const users::UserBlock& block) {
        ++blocks;
        EXPECT_EQ(block.First, 5u);
        EXPECT_EQ(block.Users.size(), 35u);
        EXPECT_EQ(block.Entries.size(), 20u);
        EXPECT_TRUE(block.Ext.empty());
        return true;
    });
    EXPECT_EQ(blocks, 1);
    index.Close();
}

TEST_F(SessionTest, RaversionIsNotedOnlyWhereItDiffersFromConfigRasWord)
{
    std::vector<std::string> notes;
    const auto opened = [&](const std::string& control, const std::string& option = {}) {
        dir.Write("VORNEX.CTL", control);
        notes.clear();
        users::SessionOptions options;
        options.Control = users::ReadControlSettings(users::ControlFileOf(pc.Proc()));
        options.RaVersion = option;
        options.Note = [&notes](const std::string& line) { notes.push_back(line); };
        return users::Session(pc, std::move(options), std::make_unique<MemoryJournalFiles>()).Version();
    };
    EXPECT_EQ(opened("RAVERSION 2.00\r\n"), users::RaVersion::V200);
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_EQ(opened(""), users::RaVersion::V200);
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_EQ(opened("RAVERSION 2.50\r\n"), users::RaVersion::V250);
    EXPECT_EQ(notes, std::vector<std::string>{"RemoteAccess 2.50 as RAVERSION says, though CONFIG.RA's version word is $0200"});
    // --ra-version wins over the control file's line.
    EXPECT_EQ(opened("RAVERSION 2.50\r\n", "2.00"), users::RaVersion::V200);
    EXPECT_EQ(notes, std::vector<std::string>{});
}

TEST_F(SessionTest, EverySaveIsToldToTheHistoryAsMadeByWhomAndByWhichCommand)
{
    pc.Proc().SetEnv("VORNEX_HISTORY", dir.Str() + "/saves.history");
    auto journal = std::make_unique<MemoryJournalFiles>();
    MemoryJournalFiles& seen = *journal;
    users::Session base = Open(std::move(journal));
    const users::UserRecord opened = base.Read(4);
    users::UserRecord edited = opened;
    edited.Security = 321;
    (void)base.SaveEdit(4, opened, edited, users::UserExtRecord{}, "set");
    users::UserRecord added = base.NewUser(40);
    added.Name = "Journal Person";
    ASSERT_EQ(base.AppendEdit(base.NewUser(40), added, 40, "add"), 40);
    ASSERT_EQ(seen.Appended.size(), 2u);
    EXPECT_EQ(seen.OpenedPath, dir.Str() + "/saves.history");
    users::HistoryEntry entry;
    ASSERT_TRUE(users::ParseHistoryLine(seen.Appended[0], entry)) << seen.Appended[0];
    EXPECT_EQ(entry.Who, "tester");
    EXPECT_EQ(entry.Command, "set");
    EXPECT_EQ(entry.Record, 4u);
    EXPECT_EQ(entry.After.Security.Get(), 321);
    ASSERT_TRUE(users::ParseHistoryLine(seen.Appended[1], entry)) << seen.Appended[1];
    EXPECT_EQ(entry.Command, "add");
    EXPECT_TRUE(entry.Added);
    EXPECT_EQ(entry.Name, "Journal Person");
    EXPECT_EQ(warnings, std::vector<std::string>{});
}

TEST_F(SessionTest, TheHistoryNamesTheNodeAndNameItsSessionWasOpenedWithNotTheMachinesCaller)
{
    setup::Caller().FirstName = "JOHN";
    setup::Caller().LastName = "SMITH";
    setup::Caller().NodeNumber = 2;
    pc.Proc().SetEnv("VORNEX_HISTORY", dir.Str() + "/node%N.history");
    auto journal = std::make_unique<MemoryJournalFiles>();
    MemoryJournalFiles& seen = *journal;
    users::Session base = Open(std::move(journal), "MARY ANN", 7);
    const users::UserRecord opened = base.Read(4);
    users::UserRecord edited = opened;
    edited.Security = 55;
    (void)base.SaveEdit(4, opened, edited, users::UserExtRecord{}, "edit screen");
    base.History().RecordNodeClear(users::SavedBy{base.Who(), "nodes clear"}, 3, users::NodeRecord{});
    EXPECT_EQ(seen.OpenedPath, dir.Str() + "/node7.history");
    EXPECT_EQ(base.History().Setting(), dir.Str() + "/node7.history");
    ASSERT_EQ(seen.Appended.size(), 2u);
    for (const std::string& line : seen.Appended) {
        users::HistoryEntry entry;
        ASSERT_TRUE(users::ParseHistoryLine(line, entry)) << line;
        EXPECT_EQ(entry.Node, 7) << line;
        EXPECT_EQ(entry.Who, "MARY ANN") << line;
    }
}

TEST_F(SessionTest, AHistoryThatCannotBeWrittenIsToldOnceAndTheSavesGoOn)
{
    pc.Proc().SetEnv("VORNEX_HISTORY", dir.Str() + "/saves.history");
    auto journal = std::make_unique<MemoryJournalFiles>();
    journal->Fails = true;
    users::Session base = Open(std::move(journal));
    for (const std::uint16_t security : {std::uint16_t{11}, std::uint16_t{12}, std::uint16_t{13}}) {
        const users::UserRecord opened = base.Read(2);
        users::UserRecord edited = opened;
        edited.Security = security;
        (void)base.SaveEdit(2, opened, edited, users::UserExtRecord{}, "set");
        EXPECT_EQ(base.Read(2).Security.Get(), security);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"history " + dir.Str() + "/saves.history: no room; saves go on without it"});
}

TEST_F(SessionTest, NoHistoryNamedIsNoFileOpened)
{
    auto journal = std::make_unique<MemoryJournalFiles>();
    MemoryJournalFiles& seen = *journal;
    users::Session base = Open(std::move(journal));
    const users::UserRecord opened = base.Read(2);
    users::UserRecord edited = opened;
    edited.Security = 77;
    (void)base.SaveEdit(2, opened, edited, users::UserExtRecord{}, "set");
    EXPECT_EQ(seen.OpenedPath, "");
    EXPECT_EQ(seen.Appended, std::vector<std::string>{});
    EXPECT_EQ(warnings, std::vector<std::string>{});
}

TEST_F(SessionTest, AMendOfTheIndexChangesNoUserAndIsNoEntryOfTheHistory)
{
    pc.Proc().SetEnv("VORNEX_HISTORY", dir.Str() + "/saves.history");
    auto journal = std::make_unique<MemoryJournalFiles>();
    MemoryJournalFiles& seen = *journal;
    users::Session base = Open(std::move(journal));
    // A crash between the writes of a save: record 5's index entry zeros, the last
    // extension record gone.
    std::string index = UserFile("USERSIDX.BBS");
    index.replace(5 * sizeof(users::UserIndexRecord), sizeof(users::UserIndexRecord), sizeof(users::UserIndexRecord), '\0');
    dir.Write("RA/USERSIDX.BBS", index);
    const std::string ext = UserFile("USERSXI.BBS");
    dir.Write("RA/USERSXI.BBS", ext.substr(0, ext.size() - sizeof(users::UserExtRecord)));
    const std::string records = UserFile("USERS.BBS");
    EXPECT_EQ(base.MendIndexAndExt().size(), 2u);
    EXPECT_EQ(base.MendIndexAndExtOf(5), std::vector<std::string>{}) << "nothing left to mend";
    EXPECT_EQ(UserFile("USERSXI.BBS").size(), ext.size());
    EXPECT_NE(UserFile("USERSIDX.BBS"), index);
    EXPECT_EQ(UserFile("USERS.BBS"), records) << "the users as they were";
    EXPECT_EQ(seen.Appended, std::vector<std::string>{});
    // The same for the mend of the one record a write is about to touch.
    dir.Write("RA/USERSIDX.BBS", index);
    EXPECT_EQ(base.MendIndexAndExtOf(5).size(), 1u);
    EXPECT_EQ(UserFile("USERS.BBS"), records);
    EXPECT_EQ(seen.Appended, std::vector<std::string>{});
}

// The fixture's drive, counting the opens of control files.
class CountingDrive final : public dos::Drive {
public:
    explicit CountingDrive(dos::Drive& real) : real_(real) {}
    dos::Opened Open(const std::string& host_path, dos::Access access) override
    {
        if (text::UpperCase(host_path).ends_with(".CTL"))
            ++ControlOpens;
        return real_.Open(host_path, access);
    }
    dos::Entry Look(const std::string& host_path, bool follow) override { return real_.Look(host_path, follow); }
    bool List(const std::string& folder, const std::function<bool(std::string_view)>& each) override { return real_.List(folder, each); }
    std::uint64_t Calls() const override { return real_.Calls(); }
    int ControlOpens = 0;

private:
    dos::Drive& real_;
};

TEST_F(SessionTest, TheToolReadsTheControlFileOnceForTheLogAndTheBase)
{
    dir.Write("VORNEX.CTL", "LOGFILE " + dir.Str() + "/tool.log\r\nUSA\r\n");
    for (const std::vector<std::string>& command : {std::vector<std::string>{"show", "3"}, std::vector<std::string>{"set", "3", "Security=98"}}) {
        CountingDrive counting(drive);
        const dos::DriveScope counted(pc.Dos(), counting);
        const vtest::CommandRun result = vtest::Users(command);
        ASSERT_EQ(result.Code, 0) << command[0] << ": " << result.Err;
        EXPECT_EQ(counting.ControlOpens, 1) << command[0];
    }
    EXPECT_NE(dir.Read("tool.log").find("saved user 3"), std::string::npos) << "LOGFILE is the log";
}

// A 2.6x base, whose saves set the century of a two-digit year by today's date.
struct SessionClockTest : ::testing::Test, vtest::EditorFixture {
    SessionClockTest() : EditorFixture(40, "2.62") {}
};

TEST_F(SessionClockTest, EachSessionDatesItsSavesByTheClockOfItsOwnMachine)
{
    // Two machines over the one base, their calendars 59 years apart; the first is bound.
    Clock().SetDate({2026, 6, 15});
    host::HostMachine later(pc.Proc(), std::make_unique<pc::TestClock>(pc::TimeOfDay{12, 0, 0, 0}, pc::Date{2085, 6, 15}));
    pc.Proc().SetEnv("VORNEX_HISTORY", dir.Str() + "/saves.history");
    later.Proc().SetEnv("VORNEX_HISTORY", dir.Str() + "/later.history");
    const auto open = [](pc::Machine& machine, std::unique_ptr<MemoryJournalFiles> journal) {
        users::SessionOptions options;
        options.Control = users::ReadControlSettings(users::ControlFileOf(machine.Proc()));
        options.Who = "tester";
        return users::Session(machine, std::move(options), std::move(journal));  // centuries by the two-digit rule
    };
    auto now_journal = std::make_unique<MemoryJournalFiles>();
    auto later_journal = std::make_unique<MemoryJournalFiles>();
    MemoryJournalFiles& now_seen = *now_journal;
    MemoryJournalFiles& later_seen = *later_journal;
    users::Session now = open(pc, std::move(now_journal));
    users::Session then = open(later, std::move(later_journal));
    EXPECT_EQ(now.Today().Year, 2026);
    EXPECT_EQ(then.Today().Year, 2085);
    // Year 30 is nearest 2026 as 2030, and nearest 2085 as 2130.
    const struct {
        users::Session& base;
        std::uint32_t n;
        std::string_view century;
        MemoryJournalFiles& journal;
        pc::Date day;
    } cases[] = {{now, 3, "20", now_seen, {2026, 6, 15}}, {then, 4, "21", later_seen, {2085, 6, 15}}};
    for (const auto& c : cases) {
        const users::UserRecord opened = c.base.Read(c.n);
        users::UserRecord edited = opened;
        edited.LastDate = "01-01-30";
        (void)c.base.SaveEdit(c.n, opened, edited, users::UserExtRecord{}, "set");
        const users::UserRecord saved = c.base.Read(c.n);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(saved.LastDateCentury.data() + 1), 2), c.century) << "user " << c.n;
        ASSERT_EQ(c.journal.Appended.size(), 1u) << "user " << c.n;
        users::HistoryEntry entry;
        ASSERT_TRUE(users::ParseHistoryLine(c.journal.Appended[0], entry));
        EXPECT_EQ(pc::DateOf(entry.Time), c.day) << "user " << c.n;
    }
}

// The names of a page of the door's session from record `first`, and the records the file
// held as the page was read.
struct Page {
    std::uint32_t all = 0;
    std::vector<std::string> names;
};
Page ReadPage(std::uint32_t first)
{
    std::vector<users::UserRecord> block(19);
    Page page;
    page.all = editor::Base().WalkPage(first, users::kMaxUsers, block, [&page](std::uint32_t, std::span<const users::UserRecord> read) {
        for (const users::UserRecord& user : read)
            page.names.emplace_back(user.Name.View());
        return false;
    });
    return page;
}

// The bytes of records of users named `names`.
std::string Records(const std::vector<const char*>& names)
{
    std::string bytes;
    for (const char* name : names) {
        users::UserRecord user{};
        user.Name = name;
        const std::span<const std::uint8_t> record = users::BytesOf(user);
        bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    return bytes;
}

// `bytes` written into the file at `offset`, the file kept as it is around them.
void WriteInPlace(const fs::path& file, std::uint64_t offset, const std::string& bytes)
{
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// USERS.BBS stays open from page to page, and each page reads the file its path names now,
// every record fresh: whatever another node or the BBS did between two pages is seen.
TEST_F(SessionTest, APageReadsTheRecordsOfTheFileItsPathNamesNow)
{
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    const struct {
        const char* what;
        std::function<void()> change;
        std::uint32_t first;
        Page shown;
    } rows[] = {
        {"a record written in place", [&] { WriteInPlace(users, 1016, Records({"Written In Place"})); }, 1, {40, {"Written In Place"}}},
        {"an append in place", [&] { std::ofstream(users, std::ios::binary | std::ios::app) << Records({"Appended Here"}); }, 40, {41, {"Appended Here"}}},
        {"a new file renamed over it",
         [&] {
             dir.Write("RA/USERS.NEW", Records({"New Zero", "New One", "New Two"}));
             fs::rename(dir.Path() / "RA" / "USERS.NEW", users);
         },
         0, {3, {"New Zero", "New One", "New Two"}}},
        {"renamed away, and a new file in its place",
         [&] {
             fs::rename(users, dir.Path() / "RA" / "USERS.OLD");
             dir.Write("RA/USERS.BBS", Records({"Put Zero", "Put One"}));
         },
         0, {2, {"Put Zero", "Put One"}}},
        {"cut in place", [&] { fs::resize_file(users, 1016); }, 0, {1, {"Put Zero"}}},
    };
    for (const auto& row : rows) {
        (void)ReadPage(0);  // the page before: the file open
        row.change();
        Page page = ReadPage(row.first);
        EXPECT_EQ(page.all, row.shown.all) << row.what;
        page.names.resize(std::min(page.names.size(), row.shown.names.size()));  // the page begins with them
        EXPECT_EQ(page.names, row.shown.names) << row.what;
    }
    // Gone: the run ends with the DOS error, as a page read always ended it.
    fs::remove(users);
    try {
        (void)ReadPage(0);
        FAIL() << "no halt";
    } catch (const dos::Halt& halt) {
        EXPECT_EQ(halt.ExitCode, dos::FileNotFound);
        EXPECT_NE(halt.Message.find("USERS.BBS"), std::string::npos) << halt.Message;
    }
}

// The host calls of reading the page from record 0, and what it showed.
std::uint64_t PageCalls(Page* shown = nullptr)
{
    const std::uint64_t before = dos::HostFileCalls();
    const Page page = ReadPage(0);
    if (shown != nullptr)
        *shown = page;
    return dos::HostFileCalls() - before;
}

// USERS.BBS kept open by a page, unchanged for over two seconds, and seen named by its path
// since: settled.
void SettlePage()
{
    (void)ReadPage(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    (void)ReadPage(0);
}

// A page of a file that stays as it was asks the host one look at the open file and one
// read; after a change the path is looked at too, and for a file changed only just now on
// every page (a change to come may share the time of the last).
TEST_F(SessionTest, APageOfAnUnchangedFileIsOneLookAndOneRead)
{
    (void)ReadPage(0);
    EXPECT_EQ(PageCalls(), 3u) << "changed just now: the open file, its path, the read";
    SettlePage();
    EXPECT_EQ(PageCalls(), 2u) << "settled: the open file and the read";
    EXPECT_EQ(PageCalls(), 2u);
    WriteInPlace(dir.Path() / "RA" / "USERS.BBS", 0, Records({"Written Since"}));
    Page page;
    EXPECT_EQ(PageCalls(&page), 3u) << "written: its path looked at again";
    EXPECT_EQ(page.names.at(0), "Written Since");
    EXPECT_EQ(PageCalls(), 3u) << "changed just now";
}

// Another file put where a settled page's file was is seen on the next page: the open
// file's status tells it (no name left, or a status time of its own), the old one is
// closed and the path opened again.
void ExpectReplacementSeen(const fs::path& folder, const std::function<void()>& replace, std::uint64_t calls)
{
    SettlePage();
    replace();
    Page page;
    EXPECT_EQ(PageCalls(&page), calls);
    EXPECT_EQ(page.all, 2u);
    EXPECT_EQ(page.names, (std::vector<std::string>{"Put Zero", "Put One"}));
    EXPECT_EQ(fs::file_size(folder / "USERS.BBS"), 2u * 1016u);
}

TEST_F(SessionTest, AFileRenamedOverTheFileOfASettledPageIsRead)
{
    const fs::path folder = dir.Path() / "RA";
    ExpectReplacementSeen(
        folder,
        [&] {
            dir.Write("RA/USERS.NEW", Records({"Put Zero", "Put One"}));
            fs::rename(folder / "USERS.NEW", folder / "USERS.BBS");
        },
        5u);  // the open file's look (no name left), its close, the open, its size, the read
}

TEST_F(SessionTest, AFilePutInThePlaceOfTheFileOfASettledPageIsRead)
{
    const fs::path folder = dir.Path() / "RA";
    ExpectReplacementSeen(
        folder,
        [&] {
            fs::rename(folder / "USERS.BBS", folder / "USERS.OLD");
            dir.Write("RA/USERS.BBS", Records({"Put Zero", "Put One"}));
        },
        6u);  // the open file's look (a new status time), its path's, the close, the open, its size, the read
}

}  // namespace
