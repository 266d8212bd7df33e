// Host channels: the caller's connection as stdio, an inherited descriptor, a serial
// device, or a TCP connection, with telnet where the peer speaks it (RFC 854, 855, 856,
// 857, 858).
#include "platform/channel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

// Hands over at most read_chunk bytes a call. With 10 bytes queued, a read_chunk of 4 and max 100,
// three calls return 4, 4 and 2, and the next returns 0.
std::size_t MemoryChannel::Read(std::uint8_t* into, std::size_t max)
{
    std::size_t n = 0;
    const std::size_t limit = std::min(max, read_chunk);
    while (n < limit && !incoming.empty()) {
        into[n++] = static_cast<std::uint8_t>(incoming.front());
        incoming.pop_front();
    }
    return n;
}

namespace {
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;
}  // namespace

// Offers echo, suppressed go-ahead and binary, and asks the peer for the last two. Decode leaves
// the peer's agreement to these unanswered, so the two sides do not confirm each other for ever.
std::string TelnetCodec::Greeting()
{
    const std::uint8_t bytes[] = {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead,
                                  kIac, kWill, kBinary, kIac, kDo, kBinary};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Strips the telnet commands and returns the caller's bytes; refusals are appended to replies. The
// place in a sequence stays in state_ and verb_ between calls, so a command cut in two by a read
// is still recognised, and each connection needs its own codec. For example, 65 255 255 66 gives
// 65 255 66.
std::string TelnetCodec::Decode(std::string_view input, std::string& replies)
{
    std::string data;
    for (char c : input) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (state_) {
        case State::AfterCr:
            // The state goes back first: after CR, a byte other than LF or NUL is ordinary input
            // or an IAC, and falls through to be handled as such.
            state_ = State::Data;
            if (b == '\n' || b == 0)
                break;  // CR LF and CR NUL are one CR
            [[fallthrough]];
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else {
                data += c;
                if (b == '\r')
                    state_ = State::AfterCr;
            }
            break;
        case State::Iac:
            if (b == kIac) {
                data += c;
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                state_ = State::Sub;
            } else {
                state_ = State::Data;  // a two-byte command: NOP, GA, AYT and the like
            }
            break;
        case State::Option: {
            // An unknown DO is refused with WONT, an unknown WILL with DONT: IAC DO 24 is answered
            // by IAC WONT 24. The peer's own offer to echo is refused too, since this side echoes.
            // WONT and DONT get no answer.
            const bool ours = b == kBinary || b == kEcho || b == kSuppressGoAhead;
            if (verb_ == kDo && !ours)
                replies += std::string{static_cast<char>(kIac), static_cast<char>(kWont), c};
            else if (verb_ == kWill && b != kBinary && b != kSuppressGoAhead)
                replies += std::string{static_cast<char>(kIac), static_cast<char>(kDont), c};
            state_ = State::Data;
            break;
        }
        // Subnegotiation content is dropped up to IAC SE. An IAC followed by another byte, such as
        // a doubled 255, does not end the block.
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            break;
        case State::SubIac:
            state_ = b == kSe ? State::Data : State::Sub;
            break;
        }
    }
    return data;
}

// Doubles each 255 so that the peer does not take it for a command: 1 255 2 goes out as 1 255 255
// 2.
std::string TelnetCodec::Encode(std::string_view output)
{
    std::string encoded;
    encoded.reserve(output.size());
    for (char c : output) {
        encoded += c;
        if (static_cast<std::uint8_t>(c) == kIac)
            encoded += c;
    }
    return encoded;
}

namespace {

// A connection on host descriptors: stdio, an inherited socket or tty, a serial device,
// a TCP connection.
class FdChannel final : public Channel {
public:
    // With telnet, the greeting is only queued here and leaves with the first Flush. own decides
    // whether the destructor closes the descriptors.
    FdChannel(int in, int out, bool telnet, bool own) : in_(in), out_(out), own_(own)
    {
        if (telnet) {
            telnet_ = std::make_unique<TelnetCodec>();
            pending_ = TelnetCodec::Greeting();
        }
        struct stat st {};
        if (fstat(in_, &st) == 0 && S_ISCHR(st.st_mode) && isatty(in_) && tcgetattr(in_, &saved_) == 0) {
            // A terminal line: raw, without echo; the door echoes what it wants shown.
            tty_ = true;
            // saved_ stays untouched for Restore. CLOCAL keeps the driver from acting on the
            // carrier signal, which Carrier samples itself. VMIN must not be 0: a read without
            // data would then return 0, which Read takes for end of file.
            termios raw = saved_;
            cfmakeraw(&raw);
            raw.c_cflag |= CLOCAL | CREAD;
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(in_, TCSANOW, &raw);
            int lines = 0;
            modem_ = ioctl(in_, TIOCMGET, &lines) == 0;
        }
    }
    // The order counts: queued output leaves while the line is still raw and open, then the old
    // modes return, and closing comes last. A descriptor that serves both ways is closed once.
    ~FdChannel() override
    {
        Flush();
        Restore();
        if (own_) {
            close(in_);
            if (out_ != in_)
                close(out_);
        }
    }

