// The real program under hostile callers and odd set-ups: the shell kept off every line,
// an end that never waits on a caller who does not read, memory bounded against a telnet
// flood, no wait for a keyboard that is not there, a listen: line opened only for a remote
// caller, a lone ESC answered at once, set-up errors on the local screen, and the sysop's
// terminal told why the door ended.
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fixture.h"
#include "headless_run.h"
#include "line_caller.h"
#include "pty_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vtest::Caller;
using vtest::FreePort;
using vtest::PtyRun;
using vtest::WaitForFile;

#ifdef VORNEX_SANITIZED
// A sanitized build needs more memory and time for the same work, so its bounds are wider: 64 MB
// against 16 MB, and 150 ms against 60 ms for an answer to a key.
constexpr long kMemoryLimitKb = 64 * 1024;
constexpr int kKeyLatencyMs = 150;
#else
constexpr long kMemoryLimitKb = 16 * 1024;
constexpr int kKeyLatencyMs = 60;
#endif

using vtest::ElapsedMs;

// One sample board, environment and log file for each test. `dir` comes first because `program` is
// built from its path, and `door` comes last: members go in reverse order, so a door still running
// is killed before the folder object is destroyed.
struct HostileEndToEnd : ::testing::Test {
    HostileEndToEnd()
    {
        vtest::WriteSampleBoard(dir);
        Control("");
        environment = vtest::SampleEnvironment(dir);
        environment.push_back("VORNEX_LOG=" + dir.Str() + "/vornex.log");
    }
    // Writes the whole control file anew, so settings from an earlier call are gone. Lines in
    // `extra` must bring their own CR LF. A door reads the result only if it is started
    // afterwards.
    void Control(const std::string& extra, const std::string& bbs = "DOORSYS")
    {
        dir.Write("bin/VORNEX.CTL", "BBSTYPE " + bbs + "\r\nBBSPATH " + dir.Str() + "/node1/\r\nSYSOPFIRST Zovik\r\nSYSOPLAST Quane\r\n" + extra);
    }
    // The door, headless, stdin and stdout on `stdio_fd` (or /dev/null), stderr into err.txt.
    void Spawn(const std::vector<std::string>& extra, int stdio_fd = -1, std::vector<std::string> arguments = {})
    {
        std::vector<std::string> env = environment;
        env.insert(env.end(), extra.begin(), extra.end());
        // The child truncates err.txt itself, but only some time after the fork. Removing the file
        // here keeps Err() from returning the text of the run before in that gap.
        fs::remove(dir.Path() / "err.txt");
        door.Start(program, dir.Path(), env, stdio_fd, dir.Path() / "err.txt", 0, std::move(arguments));
    }
    std::vector<std::string> With(std::initializer_list<std::string> extra) const
    {
        std::vector<std::string> env = environment;
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    // A file that is not there yet reads as empty text, so a test can search the result, or print
    // it with a failure, without looking first.
    std::string Err() const { return fs::exists(dir.Path() / "err.txt") ? dir.Read("err.txt") : std::string(); }
    std::string Log() const { return fs::exists(dir.Path() / "vornex.log") ? dir.Read("vornex.log") : std::string(); }
    // Brings a remote caller from the title to the user list. A failed ASSERT leaves only this
    // function, not the test that called it, which then goes on to its next step.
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

TEST_F(HostileEndToEnd, TheShellRunsOnTheSysopsTerminalAndNeverSeesALine)
{
    // What the shell has: its descriptors, the line it reads (the sysop's answer).
    // (The listing is made by a child, so that the shell's own redirection is not in it.)
    dir.Write("bin/shell.sh", "#!/bin/sh\necho SHELL-ON-THIS-TERMINAL\nsh -c 'ls -l /proc/$PPID/fd > \"$0\"' '" + dir.Str() +
                                  "/fds.txt'\nread answer\necho \"got:$answer\" > '" + dir.Str() + "/answer.txt'\n");
    fs::permissions(dir.Path() / "bin" / "shell.sh", fs::perms::owner_all);
    for (const bool door32 : {false, true}) {
        SCOPED_TRACE(door32 ? "DOOR32.SYS socket on descriptor 5" : "the caller on stdin and stdout, a pty");
        // WaitForFile would be content with the files of the first round, so both are removed
        // before the shell of this round can write them.
        fs::remove(dir.Path() / "fds.txt");
        fs::remove(dir.Path() / "answer.txt");
        int caller_end = -1, door_end = -1;
        std::string line_name;
        if (door32) {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            caller_end = pair[0];
            door_end = pair[1];
            Control("", "DOOR32");
            // The 5 on the second line is the descriptor number the door is told to use; the
            // lambda given to PtyRun puts the socket there.
            dir.Write("node1/door32.sys", "2\r\n5\r\n38400\r\nVornex test\r\n1\r\nCarol Caller\r\nCarol\r\n100\r\n60\r\n1\r\n1\r\n");
        } else {
            char name[128];
            ASSERT_EQ(openpty(&caller_end, &door_end, name, nullptr, nullptr), 0);
            line_name = name;
            Control("");
        }
        // Without close-on-exec the started program would inherit the caller's end as well. In the
        // socket round that copy could show up in the shell's listing, and in both it would hold
        // the line open after the test closes its own.
        fcntl(caller_end, F_SETFD, FD_CLOEXEC);
        // The sysop's terminal is the controlling terminal; the line is stdio or fd 5.
        std::vector<std::string> env = With({"COMSPEC=" + dir.Str() + "/bin/shell.sh"});
        if (!door32)
            env.push_back("VORNEX_COM1=stdio");
        // The line takes the place of the terminal on 0 and 1, or sits beside it on 5; descriptor
        // 2 is left alone in both rounds. A copy made by dup2 does not carry close-on-exec, so it
        // survives into the program.
        PtyRun sysop(program, dir.Path(), env, {}, 25, [&] {
            if (door32) {
                dup2(door_end, 5);
            } else {
                dup2(door_end, 0);
                dup2(door_end, 1);
            }
        });
        // The test gives up its own copy of the door's end. While it stayed open, the caller's end
        // could not see the line close when the door goes.
        close(door_end);
        Caller caller(caller_end, door32);
        ASSERT_TRUE(sysop.WaitFor("Press ENTER"));
        ToTheList(caller);
        ASSERT_TRUE(sysop.WaitFor("User# Name"));
        // Two literals, because \x takes as many hex digits as follow: "\x1bd" would be one
        // character with the value 0x1BD, not ESC and d.
        sysop.Type("\x1b" "d");  // Alt-D
        ASSERT_TRUE(WaitForFile(dir.Path() / "fds.txt"));
        EXPECT_TRUE(sysop.WaitFor("SHELL-ON-THIS-TERMINAL"));
        // The caller types while the shell runs (keys the list ignores); the sysop answers
        // the shell, which would wait for ever on a line that never ends one.
        caller.Type("zzz");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sysop.Type("hello\r");
        ASSERT_TRUE(WaitForFile(dir.Path() / "answer.txt"));
        EXPECT_EQ(dir.Read("answer.txt"), "got:hello\n");
        const std::string fds = dir.Read("fds.txt");
        // The sysop's terminal: its pty, or /dev/tty (the controlling terminal, which it is).
        for (const char* fd : {" 0 -> ", " 1 -> ", " 2 -> "})
            EXPECT_TRUE(fds.find(fd + sysop.SlaveName()) != std::string::npos || fds.find(fd + std::string("/dev/tty\n")) != std::string::npos)
                << fd << "\n" << fds;
        EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
        if (!line_name.empty()) {
            EXPECT_EQ(fds.find(line_name), std::string::npos) << fds;
        }
        // A text can only be called absent once the pending output has been read, so the line is
        // drained for 200 ms before the search.
        caller.Pump(200);
        EXPECT_EQ(caller.received.find("SHELL-ON-THIS-TERMINAL"), std::string::npos);
        EXPECT_NE(caller.received.find("Sysop dropping to Dos, please stand-by...."), std::string::npos) << caller.received;
        ASSERT_TRUE(caller.WaitFor("User# Name", 5000));
        caller.Type("\r");
        EXPECT_EQ(sysop.Wait(), 0);
    }
}

TEST_F(HostileEndToEnd, AHeadlessDoorRunsNoShellAndSaysSoOnTheConsole)
{
    // The script's one effect is a file named started, so a look for that file at the end tells
    // whether a shell ran, whatever the screens said.
    dir.Write("bin/shell.sh", "#!/bin/sh\ntouch '" + dir.Str() + "/started'\n");
    fs::permissions(dir.Path() / "bin" / "shell.sh", fs::perms::owner_all);
    const int port = FreePort();
    const std::string socket_path = dir.Str() + "/node1.sock";
    Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port), "VORNEX_CONSOLE=" + socket_path, "COMSPEC=" + dir.Str() + "/bin/shell.sh"});
    Caller caller(vtest::ConnectLoopback(port), true);
    ToTheList(caller);
    ASSERT_TRUE(WaitForFile(socket_path));
    // The console is a second run of the same program: --attach joins it to the headless door
    // through the socket that VORNEX_CONSOLE named.
    PtyRun console(program, dir.Path(), environment, {"--attach", socket_path});
    ASSERT_TRUE(console.WaitFor("User# Name"));
    console.Type("\x1b" "d");
    EXPECT_TRUE(console.WaitFor("No local terminal for a shell.", 1500));
    EXPECT_TRUE(console.Row(25).starts_with("No local terminal for a shell."));
    // For 2 s; then the status line is back.
    EXPECT_TRUE(console.WaitFor("Vornex - Node 1", 4000));
    EXPECT_FALSE(console.Shows("No local terminal"));
    caller.Pump(100);
    EXPECT_EQ(caller.received.find("Sysop dropping"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.Path() / "started"));
    caller.Type("\r");
    EXPECT_EQ(door.Wait(5000), 0);
}

