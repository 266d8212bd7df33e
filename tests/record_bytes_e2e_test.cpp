// The bytes `vornex users` leaves on disk, read back from the files as the BBS reads them:
// the index checksums over the upper-cased name, a text cut to its field's room with the
// next field untouched, numbers as long as their prompts, flags and times, the 2.50
// plain-text password whole, the two-digit-year window of --where, a history line whose
// checksum fails is no entry, a repair user by user, and a save that waits for one file's
// lock holds none in the others.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixture.h"
#include "index_crc.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = 1016;  // a USERS.BBS record
constexpr std::size_t kIndexRecord = 8;  // a USERSIDX.BBS record: the name's CRC, the handle's

using vtest::IndexCrc;

std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

struct ToolRun {
    int Code = -1;
    std::string Out, Err;
};

// A sample board of `version` and the real program, run as a script runs it.
class Board {
public:
    explicit Board(const std::string& version = "2.00", int users = 10)
    {
        const std::string command = std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users " + std::to_string(users) +
                                    " --ra " + version + " >/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("make-sample-bbs failed");
        // Beside no control file but its own.
        fs::create_directories(dir.Path() / "bin");
        fs::copy_file(fs::path(VORNEX_BUILD_DIR) / "vornex", dir.Path() / "bin" / "vornex");
    }

    // `vornex users WORDS`, with `input` on stdin; stdout and stderr go through files, so
    // that neither can fill up while the other is read.
    ToolRun Users(const std::vector<std::string>& words, const std::string& input = {}, const std::string& history = {}) const
    {
        return Finish(Start(words, input, history));
    }
    // The same, started: Finish waits for it.
    pid_t Start(const std::vector<std::string>& words, const std::string& input = {}, const std::string& history = {}) const
    {
        dir.Write(".in", input);
        const std::string out = dir.Str() + "/.out", err = dir.Str() + "/.err", in = dir.Str() + "/.in";
        const pid_t pid = fork();
        if (pid == 0) {
            const int in_fd = open(in.c_str(), O_RDONLY);
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
                chdir(dir.Str().c_str()) != 0)
                _exit(126);
            std::vector<std::string> args = {(dir.Path() / "bin" / "vornex").string(), "users"};
            args.insert(args.end(), words.begin(), words.end());
            std::vector<std::string> env = {"VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
            if (!history.empty())
                env.push_back("VORNEX_HISTORY=" + history);
            std::vector<char*> argv, envp;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }
    ToolRun Finish(pid_t pid) const
    {
        int status = 0;
        waitpid(pid, &status, 0);
        ToolRun run;
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.Out = dir.Read(".out");
        run.Err = dir.Read(".err");
        return run;
    }

    std::string UsersBbs() const { return dir.Read("RA/USERS.BBS"); }
    std::string Record(std::uint32_t n) const { return UsersBbs().substr(n * kRecord, kRecord); }
    std::string IndexEntry(std::uint32_t n) const { return dir.Read("RA/USERSIDX.BBS").substr(n * kIndexRecord, kIndexRecord); }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(UsersBbs().size() / kRecord); }

    vtest::ScratchDir dir;
};

// A string[N] at `at` of a record: its length byte and its text.
std::string PascalText(const std::string& record, std::size_t at)
{
    return record.substr(at + 1, static_cast<std::uint8_t>(record[at]));
}

