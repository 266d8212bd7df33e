#include "host/host.h"
#include "host/log_file.h"

#include "host/host_tty.h"
#include "host/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

namespace {
constexpr std::uint64_t kPaintIntervalMs = 15;
// How long a wait's finding of no key on the terminal stands.
constexpr std::uint64_t kQuietTerminalMs = 2;

// Compares the files behind two descriptors, not their numbers, so a duplicate is recognised. For
// character devices the device number must match too.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (!S_ISCHR(a.st_mode) || a.st_rdev == b.st_rdev);
}
}  // namespace

Host::Host(pc::Machine& machine) : machine_(machine) { machine_.SetEdge(this); }

// The order counts: held diagnostics are written only after the terminal is gone, since they were
// held to keep them off its screen.
Host::~Host()
{
    console_.reset();  // the socket file goes with the run
    terminal_.reset();
    WriteHeldDiagnostics();
    if (machine_.Edge() == this)
        machine_.SetEdge(nullptr);
}

// Indexes run from 0 and COM numbers from 1. Gives nullptr for no line and for one that is not a
// Channel.
Channel* Host::ChannelAt(std::size_t i) const { return dynamic_cast<Channel*>(machine_.LineOf(static_cast<int>(i) + 1)); }

void Host::TakeSignals()
{
    if (const int sig = TakePendingSignal(); sig != 0) {
        // With a caller on a line, a hang-up or a stop is a lost carrier: the door's
        // carrier watch ends it in its own way.
        if (machine_.LinesInUse() && (sig == SIGHUP || sig == SIGTERM)) {
            machine_.HangUpLines();
            machine_.NoteHangUp();
        } else {
            // SIGINT comes here even with a caller on a line. With no line in use SIGTERM does
            // too, and ends with code 128 + 15 = 143.
            throw dos::Halt{128 + sig, "Stopped by " + SignalName(sig), "signal " + SignalName(sig)};
        }
    }
}

void Host::TakeKeys()
{
    if (terminal_ && !terminal_released_) {
        // A wait or a read just now found no more keys on the terminal: curses would only
        // look again (a system call each, several between two waits). A key that came
        // since is read once the moment has passed, or the next wait sees it at once.
        const std::uint64_t now = machine_.Time().MonotonicMs();
        if (terminal_quiet_at_ms_ && now - *terminal_quiet_at_ms_ < kQuietTerminalMs)
            return;
        key_batch_.clear();
        terminal_->ReadKeys(key_batch_);  // reads until the terminal has no more
        terminal_quiet_at_ms_ = now;
        if (!key_batch_.empty()) {
            machine_.NoteKeysTaken(key_batch_.size());
            pc::DecodeTerminalKeys(key_batch_, machine_.Keyboard());
        }
    }
}

// Gives the raw status from waitpid, or -1 when there is no path, no usable terminal or no child.
// A failed execve shows in that status as exit code 127. The machine stands still until the
// program ends.
int Host::RunProgram(const std::string& path)
{
    // The shell is the sysop's: it runs on the local terminal or not at all, never on a
    // caller's line.
    if (path.empty() || !terminal_ || terminal_released_)
        return -1;
    const int terminal_in = terminal_->InputFd();
    const int terminal_out = terminal_->OutputFd();
    if (terminal_in < 0 || terminal_out < 0)
        return -1;
    // The caller hears everything the door said before the host program has the machine.
    machine_.DrainLines();
    ReleaseTerminal();
    std::vector<std::string> environment = machine_.Proc().Environment;
    // envp points into environment's strings, so environment must stay unchanged until execve.
    // Both are built before fork, so the child need not allocate.
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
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
        // Ignored signals stay ignored across execve, so without this the program could not be
        // interrupted from the keyboard.
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        (void)signal(SIGINT, SIG_DFL);
        (void)signal(SIGQUIT, SIG_DFL);
        (void)signal(SIGPIPE, SIG_DFL);
        // The terminal on 0, 1 and 2, and nothing else: no socket, tty or pipe of a line
        // reaches the shell, whatever descriptor the BBS handed over.
        const int in = fcntl(terminal_in, F_DUPFD, 10);
        // Copies at 10 or above keep the sources clear of 0 to 2: if terminal_out were 0, the
        // first dup2 would otherwise overwrite it before it is used.
        const int out = fcntl(terminal_out, F_DUPFD, 10);
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0)
            _exit(127);
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 65536; ++fd)
                close(fd);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execve(path.c_str(), argv, envp.data());
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // parent.
        _exit(127);
    }
    if (child > 0) {
        // A signal may interrupt the wait; leaving then would take the terminal back while the
        // program still uses it.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    ReclaimTerminal();
    return child > 0 ? status : -1;
}

