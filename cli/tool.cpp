#include "cli/tool.h"

#include <algorithm>
#include <utility>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "cli/filter.h"
#include "cli/output.h"
#include "door/log.h"
#include "host/log_file.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "text/number.h"
#include "text/text.h"
#include "users/field_set.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// How an option takes its value: none (a flag), the next word, or the next word or the
// text after "=" in the same word (--format=json).
enum class ValueForm { None, NextWord, NextOrJoined };

// An option of the command line: its word, which it is (AnyCommand: every command takes it;
// otherwise the command's set names it), how its value comes, the refusal's text when the value is not
// there, and what it sets (given the command's word, for its refusals).
struct OptionRule {
    std::string_view Name;
    Option Which;
    ValueForm Form;
    std::string_view Needs;
    void (*Take)(Options& o, const std::string& value, const std::string& command);
};

// The head of a refusal that names the command; a program without command words (vornex
// nodes's listing) has its own name in front of the line already.
std::string Named(const std::string& command) { return command.empty() ? std::string() : command + ": "; }

void TakeFormat(Options& o, const std::string& value, const std::string& command)
{
    RequireFormat(command, value, {"table", "csv", "tsv", "json"});
    o.Format = value;
}

// The refusal of a --fields list, naming the command.
Refusal FieldsRefusal(const std::string& command, std::string_view why)
{
    return {BadUse, Named(command) + "--fields: " + std::string(why)};
}

void TakeFields(Options& o, const std::string& list, const std::string& command)
{
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        const bool number = text::SameLetters(name, "Number");
        const Column column{number ? nullptr : FindUserField(name)};
        if (!number && (column.Field == nullptr || column.Field->Kind == FieldKind::Reserved || column.Field->Kind == FieldKind::Secret))
            throw FieldsRefusal(command, "unknown field \"" + name + "\" (vornex users set --help lists them)");
        // A column twice would give a JSON object a key twice.
        if (std::any_of(o.Fields.begin(), o.Fields.end(), [&](const Column& c) { return c.Field == column.Field; }))
            throw FieldsRefusal(command, "\"" + name + "\" is named twice");
        o.Fields.push_back(column);
        start = comma + 1;
    }
}

void TakeRaVersion(Options& o, const std::string& value, const std::string& command)
{
    if (!VersionOfName(value))
        throw Refusal{BadUse, Named(command) + "--ra-version takes 2.00, 2.50 or 2.62, not " + value};
    o.RaVersion = value;
}

void TakeFile(Options& o, const std::string& value, const std::string& command)
{
    if (value.empty())
        throw Refusal{BadUse, Named(command) + "--file needs the path of a history"};
    o.File = value;
}

// A flag's rule: it sets one member.
template <bool Options::*Flag>
void TakeFlag(Options& o, const std::string& /*value*/, const std::string& /*command*/)
{
    o.*Flag = true;
}

