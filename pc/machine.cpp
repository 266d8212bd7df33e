#include "pc/machine.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "dos/process.h"

namespace pc {

namespace {
Machine* current_machine = nullptr;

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
// A machine with a real clock and no host to wait on sleeps at most this long at a time.
constexpr std::uint32_t kNoHostWaitMs = 10;
}  // namespace

Machine::Machine(dos::Process process, std::unique_ptr<Clock> clock) : dos_(std::move(process)), clock_(std::move(clock))
{
    // Every vector starts at an IRET; the BIOS and DOS answer their own.
    const FarPointer iret = RegisterCode({});
    vector_table_.fill(iret);
    SetVector(0x10, [this](Registers& r) { video_.Int10(r); });
    SetVector(0x11, [](Registers& r) { Vga::Int11(r); });
    SetVector(0x14, [this](Registers& r) { fossil_.Int14(r); });
    SetVector(0x21, [this](Registers& r) { Int21(r); });
    static constexpr std::uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    static constexpr int kIrqs[4] = {4, 3, 4, 3};
    for (std::size_t i = 0; i < 4; ++i)
        uarts_[i] = std::make_unique<Uart8250>(bus_, pic_, kBases[i], kIrqs[i], static_cast<int>(i));
    swapped_vectors_ = vector_table_;
}

Machine::~Machine()
{
    // The caller's last words leave on the still non-blocking line, within what is left of
    // the end's bound; only then does the line get its old modes back.
    const std::uint32_t drain_ms = EndDrainLeftMs();
    for (std::size_t i = 0; i < 4; ++i) {
        if (lines_[i]) {
            uarts_[i]->AttachLine(nullptr);
            lines_[i]->Close(clock_->IsVirtual() ? 0 : drain_ms);
            lines_[i].reset();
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
        if (lines_[i])
            uarts_[i]->Service();
    DeliverInterrupts();
}

std::uint64_t Machine::Progress() const
{
    std::uint64_t sum = keys_taken_;
    for (std::size_t i = 0; i < 4; ++i) {
        sum += uarts_[i]->BytesSent() + fossil_.Received(i);
        if (lines_[i])
            sum += lines_[i]->Backlog();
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

void Machine::AttachLine(int com, std::unique_ptr<Line> line, std::string name)
{
    const auto i = static_cast<std::size_t>(com - 1);
    line_names_[i] = std::move(name);
    lines_[i] = std::move(line);
    if (lines_[i])
        lines_[i]->AtIdlePoint(clock_->MonotonicMs());
    uarts_[i]->AttachLine(lines_[i].get());
    fossil_.Reset(i);
    uarts_[i]->Service();
}

Line* Machine::LineOf(int com) const { return com >= 1 && com <= 4 ? lines_[static_cast<std::size_t>(com - 1)].get() : nullptr; }

bool Machine::HasLines() const
{
    return std::any_of(lines_.begin(), lines_.end(), [](const auto& line) { return line != nullptr; });
}

void Machine::FlushLines()
{
    for (const auto& line : lines_)
        if (line)
            line->Flush();
}

void Machine::DrainLines()
{
    if (clock_->IsVirtual() || edge_ == nullptr) {
        FlushLines();
        return;
    }
    edge_->Drain();
}

void Machine::HangUpLines()
{
    for (const auto& line : lines_)
        if (line)
            line->HangUp();
}

void Machine::SwapVectors() { std::swap(vector_table_, swapped_vectors_); }

bool Machine::LineInUse(std::size_t i) const { return lines_[i] && (fossil_.Active(i) || uarts_[i]->Programmed()); }

bool Machine::LinesInUse() const
{
    for (std::size_t i = 0; i < 4; ++i)
        if (LineInUse(i))
            return true;
    return false;
}

void Machine::TellLinesTheTime()
{
    const std::uint64_t now = clock_->MonotonicMs();
    for (const auto& line : lines_)
        if (line)
            line->AtIdlePoint(now);
}

void Machine::Idle()
{
    if (HasLines())
        TellLinesTheTime();
    if (edge_ != nullptr)
        edge_->TakeSignals();
    WatchCarrier();
    if (edge_ != nullptr) {
        edge_->TakeKeys();
        edge_->Paint(false);
    }
    if (HasLines())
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

std::uint64_t Machine::CarrierGraceLeftMs() const
{
    if (carrier_lost_at_ms_ == 0)
        return kCarrierGraceMs;
    const std::uint64_t now_ms = clock_->MonotonicMs() + 1;
    return now_ms - carrier_lost_at_ms_ >= kCarrierGraceMs ? 0 : kCarrierGraceMs - (now_ms - carrier_lost_at_ms_);
}

void Machine::WatchCarrier()
{
    // The run is ending: a caller who has not taken the last words by now never will, and
    // the door must not wait for one.
    if (ending_at_ms_ != 0 && EndDrainLeftMs() == 0 && !hung_up_) {
        HangUpLines();
        hung_up_ = true;
    }
    // A caller who has gone ends the program even where it does not look at the carrier
    // itself (a local-only screen, a pause, a host program's end).
    bool lost = false;
    for (std::size_t i = 0; i < 4; ++i)
        if (LineInUse(i) && !lines_[i]->Carrier())
            lost = true;
    if (!lost) {
        carrier_lost_at_ms_ = 0;
        return;
    }
    const std::uint64_t now = clock_->MonotonicMs();
    if (carrier_lost_at_ms_ == 0)
        carrier_lost_at_ms_ = now + 1;
    else if (now + 1 - carrier_lost_at_ms_ >= kCarrierGraceMs)
        dos::HaltForLostCarrier();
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
    for (const auto& line : lines_)
        if (line)
            delivered += line->BytesDelivered();
    if (delivered != delivered_at_last_poll_) {
        delivered_at_last_poll_ = delivered;
        empty_polls_ = 0;
        return false;
    }
    if (++empty_polls_ >= kBusyPollsBeforeWait) {
        // Nothing arrives: the caller gets what there is, then the local screen, and the
        // processor is given up until something happens or is due.
        FlushLines();
        FlushScreen();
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
    FlushLines();
    if (clock_->IsVirtual()) {
        clock_->PauseMs(max_ms);
        return;
    }
    if (edge_ == nullptr) {
        clock_->PauseMs(std::min(max_ms, kNoHostWaitMs));
        return;
    }
    edge_->Wait(max_ms);
}

void Machine::PauseMs(std::uint32_t duration_ms)
{
    FlushScreen();
    FlushLines();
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
        if (LineInUse(i) && !lines_[i]->Carrier())
            dos::HaltForLostCarrier();
}

void Machine::Beep()
{
    ++bells_;
    if (edge_ != nullptr)
        edge_->Beep();
}

Machine& Pc()
{
    if (current_machine == nullptr)
        throw std::logic_error("no emulated PC is bound (MachineScope missing)");
    return *current_machine;
}

bool HasPc() { return current_machine != nullptr; }

MachineScope::MachineScope(Machine& machine) : previous_(current_machine), dos_scope_(machine.Dos()) { current_machine = &machine; }

MachineScope::~MachineScope() { current_machine = previous_; }

}  // namespace pc