TEST_F(HostileEndToEnd, EveryEndEndsWhenTheCallerStopsReading)
{
    struct Case {
        const char* how;
        int signal;  // 0: a key
        int code;
        const char* logged;
    };
    const Case cases[] = {
        {"Enter at the list", 0, 0, "end: Enter at the user list, exit code 0"},
        {"SIGINT", SIGINT, 130, "end: signal SIGINT, exit code 130"},
        {"SIGQUIT", SIGQUIT, 131, "end: signal SIGQUIT, exit code 131"},
        {"the console's Enter", 0, 0, "end: Enter at the user list, exit code 0"},
    };
    // Pages enough to fill any buffer.
    ASSERT_EQ(std::system((std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users 400 --force >/dev/null").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove(dir.Path() / "vornex.log");
        const bool console = std::string(c.how).find("console") != std::string::npos;
        const std::string socket_path = dir.Str() + "/node1.sock";
        // The caller on stdio through two pipes, as a BBS runs a door: small pipes, so that
        // output soon waits in the door.
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        std::vector<std::string> extra = {"VORNEX_COM1=stdio"};
        if (console)
            extra.push_back("VORNEX_CONSOLE=" + socket_path);
        std::vector<std::string> env = environment;
        env.insert(env.end(), extra.begin(), extra.end());
        fs::remove(dir.Path() / "err.txt");
        door.Start(program, dir.Path(), env, in[0], dir.Path() / "err.txt", 0, {}, out[1]);
        close(in[0]);
        close(out[1]);
        int pair[2] = {out[0], in[1]};  // what the caller reads, where the caller types
        Caller caller(pair[0], false);
        const auto type = [&](std::string_view keys) { ASSERT_EQ(write(pair[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); };
        ASSERT_TRUE(caller.WaitFor("Press ENTER"));
        type("\r");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
        std::unique_ptr<PtyRun> sysop;
        if (console) {
            ASSERT_TRUE(WaitForFile(socket_path));
            sysop = std::make_unique<PtyRun>(program, dir.Path(), environment, std::vector<std::string>{"--attach", socket_path});
            ASSERT_TRUE(sysop->WaitFor("User# Name"));
        }
        // The caller asks for ten pages and reads none of them.
        type(std::string(10, 'N'));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int queued = 0;
        ASSERT_EQ(ioctl(pair[0], FIONREAD, &queued), 0);
        EXPECT_LT(queued, 10 * 1000) << "the pages wait in the door, not in the socket";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto ended = Clock::now();
        if (c.signal != 0)
            door.Signal(c.signal);
        else if (console)
            sysop->Type("\r");
        else
            type("\r");
        int elapsed = 0;
        EXPECT_EQ(door.Wait(5000, &elapsed), c.code);
        EXPECT_LT(ElapsedMs(ended), 3000);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        caller.Hang();
        close(pair[1]);
    }
}

TEST_F(HostileEndToEnd, ATelnetNegotiationFloodKeepsMemoryBounded)
{
    const int port = FreePort();
    // A sanitizer keeps what is freed aside for a while; kept small, what stays is what the
    // door holds.
    Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port), "ASAN_OPTIONS=quarantine_size_mb=1"});
    const int fd = vtest::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long idle_kb = door.PeakKb();
    // IAC DO 200, over and over, never reading what the door answers.
    std::string flood;
    for (int i = 0; i < 64 * 1024; ++i)
        flood += "\xFF\xFD\xC8";
    std::size_t sent = 0;
    for (const auto start = Clock::now(); ElapsedMs(start) < 3000 && sent < 400u * 1024 * 1024;) {
        const ssize_t n = send(fd, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
#ifdef VORNEX_SANITIZED
    // A sanitizer's own memory grows with the program's size: the flood is judged by what
    // it adds to the door's memory before it (under the sanitizer the door takes some MB of
    // requests in the time, so a door that kept each answer would add more than this).
    const long measured_kb = door.PeakKb() - idle_kb, bound_kb = 4 * 1024;
#else
    const long measured_kb = door.PeakKb(), bound_kb = kMemoryLimitKb;
#endif
    std::printf("telnet flood: %zu bytes of requests taken by the door's host; peak %ld KB, %ld KB before the flood; %ld KB against a bound of %ld KB\n",
                sent, door.PeakKb(), idle_kb, measured_kb, bound_kb);
    EXPECT_LT(measured_kb, bound_kb);
    EXPECT_EQ(door.Wait(1), -1) << "the door is still at work";
    door.Signal(SIGTERM);
    EXPECT_EQ(door.Wait(3000), 0);
    EXPECT_NE(Log().find("end: lost carrier, exit code 0"), std::string::npos) << Log();
    close(fd);
}

TEST_F(HostileEndToEnd, ALocalSessionWithoutAKeyboardEndsOrWaitsForTheConsole)
{
    const std::string message = "vornex: no local keyboard for a local session; run it in a terminal or set VORNEX_CONSOLE\n";
    struct Case {
        const char* bbs;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {{"LOCAL", {}}, {"SYSOP", {}}, {"DOORSYS", {"/L"}}, {"DOORSYS", {"/S"}}, {"DOORSYS", {"/M"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bbs) + (c.arguments.empty() ? "" : " " + c.arguments[0]));
        Control("", c.bbs);
        Spawn({}, -1, c.arguments);
        int elapsed = 0;
        EXPECT_EQ(door.Wait(3000, &elapsed), 1);
        EXPECT_LT(elapsed, 1500);
        EXPECT_EQ(Err(), message);
    }
    // The README's line on stdio, run in the terminal that is the line: no keyboard either.
    {
        Control("", "LOCAL");
        PtyRun run(program, dir.Path(), With({"VORNEX_COM1=stdio"}));
        EXPECT_EQ(run.Wait(3000), 1);
        EXPECT_NE(run.raw.find(message.substr(0, message.size() - 1)), std::string::npos) << run.raw;
        EXPECT_TRUE(run.ModesRestored());
    }
    // A console set up: the door says where it waits, and the attached sysop logs on.
    Control("", "LOCAL");
    const std::string socket_path = dir.Str() + "/node1.sock";
    Spawn({"VORNEX_CONSOLE=" + socket_path});
    ASSERT_TRUE(WaitForFile(socket_path));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Err(), "vornex: Waiting for the console on " + socket_path + "\n");
    {
        PtyRun console(program, dir.Path(), environment, {"--attach", socket_path});
        ASSERT_TRUE(console.WaitFor("Local Logon"));
        console.Type("\r");
        ASSERT_TRUE(console.WaitFor("Press ENTER"));
        console.Type("\r");
        ASSERT_TRUE(console.WaitFor("User# Name"));
        console.Type("\r");
        EXPECT_EQ(door.Wait(5000), 0);
    }
    // A signal ends the wait through the door's own end.
    fs::remove(dir.Path() / "vornex.log");
    Spawn({"VORNEX_CONSOLE=" + socket_path});
    ASSERT_TRUE(WaitForFile(socket_path));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    door.Signal(SIGTERM);
    EXPECT_EQ(door.Wait(2000), 128 + SIGTERM);
    EXPECT_NE(Log().find("end: signal SIGTERM, exit code 143"), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(socket_path));
}

TEST_F(HostileEndToEnd, AListenLineIsOpenedOnlyForARemoteCaller)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* bbs;
        const char* shown;
    };
    // In none of these runs is there a remote caller, though a listen: line is set each time.
    // `shown` is a text the run puts on the screen; the port is tried only after it, when the
    // start-up is over.
    const Case cases[] = {{{"/?"}, "DOORSYS", "Hot-Key Help Info"}, {{"/L"}, "DOORSYS", "Local Logon"}, {{"/S"}, "DOORSYS", "Press ENTER"},
                          {{"/M"}, "DOORSYS", "Press ENTER"},       {{}, "LOCAL", "Local Logon"},       {{}, "SYSOP", "Press ENTER"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bbs) + (c.arguments.empty() ? "" : " " + c.arguments[0]));
        Control("", c.bbs);
        const int port = FreePort();
        PtyRun run(program, dir.Path(), With({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port)}), c.arguments);
        EXPECT_TRUE(run.WaitFor(c.shown, 3000));
        // Nobody listens on the port.
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A loopback connect to a port without a listener is refused at once, so a failed connect
        // is the wanted result.
        EXPECT_NE(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(s);
        kill(run.Pid(), SIGTERM);
        EXPECT_EQ(run.Wait(2000), 128 + SIGTERM);
    }
}

