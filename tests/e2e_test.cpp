// The real program in a pseudo-terminal on a sample BBS: what a sysop at the BBS machine
// types and sees, and the bytes on disk afterwards.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "door_machine.h"
#include "fixture.h"

namespace {

namespace fs = std::filesystem;

class PtyRun {
public:
    PtyRun(const fs::path& program, const fs::path& cwd, const std::vector<std::string>& environment,
           std::vector<std::string> arguments = {}, unsigned short rows = 25)
        : screen_(25, 80, false)
    {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = 80;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        tcgetattr(slave_, &start_modes_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            std::vector<std::string> args = {program.string()};
            args.insert(args.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv, envp;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<std::string> env = environment;
            for (auto& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~PtyRun()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }

    void Type(std::string_view keys)
    {
        for (char c : keys) {
            // One key at a time, as a person types.
            (void)!write(master_, &c, 1);
            Pump(15);
        }
    }
    // Read the program's output until a row of its screen holds `text`.
    bool WaitFor(std::string_view text, int timeout_ms = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (Shows(text))
                return true;
            Pump(20);
        }
        return Shows(text);
    }
    bool Shows(std::string_view text) const
    {
        for (int row = 1; row <= 25; ++row)
            if (Row(row).find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string Row(int row) const
    {
        std::string text;
        for (int c = 1; c <= 80; ++c) {
            const std::uint32_t ch = screen_.At(c, row).Char;
            text += ch < 128 ? static_cast<char>(ch) : '#';
        }
        return text;
    }
    int Wait(int timeout_ms = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            Pump(10);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                Pump(10);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    bool ModesRestored() const
    {
        termios now{};
        tcgetattr(slave_, &now);
        const tcflag_t kLocal = ICANON | ECHO | ISIG | IEXTEN;
        return (now.c_lflag & kLocal) == (start_modes_.c_lflag & kLocal) &&
               (now.c_iflag & (ICRNL | IXON)) == (start_modes_.c_iflag & (ICRNL | IXON)) &&
               (now.c_oflag & OPOST) == (start_modes_.c_oflag & OPOST);
    }
    pid_t Pid() const { return pid_; }

private:
    void Pump(int wait_ms)
    {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, wait_ms) <= 0)
            return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    termios start_modes_{};
    vtest::CallerScreen screen_;
};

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
    run.Type("ARenamed User\r");
    ASSERT_TRUE(run.WaitFor("A Name    : Renamed User"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("Do you wish to save changes (Y/N)?"));
    run.Type("y");
    ASSERT_TRUE(run.WaitFor("3     Renamed User"));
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

TEST_F(EndToEnd, TheShellAndBack)
{
    PtyRun run(program, dir.Path(), environment, {"/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor("User# Name"));
    const std::string header = run.Row(2);
    run.Type("\x1b" "d");  // Alt-D
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Type("echo marker-$((6*7))\r");
    ASSERT_TRUE(run.WaitFor("marker-42"));
    run.Type("exit\r");
    // The editor's screen is back as it was when the shell started: the list, scrolled
    // by the stand-by lines that went to the caller before it.
    ASSERT_TRUE(run.WaitFor("User# Name"));
    EXPECT_TRUE(run.Shows(header));
    EXPECT_TRUE(run.Shows("Sysop dropping to Dos, please stand-by...."));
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
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
}

TEST_F(EndToEnd, ASignalEndsTheRunAndRestoresTheTerminal)
{
    PtyRun run(program, dir.Path(), environment, {"/S"});
    ASSERT_TRUE(run.WaitFor("Press ENTER"));
    kill(run.Pid(), SIGTERM);
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
    EXPECT_TRUE(run.ModesRestored());
}

TEST_F(EndToEnd, AConfigInAMissingFolderEndsWithPathNotFound)
{
    environment.push_back("RA=C:\\NOWHERE");
    PtyRun run(program, dir.Path(), environment, {"/S"});
    EXPECT_EQ(run.Wait(), 3);
    EXPECT_TRUE(run.ModesRestored());
}

}  // namespace