constexpr OptionRule kOptions[] = {
    {"--help", Option::AnyCommand, ValueForm::None, {}, TakeFlag<&Options::Help>},
    {"-h", Option::AnyCommand, ValueForm::None, {}, TakeFlag<&Options::Help>},
    {"--format", Option::Format, ValueForm::NextOrJoined, "--format needs table, csv, tsv or json", TakeFormat},
    {"--fields", Option::Fields, ValueForm::NextOrJoined, "--fields needs a list of fields, as Name,Security", TakeFields},
    // Every command reads the base: every command takes it.
    {"--ra-version", Option::AnyCommand, ValueForm::NextOrJoined, "--ra-version needs 2.00, 2.50 or 2.62", TakeRaVersion},
    {"--where", Option::Where, ValueForm::NextOrJoined, "--where needs a condition, as Security<20",
     [](Options& o, const std::string& value, const std::string&) { o.Where.push_back(value); }},
    {"--repair", Option::Repair, ValueForm::None, {}, TakeFlag<&Options::Repair>},
    {"--inactive", Option::Inactive, ValueForm::NextWord, "--inactive needs a number of days",
     [](Options& o, const std::string& value, const std::string&) { o.Inactive = value; }},
    {"--file", Option::File, ValueForm::NextOrJoined, "--file needs the path of a history", TakeFile},
    {"--svg", Option::Svg, ValueForm::NextOrJoined, "--svg needs the path of the picture to write",
     [](Options& o, const std::string& value, const std::string& command) {
         if (value.empty())
             throw Refusal{BadUse, Named(command) + "--svg needs the path of the picture to write"};
         o.Svg = value;
     }},
    {"--deleted", Option::Deleted, ValueForm::None, {}, TakeFlag<&Options::Deleted>},
    {"--handle", Option::Handle, ValueForm::None, {}, TakeFlag<&Options::Handle>},
    {"--force", Option::Force, ValueForm::None, {}, TakeFlag<&Options::Force>},
    {"--stdin", Option::Stdin, ValueForm::None, {}, TakeFlag<&Options::Stdin>},
    {"--dry-run", Option::DryRun, ValueForm::None, {}, TakeFlag<&Options::DryRun>},
    {"--rename", Option::Rename, ValueForm::None, {}, TakeFlag<&Options::Rename>},
    {"--apply", Option::Apply, ValueForm::None, {}, TakeFlag<&Options::Apply>},
    {"--expire", Option::Expire, ValueForm::None, {}, TakeFlag<&Options::Expire>},
    {"--all", Option::All, ValueForm::None, {}, TakeFlag<&Options::All>},
};

// The rule of `word`, and where its value is joined to it ("--format=json"), the value.
struct FoundOption {
    const OptionRule* Rule = nullptr;
    std::optional<std::string> Joined;
};

FoundOption FindOption(const std::string& word)
{
    for (const OptionRule& rule : kOptions) {
        if (word == rule.Name)
            return {&rule, std::nullopt};
        if (rule.Form == ValueForm::NextOrJoined && word.size() > rule.Name.size() && word.compare(0, rule.Name.size(), rule.Name) == 0 &&
            word[rule.Name.size()] == '=')
            return {&rule, word.substr(rule.Name.size() + 1)};
    }
    return {};
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args, OptionSet takes)
{
    Options o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const FoundOption found = FindOption(a);
        if (found.Rule == nullptr) {
            if (a.size() > 2 && a.rfind("--", 0) == 0)
                throw Refusal{BadUse, Named(args[0]) + "unknown option " + a + " (see --help)"};
            o.Words.push_back(a);
            continue;
        }
        const OptionRule& rule = *found.Rule;
        if (rule.Which != Option::AnyCommand && !takes.Has(rule.Which))
            throw Refusal{BadUse, Named(args[0]) + a + " is not an option of this command (see --help)"};
        std::string value;
        if (found.Joined) {
            value = *found.Joined;
        } else if (rule.Form != ValueForm::None) {
            if (i + 1 >= args.size())
                throw Refusal{BadUse, Named(args[0]) + std::string(rule.Needs)};
            value = args[++i];
        }
        rule.Take(o, value, args[0]);
    }
    return o;
}


std::vector<std::string_view> OptionNames(OptionSet takes)
{
    std::vector<std::string_view> names;
    for (const bool everywhere : {true, false})
        for (const OptionRule& rule : kOptions)
            if ((rule.Which == Option::AnyCommand) == everywhere && rule.Name.rfind("--", 0) == 0 && (everywhere || takes.Has(rule.Which)))
                names.push_back(rule.Name);
    return names;
}

void RequireFormat(const std::string& command, const std::string& value, std::initializer_list<std::string_view> takes)
{
    if (std::find(takes.begin(), takes.end(), value) != takes.end())
        return;
    std::string named;
    std::size_t left = takes.size();
    for (const std::string_view format : takes) {
        named += format;
        --left;
        named += left > 1 ? ", " : left == 1 ? " or " : "";
    }
    throw Refusal{BadUse, Named(command) + "--format takes " + named + ", not " + value};
}

