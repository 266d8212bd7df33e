#include "dos/process.h"

#include <string>

#include "text/text.h"

namespace dos {

void HaltProgram(int exit_code, std::string reason, std::string said)
{
    throw Halt{exit_code, {}, std::move(reason), false, std::move(said)};
}

void HaltForLostCarrier() { throw Halt{0, std::string(kCarrierDropped), std::string(kLostCarrier)}; }

void RunError(int error_code, std::string_view detail)
{
    std::string message = "Runtime error " + std::to_string(error_code);
    if (!detail.empty()) {
        // The detail names a path from CONFIG.RA or the disk: no byte of it drives the
        // terminal, the log or the local screen that shows the message.
        message += ": ";
        message += text::LogSafe(detail);
    }
    throw Halt{error_code, message, {}};
}

std::string Process::GetEnv(std::string_view name) const
{
    for (const std::string& entry : Environment) {
        // The size test goes first, so that entry[name.size()] lies inside the entry; the '=' test
        // keeps PATH from matching PATHEXT=x.
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return {};
}

void Process::SetEnv(std::string_view name, std::string_view value)
{
    std::string entry = std::string(name) + "=" + std::string(value);
    for (std::string& existing : Environment) {
        if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 && existing[name.size()] == '=') {
            existing = entry;
            return;
        }
    }
    Environment.push_back(std::move(entry));
}

void Process::RunExitChain()
{
    while (!exit_chain_.empty()) {
        // Taken off the chain before the call, so a procedure that halts is not run again, and one
        // it adds itself still runs in this loop.
        std::function<void()> proc = std::move(exit_chain_.back());
        exit_chain_.pop_back();
        try {
            proc();
        } catch (const Halt&) {
            // An exit procedure that halts ends itself, not the chain.
        }
    }
}

}  // namespace dos