// Replaces the terminal, or removes it when given nullptr. The old descriptor leaves the wait list
// before the assignment destroys its owner, and generation 0 marks the new screen as unpainted.
void Host::AttachTerminal(std::unique_ptr<HostTerminal> terminal)
{
    if (terminal_ && terminal_->InputFd() >= 0)
        RemoveWaitFd(terminal_->InputFd());
    terminal_ = std::move(terminal);
    terminal_released_ = false;
    WriteHeldDiagnostics();  // the screen they waited for is gone
    painted_generation_ = 0;
    if (terminal_ && terminal_->InputFd() >= 0)
        AddWaitFd(terminal_->InputFd());
}

// A different descriptor number can lead to the same socket or tty, so both the number and the
// file behind it are compared, for each line's input and output.
bool Host::FdIsLine(int fd) const
{
    struct stat target {};
    if (fstat(fd, &target) != 0)
        return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const Channel* channel = ChannelAt(i);
        if (channel == nullptr)
            continue;
        for (const int line_fd : {channel->Fd(), channel->OutFd()}) {
            struct stat line {};
            if (line_fd == fd || (line_fd >= 0 && fstat(line_fd, &line) == 0 && SameFile(line, target)))
                return true;
        }
    }
    return false;
}

void Host::Diagnostic(std::string_view text, bool no_caller)
{
    if (!no_caller && FdIsLine(STDERR_FILENO))
        return;
    // Values from a control file, a drop file or the disk: no byte of theirs drives the terminal.
    std::string line = "vornex: " + LogSafe(text) + "\n";
    struct stat err {}, screen {};
    if (terminal_ && !terminal_released_ && fstat(STDERR_FILENO, &err) == 0 && fstat(terminal_->OutputFd(), &screen) == 0 &&
        SameFile(err, screen)) {
        if (held_diagnostics_.size() < 32)
            held_diagnostics_.push_back(std::move(line));
        return;
    }
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

void Host::WriteHeldDiagnostics()
{
    for (const std::string& line : held_diagnostics_)
        (void)!write(STDERR_FILENO, line.data(), line.size());
    held_diagnostics_.clear();
}

bool Host::HasLocalKeyboard() const
{
    return !TerminalFactory || terminal_ != nullptr || (console_ && console_->Attached());
}

void Host::OpenLine(int com, const std::string& setting, const std::string& name)
{
    std::string notice;
    machine_.AttachLine(com, OpenHostChannel(setting, notice), name);
    if (setting.rfind("stdio", 0) == 0 && lines_settled_)
        MoveTerminalOffStdio();  // the local screen keeps off the caller's line
}

void Host::OpenPendingLine(int com)
{
    const std::string setting = PendingLine(com);
    if (setting.empty())
        return;
    pending_lines_[static_cast<std::size_t>(com - 1)].clear();
    OpenLine(com, setting, setting);
}

bool Host::OpenConsole(const std::string& path, std::string& error)
{
    std::unique_ptr<ConsoleServer> console = ConsoleServer::Open(path, error);
    if (!console)
        return false;
    console_ = std::move(console);
    return true;
}

void Host::SettleLines()
{
    if (lines_settled_)
        return;
    // Set before the work, so a repeated call does nothing even when no terminal came of the
    // first.
    lines_settled_ = true;
    if (!TerminalFactory)
        return;
    // Which host terminals the lines are on: stdin, stdout, the controlling terminal.
    struct stat in {}, out {};
    const bool in_ok = fstat(STDIN_FILENO, &in) == 0;
    const bool out_ok = fstat(STDOUT_FILENO, &out) == 0;
    const std::optional<dev_t> tty = ControllingTerminal();
    const auto same = SameFile;
    bool on_stdio = false, on_tty = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const Channel* channel = ChannelAt(i);
        if (channel == nullptr)
            continue;
        for (const int fd : {channel->Fd(), channel->OutFd()}) {
            struct stat line {};
            if (fd < 0 || fstat(fd, &line) != 0)
                continue;
            if (fd == STDIN_FILENO || fd == STDOUT_FILENO || (in_ok && same(line, in)) || (out_ok && same(line, out)))
                on_stdio = true;
            // The device number is compared here, not the inode, because one terminal can be
            // reached through more than one device file.
            if (tty && S_ISCHR(line.st_mode) && line.st_rdev == *tty)
                on_tty = true;
        }
    }
    AttachTerminal(TerminalFactory(on_stdio, on_tty));
}