TEST_F(HostileEndToEnd, TheHotKeyHelpConnectsNowhere)
{
    // A BBS that waits for its door to connect back: the help neither connects nor opens
    // a serial device, before the help is shown or after it.
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t size = sizeof a;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    const auto nobody_connected = [server] {
        pollfd waiting{server, POLLIN, 0};
        return poll(&waiting, 1, 0) == 0;
    };
    for (const std::string argument : {"/?", "?"}) {
        SCOPED_TRACE(argument);
        PtyRun run(program, dir.Path(),
                   With({"VORNEX_COM1=connect:127.0.0.1:" + port, "VORNEX_COM2=tty:" + dir.Str() + "/no-such-device"}), {argument});
        EXPECT_TRUE(run.WaitFor("Hot-Key Help Info", 3000));
        EXPECT_TRUE(nobody_connected());
        run.Type("x");
        EXPECT_EQ(run.Wait(3000), 0);
        EXPECT_TRUE(nobody_connected());
    }
    close(server);
    // A caller on stdio is still a caller there: the help is never drawn on that line.
    PtyRun on_the_line(program, dir.Path(), With({"VORNEX_COM1=stdio"}), {"/?"});
    EXPECT_EQ(on_the_line.Wait(3000), 1);
    EXPECT_FALSE(on_the_line.Shows("Hot-Key Help Info"));
}

