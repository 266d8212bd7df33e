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

// A screen message into the client's own video memory.
void ShowScreen(Vga& video, std::string_view payload)
{
    if (payload.size() < 4)
        return;
    const int rows = static_cast<std::uint8_t>(payload[0]) == 50 ? 50 : 25;
    if (rows != video.Rows()) {
        Registers r;
        r.AX = 0x0003;
        video.Int10(r);
        if (rows == 50) {
            r = {};
            r.AX = 0x1112;
            video.Int10(r);
        }
    }
    const std::size_t cells = std::min<std::size_t>(payload.size() - 4, static_cast<std::size_t>(rows) * Vga::kColumns * 2);
    std::memcpy(video.Memory(), payload.data() + 4, cells);
    video.Touch();
    video.SetCursor(std::min<int>(static_cast<std::uint8_t>(payload[1]), Vga::kColumns - 1),
                    std::min<int>(static_cast<std::uint8_t>(payload[2]), rows - 1));
    // The cursor shape: hidden, or the underline of the font in use.
    Registers shape;
    shape.AX = 0x0100;
    shape.CX = payload[3] != 0 ? 0x2000 : rows == 50 ? 0x0607 : 0x0E0F;
    video.Int10(shape);
}

}  // namespace

int RunConsoleClient(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        (void)std::fprintf(stderr, "vornex: --attach %s: the path is too long for a socket\n", path.c_str());
        return 1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
        while (inbox.size() >= 5) {
            std::uint32_t length = 0;
            for (int i = 0; i < 4; ++i)
                length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(inbox[1 + static_cast<std::size_t>(i)])) << (8 * i);
            if (length > 1 << 20) {
                farewell = "vornex: that is not a door's console";
                code = 1;
                running = false;
                break;
            }
            if (inbox.size() < 5 + length)
                break;
            const char type = inbox[0];
            std::string payload = inbox.substr(5, length);
            inbox.erase(0, 5 + length);
            if (type == 'S') {
                screen = std::move(payload);
            } else if (type == 'M') {
                farewell = payload;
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
            ShowScreen(video, screen);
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
                out += static_cast<char>(key.KeyKind);
                out += static_cast<char>(key.Code);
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
