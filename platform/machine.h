// The emulated PC that the program runs on: video, keyboard, clock, interrupt vectors,
// the process, and the idle points at which the host is looked at.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pollfd;

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/registers.h"
#include "platform/terminal.h"
#include "platform/vga.h"

namespace platform {

class Machine {
public:
    using InterruptHandler = std::function<void(Registers&)>;

    explicit Machine(Process process = {}, std::unique_ptr<Clock> clock = std::make_unique<HostClock>());
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Process& Proc() { return process_; }
    Vga& Video() { return video_; }
    BiosKeyboard& Keyboard() { return keyboard_; }
    Clock& Time() { return *clock_; }

    // Software interrupts through the vector table; tests may hook any vector.
    void Intr(std::uint8_t vector, Registers& regs);
    InterruptHandler GetVector(std::uint8_t vector) const { return vectors_[vector]; }
    void SetVector(std::uint8_t vector, InterruptHandler handler) { vectors_[vector] = std::move(handler); }

    // The program's interrupt handlers back to the ones the machine started with, and
    // again: around a program run from this one.
    void SwapVectors();
    // Run a host program (the shell) with the terminal handed over, and wait for it.
    // Returns its exit status, or -1 when it could not be started.
    int RunProgram(const std::string& path);

    void AttachTerminal(std::unique_ptr<HostTerminal> terminal);
    HostTerminal* Terminal() { return terminal_.get(); }
    // Hand the terminal back to the host (at the end, or for a shell) and take it again.
    void ReleaseTerminal();
    void ReclaimTerminal();

    // An idle point: pending signals end the program, terminal keys enter the keyboard
    // buffer, and the screen is painted when it changed.
    void Idle();
    // The local keyboard poll. A program that keeps polling with nothing arriving is
    // given a wait of at most a millisecond on the input descriptors.
    bool PollKeyboard();
    void WaitForInput(std::uint32_t max_ms);
    void PauseMs(std::uint32_t duration_ms);
    void Beep();
    std::uint32_t BellCount() const { return bells_; }
    // Paint the screen now, whatever the throttle says.
    void FlushScreen();

    // Called at every idle wait; a test machine uses it to stop a door that waits for
    // input nobody will give.
    void SetIdleWatch(std::function<void()> watch) { idle_watch_ = std::move(watch); }

    // Further descriptors whose input ends an idle wait (the caller's line).
    void AddWaitFd(int fd);
    void RemoveWaitFd(int fd);

private:
    void PaintIfChanged(bool force);

    Process process_;
    std::unique_ptr<Clock> clock_;
    Vga video_;
    BiosKeyboard keyboard_;
    std::array<InterruptHandler, 256> vectors_;
    std::array<InterruptHandler, 256> swapped_vectors_;
    std::unique_ptr<HostTerminal> terminal_;
    bool terminal_released_ = false;
    std::vector<int> wait_fds_;
    std::vector<struct pollfd> poll_fds_;
    bool input_quiet_ = false;  // the last wait timed out with no input anywhere
    std::vector<TermKey> key_batch_;
    std::uint64_t painted_generation_ = 0;
    std::uint64_t painted_at_ms_ = 0;
    std::uint32_t empty_polls_ = 0;
    std::uint32_t bells_ = 0;
    std::function<void()> idle_watch_;
};

// The machine the DOS-shaped code of this run talks to.
Machine& Pc();
bool HasPc();

// Binds a machine for the scope's life; scopes nest.
class MachineScope {
public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_;
};

}  // namespace platform