// The time from the caller's key until the door's answer begins to arrive.
int AnswerMs(Caller& caller, std::string_view key)
{
    // What is left of the step before is read for 50 ms first, so that it does not count as the
    // answer. After the key, any growth of `received` ends the wait. With no answer the loop stops
    // at 2000 ms, and that value fails the caller's bound.
    caller.Pump(50);
    const std::size_t before = caller.received.size();
    const auto sent = Clock::now();
    (void)!write(caller.Fd(), key.data(), key.size());
    while (caller.received.size() == before && ElapsedMs(sent) < 2000)
        caller.Pump(1);
    return ElapsedMs(sent);
}

TEST_F(HostileEndToEnd, ALoneEscIsAnsweredAtOnce)
{
    for (const bool internal : {true, false}) {
        for (const bool pty : {false, true}) {
            SCOPED_TRACE(std::string(internal ? "internal driver" : "FOSSIL") + (pty ? ", a pty" : ", a socket"));
            Control(internal ? "INTERNAL\r\n" : "");
            std::unique_ptr<PtyRun> sysop;
            int fd = -1;
            if (pty) {
                int slave = -1;
                char name[128];
                ASSERT_EQ(openpty(&fd, &slave, name, nullptr, nullptr), 0);
                // The door opens this side itself, by the name in VORNEX_COM1; the test keeps only
                // the master side as the caller's end.
                close(slave);
                fcntl(fd, F_SETFD, FD_CLOEXEC);
                sysop = std::make_unique<PtyRun>(program, dir.Path(), With({std::string("VORNEX_COM1=tty:") + name}));
            } else {
                const int port = FreePort();
                sysop = std::make_unique<PtyRun>(program, dir.Path(), With({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port)}));
                fd = vtest::ConnectLoopback(port);
            }
            Caller caller(fd, !pty);
            ToTheList(caller);
            // ESC is also the first byte of the arrow keys' sequences, so a reader has to wait a
            // little to see whether more follows. The bound limits that wait. `worst` is the
            // slowest of six answers: one at the search prompt and one in the chat, in three
            // passes.
            int worst = 0;
            for (int i = 0; i < 3; ++i) {
                // ESC at the search prompt leaves it: the list's prompt row comes back.
                ASSERT_GT(AnswerMs(caller, "S"), -1);
                // The time for the S key is not part of `worst`; the key only opens the prompt
                // that ESC then leaves.
                ASSERT_TRUE(caller.WaitFor("Search by:"));
                worst = std::max(worst, AnswerMs(caller, "\x1b"));
                ASSERT_TRUE(caller.WaitFor("User# Name"));
                // ESC ends the sysop's chat.
                sysop->Type("\x1b" "c");
                ASSERT_TRUE(caller.WaitFor("Chat mode enabled. ESC exits."));
                worst = std::max(worst, AnswerMs(caller, "\x1b"));
                caller.Pump(100);
            }
            std::printf("a lone ESC: answered within %d ms (bound %d ms)\n", worst, kKeyLatencyMs);
            EXPECT_LT(worst, kKeyLatencyMs);
            caller.Type("\r");
            EXPECT_EQ(sysop->Wait(), 0);
        }
    }
}

