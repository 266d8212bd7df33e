#include "platform/machine.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>
#include <string>

namespace platform {

namespace {
Machine* current_machine = nullptr;

constexpr std::uint64_t kPaintIntervalMs = 15;
// Polls that find nothing before the machine starts to wait between them, and the waits:
// a millisecond at first, longer once nothing has come for a while. Input on any
// descriptor ends a wait at once, so only the pace of an idle program changes.
constexpr std::uint32_t kBusyPollsBeforeWait = 2;
constexpr std::uint32_t kShortWaitPolls = 100;
constexpr std::uint32_t kShortWaitMs = 1;
constexpr std::uint32_t kLongWaitMs = 2;

std::string SignalName(int signal_number)
{
    switch (signal_number) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "signal " + std::to_string(signal_number);
    }
}
}  // namespace

Machine::Machine(Process process, std::unique_ptr<Clock> clock) : process_(std::move(process)), clock_(std::move(clock))
{
    vectors_[0x10] = [this](Registers& r) { video_.Int10(r); };
    vectors_[0x11] = [](Registers& r) { Vga::Int11(r); };
    swapped_vectors_ = vectors_;
}

void Machine::SwapVectors() { std::swap(vectors_, swapped_vectors_); }

int Machine::RunProgram(const std::string& path)
{
    if (path.empty())
        return -1;
    ReleaseTerminal();
    std::vector<std::string> environment = process_.Environment;
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // As system() does: the interrupt keys belong to the child while it runs.
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    int status = -1;
    const pid_t child = fork();
    if (child == 0) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execve(path.c_str(), argv, envp.data());
        _exit(127);
    }
    if (child > 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    ReclaimTerminal();
    return child > 0 ? status : -1;
}

Machine::~Machine()
{
    if (current_machine == this)
        current_machine = nullptr;
}

void Machine::Intr(std::uint8_t vector, Registers& regs)
{
    // A vector with nothing installed returns at once, like an IRET stub.
    if (vectors_[vector])
        vectors_[vector](regs);
}

void Machine::AttachTerminal(std::unique_ptr<HostTerminal> terminal)
{
    if (terminal_ && terminal_->InputFd() >= 0)
        RemoveWaitFd(terminal_->InputFd());
    terminal_ = std::move(terminal);
    terminal_released_ = false;
    painted_generation_ = 0;
    if (terminal_ && terminal_->InputFd() >= 0)
        AddWaitFd(terminal_->InputFd());
}

void Machine::ReleaseTerminal()
{
    if (terminal_ && !terminal_released_) {
        PaintIfChanged(true);
        terminal_->Suspend();
        terminal_released_ = true;
    }
}

void Machine::ReclaimTerminal()
{
    if (terminal_ && terminal_released_) {
        terminal_->Resume();
        terminal_released_ = false;
        painted_generation_ = 0;
        PaintIfChanged(true);
    }
}

void Machine::PaintIfChanged(bool force)
{
    if (!terminal_ || terminal_released_)
        return;
    if (video_.Generation() == painted_generation_ && !terminal_->NeedsRepaint())
        return;
    const std::uint64_t now = clock_->MonotonicMs();
    if (!force && now - painted_at_ms_ < kPaintIntervalMs)
        return;
    terminal_->Render(video_);
    painted_generation_ = video_.Generation();
    painted_at_ms_ = now;
}

void Machine::FlushScreen() { PaintIfChanged(true); }

void Machine::Idle()
{
    if (const int sig = TakePendingSignal(); sig != 0)
        throw Halt{128 + sig, "Stopped by " + SignalName(sig)};
    // After a wait that saw no input, the terminal has nothing to read.
    if (terminal_ && !terminal_released_ && !input_quiet_) {
        key_batch_.clear();
        terminal_->ReadKeys(key_batch_);
        if (!key_batch_.empty())
            DecodeTerminalKeys(key_batch_, keyboard_);
    }
    PaintIfChanged(false);
}

bool Machine::PollKeyboard()
{
    Idle();
    if (keyboard_.Waiting()) {
        empty_polls_ = 0;
        return true;
    }
    if (++empty_polls_ >= kBusyPollsBeforeWait) {
        // Nothing arrives: show what there is and give up the processor for a moment.
        PaintIfChanged(true);
        WaitForInput(empty_polls_ < kShortWaitPolls ? kShortWaitMs : kLongWaitMs);
        Idle();
    } else {
        input_quiet_ = false;
    }
    return keyboard_.Waiting();
}

void Machine::WaitForInput(std::uint32_t max_ms)
{
    if (idle_watch_)
        idle_watch_();
    if (clock_->IsVirtual()) {
        clock_->PauseMs(max_ms);
        input_quiet_ = false;
        return;
    }
    poll_fds_.clear();
    for (int fd : wait_fds_)
        poll_fds_.push_back(pollfd{fd, POLLIN, 0});
    const int ready = poll(poll_fds_.data(), poll_fds_.size(), static_cast<int>(max_ms));
    input_quiet_ = ready == 0;
}

void Machine::PauseMs(std::uint32_t duration_ms)
{
    PaintIfChanged(true);
    clock_->PauseMs(duration_ms);
    input_quiet_ = false;
    Idle();
}

void Machine::Beep()
{
    ++bells_;
    if (terminal_ && !terminal_released_)
        terminal_->Beep();
}

void Machine::AddWaitFd(int fd)
{
    if (std::find(wait_fds_.begin(), wait_fds_.end(), fd) == wait_fds_.end())
        wait_fds_.push_back(fd);
}

void Machine::RemoveWaitFd(int fd) { wait_fds_.erase(std::remove(wait_fds_.begin(), wait_fds_.end(), fd), wait_fds_.end()); }

Machine& Pc()
{
    if (current_machine == nullptr)
        throw std::logic_error("no emulated PC is bound (MachineScope missing)");
    return *current_machine;
}

bool HasPc() { return current_machine != nullptr; }

MachineScope::MachineScope(Machine& machine) : previous_(current_machine) { current_machine = &machine; }

MachineScope::~MachineScope() { current_machine = previous_; }

}  // namespace platform
