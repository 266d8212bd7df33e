// set, passwd and add: the commands that change one user.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "cli/bulk.h"
#include "cli/set_bulk.h"
#include "cli/filter.h"
#include "cli/output.h"
#include "cli/tool.h"
#include "cli/user_json.h"
#include "dos/dosfile.h"
#include "text/text.h"
#include "users/board_rules.h"
#include "users/field_set.h"
#include "users/user_fields.h"
#include "door/log.h"
#include "host/log_file.h"
#include "host/signals.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// The Name and the Handle a change gives every user it changes, as a name check compares
// them (upper case); empty where it gives none.
struct GivenNames {
    std::string Name, Handle;
};

GivenNames NamesGiven(const Tool& tool, const std::vector<std::string>& words, bool force)
{
    GivenNames given;
    for (const std::string& word : words) {
        const std::size_t equals = word.find('=');
        const UserField* field = equals == std::string::npos ? nullptr : FindUserField(word.substr(0, equals));
        if (field == nullptr || (field->Name != "Name" && field->Name != "Handle"))
            continue;
        // The value as it lands in any record: a bad one is refused with its user below.
        UserRecord blank{};
        if (!SetUserField(*field, Cp437(word.substr(equals + 1)), blank, tool.RulesOf(force)).empty())
            continue;
        (field->Name == "Name" ? given.Name : given.Handle) = text::UpperCase(field->Name == "Name" ? blank.Name.View() : blank.Handle.View());
    }
    return given;
}

// The users who would have the name (or handle) a bulk change gives: those not chosen who
// have it now, and every chosen one. Several chosen users given one name is refused even
// with `force` (a name is one user's: --force allows a second, never a crowd); one who
// would share it with a user not chosen is refused without `force`. Both before the first
// write.
void RefuseSharedName(const Tool& tool, bool handle, const std::string& given, const std::vector<std::uint32_t>& holders, const std::vector<std::uint32_t>& chosen,
                      bool renames, bool force)
{
    if (!renames)
        return;
    if (chosen.size() > 1)
        RefuseProblems({std::string(handle ? "Handle" : "Name") + ": the " + std::to_string(chosen.size()) + " users chosen would all have the " +
                        (handle ? "handle" : "name") + " \"" + Shown(given) + "\"; set it one user at a time"});
    if (force)
        return;
    for (const std::uint32_t n : holders)
        if (!std::binary_search(chosen.begin(), chosen.end(), n))
            RefuseProblems({tool.NameTaken(handle, n)});
}

// The users a set --where changes, worked out before the first is written: the changed
// ones and the damaged ones it names; a change that cannot hold for all is refused here,
// the names it gives checked against one walk of the base's names.
struct SetWherePlan {
    std::vector<std::uint32_t> Chosen, Damaged;
    ChosenNames Names;  // of both
};

SetWherePlan PlanSetWhere(Tool& tool, const Options& o, const std::function<bool(std::uint32_t, const UserRecord&)>& picked)
{
    const GivenNames given = NamesGiven(tool, o.Words, o.Force);
    SetWherePlan plan;
    std::vector<std::uint32_t> name_holders, handle_holders;
    bool renames = false, rehandles = false;
    std::string problem;
    tool.ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        if (!given.Name.empty() && text::UpperCase(u.Name.View()) == given.Name)
            name_holders.push_back(n);
        if (!given.Handle.empty() && text::UpperCase(u.Handle.View()) == given.Handle)
            handle_holders.push_back(n);
        if (!picked(n, u))
            return;
        plan.Names.emplace(n, u.Name.View());
        if (RecordDamage(u, kDamageTexts)) {
            plan.Damaged.push_back(n);
            return;
        }
        UserRecord edited = u;
        if (const std::vector<std::string> problems = tool.AssignFields(o.Words, 0, edited, o.Force, std::nullopt); !problems.empty() && problem.empty()) {
            problem = Who(n, u) + ": " + ProblemsText(problems);
        }
        if (std::memcmp(&u, &edited, sizeof u) == 0)
            return;
        plan.Chosen.push_back(n);
        renames = renames || edited.Name.View() != u.Name.View();
        rehandles = rehandles || edited.Handle.View() != u.Handle.View();
    });
    if (!problem.empty())
        throw Refusal{BadUse, Shown(problem)};
    if (!given.Name.empty())
        RefuseSharedName(tool, false, given.Name, name_holders, plan.Chosen, renames, o.Force);
    if (!given.Handle.empty())
        RefuseSharedName(tool, true, given.Handle, handle_holders, plan.Chosen, rehandles, o.Force);
    return plan;
}

}  // namespace