TEST_F(HostileEndToEnd, ControlBytesInAFieldNeverReachATerminal)
{
    // A name and a comment as another tool (or a damaged record) may leave them: an OSC 52
    // that would set the caller's clipboard, a DSR that would make the terminal type, and
    // bytes that would ring, move back or start a line.
    const std::string name = "Eve\x1b]52;c;SGFjaw==\x07 Mal\x08\x08X";
    const std::string comment = "\x1b[6n\r\nfake";
    {
        std::string bytes = dir.Read("RA/USERS.BBS");
        users::UserRecord record;
        std::memcpy(&record, bytes.data() + 3 * sizeof record, sizeof record);
        record.Name = name;
        record.Comment = comment;
        std::memcpy(bytes.data() + 3 * sizeof record, &record, sizeof record);
        dir.Write("RA/USERS.BBS", bytes);
    }
    const int port = FreePort();
    PtyRun sysop(program, dir.Path(), With({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port)}));
    Caller caller(vtest::ConnectLoopback(port), true);
    ToTheList(caller);
    // The local screen: each byte as its PC glyph (ESC a left arrow, BEL a bullet, BS an
    // inverse bullet, CR a note, LF an inverse circle).
    const std::u32string local_name = U"Eve\u2190]52;c;SGFjaw==\u2022 Mal\u25D8";
    const auto local_shows = [&sysop](const std::u32string& text) {
        for (int i = 0; i < 40; ++i, sysop.WaitFor("\x01", 50))
            for (int row = 1; row <= 25; ++row) {
                std::u32string cells;
                for (int column = 1; column <= 80; ++column)
                    cells += static_cast<char32_t>(sysop.Screen().At(column, row).Char);
                if (cells.find(text) != std::u32string::npos)
                    return true;
            }
        return false;
    };
    const std::string caller_name = "Eve.]52;c;SGFjaw==. Mal..X";
    ASSERT_TRUE(caller.WaitFor(caller_name.substr(0, 25)));
    EXPECT_TRUE(local_shows(local_name));
    // The search shows the same line.
    caller.Type("SNeve\r");
    ASSERT_TRUE(caller.WaitFor("Enter User Number to edit"));
    EXPECT_TRUE(caller.WaitFor(caller_name.substr(0, 25)));
    EXPECT_TRUE(local_shows(local_name));
    caller.Type("3\r");
    // The edit screen, and a comment prompt left blank, which shows the comment again.
    ASSERT_TRUE(caller.WaitFor("Which Data to Change/Toggle?"));
    EXPECT_TRUE(caller.WaitFor("A Name    : " + caller_name));
    EXPECT_TRUE(caller.WaitFor("T Comment : .[6n..fake"));
    EXPECT_TRUE(local_shows(U"A Name    : " + local_name + U"\u25D8X"));
    EXPECT_TRUE(local_shows(U"T Comment : \u2190[6n\u266A\u25D9fake"));
    caller.Type("T");
    ASSERT_TRUE(caller.WaitFor("Enter new Comment (leave blank for no change):"));
    ASSERT_TRUE(sysop.WaitFor("Enter new Comment (leave blank for no change):"));
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("Which Data to Change/Toggle?"));
    ASSERT_TRUE(sysop.WaitFor("Which Data to Change/Toggle?"));
    EXPECT_TRUE(local_shows(U"T Comment : \u2190[6n\u266A\u25D9fake"));
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    caller.Type("\r");
    EXPECT_EQ(sysop.Wait(), 0);
    caller.Pump(100);
    // Not one of the field's control bytes reached the caller raw.
    EXPECT_EQ(caller.received.find("\x1b]52"), std::string::npos);
    EXPECT_EQ(caller.received.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(caller.received.find('\a'), std::string::npos);
    EXPECT_EQ(caller.received.find(" Mal\x08"), std::string::npos);
    EXPECT_EQ(vtest::FileBytes(dir.Path() / "RA" / "USERS.BBS").substr(3 * sizeof(users::UserRecord) + 1, name.size()), name)
        << "shown, never changed";
}

