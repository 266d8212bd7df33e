// The emulated PC that the program runs on: video, keyboard, clock, interrupt vectors,
// ports, the COM ports' lines, and the idle points at which its host is looked at.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/system.h"
#include "pc/clock.h"
#include "pc/fossil_bios.h"
#include "pc/hardware.h"
#include "pc/host_edge.h"
#include "pc/keyboard.h"
#include "pc/line.h"
#include "pc/registers.h"
#include "pc/units.h"
#include "pc/vga.h"

namespace pc {

class Machine {
public:
    using InterruptHandler = std::function<void(Registers&)>;
    // A far pointer, segment in the high word: what the vector table holds.
    using FarPointer = std::uint32_t;

    Machine(dos::Process process, std::unique_ptr<Clock> clock);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    dos::System& Dos() { return dos_; }
    dos::Process& Proc() { return dos_.Proc(); }
    dos::FileFaults& Faults() { return dos_.Faults(); }
    Vga& Video() { return video_; }
    BiosKeyboard& Keyboard() { return keyboard_; }
    Clock& Time() { return *clock_; }
    // Where each unit's variables are for the run on this machine.
    UnitSlots& Units() { return units_; }

    // The host this machine runs on; none for a machine of its own (a test's).
    void SetEdge(HostEdge* edge) { edge_ = edge; }
    HostEdge* Edge() const { return edge_; }

    // Software interrupts through the vector table; tests may hook any vector.
    void Intr(std::uint8_t vector, Registers& regs);
    void SetVector(std::uint8_t vector, InterruptHandler handler) { vector_table_[vector] = RegisterCode(std::move(handler)); }
    FarPointer GetVectorAddress(std::uint8_t vector) const { return vector_table_[vector]; }
    // Place a handler in the machine's memory; its address can go into the vector table.
    FarPointer RegisterCode(InterruptHandler handler);

    // The processor's interrupt flag and port instructions. Enabling interrupts, and a
    // port access with interrupts enabled, are idle points at which the hardware moves.
    void DisableInterrupts() { interrupts_enabled_ = false; }
    void EnableInterrupts();
    bool InterruptsEnabled() const { return interrupts_enabled_; }
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    Pic8259& Pic() { return pic_; }
    Uart8250& Com(int number) { return *uarts_[static_cast<std::size_t>(number - 1)]; }

    // The caller's line behind COM1 to COM4: the UART's line side, and what the emulated
    // FOSSIL driver on interrupt 14h serves.
    // `name` is the line's setting as the sysop gave it ("listen:127.0.0.1:2323"), for the log.
    void AttachLine(int com, std::unique_ptr<Line> line, std::string name = {});
    const std::string& LineName(int com) const { return line_names_[static_cast<std::size_t>((com - 1) & 3)]; }
    Line* LineOf(int com) const;
    bool HasLines() const;
    // Every line's queued output to the host now, as far as the host takes it.
    void FlushLines();
    // Every line's queued output to the host, waiting while a caller reads it.
    void DrainLines();
    // The program works a line: the FOSSIL was initialised for it, or a driver programmed
    // its UART.
    bool LinesInUse() const;
    // A hang-up: every line is gone.
    void HangUpLines();
    // Every line told the machine's time (at an idle point, after a wait).
    void TellLinesTheTime();
    // The run ends: output still queued for a caller gets at most `kEndDrainMs` more,
    // whatever waits from now on.
    void BeginEnd();
    bool Ending() const { return ending_at_ms_ != 0; }
    // What is left of the end's bound for draining output (all of it before the end).
    std::uint32_t EndDrainLeftMs() const;
    static constexpr std::uint32_t kEndDrainMs = 2000;
    // A line is gone and the grace before the program ends runs: what is left of it.
    bool CarrierLost() const { return carrier_lost_at_ms_ != 0; }
    std::uint64_t CarrierGraceLeftMs() const;

    // The program's interrupt handlers back to the ones the machine started with, and
    // again: around a program run from this one.
    void SwapVectors();
    // Run a host program (the shell) on the local terminal, handed over, and wait for it.
    // Returns its exit status, or -1 when it could not be started or there is no local
    // terminal to run it on.
    int RunProgram(const std::string& path) { return edge_ != nullptr ? edge_->RunProgram(path) : -1; }
    // The local screen opens once the program knows its lines (never on a caller's line).
    void SettleLines()
    {
        if (edge_ != nullptr)
            edge_->SettleLines();
    }
    // A key can come from the sysop: the local terminal, an attached console, or, on a
    // machine of its own, its own keyboard buffer.
    bool HasLocalKeyboard() const { return edge_ == nullptr || edge_->HasLocalKeyboard(); }

