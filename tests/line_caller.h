// The caller's end of a line in the end-to-end tests: a TCP port to listen on, and a
// descriptor whose bytes (telnet stripped when asked) are rendered as the caller sees them.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "door_machine.h"
#include "fixture.h"

namespace vtest {

inline int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// The caller's end: a descriptor, telnet stripped when asked, the screen rendered by a
// BBS terminal (CP437, form feed clears) or, with `utf8_terminal`, by a plain UTF-8
// terminal such as xterm (form feed does not clear).
class Caller {
    using Clock = std::chrono::steady_clock;

public:
    Caller(int fd, bool telnet, bool utf8_terminal = false) : fd_(fd), telnet_(telnet), screen_(24, 80, !utf8_terminal)
    {
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Caller() { Hang(); }
    void Hang()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    void Type(std::string_view keys)
    {
        for (char c : keys) {
            (void)!write(fd_, &c, 1);
            Pump(25);
        }
    }
    bool WaitFor(std::string_view text, int timeout_ms = 8000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            for (int row = 1; row <= 24; ++row)
                if (screen_.Row(row).find(text) != std::string::npos)
                    return true;
            Pump(20);
        }
        return false;
    }
    std::string Row(int row) const { return screen_.Row(row); }
    const vtest::CallerScreen& Screen() const { return screen_; }
    std::string received;

    int Fd() const { return fd_; }
    // Take what has arrived, waiting up to `wait_ms` for the first of it.
    void Pump(int wait_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0)
            return;
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        std::string data;
        for (ssize_t i = 0; i < n; ++i) {
            const auto b = static_cast<std::uint8_t>(buffer[i]);
            if (telnet_ && skip_ > 0) {
                --skip_;
                continue;
            }
            if (telnet_ && iac_) {
                iac_ = false;
                if (b == 255)
                    data += static_cast<char>(b);
                else if (b >= 251)
                    skip_ = 1;  // WILL, WONT, DO, DONT and their option
                continue;
            }
            if (telnet_ && b == 255) {
                iac_ = true;
                continue;
            }
            data += static_cast<char>(b);
        }
        received += data;
        screen_.Feed(data);
    }

private:
    int fd_;
    bool telnet_;
    bool iac_ = false;
    int skip_ = 0;
    vtest::CallerScreen screen_;
};


// A connection to the door's listen: port on loopback, tried until the door listens.
inline int ConnectLoopback(int port)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return s;
        close(s);
        usleep(20 * 1000);
    }
    return -1;
}

inline int ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The environment of a door on the sample board in `dir`, in a UTF-8 xterm.
inline std::vector<std::string> SampleEnvironment(const ScratchDir& dir)
{
    return {"TERM=xterm", "VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + dir.Str()};
}

// True once `path` exists, looked at every 10 ms for up to `timeout_ms`.
inline bool WaitForFile(const std::filesystem::path& path, int timeout_ms = 5000)
{
    for (const auto start = std::chrono::steady_clock::now(); ElapsedMs(start) < timeout_ms; usleep(10 * 1000))
        if (std::filesystem::exists(path))
            return true;
    return std::filesystem::exists(path);
}

// A sample board for the real program in `dir`: `users` users, the program in bin/, and a
// DOOR.SYS in node1/ for Carol Caller on COM1 at 38400 with 60 minutes and ANSI.
inline void WriteSampleBoard(const ScratchDir& dir, int users = 20)
{
    const std::string command = std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users " + std::to_string(users) + " >/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make-sample-bbs failed: " + command);
    std::filesystem::create_directories(dir.Path() / "bin");
    std::filesystem::copy_file(std::filesystem::path(VORNEX_BUILD_DIR) / "vornex", dir.Path() / "bin" / "vornex");
    std::vector<std::string> lines(20);
    lines[0] = "COM1:";
    lines[4] = "38400";
    lines[9] = "Carol Caller";
    lines[14] = "100";
    lines[18] = "60";
    lines[19] = "GR";
    std::string door_sys;
    for (const auto& l : lines)
        door_sys += l + "\r\n";
    dir.Write("node1/door.sys", door_sys);
}

}  // namespace vtest