TEST_F(HostileEndToEnd, SetUpErrorsShowOnTheLocalScreen)
{
    // The local screen keeps the short text; stderr and the log say where and what to do,
    // once; a door that could not start ends with 1, a missing control file goes on.
    const std::string ctl = dir.Str() + "/bin/VORNEX.CTL";
    struct Case {
        const char* what;
        const char* bbs;
        std::string extra;
        std::vector<std::string> arguments;
        const char* row;
        std::string told;
        int exit_code;
    };
    const Case cases[] = {
        {"a bad BBSTYPE, the log named after it", "DOORSYS", "bbstype qbbs\r\nLOGFILE " + dir.Str() + "/ctl.log\r\n", {"/S"},
         "ERROR: Invalid parameter",
         ctl + " line 5: BBSTYPE QBBS: Invalid parameter; one of LOCAL SYSOP PCB12 WWIV QUICK RBBS PHOENIX WILDCAT PCB14 DOORSYS SPITFIRE 2AM DOOR32", 1},
        {"no drop file", "DOORSYS", "", {}, "ERROR: Cannot load DOOR.SYS",
         "Cannot load DOOR.SYS: " + dir.Str() + "/node1/DOOR.SYS: No such file or directory", 1},
        {"no control file", nullptr, "", {"/S"}, "ERROR: Configuration file, ", "ERROR: Configuration file, " + dir.Str() + "/bin/vornex.CTL, is missing!", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir.Path() / "vornex.log");
        fs::remove(dir.Path() / "ctl.log");
        if (c.bbs == nullptr)
            fs::remove(dir.Path() / "bin" / "VORNEX.CTL");
        else
            Control(c.extra, c.bbs);
        if (c.arguments.empty())
            fs::remove(dir.Path() / "node1" / "door.sys");
        const std::vector<std::string> env = c.extra.find("LOGFILE") != std::string::npos ? vtest::SampleEnvironment(dir) : environment;
        PtyRun run(program, dir.Path(), env, c.arguments);
        ASSERT_TRUE(run.WaitFor(c.row, 3000));
        bool at_column_1 = false;
        for (int row = 1; row <= 25; ++row)
            at_column_1 = at_column_1 || run.Row(row).starts_with(c.row);
        EXPECT_TRUE(at_column_1) << "the local screen's line, not stderr's";
        // stderr waits for the screen to close: nothing of it while the error shows.
        EXPECT_EQ(run.raw.find("vornex: "), std::string::npos);
        EXPECT_GE(std::count(run.raw.begin(), run.raw.end(), '\a'), 4) << "two bells before, two after";
        if (c.exit_code == 0) {
            ASSERT_TRUE(run.WaitFor("Press ENTER"));
            run.Type("\r");
            ASSERT_TRUE(run.WaitFor("User# Name"));
            run.Type("\r");
        }
        EXPECT_EQ(run.Wait(), c.exit_code);
        const std::size_t closed = run.raw.rfind("\x1b[?1049l");
        ASSERT_NE(closed, std::string::npos);
        const std::string after = run.raw.substr(closed);
        EXPECT_NE(after.find("vornex: " + c.told + "\r\n"), std::string::npos) << "on stderr once the screen is closed:\n" << after;
        if (c.exit_code != 0) {
            EXPECT_EQ(after.find("vornex: ", after.find("vornex: ") + 1), std::string::npos) << "one line, no more:\n" << after;
        }
        const std::string log = dir.Read(c.extra.find("LOGFILE") != std::string::npos ? "ctl.log" : "vornex.log");
        EXPECT_NE(log.find("node 1: " + c.told + "\n"), std::string::npos) << log;
        if (c.exit_code != 0) {
            EXPECT_NE(log.find("end: set-up error: "), std::string::npos) << log;
        }
        EXPECT_TRUE(run.ModesRestored());
    }
}

