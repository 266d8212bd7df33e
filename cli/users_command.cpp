#include "cli/users_command.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include "door/log.h"
#include "editor/editor_state.h"
#include "users/field_set.h"
#include "editor/screens.h"
#include "editor/startup.h"
#include "users/user_fields.h"
#include "cli/user_json.h"
#include "editor/user_base.h"
#include "dos/dosfile.h"
#include "pc/machine.h"
#include "dos/textfile.h"
#include "host/lines/utf8_codec.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "text/text.h"

namespace cli {

using namespace editor;

namespace {

using namespace users_exit;

// A problem that ends the command: its exit code and one line for the sysop.
struct Refusal {
    int Code;
    std::string Message;
};

constexpr std::string_view kUsage =
    "Usage: vornex users COMMAND ...\n"
    "The RemoteAccess user base from the shell; CONFIG.RA is found as the door finds it\n"
    "(the current folder, then RA, with the VORNEX_DRIVE_<letter> mapping).\n"
    "\n"
    "  list [--format table|csv|json] [--deleted]   every user (deleted ones with --deleted)\n"
    "  show N|NAME [--format json]                   every field of one user\n"
    "  find TEXT [--handle] [--format ...] [--deleted]   users whose name (or handle) holds TEXT\n"
    "  set N|NAME Field=Value ... [--force]          change fields, by the edit screen's rules\n"
    "  passwd N|NAME [--stdin]                       a new password, read without echo\n"
    "  add NAME [Field=Value ...]                    a new user with CONFIG.RA's defaults\n"
    "  export                                        the whole base as JSON\n"
    "  import FILE --dry-run|--apply [--force]       set what differs from an export\n"
    "\n"
    "N is a record number, NAME a user's name in any letter case. `vornex users COMMAND --help`\n"
    "tells more. Exit codes: 0 done, 1 bad use, 2 user or file not found, 5 access denied\n"
    "(a user on line, a file not writable), 33 a record locked by another program, 74 the\n"
    "output could not be written (a full disk); a closed pipe ends the command quietly.\n";

constexpr std::string_view kSetHelp =
    "Usage: vornex users set N|NAME Field=Value ... [--force]\n"
    "Fields by their record names (or edit-screen labels), in any letter case. Each value is\n"
    "checked and stored as its edit-screen prompt stores an answer: numbers by the number rule\n"
    "(decimal or $hex) into the field's width, texts as typed keys and cut to the prompt's\n"
    "length, dates (12-25-26) and times (23:59) whole or refused, flag sets as eight X or -\n"
    "(FlagsA=X-X-----), bits yes or no (Deleted=yes), Sex Male/Female/UnKnown, DateFormat\n"
    "1 to 4. The save locks the record and merges onto it as it is on disk, as the door does.\n"
    "A user on line is refused unless --force. The password: vornex users passwd.\n"
    "Fields: ";

std::string Utf8(std::string_view cp437) { return host::Utf8Codec::Encode(cp437); }
std::string Cp437(std::string_view utf8)
{
    host::Utf8Codec codec;
    return codec.Decode(utf8);
}

// The first text field whose length byte claims more than the field holds, or nothing.
std::optional<std::string> Damage(const UserRecord& u)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&u);
    for (const UserField& f : UserFields()) {
        const bool text = f.Kind == FieldKind::Text || f.Kind == FieldKind::Date || f.Kind == FieldKind::Time || f.Kind == FieldKind::Phone;
        if (text && bytes[f.Offset] > f.Size - 1)
            return std::string(f.Name) + " has length " + std::to_string(bytes[f.Offset]) + ", more than its " + std::to_string(f.Size - 1);
    }
    return std::nullopt;
}

// Reads USERS.BBS in blocks, for the commands that look at every user.
void ForEachUser(const std::function<void(std::uint32_t, const UserRecord&)>& each)
{
    dos::DosFile users;
    users.Open(Editor.UserFilePath.View(), kUserRecordSize);
    std::vector<UserRecord> block(256);
    for (std::uint32_t first = 0;; first += static_cast<std::uint32_t>(block.size())) {
        const std::uint32_t got = users.ReadRecords(first, std::span(reinterpret_cast<std::uint8_t*>(block.data()), block.size() * sizeof(UserRecord)));
        for (std::uint32_t i = 0; i < got; ++i)
            each(first + i, block[i]);
        if (got < block.size())
            break;
    }
    users.Close();
}

