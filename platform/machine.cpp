#include "platform/machine.h"

#include "platform/host_tty.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>
#include <string>

namespace platform {

namespace {
Machine* current_machine = nullptr;

constexpr std::uint64_t kPaintIntervalMs = 15;
// Polls that find nothing before the machine gives up the processor.
constexpr std::uint32_t kBusyPollsBeforeWait = 2;
// On a test clock the machine moves time on in small steps instead of blocking: a
// millisecond at first, longer once nothing has come for a while.
constexpr std::uint32_t kShortWaitPolls = 20;
constexpr std::uint32_t kLongWaitPolls = 100;
constexpr std::uint32_t kShortWaitMs = 1;
constexpr std::uint32_t kMediumWaitMs = 2;
constexpr std::uint32_t kLongWaitMs = 4;
// A line that is gone while the program does not look at its carrier (a local-only screen,
// a pause) ends the program after this long.
constexpr std::uint64_t kCarrierGraceMs = 500;
}  // namespace

Machine::Machine(Process process, std::unique_ptr<Clock> clock) : process_(std::move(process)), clock_(std::move(clock))
{
    // Every vector starts at an IRET; the BIOS and DOS answer their own.
    const FarPointer iret = RegisterCode({});
    vector_table_.fill(iret);
    SetVector(0x10, [this](Registers& r) { video_.Int10(r); });
    SetVector(0x11, [](Registers& r) { Vga::Int11(r); });
    SetVector(0x14, [this](Registers& r) { Int14(r); });
    SetVector(0x21, [this](Registers& r) { Int21(r); });
    static constexpr std::uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    static constexpr int kIrqs[4] = {4, 3, 4, 3};
    for (std::size_t i = 0; i < 4; ++i)
        uarts_[i] = std::make_unique<Uart8250>(bus_, pic_, kBases[i], kIrqs[i], static_cast<int>(i));
    swapped_vectors_ = vector_table_;
}

Machine::~Machine()
{
    console_.reset();  // the socket file goes with the run
    terminal_.reset();
    WriteHeldDiagnostics();
    // The caller's last words leave on the still non-blocking line, within what is left of
    // the end's bound; only then does the line get its old modes back.
    const std::uint32_t drain_ms = EndDrainLeftMs();
    for (std::size_t i = 0; i < 4; ++i) {
        if (channels_[i]) {
            uarts_[i]->AttachChannel(nullptr);
            channels_[i]->Close(clock_->IsVirtual() ? 0 : drain_ms);
            channels_[i].reset();
        }
    }
    if (current_machine == this)
        current_machine = nullptr;
}

Machine::FarPointer Machine::RegisterCode(InterruptHandler handler)
{
    code_.push_back(std::move(handler));
    return (0xF000u << 16) | static_cast<FarPointer>(code_.size() - 1);
}

void Machine::Intr(std::uint8_t vector, Registers& regs)
{
    const FarPointer address = vector_table_[vector];
    const std::size_t offset = address & 0xFFFF;
    if ((address >> 16) == 0xF000 && offset < code_.size() && code_[offset])
        code_[offset](regs);
}

void Machine::Int21(Registers& r)
{
    switch (r.AH()) {
    case 0x25:  // set interrupt vector AL to DS:DX
        vector_table_[r.AL()] = (static_cast<FarPointer>(r.DS) << 16) | r.DX;
        break;
    case 0x35:  // get interrupt vector AL into ES:BX
        r.ES = static_cast<std::uint16_t>(vector_table_[r.AL()] >> 16);
        r.BX = static_cast<std::uint16_t>(vector_table_[r.AL()] & 0xFFFF);
        break;
    default:
        break;
    }
}

void Machine::EnableInterrupts()
{
    interrupts_enabled_ = true;
    ServiceHardware();
}

std::uint8_t Machine::In(std::uint16_t port)
{
    if (interrupts_enabled_)
        ServiceHardware();
    return bus_.In(port);
}

void Machine::Out(std::uint16_t port, std::uint8_t value)
{
    bus_.Out(port, value);
    if (interrupts_enabled_)
        ServiceHardware();
}

void Machine::ServiceHardware()
{
    for (std::size_t i = 0; i < 4; ++i)
        if (channels_[i])
            uarts_[i]->Service();
    DeliverInterrupts();
}

std::uint64_t Machine::Progress() const
{
    std::uint64_t sum = keys_taken_;
    for (std::size_t i = 0; i < 4; ++i) {
        sum += uarts_[i]->BytesSent() + fossil_[i].Received;
        if (channels_[i])
            sum += channels_[i]->Backlog();
    }
    return sum;
}

void Machine::WaitIfIdle()
{
    Idle();
    if (++busy_turns_ >= 64) {
        busy_turns_ = 0;
        // A busy-wait loop on driver state that moved nothing for 64 turns waits for the
        // host: a line that takes output again, input, a signal.
        const std::uint64_t progress = Progress();
        if (progress == busy_progress_)
            WaitForEvents(clock_->IsVirtual() ? 1 : 250);
        busy_progress_ = progress;
    }
}

void Machine::DeliverInterrupts()
{
    if (delivering_)
        return;
    delivering_ = true;
    // A handler that never quiets its device must not hang the machine: the rest waits
    // for the next idle point.
    for (int delivered = 0; delivered < 64 && interrupts_enabled_; ++delivered) {
        const int irq = pic_.PendingIrq();
        if (irq < 0)
            break;
        pic_.Acknowledge(irq);
        interrupts_enabled_ = false;
        Registers r;
        Intr(static_cast<std::uint8_t>(irq + 8), r);
        interrupts_enabled_ = true;  // IRET
    }
    delivering_ = false;
}

void Machine::AttachChannel(int com, std::unique_ptr<Channel> channel, std::string name)
{
    const auto i = static_cast<std::size_t>(com - 1);
    line_names_[i] = std::move(name);
    channels_[i] = std::move(channel);
    if (channels_[i])
        channels_[i]->AtIdlePoint(clock_->MonotonicMs());
    uarts_[i]->AttachChannel(channels_[i].get());
    fossil_[i] = FossilPort{};
    uarts_[i]->Service();
}

Channel* Machine::ChannelOf(int com) const { return com >= 1 && com <= 4 ? channels_[static_cast<std::size_t>(com - 1)].get() : nullptr; }

bool Machine::HasChannels() const
{
    for (const auto& channel : channels_)
        if (channel)
            return true;
    return false;
}

void Machine::FlushChannels()
{
    for (const auto& channel : channels_)
        if (channel)
            channel->Flush();
}

void Machine::HangUpChannels()
{
    for (const auto& channel : channels_)
        if (channel)
            channel->HangUp();
}

std::size_t Machine::ReadChannel(int com, std::uint8_t* into, std::size_t max)
{
    Channel* channel = ChannelOf(com);
    if (channel == nullptr)
        return 0;
    return channel->Read(into, max);
}

// The emulated resident FOSSIL driver: functions 00h to 05h and 08h for every COM port
// that has a line behind it (DX = port - 1).
void Machine::Int14(Registers& r)
{
    const int com = r.DX + 1;
    Channel* channel = ChannelOf(com);
    if (r.DX > 3 || channel == nullptr)
        return;  // nothing answers for this port
    FossilPort& port = fossil_[static_cast<std::size_t>(r.DX)];
    const auto fill = [&] {
        if (port.Input.empty()) {
            std::uint8_t buffer[512];
            const std::size_t n = ReadChannel(com, buffer, sizeof buffer);
            port.Input.insert(port.Input.end(), buffer, buffer + n);
        }
    };
    const auto status = [&] {
        fill();
        std::uint8_t ah = 0;
        if (channel->Backlog() < kLineOutputLimit)
            ah |= 0x60;  // room for output: transmitter holding register and shift register empty
        if (!port.Input.empty())
            ah |= 0x01;
        std::uint8_t al = 0x08;
        if (channel->Carrier())
            al |= 0x80;
        r.SetAH(ah);
        r.SetAL(al);
    };
    // The waiting calls: the line is watched, signals are acted on, time goes on.
    const auto wait = [&] {
        WaitForEvents(clock_->IsVirtual() ? 1 : 1000);
        Idle();
    };
    switch (r.AH()) {
    case 0x00: {
        // Bits 7-5 the speed, 4-3 the parity, 2 the stop bits, 1-0 the word length.
        static constexpr std::uint32_t kSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
        static constexpr char kParity[4] = {'N', 'O', 'N', 'E'};
        const std::uint8_t code = r.AL();
        channel->SetLineFormat(kSpeeds[code >> 5], (code & 0x03) + 5, kParity[(code >> 3) & 0x03], (code & 0x04) != 0 ? 2 : 1);
        status();
        break;
    }
    case 0x01: {
        // Transmit, waiting for room.
        while (channel->Backlog() >= kLineOutputLimit && channel->Carrier())
            wait();
        const std::uint8_t byte = r.AL();
        channel->Write(&byte, 1);
        status();
        break;
    }
    case 0x02:
        fill();
        while (port.Input.empty() && channel->Carrier()) {
            wait();
            fill();
        }
        if (port.Input.empty()) {
            r.AX = 0x8000;  // timed out: the line is gone
        } else {
            r.SetAL(port.Input.front());
            r.SetAH(0);
            port.Input.pop_front();
            ++port.Received;
        }
        break;
    case 0x03:
        status();
        break;
    case 0x04:
        r.AX = 0x1954;
        r.BX = 0x051B;  // revision 5, highest function 1Bh
        port.Active = true;
        channel->SetDtr(true);
        break;
    case 0x05:
        port.Active = false;
        break;
    case 0x08:
        // Flush: returns when everything queued has left.
        for (channel->Flush(); channel->Backlog() > 0 && channel->Carrier(); channel->Flush())
            wait();
        break;
    default:
        break;
    }
}

void Machine::SwapVectors() { std::swap(vector_table_, swapped_vectors_); }

int Machine::RunProgram(const std::string& path)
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
    DrainChannels();
    ReleaseTerminal();
    std::vector<std::string> environment = process_.Environment;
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
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        (void)signal(SIGINT, SIG_DFL);
        (void)signal(SIGQUIT, SIG_DFL);
        (void)signal(SIGPIPE, SIG_DFL);
        // The terminal on 0, 1 and 2, and nothing else: no socket, tty or pipe of a line
        // reaches the shell, whatever descriptor the BBS handed over.
        const int in = fcntl(terminal_in, F_DUPFD, 10);
        const int out = fcntl(terminal_out, F_DUPFD, 10);
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0)
            _exit(127);
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 65536; ++fd)
                close(fd);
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

