// What the emulated PC asks of the host it runs on: at its idle points, signals and the
// host's keyboards are looked at and the local screen is painted; its waits are the
// host's one wait on events; a program it runs is a host program. A machine without an
// edge (a test's) has its own keyboard buffer only and moves its clock instead of waiting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

// A log (or the history of saves) on the host: lines appended whole, so that the nodes of
// a BBS can share one file, only to a file the program's user owns and no one else may
// write.
class HostLogFile {
public:
    virtual ~HostLogFile() = default;
    // Opens or creates the file at `host_path`; false, with the reason in `error`.
    virtual bool Open(const std::string& host_path, std::string& error) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // One line (its end added); false, with the reason, when it was not written whole.
    virtual bool Append(std::string_view line, std::string& error) = 0;
};

// A log or history read back line by line in bounded memory, with the writer's checks.
class HostLogReader {
public:
    enum class Got { Line, TooLong, End, Failed };
    virtual ~HostLogReader() = default;
    virtual bool Open(const std::string& host_path, std::string& error) = 0;
    // The next line, without its end, and the byte where it starts; a line longer than
    // `longest` is passed over unkept (TooLong).
    virtual Got Next(std::string& line, std::uint64_t& at, std::size_t longest, std::string& error) = 0;
};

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

    // The caller's line behind COM `com` from its setting as the sysop gave it
    // ("listen:127.0.0.1:2323"); `name` is what the log calls it. Throws
    // std::runtime_error with the reason when the line cannot be opened.
    virtual void OpenLine(int com, const std::string& setting, const std::string& name) = 0;
    // A line that waits for its caller is kept as its setting until a remote caller is to
    // use it: that setting (empty for none), and the call that opens it, waiting for the
    // caller and throwing as `OpenLine` does.
    virtual std::string PendingLine(int com) const = 0;
    virtual void OpenPendingLine(int com) = 0;
    // The local screen is on a terminal of the host (where a shell can run).
    virtual bool HasTerminal() const = 0;
    // The console socket that serves the local screen to an attached sysop, at the host
    // path `path`: false with the reason in `error` when it cannot be opened.
    virtual bool OpenConsole(const std::string& path, std::string& error) = 0;
    // The console's socket path; empty while there is no console.
    virtual std::string ConsolePath() const = 0;
    // A sysop is attached to the console.
    virtual bool ConsoleAttached() const = 0;

    // A line for the sysop on stderr, which BBSes log; never on a caller's line.
    // `no_caller`: no caller will ever use a line (a local session).
    virtual void Diagnostic(std::string_view text, bool no_caller) = 0;
    // A log file and a log reader of the host, not yet open.
    virtual std::unique_ptr<HostLogFile> NewLogFile() = 0;
    virtual std::unique_ptr<HostLogReader> NewLogReader() = 0;
};

// The sysop's line through the bound machine's edge; a machine without one (a test's) has
// no sysop to tell.
void Diagnostic(std::string_view text, bool no_caller = false);

// The host's log file on the bound machine's edge, as a value: what the door's log and the
// history write through. Without an edge it does not open.
class LogFile {
public:
    bool Open(const std::string& host_path, std::string& error);
    bool IsOpen() const { return file_ && file_->IsOpen(); }
    void Close();
    bool Append(std::string_view line, std::string& error);

private:
    std::unique_ptr<HostLogFile> file_;
};

// The host's log reader on the bound machine's edge, as a value.
class LogReader {
public:
    using Got = HostLogReader::Got;
    bool Open(const std::string& host_path, std::string& error);
    Got Next(std::string& line, std::uint64_t& at, std::size_t longest, std::string& error);

private:
    std::unique_ptr<HostLogReader> reader_;
};

}  // namespace pc
