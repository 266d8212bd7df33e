// A fresh emulated PC for one test: test clock, scripted keys, no terminal, a scratch
// folder, and a fresh run: every unit's variables at the values the program starts with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editor/run_state.h"
#include "pc/machine.h"
#include "host/host.h"
#include "host/linux_drive.h"

namespace vtest {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    // Write a file below the folder (creating folders on the way).
    void Write(std::string_view relative, std::string_view bytes) const;
    std::string Read(std::string_view relative) const;
    // Every folder below (and the folder itself) 0755, every file `file_mode`, bin/vornex
    // 0755: the tree as another user would find it.
    void OpenToOthers(unsigned file_mode) const;

private:
    std::filesystem::path path_;
};

// Thrown when a door waits for input that the test never scripted.
struct ScriptEnded {};

// Virtual time a test may idle in all before it is taken as waiting for nothing.
inline constexpr std::uint64_t kIdleLimitMs = 3ull * 60 * 60 * 1000;

struct PcFixture {
    PcFixture();
    ~PcFixture();
    pc::TestClock& Clock() { return *clock; }

    ScratchDir dir;
    pc::TestClock* clock;  // owned by the machine
    host::LinuxDrive drive;  // the machine's files; a test may bind a drive of its own over it
    host::HostMachine pc;
    dos::DriveScope files;
    pc::MachineScope scope;
    editor::RunState run;  // every unit's variables, fresh
    std::filesystem::path old_cwd;
};

// The 80 characters of a row of the local screen (row counted from 1).
std::string ScreenRow(int row);
// Every row of the local screen, one line each.
std::string ScreenText();
std::string FileBytes(const std::filesystem::path& path);

}  // namespace vtest
