/*
 * Runs one command of `vornex users` and turns every ending it handles into an exit code. The
 * command word is looked up in one table, which also feeds the usage text, the help, the option
 * parser and the shell completion. Around the run lie two layers: the inner one tells refusals and
 * DOS errors, the outer one flushes the output and deals with output that could not be written.
 * The outer layer takes the program's name and a function, so it can serve commands from outside
 * this table as well.
 */
#include "cli/users_command.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/output.h"
#include "cli/tool.h"
#include "door/log.h"
#include "dos/dosfile.h"
#include "dos/process.h"
#include "host/signals.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// The commands: their word, the synopsis and summary of the usage text, the options they
// take, their --help, and what runs them.
struct Command {
    // Name is matched letter for letter against the first argument. The words help, -h, --help and
    // --complete are answered before the table is searched, so a command of such a name could not
    // be reached.
    std::string_view Name, Synopsis, Summary;
    // Goes to the option parser and to the completion alike, so an option added here is known to
    // both.
    OptionSet Takes;
    std::string_view Help;
    // When set, Help must end in the middle of a line, as set's does with "Fields: ", because
    // HelpOf goes straight on with the names and closes the line itself.
    bool HelpListsFields;  // --help ends with the fields a set may change
    // Gets a Tool whose user base is not open yet: the command calls Open itself, and so chooses
    // between reading and writing. What it returns is the exit code, unless the output fails
    // afterwards.
    int (*Run)(Tool&, const Options&, const Io&);
};