// The output could not be written (a full disk, a closed pipe): the command stops.
struct WriteFailed {
    int Error;
};

// Every write of the output is checked: a script must see a cut export fail.
void Put(std::FILE* out, std::string_view text)
{
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
        throw WriteFailed{errno != 0 ? errno : EIO};
}

// A line that says what was done is out before the next user is touched.
void PutLine(std::FILE* out, std::string_view text)
{
    Put(out, text);
    Put(out, "\n");
    if (std::fflush(out) != 0)
        throw WriteFailed{errno != 0 ? errno : EIO};
}

// Output in large pieces: a base of 32,767 users as JSON is tens of megabytes.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { text.reserve(1 << 20); }
    void MaybeFlush()
    {
        if (text.size() >= (1 << 20))
            Flush();
    }
    void Flush()
    {
        Put(file_, text);
        text.clear();
    }
    std::string text;

private:
    std::FILE* file_;
};

struct Options {
    std::vector<std::string> Words;  // the arguments that are not options
    std::string Format = "table";
    bool Deleted = false, Handle = false, Force = false, Stdin = false, DryRun = false, Apply = false, Help = false;
};

Options ParseOptions(const std::vector<std::string>& args, std::string_view allowed)
{
    Options o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto allow = [&](std::string_view option) {
            if (allowed.find(std::string(option) + " ") == std::string_view::npos)
                throw Refusal{BadUse, args[0] + ": " + a + " is not an option of this command (see --help)"};
        };
        if (a == "--help" || a == "-h") {
            o.Help = true;
        } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
            allow("--format");
            if (a == "--format") {
                if (i + 1 >= args.size())
                    throw Refusal{BadUse, args[0] + ": --format needs table, csv or json"};
                o.Format = args[++i];
            } else {
                o.Format = a.substr(9);
            }
            if (o.Format != "table" && o.Format != "csv" && o.Format != "json")
                throw Refusal{BadUse, args[0] + ": --format takes table, csv or json, not " + o.Format};
        } else if (a == "--deleted") {
            allow(a);
            o.Deleted = true;
        } else if (a == "--handle") {
            allow(a);
            o.Handle = true;
        } else if (a == "--force") {
            allow(a);
            o.Force = true;
        } else if (a == "--stdin") {
            allow(a);
            o.Stdin = true;
        } else if (a == "--dry-run") {
            allow(a);
            o.DryRun = true;
        } else if (a == "--apply") {
            allow(a);
            o.Apply = true;
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            throw Refusal{BadUse, args[0] + ": unknown option " + a + " (see --help)"};
        } else {
            o.Words.push_back(a);
        }
    }
    return o;
}

// The user base as the door finds it; a command that only reads opens every file for
// reading only, so a read-only mount or a base the user may only read serves it.
void OpenUserBase(bool writing)
{
    InitEditor();
    if (!writing)
        pc::Pc().Proc().FileMode = 64;  // read access, deny-none sharing
    ReadEditorControlLine();
    // The log of the door, from VORNEX_LOG or the control file's LOGFILE, read by the
    // door's own reader.
    setup::ReadControlLines(Editor.ControlFileName.View(), [](const setup::ControlLine& line) {
        if (line.Keyword == "LOGFILE")
            setup::Settings.LogFile = line.Rest;
    });
    setup::Caller.NodeNumber = 0;  // the shell, not a node
    door::ChooseDoorLog();
    LocateConfig();
    Editor.IndexFilePath = Editor.UserFilesDir.View();
    Editor.IndexFilePath += "usersidx.bbs";
    Editor.ExtFilePath = Editor.UserFilesDir.View();
    Editor.ExtFilePath += "usersxi.bbs";
}