TEST_F(HostileEndToEnd, ACommentAfterAPathIsWarnedAboutBeforeThePathFails)
{
    // A path keyword takes the rest of its line: the sysop is told why the path is wrong.
    dir.Write("bin/VORNEX.CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + dir.Str() + "/node1/ ; the folder of the drop file\r\n");
    Spawn({});
    EXPECT_EQ(door.Wait(8000), 1);
    const std::string warning = dir.Str() + "/bin/VORNEX.CTL line 2: BBSPATH: the value holds \" ;\": comments go on lines of their own";
    const std::string failed = "Cannot load DOOR.SYS: " + dir.Str() + "/node1/ ; the folder of the drop fileDOOR.SYS: No such file or directory";
    EXPECT_EQ(Err(), "vornex: " + warning + "\nvornex: " + failed + "\n");
    const std::string log = Log();
    EXPECT_NE(log.find("node 1: " + warning + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("node 1: " + failed + "\n"), std::string::npos) << log;
}

TEST_F(HostileEndToEnd, AVersionNoRemoteAccessHasIsNamedInTheLogAsOnStderr)
{
    // The sysop who reads the log learns which line to mend, as on the terminal.
    dir.Write("bin/VORNEX.CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + dir.Str() + "/node1/\r\nRAVERSION 3.00\r\n");
    Spawn({});
    EXPECT_EQ(door.Wait(8000), 1);
    const std::string told = dir.Str() + "/bin/VORNEX.CTL line 3: RAVERSION 3.00: give 2.00, 2.50 or 2.62";
    EXPECT_NE(Err().find("vornex: " + told + "\n"), std::string::npos) << Err();
    const std::string log = Log();
    EXPECT_NE(log.find("node 1: end: " + told + ", exit code 1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(told), log.rfind(told)) << "once:\n" << log;
}

TEST_F(HostileEndToEnd, TheSysopsTerminalSaysWhyTheDoorEnded)
{
    // Enter at the list, in a terminal: the line comes after the screen is closed.
    {
        PtyRun run(program, dir.Path(), environment, {"/S"});
        ASSERT_TRUE(run.WaitFor("Press ENTER"));
        run.Type("\r");
        ASSERT_TRUE(run.WaitFor("User# Name"));
        run.Type("\r");
        EXPECT_EQ(run.Wait(), 0);
        // This sequence leaves the terminal's alternate screen. A search from its last place on
        // finds only text written to the normal screen, which stays there after the program. The
        // assertion below it also matters to substr, which throws when given npos.
        const std::size_t closed = run.raw.rfind("\x1b[?1049l");
        ASSERT_NE(closed, std::string::npos);
        EXPECT_NE(run.raw.find("vornex: ended: Enter at the user list", closed), std::string::npos) << run.raw.substr(closed);
    }
    // A caller who hangs up.
    {
        const int port = FreePort();
        PtyRun run(program, dir.Path(), With({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port)}));
        Caller caller(vtest::ConnectLoopback(port), true);
        ToTheList(caller);
        caller.Hang();
        EXPECT_EQ(run.Wait(), 0);
        const std::size_t closed = run.raw.rfind("\x1b[?1049l");
        ASSERT_NE(closed, std::string::npos);
        EXPECT_NE(run.raw.find("vornex: Carrier Dropped, returning to BBS.", closed), std::string::npos);
    }
    // The caller on the terminal's own line: not a byte of it there.
    {
        PtyRun run(program, dir.Path(), With({"VORNEX_COM1=stdio"}));
        ASSERT_TRUE(run.WaitFor("Press ENTER"));
        // Both Enters are sent together: the first leaves the title, and the second waits on the
        // line until the list reads it and ends the door.
        run.Type("\r\r");
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_EQ(run.raw.find("vornex:"), std::string::npos);
    }
}

// A write lock on `length` bytes at `start` of a file, held by another process until the
// object goes.
class HeldLock {
public:
    // A record lock of this kind belongs to a process and is lost when that process closes any
    // descriptor of the file. A child that does nothing but sleep keeps it for as long as the
    // object lives.
    HeldLock(const fs::path& file, off_t start, off_t length)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(file.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = start;
            lock.l_len = length;
            (void)fcntl(fd, F_SETLK, &lock);
            (void)!write(ready[1], "x", 1);
            // The child must never return into the test's code. It sleeps until it is killed, and
            // _exit would end it without running the exit handlers it shares with the test
            // program.
            pause();
            _exit(0);
        }
        // Blocks until the child's byte arrives. The child writes it after its fcntl call, so the
        // lock has been requested before the constructor returns and the test can start the
        // program that is to meet it.
        char byte = 0;
        (void)!read(ready[0], &byte, 1);
        close(ready[0]);
        close(ready[1]);
    }
    ~HeldLock()
    {
        // `pid_` is still -1 when the pipe or the fork failed. That value must not reach kill,
        // where -1 means every process the user may signal. The kernel drops the lock when the
        // child dies.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would kill and reap the same process number a second time.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    pid_t pid_ = -1;
};

TEST_F(HostileEndToEnd, ASignalEndsAWaitForALockWithNothingWritten)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(dir.Path() / "vornex.log");
        const std::string before = dir.Read("RA/USERS.BBS");
        const HeldLock lock(dir.Path() / "RA" / "USERSIDX.BBS", 5 * 8, 8);
        vtest::HeadlessRun tool;
        tool.Start(program, dir.Path(), environment, -1, dir.Path() / "err.txt", 0, {"users", "set", "5", "Security=77"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(tool.Wait(1), -1) << "the tool waits for the lock";
        const auto sent = Clock::now();
        tool.Signal(signal);
        EXPECT_EQ(tool.Wait(3000), 128 + signal);
        EXPECT_LT(ElapsedMs(sent), 500);
        EXPECT_EQ(dir.Read("RA/USERS.BBS"), before);
        EXPECT_EQ(Log().find("saved user 5"), std::string::npos) << Log();
    }
}

TEST_F(HostileEndToEnd, TheFilesAreMendedAfterACrashBetweenTheWritesOfASave)
{
    // What a kill between the writes leaves: user 5 renamed in USERS.BBS alone (a save),
    // and a new user 20 in USERS.BBS alone (an append).
    std::string users = dir.Read("RA/USERS.BBS");
    const std::size_t five = 5 * 1016;
    users[five] = 11;
    users.replace(five + 1, 11, "Zelda Quinn");
    users += users.substr(0, 1016);
    dir.Write("RA/USERS.BBS", users);
    const auto index_entry = [&](std::size_t n) { return dir.Read("RA/USERSIDX.BBS").substr(n * 8, 8); };
    const std::string stale_entry = index_entry(5);
    for (const bool door_run : {false, true}) {
        SCOPED_TRACE(door_run ? "the door at its title" : "vornex users before it writes, then check --repair");
        fs::remove(dir.Path() / "vornex.log");
        if (door_run) {
            // The same damage again for the door.
            std::string index = dir.Read("RA/USERSIDX.BBS");
            index.replace(5 * 8, 8, stale_entry);
            index.resize(20 * 8);
            dir.Write("RA/USERSIDX.BBS", index);
            dir.Write("RA/USERSXI.BBS", dir.Read("RA/USERSXI.BBS").substr(0, 20 * 200));
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            Spawn({"VORNEX_COM1=stdio"}, pair[1]);
            close(pair[1]);
            Caller caller(pair[0], false);
            ToTheList(caller);
            caller.Type("\r");
            EXPECT_EQ(door.Wait(5000), 0);
        } else {
            // A write mends the record it touches, and only that one: its cost is flat in
            // the size of the base; the whole base is check --repair's.
            vtest::HeadlessRun tool;
            tool.Start(program, dir.Path(), environment, -1, dir.Path() / "err.txt", 0, {"users", "set", "5", "Security=21"});
            EXPECT_EQ(tool.Wait(5000), 0) << Err();
            EXPECT_NE(Log().find("repaired the index of user 5"), std::string::npos) << Log();
            EXPECT_EQ(Log().find("user 20"), std::string::npos) << Log();
            EXPECT_EQ(fs::file_size(dir.Path() / "RA" / "USERSIDX.BBS"), 20u * 8);
            vtest::HeadlessRun check;
            check.Start(program, dir.Path(), environment, -1, dir.Path() / "err.txt", 0, {"users", "check", "--repair"});
            EXPECT_EQ(check.Wait(5000), 0) << Err();
        }
        EXPECT_EQ(fs::file_size(dir.Path() / "RA" / "USERSIDX.BBS"), 21u * 8);
        EXPECT_EQ(fs::file_size(dir.Path() / "RA" / "USERSXI.BBS"), 21u * 200);
        EXPECT_NE(index_entry(5), stale_entry);
        EXPECT_EQ(index_entry(20), index_entry(0)) << "user 20 is a copy of user 0";
        const std::string log = Log();
        EXPECT_NE(log.find("repaired the index of user 5"), std::string::npos) << log;
        EXPECT_NE(log.find("repaired the index of user 20"), std::string::npos) << log;
        EXPECT_NE(log.find("repaired the missing extension record of user 20"), std::string::npos) << log;
        // The name search of the BBS finds Zelda Quinn by her index entry now.
        const std::uint32_t crc = users::UserNameCrc("ZELDA QUINN");
        EXPECT_EQ(index_entry(5).substr(0, 4), std::string(reinterpret_cast<const char*>(&crc), 4));
    }
}

}  // namespace

namespace {

TEST_F(HostileEndToEnd, ADoorWhoseClockNobodySeesStillKeepsItsTimeLimit)
{
    // Headless, so the wait does not wake each second: the time limit's minute is due.
    std::string door_sys = dir.Read("node1/door.sys");
    // With CR LF on both sides only a line that is exactly 60 can match, not a longer number that
    // contains it. The six characters replaced are the two digits and both line ends.
    const std::size_t sixty = door_sys.find("\r\n60\r\n");
    ASSERT_NE(sixty, std::string::npos);
    door_sys.replace(sixty, 6, "\r\n1\r\n");
    dir.Write("node1/door.sys", door_sys);
    const int port = FreePort();
    Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port)});
    Caller caller(vtest::ConnectLoopback(port), true);
    ToTheList(caller);
    // (The line follows the list's prompt, wrapped: looked for in the bytes, not the rows.)
    for (const auto start = Clock::now(); caller.received.find("(*** Time limit exceeded ***)") == std::string::npos && ElapsedMs(start) < 70000;)
        caller.Pump(100);
    // The loop also stops after 70 s, ten seconds past the one minute set above, so the text is
    // looked for again to tell a farewell from a timeout.
    EXPECT_NE(caller.received.find("(*** Time limit exceeded ***)"), std::string::npos);
    EXPECT_EQ(door.Wait(5000), 0);
    EXPECT_NE(Log().find("end: time limit, exit code 0"), std::string::npos) << Log();
    EXPECT_NE(Err().find("vornex: (*** Time limit exceeded ***)"), std::string::npos) << Err();
}

TEST_F(HostileEndToEnd, ADoorWhoseClockNobodySeesStillEndsOnInactivity)
{
    Control("STATUS OFF\r\nINACTIVITY 1\r\n");
    const int port = FreePort();
    Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port)});
    Caller caller(vtest::ConnectLoopback(port), true);
    ToTheList(caller);
    // A key a second (one the list does not take) for five seconds: no warning.
    for (int i = 0; i < 5; ++i) {
        caller.Type("z");
        caller.Pump(1000);
    }
    const std::string warning = "Are you still there? The door ends in 30 seconds.";
    EXPECT_EQ(caller.received.find("Are you still there?"), std::string::npos);
    const auto header_row = [&caller] {
        for (int row = 1; row <= 24; ++row)
            if (caller.Row(row).find("User# Name") != std::string::npos)
                return row;
        return 0;
    };
    const int header = header_row();
    ASSERT_GT(header, 0);
    EXPECT_TRUE(caller.WaitFor(warning, 40000));
    EXPECT_EQ(header_row(), header) << "the list did not scroll";
    const std::string farewell = "No key for 1 minutes, returning to BBS.";
    for (const auto start = Clock::now(); caller.received.find(farewell) == std::string::npos && ElapsedMs(start) < 70000;)
        caller.Pump(100);
    const std::size_t first = caller.received.find("Are you still there?");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(caller.received.find("Are you still there?", first + 1), std::string::npos) << "warned once";
    EXPECT_NE(caller.received.find(farewell), std::string::npos);
    EXPECT_EQ(door.Wait(5000), 0);
    EXPECT_NE(Log().find("end: inactivity, exit code 0"), std::string::npos) << Log();
}

}  // namespace

