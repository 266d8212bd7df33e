/*
 * Checks the layer that gives DOS-style code its files, exits, keys and clock on a Unix host. The
 * PlatformTest cases share a fixture that supplies the scratch folder `dir` and a machine reached
 * through Pc(); they set drive letters in its environment, then open or map paths. A runtime error
 * or a program end arrives as a thrown dos::Halt, which HaltCode turns into an exit code the tests
 * can compare. The key, clock and log tests need no fixture and build their own objects, and one
 * log test runs in a child process because it changes limits of the whole process.
 */
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "dos/dosfile.h"
#include "pc/keyboard.h"
#include "host/log_file.h"
#include "dos/textfile.h"
#include "screen/video.h"
#include "host/signals.h"

using pc::Pc;

namespace {

// gtest builds a new fixture object for each test. Relative names such as "data.dat" are looked up
// in its `dir`.
struct PlatformTest : ::testing::Test, vtest::PcFixture {};

// Returns -1 when `body` comes back without halting, a value none of the expected exit codes has.
// `message` is filled in only on a halt, and exceptions of other kinds pass through.
int HaltCode(const std::function<void()>& body, std::string* message = nullptr)
{
    try {
        body();
    } catch (const dos::Halt& halt) {
        if (message != nullptr)
            *message = halt.Message;
        return halt.ExitCode;
    }
    return -1;
}

TEST_F(PlatformTest, DriveLettersMapThroughTheEnvironmentAndMatchAnyCase)
{
    dir.Write("bbs/Ra/USERS.BBS", "x");
    Pc().Proc().SetEnv("VORNEX_DRIVE_C", dir.Str() + "/bbs/");
    // The drive's value ends in "/" in this test, yet the mapped paths have no double slash.
    // "C:RA\..." without a leading backslash starts at the drive's root as well.
    const struct {
        const char* dos;
        const char* host;
    } rows[] = {
        {"C:\\RA\\USERS.BBS", "/bbs/Ra/USERS.BBS"},
        {"c:\\ra\\users.bbs", "/bbs/Ra/USERS.BBS"},
        {"C:RA\\Users.Bbs", "/bbs/Ra/USERS.BBS"},
        {"C:\\RA\\NEW.BBS", "/bbs/Ra/NEW.BBS"},  // a missing file keeps the name asked for
    };
    for (const auto& row : rows)
        EXPECT_EQ(dos::MapDosPath(row.dos).Path, dir.Str() + row.host) << row.dos;

    // Without a drive letter the path is the host's own, with "\" read as "/".
    EXPECT_EQ(dos::MapDosPath("bbs\\ra\\users.bbs").Path, "bbs/Ra/USERS.BBS");
    EXPECT_EQ(dos::MapDosPath(dir.Str() + "/BBS/RA/users.bbs").Path, dir.Str() + "/bbs/Ra/USERS.BBS");
}

TEST_F(PlatformTest, DotDotNeverClimbsAboveItsDrive)
{
    dir.Write("bbs/RA/USERS.BBS", "x");
    Pc().Proc().SetEnv("VORNEX_DRIVE_C", dir.Str() + "/bbs");
    // A ".." at the root is dropped. In the second row the first ".." cancels RA and the other two
    // have nothing left to cancel, which leaves /bbs/USERS.BBS.
    const struct {
        const char* dos;
        const char* host;
    } rows[] = {
        {"C:\\..\\..\\tmp\\", "/bbs/tmp"},
        {"C:\\RA\\..\\..\\..\\USERS.BBS", "/bbs/USERS.BBS"},
        {"C:\\RA\\.\\..\\RA\\users.bbs", "/bbs/RA/USERS.BBS"},
        {"C:..", "/bbs"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dos::MapDosPath(row.dos).Path, dir.Str() + row.host) << row.dos;
    // A host path is the host's own: its ".." is the sysop's choice.
    EXPECT_EQ(dos::MapDosPath(dir.Str() + "/bbs/RA/../RA/USERS.BBS").Path, dir.Str() + "/bbs/RA/../RA/USERS.BBS");
}

TEST_F(PlatformTest, ErrorMessagesShowHostPathsWithSlashesOnly)
{
    // In the first row the backslash turns into a second slash next to the first, so the two have
    // to be merged. A path with a drive letter keeps its backslashes, as in the last row.
    const struct {
        const char* path;
        const char* shown;
    } rows[] = {
        {"/srv/bbs/\\USERON.BBS", "file not found: /srv/bbs/USERON.BBS"},
        {"/srv/bbs\\ra\\users.bbs", "file not found: /srv/bbs/ra/users.bbs"},
        {"C:\\RA\\USERON.BBS", "file not found: C:\\RA\\USERON.BBS"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dos::FileErrorDetail(dos::FileNotFound, row.path), row.shown);
}

TEST_F(PlatformTest, AnErrorOnAMappedDosPathNamesTheHostFile)
{
    dir.Write("bbs/ra/CONFIG.RA", "x");
    Pc().Proc().SetEnv("VORNEX_DRIVE_C", dir.Str() + "/bbs");
    const std::string host = dir.Str() + "/bbs/ra/CONFIG.RA";
    EXPECT_EQ(dos::FileErrorDetail(dos::AccessDenied, "C:\\RA\\config.ra"), "file access denied: C:\\RA\\config.ra (" + host + ")");
    // A mapped path is shown as it was asked for, with the host file in brackets; the extra
    // detail, if given, follows the host file after a semicolon.
    EXPECT_EQ(dos::FileErrorDetail(dos::LockViolation, "C:\\RA\\config.ra", "record 3 is locked"),
              "lock violation: C:\\RA\\config.ra (" + host + "; record 3 is locked)");
    // What the drive cannot map names no host file; the hint says what to set.
    std::string message;
    dos::DosFile file;
    // Drive D was given no folder, so the open halts with 3, path not found, and there is no host
    // name to show.
    EXPECT_EQ(HaltCode([&] { file.Open("D:\\RA\\config.ra", 6331); }, &message), 3);
    EXPECT_EQ(message.find(dir.Str()), std::string::npos) << message;
}

TEST_F(PlatformTest, OnlyRegularFilesAreReadAndNeverWithoutBound)
{
    // Reading /dev/zero would never end, and a plain open of a FIFO waits for a writer, so without
    // the check on the kind of file this test would hang. The link is judged by what it points to.
    std::filesystem::create_symlink("/dev/zero", dir.Path() / "DOOR.SYS");
    ASSERT_EQ(mkfifo((dir.Path() / "FIFO.SYS").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "FOLDER.SYS");
    for (const char* name : {"DOOR.SYS", "FIFO.SYS", "FOLDER.SYS"}) {
        dos::DosTextFile text;
        EXPECT_EQ(text.TryOpen(dir.Str() + "/" + name), dos::AccessDenied) << name;
        dos::DosFile record;
        EXPECT_EQ(record.TryOpen(dir.Str() + "/" + name, 128), dos::AccessDenied) << name;
        EXPECT_FALSE(screen::FileExists(dir.Str() + "/" + name)) << name;
    }
    // A text file is read up to a megabyte.
    dir.Write("BIG.TXT", std::string(600 * 1024, 'a') + "\r\n" + std::string(600 * 1024, 'b') + "\r\nlast\r\n");
    dos::DosTextFile big;
    ASSERT_EQ(big.TryOpen(dir.Str() + "/BIG.TXT"), 0);
    // ReadLine gives the first 255 characters and skips the rest of the line. The first line takes
    // 614402 of the 1048576 bytes, so the b line is cut off after 434174 characters, and "last" is
    // never reached.
    EXPECT_EQ(big.ReadLine().View(), std::string(255, 'a'));
    EXPECT_EQ(big.ReadLine().View(), std::string(255, 'b'));
    EXPECT_TRUE(big.Eof()) << "the rest past 1 MB is not read";
}

TEST_F(PlatformTest, AnUnmappedDriveIsPathNotFoundAndSaysWhatToSet)
{
    dos::DosFile file;
    // TryOpen returns the DOS code and leaves the choice to the caller, while Open halts with the
    // same code as the exit code.
    EXPECT_EQ(file.TryOpen("D:\\RA\\config.ra", 6331), dos::PathNotFound);
    std::string message;
    EXPECT_EQ(HaltCode([&] { file.Open("D:\\RA\\config.ra", 6331); }, &message), 3);
    EXPECT_NE(message.find("Runtime error 3: path not found: D:\\RA\\config.ra"), std::string::npos) << message;
    EXPECT_NE(message.find("VORNEX_DRIVE_D"), std::string::npos) << message;
}

TEST_F(PlatformTest, RecordFileErrorsAreDosCodes)
{
    dir.Write("DATA.DAT", std::string(25, 'a'));
    dos::DosFile file;
    EXPECT_EQ(file.TryOpen("missing.dat", 10), dos::FileNotFound);
    // A missing folder and a missing file have codes of their own, 3 and 2.
    EXPECT_EQ(file.TryOpen("nofolder\\x.dat", 10), dos::PathNotFound);
    std::filesystem::create_directory(dir.Path() / "sub");
    EXPECT_EQ(file.TryOpen("sub", 10), dos::AccessDenied);

    std::string message;
    EXPECT_EQ(HaltCode([&] { file.Open("missing.dat", 10); }, &message), 2);
    EXPECT_EQ(message, "Runtime error 2: file not found: missing.dat");

    ASSERT_EQ(file.TryOpen("data.dat", 10, 66), 0);
    EXPECT_EQ(file.RecordCount(), 2u);  // the trailing 5 bytes are no record
    std::array<std::uint8_t, 10> record{};
    file.ReadRecord(1, record);
    // Records are counted from 0, so with two of them number 2 is the first past the end, and
    // reading it halts with 100.
    EXPECT_EQ(HaltCode([&] { file.ReadRecord(2, record); }), 100);

    // The file is still open from above; TryOpen on the same object opens it again in the new
    // mode.
    ASSERT_EQ(file.TryOpen("data.dat", 10, 0x40), 0);  // read-only, deny none
    EXPECT_EQ(HaltCode([&] { file.WriteRecord(0, record); }), 5);
}

TEST_F(PlatformTest, TextLinesEndAtCrCrLfOrLfAndCode26EndsTheFile)
{
    const std::string long_line(300, 'x');
    // Holds each kind of line end once, an empty line between two LFs, and a 300-character line
    // whose last 45 characters must vanish and not spill into the next line. Code 26 still ends
    // "after" as a line of its own.
    dir.Write("T.TXT", "one\r\ntwo\rthree\nfour\n\n" + long_line + "\r\nafter\x1Anever\r\n");
    dos::DosTextFile file;
    ASSERT_EQ(file.TryOpen("t.txt"), 0);
    std::vector<std::string> lines;
    while (!file.Eof())
        lines.push_back(file.ReadLine().Str());
    const std::vector<std::string> expected = {"one", "two", "three", "four", "", std::string(255, 'x'), "after"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(file.ReadLine().Str(), "");  // past the end: empty lines
    file.Close();
    // Reading past the end gives empty lines, but reading a closed file is an error and halts with
    // 104.
    EXPECT_EQ(HaltCode([&] { file.ReadLine(); }), 104);
}

TEST_F(PlatformTest, ExitChainRunsLastAddedFirstOnAHalt)
{
    std::vector<int> order;
    Pc().Proc().AddExitProc([&] { order.push_back(1); });
    // Added last, so it runs first. Its halt must not stop the chain, or the 1 of the earlier
    // procedure would be missing from `order`.
    Pc().Proc().AddExitProc([&] {
        order.push_back(2);
        dos::HaltProgram(9);  // ends this procedure only
    });
    EXPECT_EQ(HaltCode([] { dos::HaltProgram(7); }), 7);
    Pc().Proc().RunExitChain();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    Pc().Proc().RunExitChain();  // runs once
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(PlatformTest, ASignalEndsTheProgramAtTheNextIdlePoint)
{
    host::InstallSignalHandlers();
    // raise returns normally, since the installed handler does not end the program itself; the
    // halt comes from the next call that polls or pauses. The exit code is 128 plus the signal's
    // number, 143 for SIGTERM.
    std::raise(SIGTERM);
    std::string message;
    EXPECT_EQ(HaltCode([] { Pc().PollKeyboard(); }, &message), 128 + SIGTERM);
    EXPECT_EQ(message, "Stopped by SIGTERM");
    std::raise(SIGHUP);
    EXPECT_EQ(HaltCode([] { Pc().PauseMs(5); }), 128 + SIGHUP);
    // Handlers belong to the whole process, so they are put back or they would still be in force
    // for the tests that follow.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

TEST(KeyDecoder, TerminalKeysBecomePcKeys)
{
    using pc::TermKey;
    // Keys without a character come out as two bytes, 0 and a scan code. ESC followed by a letter
    // in the same batch counts as Alt with that letter, in either case; before anything else, such
    // as "[", ESC stays a key of its own. Both DEL (127) and Backspace become 8.
    const struct {
        std::vector<TermKey> in;
        std::vector<std::uint8_t> out;
    } rows[] = {
        {{{TermKey::Up, 0}}, {0, 72}},
        {{{TermKey::Down, 0}}, {0, 80}},
        {{{TermKey::Left, 0}}, {0, 75}},
        {{{TermKey::Right, 0}}, {0, 77}},
        {{{TermKey::Home, 0}, {TermKey::End, 0}}, {0, 71, 0, 79}},
        {{{TermKey::PageUp, 0}, {TermKey::PageDown, 0}}, {0, 73, 0, 81}},
        {{{TermKey::Function, 1}, {TermKey::Function, 10}}, {0, 59, 0, 68}},
        {{{TermKey::Char, 27}, {TermKey::Char, 'c'}}, {0, 46}},  // Alt-C
        {{{TermKey::Char, 27}, {TermKey::Char, 'H'}}, {0, 35}},  // Alt-H
        {{{TermKey::Char, 27}, {TermKey::Char, 'd'}}, {0, 32}},  // Alt-D
        {{{TermKey::Char, 27}}, {27}},                           // a lone ESC
        {{{TermKey::Char, 27}, {TermKey::Char, '['}}, {27, '['}},
        {{{TermKey::Char, 'a'}, {TermKey::Char, 127}, {TermKey::Backspace, 0}}, {'a', 8, 8}},
        {{{TermKey::Enter, 0}, {TermKey::Char, 13}}, {13, 13}},
        {{{TermKey::Char, 0x82}}, {0x82}},  // a PC character passes as it is
    };
    for (const auto& row : rows) {
        pc::BiosKeyboard keyboard;
        pc::DecodeTerminalKeys(row.in, keyboard);
        std::vector<std::uint8_t> got;
        while (keyboard.Waiting())
            got.push_back(keyboard.Read());
        EXPECT_EQ(got, row.out);
    }
}

TEST(Clock, TestClockRunsThroughMidnight)
{
    // 600 ms are 60 hundredths: 59.50 s + 0.60 s = 60.10 s, which carries through seconds, minutes
    // and hours to 0:00:00.10.
    pc::TestClock clock({23, 59, 59, 50});
    clock.AdvanceMs(600);
    const pc::TimeOfDay t = clock.Now();
    EXPECT_EQ(t.Hour, 0);
    EXPECT_EQ(t.Minute, 0);
    EXPECT_EQ(t.Second, 0);
    EXPECT_EQ(t.Hundredths, 10);
}

}  // namespace

TEST(LogFile, ALineCutShortIsNeverGluedToTheNext)
{
    vtest::ScratchDir dir;
    const std::string path = dir.Str() + "/vornex.log";
    // In a child whose file-size limit lets the disk take only part of the second line.
    const pid_t child = fork();
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which would kill the child; when it is ignored, the
        // write comes back short or with an error that Append can handle.
        signal(SIGXFSZ, SIG_IGN);
        host::LogFile log;
        std::string error;
        if (!log.Open(path, error) || !log.Append("first line", error))
            _exit(2);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        rlimit small = limit;
        // "first line" and its newline take 11 bytes, which leaves room for 8 more: "second l".
        // Only the soft limit is lowered, so the child may raise it again afterwards.
        small.rlim_cur = 11 + 8;
        setrlimit(RLIMIT_FSIZE, &small);
        if (log.Append("second line, cut", error))
            _exit(3);  // a part must not count as written
        setrlimit(RLIMIT_FSIZE, &limit);
        // Append has to end the cut-off line before it writes, or the file would read "second
        // lthird line". The exit codes 2, 3 and 4 tell the parent which step failed.
        _exit(log.Append("third line", error) ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("vornex.log"), "first line\nsecond l\nthird line\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file stays open for the run, yet is judged again at every line: one another user
// was let write meanwhile is no longer written, and written again once mended.
TEST(LogFile, AFileMadeWritableByOthersDuringTheRunIsNoLongerWritten)
{
    vtest::ScratchDir dir;
    const std::string path = dir.Str() + "/vornex.log";
    host::LogFile log;
    std::string error;
    ASSERT_TRUE(log.Open(path, error)) << error;
    ASSERT_TRUE(log.Append("first", error)) << error;
    // The log is already open, and a change of mode does not affect an open descriptor; the
    // refusal can come only from a check made during Append.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_FALSE(log.Append("not written", error));
    EXPECT_EQ(error, "writable by group or others; not used");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // The same object is used without opening it again, so one refusal does not shut the log for
    // good.
    EXPECT_TRUE(log.Append("again", error)) << error;
    EXPECT_EQ(dir.Read("vornex.log"), "first\nagain\n");
}

TEST(LogFile, ValuesAreEscapedBelowThirtyTwoAndAtDel)
{
    // The literal is split after \x01 because the "d" that follows is a hex digit and would be
    // read as part of the escape. Backslash, space and the byte 0xE9 pass unchanged.
    EXPECT_EQ(host::LogSafe("a\nb\rc\x1b[2J\x7f\x01" "d\\e \xe9"), "a\\x0ab\\x0dc\\x1b[2J\\x7f\\x01d\\e \xe9");
}
