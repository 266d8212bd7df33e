// The sysop's eyes on a headless door, with the real program: the log of a run, set-up
// errors on stderr and in the log, and the console that `vornex --attach` shows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host/console/protocol.h"
#include "pc/vga.h"
#include "users/records.h"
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

// Runs the real program as a headless door on a sample board in a scratch folder and plays the
// people around it: the caller on the line, the sysop at `--attach`, other users on the machine. A
// test sets the control file and the environment, calls Spawn, drives the caller through its
// screens, calls Wait, and then reads err.txt and the log that the run left. The later tests turn
// this round and attach the real client to a console served by the test.
struct ConsoleEndToEnd : ::testing::Test {
    ConsoleEndToEnd()
    {
        vtest::WriteSampleBoard(dir);
        Control("BBSTYPE DOORSYS\r\n");
        environment = vtest::SampleEnvironment(dir);
    }
    void Control(const std::string& lines) { dir.Write("bin/VORNEX.CTL", lines + "BBSPATH " + dir.Str() + "/node1/\r\n"); }
    // The door, headless, stdin and stdout on `stdio_fd` (or /dev/null), stderr into err.txt.
    void Spawn(const std::vector<std::string>& extra, int stdio_fd = -1)
    {
        // A copy, so that what one run adds does not stay for the next Spawn of the same test.
        std::vector<std::string> env = environment;
        env.insert(env.end(), extra.begin(), extra.end());
        door.Start(program, dir.Path(), env, stdio_fd, dir.Path() / "err.txt", file_size_limit);
    }
    int Wait(int timeout_ms) { return door.Wait(timeout_ms); }
    int Connect(int port) { return vtest::ConnectLoopback(port); }
    std::vector<std::string> Attach(const std::string& socket) const
    {
        return {"--attach", socket};
    }
    // A log that was not made reads as empty, so that a test fails on the text it looks for and
    // not on opening the file.
    std::string Log() const { return fs::exists(dir.Path() / "vornex.log") ? dir.Read("vornex.log") : std::string(); }
    std::vector<std::string> With(std::initializer_list<std::string> extra) const
    {
        // The same merging as in Spawn, for a program started beside `door`, such as the `vornex
        // users` run in the log test.
        std::vector<std::string> env = environment;
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    static void ToTheListFor(Caller& caller)
    {
        // The ASSERT macros need a function that returns void. A failure here leaves this helper
        // alone: the test that called it goes on with its next line.
        ASSERT_TRUE(caller.WaitFor("Press ENTER"));
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
    }

    vtest::ScratchDir dir;
    // Initialised from `dir`, so `dir` has to stay declared above it.
    fs::path program = dir.Path() / "bin" / "vornex";
    std::vector<std::string> environment;
    // In bytes, handed to the door at Spawn; 0 stands for no limit. It keeps its value between
    // runs, so a test that sets it has to set it back before a run without one.
    long file_size_limit = 0;
    vtest::HeadlessRun door;
};

// Raw bytes from the console socket as another user would get them.
std::string ConnectAndRead(const std::string& path)
{
    // Reads until the other side closes, so it suits a client that is turned away; a door that
    // kept the connection would keep this waiting. The text returned for a failed connect is
    // longer than a message header but begins with 'c', so it cannot pass for a notice, which
    // begins with 'M'.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "connect failed";
    }
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return got;
}

