// The caller's line as Linux BBSes drive it, with the real program: a caller who does not
// read, a caller who goes while keys still wait, the serial speed, the local screen kept
// off a stdio line, the caller's last words before a shell, and signals in every state.
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "fixture.h"
#include "headless_run.h"
#include "line_caller.h"
#include "dos/process.h"
#include "pty_run.h"
#include "host/signals.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vtest::Caller;
using vtest::FreePort;
using vtest::PtyRun;

// The door's memory goal; the sanitizers' own shadow memory comes on top of it.
#ifdef VORNEX_SANITIZED
constexpr long kMemoryLimitKb = 64 * 1024;
#else
constexpr long kMemoryLimitKb = 16 * 1024;
#endif

using vtest::ElapsedMs;

struct LineEndToEnd : ::testing::Test {
    LineEndToEnd()
    {
        vtest::WriteSampleBoard(dir);
        Control("");
        environment = vtest::SampleEnvironment(dir);
        environment.push_back("VORNEX_LOG=" + dir.Str() + "/vornex.log");
    }
    void Control(const std::string& extra)
    {
        dir.Write("bin/VORNEX.CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + dir.Str() + "/node1/\r\nSYSOPFIRST Zovik\r\nSYSOPLAST Quane\r\n" + extra);
    }
    // The door, headless, with stdin and stdout on `stdio_fd` (or /dev/null).
    void Spawn(const std::vector<std::string>& extra_environment, int stdio_fd = -1)
    {
        std::vector<std::string> env = environment;
        env.insert(env.end(), extra_environment.begin(), extra_environment.end());
        door.Start(program, dir.Path(), env, stdio_fd);
    }
    int Wait(int timeout_ms, int* elapsed_ms = nullptr) { return door.Wait(timeout_ms, elapsed_ms); }
    std::string Log() const { return fs::exists(dir.Path() / "vornex.log") ? dir.Read("vornex.log") : std::string(); }
    int Connect(int port) { return vtest::ConnectLoopback(port); }
    static void ToTheList(Caller& caller)
    {
        ASSERT_TRUE(caller.WaitFor("Press ENTER"));
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
    }

    vtest::ScratchDir dir;
    fs::path program = dir.Path() / "bin" / "vornex";
    std::vector<std::string> environment;
    vtest::HeadlessRun door;
};

TEST_F(LineEndToEnd, ACallerWhoPastesAndNeverReadsDoesNotBlockTheDoor)
{
    for (const bool internal : {true, false}) {
        SCOPED_TRACE(internal ? "internal driver" : "FOSSIL");
        Control(internal ? "INTERNAL\r\n" : "");
        int master = -1, slave = -1;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        close(slave);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        Spawn({std::string("VORNEX_COM1=tty:") + name});
        Caller caller(master, false);
        ToTheList(caller);
        // 64 KB of page keys: every one paints a page the caller never reads.
        const std::string paste(64 * 1024, 'N');
        std::size_t written = 0;
        for (const auto start = Clock::now(); written < paste.size() && ElapsedMs(start) < 5000;) {
            const ssize_t n = write(master, paste.data() + written, paste.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(written, paste.size()) << "the door stopped taking the caller's bytes";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(Wait(1), -1) << "the door is still at work";
        EXPECT_LT(door.PeakKb(), kMemoryLimitKb);
        // Still watching signals: the BBS's SIGTERM is a lost carrier.
        door.Signal(SIGTERM);
        int elapsed = 0;
        EXPECT_EQ(Wait(3000, &elapsed), 0);
        EXPECT_LT(elapsed, 1000);
        caller.Hang();
    }
}

TEST_F(LineEndToEnd, ACallerWhoGoesEndsTheDoorWhateverKeysStillWait)
{
    struct Case {
        bool internal;
        bool reset;  // close with unread data (a reset), else a half-close
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.internal ? "internal driver, " : "FOSSIL, ") + (c.reset ? "reset" : "half-close"));
        Control(c.internal ? "INTERNAL\r\n" : "");
        const int port = FreePort();
        Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port)});
        Caller caller(Connect(port), true);
        ToTheList(caller);
        // 2,000 keys queued: at 20 ms a key the door would act on them for 40 s. Before a
        // reset the caller floods: as much of 10 MB as the line takes in a second.
        const std::string keys(c.reset ? 10 * 1024 * 1024 : 2000, 'N');
        std::size_t sent = 0;
        for (const auto start = Clock::now(); sent < keys.size() && ElapsedMs(start) < 1000;) {
            const ssize_t n = send(caller.Fd(), keys.data() + sent, keys.size() - sent, MSG_DONTWAIT);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            caller.Pump(n > 0 ? 0 : 5);
        }
        EXPECT_GE(sent, 2000u);
        caller.Pump(100);
        EXPECT_LT(door.PeakKb(), kMemoryLimitKb);
        const auto gone = Clock::now();
        if (c.reset) {
            linger l{1, 0};
            setsockopt(caller.Fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
            caller.Hang();
        } else {
            shutdown(caller.Fd(), SHUT_WR);
        }
        int code = -1;
        while ((code = Wait(10)) == -1 && ElapsedMs(gone) < 3000)
            caller.Pump(0);
        EXPECT_EQ(code, 0);
        EXPECT_LT(ElapsedMs(gone), 1000);
        caller.Hang();
    }
}

