// set, passwd and add: the commands that change one user.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "cli/filter.h"
#include "cli/output.h"
#include "cli/tool.h"
#include "cli/user_json.h"
#include "dos/dosfile.h"
#include "editor/user_base.h"
#include "text/text.h"
#include "users/field_set.h"
#include "users/user_fields.h"
#include "door/log.h"
#include "host/signals.h"

namespace cli {

namespace {

// set --where: every matching user, each by its own merged save; every change is checked
// before the first is written.
int SetWhere(const Options& o, const Io& io)
{
    // With --where no word names a user, so one word is enough here and every word is an
    // assignment, where plain set needs two.
    if (o.Words.empty())
        throw Refusal{BadUse, "set --where takes at least one Field=Value (see --help)"};
    // A dry run passes false where the commands that save pass true.
    OpenUserBase(!o.DryRun, o.RaVersion);
    const std::vector<Condition> where = WhereOf(o);
    // Taken once, so every user is compared against the same day even if midnight passes during
    // the run.
    const Today today = HostToday();
    // Only numbers are collected during the scan, and saving starts after it. With `--where
    // Security=10 Security=20` the set of users is thus settled before any save changes the field
    // it was picked by.
    std::vector<std::uint32_t> matching;
    ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        if (MatchesAll(where, u, Editor().Version, today))
            matching.push_back(n);
    });
    // The conditions are put back together as they were typed, so two of them give " --where 'A=1'
    // --where 'B=2'".
    std::string condition;
    for (const std::string& w : o.Where)
        condition += " --where '" + w + "'";
    const std::string command = "set" + condition;
    // The same streams under a longer command name, so a save is recorded with the conditions that
    // picked its user and not just as "set".
    const Io logged{io.Out, io.Err, command};
    // First every change is worked out: a bad value stops the run before anything is written.
    std::vector<std::uint32_t> on_line;
    for (const std::uint32_t n : matching) {
        const UserRecord opened = ReadUser(n);
        // A scratch copy, dropped at the end of each turn: this pass is run for the refusals
        // ApplyAssignments may throw.
        UserRecord edited = opened;
        ApplyAssignments(o.Words, 0, edited, n, o.Force);
        // With --force nobody is looked up and the list stays empty. A record with a blank name is
        // not looked up either, as there is no name to search for.
        if (!o.Force && !opened.Name.Empty() && IsUserOnLine(opened.Name.View()))
            on_line.push_back(n);
    }
    std::size_t changed = 0;
    for (const std::uint32_t n : matching) {
        if (std::find(on_line.begin(), on_line.end(), n) != on_line.end()) {
            (void)std::fprintf(io.Err, "vornex users: %s is on line now: skipped (--force changes it anyway); the command goes on\n",
                               Shown(Who(n, EditorUserBase().Read(n))).c_str());
            continue;
        }
        // Read again and not kept from the first pass, so the change is worked out against the
        // record as it is now, after the saves made before it.
        const UserRecord opened = ReadUser(n);
        UserRecord edited = opened;
        ApplyAssignments(o.Words, 0, edited, n, o.Force);
        // Compares the whole record byte by byte. A user who already has every value asked for is
        // neither saved nor counted.
        if (std::memcmp(&opened, &edited, sizeof opened) == 0)
            continue;
        // Counted in a dry run too, so both runs share the summary: "1 user would change" or "3
        // users changed, 2 on line skipped".
        ++changed;
        if (o.DryRun)
            PutLine(io.Out, Shown(Who(n, opened) + ": " + DescribeChanges(opened, edited)));
        else
            Save(n, opened, edited, logged, "");
    }
    PutLine(io.Out, std::to_string(changed) + (changed == 1 ? " user " : " users ") + (o.DryRun ? "would change" : "changed") +
                        (on_line.empty() ? "" : ", " + std::to_string(on_line.size()) + " on line skipped"));
    // Success also when no user matched; the summary then says 0 users.
    return Done;
}

}  // namespace