// What `body`, run in a child as `user`, writes on the descriptor it is given; `status`
// gets the child's end.
std::string AsUser(const passwd* user, const std::function<void(int)>& body, int* status = nullptr)
{
    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    const pid_t child = fork();
    // The child leaves through _exit on each path, so that the test program's exit handlers and
    // buffered output, copied by the fork, do not run a second time.
    if (child == 0) {
        close(out[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group. 125 keeps a failed switch apart from the 0 of a body that returned and from the 1
        // the tests expect of vornex.
        if (setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)
            _exit(125);
        body(out[1]);
        _exit(0);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // pipe.
    close(out[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int end = 0;
    // Waited for only after reading to the end: a child with more to say than the pipe holds would
    // block in write, and a parent already waiting for it would block too.
    waitpid(child, &end, 0);
    if (status != nullptr)
        *status = end;
    return got;
}

TEST_F(ConsoleEndToEnd, ASysopAttachesChatsDetachesAndTheLogTellsTheRun)
{
    const int port = FreePort();
    const std::string socket_path = dir.Str() + "/node1.sock";
    // The %N in the console's path becomes the node number, so node%N.sock turns up as node1.sock,
    // the path the test waits for.
    Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port), "VORNEX_CONSOLE=" + dir.Str() + "/node%N.sock",
           "VORNEX_LOG=" + dir.Str() + "/vornex.log"});
    Caller caller(Connect(port), true);
    ASSERT_TRUE(caller.WaitFor("Press ENTER"));
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    // The socket has to exist before a console is started, since the client is given its path and
    // nothing else.
    ASSERT_TRUE(WaitForFile(socket_path));
    EXPECT_EQ(fs::status(socket_path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    {
        PtyRun console(program, dir.Path(), environment, Attach(socket_path));
        ASSERT_TRUE(console.WaitFor("User# Name"));
        EXPECT_TRUE(console.WaitFor("CAROL CALLER"));  // the status line names the caller
        EXPECT_TRUE(console.WaitFor("Vornex - Node 1"));  // the rest of the row may still be on its way

        // One console at a time.
        PtyRun second(program, dir.Path(), environment, Attach(socket_path));
        EXPECT_EQ(second.Wait(), 1);
        EXPECT_TRUE(second.Shows("busy"));

        // Alt-C opens chat on the caller's side; the console's typing reaches the caller.
        console.Type("\x1b" "c");
        ASSERT_TRUE(caller.WaitFor("Chat mode enabled. ESC exits."));
        console.Type("hello from the sysop");
        EXPECT_TRUE(caller.WaitFor("hello from the sysop"));
        // This ESC ends the chat. A byte sent right behind it could be read together with it as
        // one Alt key, as the ESC and c above are, hence the pause before Ctrl-].
        console.Type("\x1b");
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // a lone ESC, after the terminal's escape delay
        console.Type("\x1d");  // Ctrl-] detaches; the door runs on
        EXPECT_EQ(console.Wait(), 0);
        EXPECT_TRUE(console.ModesRestored());
    }
    // The caller edits and saves a user, and leaves.
    caller.Type("\x1b");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    caller.Type("e5\r");
    ASSERT_TRUE(caller.WaitFor("Which Data to Change/Toggle?"));
    // A takes a name up to its Enter, E takes the security, 100, up to the next; the last Enter
    // leaves the form and brings up the save question. The two changes are the ones looked for in
    // the log below.
    caller.Type("ANew Anna\rE100\r\r");
    ASSERT_TRUE(caller.WaitFor("Do you wish to save changes (Y/N)?"));
    caller.Type("Y");
    ASSERT_TRUE(caller.WaitFor("5     New Anna"));
    caller.Type("\r");
    EXPECT_EQ(Wait(5000), 0);
    EXPECT_FALSE(fs::exists(socket_path)) << "the socket goes with the door";

    const std::string log = Log();
    EXPECT_NE(log.find("node 1: start: Vornex v0.9, BBS type DOORSYS, caller CAROL CALLER, remote on COM1 (listen:127.0.0.1:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("node 1: saved user 5 NEW ANNA: Name \"Anna Novak\" -> \"New Anna\"; Security "), std::string::npos) << log;
    EXPECT_NE(log.find(" -> 100"), std::string::npos) << log;
    EXPECT_NE(log.find("node 1: end: Enter at the user list, exit code 0"), std::string::npos) << log;
    // Every line: date, time, node.
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(at, end - at);
        // The date and time fill 19 characters, so index 4 is a '-', index 10 the blank between
        // them, and the six from 19 on are " node ". Joined, they give "-  node ". With "1:" the
        // prefix is 27 characters long; a line with nothing behind it becomes "" and fails here,
        // before substr could throw on a short one.
        EXPECT_EQ(line.size() > 27 ? line.substr(4, 1) + line.substr(10, 1) + line.substr(19, 6) : "", "-  node ") << line;
        at = end + 1;
    }
}

TEST_F(ConsoleEndToEnd, OnlyTheDoorsOwnUserMayAttach)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const int port = FreePort();
    const std::string socket_path = dir.Str() + "/node1.sock";
    Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port), "VORNEX_CONSOLE=" + socket_path});
    Caller caller(Connect(port), true);
    ASSERT_TRUE(caller.WaitFor("Press ENTER"));
    ASSERT_TRUE(WaitForFile(socket_path));
    // The folders let another user reach the program and the socket; the socket's own
    // mode (0600) keeps that user out.
    chmod(dir.Str().c_str(), 0755);
    chmod((dir.Path() / "bin").c_str(), 0755);
    chmod(program.c_str(), 0755);
    int status = 0;
    // If execl fails, the body returns and AsUser ends the child with 0, so the check for exit
    // code 1 below catches that as well.
    const std::string said = AsUser(nobody, [&](int out) {
        dup2(out, STDERR_FILENO);
        execl(program.c_str(), "vornex", "--attach", socket_path.c_str(), static_cast<char*>(nullptr));
    }, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(said, "vornex: --attach " + socket_path + ": permission denied: only the door's own user (or root) may attach\n");
    // Even where the file mode lets everyone in (a folder set up carelessly), the peer's
    // credentials decide.
    chmod(socket_path.c_str(), 0777);
    chmod(dir.Str().c_str(), 0755);
    const std::string got = AsUser(nobody, [&](int out) {
        const std::string bytes = ConnectAndRead(socket_path);
        (void)!write(out, bytes.data(), bytes.size());
    });
    // A message is a kind byte and four length bytes, so more than 5 bytes means that there is
    // text behind the header. The kind must be 'M', a notice, and not 'S', a screen.
    ASSERT_GT(got.size(), 5u);
    EXPECT_EQ(got[0], 'M');
    EXPECT_NE(got.find("access refused"), std::string::npos);
    EXPECT_EQ(got.find("User#"), std::string::npos) << "no screen for a stranger";
    // The caller was on the line through both refusals, and the door must still serve it and end
    // as usual.
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    caller.Type("\r");
    EXPECT_EQ(Wait(5000), 0);
}

