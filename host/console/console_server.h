// The door's console: a Unix-domain socket that serves the local screen to one attached
// sysop (`vornex --attach`) and takes that sysop's keys as the local keyboard.
//
// Messages, server to client: a type byte, a 32-bit little-endian length, the payload.
//   'S' the screen: rows, cursor column, cursor row, cursor hidden (one byte each), then
//       the video memory of those rows (character and attribute for each of 80 cells).
//   'M' a notice for the sysop (the node is busy, access refused); the server closes then.
// Client to server: keys, two bytes each: TermKey kind, then code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

#include "pc/keyboard.h"
#include "pc/vga.h"

namespace host {

using pc::Vga;
using pc::TermKey;

// What a connection attempt tells of a socket at a path, within 200 ms: somebody answers
// (or never accepts), nobody does (a stale socket of a dead run), or it may not be used.
enum class Probe { Live, Refused, NotOurs };
Probe ProbeSocket(const struct sockaddr_un& address);

class ConsoleServer {
public:
    // Listens at `path` (mode 0600; a stale socket of a dead run is replaced). Gives
    // nullptr with the reason in `error` when it cannot.
    static std::unique_ptr<ConsoleServer> Open(const std::string& path, std::string& error);
    // A server on a listening socket already bound at `path` (Open makes it).
    ConsoleServer(int listener, std::string path) : listener_(listener), path_(std::move(path)) {}
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    const std::string& Path() const { return path_; }
    bool Attached() const { return client_ >= 0; }
    // The host wait: the listening socket, the client's keys (while `want_keys`), and
    // the client's room for a screen that waits.
    std::size_t AddPollFds(std::vector<pollfd>& fds, bool want_keys) const;
    // After the wait: new clients are taken or turned away, keys are read.
    void PollResult(const pollfd* fds, std::size_t count, std::vector<TermKey>& keys);
    // Sends the screen when it changed since the last one sent; a client that has not
    // taken the last one yet gets the newest once it has.
    void Offer(const Vga& video, std::uint64_t generation);
    // Write calls made to clients (for the benchmarks).
    std::uint64_t Writes() const { return writes_; }

private:
    void Accept();
    void Drop();
    void Push();
    void ReadKeys(std::vector<TermKey>& keys);

    int listener_ = -1;
    int client_ = -1;
    std::string path_;
    std::string pending_;  // what the client has not taken of the last screen
    std::size_t pending_start_ = 0;
    std::uint64_t sent_generation_ = 0;
    bool stale_ = false;  // a newer screen waits behind the pending one
    std::optional<std::uint8_t> half_key_;  // a key cut between two reads
    std::uint64_t writes_ = 0;
    // The socket file this server made, removed at the end only while it is still that one.
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// `vornex --attach PATH`: the console client in the sysop's terminal, drawing with the
// local screen's renderer, in the host's one event wait; it never blocks on the door.
// Ctrl-] detaches. Gives the exit code (0 detached or the door ended, 1 refused, busy or
// no door there, 128+n stopped by signal n).
int RunConsoleClient(const std::string& path);

}  // namespace host