std::string LookUpLogin()
{
    const passwd* login = getpwuid(getuid());
    return login != nullptr ? std::string(login->pw_name) : "uid " + std::to_string(getuid());
}

void Tool::ForEachBlock(const users::WalkBeside& beside, const std::function<void(const users::UserBlock&)>& each) const
{
    Session().Walk(0, UINT32_MAX, beside, [&](const users::UserBlock& block) {
        StopIfSignalled();
        each(block);
        return true;
    });
}

void Tool::ForEachUser(const std::function<void(std::uint32_t, const UserRecord&)>& each) const
{
    ForEachBlock({}, [&](const users::UserBlock& block) {
        for (std::uint32_t i = 0; i < block.Users.size(); ++i)
            each(block.First + i, block.Users[i]);
    });
}

namespace {

// Every file the command opens, opened for writing too or for reading only: a read-only
// mount or a base the user may only read serves a command that only reads.
void OpenFilesFor(dos::Process& process, bool writing)
{
    process.FileMode = writing ? 66 : 64;  // read/write or read access, deny-none sharing
}

// The control file read once: the base's settings, the log's LOGFILE into the door's
// settings, and the validation presets' lines into `preset_lines`, each path that holds a
// comment warned of as the door warns.
users::ControlSettings ReadToolSettings(const std::string& control_file, std::vector<setup::ControlLine>& preset_lines)
{
    return users::ReadControlSettings(control_file, [&preset_lines](const setup::ControlLine& line) {
        if (line.Keyword == "LOGFILE")
            setup::Settings().LogFile = line.Rest;
        if (line.Keyword == kPresetKeyword)
            preset_lines.push_back(line);
        if (const std::string warning = setup::PathValueWarning(line); !warning.empty())
            door::ReportToSysop(warning);
    });
}

// The log of the door (VORNEX_LOG, else LOGFILE), written as by the shell, not a node.
void StartToolLog()
{
    setup::Caller().NodeNumber = 0;
    door::ChooseDoorLog();
    door::SetLogGoesOn("the command");
}

}  // namespace

users::Session& Tool::Open(bool writing, std::string_view ra_version)
{
    pc::Machine& machine = pc::Pc();
    OpenFilesFor(machine.Proc(), writing);
    std::vector<setup::ControlLine> preset_lines;
    users::ControlSettings settings = ReadToolSettings(users::ControlFileOf(machine.Proc()), preset_lines);
    StartToolLog();
    users::Session& session = OpenSession(machine, std::move(settings), ra_version);
    // Checked by the base's own rules (its version, its telephone form) before any write.
    presets_ = CheckPresets(preset_lines, *this);
    return session;
}

users::Session& Tool::OpenSession(pc::Machine& machine, users::ControlSettings settings, std::string_view ra_version)
{
    users::SessionOptions options;
    options.Control = std::move(settings);
    options.RaVersion = ra_version;
    options.CenturiesSet = true;  // set field by field, four-digit years exactly
    options.Who = LookUpLogin();
    options.Node = 0;  // the shell, not a node
    options.Note = [](const std::string& line) { door::LogEvent(line); };
    options.Warn = [](const std::string& line) { door::ReportToSysop(line); };
    session_.reset();
    session_.emplace(machine, std::move(options), std::make_unique<users::HostJournalFiles<host::LogFile, host::LogReader>>());
    return *session_;
}

const users::Session& Tool::Session() const
{
    if (!session_)
        throw dos::Halt{255, "internal error: the user base is used before it is opened"};
    return *session_;
}

users::Session& Tool::Session()
{
    (void)std::as_const(*this).Session();
    return *session_;
}

