// Host channels: the caller's connection as stdio, an inherited descriptor, a serial
// device, or a TCP connection, with telnet where the peer speaks it (RFC 854, 855, 856,
// 857, 858).
#include "host/lines/channel.h"

#include "host/host_wait.h"
#include "dos/process.h"
#include "host/signals.h"
#include "host/lines/line_setting.h"
#include "host/lines/serial_format.h"
#include "host/lines/telnet_codec.h"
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

// A connection on host descriptors: stdio, an inherited socket or tty, a serial device,
// a TCP connection. The descriptors are non-blocking: input waits in a bounded queue,
// output in another, and the host wait moves both.
class FdChannel final : public Channel {
public:
    // `codecs` from the program's side to the wire.
    FdChannel(int in, int out, std::vector<std::unique_ptr<LineCodec>> codecs, bool own, bool serial_device = false)
        : in_(in), out_(out), own_(own), serial_device_(serial_device), codecs_(std::move(codecs))
    {
        for (std::size_t i = 0; i < codecs_.size(); ++i) {
            answers_ = answers_ || codecs_[i]->Answers();
            pending_ += ToWire(i + 1, codecs_[i]->Opening());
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
        const std::string_view text(reinterpret_cast<const char*>(bytes), count);
        if (codecs_.empty())
            pending_.append(text);
        else
            pending_ += ToWire(0, text);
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
        ApplyLineFormat(t, bits_per_second, data_bits, parity, stop_bits);
        tcsetattr(in_, TCSANOW, &t);
    }

    int Fd() const override { return in_; }
    int OutFd() const override { return out_; }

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

    // Bytes of codec layer `from` (0: the program's) as they go on the wire.
    std::string ToWire(std::size_t from, std::string_view bytes)
    {
        std::string text(bytes);
        for (std::size_t i = from; i < codecs_.size(); ++i)
            text = codecs_[i]->Out(text);
        return text;
    }

    // Input is read while its queue has room, and, on telnet, while the output queue has
    // room for the replies it may call for: a peer who floods requests and never reads
    // is held back by the host's buffers, not by our memory.
    bool RoomForInput() const
    {
        return input_.size() - input_start_ < kLineInputLimit && (!answers_ || Backlog() < kLineOutputLimit);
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
        // From the wire inwards; a codec's answers go out through the layers below it.
        for (std::size_t i = codecs_.size(); i-- > 0;) {
            std::string replies;
            data = codecs_[i]->In(data, replies);
            if (!replies.empty())
                pending_ += ToWire(i + 1, replies);
        }
        input_ += data;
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
    std::vector<std::unique_ptr<LineCodec>> codecs_;
    bool answers_ = false;  // a codec may answer the peer
    std::string input_;
    std::size_t input_start_ = 0;
    std::string pending_;
    std::size_t pending_start_ = 0;
    std::uint64_t host_writes_ = 0;
    std::uint64_t delivered_ = 0;
};

sockaddr_in Address(const LineSetting& line)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(line.Port));
    inet_pton(AF_INET, line.Address.c_str(), &address.sin_addr);  // checked by the parser
    return address;
}

std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<Channel> OpenHostChannel(std::string_view setting, std::string& notice)
{
    const LineSetting line = ParseLineSetting(setting);
    std::vector<std::unique_ptr<LineCodec>> codecs;
    if (line.Utf8)
        codecs.push_back(std::make_unique<Utf8Codec>());
    if (line.Telnet)
        codecs.push_back(std::make_unique<TelnetCodec>());
    const std::string where = line.Address + ":" + std::to_string(line.Port);
    switch (line.Where) {
    case LineSetting::Kind::Stdio:
        return std::make_unique<FdChannel>(STDIN_FILENO, STDOUT_FILENO, std::move(codecs), false);
    case LineSetting::Kind::Fd:
        if (fcntl(line.Fd, F_GETFD) < 0)
            throw std::runtime_error(std::string(setting) + ": not an open file descriptor");
        return std::make_unique<FdChannel>(line.Fd, line.Fd, std::move(codecs), true);
    case LineSetting::Kind::Tty: {
        const int fd = open(line.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error(Errno(std::string(setting) + ": cannot open " + line.Path));
        if (!isatty(fd)) {
            close(fd);
            throw std::runtime_error(std::string(setting) + ": " + line.Path + " is not a terminal device");
        }
        return std::make_unique<FdChannel>(fd, fd, std::move(codecs), true, true);
    }
    case LineSetting::Kind::Listen: {
        const sockaddr_in address = Address(line);
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (server < 0 || bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(server, 1) != 0) {
            const std::string message = Errno(std::string(setting) + ": cannot listen on " + where);
            if (server >= 0)
                close(server);
            throw std::runtime_error(message);
        }
        notice = "Waiting for a caller on " + where;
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
        return std::make_unique<FdChannel>(caller, caller, std::move(codecs), true);
    }
    case LineSetting::Kind::Connect: {
        const sockaddr_in address = Address(line);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const std::string message = Errno(std::string(setting) + ": cannot connect to " + where);
            if (fd >= 0)
                close(fd);
            throw std::runtime_error(message);
        }
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        return std::make_unique<FdChannel>(fd, fd, std::move(codecs), true);
    }
    }
    throw std::logic_error("a line kind without an opener");
}

}  // namespace host