int Set(const Options& o, const Io& io)
{
    // Has to come first: under --where the first word is an assignment, and the code below would
    // take it for a user.
    if (!o.Where.empty())
        return SetWhere(o, io);
    if (o.DryRun)
        throw Refusal{BadUse, "set: --dry-run goes with --where (see --help)"};
    if (o.Words.size() < 2)
        throw Refusal{BadUse, "set takes N or NAME and at least one Field=Value (see --help)"};
    OpenUserBase(true, o.RaVersion);
    const std::uint32_t n = ResolveUser(o.Words[0]);
    const UserRecord opened = ReadUser(n);
    UserRecord edited = opened;
    // Starts at index 1, since word 0 is the user. It runs before the on-line test, so a bad value
    // is reported first.
    ApplyAssignments(o.Words, 1, edited, n, o.Force);
    RefuseOnLine(n, opened, o.Force);
    // No save is made when nothing differs, so a script may repeat the same set without adding
    // saves.
    if (std::memcmp(&opened, &edited, sizeof opened) == 0) {
        PutLine(io.Out, Shown(Who(n, opened)) + ": nothing to change");
        return Done;
    }
    Save(n, opened, edited, io);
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

// The new password: one line of stdin, or asked twice at the terminal.
std::string ReadSecret(bool from_stdin, const std::string& prompt)
{
    if (from_stdin) {
        std::string line = ReadStdinSecret();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    // Opened by name, so the question reaches the user even when stdin or stdout is redirected.
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        throw Refusal{BadUse, "passwd: no terminal to read the password from; use --stdin"};
    std::string first, second;
    try {
        first = ReadTerminalSecret(tty, prompt);
        second = ReadTerminalSecret(tty, "Again, to be sure: ");
    } catch (...) {
        // The descriptor has no owner that would close it when a signal or a closed terminal
        // throws.
        close(tty);
        throw;
    }
    close(tty);
    // Compared before the second copy is overwritten; the first is overwritten only when they
    // differ, as it is the result otherwise.
    const bool same = first == second;
    std::fill(second.begin(), second.end(), '\0');
    if (!same) {
        std::fill(first.begin(), first.end(), '\0');
        throw Refusal{BadUse, "passwd: the two passwords differ; nothing was changed"};
    }
    return first;
}

}  // namespace

int Passwd(const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "passwd takes one N or NAME (see --help)"};
    OpenUserBase(true, o.RaVersion);
    const std::uint32_t n = ResolveUser(o.Words[0]);
    const UserRecord opened = ReadUser(n);
    // Refused before the prompt, so nobody types a password twice for nothing.
    RefuseOnLine(n, opened, o.Force);
    std::string password = Cp437(ReadSecret(o.Stdin, "New password for " + Shown(Who(n, opened)) + ": "));
    if (password.empty())
        throw Refusal{BadUse, "passwd: an empty password changes nothing"};
    // Measured after Cp437, so the limit applies to the text as it will be stored. It depends on
    // the version of the base.
    if (const auto most = static_cast<std::size_t>(PasswordLength(Editor().Version)); password.size() > most) {
        std::fill(password.begin(), password.end(), '\0');
        throw Refusal{BadUse, "passwd: at most " + std::to_string(most) + " characters, as the edit screen takes on a RemoteAccess " +
                                  std::string(VersionName(Editor().Version)) + " base; nothing was changed"};
    }
    UserRecord edited = opened;
    SetPassword(edited, password, Editor().Version, Editor().Config);
    // Overwritten before Save, which needs only the two records.
    std::fill(password.begin(), password.end(), '\0');
    Save(n, opened, edited, io);
    return Done;
}

int Add(const Options& o, const Io& io)
{
    if (o.Words.empty())
        throw Refusal{BadUse, "add takes the new user's NAME (see --help)"};
    OpenUserBase(true, o.RaVersion);
    const std::uint32_t count = CountAllUserRecords();
    // The count is also the new user's number, as records count from 0: in a base of 5 the new one
    // is number 5. This test has to precede the casts to 16 bits below.
    if (count >= kMaxUsers)
        throw Refusal{BadUse, "The user base is full (32,767 users)."};
    InitNewUser(static_cast<std::int16_t>(count));
    Editor().CurrentUserNumber = static_cast<std::int16_t>(count);
    UserRecord user = Editor().CurrentUser;
    // The first element only fills index 0, which ApplyAssignments is told to skip. The name goes
    // in as an ordinary assignment and so meets the same rules as in set.
    std::vector<std::string> assignments = {"add", "Name=" + o.Words[0]};
    assignments.insert(assignments.end(), o.Words.begin() + 1, o.Words.end());
    ApplyAssignments(assignments, 1, user, kNewUser, o.Force);
    // AppendUser takes no argument, so the finished record, the name of who saves and the command
    // have to be in Editor() before it is called.
    Editor().CurrentUser = user;
    RepairBeforeWriting();
    Editor().SaveWho = Login();
    Editor().SaveCommand = "add";
    const std::int32_t n = AppendUser();
    // The base may have filled up since the count above, so the result is tested again.
    if (n < 0)
        throw Refusal{BadUse, "The user base is full (32,767 users)."};
    door::OpenDoorLog();
    // Logged only once the record is in, with the number AppendUser gave and not the earlier
    // count.
    door::LogEvent(ToolLogPrefix(io.Command) + "added user " + std::to_string(n) + " " + std::string(Editor().CurrentUser.Name.View()));
    PutLine(io.Out, "added " + Shown(Who(static_cast<std::uint32_t>(n), Editor().CurrentUser)));
    return Done;
}

}  // namespace cli
