// Host channels: the caller's connection as stdio, an inherited descriptor, a serial
// device, or a TCP connection, with telnet where the peer speaks it (RFC 854, 855, 856,
// 857, 858).
#include "host/lines/channel.h"

#include "host/host_wait.h"
#include "dos/process.h"
#include "host/signals.h"
#include "host/lines/utf8_codec.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <ctime>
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

namespace host {

using pc::kLineOutputLimit;
using pc::kLineInputLimit;
using dos::Halt;

namespace {
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;
}  // namespace

std::string TelnetCodec::Greeting()
{
    const std::uint8_t bytes[] = {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead,
                                  kIac, kWill, kBinary, kIac, kDo, kBinary};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string TelnetCodec::Decode(std::string_view input, std::string& replies)
{
    std::string data;
    for (char c : input) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (state_) {
        case State::AfterCr:
            state_ = State::Data;
            if (b == '\n' || b == 0)
                break;  // CR LF and CR NUL are one CR
            [[fallthrough]];
        case State::Data:
            if (b == kIac) {
                state_ = State::Iac;
            } else if (b == '\n') {
                data += '\r';  // a lone LF is Enter: some clients send LF alone
            } else {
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
            const bool ours = b == kBinary || b == kEcho || b == kSuppressGoAhead;
            if (verb_ == kDo && !ours)
                replies += std::string{static_cast<char>(kIac), static_cast<char>(kWont), c};
            else if (verb_ == kWill && b != kBinary && b != kSuppressGoAhead)
                replies += std::string{static_cast<char>(kIac), static_cast<char>(kDont), c};
            state_ = State::Data;
            break;
        }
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
// a TCP connection. The descriptors are non-blocking: input waits in a bounded queue,
// output in another, and the host wait moves both.
class FdChannel final : public Channel {
public:
    FdChannel(int in, int out, bool telnet, bool own, bool serial_device = false)
        : in_(in), out_(out), own_(own), serial_device_(serial_device)
    {
        if (telnet) {
            telnet_ = std::make_unique<TelnetCodec>();
            pending_ = TelnetCodec::Greeting();
        }
        struct stat st {};
        if (fstat(in_, &st) == 0 && S_ISCHR(st.st_mode) && isatty(in_) && tcgetattr(in_, &saved_) == 0) {
            // A terminal line: raw, without echo; the door echoes what it wants shown.
            tty_ = true;
            termios raw = saved_;
            cfmakeraw(&raw);
            raw.c_cflag |= CLOCAL | CREAD;
            raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);  // the BBS keeps its caller when the door ends
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(in_, TCSANOW, &raw);
            int lines = 0;
            modem_ = ioctl(in_, TIOCMGET, &lines) == 0;
        }
        saved_in_flags_ = fcntl(in_, F_GETFL);
        if (saved_in_flags_ >= 0)
            fcntl(in_, F_SETFL, saved_in_flags_ | O_NONBLOCK);
        if (out_ != in_) {
            saved_out_flags_ = fcntl(out_, F_GETFL);
            if (saved_out_flags_ >= 0)
                fcntl(out_, F_SETFL, saved_out_flags_ | O_NONBLOCK);
        }
    }
    ~FdChannel() override
    {
        if (!closed_)
            DrainAtExit(2000);
        Restore();
        if (own_) {
            close(in_);
            if (out_ != in_)
                close(out_);
        }
    }

    std::size_t Read(std::uint8_t* into, std::size_t max) override
    {
        if (max == 0)
            return 0;
        if (input_.size() == input_start_ && !dead_ && now_ms_ != read_at_ms_) {
            // Between waits a busy program still sees new input, at most once a millisecond
            // of the machine's clock.
            read_at_ms_ = now_ms_;
            PullInput();
        }
        const std::size_t n = std::min(max, input_.size() - input_start_);
        std::memcpy(into, input_.data() + input_start_, n);
        input_start_ += n;
        delivered_ += n;
        if (input_start_ == input_.size()) {
            input_.clear();
            input_start_ = 0;
        }
        return n;
    }

    void Write(const std::uint8_t* bytes, std::size_t count) override
    {
        if (dead_)
            return;
        std::string_view text(reinterpret_cast<const char*>(bytes), count);
        std::string encoded;
        if (utf8_) {
            encoded = Utf8Codec::Encode(text);
            text = encoded;
        }
        if (telnet_)
            pending_ += TelnetCodec::Encode(text);
        else
            pending_.append(text);
        if (pending_.size() - pending_start_ >= 16384)
            Flush();
    }

    void Flush() override
    {
        while (pending_start_ < pending_.size() && !dead_) {
            const ssize_t n = write(out_, pending_.data() + pending_start_, pending_.size() - pending_start_);
            ++host_writes_;
            if (n > 0) {
                pending_start_ += static_cast<std::size_t>(n);
                stalled_ = false;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                if (!stalled_) {
                    stalled_ = true;
                    stalled_since_ms_ = now_ms_;
                }
                break;
            } else {
                dead_ = true;  // EPIPE, EIO, a reset connection
            }
        }
        if (pending_start_ == pending_.size() || dead_) {
            pending_.clear();
            pending_start_ = 0;
            stalled_ = false;
        } else if (pending_start_ > 65536) {
            pending_.erase(0, pending_start_);
            pending_start_ = 0;
        }
    }

    std::size_t Backlog() const override { return dead_ ? 0 : pending_.size() - pending_start_; }

    bool Carrier() override
    {
        if (dead_)
            return false;
        const std::uint64_t now = now_ms_;
        if (!sampled_ || now - sampled_at_ms_ >= 20) {
            sampled_ = true;
            // The line's live state: a peer's close or reset and a terminal hang-up show at
            // once, whatever input still waits; a modem's DCD is its carrier.
            sampled_at_ms_ = now;
            pollfd fds[2] = {{in_, POLLRDHUP, 0}, {out_, 0, 0}};
            if (poll(fds, out_ != in_ ? 2 : 1, 0) > 0 && Gone(static_cast<short>(fds[0].revents | (out_ != in_ ? fds[1].revents : 0))))
                dead_ = true;
            if (modem_ && !dead_) {
                int lines = 0;
                if (ioctl(in_, TIOCMGET, &lines) == 0 && (lines & TIOCM_CD) == 0)
                    dead_ = true;
            }
            // A caller who takes nothing for a minute while output waits has gone.
            if (stalled_ && now - stalled_since_ms_ >= kStallMs)
                dead_ = true;
        }
        return !dead_;
    }

    void SetDtr(bool on) override
    {
        if (!modem_)
            return;
        int bits = TIOCM_DTR;
        ioctl(in_, on ? TIOCMBIS : TIOCMBIC, &bits);
    }

    void SetLineFormat(std::uint32_t bits_per_second, int data_bits, char parity, int stop_bits) override
    {
        if (!tty_)
            return;
        termios t{};
        if (tcgetattr(in_, &t) != 0)
            return;
        const speed_t speed = SpeedCode(bits_per_second);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
        t.c_cflag |= data_bits == 5 ? CS5 : data_bits == 6 ? CS6 : data_bits == 7 ? CS7 : CS8;
        switch (parity) {
        case 'O': t.c_cflag |= PARENB | PARODD; break;
        case 'E': t.c_cflag |= PARENB; break;
        case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 'S': t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        if (stop_bits == 2)
            t.c_cflag |= CSTOPB;
        tcsetattr(in_, TCSANOW, &t);
    }

    int Fd() const override { return in_; }
    int OutFd() const override { return out_; }
    void EnableUtf8() { utf8_ = std::make_unique<Utf8Codec>(); }

    std::size_t AddPollFds(std::vector<pollfd>& fds) override
    {
        if (dead_)
            return 0;
        const short in_events = static_cast<short>((RoomForInput() ? POLLIN : 0) | POLLRDHUP);
        const short out_events = Backlog() > 0 ? POLLOUT : 0;
        if (out_ == in_) {
            fds.push_back(pollfd{in_, static_cast<short>(in_events | out_events), 0});
            return 1;
        }
        fds.push_back(pollfd{in_, in_events, 0});
        fds.push_back(pollfd{out_, out_events, 0});
        return 2;
    }

    void PollResult(const pollfd* fds, std::size_t count) override
    {
        short events = 0;
        for (std::size_t i = 0; i < count; ++i)
            events = static_cast<short>(events | fds[i].revents);
        if ((fds[0].revents & POLLIN) != 0)
            PullInput();
        if ((events & POLLOUT) != 0)
            Flush();
        if (Gone(events))
            dead_ = true;
    }

    int PollIntervalMs() const override { return modem_ && serial_device_ && !dead_ ? 250 : -1; }

    void HangUp() override { dead_ = true; }
    std::uint64_t HostWrites() const override { return host_writes_; }
    std::uint64_t BytesDelivered() const override { return delivered_; }
    void AtIdlePoint(std::uint64_t now_ms) override { now_ms_ = now_ms; }

    void Close(std::uint32_t drain_ms) override
    {
        // On the non-blocking descriptor: a caller who does not read costs at most drain_ms.
        DrainAtExit(drain_ms);
        closed_ = true;
        Restore();
    }

    void Restore() override
    {
        if (tty_) {
            termios back = saved_;
            if (own_)
                back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);  // closing the device must not drop DTR under the BBS
            tcsetattr(in_, TCSANOW, &back);
            tty_ = false;
        }
        if (saved_in_flags_ >= 0) {
            fcntl(in_, F_SETFL, saved_in_flags_);
            saved_in_flags_ = -1;
        }
        if (saved_out_flags_ >= 0) {
            fcntl(out_, F_SETFL, saved_out_flags_);
            saved_out_flags_ = -1;
        }
    }

private:
    static constexpr std::uint64_t kStallMs = 60'000;

    static bool Gone(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0; }

    static std::uint64_t NowMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
    }

    static speed_t SpeedCode(std::uint32_t bits_per_second)
    {
        static constexpr std::pair<std::uint32_t, speed_t> kSpeeds[] = {
            {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},   {200, B200},
            {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400}, {4800, B4800},
            {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
        // The nearest speed the host knows: a divisor gives any speed, termios a fixed set.
        speed_t best = B9600;
        std::uint32_t best_distance = UINT32_MAX;
        for (const auto& [rate, code] : kSpeeds) {
            const std::uint32_t distance = rate > bits_per_second ? rate - bits_per_second : bits_per_second - rate;
            if (distance < best_distance) {
                best_distance = distance;
                best = code;
            }
        }
        return best;
    }

    // Input is read while its queue has room, and, on telnet, while the output queue has
    // room for the replies it may call for: a peer who floods requests and never reads
    // is held back by the host's buffers, not by our memory.
    bool RoomForInput() const
    {
        return input_.size() - input_start_ < kLineInputLimit && (!telnet_ || Backlog() < kLineOutputLimit);
    }

    // Take what the host holds for us, up to the input queue's room.
    void PullInput()
    {
        if (dead_ || !RoomForInput())
            return;
        const std::size_t held = input_.size() - input_start_;
        std::uint8_t buffer[8192];
        const ssize_t n = read(in_, buffer, std::min(sizeof buffer, kLineInputLimit - held));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            dead_ = true;  // end of file, a hang-up, EIO: the carrier is gone
            return;
        }
        if (n < 0)
            return;
        if (input_start_ > 0 && input_start_ == input_.size()) {
            input_.clear();
            input_start_ = 0;
        }
        std::string data(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        if (telnet_) {
            std::string replies;
            data = telnet_->Decode(data, replies);
            if (!replies.empty())
                pending_ += replies;
        }
        input_ += utf8_ ? utf8_->Decode(data) : data;
    }

    // At the end the caller should still get the last words, but a caller who does not read
    // cannot hold the door up for long.
    void DrainAtExit(std::uint32_t drain_ms)
    {
        const std::uint64_t give_up = NowMs() + drain_ms;
        for (Flush(); Backlog() > 0 && !dead_; Flush()) {
            const std::uint64_t now = NowMs();
            if (now >= give_up)
                break;
            pollfd fd{out_, POLLOUT, 0};
            if (poll(&fd, 1, static_cast<int>(give_up - now)) <= 0 || Gone(fd.revents))
                break;
        }
    }

    int in_, out_;
    bool own_;
    bool serial_device_;
    bool dead_ = false;
    bool closed_ = false;
    bool tty_ = false;
    bool modem_ = false;
    int saved_in_flags_ = -1, saved_out_flags_ = -1;
    std::uint64_t now_ms_ = 0;  // the machine's clock at its last idle point
    bool sampled_ = false;
    std::uint64_t sampled_at_ms_ = 0;
    std::uint64_t read_at_ms_ = UINT64_MAX;
    bool stalled_ = false;
    std::uint64_t stalled_since_ms_ = 0;
    termios saved_{};
    std::unique_ptr<TelnetCodec> telnet_;
    std::unique_ptr<Utf8Codec> utf8_;
    std::string input_;
    std::size_t input_start_ = 0;
    std::string pending_;
    std::size_t pending_start_ = 0;
    std::uint64_t host_writes_ = 0;
    std::uint64_t delivered_ = 0;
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
    if (port_text.empty() || *end != '\0' || port < 1 || port > 65535)
        throw std::runtime_error(std::string(setting) + ": the port must be a number from 1 to 65535");
    return {host, static_cast<int>(port)};
}

sockaddr_in Address(const std::string& host, int port, std::string_view setting)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error(std::string(setting) + ": " + host + " is not an IPv4 address");
    return address;
}

std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

namespace {
std::unique_ptr<FdChannel> OpenLine(std::string_view kind, bool telnet, std::string_view setting, std::string& notice);
}  // namespace

std::unique_ptr<Channel> OpenHostChannel(std::string_view setting, std::string& notice)
{
    std::string_view kind = setting;
    bool telnet = false, utf8 = false;
    // The suffixes, in either order: "+telnet" speaks telnet, "+utf8" UTF-8.
    for (bool more = true; more;) {
        more = false;
        if (kind.size() > 7 && kind.substr(kind.size() - 7) == "+telnet") {
            telnet = more = true;
            kind.remove_suffix(7);
        }
        if (kind.size() > 5 && kind.substr(kind.size() - 5) == "+utf8") {
            utf8 = more = true;
            kind.remove_suffix(5);
        }
    }
    auto channel = OpenLine(kind, telnet, setting, notice);
    if (utf8)
        static_cast<FdChannel*>(channel.get())->EnableUtf8();
    return channel;
}

namespace {

std::unique_ptr<FdChannel> OpenLine(std::string_view kind, bool telnet, std::string_view setting, std::string& notice)
{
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
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error(Errno(std::string(setting) + ": cannot open " + path));
        if (!isatty(fd)) {
            close(fd);
            throw std::runtime_error(std::string(setting) + ": " + path + " is not a terminal device");
        }
        return std::make_unique<FdChannel>(fd, fd, telnet, true, true);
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
        // A signal (the sysop's Ctrl-C, the BBS's SIGTERM) ends the wait.
        HostWait wait;
        for (;;) {
            wait.Clear();
            wait.Add(server, POLLIN);
            wait.Wait(-1);
            if (const int sig = TakePendingSignal(); sig != 0) {
                close(server);
                throw Halt{128 + sig, "Stopped by " + SignalName(sig) + " while waiting for a caller", "signal " + SignalName(sig)};
            }
            if ((wait.At(0).revents & POLLIN) != 0)
                break;
        }
        const int caller = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        const int error = errno;
        close(server);
        if (caller < 0) {
            errno = error;
            throw std::runtime_error(Errno(std::string(setting) + ": no caller"));
        }
        setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        return std::make_unique<FdChannel>(caller, caller, true, true);
    }
    if (kind.substr(0, 8) == "connect:") {
        const auto [host, port] = HostAndPort(kind.substr(8), setting);
        const sockaddr_in address = Address(host, port, setting);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
                             ": unknown line; use stdio, fd:N, tty:PATH, listen:ADDR:PORT or connect:ADDR:PORT, with +telnet or +utf8 after it");
}

}  // namespace

}  // namespace host
