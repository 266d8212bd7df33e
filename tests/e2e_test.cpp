// The real program in a pseudo-terminal on a sample BBS: what a sysop at the BBS machine
// types and sees, and the bytes on disk afterwards.
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <map>
#include <sstream>
#include <memory>

#include "door_machine.h"
#include "pty_run.h"
#include "fixture.h"

namespace {

namespace fs = std::filesystem;
using vtest::PtyRun;

struct EndToEnd : ::testing::Test {
    EndToEnd()
    {
        const std::string command = std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users 20 >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        fs::create_directories(dir.Path() / "bin");
        fs::copy_file(fs::path(VORNEX_BUILD_DIR) / "vornex", program);
        dir.Write("bin/VORNEX.CTL", "BBSTYPE LOCAL\r\nSYSOPFIRST Zovik\r\nSYSOPLAST Quane\r\n");
        environment = {"TERM=xterm", "VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "COMSPEC=/bin/sh", "LANG=C.UTF-8",
                       "PATH=/usr/bin:/bin", "HOME=" + dir.Str()};
    }
    std::string Users() const { return dir.Read("RA/USERS.BBS"); }
    // At the edit screen of user 3: renamed "Renamed User", saved, and back at the list.
    static void RenameAndSave(PtyRun& run)
    {
        run.Type("ARenamed User\r");
        ASSERT_TRUE(run.WaitFor("A Name    : Renamed User"));
        run.Type("\r");
        ASSERT_TRUE(run.WaitFor("Do you wish to save changes (Y/N)?"));
        run.Type("y");
        ASSERT_TRUE(run.WaitFor("3     Renamed User"));
    }

    vtest::ScratchDir dir;
    fs::path program = dir.Path() / "bin" / "vornex";
    std::vector<std::string> environment;
};

TEST_F(EndToEnd, LogOnEditAUserSaveAndLeave)
{
    const std::string before = Users();
    PtyRun run(program, dir.Path(), environment);
    ASSERT_TRUE(run.WaitFor("Please enter your name below (or leave blank for Zovik Quane):"));
    run.Type("tester one\r");
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    EXPECT_TRUE(run.Shows("VORNEX, the RemoteAccess 2.00 Remote User Editor v0.9"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    EXPECT_TRUE(run.WaitFor("TESTER ONE"));  // the status line
    EXPECT_TRUE(run.Shows("Vornex - Node 1"));
    run.Type("e3\r");
    ASSERT_TRUE(run.WaitFor("Which Data to Change/Toggle?"));
    EXPECT_TRUE(run.Shows("A Name    : Linda Olsen"));
    ASSERT_NO_FATAL_FAILURE(RenameAndSave(run));
    run.Type("\r");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(run.ModesRestored());

    const std::string after = Users();
    ASSERT_EQ(after.size(), before.size());
    std::string expected = before;
    const std::string name = "Renamed User";
    expected[3 * 1016] = static_cast<char>(name.size());
    expected.replace(3 * 1016 + 1, name.size(), name);
    EXPECT_EQ(after, expected);
}

TEST_F(EndToEnd, TheNodeOfALocalLogonNamesItsDropPath)
{
    dir.Write("bin/VORNEX.CTL", "BBSTYPE LOCAL\r\nBBSPATH " + dir.Str() + "/node%N/\r\n");
    PtyRun run(program, dir.Path(), environment, {"3"});
    ASSERT_TRUE(run.WaitFor("Please enter your name below"));
    run.Type("\r");
    EXPECT_TRUE(run.WaitFor("Drop Path...: " + dir.Str() + "/node3/"));
    EXPECT_TRUE(run.Shows(" Node number: 3"));
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r\r");
    EXPECT_EQ(run.Wait(), 0);
}

TEST_F(EndToEnd, APortSpeedBelowZeroIsASetUpError)
{
    // As a word BBSTYPE does not know: the same screen, the same end. (The three runs
    // pause at the error together.)
    const struct {
        const char* control;
        std::vector<std::string> arguments;
    } cases[] = {{"BBSTYPE QBBS\r\n", {}}, {"BBSTYPE LOCAL\r\nLOCKBAUD -1\r\n", {}}, {"BBSTYPE LOCAL\r\n", {"/B-2400"}}};
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (const auto& c : cases) {
        const std::string folder = "run" + std::to_string(runs.size());
        fs::create_directories(dir.Path() / folder);
        fs::copy_file(program, dir.Path() / folder / "vornex");
        dir.Write(folder + "/VORNEX.CTL", c.control);
        runs.push_back(std::make_unique<PtyRun>(dir.Path() / folder / "vornex", dir.Path(), environment, c.arguments));
    }
    ASSERT_TRUE(runs[0]->WaitFor("ERROR: Invalid parameter"));
    const int invalid = runs[0]->Wait();
    ASSERT_GE(invalid, 0);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].control) + (cases[i].arguments.empty() ? "" : cases[i].arguments[0]));
        EXPECT_EQ(runs[i]->Wait(), invalid);
        // Its local screen (gone by now: the run was not watched while it showed) and the
        // line of stderr that names what is wrong.
        EXPECT_NE(runs[i]->raw.find("ERROR: Invalid parameter"), std::string::npos);
        EXPECT_NE(runs[i]->raw.find(i == 1 ? "line 2: LOCKBAUD -1: Invalid parameter; a port speed" : "switch /B-2400: Invalid parameter; a port speed"),
                  std::string::npos);
        EXPECT_EQ(runs[i]->raw.find("4294"), std::string::npos);
    }
}