void Host::MoveTerminalOffStdio()
{
    // The old terminal is gone before the new one is made, so the two do not overlap.
    AttachTerminal(nullptr);
    if (SysopTerminalFactory)
        AttachTerminal(SysopTerminalFactory());
}

void Host::ReleaseTerminal()
{
    if (terminal_ && !terminal_released_) {
        // The last screen is painted while the terminal can still show it; Paint turns back once
        // the flag is set.
        Paint(true);
        terminal_->Suspend();
        terminal_released_ = true;
    }
}

void Host::ReclaimTerminal()
{
    if (terminal_ && terminal_released_) {
        terminal_->Resume();
        terminal_released_ = false;
        // The other program may have left anything on the screen, so the picture counts as
        // unpainted and is drawn again.
        painted_generation_ = 0;
        Paint(true);
    }
}

void Host::Paint(bool force)
{
    if (console_ && console_->Attached()) {
        const std::uint64_t now = machine_.Time().MonotonicMs();
        // The console keeps its own time, so a call too early for the terminal may still serve it,
        // and the other way round.
        if (force || now - console_offered_at_ms_ >= kPaintIntervalMs) {
            console_->Offer(machine_.Video(), machine_.Video().Generation());
            console_offered_at_ms_ = now;
        }
    }
    if (!terminal_ || terminal_released_)
        return;
    if (machine_.Video().Generation() == painted_generation_ && !terminal_->NeedsRepaint())
        return;
    const std::uint64_t now = machine_.Time().MonotonicMs();
    // Skipping leaves painted_generation_ as it was, so a later call still finds the change.
    if (!force && now - painted_at_ms_ < kPaintIntervalMs)
        return;
    machine_.FlushLines();  // the caller hears first: a local paint takes a while
    terminal_->Render(machine_.Video());
    painted_generation_ = machine_.Video().Generation();
    painted_at_ms_ = now;
}