// WHICH, a record number or a name, to a record number.
std::uint32_t ResolveUser(const std::string& which)
{
    const std::uint32_t count = CountAllUserRecords();
    if (!which.empty() && std::all_of(which.begin(), which.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const unsigned long n = std::strtoul(which.c_str(), nullptr, 10);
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

UserRecord ReadUser(std::uint32_t n)
{
    if (n > kMaxUsers - 1)
        throw Refusal{BadUse, "record " + std::to_string(n) + " is past the 32,767 users the editor reaches"};
    ReadUserRecord(static_cast<std::int16_t>(n));
    if (const auto damage = Damage(Editor.CurrentUser))
        throw Refusal{BadUse, "record " + std::to_string(n) + " is damaged (" + *damage + "); nothing was changed"};
    return Editor.CurrentUser;
}

std::string Who(std::uint32_t n, const UserRecord& u) { return "user " + std::to_string(n) + " " + text::UpperCase(u.Name.View()); }

// Field=Value words onto `user`, all or nothing.
void ApplyAssignments(const std::vector<std::string>& words, std::size_t first, UserRecord& user)
{
    std::vector<std::string> problems;
    UserRecord changed = user;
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
        if (const std::string why = SetUserField(*field, Cp437(words[i].substr(equals + 1)), changed, Editor.UsPhoneFormat); !why.empty())
            problems.push_back(why);
    }
    if (!problems.empty()) {
        std::string message;
        for (const std::string& p : problems)
            message += (message.empty() ? "" : "; ") + p;
        throw Refusal{BadUse, message + "; nothing was changed"};
    }
    user = changed;
}

void RefuseOnLine(std::uint32_t n, const UserRecord& u, bool force)
{
    if (!force && !u.Name.Empty() && IsUserOnLine(u.Name.View()))
        throw Refusal{AccessDenied, Utf8(Who(n, u)) + " is on line now; --force changes the record anyway"};
}

// Before the first write of a run: the index mended where a crash left it apart.
void RepairBeforeWriting()
{
    if (Editor.FilesRepaired)
        return;
    Editor.FilesRepaired = true;
    const std::vector<std::string> repairs = RepairUserFiles();
    if (!repairs.empty())
        door::OpenDoorLog();
    for (const std::string& repair : repairs)
        door::LogEvent(repair);
}

// The merged save of the door, and its log line.
void Save(std::uint32_t n, const UserRecord& opened, const UserRecord& edited, std::FILE* out)
{
    RepairBeforeWriting();
    const std::string changes = DescribeChanges(opened, edited);
    Editor.CurrentUser = edited;
    std::vector<const UserField*> conflicts;
    SaveUserChanges(static_cast<std::int16_t>(n), opened, &conflicts);
    door::OpenDoorLog();
    LogSave(static_cast<std::int32_t>(n), changes, conflicts);
    PutLine(out, Utf8("saved " + Who(n, Editor.CurrentUser) + ": " + changes));
}

std::string CsvCell(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void WriteUsers(const Options& o, const std::function<bool(const UserRecord&)>& wanted, std::FILE* out, std::FILE* err)
{
    Output output(out);
    std::string& text = output.text;
    if (o.Format == "table") {
        text += "Number Name                               Handle                Location                  Sec   Del\n";
    } else if (o.Format == "csv") {
        text += "Number";
        for (const UserField& f : UserFields())
            if (f.Kind != FieldKind::Reserved)
                text += "," + std::string(f.Name);
        text += "\n";
    }
    ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        const bool deleted = (u.Attribute & attr1::Deleted) != 0;
        if ((deleted && !o.Deleted) || !wanted(u))
            return;
        if (const auto damage = Damage(u))
            (void)std::fprintf(err, "vornex users: record %u is damaged (%s); shown as far as it reads\n", n, damage->c_str());
        if (o.Format == "json") {
            AppendUserJson(text, static_cast<std::int32_t>(n), u, false);
            text += '\n';
        } else if (o.Format == "csv") {
            text += std::to_string(n);
            for (const UserField& f : UserFields())
                if (f.Kind != FieldKind::Reserved)
                    text += "," + CsvCell(Utf8(FieldSetText(f, u)));
            text += "\n";
        } else {
            const auto pad = [](std::string s, std::size_t width) {
                // Padded by characters, which are wider than bytes in UTF-8.
                std::size_t shown = 0;
                for (const char byte : s)
                    shown += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
                if (shown < width)
                    s.append(width - shown, ' ');
                return s;
            };
            text += pad(std::to_string(n), 6) + " " + pad(Utf8(u.Name.View()), 35) + " " + pad(Utf8(u.Handle.View()), 21) + " " +
                    pad(Utf8(u.Location.View()), 25) + " " + pad(std::to_string(u.Security.Get()), 5) + " " + (deleted ? "yes" : "no") + "\n";
        }
        output.MaybeFlush();
    });
    output.Flush();
}

int List(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    const Options o = ParseOptions(args, "--format --deleted ");
    if (o.Help) {
        Put(out, "Usage: vornex users list [--format table|csv|json] [--deleted]\n"
                   "One user a line: a table (number, name, handle, location, security, deleted), every\n"
                   "field as CSV with a header row, or every field as JSON, one object a line. Deleted\n"
                   "users only with --deleted.\n");
        return Done;
    }
    if (!o.Words.empty())
        throw Refusal{BadUse, "list takes no words, only options (see --help)"};
    OpenUserBase(false);
    WriteUsers(o, [](const UserRecord&) { return true; }, out, err);
    return Done;
}

int Find(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    const Options o = ParseOptions(args, "--format --deleted --handle ");
    if (o.Help) {
        Put(out, "Usage: vornex users find TEXT [--handle] [--format table|csv|json] [--deleted]\n"
                   "The users whose name (or, with --handle, handle) holds TEXT in any letter case, as\n"
                   "list shows them.\n");
        return Done;
    }
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "find takes one TEXT (see --help)"};
    OpenUserBase(false);
    const std::string wanted = text::UpperCase(Cp437(o.Words[0]));
    WriteUsers(
        o,
        [&](const UserRecord& u) {
            return text::UpperCase(o.Handle ? u.Handle.View() : u.Name.View()).find(wanted) != std::string::npos;
        },
        out, err);
    return Done;
}

