// `vornex users`: the user base from the shell, for scripts and cron, on the editor's own
// record code (the same rules, locks, merged saves and log as the door). No door, no
// screen, no line.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {


// Exit codes of `vornex users`.
namespace users_exit {
// 74 is sysexits' EX_IOERR: the output could not be written (a full disk).
inline constexpr int Done = 0, BadUse = 1, NotFound = 2, AccessDenied = 5, Locked = 33, OutputFailed = 74;
// find: nothing matched (as grep's 1).
inline constexpr int NoMatch = 1;
// check: the files have faults.
inline constexpr int Faulty = 1;
}

// Runs one command (`args` from the word after "users") on the bound machine; writes its
// output to `out` and one line for each problem to `err`; gives the exit code.
int RunUsersCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// `body`, a command of `program` ("vornex users") named `command`, run as every command of
// the tool runs: its refusals and the record code's DOS errors told on `err` after
// "PROGRAM: ", the output flushed and checked, a closed pipe ended quietly; the exit code.
int RunToolCommand(std::string_view program, const std::string& command, std::FILE* out, std::FILE* err, const std::function<int()>& body);

}  // namespace cli
