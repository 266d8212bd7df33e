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
constexpr std::uint32_t kShortWaitPolls = 20;
constexpr std::uint32_t kLongWaitPolls = 100;
constexpr std::uint32_t kShortWaitMs = 1;
constexpr std::uint32_t kMediumWaitMs = 2;
constexpr std::uint32_t kLongWaitMs = 4;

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
    for (std::size_t i = 0; i < 4; ++i) {
        if (channels_[i]) {
            channels_[i]->Flush();
            channels_[i]->Restore();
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
    // The lines are read at most once a millisecond, so that port instructions stay cheap.
    const std::uint64_t now = clock_->MonotonicMs();
    const bool read_lines = !input_quiet_ && now != line_read_at_ms_;
    if (read_lines)
        line_read_at_ms_ = now;
    for (std::size_t i = 0; i < 4; ++i)
        if (channels_[i])
            uarts_[i]->Service(read_lines);
    DeliverInterrupts();
}

void Machine::WaitIfIdle()
{
    Idle();
    if (++busy_turns_ >= 64) {
        busy_turns_ = 0;
        WaitForInput(1);
        input_quiet_ = false;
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

void Machine::AttachChannel(int com, std::unique_ptr<Channel> channel)
{
    const auto i = static_cast<std::size_t>(com - 1);
    if (channels_[i] && channels_[i]->Fd() >= 0)
        RemoveWaitFd(channels_[i]->Fd());
    channels_[i] = std::move(channel);
    uarts_[i]->AttachChannel(channels_[i].get());
    fossil_[i].Input.clear();
    if (channels_[i] && channels_[i]->Fd() >= 0)
        AddWaitFd(channels_[i]->Fd());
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
    if (channel == nullptr || input_quiet_)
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
        std::uint8_t ah = 0x60;  // transmitter holding register and shift register empty
        if (!port.Input.empty())
            ah |= 0x01;
        std::uint8_t al = 0x08;
        if (channel->Carrier())
            al |= 0x80;
        r.SetAH(ah);
        r.SetAL(al);
    };
    switch (r.AH()) {
    case 0x00:
        status();
        break;
    case 0x01: {
        const std::uint8_t byte = r.AL();
        channel->Write(&byte, 1);
        status();
        break;
    }
    case 0x02:
        fill();
        while (port.Input.empty() && channel->Carrier()) {
            WaitForInput(1);
            Idle();
            fill();
        }
        if (port.Input.empty()) {
            r.AX = 0x8000;  // timed out: the line is gone
        } else {
            r.SetAL(port.Input.front());
            r.SetAH(0);
            port.Input.pop_front();
        }
        break;
    case 0x03:
        status();
        break;
    case 0x04:
        r.AX = 0x1954;
        r.BX = 0x051B;  // revision 5, highest function 1Bh
        channel->SetDtr(true);
        break;
    case 0x05:
        break;
    case 0x08:
        channel->Flush();
        break;
    default:
        break;
    }
}

void Machine::SwapVectors() { std::swap(vector_table_, swapped_vectors_); }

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
    if (const int sig = TakePendingSignal(); sig != 0) {
        // With a caller on a line, a hang-up or a stop is a lost carrier: the door's
        // carrier watch ends it in its own way.
        if (HasChannels() && (sig == SIGHUP || sig == SIGTERM))
            HangUpChannels();
        else
            throw Halt{128 + sig, "Stopped by " + SignalName(sig)};
    }
    // After a wait that saw no input, the terminal has nothing to read.
    if (terminal_ && !terminal_released_ && !input_quiet_) {
        key_batch_.clear();
        terminal_->ReadKeys(key_batch_);
        if (!key_batch_.empty())
            DecodeTerminalKeys(key_batch_, keyboard_);
    }
    PaintIfChanged(false);
    if (HasChannels())
        ServiceHardware();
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
        WaitForInput(empty_polls_ < kShortWaitPolls ? kShortWaitMs : empty_polls_ < kLongWaitPolls ? kMediumWaitMs : kLongWaitMs);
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
        FlushChannels();
        clock_->PauseMs(max_ms);
        input_quiet_ = false;
        return;
    }
    FlushChannels();
    poll_fds_.clear();
    for (int fd : wait_fds_)
        poll_fds_.push_back(pollfd{fd, POLLIN, 0});
    const int ready = poll(poll_fds_.data(), poll_fds_.size(), static_cast<int>(max_ms));
    input_quiet_ = ready == 0;
}

void Machine::PauseMs(std::uint32_t duration_ms)
{
    PaintIfChanged(true);
    FlushChannels();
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