TEST_F(ConsoleEndToEnd, SetUpErrorsShowOnStderrAndInTheLog)
{
    // `error` is looked for twice: behind "vornex: " on stderr and behind "node 1: " in the log.
    // It may be just the beginning of the message, as in the BBSTYPE NOSUCH case, which stops
    // inside the list of values.
    struct Case {
        const char* control;
        std::string error;
    };
    // The last case expects its value in upper case, with the ESC byte written out as the four
    // characters \x1b and the BEL as \x07.
    const Case cases[] = {
        {"BBSTYPE DOOR32\r\n", "Cannot open DOOR32.SYS: " + dir.Str() + "/node1/DOOR32.SYS: No such file or directory"},
        {"BBSTYPE NOSUCH\r\n", dir.Str() + "/bin/VORNEX.CTL line 1: BBSTYPE NOSUCH: Invalid parameter; one of LOCAL SYSOP "},
        // A value's control bytes reach neither stderr's terminal nor the log raw.
        {"BBSTYPE Q\x1b]2;owned\x07\r\n", dir.Str() + "/bin/VORNEX.CTL line 1: BBSTYPE Q\\x1b]2;OWNED\\x07: Invalid parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Each case starts without a log, so a line found there cannot come from the case before.
        fs::remove(dir.Path() / "vornex.log");
        Control(c.control);
        // Neither a COM port nor a caller is given: the door has to end by itself, with exit code
        // 1, on the control file alone.
        Spawn({"VORNEX_LOG=" + dir.Str() + "/vornex.log"});
        EXPECT_EQ(Wait(8000), 1);
        const std::string err = dir.Read("err.txt");
        EXPECT_NE(err.find("vornex: " + c.error), std::string::npos) << err;
        EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos) << err;
        const std::string log = Log();
        EXPECT_NE(log.find("node 1: " + c.error), std::string::npos) << log;
        EXPECT_NE(log.find("end: set-up error: "), std::string::npos) << log;
        EXPECT_NE(log.find(", exit code 1\n"), std::string::npos) << log;
    }
}

