// The DOS of this run: the process (its environment maps the drives, its FileMode opens
// shared files), the drive its files are on (dos/drive.h), the file faults a test
// injects, and the host paths of DOS paths that were resolved before, kept for the run.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "dos/dosfile.h"
#include "dos/drive.h"
#include "dos/process.h"

namespace dos {

class System {
public:
    Process& Proc() { return process_; }
    const Process& Proc() const { return process_; }
    FileFaults& Faults() { return faults_; }
    // The drive the files are on; a run given none has no files (refused at once).
    Drive& Files() const;
    bool HasFiles() const { return drive_ != nullptr; }

    std::string* ResolvedPath(std::string_view dos_path);
    void RememberResolvedPath(std::string_view dos_path, const std::string& host_path) { resolved_paths_[std::string(dos_path)] = host_path; }
    void ForgetResolvedPath(std::string_view dos_path) { resolved_paths_.erase(std::string(dos_path)); }

    explicit System(Process process = {}) : process_(std::move(process)) {}

private:
    friend class DriveScope;
    Drive* drive_ = nullptr;
    Process process_;
    FileFaults faults_;
    std::unordered_map<std::string, std::string> resolved_paths_;
};

// The DOS the file services of this run use, or none (no files, no faults).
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

// Gives a DOS its drive for the scope's life (the drive outlives the scope); scopes nest,
// so a test may bind a drive of its own over its fixture's.
class DriveScope {
public:
    DriveScope(System& system, Drive& drive) : system_(system), previous_(system.drive_) { system.drive_ = &drive; }
    ~DriveScope() { system_.drive_ = previous_; }
    DriveScope(const DriveScope&) = delete;
    DriveScope& operator=(const DriveScope&) = delete;

private:
    System& system_;
    Drive* previous_;
};

// The drive of the run's DOS; refused at once when no DOS or no drive is bound.
Drive& RunFiles();

}  // namespace dos