    // An idle point: pending signals end the program, host keys enter the keyboard
    // buffer, and the screen is painted when it changed.
    void Idle();
    // The local keyboard poll. A program that keeps polling with nothing arriving blocks
    // in one host wait until input, a signal, or the next thing due.
    bool PollKeyboard();
    // The same look at the keyboard that never waits: a check between keys (the rest of
    // an escape sequence) must not take the poll's idle wait.
    bool PeekKeyboard();
    // The program took input from elsewhere (a caller's byte): its next poll is not idle.
    void NoteInput() { empty_polls_ = 0; }
    // The host took keys for the keyboard buffer: progress, for a busy-wait loop.
    void NoteKeysTaken(std::size_t count) { keys_taken_ += count; }
    static constexpr std::uint32_t kNoDeadline = UINT32_MAX;
    // The one wait: the host's (keyboards, lines, signals) until something happens or is
    // due, at most `max_ms`; a virtual clock just moves on.
    void WaitForEvents(std::uint32_t max_ms);
    // The program shows a clock (the status line); only a seen one wakes the host wait.
    void SetStatusClock(bool shown)
    {
        if (edge_ != nullptr)
            edge_->SetStatusClock(shown);
    }
    // The next moment the program has something to do of its own accord (the time
    // limit's minute, an inactivity warning), on the monotonic clock; 0 for none.
    void SetDueAt(std::uint64_t monotonic_ms)
    {
        if (edge_ != nullptr)
            edge_->SetDueAt(monotonic_ms);
    }
    // One turn of a driver's busy-wait loop: the hardware moves, and a loop that keeps
    // turning with nothing moving waits for the host.
    void WaitIfIdle();
    void PauseMs(std::uint32_t duration_ms);
    // A short wait before trying again what another program holds (a record lock): the
    // event wait, so that keys, signals and time go on; a caller who hangs up meanwhile
    // ends the program at once.
    void PauseForRetry(std::uint32_t duration_ms);
    // Lines hung up by the host (a signal): a pause in progress ends.
    void NoteHangUp() { hung_up_ = true; }
    void Beep();
    std::uint32_t BellCount() const { return bells_; }
    // Paint the screen now, whatever the throttle says.
    void FlushScreen()
    {
        if (edge_ != nullptr)
            edge_->Paint(true);
    }

    // Called at every idle wait; a test machine uses it to stop a door that waits for
    // input nobody will give.
    void SetIdleWatch(std::function<void()> watch) { idle_watch_ = std::move(watch); }

private:
    // The line of COM i+1 is there and in use (as LinesInUse asks of every line).
    bool LineInUse(std::size_t i) const;
    void WatchCarrier();
    std::uint64_t Progress() const;
    void ServiceHardware();
    void DeliverInterrupts();
    void Int21(Registers& r);

    dos::System dos_;
    std::unique_ptr<Clock> clock_;
    Vga video_;
    BiosKeyboard keyboard_;
    HostEdge* edge_ = nullptr;
    UnitSlots units_;
    FossilBios fossil_{*this};

    std::vector<InterruptHandler> code_;  // the handlers, by the offset of their address
    std::array<FarPointer, 256> vector_table_{};
    std::array<FarPointer, 256> swapped_vectors_{};
    bool interrupts_enabled_ = true;
    std::uint32_t busy_turns_ = 0;
    std::uint64_t busy_progress_ = 0;
    std::uint64_t keys_taken_ = 0;
    bool hung_up_ = false;
    std::uint64_t carrier_lost_at_ms_ = 0;
    std::uint64_t ending_at_ms_ = 0;
    bool delivering_ = false;
    DeviceBus bus_;
    Pic8259 pic_{bus_};
    std::array<std::unique_ptr<Uart8250>, 4> uarts_;
    std::array<std::unique_ptr<Line>, 4> lines_;
    std::array<std::string, 4> line_names_;
    std::uint32_t empty_polls_ = 0;
    std::uint64_t delivered_at_last_poll_ = 0;
    std::uint32_t bells_ = 0;
    std::function<void()> idle_watch_;
};

// The machine the DOS-shaped code of this run talks to.
Machine& Pc();
bool HasPc();

// Binds a machine (and its DOS) for the scope's life; scopes nest.
class MachineScope {
public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_;
    dos::SystemScope dos_scope_;
};

}  // namespace pc