    // Does not wait for input: the descriptor may be blocking, so a poll with no timeout goes
    // first. A hang-up wakes poll too, and the read then reports it. A result of 0 means no data,
    // a dead line, or input that held nothing but telnet commands.
    std::size_t Read(std::uint8_t* into, std::size_t max) override
    {
        if (dead_ || max == 0)
            return 0;
        pollfd fd{in_, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0)
            return 0;
        std::uint8_t buffer[4096];
        const ssize_t n = read(in_, buffer, std::min(max, sizeof buffer));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            dead_ = true;  // end of file, a hang-up, EIO: the carrier is gone
            return 0;
        }
        if (n < 0)
            return 0;
        if (!telnet_) {
            std::memcpy(into, buffer, static_cast<std::size_t>(n));
            return static_cast<std::size_t>(n);
        }
        std::string replies;
        const std::string data = telnet_->Decode(std::string_view(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)), replies);
        pending_ += replies;
        // This fits the caller's buffer: at most max bytes were read, and Decode never returns
        // more bytes than it was given. The replies wait in pending_ for the next Flush.
        std::memcpy(into, data.data(), data.size());
        return data.size();
    }

    // Output gathers in pending_ until Flush is called or 65536 bytes are reached. On a dead line
    // it is dropped.
    void Write(const std::uint8_t* bytes, std::size_t count) override
    {
        if (dead_)
            return;
        const std::string_view text(reinterpret_cast<const char*>(bytes), count);
        pending_ += telnet_ ? TelnetCodec::Encode(text) : std::string(text);
        if (pending_.size() >= 65536)
            Flush();
    }

    // Goes on after a partial write: if 60 of 100 bytes are taken, the next attempt starts at byte
    // 60. The queue is cleared in the end even when the line died, so the rest is lost.
    // host_writes_ counts attempts, failed ones included.
    void Flush() override
    {
        std::size_t done = 0;
        while (done < pending_.size() && !dead_) {
            const ssize_t n = write(out_, pending_.data() + done, pending_.size() - done);
            ++host_writes_;
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd fd{out_, POLLOUT, 0};
                if (poll(&fd, 1, 1000) <= 0)
                    dead_ = true;  // a caller who takes nothing for a second has gone
            } else {
                dead_ = true;  // EPIPE, EIO, a reset connection
            }
        }
        pending_.clear();
    }

    // Without modem signals, the line counts as present until Read, Flush or HangUp marks it dead.
    bool Carrier() override
    {
        if (dead_)
            return false;
        if (modem_) {
            // The modem's DCD line, sampled at most every 20 ms.
            const auto now = std::chrono::steady_clock::now();
            if (now - sampled_at_ > std::chrono::milliseconds(20)) {
                sampled_at_ = now;
                int lines = 0;
                // A failed request keeps the last known state, at first true. Lost DCD does not
                // set dead_, so the carrier can come back.
                if (ioctl(in_, TIOCMGET, &lines) == 0)
                    dcd_ = (lines & TIOCM_CD) != 0;
            }
            return dcd_;
        }
        return true;
    }

    void SetDtr(bool on) override
    {
        if (!modem_)
            return;
        // These requests change only the bits given, so the other modem signals keep their state.
        int bits = TIOCM_DTR;
        ioctl(in_, on ? TIOCMBIS : TIOCMBIC, &bits);
    }

    int Fd() const override { return in_; }
    // Only marks the line: the descriptor stays open until destruction, and the next Flush
    // discards what is queued.
    void HangUp() override { dead_ = true; }
    std::uint64_t HostWrites() const override { return host_writes_; }

    void Restore() override
    {
        if (tty_) {
            tcsetattr(in_, TCSANOW, &saved_);
            tty_ = false;
        }
    }

private:
    int in_, out_;
    bool own_;
    bool dead_ = false;
    bool tty_ = false;
    bool modem_ = false;
    bool dcd_ = true;
    std::chrono::steady_clock::time_point sampled_at_{};
    termios saved_{};
    std::unique_ptr<TelnetCodec> telnet_;
    std::string pending_;
    std::uint64_t host_writes_ = 0;
};