void Host::Wait(std::uint32_t max_ms)
{
    // The next moment something is due: the next second of the time of day while a clock
    // is seen (the status line on a terminal or an attached console), else what the
    // program said is due next (its time limit's minute, inactivity); and what the caller
    // of the wait asked for.
    std::uint32_t timeout = pc::Machine::kNoDeadline;
    if (ClockSeen()) {
        const pc::TimeOfDay now = machine_.Time().Now();
        timeout = 1000u - now.Hundredths * 10u + 1u;
    } else if (due_at_ms_ != 0) {
        const std::uint64_t now_ms = machine_.Time().MonotonicMs();
        timeout = due_at_ms_ <= now_ms ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(due_at_ms_ - now_ms + 1, pc::Machine::kNoDeadline - 1));
    }
    if (max_ms < timeout)
        timeout = max_ms;
    if (machine_.Ending() && machine_.EndDrainLeftMs() + 1 < timeout)
        timeout = machine_.EndDrainLeftMs() + 1;
    if (machine_.CarrierLost()) {
        // A line is gone: the grace ends on time even when nothing else happens.
        const std::uint64_t left = machine_.CarrierGraceLeftMs();
        if (left + 1 < timeout)
            timeout = static_cast<std::uint32_t>(left + 1);
    }
    wait_.Clear();
    const int terminal_fd = terminal_ && !terminal_released_ ? terminal_->InputFd() : -1;
    if (terminal_fd >= 0)
        wait_.Add(terminal_fd, POLLIN);
    for (int fd : wait_fds_)
        wait_.Add(fd, POLLIN);
    // The console: new sysops, their keys while the keyboard buffer has room, and the
    // screen a slow one has not taken yet.
    std::size_t console_first = 0, console_count = 0;
    if (console_) {
        console_first = wait_.Count();
        console_count = console_->AddPollFds(wait_.Fds(), machine_.Keyboard().Pending() < 64);
    }
    std::array<Channel*, 4> channels{};
    std::array<std::size_t, 4> first{}, count{};
    for (std::size_t i = 0; i < 4; ++i) {
        channels[i] = ChannelAt(i);
        if (channels[i] == nullptr)
            continue;
        first[i] = wait_.Count();
        count[i] = channels[i]->AddPollFds(wait_.Fds());
        const int interval = channels[i]->PollIntervalMs();
        if (interval >= 0 && static_cast<std::uint32_t>(interval) < timeout)
            timeout = static_cast<std::uint32_t>(interval);
    }
    wait_.Wait(timeout == pc::Machine::kNoDeadline ? -1 : static_cast<int>(std::min<std::uint32_t>(timeout, INT32_MAX)));
    bool quiet = terminal_fd >= 0;
    for (std::size_t i = 0; i < wait_.Count(); ++i)
        if (wait_.At(i).fd == terminal_fd && wait_.At(i).revents != 0)
            quiet = false;
    terminal_quiet_at_ms_.reset();
    if (quiet)
        terminal_quiet_at_ms_ = machine_.Time().MonotonicMs();
    if (console_ && console_count > 0) {
        const bool was_attached = console_->Attached();
        console_keys_.clear();
        console_->PollResult(&wait_.At(console_first), console_count, console_keys_);
        if (!console_keys_.empty()) {
            machine_.NoteKeysTaken(console_keys_.size());
            pc::DecodeTerminalKeys(console_keys_, machine_.Keyboard());
        }
        if (console_->Attached() && !was_attached)
            console_->Offer(machine_.Video(), machine_.Video().Generation());  // a new sysop sees the screen at once
    }
    if (machine_.HasLines())
        machine_.TellLinesTheTime();
    for (std::size_t i = 0; i < 4; ++i)
        if (channels[i] != nullptr && count[i] > 0)
            channels[i]->PollResult(&wait_.At(first[i]), count[i]);
}

bool Host::ClockSeen() const
{
    return status_clock_ && ((terminal_ && !terminal_released_) || (console_ && console_->Attached()));
}

void Host::Drain()
{
    for (;;) {
        machine_.FlushLines();
        // A line without carrier is not waited for, since its backlog has nobody to go to; a
        // pending signal ends the wait as well.
        bool waiting = false;
        for (int com = 1; com <= 4; ++com)
            if (pc::Line* line = machine_.LineOf(com); line != nullptr && line->Backlog() > 0 && line->Carrier())
                waiting = true;
        if (!waiting || SignalPending())
            return;
        machine_.WaitForEvents(1000);
    }
}

void Host::Beep()
{
    if (terminal_ && !terminal_released_)
        terminal_->Beep();
}

Host* HostOf(pc::Machine& machine) { return dynamic_cast<Host*>(machine.Edge()); }

std::unique_ptr<pc::HostLogFile> Host::NewLogFile() { return std::make_unique<LogFile>(); }

std::unique_ptr<pc::HostLogReader> Host::NewLogReader() { return std::make_unique<LogReader>(); }

// Adding a descriptor twice leaves one entry.
void Host::AddWaitFd(int fd)
{
    if (std::find(wait_fds_.begin(), wait_fds_.end(), fd) == wait_fds_.end())
        wait_fds_.push_back(fd);
}

void Host::RemoveWaitFd(int fd) { wait_fds_.erase(std::remove(wait_fds_.begin(), wait_fds_.end(), fd), wait_fds_.end()); }


}  // namespace host