SetChoice WhereChoice(const Tool& tool, const Options& o, const std::string& command)
{
    const std::vector<Condition> where = tool.WhereOf(o);
    const Today today = tool.Session().Today();
    const RaVersion version = tool.Session().Version();
    SetChoice choice;
    choice.Command = command;
    for (const std::string& w : o.Where)
        choice.Command += " --where '" + w + "'";
    const bool deleted = o.Deleted;
    choice.Picked = [=](std::uint32_t, const UserRecord& u) { return (deleted || (u.Attribute & attr1::Deleted) == 0) && MatchesAll(where, u, version, today); };
    choice.Still = [=, texts = o.Where](const UserRecord& now) -> std::string {
        if (!deleted && (now.Attribute & attr1::Deleted) != 0)
            return "Deleted is now yes";
        for (std::size_t i = 0; i < where.size(); ++i)
            if (!Matches(where[i], now, version, today))
                return "--where '" + texts[i] + "' no longer holds (" + std::string(where[i].Field->Name) + " is now \"" +
                       FieldText(*where[i].Field, now) + "\")";
        return {};
    };
    return choice;
}

// The users `choice` picks (the users list --where shows, deleted ones with --deleted, for
// set), each by its own checked save of the change planned for it.
int SetChosen(Tool& tool, const Options& o, const Io& io, const SetChoice& choice, std::string_view name)
{
    SetWherePlan plan = PlanSetWhere(tool, o, choice.Picked);
    const Io logged{io.Out, io.Err, choice.Command};
    std::vector<std::uint32_t> all = std::move(plan.Chosen);
    all.insert(all.end(), plan.Damaged.begin(), plan.Damaged.end());
    std::sort(all.begin(), all.end());
    const OnLineCheck on_line(tool, o.DryRun);
    BulkWrite bulk(tool, logged, name, o.DryRun ? "would change" : "changed", all);
    // What chose the user, asked again of the record under its locks.
    const users::StillChosen still = [&](const UserRecord& now) -> std::string {
        if (std::string why = choice.Still(now); !why.empty())
            return why;
        return on_line.Skip(now, o.Force);
    };
    bulk.RunChosen([&](std::uint32_t n, const UserRecord& u) {
        UserRecord edited = u;
        if (const std::vector<std::string> problems = tool.AssignFields(o.Words, 0, edited, o.Force, std::nullopt); !problems.empty()) {
            bulk.Skip(n, u, problems.front(), true);
            return;
        }
        if (o.DryRun) {
            if (const std::string why = still(u); !why.empty())
                bulk.Skip(n, u, why, false);
            else
                bulk.Would(Shown(Who(n, u) + ": " + DescribeChanges(u, edited)));
            return;
        }
        bulk.Save(n, u, edited, still, "");
    });
    if (!o.DryRun)
        bulk.SkipUnreached(plan.Names);
    return bulk.Finish();
}

namespace {

// set --where: every user the --where picks.
int SetWhere(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.empty())
        throw Refusal{BadUse, "set --where takes at least one Field=Value (see --help)"};
    tool.Open(!o.DryRun, o.RaVersion);
    return SetChosen(tool, o, io, WhereChoice(tool, o, "set"), "set");
}

}  // namespace

int Set(Tool& tool, const Options& o, const Io& io)
{
    if (!o.Where.empty())
        return SetWhere(tool, o, io);
    if (o.DryRun)
        throw Refusal{BadUse, "set: --dry-run goes with --where (see --help)"};
    if (o.Words.size() < 2)
        throw Refusal{BadUse, "set takes N or NAME and at least one Field=Value (see --help)"};
    tool.Open(true, o.RaVersion);
    const std::uint32_t n = tool.ResolveUser(o.Words[0]);
    const UserRecord opened = tool.ReadUser(n);
    UserRecord edited = opened;
    if (const std::vector<std::string> problems = tool.AssignFields(o.Words, 1, edited, o.Force, n); !problems.empty())
        RefuseProblems(problems);
    tool.RefuseOnLine(n, opened, o.Force);
    if (std::memcmp(&opened, &edited, sizeof opened) == 0) {
        PutLine(io.Out, Shown(Who(n, opened)) + ": nothing to change");
        return Done;
    }
    tool.Save(n, opened, edited, io);
    return Done;
}

