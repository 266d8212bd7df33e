// The one place where the program blocks on its host: every descriptor it watches, the
// signal pipe and the nearest deadline, in a single poll.
#pragma once

#include <cstddef>
#include <poll.h>
#include <vector>

namespace host {

class HostWait {
public:
    void Clear() { fds_.clear(); }
    // Watch `fd` for `events`; gives the entry's index.
    std::size_t Add(int fd, short events);
    std::vector<pollfd>& Fds() { return fds_; }
    const pollfd& At(std::size_t index) const { return fds_[index]; }
    // Blocks until a descriptor is ready, a signal is noted, or `timeout_ms` has passed
    // (-1: no time limit). A signal noted before the call ends it at once. False when
    // the poll itself failed (not for a signal).
    bool Wait(int timeout_ms);
    std::size_t Count() const { return fds_.size(); }

private:
    std::vector<pollfd> fds_;
};

}  // namespace host