TEST_F(ConsoleEndToEnd, ALogOrConsoleThatCannotBeMadeNeverStopsTheDoor)
{
    // Nobody reads this FIFO. An ordinary open for writing would block until somebody did, so the
    // case also shows that the door does not wait on its log.
    mkfifo((dir.Str() + "/fifo.log").c_str(), 0600);
    const std::string live = dir.Str() + "/live.sock";
    // Each case fills either `log` or `console`; the empty one leaves its variable out of the
    // environment. `message` is a part of the one warning expected on stderr.
    struct Case {
        std::string log, console, message;
    };
    // The name of 120 x's is by itself longer than the 108 bytes Linux has for a socket path, so
    // that case fails however short the scratch folder's path is.
    const std::vector<Case> cases = {
        {dir.Str() + "/no/such/folder/vornex.log", "", "log " + dir.Str() + "/no/such/folder/vornex.log: No such file or directory"},
        {dir.Str() + "/fifo.log", "", "not a regular file"},
        {"", dir.Str() + "/" + std::string(120, 'x') + ".sock", "too long for a socket"},
        {"", dir.Str() + "/no/such/folder/c.sock", "No such file or directory"},
        {"", live, "another door is using it"},
        {dir.Str() + "/full.log", "", "log " + dir.Str() + "/full.log: File too large"},
    };
    // The full disk's log already holds all that the limit lets it hold.
    dir.Write("full.log", std::string(64 * 1024, 'x'));
    // A live door's console for the last case: a socket someone answers on.
    const int holder = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", live.c_str());
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The holder does not call accept. A connect succeeds all the same while the queue has room,
    // and that is what makes this socket look like a door at work.
    ASSERT_EQ(listen(holder, 4), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> extra;
        if (!c.log.empty())
            extra.push_back("VORNEX_LOG=" + c.log);
        if (!c.console.empty())
            extra.push_back("VORNEX_CONSOLE=" + c.console);
        // The limit equals the 65536 bytes already in full.log, so the first byte added fails with
        // "File too large". The other cases need the 0, as the member keeps its value from run to
        // run.
        file_size_limit = c.log.ends_with("full.log") ? 64 * 1024 : 0;
        // A caller on stdio, headless: the title, Enter, the list, Enter.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        extra.push_back("VORNEX_COM1=stdio");
        Spawn(extra, pair[1]);
        // The door has its own copy of this end. Left open here, it would keep the line up after
        // the door has gone, and the caller's side would not see the end.
        close(pair[1]);
        Caller caller(pair[0], false);
        ASSERT_TRUE(caller.WaitFor("Press ENTER", 5000));
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
        caller.Type("\r");
        EXPECT_EQ(Wait(5000), 0);
        const std::string err = dir.Read("err.txt");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("the door goes on without it"), std::string::npos) << err;
        // The warning, then the end of the run as the sysop's terminal shows it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << "one message: " << err;
        EXPECT_TRUE(err.ends_with("\nvornex: ended: Enter at the user list\n")) << err;
    }
    // Kept open through the loop, because the live.sock case needs somebody listening there.
    close(holder);
    EXPECT_EQ(fs::file_size(dir.Path() / "full.log"), 64u * 1024) << "no part of a line on the full disk";
}