// The order here is the order of the usage text and of the words given to the completion. A single
// option must be wrapped as OptionSet(Option::Format), since that constructor is explicit; two or
// more joined with | become a set by themselves. An entry is complete with its row: nothing else
// in this file names a command of the table.
constexpr Command kCommands[] = {
    {"list", "[--format table|csv|tsv|json] [--fields A,B] [--where EXPR] [--deleted]", "every user (deleted ones with --deleted)", Option::Format | Option::Fields | Option::Where | Option::Deleted,
     "Usage: vornex users list [--format table|csv|tsv|json] [--fields A,B,...] [--deleted]\n"
     "One user a line: a table (number, name, handle, location, security, deleted), every\n"
     "field as CSV or TSV with a header row, or every field as JSON, one object a line;\n"
     "--fields A,B gives A and B, in that order, and nothing else, in every format (by the\n"
     "names set takes; Number is the record number: --fields Number,Name). Bits are yes/no\n"
     "(JSON: true/false). Control bytes in texts are written as \\xNN (JSON: \\u00NN), TSV cells\n"
     "escape TAB, line breaks and backslash. Deleted users only with --deleted.\n"
     "--where EXPR (several: all must hold) keeps the users whose field compares so with V:\n"
     "Field=V, !=, <, <=, >, >=, or Field~V (holds the text). Numbers compare as numbers,\n"
     "texts as texts in any letter case, bits by yes or no, dates as dates: MM-DD-YY,\n"
     "MM-DD-YYYY or YYYY-MM-DD (--where 'LastDate<2025-12-24'); a two-digit year is taken in\n"
     "the 100 years that end next year (on a 2.6x base a date has its own century); a user\n"
     "without the date (00-00-00) matches only = and != of 00-00-00.\n",
     false, List},
    {"show", "N|NAME [--format json]", "every field of one user", OptionSet(Option::Format),
     "Usage: vornex users show N|NAME [--format json]\n"
     "Every field of one user as Field: value lines, by the names set takes: dates as\n"
     "stored, flag sets as eight X or -, bits yes or no, the password as set or none.\n"
     "Control bytes in texts are written as \\xNN.\n",
     false, Show},
    {"find", "TEXT [--handle] [--format ...] [--fields ...] [--where EXPR] [--deleted]", "users whose name (or handle) holds TEXT", Option::Format | Option::Fields | Option::Where | Option::Deleted | Option::Handle,
     "Usage: vornex users find TEXT [--handle] [--format table|csv|tsv|json] [--fields A,B,...] [--deleted]\n"
     "The users whose name (or, with --handle, handle) holds TEXT in any letter case (the\n"
     "accented letters too: MÜLLER finds Müller), as list shows them. Exit code 1 when none.\n",
     false, Find},
    {"set", "N|NAME Field=Value ... [--force] | --where EXPR ... [--deleted] [--dry-run] Field=Value ...", "change fields of one user, or of every user --where picks", Option::Force | Option::Where | Option::DryRun | Option::Deleted,
     "Usage: vornex users set N|NAME Field=Value ... [--force]\n"
     "Fields by their record names (or edit-screen labels), in any letter case. Each value is\n"
     "checked, never wrapped or cut: numbers by the number rule (decimal or $hex) within the\n"
     "field's range, texts as typed keys up to the field's length (Field= clears a text),\n"
     "dates real dates as 12-25-26 (or 00-00-00), times 00:00 to 23:59, flag sets as eight X\n"
     "or - (FlagsA=X-X-----), bits yes or no (Deleted=yes), Sex Male/Female/UnKnown,\n"
     "DateFormat 1 to 4. A Name or Handle another user has in any letter case is refused.\n"
     "The save locks the record and merges onto it as it is on disk, as the door does. --force\n"
     "changes a user on line, cuts a long text as the edit screen does, and allows a second\n"
     "user of a name. The password: vornex users passwd.\n"
     "With --where EXPR (as list takes it) instead of N|NAME, every user list --where shows\n"
     "(deleted ones only with --deleted) is changed, after every change was checked: one\n"
     "that cannot hold for each of them (one Name for several) is refused before the first\n"
     "write. Each is written by a checked save: under its locks the record is read again and\n"
     "written only while the --where still holds and (unless --force) the user is not on\n"
     "line, else skipped with its line. --dry-run prints each user's changes and the count\n"
     "and writes nothing. The last line tells how many were changed; exit code 1 when a\n"
     "damaged record was skipped. The log tells the --where.\n"
         "Fields: ",
     true, Set},
    {"passwd", "N|NAME [--stdin] [--force] | N|NAME --expire", "a new password, read without echo", Option::Stdin | Option::Force | Option::Expire,
     "Usage: vornex users passwd N|NAME [--stdin] [--force]\n"
     "       vornex users passwd N|NAME --expire\n"
     "A new password, read from the terminal without echo (or one line from stdin with\n"
     "--stdin, at most 1 KB); at a terminal it is asked twice. Its checksum is stored, as the\n"
     "edit screen stores it; a password longer than the edit screen's 25 characters is refused.\n"
     "One shorter than CONFIG.RA's MinPwdLen is refused (--force takes it). A new password sets\n"
     "LastPasswordChange (the calls since the last change) to 0. --expire sets it to\n"
     "CONFIG.RA's PwdExpiry instead, so that the user must choose a new password at the next\n"
     "call (refused where PwdExpiry is 0).\n",
     false, Passwd},
    {"add", "NAME [Field=Value ...] [--force]", "a new user with CONFIG.RA's defaults", OptionSet(Option::Force),
     "Usage: vornex users add NAME [Field=Value ...] [--force]\n"
     "A new user at the end of the three files, with CONFIG.RA's new-user defaults, then the\n"
     "fields given (by set's rules). A name another user has in any letter case, a blank name\n"
     "and one longer than 35 characters are refused; --force takes a second user of a name.\n",
     false, Add},
    {"export", "[--where EXPR]", "the whole base (or the users --where picks) as JSON", OptionSet(Option::Where),
     "Usage: vornex users export > users.json\n"
     "The whole base as JSON: every user with every field, the reserved bytes and the\n"
     "USERSXI.BBS record as hex. No password or its checksum. import takes it back.\n",
     false, Export},
    {"stats", "[--format json] [--svg FILE]", "the base and the board's calls in numbers and charts", Option::Format | Option::Svg,
     "Usage: vornex users stats [--format json] [--svg FILE]\n"
     "The base in numbers: its users, deleted, no-kill and on line; the users (not deleted) by\n"
     "security level, by the days since their last call (today, 7, 30, 90, 365, older,\n"
     "never), new users a month over the last 12 months (FirstDate), and the ten most frequent\n"
     "callers. From the system folder, where present and of their size: the calls in all and\n"
     "the last caller (SYSINFO.BBS), the last callers (LASTCALL.BBS), the calls by hour and by\n"
     "weekday (TIMELOG.BBS); a file of another size is named and left unread. Each table is a\n"
     "bar chart as wide as COLUMNS or the terminal (block characters in a UTF-8 locale, #\n"
     "otherwise); --format json gives the numbers; --svg FILE also writes the charts as one\n"
     "SVG picture, in place of the file there (never through a symbolic link).\n",
     false, Stats},
    {"purge", "--inactive DAYS [--apply] [--force]", "mark deleted the users who have not called for DAYS", Option::Inactive | Option::Apply | Option::Force,
     "Usage: vornex users purge --inactive DAYS [--apply] [--force]\n"
     "The users whose last call is more than DAYS ago, listed; with --apply each is marked\n"
     "deleted (the Deleted bit) by its own merged save. Never record 0 (the sysop), users with\n"
     "the no-kill bit, users never called (LastDate 00-00-00), users already deleted, or users\n"
     "on line (named; --force takes them too). Records are never removed or moved: other parts\n"
     "of a BBS find users by their record number; packing the base is the BBS's own tool's job.\n"
     "Each write checks the rule again under the record's locks; a user it no longer holds\n"
     "for (given NoKill, or a call, meanwhile) is skipped with its line.\n",
     false, Purge},
    {"check", "[--repair]", "the faults of the three files; --repair mends what it safely can", OptionSet(Option::Repair),
     "Usage: vornex users check [--repair]\n"
     "Every fault of USERS.BBS, USERSIDX.BBS and USERSXI.BBS, one a line: index entries that do\n"
     "not match their records, files of unequal length, a torn last record, an\n"
     "ExtRecordNumber that is not the record's own number, length bytes over their field's\n"
     "capacity, a name two users share in any letter case. Exit code 0 when there is none, 1\n"
     "when there are. --repair mends the index entries, the missing index and extension\n"
     "records, ExtRecordNumber and the length bytes, each under its record's lock and logged;\n"
     "a torn record and a shared name are left to the sysop.\n",
     false, Check},
    {"history", "[N|NAME] [--file PATH]", "the saves the history holds, field by field", OptionSet(Option::File),
     "Usage: vornex users history [N|NAME] [--file PATH]\n"
     "Every save the history holds (HISTORY in the control file, or VORNEX_HISTORY), oldest\n"
     "first, one a line: its number, when, the node, who, the command (\"edit screen\" for the\n"
     "door), the user, and each field's change (old -> new); a password change as \"password\n"
     "changed\", never the password. With N or NAME, the saves of the user that record holds\n"
     "now (through its renames). --file reads another history, such as a rotated one.\n",
     false, History},
    {"undo", "ENTRY [--dry-run] [--force] [--file PATH]", "put back the fields a history entry changed", Option::DryRun | Option::Force | Option::File,
     "Usage: vornex users undo ENTRY [--dry-run] [--force] [--file PATH]\n"
     "The fields that history entry ENTRY changed, put back as they were before it, by one\n"
     "checked save: only while the record still holds the entry's user. A field changed again\n"
     "since is left as it is and named; a password change is not undone; the undo of an added\n"
     "user marks it deleted. --dry-run tells what would be put back. A user on line is refused\n"
     "unless --force. --file takes the entry from another history, such as a rotated one.\n",
     false, Undo},
    {"import", "FILE --dry-run|--apply [--force] [--rename]", "set what differs from an export", Option::DryRun | Option::Apply | Option::Force | Option::Rename,
     "Usage: vornex users import FILE --dry-run|--apply [--force] [--rename]\n"
     "Puts back, user by user, every field of FILE (an export) that differs from the base, by\n"
     "set's rules (an empty text clears the field); --dry-run prints what would change,\n"
     "--apply changes it. Users are matched by record number and name: a user whose name in\n"
     "the base is not the file's (a base packed or renumbered since) stops the import before\n"
     "anything is written, unless --rename. Users of the base that the file does not hold\n"
     "stay as they are; passwords, reserved bytes and USERSXI.BBS are left alone. A damaged\n"
     "record is left alone and the others are imported (exit code 1). An import stopped on\n"
     "the way (a lock, a full disk, a signal) says which users were written; the same import\n"
     "run again finishes it. --force changes users on line.\n",
     false, Import},
    // The board's own rules and the validation presets.
    {"defaults", "[--format json]", "CONFIG.RA's new-user defaults, password policy and folders", OptionSet(Option::Format),
     "Usage: vornex users defaults [--format json]\n"
     "From CONFIG.RA: the values a new user gets from the door's Insert and from add\n"
     "(NewSecurity, NewCredit, NewFlags, NewuserLanguage, NewUserDateFormat, NewUserULCredit,\n"
     "NewUserULCreditK) and two they do not apply (NewUserGroup, NewuserSub); the password\n"
     "policy (PwdExpiry, MinPwdLen, and SavePasswords from 2.50 on); the folders (MsgBasePath,\n"
     "SysPath, SemPath). Control bytes in texts are written as \\xNN (JSON: \\u00NN). On a 2.6x\n"
     "base, whose CONFIG.RA is not published, each value is marked as read where 2.50 keeps it.\n",
     false, Defaults},
    {"presets", "[--format table|csv|tsv|json]", "the control file's validation presets", OptionSet(Option::Format),
     "Usage: vornex users presets [--format table|csv|tsv|json]\n"
     "The PRESET lines of the control file, one a line: the name and the Field=Value changes\n"
     "(PRESET VALIDATED Security=50 FlagsA=X-------; a value with blanks in double quotes).\n"
     "Each value was checked as set checks it; a bad line stops every command, naming its line.\n",
     false, Presets},
    {"validate", "N|NAME PRESET [--dry-run] [--force] | --where EXPR ... PRESET [--deleted] [--dry-run] [--force]", "set a preset's fields on a user, or on every user --where picks",
     Option::Where | Option::DryRun | Option::Force | Option::Deleted,
     "Usage: vornex users validate N|NAME PRESET [--dry-run] [--force]\n"
     "       vornex users validate --where EXPR ... PRESET [--deleted] [--dry-run] [--force]\n"
     "The changes of the control file's PRESET (vornex users presets lists them), in any letter\n"
     "case, set as set --where sets them: every change checked first, then one checked save a\n"
     "user, written only while the user is the one chosen (by number or name, or the --where\n"
     "still holds) and, unless --force, not on line; with set's lines, log and history (undo\n"
     "takes a save back). --dry-run prints each user's changes and writes nothing. An unknown\n"
     "PRESET is refused, naming the presets there are.\n",
     false, Validate},
};

