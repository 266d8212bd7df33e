/*
 * Ends the program by throwing a Halt for a caller to catch, keeps a list of NAME=value strings,
 * and turns Unix signals into a flag plus a readable descriptor. The handler stores the signal
 * number and writes a byte to a pipe, a poll on SignalWakeFd wakes, TakePendingSignal takes the
 * number and DrainSignalWake empties the pipe. The pipe exists only after InstallSignalHandlers
 * has run. One number is kept, so a second signal before the take replaces the first.
 */
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace platform {

void HaltProgram(int exit_code, std::string reason, std::string said)
{
    throw Halt{exit_code, {}, std::move(reason), false, std::move(said)};
}

void RunError(int error_code, std::string_view detail)
{
    std::string message = "Runtime error " + std::to_string(error_code);
    if (!detail.empty()) {
        message += ": ";
        message += detail;
    }
    throw Halt{error_code, message, {}};
}

std::string Process::GetEnv(std::string_view name) const
{
    for (const std::string& entry : Environment) {
        // The size test keeps entry[name.size()] in range, and the '=' test stops PATH from
        // matching an entry such as PATHEXT=x.
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    // An unset name and one set to nothing both give an empty string.
    return {};
}

void Process::SetEnv(std::string_view name, std::string_view value)
{
    std::string entry = std::string(name) + "=" + std::string(value);
    for (std::string& existing : Environment) {
        if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 && existing[name.size()] == '=') {
            existing = entry;
            return;
        }
    }
    Environment.push_back(std::move(entry));
}

void Process::RunExitChain()
{
    while (!exit_chain_.empty()) {
        // Taken off before it runs, last added first: a procedure that halts is not run twice, and
        // one it adds runs next.
        std::function<void()> proc = std::move(exit_chain_.back());
        exit_chain_.pop_back();
        try {
            proc();
        } catch (const Halt&) {
            // An exit procedure that halts ends itself, not the chain.
        }
    }
}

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
    // The write in Wake can change errno, which the interrupted code may be about to read.
    const int saved_errno = errno;
    pending_signal.store(signal_number);
    Wake();
    errno = saved_errno;
}
}  // namespace

void InstallSignalHandlers()
{
    // O_NONBLOCK keeps a full pipe from blocking the handler and lets DrainSignalWake stop at an
    // empty one. Without a pipe both ends are -1 and only the flag tells of a signal.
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

// Reading and clearing are one step, so a signal that lands in between is not lost.
int TakePendingSignal() { return pending_signal.exchange(0); }

bool SignalPending() { return pending_signal.load() != 0; }

void NoteSignal(int signal_number)
{
    pending_signal.store(signal_number);
    Wake();
}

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
    // readlink writes no closing zero, so the string is built from the returned length.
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

}  // namespace platform
