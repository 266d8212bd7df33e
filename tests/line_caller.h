// The caller's end of a line in the end-to-end tests: a TCP port to listen on, and a
// descriptor whose bytes (telnet stripped when asked) are rendered as the caller sees them.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "door_machine.h"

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


}  // namespace vtest