// Stands before the generated command lines, and ends with a blank line to set them apart.
constexpr std::string_view kUsageHead =
    "Usage: vornex users COMMAND ...\n"
    "The RemoteAccess user base from the shell; CONFIG.RA is found as the door finds it\n"
    "(the current folder, then RA, with the VORNEX_DRIVE_<letter> mapping).\n"
    "\n";
// The exit codes are written out by hand and not derived from the constants, so a change to what
// Refused or RunToolCommand returns has to be carried over here.
constexpr std::string_view kUsageTail =
    "\n"
    "N is a record number, NAME a user's name in any letter case. Every command takes\n"
    "--ra-version 2.00|2.50|2.62 for a base whose CONFIG.RA version word is odd (as RAVERSION).\n"
    "`vornex users COMMAND --help` tells more. Exit codes: 0 done, 1 bad use (or find found\n"
    "none, or a bulk write skipped a damaged record), 2 user or file not found, 5 access denied\n"
    "(a user on line, a file not writable), 33 a record locked by another program, 74 the\n"
    "output could not be written (a full disk), 101 a user file could not be written (a full\n"
    "disk, a file-size limit); a closed pipe ends the command quietly.\n";

std::string Usage()
{
    std::string text(kUsageHead);
    for (const Command& c : kCommands) {
        // The blank after the name is left out for a command without a synopsis, so that its
        // padding starts right after the name.
        std::string line = "  " + std::string(c.Name) + (c.Synopsis.empty() ? "" : " ") + std::string(c.Synopsis);
        // Pads to column 48, or two blanks past a longer synopsis, and never cuts. The line of
        // check has 18 characters and its summary starts at 48; the line of list has 78, so its
        // summary starts at 80.
        line.resize(std::max<std::size_t>(line.size() + 2, 48), ' ');
        text += line + std::string(c.Summary) + "\n";
    }
    return text + std::string(kUsageTail);
}

