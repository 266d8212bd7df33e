/*
 * Polls the watched descriptors together with the signal wake descriptor, which it drains once it
 * fires.
 */
#include "host/host_wait.h"

#include <cerrno>

#include "dos/process.h"
#include "host/signals.h"

namespace host {

std::size_t HostWait::Add(int fd, short events)
{
    fds_.push_back(pollfd{fd, events, 0});
    return fds_.size() - 1;
}

bool HostWait::Wait(int timeout_ms)
{
    // An early return for a signal must not leave the previous poll's results in At().
    for (pollfd& fd : fds_)
        fd.revents = 0;
    if (SignalPending())
        return true;
    const int wake = SignalWakeFd();
    // Added last and removed after the poll, so indexes from Add stay valid.
    if (wake >= 0)
        fds_.push_back(pollfd{wake, POLLIN, 0});
    const bool polled = poll(fds_.data(), fds_.size(), timeout_ms) >= 0 || errno == EINTR;
    if (wake >= 0) {
        const bool woken = fds_.back().revents != 0;  // an empty pipe need not be read
        fds_.pop_back();
        if (woken)
            DrainSignalWake();
    }
    return polled;
}

}  // namespace host