TEST(RecordBytes, TheIndexHoldsTheChecksumsOfTheNameAndHandleInUpperCase)
{
    Board board;
    // Every letter a to z, and the characters either side of both letter ranges, which
    // stay as they are.
    struct Case {
        const char* name;
        const char* handle;
    };
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"Zuzana Zizkova", "lazy z"},
        {"Odd `{|}~ @[\\]^ Chars", "`az{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun added = board.Users({"add", c.name, std::string("Handle=") + c.handle});
        ASSERT_EQ(added.Code, 0) << added.Err;
        const std::uint32_t n = board.Count() - 1;
        const std::string entry = board.IndexEntry(n);
        ASSERT_EQ(entry.size(), kIndexRecord);
        EXPECT_EQ(LittleEndian32(entry, 0), IndexCrc(c.name));
        EXPECT_EQ(LittleEndian32(entry, 4), IndexCrc(c.handle));
        // The same through a save of an existing user.
        const ToolRun set = board.Users({"set", "3", std::string("Name=") + c.name + " Two", std::string("Handle=") + c.handle + "z"});
        ASSERT_EQ(set.Code, 0) << set.Err;
        EXPECT_EQ(LittleEndian32(board.IndexEntry(3), 0), IndexCrc(std::string(c.name) + " Two"));
        EXPECT_EQ(LittleEndian32(board.IndexEntry(3), 4), IndexCrc(std::string(c.handle) + "z"));
    }
    // The tool finds no fault in what it wrote.
    const ToolRun check = board.Users({"check"});
    EXPECT_EQ(check.Code, 0) << check.Out << check.Err;
}

TEST(RecordBytes, ATextLongerThanItsFieldIsCutAndTheNextFieldKeepsItsBytes)
{
    Board board;
    // Each text field: where it is, its room, and the field after it.
    struct Field {
        const char* name;
        std::size_t at;
        std::size_t room;
    };
    const Field fields[] = {
        {"Name", 0, 35},          {"Location", 36, 25},    {"Organisation", 62, 50}, {"Address1", 113, 50},
        {"Address2", 164, 50},    {"Address3", 215, 50},   {"Handle", 266, 35},      {"Comment", 302, 80},
        {"DataPhone", 387, 15},   {"VoicePhone", 403, 15}, {"ForwardTo", 917, 35},
    };
    for (const Field& f : fields) {
        // The comment's prompt takes 135 characters, more than its field holds.
        for (const std::size_t given : {f.room, f.room + 1, std::size_t{135}}) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(given) + " characters");
            std::string text;
            for (std::size_t i = 0; i < given; ++i)
                text += static_cast<char>('a' + i % 26);
            const std::string before = board.Record(3);
            const ToolRun set = board.Users({"set", "3", std::string(f.name) + "=" + text, "--force"});
            ASSERT_EQ(set.Code, 0) << set.Err;
            const std::string after = board.Record(3);
            EXPECT_EQ(static_cast<std::uint8_t>(after[f.at]), std::min(given, f.room));
            EXPECT_EQ(PascalText(after, f.at), text.substr(0, f.room));
            // Not one byte past the field: the next field (the comment's: PasswordCrc) as it was.
            EXPECT_EQ(after.substr(f.at + 1 + f.room), before.substr(f.at + 1 + f.room));
            EXPECT_EQ(after.substr(0, f.at), before.substr(0, f.at));
        }
    }
    // Without --force the tool says how much fits, and writes nothing.
    const std::string before = board.UsersBbs();
    const ToolRun refused = board.Users({"set", "3", "Comment=" + std::string(81, 'c')});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_NE(refused.Err.find("Comment: at most 80 characters (81 given); --force cuts it as the edit screen does"), std::string::npos)
        << refused.Err;
    EXPECT_EQ(board.UsersBbs(), before);
}