int Show(const std::vector<std::string>& args, std::FILE* out)
{
    const Options o = ParseOptions(args, "--format ");
    if (o.Help) {
        Put(out, "Usage: vornex users show N|NAME [--format json]\n"
                   "Every field of one user as Field: value lines: dates as stored, flag sets as eight X\n"
                   "or -, attribute bits by their edit-screen labels, the password as set or none.\n");
        return Done;
    }
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "show takes one N or NAME (see --help)"};
    OpenUserBase(false);
    const std::uint32_t n = ResolveUser(o.Words[0]);
    const UserRecord u = ReadUser(n);
    std::string text;
    if (o.Format == "json") {
        AppendUserJson(text, static_cast<std::int32_t>(n), u, false);
        text += '\n';
    } else {
        text += "Number: " + std::to_string(n) + "\n";
        for (const UserField& f : UserFields()) {
            if (f.Kind == FieldKind::Reserved)
                continue;
            const std::string_view label = f.Kind == FieldKind::Bit ? f.Label : f.Name;
            text += std::string(label) + ": " + Utf8(FieldText(f, u)) + "\n";
        }
    }
    Put(out, text);
    return Done;
}

int Set(const std::vector<std::string>& args, std::FILE* out)
{
    const Options o = ParseOptions(args, "--force ");
    if (o.Help) {
        std::string help(kSetHelp);
        for (const UserField& f : UserFields())
            if (f.Kind != FieldKind::Reserved && f.Kind != FieldKind::Password && f.Name != "ExtRecordNumber")
                help += std::string(f.Name) + " ";
        Put(out, help + "\n");
        return Done;
    }
    if (o.Words.size() < 2)
        throw Refusal{BadUse, "set takes N or NAME and at least one Field=Value (see --help)"};
    OpenUserBase(true);
    const std::uint32_t n = ResolveUser(o.Words[0]);
    const UserRecord opened = ReadUser(n);
    UserRecord edited = opened;
    ApplyAssignments(o.Words, 1, edited);
    RefuseOnLine(n, opened, o.Force);
    if (std::memcmp(&opened, &edited, sizeof opened) == 0) {
        PutLine(out, Utf8(Who(n, opened)) + ": nothing to change");
        return Done;
    }
    Save(n, opened, edited, out);
    return Done;
}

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

int Passwd(const std::vector<std::string>& args, std::FILE* out)
{
    const Options o = ParseOptions(args, "--stdin --force ");
    if (o.Help) {
        Put(out, "Usage: vornex users passwd N|NAME [--stdin] [--force]\n"
                   "A new password, read from the terminal without echo (or one line from stdin with\n"
                   "--stdin); its checksum is stored, as the edit screen stores it (at most 25 characters).\n");
        return Done;
    }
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
    Save(n, opened, edited, out);
    return Done;
}

int Add(const std::vector<std::string>& args, std::FILE* out)
{
    const Options o = ParseOptions(args, "");
    if (o.Help) {
        Put(out, "Usage: vornex users add NAME [Field=Value ...]\n"
                   "A new user at the end of the three files, with CONFIG.RA's new-user defaults, then the\n"
                   "fields given (by set's rules).\n");
        return Done;
    }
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
    PutLine(out, "added " + Utf8(Who(static_cast<std::uint32_t>(n), Editor.CurrentUser)));
    return Done;
}