TEST_F(EndToEnd, TheDoorOnlyReadsConfigAndUserOn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The sysop may change the user files; CONFIG.RA and USERON.BBS are the BBS's, 0444.
    dir.OpenToOthers(0666);
    for (const char* name : {"RA/CONFIG.RA", "RA/USERON.BBS"})
        chmod((dir.Path() / name).c_str(), 0444);
    const std::string before = Users();
    PtyRun run(program, dir.Path(), environment, {}, 25, [nobody] {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(125);
    });
    ASSERT_TRUE(run.WaitFor("Please enter your name below"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    run.Type("e3\r");
    ASSERT_TRUE(run.WaitFor("Which Data to Change/Toggle?"));
    ASSERT_NO_FATAL_FAILURE(RenameAndSave(run));
    run.Type("\r");
    EXPECT_EQ(run.Wait(), 0);
    const std::string after = Users();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(3 * 1016, 13), "\x0CRenamed User");
}

TEST_F(EndToEnd, TheShellAndBack)
{
    PtyRun run(program, dir.Path(), environment, {"/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r");
    const std::string header = "User# Name                       Handle               Location         Sec   Del";
    ASSERT_TRUE(run.WaitFor(header));
    // Two literals, because a hex escape runs on through all hex digits that follow and would
    // swallow the d.
    run.Type("\x1b" "d");  // Alt-D
    // The shell gets time to start here, as no text is waited for before its first command.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The shell works out the 42, so the echo of the typed command cannot satisfy the wait below;
    // only the command's output can.
    run.Type("echo marker-$((6*7))\r");
    ASSERT_TRUE(run.WaitFor("marker-42"));
    run.Type("exit\r");
    // The editor's screen is back as it was when the shell started: the list, scrolled
    // by the stand-by lines that went to the caller before it.
    ASSERT_TRUE(run.WaitFor("User# Name"));
    EXPECT_TRUE(run.WaitFor(header));  // the repaint may still be arriving
    EXPECT_TRUE(run.WaitFor("Sysop dropping to Dos, please stand-by...."));
    EXPECT_FALSE(run.Shows("marker-42"));
    run.Type("\r");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(run.ModesRestored());
}

TEST_F(EndToEnd, ATerminalTooSmallShowsANotice)
{
    PtyRun run(program, dir.Path(), environment, {"/S"}, 20);
    EXPECT_TRUE(run.WaitFor("Vornex needs a terminal of 80 x 25; this one is 80 x 20. Please enlarge it."));
    kill(run.Pid(), SIGTERM);
    // SIGTERM is 15, so the expected exit code is 143.
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
}

// With no key pressed: a window made too small shows the notice at once, and made big
// enough again it shows the whole screen as it was (the clock's digits aside).
TEST_F(EndToEnd, AWindowResizeIsSeenWithNoKey)
{
    PtyRun run(program, dir.Path(), environment, {"/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)run.WaitFor("\x01", 200);  // reads the rest of the list
    const auto digitless = [&run] {
        std::vector<std::string> rows;
        for (int row = 1; row <= 25; ++row) {
            std::string text = run.Row(row);
            std::replace_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }, '9');
            rows.push_back(text);
        }
        return rows;
    };
    const std::vector<std::string> before = digitless();
    run.Resize(20, 60);
    EXPECT_TRUE(run.WaitFor("Vornex needs a terminal of 80 x 25; this one is 60 x 20.", 1000));
    EXPECT_FALSE(run.Shows("User# Name"));
    run.Resize(25, 80);
    EXPECT_TRUE(run.WaitFor("User# Name", 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)run.WaitFor("\x01", 200);  // reads what is still arriving
    EXPECT_EQ(digitless(), before);
    kill(run.Pid(), SIGTERM);
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
}

TEST_F(EndToEnd, ASignalEndsTheRunAndRestoresTheTerminal)
{
    PtyRun run(program, dir.Path(), environment, {"/S"});
    // Waiting for the title makes the signal arrive while the program is using the terminal, so
    // there are modes to restore.
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    kill(run.Pid(), SIGTERM);
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
    EXPECT_TRUE(run.ModesRestored());
}

TEST_F(EndToEnd, AConfigInAMissingFolderEndsWithPathNotFound)
{
    // This entry follows the constructor's own RA, and the test counts on the later one taking
    // effect. The program then ends with 3, the DOS code for path not found.
    environment.push_back("RA=C:\\NOWHERE");
    PtyRun run(program, dir.Path(), environment, {"/S"});
    EXPECT_EQ(run.Wait(), 3);
    EXPECT_TRUE(run.ModesRestored());
}

TEST_F(EndToEnd, AReadOnlyDoorShowsEverythingAndWritesNothing)
{
    // Every file of the base as it is, to the byte and the modification time.
    struct Seen {
        std::string bytes;
        fs::file_time_type modified;
    };
    // Filled before the permissions change below, which leaves contents and modification times as
    // they are.
    std::map<std::string, Seen> before;
    for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "USERON.BBS", "CONFIG.RA"})
        before[name] = {dir.Read(std::string("RA/") + name), fs::last_write_time(dir.Path() / "RA" / name)};
    for (const auto& entry : fs::directory_iterator(dir.Path() / "RA"))
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    PtyRun run(program, dir.Path(), environment, {"/R"});
    ASSERT_TRUE(run.WaitFor("Please enter your name below (or leave blank for Zovik Quane):"));
    run.Type("viewer one\r");
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    EXPECT_TRUE(run.WaitFor("READ-ONLY")) << "the status line says so";
    EXPECT_NE(run.Row(25).find("READ-ONLY"), std::string::npos) << run.Row(25);
    // The edit screen shows a user; no key changes anything.
    run.Type("e3\r");
    ASSERT_TRUE(run.WaitFor("Read-only: nothing can be changed, Press ENTER to continue:"));
    EXPECT_TRUE(run.Shows("Linda Olsen"));
    run.Type("ARenamed\r");  // every key is taken by the notice; Enter leaves
    ASSERT_TRUE(run.WaitFor("User# Name"));
    // No new users; the search still finds.
    run.Type("i");
    ASSERT_TRUE(run.WaitFor("Read-only: no new users."));
    run.Type("\r");
    EXPECT_EQ(run.Wait(10000), 0);
    // Comparing inside EXPECT_TRUE makes a failure print the file's name and not its binary
    // content. The time is checked as well, to catch a rewrite with the same bytes.
    for (const auto& [name, seen] : before) {
        EXPECT_TRUE(dir.Read(std::string("RA/") + name) == seen.bytes) << name;
        EXPECT_TRUE(fs::last_write_time(dir.Path() / "RA" / name) == seen.modified) << name;
    }
}

TEST_F(EndToEnd, AReadOnlyDoorRunsNoShell)
{
    // The shell would run as the door's user: a read-only door gives none, however it was
    // made read-only. (The shell, if it ran, leaves a file.)
    dir.Write("bin/shell.sh", "#!/bin/sh\ntouch '" + dir.Str() + "/started'\n");
    fs::permissions(dir.Path() / "bin" / "shell.sh", fs::perms::owner_all);
    for (std::string& entry : environment)
        if (entry.starts_with("COMSPEC="))
            entry = "COMSPEC=" + dir.Str() + "/bin/shell.sh";
    struct Case {
        const char* how;
        const char* control;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"/R", "", {"/S", "/R"}},
        {"READONLY", "READONLY\r\n", {"/S"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        dir.Write("bin/VORNEX.CTL", std::string("BBSTYPE LOCAL\r\nSYSOPFIRST Zovik\r\nSYSOPLAST Quane\r\n") + c.control);
        PtyRun run(program, dir.Path(), environment, c.arguments);
        ASSERT_TRUE(run.WaitFor("Press ENTER"));
        run.Type("\r");
        ASSERT_TRUE(run.WaitFor("READ-ONLY"));
        run.Type("\x1b" "d");  // Alt-D
        ASSERT_TRUE(run.WaitFor("Read-only: no shell.", 1500));
        EXPECT_TRUE(run.Row(25).starts_with("Read-only: no shell.")) << run.Row(25);
        EXPECT_FALSE(run.Shows("Sysop dropping to Dos"));
        // For 2 s; then the status line is back.
        EXPECT_TRUE(run.WaitFor("READ-ONLY", 4000));
        EXPECT_FALSE(run.Shows("no shell"));
        EXPECT_FALSE(fs::exists(dir.Path() / "started"));
        run.Type("\r");
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_TRUE(run.ModesRestored());
    }
}

// The status clock's tick on the local screen, as strace sees the program make it: one
// write to the terminal a second, the stop key's handler never set again around it, and no
// more than the wait, one look for keys and that write (what a tick did besides: polls for
// keys and typeahead, the handler changes, a read of the empty signal pipe).
TEST_F(EndToEnd, AClockTickIsOneWriteToTheTerminal)
{
    const char* strace = "/usr/bin/strace";
    if (access(strace, X_OK) != 0 || std::system("/usr/bin/strace -o /dev/null /bin/true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs strace, and leave to trace";
    const std::string trace = dir.Str() + "/trace.txt";
    PtyRun run(strace, dir.Path(), environment,
               {"-f", "-tt", "-y", "-e", "trace=write,rt_sigaction,poll,read", "-o", trace, program.string(), "/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER", 10000));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name", 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the list drawn, the door idle
    const std::size_t start = dir.Read("trace.txt").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));  // a tick is a few bytes: the pty holds them
    const std::string idle = dir.Read("trace.txt").substr(start);
    kill(run.Pid(), SIGKILL);
    // Tick by tick rather than by the clock's second, which a loaded machine can blur: the
    // calls since the last write to the terminal are one wait, perhaps one look for keys,
    // and the tick's one write; a second write with no wait before it is a tick in pieces.
    int ticks = 0, handler_changes = 0, since_write = 0, waits = 0;
    bool first = true;
    std::size_t at = idle.find('\n') + 1;  // the first line may be cut where the read began
    for (std::size_t end = idle.find('\n', at); end != std::string::npos; at = end + 1, end = idle.find('\n', at)) {
        const std::string line = idle.substr(at, end - at);
        if (line.find(" rt_sigaction(SIGTSTP") != std::string::npos)
            ++handler_changes;
        if (line.find("resumed>") != std::string::npos)
            continue;  // the end of a call already counted
        ++since_write;
        // A wait is a poll with a timeout; a look for keys is one of timeout 0.
        if (const std::size_t args_end = line.find(") = "); line.find(" poll(") != std::string::npos &&
                                                            (args_end == std::string::npos || line.compare(args_end - 3, 3, ", 0") != 0))
            ++waits;
        if (line.find(" write(") == std::string::npos || line.find("</dev/pts/") == std::string::npos)
            continue;
        if (!first) {
            ++ticks;
            EXPECT_EQ(waits, 1) << "tick " << ticks << "\n" << idle;
            EXPECT_LE(since_write, 3) << "tick " << ticks << "\n" << idle;
        }
        first = false;
        since_write = waits = 0;
    }
    EXPECT_GE(ticks, 2) << idle;  // the clock ticked
    EXPECT_EQ(handler_changes, 0) << idle;
}

// The time of a line of `strace -ttt -T`: when its call began, or with `ended` when it
// returned ("PID SECONDS.MICROS call(...) = R <DURATION>").
double LineTime(const std::string& line, bool ended)
{
    const std::size_t space = line.find(' ');
    double time = std::strtod(line.c_str() + space + 1, nullptr);
    if (const std::size_t took = line.rfind(" <"); ended && took != std::string::npos)
        time += std::strtod(line.c_str() + took + 2, nullptr);
    return time;
}

TEST_F(EndToEnd, APageFlipIsOneWriteToTheTerminalAndNoLookForKeysAfterThePause)
{
    const char* strace = "/usr/bin/strace";
    if (access(strace, X_OK) != 0 || std::system("/usr/bin/strace -o /dev/null /bin/true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs strace, and leave to trace";
    const std::string trace = dir.Str() + "/trace.txt";
    PtyRun run(strace, dir.Path(), environment, {"-f", "-y", "-ttt", "-T", "-e", "trace=write,poll,read", "-o", trace, program.string(), "/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER", 10000));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name", 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::string key : {"N", "P"}) {
        SCOPED_TRACE(key);
        // From the door's pause after the key (a wait of 20 ms) to the next wait: the page
        // goes to the terminal in one write, and the terminal, found quiet by the pause, is
        // not looked at again (a poll of timeout 0) while that answer stands, 2 ms. A slow
        // paint (a sanitizer, a busy machine) may look once those are past. A clock tick
        // due within the pause cuts it into two waits: that key is typed again.
        std::string flip;
        std::size_t pause = std::string::npos;
        for (int attempt = 0; attempt < 3 && pause == std::string::npos; ++attempt) {
            const std::size_t start = dir.Read("trace.txt").size();
            run.Type(key);
            ASSERT_TRUE(run.WaitFor(key == "N" ? "End Of Users." : "18    "));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            flip = dir.Read("trace.txt").substr(start);
            pause = flip.find(", 20) = ");
        }
        ASSERT_NE(pause, std::string::npos) << flip;
        const std::size_t pause_line = flip.rfind('\n', pause) + 1;
        const double pause_end = LineTime(flip.substr(pause_line, flip.find('\n', pause) - pause_line), true);
        std::size_t at = flip.find('\n', pause) + 1;
        int writes = 0, looks = 0;
        for (std::size_t end = flip.find('\n', at); end != std::string::npos; at = end + 1, end = flip.find('\n', at)) {
            const std::string line = flip.substr(at, end - at);
            if (line.find("resumed>") != std::string::npos || line.find("</dev/pts/") == std::string::npos)
                continue;
            // The clock's tick may fall in the same turn: it is its own update of the status row.
            if (line.find(" write(") != std::string::npos && line.find("\"\\33[25;") == std::string::npos)
                ++writes;
            const std::size_t args_end = line.find(") = ");
            if (line.find(" poll(") != std::string::npos && args_end != std::string::npos) {
                if (line.compare(args_end - 3, 3, ", 0") != 0)
                    break;  // the next wait
                // The door keeps its time in whole milliseconds: the 2 ms may end 1 ms after.
                if (LineTime(line, false) < pause_end + 0.001)
                    ++looks;
            }
        }
        EXPECT_EQ(writes, 1) << flip;
        EXPECT_EQ(looks, 0) << flip;
    }
    kill(run.Pid(), SIGKILL);
}

// Record `n` of `users` (USERS.BBS's bytes) with its name set to `name`.
std::string RecordNamed(const std::string& users, int n, const std::string& name)
{
    std::string record = users.substr(static_cast<std::size_t>(n) * 1016, 1016);
    record[0] = static_cast<char>(name.size());
    record.replace(1, name.size(), name);
    return record;
}

// The door keeps USERS.BBS open from page to page; what another node does to it meanwhile
// shows on the next page all the same: a new file renamed over it, then records appended
// to that one in place, on the list and in the search.
TEST_F(EndToEnd, APageShowsTheFileAnotherNodeRenamedOverTheListsAndWhatItAppended)
{
    const std::string users = Users();
    PtyRun run(program, dir.Path(), environment, {"/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    ASSERT_TRUE(run.WaitFor("18    "));
    dir.Write("RA/USERS.NEW", RecordNamed(users, 0, "Renamed Over") + RecordNamed(users, 1, "Also New") + RecordNamed(users, 2, "New Third"));
    fs::rename(dir.Path() / "RA" / "USERS.NEW", dir.Path() / "RA" / "USERS.BBS");
    run.Type("F");
    ASSERT_TRUE(run.WaitFor("0     Renamed Over"));
    EXPECT_TRUE(run.Shows("2     New Third"));
    EXPECT_TRUE(run.WaitFor("End Of Users."));
    EXPECT_FALSE(run.Shows("3     ")) << "three users";
    std::ofstream(dir.Path() / "RA" / "USERS.BBS", std::ios::binary | std::ios::app) << RecordNamed(users, 3, "Appended Later");
    run.Type("F");
    ASSERT_TRUE(run.WaitFor("3     Appended Later"));
    run.Type("SNappended\r");
    ASSERT_TRUE(run.WaitFor("Enter User Number to edit, S to stop search or ENTER to Continue:"));
    EXPECT_TRUE(run.Shows("3     Appended Later"));
    EXPECT_FALSE(run.Shows("0     Renamed Over"));
    run.Type("S\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    run.Type("\r");
    EXPECT_EQ(run.Wait(), 0);
}

TEST_F(EndToEnd, TheUsaLineBehindAByteOrderMarkFormatsTelephoneNumbersInTheDoorAndTheTool)
{
    const auto voice_phone = [&](int user) {
        const std::string record = Users().substr(static_cast<std::size_t>(user) * 1016, 1016);
        return record.substr(404, static_cast<unsigned char>(record[403]));
    };
    const auto tool_set = [&](int user) {
        const std::string command = "cd '" + dir.Str() + "' && env -i VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + program.string() +
                                    "' users set " + std::to_string(user) + " VoicePhone=5551234567 >/dev/null 2>&1";
        return std::system(command.c_str());
    };
    // The rule: the first three characters of a line, in any letter case, behind the mark.
    const struct {
        const char* first_line;
        const char* stored;
    } rows[] = {
        {"USA", "(555)123-4567"},
        {"usa", "(555)123-4567"},
        {"USAGE 3", "(555)123-4567"},
        {" USA", "5551234567"},
        {"\tUSA", "5551234567"},
    };
    int user = 4;  // a user of its own for each, so that no row sees another's value
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first_line);
        dir.Write("bin/VORNEX.CTL", "\xEF\xBB\xBF" + std::string(row.first_line) + "\r\nBBSTYPE LOCAL\r\nSYSOPFIRST Zovik\r\nSYSOPLAST Quane\r\n");
        EXPECT_EQ(tool_set(user), 0);
        EXPECT_EQ(voice_phone(user), row.stored);
        ++user;
    }
    // The door, on the same file, formats as it is typed and stores the same.
    dir.Write("bin/VORNEX.CTL", "\xEF\xBB\xBFUSA\r\nBBSTYPE LOCAL\r\nSYSOPFIRST Zovik\r\nSYSOPLAST Quane\r\n");
    PtyRun run(program, dir.Path(), environment, {"/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    run.Type("e3\r");
    ASSERT_TRUE(run.WaitFor("Which Data to Change/Toggle?"));
    run.Type("F5551234567");
    ASSERT_TRUE(run.WaitFor("(555)123-4567"));
    run.Type("\r\r");
    ASSERT_TRUE(run.WaitFor("Do you wish to save changes (Y/N)?"));
    run.Type("y");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    run.Type("\r");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(voice_phone(3), "(555)123-4567");
}

// Ctrl-Z at the local screen: the terminal is handed back as the shell had it (the screen
// left), the program is stopped as the key asks (here, in a session of its own, the system
// lets it run on), and it comes back with its screen whole and goes on.
TEST_F(EndToEnd, CtrlZHandsTheTerminalBackAndTheScreenComesBackWhole)
{
    PtyRun run(program, dir.Path(), environment, {"/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    const std::size_t before = run.raw.size();
    run.Type("\x1a");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.Type("N");  // the door goes on
    ASSERT_TRUE(run.WaitFor("User# Name"));
    const std::string after = run.raw.substr(before);
    const std::size_t left = after.find("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << after;
    const std::size_t back = after.find("\x1b[?1049h", left);
    ASSERT_NE(back, std::string::npos) << after;
    EXPECT_NE(after.find("User# Name", back), std::string::npos) << "the whole screen again";
    run.Type("\r");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(run.ModesRestored());
}

}  // namespace