TEST_F(ConsoleEndToEnd, AConsoleClientThatSendsJunkFloodsAndNeverReadsDoesNotSlowTheDoor)
{
    const int port = FreePort();
    const std::string socket_path = dir.Str() + "/node1.sock";
    Spawn({"VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port), "VORNEX_CONSOLE=" + socket_path});
    Caller caller(Connect(port), true);
    ASSERT_TRUE(caller.WaitFor("Press ENTER"));
    ASSERT_TRUE(WaitForFile(socket_path));
    // A bare socket and not `--attach`, since the real client would send well-formed keys and read
    // its screens.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Junk kinds, then a flood of NUL characters (no key the door acts on), never reading.
    std::string junk;
    // Two bytes at a time: a kind from 200 to 249 and the low eight bits of i. The 2000 pairs make
    // 4000 bytes, an even number, so the zeros that follow still fall into pairs.
    for (int i = 0; i < 2000; ++i)
        junk += std::string{static_cast<char>(200 + i % 50), static_cast<char>(i)};
    // A key travels as a 0 and its character, so these 100000 zeros are 50000 keys of character 0.
    junk += std::string(100000, '\0');
    // Without this, send would block once the socket is full. As it is, the loop naps 5 ms and
    // tries again, and gives up after two seconds; how much went out is not checked, for the door
    // may take as little as it likes.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    for (const auto start = Clock::now(); sent < junk.size() && Clock::now() - start < std::chrono::seconds(2);) {
        // The door may hang up on this client; without MSG_NOSIGNAL the SIGPIPE would then end the
        // whole test program.
        const ssize_t n = send(fd, junk.data() + sent, junk.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The caller is served as ever while the console's screens pile up unread.
    const auto start = Clock::now();
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    for (int i = 0; i < 10; ++i) {
        caller.Type(i % 2 == 0 ? "N" : "P");
        ASSERT_TRUE(caller.WaitFor("Next Previous"));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    caller.Type("\r");
    EXPECT_EQ(Wait(5000), 0);
    // Closed only now, so that the door also had to end with this client still connected and its
    // screens unread.
    close(fd);
}

}  // namespace

namespace {

// A Unix socket listening at `path`; with `accept_with`, a server that answers every
// client with those bytes.
int ListenAt(const std::string& path, int backlog)
{
    // Gives -1 if the socket cannot be bound or listened on. A file already at the path is such a
    // case: nothing is removed here, and closing the descriptor leaves the socket's file behind,
    // so a test that uses a path again removes it first. SOCK_CLOEXEC keeps the listener out of
    // the programs the test starts, where it would stay open after the test closed its own.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST_F(ConsoleEndToEnd, AttachRefusesAConsoleSocketOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // A shared folder anybody may write: another user got there first with a fake screen.
    const fs::path shared = dir.Path() / "shared";
    fs::create_directory(shared);
    chmod(shared.c_str(), 0777);
    chmod(dir.Str().c_str(), 0755);
    const std::string socket_path = (shared / "node1.sock").string();
    // `ready` tells the parent that the socket is there to attach to; `typed` brings back whatever
    // the client sends to it.
    int ready[2], typed[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(typed), 0);
    const pid_t impostor = fork();
    if (impostor == 0) {
        close(ready[0]);
        close(typed[0]);
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(2);
        // Made after the change of user, so that both the socket's file and its listening side
        // belong to nobody and not to root.
        const int server = ListenAt(socket_path, 4);
        (void)!write(ready[1], "x", 1);
        const int client = accept(server, nullptr, nullptr);
        std::string screen = "S";
        // Four bytes and 25 rows of 80 cells at two bytes each: 4 + 4000 = 4004, or 0x0FA4, which
        // the loop below writes low byte first as A4 0F 00 00. The screen is well formed, so a
        // client that failed to check the owner would show it.
        const std::uint32_t length = 4 + 25 * 160;
        for (int i = 0; i < 4; ++i)
            screen += static_cast<char>((length >> (8 * i)) & 0xFF);
        screen += std::string("\x19\0\0\0", 4);
        for (int cell = 0; cell < 25 * 80; ++cell)
            screen += std::string(1, "IMPOSTOR"[cell % 8]) + "\x07";
        (void)!send(client, screen.data(), screen.size(), MSG_NOSIGNAL);
        char buffer[256];
        // A client that hangs up without a key gives 0 here, and nothing goes into `typed`.
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n > 0)
            (void)!write(typed[1], buffer, static_cast<std::size_t>(n));
        _exit(0);
    }
    // With the parent's writing ends closed, the child holds the last ones. If it dies before it
    // is ready, the read below returns 0 and fails the test instead of hanging it.
    close(ready[1]);
    close(typed[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    {
        PtyRun attach(program, dir.Path(), environment, Attach(socket_path));
        // Typed at once, without waiting for a screen: keys sent before the owner is checked would
        // reach the impostor.
        attach.Type("secret");
        EXPECT_EQ(attach.Wait(), 1);
        EXPECT_NE(attach.raw.find("refused: the socket belongs to uid"), std::string::npos) << attach.raw;
        EXPECT_EQ(attach.raw.find("IMPOSTOR"), std::string::npos) << "the impostor's screen was shown";
    }
    // The child may still sit in accept if the client turned back without connecting. Once it is
    // dead and waited for, no writer is left on `typed`, so the read below returns at once with 0
    // if no key came through.
    kill(impostor, SIGKILL);
    waitpid(impostor, nullptr, 0);
    char buffer[256];
    EXPECT_LE(read(typed[0], buffer, sizeof buffer), 0) << "keys reached the impostor";
    close(ready[0]);
    close(typed[0]);
}

TEST_F(ConsoleEndToEnd, ASocketThatNeverAcceptsDoesNotHoldTheDoorUp)
{
    // Somebody's socket at the path whose owner never accepts, its backlog full.
    const std::string socket_path = dir.Str() + "/node1.sock";
    const int holder = ListenAt(socket_path, 0);
    ASSERT_GE(holder, 0);
    std::vector<int> queued;
    // Connects until the queue takes no more; 64 is just a bound on the tries. Being non-blocking,
    // the connect that finds the queue full fails instead of waiting. The others stay open in
    // `queued` until the end, to hold their places.
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Spawn({"VORNEX_COM1=stdio", "VORNEX_CONSOLE=" + socket_path}, pair[1]);
    close(pair[1]);
    Caller caller(pair[0], false);
    // A door that made a blocking connect to the full socket would wait there, and its title would
    // not come within these 3 seconds.
    EXPECT_TRUE(caller.WaitFor("Press ENTER", 3000));
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    caller.Type("\r");
    EXPECT_EQ(Wait(5000), 0);
    EXPECT_NE(dir.Read("err.txt").find("another door is using it"), std::string::npos) << dir.Read("err.txt");
    struct stat st {};
    EXPECT_EQ(lstat(socket_path.c_str(), &st), 0) << "somebody else's socket stays";
    for (const int fd : queued)
        close(fd);
    close(holder);
}

TEST_F(ConsoleEndToEnd, AtTheEndTheDoorRemovesOnlyItsOwnSocket)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "a file put at the path meanwhile" : "the door's own socket");
        const std::string socket_path = dir.Str() + "/node1.sock";
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Spawn({"VORNEX_COM1=stdio", "VORNEX_CONSOLE=" + socket_path}, pair[1]);
        close(pair[1]);
        Caller caller(pair[0], false);
        ToTheListFor(caller);
        ASSERT_TRUE(WaitForFile(socket_path));
        // The door still listens on its socket, but the path now leads to another file. A door
        // that removed whatever bears the name would delete that one.
        if (replaced) {
            fs::remove(socket_path);
            dir.Write("node1.sock", "someone's file\n");
        }
        caller.Type("\r");
        EXPECT_EQ(Wait(5000), 0);
        if (replaced)
            EXPECT_EQ(dir.Read("node1.sock"), "someone's file\n");
        else
            EXPECT_FALSE(fs::exists(socket_path));
        fs::remove(socket_path);
    }
}

TEST_F(ConsoleEndToEnd, TheLogCannotBeForgedTurnedOrLinkedAway)
{
    // A caller's name with a terminal's escape, from the drop file; a comment on disk that
    // would start a line of its own.
    std::string door_sys = dir.Read("node1/door.sys");
    // The 12 is the length of "Carol Caller". The escape goes into the middle of the name, and the
    // log shows the name in upper case with the ESC written out.
    door_sys.replace(door_sys.find("Carol Caller"), 12, "Carol \x1b[2JCaller");
    dir.Write("node1/door.sys", door_sys);
    const std::string forged = "\n2026-12-24 00:00:00 node 1: forged";
    std::string users = dir.Read("RA/USERS.BBS");
    // Skips three records of 1016 bytes, 3048 in all, to the record that `users set 3` changes
    // further down.
    const std::size_t comment = 3 * 1016 + offsetof(users::UserRecord, Comment);
    // The field is a length byte followed by its characters. As many bytes are replaced as are put
    // in, so the file keeps its size and the records behind stay where they are.
    users[comment] = static_cast<char>(forged.size());
    users.replace(comment + 1, forged.size(), forged);
    dir.Write("RA/USERS.BBS", users);
    const std::string log = dir.Str() + "/vornex.log";
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Spawn({"VORNEX_COM1=stdio", "VORNEX_LOG=" + log}, pair[1]);
    close(pair[1]);
    Caller caller(pair[0], false);
    ToTheListFor(caller);
    // The log is rotated while the door runs: the next lines go to the new file.
    fs::rename(log, log + ".1");
    // This Enter ends the run, and the end line has to appear in a new file at the old path, not
    // in the renamed one.
    caller.Type("\r");
    EXPECT_EQ(Wait(5000), 0);
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << "made 0600";
    const std::string first = dir.Read("vornex.log.1");
    EXPECT_NE(first.find("caller CAROL \\x1b[2JCALLER"), std::string::npos) << first;
    EXPECT_NE(Log().find("end: Enter at the user list"), std::string::npos) << "the rotated log is followed";
    // vornex users logs the old comment as it was, escaped.
    vtest::HeadlessRun tool;
    // A second runner, with the fixture's environment and the same log, so that the door's lines
    // and the tool's are checked in one file.
    tool.Start(program, dir.Path(), With({"VORNEX_LOG=" + log}), -1, {}, 0, {"users", "set", "3", "Comment=Fine"});
    EXPECT_EQ(tool.Wait(5000), 0);
    const std::string after = Log();
    EXPECT_NE(after.find("Comment \"\\x0a2026-12-24 00:00:00 node 1: forged\" -> \"Fine\""), std::string::npos) << after;
    for (const std::string& text : {first, after}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find("\n2026-12-24 00:00:00 node 1: forged"), std::string::npos);
    }
    // A log path that is a link planted in a shared folder is not followed.
    fs::create_symlink(dir.Path() / "elsewhere.txt", dir.Path() / "planted.log");
    int pair2[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair2), 0);
    Spawn({"VORNEX_COM1=stdio", "VORNEX_LOG=" + dir.Str() + "/planted.log"}, pair2[1]);
    close(pair2[1]);
    Caller second(pair2[0], false);
    ToTheListFor(second);
    second.Type("\r");
    EXPECT_EQ(Wait(5000), 0);
    // The link points at a file that does not exist. Opening the log through it for writing would
    // have created that file, so its absence shows that the link was not followed.
    EXPECT_FALSE(fs::exists(dir.Path() / "elsewhere.txt"));
    EXPECT_NE(dir.Read("err.txt").find("a symbolic link"), std::string::npos) << dir.Read("err.txt");
}

