// `vornex --attach`: the sysop's terminal shows a door's local screen and types on its
// local keyboard, through the door's console socket.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "host/console/console_server.h"
#include "host/console/protocol.h"
#include "dos/process.h"
#include "host/signals.h"
#include "pc/registers.h"
#include "host/terminal.h"

namespace host {

using pc::Vga;
using pc::TermKey;
using pc::Registers;

namespace {

constexpr std::uint8_t kDetachKey = 29;  // Ctrl-]

}  // namespace

int RunConsoleClient(const std::string& path)
{
    sockaddr_un address{};
    if (std::string error; !console::SocketAddress(path, address, error)) {
        (void)std::fprintf(stderr, "vornex: --attach %s: %s\n", path.c_str(), error.c_str());
        return 1;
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
        return 1;
    }
    // What we show and what we type go only to a door of our own user (or root's): a
    // socket another user put at the path is an impostor.
    ucred server{};
    socklen_t credentials_size = sizeof server;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &credentials_size) != 0 || (server.uid != geteuid() && server.uid != 0)) {
        (void)std::fprintf(stderr, "vornex: --attach %s: refused: the socket belongs to uid %u, not to you or root\n", path.c_str(),
                     static_cast<unsigned>(server.uid));
        close(fd);
        return 1;
    }
    InstallSignalHandlers();
    std::unique_ptr<HostTerminal> terminal;
    Vga video;
    std::string inbox;
    std::vector<TermKey> keys;
    int code = 0;
    std::string farewell;
    for (bool running = true; running;) {
        pollfd fds[3] = {{fd, POLLIN, 0}, {terminal ? terminal->InputFd() : -1, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
        if (poll(fds, 3, terminal && terminal->NeedsRepaint() ? 0 : -1) < 0 && errno != EINTR)
            break;
        DrainSignalWake();
        if (const int sig = TakePendingSignal(); sig != 0) {
            code = 128 + sig;
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[16384];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (farewell.empty())
                    farewell = "vornex: the door has ended";
                break;
            }
            inbox.append(buffer, static_cast<std::size_t>(n));
        }
        // Whole messages; only the newest screen is drawn.
        std::string screen;
        for (bool bad = false;;) {
            std::optional<console::Received> message = console::TakeMessage(inbox, bad);
            if (bad) {
                farewell = "vornex: that is not a door's console";
                code = 1;
                running = false;
            }
            if (!message)
                break;
            if (message->Type == console::kScreen) {
                screen = std::move(message->Payload);
            } else if (message->Type == console::kNotice) {
                farewell = message->Payload;
                code = 1;
                running = false;
            }
        }
        if (!screen.empty()) {
            if (!terminal) {
                terminal = OpenCursesTerminal();
                if (!terminal) {
                    farewell = "vornex: --attach needs a terminal";
                    code = 1;
                    break;
                }
            }
            console::ShowScreen(video, screen);
            terminal->Render(video);
        } else if (terminal && terminal->NeedsRepaint()) {
            terminal->Render(video);
        }
        if (terminal && (fds[1].revents & POLLIN) != 0) {
            keys.clear();
            terminal->ReadKeys(keys);
            std::string out;
            for (const TermKey& key : keys) {
                if (key.KeyKind == TermKey::Char && key.Code == kDetachKey) {
                    running = false;
                    break;
                }
                out += console::KeyBytes(key);
            }
            if (!out.empty())
                (void)!send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
    }
    terminal.reset();  // the terminal back as it was
    close(fd);
    if (!farewell.empty())
        (void)std::fprintf(stderr, "%s\n", farewell.c_str());
    return code;
}

}  // namespace host