std::pair<std::string, int> HostAndPort(std::string_view where, std::string_view setting)
{
    const std::size_t colon = where.rfind(':');
    if (colon == std::string_view::npos)
        throw std::runtime_error(std::string(setting) + ": give an address and a port, as 127.0.0.1:2323");
    const std::string host(where.substr(0, colon));
    const std::string port_text(where.substr(colon + 1));
    char* end = nullptr;
    const long port = std::strtol(port_text.c_str(), &end, 10);
    // The whole text must be a number, so 23x is refused. A number too large for a long becomes
    // the largest one and fails the range check.
    if (port_text.empty() || *end != '\0' || port < 1 || port > 65535)
        throw std::runtime_error(std::string(setting) + ": the port must be a number from 1 to 65535");
    return {host, static_cast<int>(port)};
}

sockaddr_in Address(const std::string& host, int port, std::string_view setting)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Takes dotted numbers only: nothing is looked up, so localhost or an empty host is refused.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error(std::string(setting) + ": " + host + " is not an IPv4 address");
    return address;
}

std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// Returns an open channel or throws a runtime_error that starts with the setting. The suffix is
// cut first, so tty:/dev/ttyS0+telnet is handled as tty:/dev/ttyS0 with telnet on. Only listen:
// fills notice, and it blocks until a caller connects.
std::unique_ptr<Channel> OpenHostChannel(std::string_view setting, std::string& notice)
{
    std::string_view kind = setting;
    bool telnet = false;
    if (kind.size() > 7 && kind.substr(kind.size() - 7) == "+telnet") {
        telnet = true;
        kind.remove_suffix(7);
    }
    if (kind == "stdio")
        return std::make_unique<FdChannel>(STDIN_FILENO, STDOUT_FILENO, telnet, false);
    if (kind.substr(0, 3) == "fd:") {
        const std::string number(kind.substr(3));
        char* end = nullptr;
        const long fd = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || fd < 0 || fcntl(static_cast<int>(fd), F_GETFD) < 0)
            throw std::runtime_error(std::string(setting) + ": not an open file descriptor");
        return std::make_unique<FdChannel>(static_cast<int>(fd), static_cast<int>(fd), telnet, true);
    }
    if (kind.substr(0, 4) == "tty:") {
        const std::string path(kind.substr(4));
        // O_NONBLOCK keeps open from waiting for carrier on a modem line; O_NOCTTY keeps the
        // device from becoming the controlling terminal.
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error(Errno(std::string(setting) + ": cannot open " + path));
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!isatty(fd)) {
            close(fd);
            throw std::runtime_error(std::string(setting) + ": " + path + " is not a terminal device");
        }
        return std::make_unique<FdChannel>(fd, fd, telnet, true);
    }
    if (kind.substr(0, 7) == "listen:") {
        const auto [host, port] = HostAndPort(kind.substr(7), setting);
        const sockaddr_in address = Address(host, port, setting);
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (server < 0 || bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(server, 1) != 0) {
            const std::string message = Errno(std::string(setting) + ": cannot listen on " + host + ":" + std::to_string(port));
            if (server >= 0)
                close(server);
            throw std::runtime_error(message);
        }
        notice = "Waiting for a caller on " + host + ":" + std::to_string(port);
        // A signal (the sysop's Ctrl-C) ends the wait.
        const int caller = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        // close may change errno, so the value from accept4 is kept across it. The listening
        // socket goes after the first caller, as a channel serves one connection.
        const int error = errno;
        close(server);
        if (caller < 0) {
            errno = error;
            throw std::runtime_error(Errno(std::string(setting) + ": no caller"));
        }
        setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // A listening line speaks telnet with or without the suffix; connect: needs the suffix.
        return std::make_unique<FdChannel>(caller, caller, true, true);
    }
    if (kind.substr(0, 8) == "connect:") {
        const auto [host, port] = HostAndPort(kind.substr(8), setting);
        const sockaddr_in address = Address(host, port, setting);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // Built before close, which could change errno.
            const std::string message = Errno(std::string(setting) + ": cannot connect to " + host + ":" + std::to_string(port));
            if (fd >= 0)
                close(fd);
            throw std::runtime_error(message);
        }
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        return std::make_unique<FdChannel>(fd, fd, telnet, true);
    }
    throw std::runtime_error(std::string(setting) +
                             ": unknown line; use stdio, fd:N, tty:PATH, listen:ADDR:PORT or connect:ADDR:PORT");
}

}  // namespace platform