TEST(RecordBytes, APlainTextPasswordOf250KeepsEveryCharacterItsFieldHolds)
{
    constexpr std::size_t kPasswordCrc = 383, kPlainPassword = 969;
    Board board("2.50");  // SavePasswords set
    for (const std::string password : {"abcdefgh", "abcdefghijklmn", "abcdefghijklmno"}) {
        SCOPED_TRACE(password);
        const ToolRun run = board.Users({"passwd", "3", "--stdin"}, password + "\n");
        ASSERT_EQ(run.Code, 0) << run.Err;
        const std::string record = board.Record(3);
        std::string upper = password;
        for (char& c : upper)
            c = static_cast<char>(c - 'a' + 'A');
        EXPECT_EQ(PascalText(record, kPlainPassword), upper);
        EXPECT_EQ(record.substr(kPlainPassword + 1 + password.size(), 15 - password.size()), std::string(15 - password.size(), '\0'));
        EXPECT_EQ(LittleEndian32(record, kPasswordCrc), IndexCrc(password));
    }
    // One more than the field holds is refused whole.
    const std::string before = board.UsersBbs();
    const ToolRun refused = board.Users({"passwd", "3", "--stdin"}, "abcdefghijklmnop\n");
    EXPECT_EQ(refused.Code, 1);
    EXPECT_NE(refused.Err.find("at most 15 characters"), std::string::npos) << refused.Err;
    EXPECT_EQ(board.UsersBbs(), before);

    // On 2.00 those bytes are free, and the password is its checksum only.
    Board old_base("2.00");
    const std::string old_before = old_base.Record(3);
    ASSERT_EQ(old_base.Users({"passwd", "3", "--stdin"}, "abcdefghijklmno\n").Code, 0);
    const std::string old_after = old_base.Record(3);
    EXPECT_EQ(old_after.substr(kPlainPassword - 1), old_before.substr(kPlainPassword - 1));
    EXPECT_EQ(LittleEndian32(old_after, kPasswordCrc), IndexCrc("ABCDEFGHIJKLMNO"));
}

TEST(RecordBytes, ATwoDigitYearIsTakenInTheHundredYearsThatEndNextYear)
{
    Board board;
    const auto year_now = [] {
        const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
        return static_cast<int>(today.year());
    };
    const int year = year_now();
    const auto two = [](int y) {
        const std::string digits = std::to_string(y % 100 + 100);
        return digits.substr(1);
    };
    // Next year's YY is next year; the YY after it is a hundred years back.
    ASSERT_EQ(board.Users({"set", "3", "LastDate=01-01-" + two(year + 1)}).Code, 0);
    ASSERT_EQ(board.Users({"set", "5", "LastDate=12-31-" + two(year + 2)}).Code, 0);
    struct Case {
        std::string where;
        const char* chosen;
    };
    const Case cases[] = {
        {"LastDate=01-01-" + std::to_string(year + 1), "Number\n3\n"},
        {"LastDate=12-31-" + std::to_string(year + 2 - 100), "Number\n5\n"},
        {"LastDate>" + std::to_string(year) + "-12-31", "Number\n3\n"},
        {"LastDate<" + std::to_string(year + 3 - 100) + "-01-01", "Number\n5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const ToolRun run = board.Users({"list", "--format", "csv", "--fields", "Number", "--where", c.where});
        ASSERT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, c.chosen);
    }
    if (year_now() != year)
        GTEST_SKIP() << "the year turned during the test";
}

TEST(RecordBytes, AHistoryLineWhoseChecksumFailsIsNoEntry)
{
    Board board;
    const std::string history = board.dir.Str() + "/saves.history";
    ASSERT_EQ(board.Users({"set", "3", "Security=77"}, {}, history).Code, 0);
    const std::string line = board.dir.Read("saves.history");
    ASSERT_NE(line.find(" Security=2800:4d00 "), std::string::npos) << line;
    const ToolRun whole = board.Users({"history", "3"}, {}, history);
    ASSERT_EQ(whole.Code, 0) << whole.Err;
    EXPECT_NE(whole.Out.find("user 3 Linda Olsen: Security 40 -> 77"), std::string::npos) << whole.Out;

    // The same line with one value changed and its checksum kept, as a forger or a bad
    // sector would leave it: passed over and named, never shown or undone.
    std::string altered = line;
    altered.replace(altered.find(":4d00 "), 6, ":ff00 ");
    board.dir.Write("saves.history", altered);
    const ToolRun listed = board.Users({"history", "3"}, {}, history);
    EXPECT_EQ(listed.Code, 1) << listed.Out;
    EXPECT_EQ(listed.Out.find("Security"), std::string::npos) << listed.Out;
    EXPECT_NE(listed.Err.find("entry at byte 0: not an entry, skipped"), std::string::npos) << listed.Err;
    const std::string before = board.UsersBbs();
    const ToolRun undo = board.Users({"undo", "1"}, {}, history);
    EXPECT_EQ(undo.Code, 2) << undo.Out;
    EXPECT_NE(undo.Err.find("undo: the history has no entry #1"), std::string::npos) << undo.Err;
    EXPECT_EQ(board.UsersBbs(), before);
}