TEST_F(LineEndToEnd, ASerialLineRunsAtTheSpeedTheDoorSets)
{
    struct Case {
        bool internal;
        int lockbaud;
        speed_t expected;
    };
    // The FOSSIL's speed codes stop at 19200: every faster speed asks it for 19200.
    const Case cases[] = {{true, 2400, B2400},  {true, 9600, B9600},  {true, 115200, B115200},
                          {false, 2400, B2400}, {false, 9600, B9600}, {false, 115200, B19200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.internal ? "internal " : "FOSSIL ") + std::to_string(c.lockbaud));
        Control(std::string(c.internal ? "INTERNAL\r\n" : "") + "LOCKBAUD " + std::to_string(c.lockbaud) + "\r\n");
        int master = -1, slave = -1;
        char name[128];
        termios start{};
        cfmakeraw(&start);
        cfsetispeed(&start, B38400);
        cfsetospeed(&start, B38400);
        start.c_cflag |= HUPCL;
        ASSERT_EQ(openpty(&master, &slave, name, &start, nullptr), 0);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        Spawn({std::string("VORNEX_COM1=tty:") + name});
        Caller caller(master, false);
        ASSERT_TRUE(caller.WaitFor("Press ENTER"));
        termios now{};
        ASSERT_EQ(tcgetattr(slave, &now), 0);
        EXPECT_EQ(cfgetospeed(&now), c.expected);
        EXPECT_EQ(cfgetispeed(&now), c.expected);
        EXPECT_EQ(now.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
        caller.Type("\r");
        EXPECT_EQ(Wait(3000), 0);
        ASSERT_EQ(tcgetattr(slave, &now), 0);
        EXPECT_EQ(cfgetospeed(&now), B38400) << "the old speed is back";
        EXPECT_EQ(now.c_lflag, start.c_lflag);
        close(slave);
        caller.Hang();
    }
}

