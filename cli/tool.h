// What the commands of `vornex users` share: their options, the refusal that ends one,
// the user base opened as the door finds it, users named by number or name, the checked
// Field=Value words, and the door's merged save with its log line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/presets.h"
#include "cli/users_command.h"
#include "users/field_set.h"
#include "users/session.h"
#include "users/user_fields.h"

namespace cli {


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

// The texts by which the tool judges a record damaged (refused to read for a write, skipped
// by a bulk write, named by list and export, counted by stats), on a base of any version: those of 2.00,
// which every later version keeps. So passwd still works on a 2.6x record whose bytes past
// 985 (the centuries) are odd; check judges by the base's own version.
inline constexpr users::RaVersion kDamageTexts = users::RaVersion::V200;

// A column --fields names: a field of the record, or the record's number.
struct Column {
    const users::UserField* Field = nullptr;  // nullptr: the record number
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
    std::string Svg;       // stats --svg: the picture's file
    bool All = false;  // nodes --all: the free nodes too
    bool Deleted = false, Handle = false, Force = false, Rename = false, Repair = false, Stdin = false, DryRun = false, Apply = false, Help = false;
    bool Expire = false;  // passwd --expire
};

// An option of the command line that only some commands take, one bit each, as the option
// table names them; AnyCommand marks the ones every command takes (--help, --ra-version).
enum class Option : std::uint16_t {
    AnyCommand = 0,
    Format = 1U << 0,
    Fields = 1U << 1,
    Where = 1U << 2,
    Deleted = 1U << 3,
    Handle = 1U << 4,
    Force = 1U << 5,
    DryRun = 1U << 6,
    Stdin = 1U << 7,
    Inactive = 1U << 8,
    Apply = 1U << 9,
    Repair = 1U << 10,
    File = 1U << 11,
    Rename = 1U << 12,
    Svg = 1U << 13,
    Expire = 1U << 14,
    All = 1U << 15,
};

// The options a command takes beyond those every command takes: Option::Format | Option::Where.
class OptionSet {
public:
    constexpr OptionSet() = default;
    constexpr explicit OptionSet(Option one) : bits_(static_cast<std::uint16_t>(one)) {}
    constexpr bool Has(Option option) const { return (bits_ & static_cast<std::uint16_t>(option)) != 0; }
    friend constexpr OptionSet operator|(OptionSet set, Option more)
    {
        set.bits_ = static_cast<std::uint16_t>(set.bits_ | static_cast<std::uint16_t>(more));
        return set;
    }

private:
    std::uint16_t bits_ = 0;
};
constexpr OptionSet operator|(Option one, Option more) { return OptionSet(one) | more; }

// The words after the command: `takes` names the options the command takes.
Options ParseOptions(const std::vector<std::string>& args, OptionSet takes);
// The long names of the options a command that takes `takes` takes: those every command
// takes (--help, --ra-version), then its own, in the option table's order.
std::vector<std::string_view> OptionNames(OptionSet takes);
// The refusal of a --format `value` that `command` does not take, naming the ones it takes
// ("list: --format takes table, csv, tsv or json, not xml"; an empty `command` names none),
// unless `takes` holds it.
void RequireFormat(const std::string& command, const std::string& value, std::initializer_list<std::string_view> takes);

// One command's run: the user base it opened, held for the run, and what the commands do
// with it. No door runs: nothing of the door's screen state is touched.
class Tool {
public:
    // The user base as the door finds it, opened once for the command (--ra-version
    // `ra_version`); a command that only reads opens every file for reading only, so a
    // read-only mount or a base the user may only read serves it.
    users::Session& Open(bool writing, std::string_view ra_version = {});
    // The base Open opened: its files (Files()), version, settings and saves.
    users::Session& Session();
    const users::Session& Session() const;
    // The control file's validation presets, checked when the base was opened.
    const std::vector<Preset>& Presets() const { return presets_; }

