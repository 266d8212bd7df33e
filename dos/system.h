// The DOS of this run: the process (its environment maps the drives, its FileMode opens
// shared files), the file faults a test injects, and the host paths of DOS paths that
// were resolved before, kept for the run.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "dos/dosfile.h"
#include "dos/process.h"

namespace dos {

class System {
public:
    Process& Proc() { return process_; }
    const Process& Proc() const { return process_; }
    FileFaults& Faults() { return faults_; }

    std::string* ResolvedPath(std::string_view dos_path);
    void RememberResolvedPath(std::string_view dos_path, const std::string& host_path) { resolved_paths_[std::string(dos_path)] = host_path; }
    void ForgetResolvedPath(std::string_view dos_path) { resolved_paths_.erase(std::string(dos_path)); }

    explicit System(Process process = {}) : process_(std::move(process)) {}

private:
    Process process_;
    FileFaults faults_;
    std::unordered_map<std::string, std::string> resolved_paths_;
};

// The DOS the file services of this run use, or none (plain host paths, no faults).
System* CurrentSystem();

// Binds a DOS for the scope's life; scopes nest.
class SystemScope {
public:
    explicit SystemScope(System& system);
    ~SystemScope();
    SystemScope(const SystemScope&) = delete;
    SystemScope& operator=(const SystemScope&) = delete;

private:
    System* previous_;
};

}  // namespace dos