TEST(RecordBytes, ANumberTakesAsManyCharactersAsItsPromptAndNoMore)
{
    Board board;
    // Each number field: its prompt's length, where it is and how many bytes it has.
    struct Prompt {
        const char* field;
        std::size_t length;
        std::size_t at;
        std::size_t size;
    };
    const Prompt prompts[] = {
        {"Credit", 10, 440, 4},           {"Pending", 10, 444, 4},        {"MessagesPosted", 6, 448, 2},    {"Security", 5, 450, 2},
        {"HighestMessageRead", 6, 452, 4}, {"NumberOfCalls", 5, 456, 4},  {"Uploads", 6, 460, 4},           {"Downloads", 6, 464, 4},
        {"UploadK", 6, 468, 4},            {"DownloadK", 6, 472, 4},      {"TodayK", 6, 476, 4},            {"TimeUsedToday", 4, 480, 2},
        {"ScreenLength", 3, 482, 2},       {"LastPasswordChange", 3, 484, 1}, {"Group", 5, 485, 2},         {"ScreenWidth", 5, 914, 1},
        {"Language", 3, 915, 1},           {"LastMessageArea", 5, 953, 2}, {"LastFileArea", 5, 955, 2},     {"LastFileGroup", 5, 958, 2},
        {"LastDobCheck", 3, 960, 1},       {"LastMessageGroup", 5, 966, 2},
    };
    for (const Prompt& p : prompts) {
        SCOPED_TRACE(p.field);
        // As many characters as the prompt takes: 0...01 is 1.
        const ToolRun fits = board.Users({"set", "3", std::string(p.field) + "=" + std::string(p.length - 1, '0') + "1"});
        ASSERT_EQ(fits.Code, 0) << fits.Err;
        const std::string record = board.Record(3);
        EXPECT_EQ(record.substr(p.at, p.size), std::string(1, '\1') + std::string(p.size - 1, '\0'));
        // One more is refused, and nothing is written.
        const std::string before = board.UsersBbs();
        const ToolRun refused = board.Users({"set", "3", std::string(p.field) + "=" + std::string(p.length, '0') + "2"});
        EXPECT_EQ(refused.Code, 1);
        EXPECT_NE(refused.Err.find(std::string(p.field) + ": at most " + std::to_string(p.length) + " characters, as its prompt takes"),
                  std::string::npos)
            << refused.Err;
        EXPECT_EQ(board.UsersBbs(), before);
    }
}