void Machine::AttachTerminal(std::unique_ptr<HostTerminal> terminal)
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

namespace {
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (!S_ISCHR(a.st_mode) || a.st_rdev == b.st_rdev);
}
}  // namespace

bool Machine::FdIsLine(int fd) const
{
    struct stat target {};
    if (fstat(fd, &target) != 0)
        return false;
    for (const auto& channel : channels_) {
        if (!channel)
            continue;
        for (const int line_fd : {channel->Fd(), channel->OutFd()}) {
            struct stat line {};
            if (line_fd == fd || (line_fd >= 0 && fstat(line_fd, &line) == 0 && SameFile(line, target)))
                return true;
        }
    }
    return false;
}

void Machine::Diagnostic(std::string_view text, bool no_caller)
{
    if (!no_caller && FdIsLine(STDERR_FILENO))
        return;
    std::string line = "vornex: " + std::string(text) + "\n";
    struct stat err {}, screen {};
    if (terminal_ && !terminal_released_ && fstat(STDERR_FILENO, &err) == 0 && fstat(terminal_->OutputFd(), &screen) == 0 &&
        SameFile(err, screen)) {
        if (held_diagnostics_.size() < 32)
            held_diagnostics_.push_back(std::move(line));
        return;
    }
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

void Machine::WriteHeldDiagnostics()
{
    for (const std::string& line : held_diagnostics_)
        (void)!write(STDERR_FILENO, line.data(), line.size());
    held_diagnostics_.clear();
}

bool Machine::HasLocalKeyboard() const
{
    return !TerminalFactory || terminal_ != nullptr || (console_ && console_->Attached());
}

void Machine::OpenPendingLine(int com)
{
    const std::string setting = PendingLine(com);
    if (setting.empty())
        return;
    pending_lines_[static_cast<std::size_t>(com - 1)].clear();
    std::string notice;
    AttachChannel(com, OpenHostChannel(setting, notice), setting);
}

void Machine::SettleLines()
{
    if (lines_settled_)
        return;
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
    for (const auto& channel : channels_) {
        if (!channel)
            continue;
        for (const int fd : {channel->Fd(), channel->OutFd()}) {
            struct stat line {};
            if (fd < 0 || fstat(fd, &line) != 0)
                continue;
            if (fd == STDIN_FILENO || fd == STDOUT_FILENO || (in_ok && same(line, in)) || (out_ok && same(line, out)))
                on_stdio = true;
            if (tty && S_ISCHR(line.st_mode) && line.st_rdev == *tty)
                on_tty = true;
        }
    }
    AttachTerminal(TerminalFactory(on_stdio, on_tty));
}

void Machine::MoveTerminalOffStdio()
{
    AttachTerminal(nullptr);
    if (SysopTerminalFactory)
        AttachTerminal(SysopTerminalFactory());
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
    if (console_ && console_->Attached()) {
        const std::uint64_t now = clock_->MonotonicMs();
        if (force || now - console_offered_at_ms_ >= kPaintIntervalMs) {
            console_->Offer(video_, video_.Generation());
            console_offered_at_ms_ = now;
        }
    }
    if (!terminal_ || terminal_released_)
        return;
    if (video_.Generation() == painted_generation_ && !terminal_->NeedsRepaint())
        return;
    const std::uint64_t now = clock_->MonotonicMs();
    if (!force && now - painted_at_ms_ < kPaintIntervalMs)
        return;
    FlushChannels();  // the caller hears first: a local paint takes a while
    terminal_->Render(video_);
    painted_generation_ = video_.Generation();
    painted_at_ms_ = now;
}

void Machine::FlushScreen() { PaintIfChanged(true); }

bool Machine::LineInUse(std::size_t i) const
{
    return channels_[i] && (fossil_[i].Active || uarts_[i]->Programmed());
}

bool Machine::LinesInUse() const
{
    for (std::size_t i = 0; i < 4; ++i)
        if (LineInUse(i))
            return true;
    return false;
}

void Machine::TellChannelsTheTime()
{
    const std::uint64_t now = clock_->MonotonicMs();
    for (const auto& channel : channels_)
        if (channel)
            channel->AtIdlePoint(now);
}

void Machine::Idle()
{
    if (HasChannels())
        TellChannelsTheTime();
    if (const int sig = TakePendingSignal(); sig != 0) {
        // With a caller on a line, a hang-up or a stop is a lost carrier: the door's
        // carrier watch ends it in its own way.
        if (LinesInUse() && (sig == SIGHUP || sig == SIGTERM)) {
            HangUpChannels();
            hung_up_ = true;
        } else {
            throw Halt{128 + sig, "Stopped by " + SignalName(sig), "signal " + SignalName(sig)};
        }
    }
    WatchCarrier();
    if (terminal_ && !terminal_released_) {
        key_batch_.clear();
        terminal_->ReadKeys(key_batch_);
        if (!key_batch_.empty()) {
            keys_taken_ += key_batch_.size();
            DecodeTerminalKeys(key_batch_, keyboard_);
        }
    }
    PaintIfChanged(false);
    if (HasChannels())
        ServiceHardware();
}

void Machine::BeginEnd()
{
    if (ending_at_ms_ == 0)
        ending_at_ms_ = clock_->MonotonicMs() + 1;  // + 1: 0 stands for a run not ending
}

std::uint32_t Machine::EndDrainLeftMs() const
{
    if (ending_at_ms_ == 0)
        return kEndDrainMs;
    const std::uint64_t now = clock_->MonotonicMs() + 1;
    return now >= ending_at_ms_ + kEndDrainMs ? 0 : static_cast<std::uint32_t>(ending_at_ms_ + kEndDrainMs - now);
}

void Machine::WatchCarrier()
{
    // The run is ending: a caller who has not taken the last words by now never will, and
    // the door must not wait for one.
    if (ending_at_ms_ != 0 && EndDrainLeftMs() == 0 && !hung_up_) {
        HangUpChannels();
        hung_up_ = true;
    }
    // A caller who has gone ends the program even where it does not look at the carrier
    // itself (a local-only screen, a pause, a host program's end).
    bool lost = false;
    for (std::size_t i = 0; i < 4; ++i)
        if (LineInUse(i) && !channels_[i]->Carrier())
            lost = true;
    if (!lost) {
        carrier_lost_at_ms_ = 0;
        return;
    }
    const std::uint64_t now = clock_->MonotonicMs();
    if (carrier_lost_at_ms_ == 0)
        carrier_lost_at_ms_ = now + 1;
    else if (now + 1 - carrier_lost_at_ms_ >= kCarrierGraceMs)
        throw Halt{0, "Carrier Dropped, returning to BBS.", "lost carrier"};
}

bool Machine::PeekKeyboard()
{
    Idle();
    return keyboard_.Waiting();
}

bool Machine::PollKeyboard()
{
    Idle();
    if (keyboard_.Waiting()) {
        empty_polls_ = 0;
        return true;
    }
    // A caller's byte that reached the emulated hardware during this look (the UART takes
    // it at the idle point) is in the driver's hands now, not in the host's: the host wait
    // would not see it, so the program gets its passes first.
    std::uint64_t delivered = 0;
    for (const auto& channel : channels_)
        if (channel)
            delivered += channel->BytesDelivered();
    if (delivered != delivered_at_last_poll_) {
        delivered_at_last_poll_ = delivered;
        empty_polls_ = 0;
        return false;
    }
    if (++empty_polls_ >= kBusyPollsBeforeWait) {
        // Nothing arrives: the caller gets what there is, then the local screen, and the
        // processor is given up until something happens or is due.
        FlushChannels();
        PaintIfChanged(true);
        if (clock_->IsVirtual())
            WaitForEvents(empty_polls_ < kShortWaitPolls ? kShortWaitMs : empty_polls_ < kLongWaitPolls ? kMediumWaitMs : kLongWaitMs);
        else
            WaitForEvents(kNoDeadline);
        Idle();
    }
    return keyboard_.Waiting();
}

void Machine::WaitForEvents(std::uint32_t max_ms)
{
    if (idle_watch_)
        idle_watch_();
    FlushChannels();
    if (clock_->IsVirtual()) {
        clock_->PauseMs(max_ms);
        return;
    }
    // The next moment something is due: the next second of the time of day while a clock
    // is seen (the status line on a terminal or an attached console), else what the
    // program said is due next (its time limit's minute, inactivity); and what the caller
    // of the wait asked for.
    std::uint32_t timeout = kNoDeadline;
    if (ClockSeen()) {
        const TimeOfDay now = clock_->Now();
        timeout = 1000u - now.Hundredths * 10u + 1u;
    } else if (due_at_ms_ != 0) {
        const std::uint64_t now_ms = clock_->MonotonicMs();
        timeout = due_at_ms_ <= now_ms ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(due_at_ms_ - now_ms + 1, kNoDeadline - 1));
    }
    if (max_ms < timeout)
        timeout = max_ms;
    if (ending_at_ms_ != 0 && EndDrainLeftMs() + 1 < timeout)
        timeout = EndDrainLeftMs() + 1;
    if (carrier_lost_at_ms_ != 0) {
        // A line is gone: the grace ends on time even when nothing else happens.
        const std::uint64_t now_ms = clock_->MonotonicMs() + 1;
        const std::uint64_t left = now_ms - carrier_lost_at_ms_ >= kCarrierGraceMs ? 0 : kCarrierGraceMs - (now_ms - carrier_lost_at_ms_);
        if (left + 1 < timeout)
            timeout = static_cast<std::uint32_t>(left + 1);
    }
    wait_.Clear();
    if (terminal_ && !terminal_released_ && terminal_->InputFd() >= 0)
        wait_.Add(terminal_->InputFd(), POLLIN);
    for (int fd : wait_fds_)
        wait_.Add(fd, POLLIN);
    // The console: new sysops, their keys while the keyboard buffer has room, and the
    // screen a slow one has not taken yet.
    std::size_t console_first = 0, console_count = 0;
    if (console_) {
        console_first = wait_.Count();
        console_count = console_->AddPollFds(wait_.Fds(), keyboard_.Pending() < 64);
    }
    std::array<std::size_t, 4> first{}, count{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!channels_[i])
            continue;
        first[i] = wait_.Count();
        count[i] = channels_[i]->AddPollFds(wait_.Fds());
        const int interval = channels_[i]->PollIntervalMs();
        if (interval >= 0 && static_cast<std::uint32_t>(interval) < timeout)
            timeout = static_cast<std::uint32_t>(interval);
    }
    wait_.Wait(timeout == kNoDeadline ? -1 : static_cast<int>(std::min<std::uint32_t>(timeout, INT32_MAX)));
    if (console_ && console_count > 0) {
        const bool was_attached = console_->Attached();
        console_keys_.clear();
        console_->PollResult(&wait_.At(console_first), console_count, console_keys_);
        if (!console_keys_.empty()) {
            keys_taken_ += console_keys_.size();
            DecodeTerminalKeys(console_keys_, keyboard_);
        }
        if (console_->Attached() && !was_attached)
            console_->Offer(video_, video_.Generation());  // a new sysop sees the screen at once
    }
    if (HasChannels())
        TellChannelsTheTime();
    for (std::size_t i = 0; i < 4; ++i)
        if (channels_[i] && count[i] > 0)
            channels_[i]->PollResult(&wait_.At(first[i]), count[i]);
}