namespace {

// One line from stdin, at most kSecretMax bytes: a longer one, or one cut by a signal, is
// refused and nothing of it is kept.
constexpr std::size_t kSecretMax = 1024;

std::string ReadStdinSecret()
{
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';) {
        // Tested before the byte is added: 1,024 bytes are accepted and the 1,025th is refused.
        if (line.size() >= kSecretMax) {
            std::fill(line.begin(), line.end(), '\0');
            throw Refusal{BadUse, "passwd: the line on stdin is longer than 1 KB; nothing was changed"};
        }
        line += static_cast<char>(c);
    }
    StopIfSignalled();  // a line cut by a signal is not a password
    // End of input ends the line as a line break does, so `printf` without one works. A carriage
    // return is still on it; ReadSecret takes it off.
    return line;
}

// One answer from the terminal without echo.
std::string ReadTerminalSecret(int tty, const std::string& prompt)
{
    termios saved{};
    // When the settings cannot be read they are not changed either, here or at the end.
    const bool terminal = tcgetattr(tty, &saved) == 0;
    termios quiet = saved;
    // Only the echo is turned off; line editing stays as it was, so backspace still works while
    // typing.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (terminal)
        tcsetattr(tty, TCSAFLUSH, &quiet);
    (void)!write(tty, prompt.data(), prompt.size());
    std::string line;
    char c = 0;
    bool whole = false;
    // Goes on after a read interrupted by a signal that left nothing pending. End of input,
    // another error or a pending signal ends the loop with `whole` still false.
    for (ssize_t got; (got = read(tty, &c, 1)) == 1 || (got < 0 && errno == EINTR && !host::SignalPending());) {
        if (got != 1)
            continue;
        if (c == '\n') {
            whole = true;
            break;
        }
        // Bytes over the limit are dropped, but reading goes on to the end of the line.
        if (line.size() < kSecretMax)
            line += c;
    }
    (void)!write(tty, "\n", 1);
    // The echo must be back before the two checks below, as both may leave by an exception and the
    // shell would be left without echo.
    if (terminal)
        tcsetattr(tty, TCSAFLUSH, &saved);
    StopIfSignalled();
    if (!whole)
        throw Refusal{BadUse, "passwd: the terminal closed before the password was whole; nothing was changed"};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The new password: one line of stdin, or asked twice at the terminal; `check` refuses an
// unfit one as soon as it is read, before the terminal asks for it again.
std::string ReadSecret(bool from_stdin, const std::string& prompt, const std::function<void(const std::string&)>& check)
{
    if (from_stdin) {
        std::string line = ReadStdinSecret();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        try {
            check(line);
        } catch (...) {
            std::fill(line.begin(), line.end(), '\0');
            throw;
        }
        return line;
    }
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        throw Refusal{BadUse, "passwd: no terminal to read the password from; use --stdin"};
    std::string first, second;
    try {
        first = ReadTerminalSecret(tty, prompt);
        check(first);
        second = ReadTerminalSecret(tty, "Again, to be sure: ");
    } catch (...) {
        std::fill(first.begin(), first.end(), '\0');
        close(tty);
        throw;
    }
    close(tty);
    const bool same = first == second;
    std::fill(second.begin(), second.end(), '\0');
    if (!same) {
        std::fill(first.begin(), first.end(), '\0');
        throw Refusal{BadUse, "passwd: the two passwords differ; nothing was changed"};
    }
    return first;
}

}  // namespace

