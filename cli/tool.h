// What the commands of `vornex users` share: their options, the refusal that ends one,
// the user base opened as the door finds it, users named by number or name, the checked
// Field=Value words, and the door's merged save with its log line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/users_command.h"
#include "editor/editor_state.h"
#include "users/user_fields.h"

namespace cli {

using namespace editor;
using namespace users_exit;

struct Condition;

// A problem that ends the command: its exit code and one line for the sysop.
struct Refusal {
    int Code;
    std::string Message;
};

// Where a command writes: its output and one line for each problem.
struct Io {
    std::FILE* Out;
    std::FILE* Err;
    std::string_view Command;  // for the log: which command changed what
};

// A column --fields names: a field of the record, or the record's number.
struct Column {
    const UserField* Field = nullptr;  // nullptr: the record number
    bool IsNumber() const { return Field == nullptr; }
};

struct Options {
    std::vector<std::string> Words;  // the arguments that are not options
    std::string Format = "table";
    std::vector<Column> Fields;  // --fields: these and nothing else, in this order; empty: all
    std::string RaVersion;  // --ra-version: 2.00, 2.50 or 2.62 for a base whose word is odd
    std::vector<std::string> Where;  // --where expressions, all required
    std::string Inactive;  // purge --inactive DAYS
    std::string File;      // history and undo --file: a history other than HISTORY's (a rotated one)
    bool Deleted = false, Handle = false, Force = false, Rename = false, Repair = false, Stdin = false, DryRun = false, Apply = false, Help = false;
};

// The words after the command: `allowed` names the options the command takes, each
// followed by a blank.
Options ParseOptions(const std::vector<std::string>& args, std::string_view allowed);

// The first text field whose length byte claims more than the field holds, or nothing.
std::optional<std::string> Damage(const UserRecord& u);
// Every record of USERS.BBS, read in blocks.
void ForEachUser(const std::function<void(std::uint32_t, const UserRecord&)>& each);
// The user base as the door finds it; a command that only reads opens every file for
// reading only, so a read-only mount or a base the user may only read serves it.
void OpenUserBase(bool writing, std::string_view ra_version = {});
// WHICH, a record number or a name, to a record number.
std::uint32_t ResolveUser(const std::string& which);
// Record n, refused when it is past the editor's reach or damaged.
UserRecord ReadUser(std::uint32_t n);
std::string Who(std::uint32_t n, const UserRecord& u);
// Field=Value words from `first` onto `user` (record `number`), all or nothing. Without
// `force`, a text longer than its field is refused, and so is a Name or Handle that
// another user has in the same letters (any case, as the name checksum sees them).
void ApplyAssignments(const std::vector<std::string>& words, std::size_t first, UserRecord& user, std::uint32_t number, bool force);
// The Field=Value words from `first` set onto `changed`: one problem a word that cannot
// be set (the others are set), none when all hold. No name is compared with the base's.
std::vector<std::string> AssignFields(const std::vector<std::string>& words, std::size_t first, UserRecord& changed, bool force);
// The problems as one line that says nothing was changed, and as the refusal of it.
std::string ProblemsText(const std::vector<std::string>& problems);
[[noreturn]] void RefuseProblems(const std::vector<std::string>& problems);
// The problem of a Name (or Handle) that user `other` has already.
std::string NameTaken(bool handle, std::uint32_t other);
// The users other than `number` whose name (or handle) is `name` in any letter case.
// The record number `ApplyAssignments` is given for a user not in the base yet.
inline constexpr std::uint32_t kNewUser = UINT32_MAX;
std::vector<std::uint32_t> UsersNamed(std::string_view name, bool handle, std::uint32_t number);
void RefuseOnLine(std::uint32_t n, const UserRecord& u, bool force);
// A signal noted since the last look (SIGINT, SIGTERM, SIGHUP) ends the command here, at a
// record boundary, with 128 + its number.
void StopIfSignalled();
// Before a write of record n: its index entry and extension record mended where a crash
// left them apart from it (the whole base is check --repair's).
void RepairBeforeWriting(std::uint32_t n);
// The merged save of the door, its log line, and the line that says it was done.
// `said` starts the line that says it was done ("saved ").
void Save(std::uint32_t n, const UserRecord& opened, const UserRecord& edited, const Io& io, std::string_view said = "saved ");
// The lines of a save that was written: the log's and the one that says it was done, each
// with the values the save went over (`was`, the record under the lock).
void TellSaved(std::uint32_t n, const UserRecord& was, const UserRecord& written, const std::vector<const UserField*>& conflicts, const Io& io,
               std::string_view said = "saved ");
// The --where conditions of a command, parsed for the base it opened.
std::vector<Condition> WhereOf(const Options& o);
// "vornex users COMMAND by LOGIN: ", the start of the command's log lines.
std::string ToolLogPrefix(std::string_view command);
// The login that runs the command (its uid when it has no name).
std::string Login();

}  // namespace cli