namespace {

TEST_F(HostileEndToEnd, TheDoorsInsertOverATornLastRecordIsASetUpErrorAndWritesNothing)
{
    const std::string whole = dir.Read("RA/USERS.BBS");
    const std::string torn = whole + whole.substr(0, 10);
    dir.Write("RA/USERS.BBS", torn);
    const std::string index = dir.Read("RA/USERSIDX.BBS"), ext = dir.Read("RA/USERSXI.BBS");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Spawn({"VORNEX_COM1=stdio"}, pair[1]);
    close(pair[1]);
    Caller caller(pair[0], false);
    ToTheList(caller);
    caller.Type("I");
    const std::string said = "ERROR: USERS.BBS ends in a torn record " + std::to_string(whole.size() / 1016) + "; run vornex users check --repair";
    ASSERT_TRUE(vtest::WaitForFile(dir.Path() / "vornex.log"));
    for (int waited = 0; Log().find(said) == std::string::npos && waited < 5000; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(Log().find(said), std::string::npos) << Log();
    caller.Type("\r");
    EXPECT_EQ(door.Wait(8000), 0);
    EXPECT_NE(dir.Read("err.txt").find(said), std::string::npos) << dir.Read("err.txt");
    EXPECT_EQ(caller.received.find("Which Data to Change/Toggle?"), std::string::npos) << "no edit screen for a new user";
    EXPECT_TRUE(dir.Read("RA/USERS.BBS") == torn);
    EXPECT_TRUE(dir.Read("RA/USERSIDX.BBS") == index);
    EXPECT_TRUE(dir.Read("RA/USERSXI.BBS") == ext);
}

}  // namespace