TEST_F(LineEndToEnd, NotOneByteOfTheLocalScreenReachesAStdioLine)
{
    // What the door says to a caller, as a headless door on a socket sends it.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Spawn({"VORNEX_COM1=stdio"}, pair[1]);
    close(pair[1]);
    Caller reference(pair[0], false);
    ASSERT_TRUE(reference.WaitFor("Press ENTER"));
    reference.Pump(200);
    reference.Type("\r\r");
    EXPECT_EQ(Wait(3000), 0);

    // The same door with its caller on a pseudo-terminal that is stdin, stdout and the
    // controlling terminal, as BBSes run stdio doors: no local screen there at all.
    for (const bool door32 : {false, true}) {
        SCOPED_TRACE(door32 ? "DOOR32.SYS, handle 0" : "VORNEX_COM1=stdio");
        std::vector<std::string> env = environment;
        if (door32) {
            dir.Write("bin/VORNEX.CTL", "BBSTYPE DOOR32\r\nBBSPATH " + dir.Str() + "/node1/\r\n");
            dir.Write("node1/door32.sys", "1\r\n0\r\n38400\r\nVornex test\r\n1\r\nCarol Caller\r\nCarol\r\n100\r\n60\r\n1\r\n1\r\n");
        } else {
            env.push_back("VORNEX_COM1=stdio");
        }
        PtyRun run(program, dir.Path(), env);
        ASSERT_TRUE(run.WaitFor("Press ENTER"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run.WaitFor("never shown", 100);
        EXPECT_EQ(run.raw.find("\x1b[?1049h"), std::string::npos) << "the alternate screen of curses";
        EXPECT_EQ(run.raw.find('\xe2'), std::string::npos) << "UTF-8 from the local screen";
        EXPECT_EQ(run.raw.find("Zovik"), std::string::npos) << "the system information screen";
        if (!door32) {
            EXPECT_EQ(run.raw, reference.received.substr(0, run.raw.size()));
        }
        run.Type("\r\r");
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_TRUE(run.ModesRestored());
    }
}

TEST_F(LineEndToEnd, TheCallerHearsTheStandByLinesWhileTheShellRuns)
{
    for (const bool internal : {true, false}) {
        SCOPED_TRACE(internal ? "internal driver" : "FOSSIL");
        Control(internal ? "INTERNAL\r\n" : "");
        dir.Write("bin/shell.sh", "#!/bin/sh\ntouch '" + dir.Str() + "/started'\nsleep 2\n");
        fs::permissions(dir.Path() / "bin" / "shell.sh", fs::perms::owner_all);
        fs::remove(dir.Path() / "started");
        const int port = FreePort();
        std::vector<std::string> env = environment;
        env.push_back("VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port));
        env.push_back("COMSPEC=" + dir.Str() + "/bin/shell.sh");
        PtyRun run(program, dir.Path(), env);
        Caller caller(Connect(port), true);
        ToTheList(caller);
        run.WaitFor("User# Name");
        run.Type("\x1b" "d");  // the sysop's Alt-D
        // The shell lasts two seconds: the line arrives while it runs, not after.
        EXPECT_TRUE(caller.WaitFor("Sysop dropping to Dos, please stand-by....", 1500));
        for (const auto start = Clock::now(); !fs::exists(dir.Path() / "started") && ElapsedMs(start) < 1000;)
            caller.Pump(10);
        EXPECT_TRUE(fs::exists(dir.Path() / "started"));
        ASSERT_TRUE(caller.WaitFor("User# Name", 5000));
        caller.Type("\r");
        EXPECT_EQ(run.Wait(), 0);
    }
}

TEST_F(LineEndToEnd, SignalsEndTheDoorInEveryState)
{
    // A local caller with a line set for COM2 that nobody works: the signal ends the door
    // with 128 + its number, whatever screen it shows; before any caller too (the hot-key
    // help of "/?" waits for a key, a set-up error pauses 2 s before the door ends).
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    close(slave);
    struct Case {
        int signal;
        const char* state;
        std::vector<std::string> arguments = {"/S"};
        const char* control = "";  // extra control-file lines
    };
    const Case cases[] = {
        {SIGHUP, "list"},
        {SIGTERM, "help"},
        {SIGHUP, "chat"},
        {SIGQUIT, "list"},
        {SIGINT, "prompt"},
        {SIGTERM, "chat"},
        {SIGTERM, "hot-key help", {"/?"}},
        {SIGHUP, "hot-key help", {"/?"}},
        {SIGTERM, "set-up error", {"/S"}, "BBSTYPE NOSUCHBBS\r\n"},
        {SIGINT, "set-up error", {}, "BBSPATH /no/such/node/\r\n"},  // no DOOR.SYS there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " at the " + c.state);
        Control(c.control);
        std::vector<std::string> env = environment;
        env.push_back(std::string("VORNEX_COM2=tty:") + name);
        PtyRun run(program, dir.Path(), env, c.arguments);
        const std::string state = c.state;
        if (state == "hot-key help") {
            ASSERT_TRUE(run.WaitFor("Hot-Key Help Info"));
        } else if (state == "set-up error") {
            ASSERT_TRUE(run.WaitFor("ERROR:"));
        } else {
            ASSERT_TRUE(run.WaitFor("Press ENTER"));
            run.Type("\r");
            ASSERT_TRUE(run.WaitFor("User# Name"));
        }
        if (state == "help") {
            run.Type("\x1b" "h");
            ASSERT_TRUE(run.WaitFor("- Any key to continue -"));
        } else if (state == "chat") {
            run.Type("\x1b" "c");
            ASSERT_TRUE(run.WaitFor("Chat mode enabled. ESC exits."));
        } else if (state == "prompt") {
            run.Type("g");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } else if (state == "list") {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const auto sent = Clock::now();
        kill(run.Pid(), c.signal);
        EXPECT_EQ(run.Wait(1500), 128 + c.signal);
        EXPECT_LT(ElapsedMs(sent), 1000);
        EXPECT_TRUE(run.ModesRestored());
        // The door's own end ran (a death by the signal reads as 128 + n too).
        const std::string log = Log();
        EXPECT_NE(log.find("end: signal " + host::SignalName(c.signal) + ", exit code " + std::to_string(128 + c.signal)), std::string::npos) << log;
        fs::remove(dir.Path() / "vornex.log");
    }
    close(master);
}

TEST_F(LineEndToEnd, AHangUpSignalWithACallerEndsEvenALocalOnlyScreen)
{
    // The sysop looks at the help screen, which waits for a local key only; the BBS hangs
    // up: a lost carrier, exit 0.
    const int port = FreePort();
    std::vector<std::string> env = environment;
    env.push_back("VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port));
    PtyRun run(program, dir.Path(), env);
    Caller caller(Connect(port), true);
    ToTheList(caller);
    run.WaitFor("User# Name");
    run.Type("\x1b" "h");
    ASSERT_TRUE(run.WaitFor("- Any key to continue -"));
    const auto sent = Clock::now();
    kill(run.Pid(), SIGHUP);
    EXPECT_EQ(run.Wait(1500), 0);
    EXPECT_LT(ElapsedMs(sent), 1000);
    EXPECT_TRUE(run.ModesRestored());
}

TEST_F(LineEndToEnd, ASignalEndsTheWaitForACaller)
{
    const int port = FreePort();
    Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    door.Signal(SIGTERM);
    int elapsed = 0;
    EXPECT_EQ(Wait(2000, &elapsed), 128 + SIGTERM);
    EXPECT_LT(elapsed, 1000);
    EXPECT_NE(Log().find("end: signal SIGTERM, exit code 143"), std::string::npos) << Log();
}

TEST_F(LineEndToEnd, ALineThatCannotBeSetUpEndsTheDoorBeforeItStarts)
{
    const struct {
        const char* setting;
        const char* said;
    } cases[] = {
        {"VORNEX_COM1=tty:/nonexistent/ttyX", "VORNEX_COM1: tty:/nonexistent/ttyX: cannot open /nonexistent/ttyX: No such file or directory"},
        {"VORNEX_COM2=fd:999", "VORNEX_COM2: fd:999: not an open file descriptor"},
        {"VORNEX_COM1=bogus:1", "VORNEX_COM1: bogus:1: unknown line; use stdio, fd:N, tty:PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        fs::remove(dir.Path() / "vornex.log");
        std::vector<std::string> env = environment;
        env.emplace_back(c.setting);
        door.Start(program, dir.Path(), env, -1, dir.Path() / "err.txt");
        EXPECT_EQ(Wait(5000), 1);
        const std::string err = dir.Read("err.txt");
        EXPECT_TRUE(err.starts_with(std::string("vornex: ") + c.said)) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
        EXPECT_EQ(Log().find("start:"), std::string::npos) << Log();
        EXPECT_NE(Log().find("node 1: end: the line could not be set up, exit code 1"), std::string::npos) << Log();
    }
}

}  // namespace