TEST(RecordBytes, FlagsTimesAndTheirRefusals)
{
    constexpr std::size_t kFlags = 436, kLastTime = 419;
    Board board;
    // Flag k of a set is bit k - 1; X or x sets it, - clears it.
    const ToolRun set = board.Users({"set", "3", "FlagsA=X-x----X", "FlagsB=--------", "FlagsC=XXXXXXXX", "FlagsD=-x------"});
    ASSERT_EQ(set.Code, 0) << set.Err;
    EXPECT_EQ(board.Record(3).substr(kFlags, 4), std::string("\x85\x00\xFF\x02", 4));
    // A time of day, with or without its colon.
    struct Time {
        const char* given;
        const char* stored;  // empty: refused
        const char* why;
    };
    const Time times[] = {
        {"23:59", "23:59", ""},        {"0000", "00:00", ""},
        {"24:00", "", "LastTime: 24:00 is not a time of day"}, {"12:60", "", "LastTime: 12:60 is not a time of day"},
        {"7:00", "", "LastTime: give a whole time, as 23:59"}, {"12-00", "", "LastTime: give a whole time, as 23:59"},
    };
    for (const Time& t : times) {
        SCOPED_TRACE(t.given);
        const std::string before = board.UsersBbs();
        const ToolRun run = board.Users({"set", "3", std::string("LastTime=") + t.given});
        if (std::string(t.stored).empty()) {
            EXPECT_EQ(run.Code, 1);
            EXPECT_NE(run.Err.find(t.why), std::string::npos) << run.Err;
            EXPECT_EQ(board.UsersBbs(), before);
        } else {
            ASSERT_EQ(run.Code, 0) << run.Err;
            EXPECT_EQ(PascalText(board.Record(3), kLastTime), t.stored);
        }
    }
    // Flags that are not eight marks are refused whole.
    const std::string before = board.UsersBbs();
    for (const char* flags : {"X-X", "X-X------", "X-Y-----", "X-X- ---"}) {
        SCOPED_TRACE(flags);
        const ToolRun refused = board.Users({"set", "3", std::string("FlagsB=") + flags});
        EXPECT_EQ(refused.Code, 1);
        EXPECT_NE(refused.Err.find("FlagsB: give eight flags, X for set and - for clear, as X-X-----"), std::string::npos) << refused.Err;
    }
    EXPECT_EQ(board.UsersBbs(), before);
}

TEST(RecordBytes, ARepairMendsEachUserInTurn)
{
    Board board;
    // Users 8 and 9 without their extension records, and user 9's index entry stale.
    board.dir.Write("RA/USERSXI.BBS", board.dir.Read("RA/USERSXI.BBS").substr(0, 8 * 200));
    std::string index = board.dir.Read("RA/USERSIDX.BBS");
    index.replace(9 * kIndexRecord, 4, "\xEF\xBE\xAD\xDE");
    board.dir.Write("RA/USERSIDX.BBS", index);
    const ToolRun repaired = board.Users({"check", "--repair"});
    EXPECT_EQ(repaired.Code, 0) << repaired.Err;
    EXPECT_NE(repaired.Out.find("repaired the missing extension record of user 8\n"
                                "repaired the index of user 9\n"
                                "repaired the missing extension record of user 9\n"
                                "3 mended; the files are sound\n"),
              std::string::npos)
        << repaired.Out;
    EXPECT_EQ(board.dir.Read("RA/USERSXI.BBS").size(), 10u * 200);
    EXPECT_EQ(board.Users({"check"}).Code, 0);
}

// Another program's OFD lock on record n of a file, taken without waiting; false when the
// record is held elsewhere.
bool TryLock(const fs::path& file, std::size_t record_size, std::uint32_t n, int& fd)
{
    fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(n * record_size);
    lock.l_len = static_cast<off_t>(record_size);
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    if (fd >= 0)
        close(fd);
    fd = -1;
    return false;
}

TEST(RecordBytes, ASaveWaitingForOneFileHoldsNoLockInTheOthers)
{
    Board board;
    const fs::path ra = board.dir.Path() / "RA";
    struct Case {
        const char* held;
        std::size_t size;
        std::vector<std::pair<const char*, std::size_t>> others;
        int security;
    };
    const Case cases[] = {
        {"USERSIDX.BBS", kIndexRecord, {{"USERS.BBS", kRecord}}, 91},
        {"USERSXI.BBS", 200, {{"USERS.BBS", kRecord}, {"USERSIDX.BBS", kIndexRecord}}, 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("record 3 held in ") + c.held);
        int held = -1;
        ASSERT_TRUE(TryLock(ra / c.held, c.size, 3, held));
        const pid_t save = board.Start({"set", "3", "Security=" + std::to_string(c.security)});
        // The save has begun its rounds; between them the other files' record 3 is free
        // (a round holds it for a moment only), so some look finds it so.
        usleep(700 * 1000);
        for (const auto& [name, size] : c.others) {
            SCOPED_TRACE(name);
            int free_looks = 0;
            for (int look = 0; look < 10; ++look, usleep(30 * 1000)) {
                int fd = -1;
                if (TryLock(ra / name, size, 3, fd)) {
                    ++free_looks;
                    close(fd);
                }
            }
            EXPECT_GT(free_looks, 0) << "the save kept this file's lock while it waited";
        }
        close(held);
        const ToolRun saved = board.Finish(save);
        EXPECT_EQ(saved.Code, 0) << saved.Err;
        EXPECT_EQ(static_cast<std::uint8_t>(board.Record(3)[450]), c.security);
    }
}

