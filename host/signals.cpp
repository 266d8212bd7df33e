// Signals noted by the handler and acted on at the next idle point, through a self-pipe
// that one poll sees; and the host path of the running program.
#include "host/signals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace host {

namespace {
std::atomic<int> pending_signal{0};
// The self-pipe: a signal makes its read end readable, so that one poll sees signals,
// input and deadlines together.
int wake_pipe[2] = {-1, -1};

void Wake()
{
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        (void)!write(wake_pipe[1], &byte, 1);
    }
}

extern "C" void OnSignal(int signal_number)
{
    const int saved_errno = errno;
    pending_signal.store(signal_number);
    Wake();
    errno = saved_errno;
}
}  // namespace

void InstallSignalHandlers()
{
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns so the signal is seen
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
    (void)std::signal(SIGPIPE, SIG_IGN);  // a closed caller connection is a lost carrier, not a death
}

void HoldStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open gives the lowest free descriptor, which is this one.
        const int held = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd)
            (void)close(held);
    }
}

int TakePendingSignal() { return pending_signal.exchange(0); }

bool SignalPending() { return pending_signal.load() != 0; }

void NoteSignal(int signal_number)
{
    pending_signal.store(signal_number);
    Wake();
}

void WakeWait() { Wake(); }

int SignalWakeFd() { return wake_pipe[0]; }

void DrainSignalWake()
{
    char buffer[64];
    if (wake_pipe[0] >= 0)
        while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
        }
}

std::string SignalName(int signal_number)
{
    switch (signal_number) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(signal_number);
    }
}

std::string HostExecutablePath(const char* argv0)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        return std::string(buffer, static_cast<std::size_t>(n));
    if (argv0 != nullptr) {
        char resolved[PATH_MAX];
        if (realpath(argv0, resolved) != nullptr)
            return resolved;
        return argv0;
    }
    return {};
}

}  // namespace host
