// `vornex --attach`: the sysop's terminal shows a door's local screen and types on its
// local keyboard, through the door's console socket.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "host/console/console_server.h"
#include "host/console/protocol.h"
#include "host/host_wait.h"
#include "host/signals.h"
#include "host/terminal.h"

namespace host {

namespace {

constexpr std::uint8_t kDetachKey = 29;  // Ctrl-]
// Keys typed while the door takes none wait up to this many bytes; more are dropped, so
// that a door that stopped reading never holds up the sysop's terminal (or Ctrl-]).
constexpr std::size_t kMaxUnsentKeys = 4096;

// The connected socket of the door at `path`, or -1 with the reason told on stderr.
int ConnectToDoor(const std::string& path)
{
    sockaddr_un address{};
    if (std::string error; !console::SocketAddress(path, address, error)) {
        (void)std::fprintf(stderr, "vornex: --attach %s: %s\n", path.c_str(), error.c_str());
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The socket (0600) or a folder on its way keeps out every user but the door's.
        if (errno == EACCES || errno == EPERM)
            (void)std::fprintf(stderr, "vornex: --attach %s: permission denied: only the door's own user (or root) may attach\n", path.c_str());
        else
            (void)std::fprintf(stderr, "vornex: --attach %s: no door is listening there (%s)\n", path.c_str(), std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // What we show and what we type go only to a door of our own user (or root's): a
    // socket another user put at the path is an impostor.
    ucred server{};
    socklen_t credentials_size = sizeof server;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &credentials_size) != 0 || (server.uid != geteuid() && server.uid != 0)) {
        (void)std::fprintf(stderr, "vornex: --attach %s: refused: the socket belongs to uid %u, not to you or root\n", path.c_str(),
                           static_cast<unsigned>(server.uid));
        close(fd);
        return -1;
    }
    return fd;
}

// The attached client: the door's screens drawn on the sysop's terminal, the sysop's keys
// sent to the door, in the host's one event wait, never blocking on the door.
class ConsoleClient {
public:
    explicit ConsoleClient(int fd) : fd_(fd) {}
    // Runs until the sysop detaches, the door ends or refuses, or a signal: the exit code.
    int Run();
    const std::string& Farewell() const { return farewell_; }

private:
    void Receive();
    // The newest whole screen among the messages in, or empty; a notice ends the run.
    std::string TakeMessages();
    void Draw(const std::string& screen);
    void ReadKeys();
    void SendKeys();
    void Stop(int code, std::string farewell)
    {
        code_ = code;
        farewell_ = std::move(farewell);
        running_ = false;
    }

    int fd_;
    HostWait wait_;
    std::unique_ptr<HostTerminal> terminal_;
    pc::Vga video_;
    std::string inbox_;
    std::string outbox_;  // keys the door has not taken yet
    std::vector<pc::TermKey> keys_;
    bool running_ = true;
    bool ended_ = false;  // the loop stops at once, the rest of this turn undone
    int code_ = 0;
    std::string farewell_;
};

int ConsoleClient::Run()
{
    while (running_) {
        wait_.Clear();
        const std::size_t door = wait_.Add(fd_, static_cast<short>(outbox_.empty() ? POLLIN : POLLIN | POLLOUT));
        const bool watch_terminal = terminal_ != nullptr;
        const std::size_t keyboard = watch_terminal ? wait_.Add(terminal_->InputFd(), POLLIN) : 0;
        if (!wait_.Wait(terminal_ && terminal_->NeedsRepaint() ? 0 : -1))
            break;
        if (const int sig = TakePendingSignal(); sig != 0) {
            code_ = 128 + sig;
            break;
        }
        if ((wait_.At(door).revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            Receive();
        if (ended_)
            break;
        Draw(TakeMessages());
        if (ended_)
            break;
        if (watch_terminal && (wait_.At(keyboard).revents & POLLIN) != 0)
            ReadKeys();
        SendKeys();
    }
    return code_;
}

void ConsoleClient::Receive()
{
    char buffer[16384];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        if (farewell_.empty())
            farewell_ = "vornex: the door has ended";
        ended_ = true;
        return;
    }
    inbox_.append(buffer, static_cast<std::size_t>(n));
}

std::string ConsoleClient::TakeMessages()
{
    // Whole messages; only the newest screen is drawn.
    std::string screen;
    for (bool bad = false;;) {
        std::optional<console::Received> message = console::TakeMessage(inbox_, bad);
        if (bad)
            Stop(1, "vornex: that is not a door's console");
        if (!message)
            return screen;
        if (message->Type == console::kScreen)
            screen = std::move(message->Payload);
        else if (message->Type == console::kNotice)
            Stop(1, message->Payload);
    }
}

void ConsoleClient::Draw(const std::string& screen)
{
    if (!screen.empty()) {
        if (!terminal_) {
            terminal_ = OpenCursesTerminal();
            if (!terminal_) {
                Stop(1, "vornex: --attach needs a terminal");
                ended_ = true;
                return;
            }
        }
        console::ShowScreen(video_, screen);
        terminal_->Render(video_);
    } else if (terminal_ && terminal_->NeedsRepaint()) {
        terminal_->Render(video_);
    }
}

void ConsoleClient::ReadKeys()
{
    keys_.clear();
    terminal_->ReadKeys(keys_);
    for (const pc::TermKey& key : keys_) {
        if (key.KeyKind == pc::TermKey::Char && key.Code == kDetachKey) {
            running_ = false;
            return;
        }
        if (outbox_.size() < kMaxUnsentKeys)
            outbox_ += console::KeyBytes(key);
    }
}

void ConsoleClient::SendKeys()
{
    if (outbox_.empty())
        return;
    const ssize_t n = send(fd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
        outbox_.erase(0, static_cast<std::size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        outbox_.clear();  // the door is gone: what it said last is still read before the end
}

}  // namespace

int RunConsoleClient(const std::string& path)
{
    const int fd = ConnectToDoor(path);
    if (fd < 0)
        return 1;
    InstallSignalHandlers();
    int code = 0;
    std::string farewell;
    {
        ConsoleClient client(fd);
        code = client.Run();
        farewell = client.Farewell();
    }  // the terminal back as it was
    close(fd);
    if (!farewell.empty())
        (void)std::fprintf(stderr, "%s\n", farewell.c_str());
    return code;
}

}  // namespace host