TEST(RecordBytes, AnOptionAWordCannotTakeIsOneLineNamingTheCommand)
{
    Board board;
    const std::string before = board.UsersBbs();
    struct Case {
        std::vector<std::string> words;
        const char* said;  // after "vornex users: "
    };
    const Case cases[] = {
        {{"passwd", "3", "--format", "json"}, "passwd: --format is not an option of this command (see --help)"},
        {{"show", "3", "--fields", "Name"}, "show: --fields is not an option of this command (see --help)"},
        {{"show", "3", "--where", "Security<5"}, "show: --where is not an option of this command (see --help)"},
        {{"list", "--repair"}, "list: --repair is not an option of this command (see --help)"},
        {{"list", "--inactive", "3"}, "list: --inactive is not an option of this command (see --help)"},
        {{"list", "--file", "x"}, "list: --file is not an option of this command (see --help)"},
        {{"show", "3", "--deleted"}, "show: --deleted is not an option of this command (see --help)"},
        {{"export", "--handle"}, "export: --handle is not an option of this command (see --help)"},
        {{"list", "--force"}, "list: --force is not an option of this command (see --help)"},
        {{"list", "--stdin"}, "list: --stdin is not an option of this command (see --help)"},
        {{"show", "3", "--dry-run"}, "show: --dry-run is not an option of this command (see --help)"},
        {{"list", "--rename"}, "list: --rename is not an option of this command (see --help)"},
        {{"list", "--apply"}, "list: --apply is not an option of this command (see --help)"},
        {{"list", "--bogus"}, "list: unknown option --bogus (see --help)"},
        {{"list", "--format"}, "list: --format needs table, csv, tsv or json"},
        {{"list", "--fields"}, "list: --fields needs a list of fields, as Name,Security"},
        {{"list", "--where"}, "list: --where needs a condition, as Security<20"},
        {{"history", "--file"}, "history: --file needs the path of a history"},
        {{"list", "--ra-version"}, "list: --ra-version needs 2.00, 2.50 or 2.62"},
        {{"purge", "--inactive"}, "purge: --inactive needs a number of days"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const ToolRun run = board.Users(c.words);
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, std::string("vornex users: ") + c.said + "\n");
    }
    EXPECT_EQ(board.UsersBbs(), before);
}

TEST(RecordBytes, TheHelpOfSetListsTheFieldsItTakes)
{
    Board board;
    const ToolRun help = board.Users({"set", "--help"});
    ASSERT_EQ(help.Code, 0) << help.Err;
    // Never the password, its plain text, the reserved bytes or the extension record's number.
    EXPECT_NE(help.Out.find("\nFields: Name Location Organisation Address1 Address2 Address3 Handle Comment DataPhone VoicePhone LastTime "
                            "LastDate Deleted ClearScreen PagePause Ansi NoKill TransferPriority FullScreenEditor QuietMode HotKeys Avatar "
                            "FullScreenViewer Hidden PagePriority NoNewEcho Guest PostBill FlagsA FlagsB FlagsC FlagsD Credit Pending "
                            "MessagesPosted Security HighestMessageRead NumberOfCalls Uploads Downloads UploadK DownloadK TodayK "
                            "TimeUsedToday ScreenLength LastPasswordChange Group FirstDate BirthDate SubscriptionDate ScreenWidth Language "
                            "DateFormat ForwardTo LastMessageArea LastFileArea DefaultProtocol LastFileGroup LastDobCheck Sex "
                            "LastMessageGroup ScanSelectedAreas \n"),
              std::string::npos)
        << help.Out;
}