std::string HelpOf(const Command& c)
{
    std::string help(c.Help);
    if (c.HelpListsFields) {
        // Leaves out the kinds whose values are not set as plain fields, and ExtRecordNumber,
        // which is told by its name. The list is made from the field table at each call, so a
        // field added there shows up without a change to the help text.
        for (const UserField& f : UserFields())
            if (f.Kind != FieldKind::Reserved && f.Kind != FieldKind::Password && f.Kind != FieldKind::Secret && f.Name != "ExtRecordNumber")
                help += std::string(f.Name) + " ";
        help += "\n";
    }
    return help;
}

// "vornex users list", or the program alone for its one command.
std::string CommandName(std::string_view program, const std::string& command) { return std::string(program) + (command.empty() ? "" : " " + command); }

// A signal that came while the output waited for a reader ends the command as a signal
// does; a line that says what was done and did not get out is named on stderr and in the
// log, so that no saved user goes untold.
void LogUnwritten(const WriteFailed& failed, std::string_view program, const std::string& command)
{
    // The log is opened here because the failure may come from a run that never got as far as
    // opening it, such as one that only prints the usage text.
    door::OpenDoorLog();
    // The login is looked up afresh instead of asking Tool::LogPrefix: the Tool was a local of
    // RunCommand and is already gone when the failed write is caught. The text passes through
    // Cp437 for the log, while stderr gets it as it stands.
    door::LogEvent(ProgramLogPrefix(program, LookUpLogin(), command) + "not on the output: " + Cp437(failed.Unwritten));
}

