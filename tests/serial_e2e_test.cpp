// The real program with its caller on a TCP connection (telnet) and on a serial line (a
// pseudo-terminal pair), through both drivers: what the caller sees and types, the bytes on
// disk, and a hang-up in the middle.
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "door_machine.h"
#include "pty_run.h"
#include "fixture.h"
#include "headless_run.h"
#include "line_caller.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vtest::Caller;
using vtest::FreePort;

// The constructor writes the sample board once for each test. A test that loops over both drivers
// therefore runs its second door on the files the first one left; Start renews only the control
// file.
struct SerialEndToEnd : ::testing::Test {
    SerialEndToEnd()
    {
        vtest::WriteSampleBoard(dir);
    }
    void Start(const std::string& line, bool internal, const std::string& type = "DOORSYS")
    {
        // The driver is chosen by a single line: with INTERNAL the door uses its own driver, and
        // without it the FOSSIL one.
        dir.Write("bin/VORNEX.CTL", "BBSTYPE " + type + "\r\nBBSPATH " + dir.Str() + "/node1/\r\n" + (internal ? "INTERNAL\r\n" : ""));
        std::vector<std::string> env = {"VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "PATH=/usr/bin:/bin"};
        // An empty line means that no serial port is named at all, which is how the DOOR32 test
        // hands over its connection by another way.
        if (!line.empty())
            env.push_back("VORNEX_COM1=" + line);
        door.Start(dir.Path() / "bin" / "vornex", dir.Path(), env);
    }
    int Wait(int timeout_ms, int* elapsed_ms = nullptr) { return door.Wait(timeout_ms, elapsed_ms); }
    int Connect(int port) { return vtest::ConnectLoopback(port); }
    // The whole dialogue: title, list, edit user 5's name, save, leave.
    void EditAndSave(Caller& caller)
    {
        // Keys are sent only once the screen that takes them has appeared. The ASSERT checks leave
        // just this function when they fail, not the test that called it.
        ASSERT_TRUE(caller.WaitFor("Press ENTER"));
        EXPECT_TRUE(caller.WaitFor("VORNEX, the RemoteAccess 2.00 Remote User Editor v0.9"));
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
        EXPECT_TRUE(caller.WaitFor("5     Anna Novak"));
        caller.Type("e5\r");
        ASSERT_TRUE(caller.WaitFor("Which Data to Change/Toggle?"));
        // A picks the name, the first Enter ends the new text and the second leaves the edit
        // screen, which brings up the save question.
        caller.Type("ANew Anna\r\r");
        ASSERT_TRUE(caller.WaitFor("Do you wish to save changes (Y/N)?"));
        caller.Type("Y");
        ASSERT_TRUE(caller.WaitFor("5     New Anna"));
        caller.Type("\r");
        // The wait comes before reading the file, so the door has ended and its writes are done.
        EXPECT_EQ(Wait(5000), 0);
        const std::string users = dir.Read("RA/USERS.BBS");
        // Records are 1016 bytes long and user 5 starts at 5 * 1016 = 5080. The name is stored
        // with its length first, so the 9 bytes are an 8 and the eight characters of "New Anna".
        EXPECT_EQ(users.substr(5 * 1016, 9), std::string("\x08New Anna"));
    }
    void HangUpOnTheList(Caller& caller)
    {
        ASSERT_TRUE(caller.WaitFor("Press ENTER"));
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
        caller.Hang();
        int elapsed = 0;
        // The limit is longer than the second allowed, so a slow ending still reports its exit
        // code and the time it took. A hang-up counts as a normal end, with code 0.
        EXPECT_EQ(Wait(3000, &elapsed), 0);
        EXPECT_LT(elapsed, 1000);
    }

    vtest::ScratchDir dir;
    // Declared after dir and so destroyed before it: the run is gone before its folder is.
    vtest::HeadlessRun door;
};

TEST_F(SerialEndToEnd, TelnetCallerThroughTheInternalDriver)
{
    const int port = FreePort();
    Start("listen:127.0.0.1:" + std::to_string(port), true);
    // The door is the side that listens, so it is started before the caller connects. The second
    // argument is true for callers on a socket and false for the one on a pseudo-terminal.
    Caller caller(Connect(port), true);
    EditAndSave(caller);
}

TEST_F(SerialEndToEnd, TelnetCallerThroughTheFossil)
{
    const int port = FreePort();
    Start("listen:127.0.0.1:" + std::to_string(port), false);
    Caller caller(Connect(port), true);
    EditAndSave(caller);
}

TEST_F(SerialEndToEnd, AHangUpEndsTheDoorWithinASecond)
{
    for (const bool internal : {true, false}) {
        // A new port for each round, so the second door does not depend on the first one's port
        // being free again.
        const int port = FreePort();
        Start("listen:127.0.0.1:" + std::to_string(port), internal);
        Caller caller(Connect(port), true);
        HangUpOnTheList(caller);
    }
}

TEST_F(SerialEndToEnd, ASerialLineOnAPseudoTerminal)
{
    for (const bool internal : {true, false}) {
        int master = -1, slave = -1;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        // The door opens this end itself by its name, so the test gives up its own copy.
        close(slave);
        fcntl(master, F_SETFD, FD_CLOEXEC);  // the door must not hold the caller's end open
        Start(std::string("tty:") + name, internal);
        Caller caller(master, false);
        // Only one round can do the edit. It renames user 5, and EditAndSave starts by waiting for
        // the old name, which a second round on the same board would not find.
        if (internal)
            EditAndSave(caller);
        else
            HangUpOnTheList(caller);
    }
}

// The caller's screen and the sysop's local screen of one run, cell for cell: characters
// and colours of rows 1 to 24 (the local row 25 is the status line).
std::vector<std::string> Differences(const vtest::CallerScreen& local, const vtest::CallerScreen& remote)
{
    // Gets one entry for each cell that differs, with column, row and both sides' character and
    // colours, so a failed comparison prints where the screens part. It stays empty when they
    // agree.
    std::vector<std::string> differences;
    for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const vtest::CallerCell a = local.At(column, row), b = remote.At(column, row);
            // The foreground of a blank cannot be seen, so it is compared only where a character
            // shows. Blanks of 7/1 and 15/1 count as equal, but 7/0 and 7/1 do not.
            const bool blank = a.Char == ' ' && b.Char == ' ';
            if (a.Char != b.Char || a.Background != b.Background || (!blank && a.Foreground != b.Foreground))
                differences.push_back("(" + std::to_string(column) + "," + std::to_string(row) + ") local " +
                                      std::to_string(a.Char) + " " + std::to_string(a.Foreground) + "/" +
                                      std::to_string(a.Background) + ", caller " + std::to_string(b.Char) + " " +
                                      std::to_string(b.Foreground) + "/" + std::to_string(b.Background));
        }
    }
    return differences;
}