TEST(RecordBytes, AnImportNamesTheUsersItLeavesAndRefusesABadEscape)
{
    // The users of the base the file does not hold: the first ten named, then "...".
    for (const int users : {11, 12}) {
        SCOPED_TRACE(std::to_string(users) + " users");
        Board board("2.00", users);
        const ToolRun exported = board.Users({"export", "--where", "Name~Zovik"});
        ASSERT_EQ(exported.Code, 0) << exported.Err;
        board.dir.Write("one.json", exported.Out);
        const ToolRun run = board.Users({"import", "one.json", "--dry-run"});
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, "0 users would change\n");
        EXPECT_EQ(run.Err, users == 11 ? "vornex users: import: 10 users of the base not in the file (1, 2, 3, 4, 5, 6, 7, 8, 9, 10) stay as they are\n"
                                       : "vornex users: import: 11 users of the base not in the file (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...) stay as they are\n");
    }
    // A \u escape of fewer than four hex digits is no JSON; nothing is read from the file.
    Board board;
    const ToolRun exported = board.Users({"export", "--where", "Name~Zovik"});
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    std::string json = exported.Out;
    const std::size_t at = json.find("\"Location\":\"");
    ASSERT_NE(at, std::string::npos) << json;
    json.insert(at + 12, "x\\u12G4");
    board.dir.Write("bad.json", json);
    const ToolRun bad = board.Users({"import", "bad.json", "--apply"});
    EXPECT_EQ(bad.Code, 1);
    EXPECT_EQ(bad.Out, "");
    EXPECT_EQ(bad.Err, "vornex users: import: bad.json is not JSON: a bad \\u escape at byte " + std::to_string(at + 12 + 6) + "\n");
}

TEST(RecordBytes, AnImportedEscapeIsStoredAsItsCp437Letter)
{
    Board board;
    const ToolRun exported = board.Users({"export", "--where", "Name~Zovik"});
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    const std::size_t at = exported.Out.find("\"Location\":\"");
    const std::size_t end = exported.Out.find('"', at + 12);
    ASSERT_NE(end, std::string::npos) << exported.Out;
    // Each side of the one-, two- and three-byte forms, and a pair beyond them: what CP437
    // has no letter for is "?", and a CP437 glyph a caller could not type (the shade) ".".
    const std::string json = exported.Out.substr(0, at + 12) + "a\\u007Eb\\u00e9c\\u07FFd\\u0800e\\u2592f\\uFFFDg\\ud800\\udc00h" +
                             exported.Out.substr(end);
    board.dir.Write("one.json", json);
    const ToolRun run = board.Users({"import", "one.json", "--apply"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(PascalText(board.Record(0), 36), "a~b\x82" "c?d?e.f?g?h");
}

// The JSON with blanks wherever JSON allows them, as jq or an editor writes it back.
std::string Spaced(std::string_view json)
{
    std::string out = " \n";
    bool in_string = false, escaped = false;
    for (const char c : json) {
        if (in_string) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '}' || c == ']')
            out += " \n";
        if (c == ',' || c == ':')
            out += " \t";
        out += c;
        if (c == '"')
            in_string = true;
        if (c == '{' || c == '[' || c == ',' || c == ':')
            out += "\r\n  ";
    }
    return out + " \n";
}

TEST(RecordBytes, AnExportWithBlanksAddedImportsAsItWas)
{
    Board board;
    const ToolRun exported = board.Users({"export"});
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    board.dir.Write("spaced.json", Spaced(exported.Out));
    const ToolRun run = board.Users({"import", "spaced.json", "--dry-run"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "0 users would change\n");
    EXPECT_EQ(run.Err, "");
}

}  // namespace
