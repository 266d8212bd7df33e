// The DOS process services: own path, arguments, environment strings in their order,
// the open mode for shared files, and the exit chain that runs on every end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Ending the program is a thrown Halt, caught at the top of the run, so that tests can run
// a whole door flow in one process and see its exit code.
struct Halt {
    Halt(int exit_code = 0, std::string message = {}, std::string reason = {}, bool told = false, std::string said = {})
        : ExitCode(exit_code), Message(std::move(message)), Reason(std::move(reason)), Told(told), Said(std::move(said))
    {
    }
    int ExitCode = 0;
    std::string Message;  // for the local console and stderr; empty for a quiet end
    std::string Reason;   // how the run ended, for the log; the message when empty
    bool Told = false;    // the sysop has been told on stderr already
    std::string Said;     // what the door said last on the screens, for the sysop's terminal
};

[[noreturn]] void HaltProgram(int exit_code, std::string reason = {}, std::string said = {});
// A caller who hung up: what the door says of it, and the log's reason.
inline constexpr std::string_view kCarrierDropped = "Carrier Dropped, returning to BBS.";
inline constexpr std::string_view kLostCarrier = "lost carrier";
// The end for a hang-up seen where nothing has told it on the screens yet: the message
// goes with it.
[[noreturn]] void HaltForLostCarrier();
// A run-time error: a one-line message and the error number as the exit code.
[[noreturn]] void RunError(int error_code, std::string_view detail);

struct Process {
    std::string ProgramPath;                // the real executable
    std::vector<std::string> Arguments;     // without the program itself
    std::vector<std::string> Environment;   // NAME=value strings, in order
    // DOS FileMode for record opens: bits 0-2 access, 4-6 sharing. Pascal's default is 2.
    std::uint8_t FileMode = 2;

    // The value of NAME from the environment strings, matched exactly; empty when absent.
    std::string GetEnv(std::string_view name) const;
    void SetEnv(std::string_view name, std::string_view value);

    // Procedures that run, last added first, on every end of the program.
    void AddExitProc(std::function<void()> proc) { exit_chain_.push_back(std::move(proc)); }
    // Runs the chain once; a Halt raised inside a procedure ends that procedure only.
    void RunExitChain();

private:
    std::vector<std::function<void()>> exit_chain_;
};

}  // namespace dos
