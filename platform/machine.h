// The emulated PC that the program runs on: video, keyboard, clock, interrupt vectors,
// the process, and the idle points at which the host is looked at.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/console_server.h"
#include "platform/dosfile.h"
#include "platform/host_wait.h"
#include "platform/hardware.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/registers.h"
#include "platform/terminal.h"
#include "platform/vga.h"

namespace platform {

class Machine {
public:
    using InterruptHandler = std::function<void(Registers&)>;
    // A far pointer, segment in the high word: what the vector table holds.
    using FarPointer = std::uint32_t;

    explicit Machine(Process process = {}, std::unique_ptr<Clock> clock = std::make_unique<HostClock>());
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Process& Proc() { return process_; }
    FileFaults& Faults() { return faults_; }
    Vga& Video() { return video_; }
    BiosKeyboard& Keyboard() { return keyboard_; }
    Clock& Time() { return *clock_; }

    // Software interrupts through the vector table; tests may hook any vector.
    void Intr(std::uint8_t vector, Registers& regs);
    void SetVector(std::uint8_t vector, InterruptHandler handler) { vector_table_[vector] = RegisterCode(std::move(handler)); }
    FarPointer GetVectorAddress(std::uint8_t vector) const { return vector_table_[vector]; }
    void SetVectorAddress(std::uint8_t vector, FarPointer address) { vector_table_[vector] = address; }
    // Place a handler in the machine's memory; its address can go into the vector table.
    FarPointer RegisterCode(InterruptHandler handler);

    // The processor's interrupt flag and port instructions. Enabling interrupts, and a
    // port access with interrupts enabled, are idle points at which the hardware moves.
    void DisableInterrupts() { interrupts_enabled_ = false; }
    void EnableInterrupts();
    bool InterruptsEnabled() const { return interrupts_enabled_; }
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    DeviceBus& Bus() { return bus_; }
    Pic8259& Pic() { return pic_; }
    Uart8250& Com(int number) { return *uarts_[static_cast<std::size_t>(number - 1)]; }

    // The caller's line behind COM1 to COM4: the UART's line side, and what the emulated
    // FOSSIL driver on interrupt 14h serves.
    // `name` is the line's setting as the sysop gave it ("listen:127.0.0.1:2323"), for the log.
    void AttachChannel(int com, std::unique_ptr<Channel> channel, std::string name = {});
    // A line that waits for its caller (listen:) opens only when the program is to use
    // it for a remote caller: it is kept as its setting until `OpenPendingLine`, which
    // waits for the caller and throws as `OpenHostChannel` does.
    void AddPendingLine(int com, std::string setting) { pending_lines_[static_cast<std::size_t>((com - 1) & 3)] = std::move(setting); }
    std::string PendingLine(int com) const { return com >= 1 && com <= 4 ? pending_lines_[static_cast<std::size_t>(com - 1)] : std::string(); }
    void OpenPendingLine(int com);
    const std::string& LineName(int com) const { return line_names_[static_cast<std::size_t>((com - 1) & 3)]; }
    Channel* ChannelOf(int com) const;
    bool HasChannels() const;
    // Every channel's queued output to the host now, as far as the host takes it.
    void FlushChannels();
    // Every channel's queued output to the host, waiting while a caller reads it (up to
    // a signal, or a line that is gone).
    void DrainChannels();
    // The program works a line: the FOSSIL was initialised for it, or a driver programmed
    // its UART.
    bool LinesInUse() const;
    // A hang-up signal: every line is gone.
    void HangUpChannels();
    // The run ends: output still queued for a caller gets at most `kEndDrainMs` more,
    // whatever waits from now on.
    void BeginEnd();
    static constexpr std::uint32_t kEndDrainMs = 2000;

    // The program's interrupt handlers back to the ones the machine started with, and
    // again: around a program run from this one.
    void SwapVectors();
    // Run a host program (the shell) on the local terminal, handed over, and wait for it.
    // Returns its exit status, or -1 when it could not be started or there is no local
    // terminal to run it on.
    int RunProgram(const std::string& path);

    void AttachTerminal(std::unique_ptr<HostTerminal> terminal);
    // The local terminal opens once the program knows its lines (`SettleLines`), so that
    // it never opens a terminal that is a caller's line: `TerminalFactory` is asked with
    // whether a line is on stdin or stdout and whether one is the controlling terminal.
    std::function<std::unique_ptr<HostTerminal>(bool line_on_stdio, bool line_on_tty)> TerminalFactory;
    void SettleLines();
    bool LinesSettled() const { return lines_settled_; }
    // `fd` is, or shares its file with, a caller's line (stderr of a stdio door on a pty).
    bool FdIsLine(int fd) const;
    // A line for the sysop on stderr, which BBSes log; never when stderr is the caller's
    // line. While the local screen is drawn on the terminal that stderr is, the line waits
    // until that screen is closed, so that it neither tears the screen nor is lost.
    // `no_caller` says that no caller will ever use a line (a local session): stderr may
    // then be a line's terminal, which is the sysop's own.
    void Diagnostic(std::string_view text, bool no_caller = false);
    // A key can come from the sysop: the local terminal, an attached console, or, on a
    // machine whose embedder opens no terminal (a test's), its own keyboard buffer.
    bool HasLocalKeyboard() const;
    // The console socket that serves the local screen to an attached sysop.
    void AttachConsole(std::unique_ptr<ConsoleServer> console) { console_ = std::move(console); }
    ConsoleServer* Console() const { return console_.get(); }
    // The caller turned out to be on stdin and stdout: the local screen moves to the
    // sysop's own terminal (from the factory the program gave), or goes headless.
    void MoveTerminalOffStdio();
    std::function<std::unique_ptr<HostTerminal>()> SysopTerminalFactory;
    HostTerminal* Terminal() { return terminal_.get(); }
    // Hand the terminal back to the host (at the end, or for a shell) and take it again.
    void ReleaseTerminal();
    void ReclaimTerminal();