TEST_F(SerialEndToEnd, TheCallerSeesWhatTheSysopSees)
{
    const int port = FreePort();
    dir.Write("bin/VORNEX.CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + dir.Str() + "/node1/\r\nINTERNAL\r\n");
    const std::vector<std::string> environment = {"TERM=xterm", "LANG=C.UTF-8", "VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA",
                                                  "VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port), "PATH=/usr/bin:/bin"};
    // This test needs the local screen as well, so the door runs on a terminal through PtyRun and
    // the fixture's own door stays unused. That is why the control file is written here and not by
    // Start.
    vtest::PtyRun sysop(dir.Path() / "bin" / "vornex", dir.Path(), environment);
    Caller caller(Connect(port), true);
    ASSERT_TRUE(caller.WaitFor("Press ENTER"));
    caller.Type("\r");
    // Each text stands for one screen to compare. The first is already on its way after the Enter
    // above, and the other two need the keys typed at the top of their round.
    for (const char* screen : {"User# Name", "Which Data to Change/Toggle?", "Searching......"}) {
        if (std::string(screen) == "Which Data to Change/Toggle?")
            caller.Type("e5\r");
        // The first Enter leaves the edit screen, since the search is started from the list.
        if (std::string(screen) == "Searching......")
            caller.Type("\rSNsmith\r");
        ASSERT_TRUE(caller.WaitFor(screen)) << screen;
        ASSERT_TRUE(sysop.WaitFor(screen)) << screen;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both sides settle
        caller.WaitFor("\x01", 100);  // nothing shows this: it only takes in what is left
        sysop.WaitFor("\x01", 100);
        EXPECT_EQ(Differences(sysop.Screen(), caller.Screen()), std::vector<std::string>{}) << screen;
    }
    caller.Type("s\r\r");
    EXPECT_EQ(sysop.Wait(5000), 0);
}

TEST_F(SerialEndToEnd, ADoor32CallerOnAnInheritedSocket)
{
    for (const bool internal : {true, false}) {
        int fds[2];
        // A connected pair stands in for the socket a board would pass on: fds[0] is the door's
        // end and fds[1] the caller's.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);  // the test's end stays with the test
        // The second line carries the descriptor's number. It means something to the door only
        // because the door inherits the descriptor under that same number.
        dir.Write("node1/DOOR32.SYS", "2\r\n" + std::to_string(fds[0]) + "\r\n38400\r\nThe BBS\r\n7\r\nDora Door\r\ndora\r\n100\r\n60\r\n1\r\n1\r\n");
        Start("", internal, "DOOR32");
        // Closed after the start, because the door could not inherit it otherwise. With this copy
        // left open, the caller's end would not see the connection close when the door ends.
        close(fds[0]);
        Caller caller(fds[1], true);
        if (internal) {
            EditAndSave(caller);
        } else {
            // The edit has already renamed user 5 in the round before, so this round only hangs
            // up.
            HangUpOnTheList(caller);
        }
    }
}

}  // namespace