namespace {

// A new password (CP437) the board cannot take is wiped and refused with one line: empty,
// holding a control byte, longer than the version holds, or (unless `force`) shorter than
// the board asks.
void RefuseUnfitPassword(std::string& password, const Tool& tool, bool force)
{
    const auto refuse = [&password](const std::string& why) {
        std::fill(password.begin(), password.end(), '\0');
        throw Refusal{BadUse, why};
    };
    if (password.empty())
        refuse("passwd: an empty password changes nothing");
    // A control byte cannot be typed at a BBS's logon prompt: such a password locks the user out.
    if (const auto control = std::find_if(password.begin(), password.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
        control != password.end())
        refuse("passwd: the password holds the control byte " + host::LogSafe(std::string(1, *control)) + "; nothing was changed");
    const RaVersion version = tool.Session().Version();
    if (const auto most = static_cast<std::size_t>(PasswordLength(version)); password.size() > most)
        refuse("passwd: at most " + std::to_string(most) + " characters, as the edit screen takes on a RemoteAccess " + std::string(VersionName(version)) +
               " base; nothing was changed");
    // The board's own minimum, which its logon asks of a new password too.
    if (const std::string short_one = PasswordTooShort(tool.Session().Config(), version, password.size()); !short_one.empty() && !force)
        refuse("passwd: " + short_one + "; --force takes a shorter one; nothing was changed");
}

// passwd --expire: the calls since the last change set to CONFIG.RA's PwdExpiry, so that the
// BBS asks the user for a new password at the next call.
int ExpirePassword(Tool& tool, std::uint32_t n, const UserRecord& opened, const Io& io)
{
    const Expiry expiry = PasswordExpiry(tool.Session().Config());
    if (!expiry.Possible)
        throw Refusal{BadUse, "passwd: --expire: " + expiry.Why + "; nothing was changed"};
    UserRecord edited = opened;
    edited.LastPasswordChange = expiry.Calls;
    if (edited.LastPasswordChange == opened.LastPasswordChange) {
        PutLine(io.Out, Shown(Who(n, opened)) + ": nothing to change");
        return Done;
    }
    tool.Save(n, opened, edited, io);
    return Done;
}

}  // namespace

int Passwd(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "passwd takes one N or NAME (see --help)"};
    if (o.Expire && o.Stdin)
        throw Refusal{BadUse, "passwd: --expire reads no password: it goes without --stdin"};
    tool.Open(true, o.RaVersion);
    const std::uint32_t n = tool.ResolveUser(o.Words[0]);
    const UserRecord opened = tool.ReadUser(n);
    tool.RefuseOnLine(n, opened, o.Force);
    if (o.Expire)
        return ExpirePassword(tool, n, opened, io);
    const auto fit = [&](const std::string& typed) {
        std::string password = Cp437(typed);
        RefuseUnfitPassword(password, tool, o.Force);
        std::fill(password.begin(), password.end(), '\0');
    };
    std::string password = Cp437(ReadSecret(o.Stdin, "New password for " + Shown(Who(n, opened)) + ": ", fit));
    UserRecord edited = opened;
    SetPassword(edited, password, tool.Session().Version(), tool.Session().Config());
    std::fill(password.begin(), password.end(), '\0');
    tool.Save(n, opened, edited, io);
    return Done;
}

int Add(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.empty())
        throw Refusal{BadUse, "add takes the new user's NAME (see --help)"};
    tool.Open(true, o.RaVersion);
    const std::uint32_t count = tool.Session().CountAll();
    if (count >= kMaxUsers)
        throw Refusal{BadUse, std::string(users::kUserBaseFull)};
    if (const std::optional<TornRecord> torn = tool.Session().Files().Torn())
        throw Refusal{BadUse, TornRecordRefusal(*torn) + "; nothing was written"};
    const auto number = static_cast<std::int32_t>(count);
    const UserRecord started = tool.Session().NewUser(number);
    UserRecord user = started;
    std::vector<std::string> assignments = {"add", "Name=" + o.Words[0]};
    assignments.insert(assignments.end(), o.Words.begin() + 1, o.Words.end());
    if (const std::vector<std::string> problems = tool.AssignFields(assignments, 1, user, o.Force, kNewUser); !problems.empty())
        RefuseProblems(problems);
    const std::int32_t n = tool.Session().AppendEdit(started, user, number, "add");
    if (n == kTornLastRecord)
        throw Refusal{BadUse, TornRecordRefusal(tool.Session().Files().Torn().value_or(TornRecord{count, 0})) + "; nothing was written"};
    if (n < 0)
        throw Refusal{BadUse, std::string(users::kUserBaseFull)};
    door::OpenDoorLog();
    door::LogEvent(tool.LogPrefix(io.Command) + "added user " + std::to_string(n) + " " + std::string(user.Name.View()));
    PutLine(io.Out, "added " + Shown(Who(static_cast<std::uint32_t>(n), user)));
    return Done;
}

}  // namespace cli
