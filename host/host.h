// The emulated PC's edge on Linux: the one wait on events (keyboards, lines, signals,
// the next thing due), the local screen on a terminal or an attached console, the shell,
// the lines that wait for their caller, and the sysop's lines on stderr.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/console/console_server.h"
#include "host/host_clock.h"
#include "host/host_wait.h"
#include "host/lines/channel.h"
#include "host/terminal.h"
#include "pc/host_edge.h"
#include "pc/machine.h"

namespace host {


class Host final : public pc::HostEdge {
public:
    // Becomes the machine's edge for its life.
    explicit Host(pc::Machine& machine);
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void TakeSignals() override;
    void TakeKeys() override;
    void Paint(bool force) override;
    void Wait(std::uint32_t max_ms) override;
    void Drain() override;
    int RunProgram(const std::string& path) override;
    void Beep() override;
    void SettleLines() override;
    bool HasLocalKeyboard() const override;
    void SetStatusClock(bool shown) override { status_clock_ = shown; }
    void SetDueAt(std::uint64_t monotonic_ms) override { due_at_ms_ = monotonic_ms; }

    // A caller on stdio named once the local screen is open (a DOOR32.SYS line) moves
    // the screen off stdio.
    void OpenLine(int com, const std::string& setting, const std::string& name) override;
    // A line that waits for its caller (listen:) opens only when the program is to use
    // it for a remote caller: it is kept as its setting until `OpenPendingLine`.
    void AddPendingLine(int com, std::string setting) { pending_lines_[static_cast<std::size_t>((com - 1) & 3)] = std::move(setting); }
    std::string PendingLine(int com) const override
    {
        return com >= 1 && com <= 4 ? pending_lines_[static_cast<std::size_t>(com - 1)] : std::string();
    }
    void OpenPendingLine(int com) override;
    bool HasTerminal() const override { return terminal_ != nullptr; }
    bool OpenConsole(const std::string& path, std::string& error) override;
    std::string ConsolePath() const override { return console_ ? console_->Path() : std::string(); }
    bool ConsoleAttached() const override { return console_ && console_->Attached(); }

    void AttachTerminal(std::unique_ptr<HostTerminal> terminal);
    // The local terminal opens once the program knows its lines (`SettleLines`), so that
    // it never opens a terminal that is a caller's line: `TerminalFactory` is asked with
    // whether a line is on stdin or stdout and whether one is the controlling terminal.
    std::function<std::unique_ptr<HostTerminal>(bool line_on_stdio, bool line_on_tty)> TerminalFactory;
    // `fd` is, or shares its file with, a caller's line (stderr of a stdio door on a pty).
    bool FdIsLine(int fd) const;
    // A line for the sysop on stderr, which BBSes log; never when stderr is the caller's
    // line. While the local screen is drawn on the terminal that stderr is, the line waits
    // until that screen is closed, so that it neither tears the screen nor is lost.
    // `no_caller` says that no caller will ever use a line (a local session): stderr may
    // then be a line's terminal, which is the sysop's own.
    void Diagnostic(std::string_view text, bool no_caller = false) override;
    // The log and the history are host files (host/log_file.h).
    std::unique_ptr<pc::HostLogFile> NewLogFile() override;
    std::unique_ptr<pc::HostLogReader> NewLogReader() override;
    // The console socket that serves the local screen to an attached sysop.
    void AttachConsole(std::unique_ptr<ConsoleServer> console) { console_ = std::move(console); }
    std::function<std::unique_ptr<HostTerminal>()> SysopTerminalFactory;
    // Hand the terminal back to the host (at the end, or for a shell) and take it again.
    void ReleaseTerminal();
    void ReclaimTerminal();
    // The status clock is seen: on a terminal or an attached console.
    bool ClockSeen() const;

    // Further descriptors whose input ends an idle wait.
    void AddWaitFd(int fd);
    void RemoveWaitFd(int fd);

private:
    Channel* ChannelAt(std::size_t i) const;
    // The caller turned out to be on stdin and stdout: the local screen moves to the
    // sysop's own terminal (from the factory the program gave), or goes headless.
    void MoveTerminalOffStdio();
    void WriteHeldDiagnostics();

    pc::Machine& machine_;
    HostWait wait_;
    bool status_clock_ = true;
    std::uint64_t due_at_ms_ = 0;
    bool lines_settled_ = false;
    std::unique_ptr<HostTerminal> terminal_;
    bool terminal_released_ = false;
    std::vector<int> wait_fds_;
    std::array<std::string, 4> pending_lines_;
    std::vector<std::string> held_diagnostics_;
    std::unique_ptr<ConsoleServer> console_;
    std::uint64_t console_offered_at_ms_ = 0;
    std::vector<pc::TermKey> console_keys_;
    std::vector<pc::TermKey> key_batch_;
    std::optional<std::uint64_t> terminal_quiet_at_ms_;  // when the last wait saw no input on the terminal
    std::uint64_t painted_generation_ = 0;
    std::uint64_t painted_at_ms_ = 0;
};

// The host edge of `machine`, or nullptr for a machine of its own.
Host* HostOf(pc::Machine& machine);

// The emulated PC on this host: the machine (on the host's clock unless a test gives its
// own) with its edge.
class HostMachine : public pc::Machine {
public:
    explicit HostMachine(dos::Process process = {}, std::unique_ptr<pc::Clock> clock = std::make_unique<HostClock>())
        : Machine(std::move(process), std::move(clock)), host_(*this)
    {
    }
    Host& Linux() { return host_; }

private:
    Host host_;  // gone before the machine: the screen closes before the lines drain
};

}  // namespace host