namespace {

// A door's console played by the test, for one `vornex --attach`: `script` runs on the
// accepted connection; when it returns true the connection is held open (unread) until
// the console goes, else it is closed at once.
class FakeConsole {
public:
    // The socket listens before the constructor returns, so a client started on the next line can
    // connect even if the thread has not run yet. The path must be free: otherwise `listener_` is
    // -1 and Serve returns without serving.
    FakeConsole(const std::string& path, std::function<bool(int)> script)
        : listener_(ListenAt(path, 4)), thread_([this, script = std::move(script)] { Serve(script); })
    {
    }
    // Setting `done_` frees a connection that Serve holds open. The listener is closed after the
    // join, because the thread may still be polling it; with no client at all the join takes up to
    // 5 s.
    ~FakeConsole()
    {
        done_ = true;
        thread_.join();
        close(listener_);
    }
    FakeConsole(const FakeConsole&) = delete;
    FakeConsole& operator=(const FakeConsole&) = delete;

    // The screen of a door, "FAKE DOOR" on its first row.
    static std::string Screen()
    {
        // Built with the program's own Message and ScreenPayload, so the frame follows the
        // protocol if that changes, unlike the impostor's screen, which is put together by hand.
        pc::Vga video;
        for (std::size_t i = 0; i < 9; ++i)
            video.Put(static_cast<int>(i), 0, static_cast<std::uint8_t>("FAKE DOOR"[i]), 7);
        return host::console::Message(host::console::kScreen, host::console::ScreenPayload(video));
    }
    // Up to `count` bytes from the client, waiting at most 5 s in all.
    static std::string Read(int fd, std::size_t count)
    {
        // May return fewer bytes than asked, on a hang-up, an error or the time limit. It takes no
        // more than `count` from the socket, so whatever the client sent beyond that stays unread.
        std::string got;
        const auto end = Clock::now() + std::chrono::seconds(5);
        char buffer[256];
        while (got.size() < count && Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    static void Send(int fd, const std::string& bytes) { (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

private:
    // Runs on `thread_` and serves a single client, which has 5 s to connect.
    void Serve(const std::function<bool(int)>& script)
    {
        pollfd p{listener_, POLLIN, 0};
        if (listener_ < 0 || poll(&p, 1, 5000) <= 0)
            return;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        if (script(client))
            while (!done_)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        close(client);
    }

    // The order matters: members are initialised as declared, and the thread, last of the three,
    // uses the other two as soon as it starts.
    int listener_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

TEST_F(ConsoleEndToEnd, TheAttachedClientEndsAsItsDoorSays)
{
    const std::string socket_path = dir.Str() + "/fake.sock";
    // The screen comes in two reads, its first byte alone.
    const auto screen_in_two = [](int fd) {
        const std::string screen = FakeConsole::Screen();
        FakeConsole::Send(fd, screen.substr(0, 1));
        // Gives the client time to read the first byte by itself, so that it has to keep a message
        // that is not yet whole.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        FakeConsole::Send(fd, screen.substr(1));
    };
    // Makes a script that shows the screen, waits for one key (two bytes), sends `then` and hangs
    // up. An empty `then` leaves just the hang-up. The captures are copies because the script
    // outlives this call.
    const auto after_a_key = [screen_in_two](const std::string& then) {
        return [screen_in_two, then](int fd) {
            screen_in_two(fd);
            (void)FakeConsole::Read(fd, 2);  // the sysop typed a key: the door answers
            FakeConsole::Send(fd, then);
            return false;
        };
    };
    // Closed with the sysop's key unread, the connection is reset rather than ended.
    const auto leaves_a_key_unread = [screen_in_two](int fd) {
        screen_in_two(fd);
        pollfd key{fd, POLLIN, 0};
        (void)poll(&key, 1, 5000);
        return false;
    };
    // A door that closes, with or without a reset, counts as a normal end, code 0; a notice or a
    // broken message gives 1. The last script sends a screen header whose length, low byte first,
    // is 0x7FFFFFFF, or 2147483647 bytes, which the client must refuse and not wait for.
    const struct {
        const char* name;
        std::function<bool(int)> script;
        int code;
        std::string said;
    } cases[] = {
        {"the door ends", after_a_key(""), 0, "vornex: the door has ended"},
        {"the door ends with a key unread", leaves_a_key_unread, 0, "vornex: the door has ended"},
        {"the door's last word", after_a_key(host::console::Message(host::console::kNotice, "vornex: node 1 is busy")), 1,
         "vornex: node 1 is busy"},
        {"a message no door sends", after_a_key(std::string("S\xff\xff\xff\x7f", 5)), 1, "vornex: that is not a door's console"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(socket_path);
        // Declared before the client and so destroyed after it: the console is there for as long
        // as the client runs.
        const FakeConsole console(socket_path, c.script);
        PtyRun attach(program, dir.Path(), environment, Attach(socket_path));
        ASSERT_TRUE(attach.WaitFor("FAKE DOOR"));
        // The scripts wait for this key, so the door's answer comes after the screen has been
        // seen.
        attach.Type("x");
        EXPECT_EQ(attach.Wait(), c.code);
        EXPECT_NE(attach.raw.find(c.said + "\r\n"), std::string::npos) << attach.raw;
        EXPECT_TRUE(attach.ModesRestored());
    }
}

TEST_F(ConsoleEndToEnd, TheAttachedClientNeverWaitsOnItsDoor)
{
    const std::string socket_path = dir.Str() + "/fake.sock";
    // Written by the console's thread. It is read only after the inner block has ended, where the
    // FakeConsole's destructor joins that thread; it also has to outlive the console, since the
    // script holds a reference.
    std::string taken;
    // Four bytes are two keys. Returning true keeps the connection open, so that the client's end
    // can come from Ctrl-] and not from a hang-up.
    const auto reads_four = [&taken](int fd) {
        FakeConsole::Send(fd, FakeConsole::Screen());
        taken = FakeConsole::Read(fd, 4);
        return true;
    };
    const auto never_reads = [](int fd) {
        FakeConsole::Send(fd, FakeConsole::Screen());
        return true;
    };
    {
        SCOPED_TRACE("keys reach the door, and Ctrl-] detaches");
        {
            const FakeConsole console(socket_path, reads_four);
            PtyRun attach(program, dir.Path(), environment, Attach(socket_path));
            ASSERT_TRUE(attach.WaitFor("FAKE DOOR"));
            attach.Type("ab\x1d");
            EXPECT_EQ(attach.Wait(), 0);
            EXPECT_EQ(attach.raw.find("the door has ended"), std::string::npos) << attach.raw;
        }
        // Two bytes a key: a 0, then the character.
        EXPECT_EQ(taken, std::string({'\0', 'a', '\0', 'b'}));
    }
    {
        SCOPED_TRACE("a door that takes no keys");
        fs::remove(socket_path);
        const FakeConsole console(socket_path, never_reads);
        PtyRun attach(program, dir.Path(), environment, Attach(socket_path));
        // The paste below is 2^18 = 262144 keys, which at two bytes each would be 524288 bytes for
        // a door that reads none of them.
        ASSERT_TRUE(attach.WaitFor("FAKE DOOR"));
        // Far more keys than the socket holds: the client drops what the door does not take
        // and still sees Ctrl-] at once.
        EXPECT_TRUE(attach.Paste(std::string(1 << 18, 'x') + "\x1d", 8000)) << "the client stopped reading its terminal";
        EXPECT_EQ(attach.Wait(8000), 0);  // the pasted keys the terminal still holds come first
        EXPECT_TRUE(attach.ModesRestored());
    }
    {
        SCOPED_TRACE("a signal while attached");
        fs::remove(socket_path);
        const FakeConsole console(socket_path, never_reads);
        PtyRun attach(program, dir.Path(), environment, Attach(socket_path));
        ASSERT_TRUE(attach.WaitFor("FAKE DOOR"));
        kill(attach.Pid(), SIGTERM);
        // 128 + 15 = 143, the status a shell gives for a process ended by SIGTERM. The terminal's
        // modes must be back as well, which takes a client that handles the signal: one killed
        // outright would leave them changed.
        EXPECT_EQ(attach.Wait(), 128 + SIGTERM);
        EXPECT_TRUE(attach.ModesRestored());
    }
}