int Export(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    const Options o = ParseOptions(args, "");
    if (o.Help) {
        Put(out, "Usage: vornex users export > users.json\n"
                   "The whole base as JSON: every user with every field, the reserved bytes and the\n"
                   "USERSXI.BBS record as hex. No password or its checksum. import takes it back.\n");
        return Done;
    }
    if (!o.Words.empty())
        throw Refusal{BadUse, "export takes no words (see --help)"};
    OpenUserBase(false);
    dos::DosFile ext;
    const bool has_ext = ext.TryOpen(Editor.ExtFilePath.View(), kExtRecordSize) == 0;
    const std::uint32_t ext_count = has_ext ? ext.RecordCount() : 0;
    Output output(out);
    std::string& text = output.text;
    text += "{\"format\":\"vornex users\",\"version\":1,\"users\":[";
    bool first = true;
    ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        if (const auto damage = Damage(u))
            (void)std::fprintf(err, "vornex users: record %u is damaged (%s); exported as far as it reads\n", n, damage->c_str());
        text += first ? "\n" : ",\n";
        first = false;
        AppendUserJson(text, static_cast<std::int32_t>(n), u, true);
        text.pop_back();
        text += ",\"Ext\":";
        if (n < ext_count) {
            UserExtRecord record{};
            ext.ReadRecord(n, BytesOf(record));
            static constexpr char kHex[] = "0123456789abcdef";
            text += '"';
            for (const std::uint8_t b : record.Bytes) {
                text += kHex[b >> 4];
                text += kHex[b & 15];
            }
            text += '"';
        } else {
            text += "null";
        }
        text += '}';
        output.MaybeFlush();
    });
    text += "\n]}\n";
    output.Flush();
    if (has_ext)
        ext.Close();
    return Done;
}

// The text `set` takes for a JSON value.
std::string ValueText(const JsonValue& v)
{
    switch (v.Kind) {
    case JsonValue::Type::String: return Cp437(v.Text);
    case JsonValue::Type::Number: return v.Text;
    case JsonValue::Type::Bool: return v.Bool ? "yes" : "no";
    default: return {};
    }
}

int Import(const std::vector<std::string>& args, std::FILE* out)
{
    const Options o = ParseOptions(args, "--dry-run --apply --force ");
    if (o.Help) {
        Put(out, "Usage: vornex users import FILE --dry-run|--apply [--force]\n"
                   "Sets, user by user, the fields of FILE (an export) that differ from the base, by set's\n"
                   "rules; --dry-run prints what would change, --apply changes it. Users are matched by\n"
                   "their record number; passwords, reserved bytes and USERSXI.BBS are left alone.\n");
        return Done;
    }
    if (o.Words.size() != 1 || o.DryRun == o.Apply)
        throw Refusal{BadUse, "import takes FILE and one of --dry-run or --apply (see --help)"};
    std::FILE* file = std::fopen(o.Words[0].c_str(), "rb");
    if (file == nullptr)
        throw Refusal{NotFound, "import: cannot open " + o.Words[0] + ": " + std::strerror(errno)};
    std::string content;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, n);
    (void)std::fclose(file);  // read only: nothing to lose
    JsonValue document;
    std::string error;
    if (!ParseJson(content, document, error))
        throw Refusal{BadUse, "import: " + o.Words[0] + " is not JSON: " + error};
    const JsonValue* users = document.Find("users");
    if (users == nullptr || users->Kind != JsonValue::Type::Array)
        throw Refusal{BadUse, "import: " + o.Words[0] + " has no \"users\" array (an export of vornex users is)"};
    OpenUserBase(o.Apply);
    const std::uint32_t count = CountAllUserRecords();

    // Every change is worked out and checked before the first is written.
    struct Change {
        std::uint32_t Number;
        UserRecord Opened, Edited;
    };
    std::vector<Change> changes;
    for (const JsonValue& entry : users->Items) {
        const JsonValue* number = entry.Find("Number");
        if (entry.Kind != JsonValue::Type::Object || number == nullptr || number->Kind != JsonValue::Type::Number)
            throw Refusal{BadUse, "import: a user without its \"Number\""};
        const std::string text = number->Text;
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) >= count)
            throw Refusal{NotFound, "import: user " + text + " is not in the base (records 0 to " + std::to_string(count == 0 ? 0 : count - 1) + "); nothing was changed"};
        const auto n = static_cast<std::uint32_t>(std::stoul(text));
        const UserRecord opened = ReadUser(n);
        std::vector<std::string> assignments = {"import"};
        for (std::size_t m = 0; m < entry.Keys.size(); ++m) {
            const std::string& key = entry.Keys[m];
            const JsonValue& value = entry.Values[m];
            if (key == "Number" || key == "Ext" || key == "Password" || key == "ExtRecordNumber")
                continue;
            const UserField* field = FindUserField(key);
            if (field != nullptr && field->Kind == FieldKind::Reserved)
                continue;
            if (field == nullptr || field->Name != key)
                throw Refusal{BadUse, std::string("import: user ").append(text).append(": unknown field \"").append(key).append("\"; nothing was changed")};
            if (ValueText(value) != FieldSetText(*field, opened))
                assignments.push_back(key + "=" + Utf8(ValueText(value)));
        }
        UserRecord edited = opened;
        try {
            ApplyAssignments(assignments, 1, edited);
        } catch (const Refusal& refusal) {
            throw Refusal{refusal.Code, "import: user " + text + ": " + refusal.Message};
        }
        if (std::memcmp(&opened, &edited, sizeof opened) != 0) {
            if (o.Apply)
                RefuseOnLine(n, opened, o.Force);
            changes.push_back({n, opened, edited});
        }
    }
    for (const Change& c : changes) {
        if (o.DryRun)
            PutLine(out, Utf8("would change " + Who(c.Number, c.Opened) + ": " + DescribeChanges(c.Opened, c.Edited)));
        else
            Save(c.Number, c.Opened, c.Edited, out);
    }
    PutLine(out, std::to_string(changes.size()) + (changes.size() == 1 ? " user " : " users ") + (o.DryRun ? "would change" : "changed"));
    return Done;
}

}  // namespace