std::uint32_t Tool::ResolveUser(const std::string& which) const
{
    const std::uint32_t count = Session().CountAll();
    // Digits alone are a record number, however many; anything else is a name.
    if (text::AllDigits(which)) {
        const std::uint64_t n = text::DecimalValue(which).value_or(UINT64_MAX);  // beyond 64 bits: past the end too
        if (which.size() > 9 || n >= count)
            throw Refusal{NotFound, "no user " + which + ": the base has records 0 to " + std::to_string(count == 0 ? 0 : count - 1)};
        return static_cast<std::uint32_t>(n);
    }
    const std::string wanted = text::UpperCase(Cp437(which));
    std::vector<std::uint32_t> found;
    ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        if (text::UpperCase(u.Name.View()) == wanted)
            found.push_back(n);
    });
    if (found.empty())
        throw Refusal{NotFound, "no user named \"" + which + "\""};
    if (found.size() > 1) {
        std::string list;
        for (const std::uint32_t n : found)
            list += (list.empty() ? "" : ", ") + std::to_string(n);
        throw Refusal{BadUse, "\"" + which + "\" is the name of users " + list + ": give the record number"};
    }
    return found.front();
}

UserRecord Tool::ReadUser(std::uint32_t n) const
{
    if (n > kMaxUsers - 1)
        throw Refusal{BadUse, "record " + std::to_string(n) + " is past the 32,767 users the editor reaches"};
    const UserRecord u = Session().Read(n);
    if (const auto damage = RecordDamage(u, kDamageTexts))
        throw Refusal{BadUse, "record " + std::to_string(n) + " is damaged (" + *damage + "); nothing was changed"};
    return u;
}

// The name stays in CP437 here, so callers pass the result through Shown before printing it.
std::string Who(std::uint32_t n, const UserRecord& u) { return "user " + std::to_string(n) + " " + text::UpperCase(u.Name.View()); }

std::vector<std::uint32_t> Tool::UsersNamed(std::string_view name, bool handle, std::uint32_t number) const
{
    const std::string wanted = text::UpperCase(name);
    std::vector<std::uint32_t> found;
    ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        if (n != number && text::UpperCase(handle ? u.Handle.View() : u.Name.View()) == wanted)
            found.push_back(n);
    });
    return found;
}

SetRules Tool::RulesOf(bool force) const { return {Session().UsPhoneFormat(), force, Session().Version(), Session().Today()}; }

std::vector<std::string> Tool::AssignFields(const std::vector<std::string>& words, std::size_t first, UserRecord& changed, bool force,
                                            std::optional<std::uint32_t> names_of) const
{
    const UserRecord before = changed;
    std::vector<std::string> problems;
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            problems.push_back("\"" + words[i] + "\" is not Field=Value");
            continue;
        }
        const std::string name = words[i].substr(0, equals);
        const UserField* field = FindUserField(name);
        if (field == nullptr) {
            problems.push_back("unknown field \"" + name + "\" (vornex users set --help lists them)");
            continue;
        }
        if (const std::string why = SetUserField(*field, Cp437(words[i].substr(equals + 1)), changed, RulesOf(force));
            !why.empty())
            problems.push_back(why);
    }
    if (names_of && !force)
        AddTakenNames(before, changed, *names_of, problems);
    return problems;
}

void Tool::AddTakenNames(const UserRecord& before, const UserRecord& changed, std::uint32_t number, std::vector<std::string>& problems) const
{
    // A name another user has (in any letter case) makes two users the BBS cannot tell
    // apart at logon.
    for (const bool handle : {false, true}) {
        const auto& now = handle ? changed.Handle : changed.Name;
        const auto& was = handle ? before.Handle : before.Name;
        if (now.Empty() || (now.View() == was.View() && number != kNewUser))
            continue;
        const std::vector<std::uint32_t> others = UsersNamed(now.View(), handle, number);
        if (!others.empty())
            problems.push_back(NameTaken(handle, others.front()));
    }
}

std::string ProblemsText(const std::vector<std::string>& problems)
{
    std::string message;
    for (const std::string& p : problems)
        message += (message.empty() ? "" : "; ") + p;
    return message + "; nothing was changed";
}

