// The real program in a pseudo-terminal: what the sysop at the BBS machine types and sees,
// rendered by libvterm as the host terminal would.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "door_machine.h"

namespace vtest {

namespace fs = std::filesystem;

class PtyRun {
public:
    // `in_child` runs in the child before the program starts: a test puts the caller's line
    // on stdin and stdout there, or hands a descriptor over, as a BBS does.
    PtyRun(const fs::path& program, const fs::path& cwd, const std::vector<std::string>& environment,
           std::vector<std::string> arguments = {}, unsigned short rows = 25, const std::function<void()>& in_child = {})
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
            if (in_child)
                in_child();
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
        // One key at a time, as a person types; an ESC with the key after it is one key
        // (Alt and that key), which a terminal sends in one write.
        for (std::size_t i = 0; i < keys.size();) {
            const std::size_t length = keys[i] == '\x1b' && i + 1 < keys.size() ? 2 : 1;
            (void)!write(master_, keys.data() + i, length);
            i += length;
            Pump(15);
        }
    }
    // Bytes as a paste gives them, as fast as the terminal takes them, for at most
    // `timeout_ms`: false when the program stopped taking them before the end.
    bool Paste(std::string_view bytes, int timeout_ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (std::size_t at = 0; at < bytes.size();) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            const ssize_t n = write(master_, bytes.data() + at, bytes.size() - at);
            if (n > 0)
                at += static_cast<std::size_t>(n);
            Pump(n > 0 ? 0 : 5);
        }
        return true;
    }
    // The window made `rows` x `columns`: the kernel tells the program by SIGWINCH. The
    // screen that reads the program stays 80 x 25.
    void Resize(unsigned short rows, unsigned short columns)
    {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        (void)ioctl(master_, TIOCSWINSZ, &size);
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
    // For kill(): never -1 (every process there is, to kill() as root) when the fork
    // failed, but a pid no process has.
    pid_t Pid() const { return pid_ > 0 ? pid_ : std::numeric_limits<pid_t>::max(); }
    // The name of the terminal the program has (its /dev/pts path).
    std::string SlaveName() const { return ttyname(slave_) != nullptr ? ttyname(slave_) : ""; }
    // Every byte the program wrote to the terminal so far.
    std::string raw;
    const CallerScreen& Screen() const { return screen_; }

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
            raw.append(buffer, static_cast<std::size_t>(n));
            screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    termios start_modes_{};
    CallerScreen screen_;
};

}  // namespace vtest