// Reached only for a WriteFailed that carries a signal number. It tells the stop on stderr, notes
// the end in the log and gives 128 + the signal, the shell's custom: SIGTERM, number 15, gives
// 143.
int StoppedWhileWriting(const WriteFailed& failed, std::string_view program, const std::string& command, std::FILE* err)
{
    const std::string stopped = "Stopped by " + host::SignalName(failed.Signal);
    // A copy, because fprintf's %s needs a terminating zero and a string_view does not promise
    // one.
    const std::string name(program);
    // Unwritten holds a line that reports something done. When it is empty nothing went untold,
    // and the stop alone is enough.
    if (failed.Unwritten.empty()) {
        (void)std::fprintf(err, "%s: %s\n", name.c_str(), stopped.c_str());
    } else {
        (void)std::fprintf(err, "%s: %s; not on the output: %s\n", name.c_str(), stopped.c_str(), failed.Unwritten.c_str());
        LogUnwritten(failed, program, command);
    }
    door::LogEnd(CommandName(program, command) + ": " + stopped, 128 + failed.Signal);
    return 128 + failed.Signal;
}

// A refusal or a DOS error of the record code, told, as its exit code.
int Refused(std::string_view program, const std::string& command, std::FILE* err, const std::function<int()>& body)
{
    const std::string name(program);
    try {
        // The result of a body that ends normally passes through untouched. A WriteFailed is not
        // caught here but goes on to RunToolCommand, which must tell a signal, a closed pipe and a
        // full disk apart.
        return body();
    } catch (const Refusal& refusal) {
        (void)std::fprintf(err, "%s: %s\n", name.c_str(), refusal.Message.c_str());
        // The code was chosen where the refusal was thrown and is returned as it is. Unlike a Halt
        // below, a refusal writes no end line to the log here.
        return refusal.Code;
    } catch (const dos::Halt& halt) {
        // A file the record code could not use: its message, and the code a script can test.
        (void)std::fprintf(err, "%s: %s\n", name.c_str(), halt.Message.empty() ? "stopped" : halt.Message.c_str());
        // The log gets the original DOS code, before the mapping below folds several codes into
        // one; the log can therefore tell a missing path from a missing file where the exit code
        // cannot.
        door::LogEnd(CommandName(program, command) + ": " + halt.Message, halt.ExitCode);
        // Two pairs of DOS codes are mapped to this tool's own: a missing path or file becomes
        // NotFound, a denied or write-protected one AccessDenied. A code outside these four leaves
        // the program unchanged, so a Halt with another meaning keeps its number for the script.
        if (halt.ExitCode == dos::PathNotFound || halt.ExitCode == dos::FileNotFound)
            return NotFound;
        if (halt.ExitCode == dos::AccessDenied || halt.ExitCode == dos::WriteProtected)
            return AccessDenied;
        return halt.ExitCode;
    }
}

// Declared ahead because RunUsersCommand, which must lie outside the unnamed namespace, calls it
// before its definition. The unnamed namespace further down is the same one, so both name one
// function.
int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace

