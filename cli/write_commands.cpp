// set, passwd and add: the commands that change one user.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "cli/output.h"
#include "cli/tool.h"
#include "cli/user_json.h"
#include "dos/dosfile.h"
#include "editor/user_base.h"
#include "text/text.h"
#include "users/field_set.h"
#include "users/user_fields.h"
#include "door/log.h"

namespace cli {

int Set(const Options& o, const Io& io)
{
    if (o.Words.size() < 2)
        throw Refusal{BadUse, "set takes N or NAME and at least one Field=Value (see --help)"};
    OpenUserBase(true);
    const std::uint32_t n = ResolveUser(o.Words[0]);
    const UserRecord opened = ReadUser(n);
    UserRecord edited = opened;
    ApplyAssignments(o.Words, 1, edited);
    RefuseOnLine(n, opened, o.Force);
    if (std::memcmp(&opened, &edited, sizeof opened) == 0) {
        PutLine(io.Out, Utf8(Who(n, opened)) + ": nothing to change");
        return Done;
    }
    Save(n, opened, edited, io.Out);
    return Done;
}

namespace {

std::string ReadSecret(bool from_stdin, const std::string& prompt)
{
    std::string line;
    if (from_stdin) {
        for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';)
            line += static_cast<char>(c);
    } else {
        const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty < 0)
            throw Refusal{BadUse, "passwd: no terminal to read the password from; use --stdin"};
        termios saved{};
        const bool terminal = tcgetattr(tty, &saved) == 0;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (terminal)
            tcsetattr(tty, TCSAFLUSH, &quiet);
        (void)!write(tty, prompt.data(), prompt.size());
        char c = 0;
        while (read(tty, &c, 1) == 1 && c != '\n')
            line += c;
        (void)!write(tty, "\n", 1);
        if (terminal)
            tcsetattr(tty, TCSAFLUSH, &saved);
        close(tty);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

int Passwd(const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "passwd takes one N or NAME (see --help)"};
    OpenUserBase(true);
    const std::uint32_t n = ResolveUser(o.Words[0]);
    const UserRecord opened = ReadUser(n);
    RefuseOnLine(n, opened, o.Force);
    std::string password = Cp437(ReadSecret(o.Stdin, "New password for " + Utf8(Who(n, opened)) + ": "));
    if (password.empty())
        throw Refusal{BadUse, "passwd: an empty password changes nothing"};
    password.resize(std::min<std::size_t>(password.size(), 25));
    UserRecord edited = opened;
    edited.PasswordCrc = UserNameCrc(password);
    std::fill(password.begin(), password.end(), '\0');
    Save(n, opened, edited, io.Out);
    return Done;
}

int Add(const Options& o, const Io& io)
{
    if (o.Words.empty())
        throw Refusal{BadUse, "add takes the new user's NAME (see --help)"};
    OpenUserBase(true);
    const std::uint32_t count = CountAllUserRecords();
    if (count >= kMaxUsers)
        throw Refusal{BadUse, "The user base is full (32,767 users)."};
    InitNewUser(static_cast<std::int16_t>(count));
    Editor.CurrentUserNumber = static_cast<std::int16_t>(count);
    UserRecord user = Editor.CurrentUser;
    std::vector<std::string> assignments = {"add", "Name=" + o.Words[0]};
    assignments.insert(assignments.end(), o.Words.begin() + 1, o.Words.end());
    ApplyAssignments(assignments, 1, user);
    Editor.CurrentUser = user;
    RepairBeforeWriting();
    const std::int32_t n = AppendUser();
    if (n < 0)
        throw Refusal{BadUse, "The user base is full (32,767 users)."};
    door::OpenDoorLog();
    door::LogEvent("added user " + std::to_string(n) + " " + text::UpperCase(Editor.CurrentUser.Name.View()));
    PutLine(io.Out, "added " + Utf8(Who(static_cast<std::uint32_t>(n), Editor.CurrentUser)));
    return Done;
}

}  // namespace cli