namespace {
int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
}  // namespace

int RunUsersCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    const std::string command = args.empty() ? std::string() : args[0];
    try {
        if (args.empty() || command == "--help" || command == "-h" || command == "help") {
            Put(args.empty() ? err : out, kUsage);
            if (std::fflush(out) != 0)
                throw WriteFailed{errno};
            return args.empty() ? BadUse : Done;
        }
        const int code = RunCommand(args, out, err);
        // What is still buffered must reach the file too: a full disk shows at the last flush.
        if (std::fflush(out) != 0)
            throw WriteFailed{errno != 0 ? errno : EIO};
        return code;
    } catch (const WriteFailed& failed) {
        // A reader that went away (| head) ends the command quietly, as it ends other tools.
        if (failed.Error == EPIPE)
            return 128 + SIGPIPE;
        (void)std::fprintf(err, "vornex: cannot write the output: %s\n", std::strerror(failed.Error));
        return OutputFailed;
    }
}

namespace {

int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    const std::string& command = args[0];
    try {
        if (command == "list")
            return List(args, out, err);
        if (command == "show")
            return Show(args, out);
        if (command == "find")
            return Find(args, out, err);
        if (command == "set")
            return Set(args, out);
        if (command == "passwd")
            return Passwd(args, out);
        if (command == "add")
            return Add(args, out);
        if (command == "export")
            return Export(args, out, err);
        if (command == "import")
            return Import(args, out);
        throw Refusal{BadUse, "unknown command \"" + command + "\" (vornex users --help lists them)"};
    } catch (const Refusal& refusal) {
        (void)std::fprintf(err, "vornex users: %s\n", refusal.Message.c_str());
        return refusal.Code;
    } catch (const dos::Halt& halt) {
        // A file the record code could not use: its message, and the code a script can test.
        (void)std::fprintf(err, "vornex users: %s\n", halt.Message.empty() ? "stopped" : halt.Message.c_str());
        door::LogEnd("vornex users " + command + ": " + halt.Message, halt.ExitCode);
        if (halt.ExitCode == dos::PathNotFound || halt.ExitCode == dos::FileNotFound)
            return NotFound;
        if (halt.ExitCode == dos::AccessDenied || halt.ExitCode == dos::WriteProtected)
            return AccessDenied;
        return halt.ExitCode;
    }
}

}  // namespace

}  // namespace cli