void RefuseProblems(const std::vector<std::string>& problems) { throw Refusal{BadUse, ProblemsText(problems)}; }

std::string Tool::NameTaken(bool handle, std::uint32_t other) const
{
    const UserRecord holder = Session().Read(other);
    return std::string(handle ? "Handle" : "Name") + ": user " + std::to_string(other) + " has the " + (handle ? "handle" : "name") + " \"" +
           Shown(handle ? holder.Handle.View() : holder.Name.View()) + "\"; --force allows a second";
}

void Tool::RefuseOnLine(std::uint32_t n, const UserRecord& u, bool force) const
{
    if (!force && !u.Name.Empty() && Session().IsOnLine(u.Name.View()))
        throw Refusal{AccessDenied, Shown(Who(n, u)) + " is on line now; --force changes the record anyway"};
}

// Taking the signal clears it. SIGINT is 2, so it ends with code 130; SIGTERM, 15, gives 143.
void StopIfSignalled()
{
    if (const int sig = host::TakePendingSignal(); sig != 0)
        throw dos::Halt{128 + sig, "Stopped by " + host::SignalName(sig), "signal " + host::SignalName(sig)};
}

void Tool::MendBeforeWriting(std::uint32_t n)
{
    const std::vector<std::string> repairs = Session().MendIndexAndExtOf(n);
    if (!repairs.empty())
        door::OpenDoorLog();
    for (const std::string& repair : repairs)
        door::LogEvent(repair);
}

std::vector<Condition> Tool::WhereOf(const Options& o) const
{
    std::vector<Condition> conditions;
    for (const std::string& expression : o.Where)
        conditions.push_back(ParseCondition(expression, Session().Version(), Session().Today()));
    return conditions;
}

std::string ProgramLogPrefix(std::string_view program, std::string_view login, std::string_view command)
{
    return std::string(program) + " " + std::string(command) + " by " + std::string(login) + ": ";
}

std::string ToolLogPrefix(std::string_view login, std::string_view command) { return ProgramLogPrefix("vornex users", login, command); }

// The login was looked up once a run, when the base was opened: /etc/passwd read at every
// save of a bulk write would cost more than the save.
std::string Tool::LogPrefix(std::string_view command) const { return ToolLogPrefix(Session().Who(), command); }

void Tool::TellSaved(std::uint32_t n, const UserRecord& was, const UserRecord& written, const std::vector<const UserField*>& conflicts, const Io& io,
                     std::string_view said) const
{
    PutLine(io.Out, LogSaved(n, was, written, conflicts, io.Command, said));
}

std::string Tool::LogSaved(std::uint32_t n, const UserRecord& was, const UserRecord& written, const std::vector<const UserField*>& conflicts,
                           std::string_view command, std::string_view said) const
{
    // The log names the command, who ran it, the user as stored, and the values the save
    // went over, as the history does: where another writer changed a field too, its value.
    std::string changes = DescribeChanges(was, written);
    if (changes.empty())
        changes = "nothing changed";
    door::OpenDoorLog();
    const std::string prefix = LogPrefix(command);
    const std::string who = "user " + std::to_string(n) + " " + std::string(written.Name.View());
    door::LogEvent(prefix + "saved " + who + ": " + changes);
    for (const UserField* field : conflicts)
        door::LogEvent(prefix + who + ": " + std::string(field->Name) + " was changed by another writer too; this value stands");
    return Shown(std::string(said) + Who(n, written) + ": " + changes);
}

void Tool::Save(std::uint32_t n, const UserRecord& opened, const UserRecord& edited, const Io& io, std::string_view said)
{
    StopIfSignalled();
    MendBeforeWriting(n);
    std::vector<const UserField*> conflicts;
    UserRecord was{};
    const UserRecord written = Session().SaveEdit(n, opened, edited, UserExtRecord{}, io.Command, &conflicts, &was);
    TellSaved(n, was, written, conflicts, io, said);
}

}  // namespace cli