// Runs body and settles how the command ends. Refused sits inside the try, so a refusal is already
// an exit code when the flush comes, and output written before the refusal still goes out. A
// failed write thrown by body and a failed flush end in the same handler. Exceptions of other
// types pass through to the caller.
int RunToolCommand(std::string_view program, const std::string& command, std::FILE* out, std::FILE* err, const std::function<int()>& body)
{
    try {
        // The code is held back until the flush has succeeded: a command that returned Done must
        // not report it while its last lines are still in the buffer. A failed flush throws into
        // the handler below, with EIO where errno was left at 0, so that there is a reason to
        // print.
        const int code = Refused(program, command, err, body);
        // What is still buffered must reach the file too: a full disk shows at the last flush.
        if (std::fflush(out) != 0)
            throw WriteFailed{errno != 0 ? errno : EIO};
        return code;
    } catch (const WriteFailed& failed) {
        // The signal is looked at first, because a write broken off by a signal has its own
        // message and exit code whatever Error holds. Then comes the closed pipe, which ends
        // without a message as 128 + SIGPIPE, that is 141. What remains is reported as a real
        // output error.
        if (failed.Signal != 0)
            return StoppedWhileWriting(failed, program, command, err);
        // A reader that went away (| head) ends the command quietly, as it ends other tools.
        if (failed.Error == EPIPE)
            return 128 + SIGPIPE;
        (void)std::fprintf(err, "vornex: cannot write the output: %s\n", std::strerror(failed.Error));
        // A line that says what was done is told where the output cannot lose it.
        if (!failed.Unwritten.empty()) {
            (void)std::fprintf(err, "%s: not on the output: %s\n", std::string(program).c_str(), failed.Unwritten.c_str());
            LogUnwritten(failed, program, command);
        }
        // Replaces whatever body would have returned. The changes a command has saved stay saved;
        // this code says that the output is not whole, and not that the work was undone.
        return OutputFailed;
    }
}

// args starts with the command word itself, without the program's name. The whole choice runs
// inside RunToolCommand, so printing the usage text or the completion words gets the same
// treatment of a full disk or a closed pipe as a command does.
int RunUsersCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    // Empty when no argument was given, and then CommandName leaves it out of the log's end line.
    // The function below captures it by reference, which holds because RunToolCommand runs it
    // before returning.
    const std::string command = args.empty() ? std::string() : args[0];
    return RunToolCommand("vornex users", command, out, err, [&] {
        if (args.empty() || command == "--help" || command == "-h" || command == "help") {
            // The same text with two meanings: a bare call is bad use, so it goes to stderr with
            // BadUse and a script's output stays empty; help that was asked for is the result and
            // goes to the output with Done.
            Put(args.empty() ? err : out, Usage());
            return args.empty() ? BadUse : Done;
        }
        if (command == "--complete") {
            // For the shell's completion: the words of the tables below.
            std::vector<CommandWords> words;
            // The words hold views into the table's literals, so nothing needs to be kept alive
            // for them.
            for (const Command& c : kCommands)
                words.push_back({c.Name, c.Takes});
            // Gets args whole, with --complete still in front.
            return Complete(args, words, out, err);
        }
        return RunCommand(args, out, err);
    });
}

namespace {

// Finds the command, parses its options and runs it. args must not be empty, as its first element
// is read at once; RunUsersCommand has answered the empty case before. Errors are thrown and not
// returned, and RunToolCommand's layers turn them into messages and codes.
int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    const std::string& command = args[0];
    const Command* found = nullptr;
    // An exact comparison, so LIST is not list. The loop does not stop at a match: names have to
    // be unique in the table, or the last row would win.
    for (const Command& c : kCommands)
        if (c.Name == command)
            found = &c;
    if (found == nullptr)
        throw Refusal{BadUse, "unknown command \"" + command + "\" (vornex users --help lists them)"};
    // Parsed against this command's own set, and before anything is opened, so that a refused
    // command line leaves the user base untouched.
    const Options o = ParseOptions(args, found->Takes);
    // Answered before a Tool exists, so the help can be read where there is no user base at all.
    if (o.Help) {
        Put(out, HelpOf(*found));
        return Done;
    }
    // Lives for this one run. When the command returns or throws, its session is destroyed on the
    // way out, before Refused prints the message of a refusal or RunToolCommand flushes the
    // output.
    Tool tool;
    // The name comes from the table and not from args; it is the word that log lines give as the
    // command that made a change. The Io is a temporary that lasts until Run returns, so a command
    // must not keep a reference to it.
    return found->Run(tool, o, Io{out, err, found->Name});
}

}  // namespace

}  // namespace cli