    // Every record of USERS.BBS, read in blocks; a signal ends the walk between blocks.
    void ForEachUser(const std::function<void(std::uint32_t, const users::UserRecord&)>& each) const;
    // The same walk a block at a time, with what `beside` asks for read beside each block.
    void ForEachBlock(const users::WalkBeside& beside, const std::function<void(const users::UserBlock&)>& each) const;
    // WHICH, a record number or a name, to a record number.
    std::uint32_t ResolveUser(const std::string& which) const;
    // Record n, refused when it is past the editor's reach or damaged.
    users::UserRecord ReadUser(std::uint32_t n) const;
    // The Field=Value words from `first` set onto `changed`: one problem a word that cannot
    // be set (the others are set), none when all hold. Without `force`, a text longer than
    // its field is refused; and with `names_of`, the record number `changed` is (kNewUser:
    // a user not in the base yet), so is a Name or Handle that it did not have and another
    // user has in the same letters (any case, as the name checksum sees them). A bulk write
    // gives no `names_of`: it compares the names of the whole run itself.
    std::vector<std::string> AssignFields(const std::vector<std::string>& words, std::size_t first, users::UserRecord& changed, bool force,
                                          std::optional<std::uint32_t> names_of) const;
    // How a value given in a word is set on this base: its US telephone form, its version.
    users::SetRules RulesOf(bool force) const;
    // The problem of each Name or Handle of `changed` (record `number`) that `before` did
    // not have and another user has, added to `problems`.
    void AddTakenNames(const users::UserRecord& before, const users::UserRecord& changed, std::uint32_t number, std::vector<std::string>& problems) const;
    // The problem of a Name (or Handle) that user `other` has already.
    std::string NameTaken(bool handle, std::uint32_t other) const;
    // The users other than `number` whose name (or handle) is `name` in any letter case.
    std::vector<std::uint32_t> UsersNamed(std::string_view name, bool handle, std::uint32_t number) const;
    void RefuseOnLine(std::uint32_t n, const users::UserRecord& u, bool force) const;
    // Before a write of record n: its index entry and extension record mended where a crash
    // left them apart from it (Session::MendIndexAndExtOf), each mend logged (the whole
    // base is check --repair's).
    void MendBeforeWriting(std::uint32_t n);
    // The merged save of the door, its log line, and the line that says it was done.
    // `said` starts the line that says it was done ("saved ").
    void Save(std::uint32_t n, const users::UserRecord& opened, const users::UserRecord& edited, const Io& io, std::string_view said = "saved ");
    // The lines of a save that was written: the log's and the one that says it was done,
    // each with the values the save went over (`was`, the record under the lock).
    void TellSaved(std::uint32_t n, const users::UserRecord& was, const users::UserRecord& written, const std::vector<const users::UserField*>& conflicts, const Io& io,
                   std::string_view said = "saved ") const;
    // The log's lines of it, by `command`; gives the line that says it was done, as shown.
    std::string LogSaved(std::uint32_t n, const users::UserRecord& was, const users::UserRecord& written, const std::vector<const users::UserField*>& conflicts,
                         std::string_view command, std::string_view said) const;
    // The --where conditions of a command, parsed for the base it opened.
    std::vector<Condition> WhereOf(const Options& o) const;
    // ToolLogPrefix with the login the opened base saves as.
    std::string LogPrefix(std::string_view command) const;

private:
    // The Session over the files of `machine`, as the tool saves: four-digit years as given,
    // and its login the history's who.
    users::Session& OpenSession(pc::Machine& machine, users::ControlSettings settings, std::string_view ra_version);

    std::optional<users::Session> session_;
    std::vector<Preset> presets_;
};

std::string Who(std::uint32_t n, const users::UserRecord& u);
// The problems as one line that says nothing was changed, and as the refusal of it.
std::string ProblemsText(const std::vector<std::string>& problems);
[[noreturn]] void RefuseProblems(const std::vector<std::string>& problems);
// The record number `AssignFields` compares the names of a user not in the base yet as.
inline constexpr std::uint32_t kNewUser = UINT32_MAX;
// A signal noted since the last look (SIGINT, SIGTERM, SIGHUP) ends the command here, at a
// record boundary, with 128 + its number.
void StopIfSignalled();
// "vornex users COMMAND by LOGIN: ", the start of the command's log lines; for a line
// written where the base may not be open (the output failed), else Tool::LogPrefix.
std::string ToolLogPrefix(std::string_view login, std::string_view command);
// The same for another of the program's commands: "vornex nodes clear by LOGIN: ".
std::string ProgramLogPrefix(std::string_view program, std::string_view login, std::string_view command);
// The login that runs the command (its uid when it has no name), looked up in the user
// database: once a run, when the base is opened.
std::string LookUpLogin();

}  // namespace cli
