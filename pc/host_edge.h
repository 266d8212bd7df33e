// What the emulated PC asks of the host it runs on: at its idle points, signals and the
// host's keyboards are looked at and the local screen is painted; its waits are the
// host's one wait on events; a program it runs is a host program. A machine without an
// edge (a test's) has its own keyboard buffer only and moves its clock instead of waiting.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class HostEdge {
public:
    virtual ~HostEdge() = default;
    // Signals noted since the last look: they end the program (a thrown Halt) or hang up
    // the lines.
    virtual void TakeSignals() = 0;
    // Keys typed on the host's keyboards, into the BIOS keyboard buffer.
    virtual void TakeKeys() = 0;
    // The local screen, when video memory changed (now, whatever the throttle, if `force`).
    virtual void Paint(bool force) = 0;
    // The one host wait: keyboards, lines, signals, until something happens, is due, or
    // `max_ms` passed.
    virtual void Wait(std::uint32_t max_ms) = 0;
    // Every line's queued output, waiting while a caller reads it (up to a signal, or a
    // line that is gone).
    virtual void Drain() = 0;
    // A host program (the shell) on the local terminal, waited for: its exit status, or -1.
    virtual int RunProgram(const std::string& path) = 0;
    virtual void Beep() = 0;
    // The lines are known: the local screen may open (it never opens on a caller's line).
    virtual void SettleLines() = 0;
    // A key can come from the sysop: the local terminal or an attached console.
    virtual bool HasLocalKeyboard() const = 0;
    // The program shows a clock (the status line): only a seen one wakes the wait.
    virtual void SetStatusClock(bool shown) = 0;
    // The next moment the program has something to do of its own accord, on the
    // monotonic clock; 0 for none.
    virtual void SetDueAt(std::uint64_t monotonic_ms) = 0;
};

}  // namespace pc
