/*
 * Gives one sysop at a time the door's screen and keyboard over a listening Unix socket. Open
 * claims the path; after that the host's wait asks AddPollFds what to watch and hands the outcome
 * to PollResult, which reads keys, resumes a partial write and accepts newcomers. Offer frames a
 * changed screen into pending_, and Push sends as much of it as the socket takes. Reads and writes
 * on the client do not block, so a stalled sysop does not hold up the door. Drop ends one client
 * and leaves the listener open for the next.
 */
#include "host/console/console_server.h"

#include "host/console/protocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

namespace host {

using pc::Vga;
using pc::TermKey;

namespace {

// One non-blocking try whose result is ignored: the callers close the connection right after, so
// there is no later chance to send the rest.
void Notify(int fd, std::string_view text)
{
    const std::string message = console::Message(console::kNotice, text);
    (void)!send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

Probe ProbeSocket(const sockaddr_un& address)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return Probe::NotOurs;
    Probe result = Probe::Live;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // For a Unix socket this means that the file exists but no process listens on it.
        if (errno == ECONNREFUSED) {
            result = Probe::Refused;
        } else if (errno == EINPROGRESS || errno == EAGAIN) {
            // A full backlog (an owner who never accepts) is somebody's, not stale.
            pollfd p{probe, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // Only a refusal seen within 200 ms changes the answer; a timeout or another outcome
            // leaves Live, so a doubtful socket is not removed.
            if (poll(&p, 1, 200) == 1 && getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == ECONNREFUSED)
                result = Probe::Refused;
        } else {
            result = Probe::NotOurs;
        }
    }
    // close may overwrite errno, and Open puts it in its message for NotOurs.
    const int saved = errno;
    close(probe);
    errno = saved;
    return result;
}

std::unique_ptr<ConsoleServer> ConsoleServer::Open(const std::string& path, std::string& error)
{
    sockaddr_un address{};
    if (!console::SocketAddress(path, address, error))
        return nullptr;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at the path counts as a file in the way
    // even when it leads to a socket.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "a file that is not a socket is in the way";
            return nullptr;
        }
        // Only a socket that refuses a connection is stale and may go; one that answers, or
        // whose owner never accepts, is somebody's, and the probe never waits on it long.
        switch (ProbeSocket(address)) {
        case Probe::Refused:
            break;
        case Probe::Live:
            error = "another door is using it";
            return nullptr;
        case Probe::NotOurs:
            error = "a socket the door may not use is in the way (" + std::string(std::strerror(errno)) + ")";
            return nullptr;
        }
        // bind fails on a path that exists, even one nobody listens on, so the stale file has to
        // go first.
        if (unlink(path.c_str()) != 0) {
            error = "cannot remove the stale socket: " + std::string(std::strerror(errno));
            return nullptr;
        }
    }
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Only the door's own user may even connect: the socket is made 0600 from the start.
    const mode_t old_mask = umask(0177);
    // With the mask 0177 the file's mode is 0777 & ~0177 = 0600. The mask is process-wide, so it
    // is put back right after bind, whether bind worked or not.
    const int bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bind_error = errno;
    umask(old_mask);
    if (bound != 0 || listen(listener, 4) != 0) {
        error = std::strerror(bound != 0 ? bind_error : errno);
        close(listener);
        return nullptr;
    }
    auto server = std::make_unique<ConsoleServer>(listener, path);
    struct stat made {};
    // The new file is remembered by device and inode, which the destructor compares before it
    // unlinks the path.
    if (lstat(path.c_str(), &made) == 0) {
        server->device_ = made.st_dev;
        server->inode_ = made.st_ino;
    }
    return server;
}

ConsoleServer::~ConsoleServer()
{
    Drop();
    if (listener_ >= 0) {
        close(listener_);
        // Only our own socket goes: whatever was put at the path meanwhile stays.
        struct stat now {};
        if (lstat(path_.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) && now.st_dev == device_ && now.st_ino == inode_)
            unlink(path_.c_str());
    }
}

// The order is a contract with PollResult: the listener first, then the client if there is one.
// The returned count tells which case it was.
std::size_t ConsoleServer::AddPollFds(std::vector<pollfd>& fds, bool want_keys) const
{
    fds.push_back(pollfd{listener_, POLLIN, 0});
    if (client_ < 0)
        return 1;
    // While keys are not wanted they stay in the socket; poll reports a hang-up even when POLLIN
    // is not asked for.
    short events = want_keys ? POLLIN : 0;
    if (pending_start_ < pending_.size())
        events = static_cast<short>(events | POLLOUT);
    fds.push_back(pollfd{client_, events, 0});
    return 2;
}

void ConsoleServer::PollResult(const pollfd* fds, std::size_t count, std::vector<TermKey>& keys)
{
    // The polled client is served before Accept, since fds[1] belongs to it and not to a newcomer;
    // if it is dropped here, its place is free in the same pass. ReadKeys may drop it, hence the
    // second look at client_.
    if (count >= 2 && client_ >= 0) {
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            ReadKeys(keys);
        if (client_ >= 0 && (fds[1].revents & POLLOUT) != 0)
            Push();
    }
    if ((fds[0].revents & POLLIN) != 0)
        Accept();
}

void ConsoleServer::Accept()
{
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // The file mode is not enough (a folder someone else may write): the peer must be
        // the door's own user, or root.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || (peer.uid != geteuid() && peer.uid != 0)) {
            Notify(fd, "vornex: access refused: only the door's own user may attach to its console");
            close(fd);
            continue;
        }
        if (client_ >= 0) {
            Notify(fd, "vornex: the node is busy: another console is attached");
            close(fd);
            continue;
        }
        client_ = fd;
        sent_generation_ = 0;  // the whole screen at once
        pending_.clear();
        pending_start_ = 0;
        stale_ = false;
        // A lone first byte from the previous sysop must not pair with this one's first byte.
        half_key_.reset();
    }
}

void ConsoleServer::Drop()
{
    if (client_ >= 0) {
        close(client_);
        client_ = -1;
    }
    pending_.clear();
    pending_start_ = 0;
}

void ConsoleServer::ReadKeys(std::vector<TermKey>& keys)
{
    std::uint8_t buffer[256];
    const ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        Drop();  // the sysop detached or the client died; the door goes on
        return;
    }
    if (n > 0)
        console::TakeKeys(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)), half_key_, keys);
}

void ConsoleServer::Offer(const Vga& video, std::uint64_t generation)
{
    if (client_ < 0 || generation == sent_generation_)
        return;
    // A message partly sent must be finished. If 3000 of a 25-row screen's 4009 bytes are out,
    // replacing the rest would make the client read a new header as cells.
    if (pending_start_ < pending_.size()) {
        stale_ = true;  // a stalled console misses this screen and gets the newest later
        return;
    }
    sent_generation_ = generation;
    pending_ = console::Message(console::kScreen, console::ScreenPayload(video));
    pending_start_ = 0;
    stale_ = false;
    Push();
}

void ConsoleServer::Push()
{
    while (client_ >= 0 && pending_start_ < pending_.size()) {
        ++writes_;
        const ssize_t n = send(client_, pending_.data() + pending_start_, pending_.size() - pending_start_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            pending_start_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The rest waits in pending_ until AddPollFds has asked for POLLOUT and poll reports
            // room.
            return;
        } else {
            Drop();
            return;
        }
    }
    if (pending_start_ >= pending_.size()) {
        pending_.clear();
        pending_start_ = 0;
        if (stale_)
            sent_generation_ = 0;  // the newest screen goes at the next offer
    }
}

}  // namespace host