bool Machine::ClockSeen() const
{
    return status_clock_ && ((terminal_ && !terminal_released_) || (console_ && console_->Attached()));
}

void Machine::DrainChannels()
{
    if (clock_->IsVirtual()) {
        FlushChannels();
        return;
    }
    for (;;) {
        FlushChannels();
        bool waiting = false;
        for (const auto& channel : channels_)
            if (channel && channel->Backlog() > 0 && channel->Carrier())
                waiting = true;
        if (!waiting || SignalPending())
            return;
        WaitForEvents(1000);
    }
}

void Machine::PauseMs(std::uint32_t duration_ms)
{
    PaintIfChanged(true);
    FlushChannels();
    if (clock_->IsVirtual()) {
        clock_->PauseMs(duration_ms);
        Idle();
        return;
    }
    // The pause is a wait like any other: signals, the line and the keyboard are watched.
    const std::uint64_t end = clock_->MonotonicMs() + duration_ms;
    hung_up_ = false;
    for (std::uint64_t now = clock_->MonotonicMs(); now < end && !hung_up_; now = clock_->MonotonicMs()) {
        WaitForEvents(static_cast<std::uint32_t>(end - now));
        Idle();
    }
}

void Machine::PauseForRetry(std::uint32_t duration_ms)
{
    WaitForEvents(duration_ms);
    Idle();
    for (std::size_t i = 0; i < 4; ++i)
        if (LineInUse(i) && !channels_[i]->Carrier())
            throw Halt{0, "Carrier Dropped, returning to BBS.", "lost carrier"};
}

void Machine::Beep()
{
    ++bells_;
    if (terminal_ && !terminal_released_)
        terminal_->Beep();
}

std::string* Machine::ResolvedPath(std::string_view dos_path)
{
    const auto found = resolved_paths_.find(std::string(dos_path));
    return found != resolved_paths_.end() ? &found->second : nullptr;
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