    // An idle point: pending signals end the program, terminal keys enter the keyboard
    // buffer, and the screen is painted when it changed.
    void Idle();
    // The local keyboard poll. A program that keeps polling with nothing arriving blocks
    // in one host wait until input, a signal, or the next second.
    bool PollKeyboard();
    // The same look at the keyboard that never waits: a check between keys (the rest of
    // an escape sequence) must not take the poll's idle wait.
    bool PeekKeyboard();
    // The program took input from elsewhere (a caller's byte): its next poll is not idle.
    void NoteInput() { empty_polls_ = 0; }
    static constexpr std::uint32_t kNoDeadline = UINT32_MAX;
    // The one host wait: the keyboard, the lines (input with room, output waiting,
    // hang-ups), the signal pipe, until the next second of the time of day or `max_ms`.
    void WaitForEvents(std::uint32_t max_ms);
    // The program shows a clock (the status line); it is seen only on a terminal or an
    // attached console, and only then does the wait wake each second.
    void SetStatusClock(bool shown) { status_clock_ = shown; }
    // The next moment the program has something to do of its own accord (the time
    // limit's minute, an inactivity warning), on the monotonic clock; 0 for none. A wait
    // with no clock seen sleeps until then.
    void SetDueAt(std::uint64_t monotonic_ms) { due_at_ms_ = monotonic_ms; }
    bool ClockSeen() const;
    // One turn of a driver's busy-wait loop: the hardware moves, and a loop that keeps
    // turning with nothing moving waits for the host.
    void WaitIfIdle();
    void PauseMs(std::uint32_t duration_ms);
    // A short wait before trying again what another program holds (a record lock): the
    // event wait, so that keys, signals and time go on; a caller who hangs up meanwhile
    // ends the program at once.
    void PauseForRetry(std::uint32_t duration_ms);
    void Beep();
    std::uint32_t BellCount() const { return bells_; }
    // Paint the screen now, whatever the throttle says.
    void FlushScreen();

    // Host paths of DOS paths opened before, kept for the run.
    std::string* ResolvedPath(std::string_view dos_path);
    void RememberResolvedPath(std::string_view dos_path, const std::string& host_path) { resolved_paths_[std::string(dos_path)] = host_path; }
    void ForgetResolvedPath(std::string_view dos_path) { resolved_paths_.erase(std::string(dos_path)); }

    // Called at every idle wait; a test machine uses it to stop a door that waits for
    // input nobody will give.
    void SetIdleWatch(std::function<void()> watch) { idle_watch_ = std::move(watch); }

    // Further descriptors whose input ends an idle wait (the caller's line).
    void AddWaitFd(int fd);
    void RemoveWaitFd(int fd);

private:
    void PaintIfChanged(bool force);
    bool LineInUse(std::size_t i) const;
    void WatchCarrier();
    void TellChannelsTheTime();
    // What is left of the end's bound for draining output (all of it before the end).
    std::uint32_t EndDrainLeftMs() const;
    std::uint64_t Progress() const;

    Process process_;
    FileFaults faults_;
    std::unique_ptr<Clock> clock_;
    Vga video_;
    BiosKeyboard keyboard_;
    void ServiceHardware();
    void DeliverInterrupts();
    void Int14(Registers& r);
    void Int21(Registers& r);
    std::size_t ReadChannel(int com, std::uint8_t* into, std::size_t max);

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
    bool status_clock_ = true;
    std::uint64_t due_at_ms_ = 0;
    bool lines_settled_ = false;
    HostWait wait_;
    bool delivering_ = false;
    DeviceBus bus_;
    Pic8259 pic_{bus_};
    std::array<std::unique_ptr<Uart8250>, 4> uarts_;
    std::array<std::unique_ptr<Channel>, 4> channels_;
    struct FossilPort {
        std::deque<std::uint8_t> Input;
        bool Active = false;  // initialised (function 04h) and not deinitialised
        std::uint64_t Received = 0;
    };
    std::array<FossilPort, 4> fossil_;
    std::unique_ptr<HostTerminal> terminal_;
    bool terminal_released_ = false;
    std::vector<int> wait_fds_;
    std::unordered_map<std::string, std::string> resolved_paths_;
    std::array<std::string, 4> line_names_;
    std::array<std::string, 4> pending_lines_;
    std::vector<std::string> held_diagnostics_;
    void WriteHeldDiagnostics();
    std::unique_ptr<ConsoleServer> console_;
    std::uint64_t console_offered_at_ms_ = 0;
    std::vector<TermKey> console_keys_;
    std::vector<TermKey> key_batch_;
    std::uint64_t painted_generation_ = 0;
    std::uint64_t painted_at_ms_ = 0;
    std::uint32_t empty_polls_ = 0;
    std::uint64_t delivered_at_last_poll_ = 0;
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
