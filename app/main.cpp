// The program's entry: the emulated PC is set up on the host, and the editor runs on it.
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>

#include "door/log.h"
#include "door/startup.h"
#include "editor/editor_state.h"
#include "editor/run_state.h"
#include "editor/startup.h"
#include "cli/nodes_command.h"
#include "cli/users_command.h"
#include "host/console/console_server.h"
#include "pc/machine.h"
#include "screen/console.h"
#include "screen/video.h"
#include "host/host.h"
#include "host/linux_drive.h"
#include "host/signals.h"
#include "host/terminal.h"

// Sets up the emulated PC from the host's arguments and environment, runs the editor on it and
// turns the way it ended into an exit code. Help, version and attach are answered before a machine
// exists, and the users command leaves before a line or screen is prepared. For a door run, main
// attaches the caller's lines, then hands over the functions that open terminals, then starts the
// editor. A normal return, a dos::Halt and another standard exception meet in one closing
// sequence: exit chain, last screen flush, terminal release, message to the sysop, log entry.
extern char** environ;

namespace {

void PrintUsage()
{
    (void)std::fputs(
        "Usage: vornex [NODE] [/switch ...]\n"
        "       vornex users COMMAND ...      (the user base from the shell; vornex users --help)\n"
        "       vornex nodes [clear N]        (who is on which node; vornex nodes --help)\n"
        "       vornex --attach PATH\n"
        "A remote user editor for RemoteAccess 2.00, 2.50 and 2.6x user bases, run as a BBS door or locally.\n"
        "\n"
        "  ? or /?      show the sysop's hot keys and end\n"
        "  NODE         a number first: the node of a local logon\n"
        "  /B<speed>    lock the port speed (as LOCKBAUD)\n"
        "  /L           local logon: asks for the caller's name\n"
        "  /S           sysop fast logon: the sysop's name from the control file\n"
        "  /M           maintenance run as SYSTEM MAINT\n"
        "  /R           read-only (as READONLY): every screen shows, nothing is changed or written\n"
        "  /N<node>     node number\n"
        "  /P<path>     the folder of the drop file (as BBSPATH; %N the node; the drop file's\n"
        "               own path names its folder)\n"
        "  --attach PATH  show a running door's local screen from its console socket and\n"
        "               type on its keyboard; Ctrl-] detaches\n"
        "  --help       show this text and end\n"
        "  --version    show the version and end\n"
        "\n"
        "The control file is the program's own path with the extension .CTL (for\n"
        "/opt/bbs/vornex: /opt/bbs/vornex.CTL, in any letter case), or VORNEX_CTL. One keyword\n"
        "a line; a line whose first or second character is \";\" is a comment:\n"
        "  BBSTYPE word   LOCAL SYSOP QUICK RBBS PCB12 PCB14 WWIV PHOENIX WILDCAT DOORSYS SPITFIRE 2AM DOOR32\n"
        "                 (which drop file is read)\n"
        "  BBSPATH path   the folder of the drop file, ending in \\ or / (%N the node)\n"
        "  SYSOPFIRST name, SYSOPLAST name, BBSNAME name\n"
        "  COMPORT n, FORCECOM n   the serial port; INTERNAL  own UART routines, not FOSSIL\n"
        "  LOCKBAUD n     the port speed      MAXTIME n   the most minutes a caller gets\n"
        "  STATUS ON|OFF  the status line and time limit   STATFORE n, STATBACK n\n"
        "  INACTIVITY n   minutes without a key from the caller before the door ends (0 never)\n"
        "  COLOR, MONO, COLOR1, QUIET, NODIRECT, 43LINE\n"
        "  UTF8           the DOOR32.SYS line speaks UTF-8\n"
        "  USA            telephone numbers in the fixed US form\n"
        "  LOGFILE path   the log (%N the node)   CONSOLE path  the console socket\n"
        "\n"
        "Where the BBS files are:\n"
        "  CONFIG.RA is looked for in the current folder, then in the folder named by RA\n"
        "  (for example RA=C:\\RA). USERS.BBS, USERSIDX.BBS and USERSXI.BBS are in the\n"
        "  user-files folder that CONFIG.RA names, USERON.BBS in its system folder.\n"
        "\n"
        "The environment:\n"
        "  RA=DOSPATH                     the folder of CONFIG.RA\n"
        "  VORNEX_DRIVE_<letter>=FOLDER   the host folder of a DOS drive, for example\n"
        "                                 VORNEX_DRIVE_C=/srv/bbs makes C:\\RA\\USERS.BBS\n"
        "                                 the file /srv/bbs/RA/USERS.BBS. A path without a\n"
        "                                 drive letter is a host path; letter case of file\n"
        "                                 and folder names does not matter.\n"
        "  VORNEX_COM1 to VORNEX_COM4=LINE  the caller's line behind COM1 to COM4:\n"
        "      stdio                      the caller on stdin and stdout\n"
        "      fd:N                       an inherited socket or terminal on descriptor N\n"
        "      tty:PATH                   a serial device or pseudo-terminal (carrier from DCD)\n"
        "      listen:ADDR:PORT           wait for one telnet caller on that TCP port\n"
        "      connect:ADDR:PORT          connect to a BBS that waits for its door there\n"
        "    with +telnet after stdio, fd: or connect: for a telnet stream (listen: always\n"
        "    speaks telnet), and +utf8 after any of them for a UTF-8 caller\n"
        "  VORNEX_CTL=PATH                the control file, instead of the one beside the program\n"
        "  VORNEX_HEADLESS=1              no local screen, even in a terminal\n"
        "  VORNEX_LOG=PATH                the log, one line an event (wins over LOGFILE)\n"
        "  VORNEX_HISTORY=PATH            the history of saves (wins over HISTORY); vornex users history\n"
        "  VORNEX_CONSOLE=PATH            a console socket for vornex --attach (wins over CONSOLE)\n"
        "  COMSPEC, SHELL                 the shell of the sysop's Alt-D (default /bin/sh)\n"
        "\n"
        "Exit codes:\n"
        "  0       every end the door chooses: Enter at the user list, a lost carrier, the time limit, inactivity, ?\n"
        "  1       the door could not be set up: an invalid control-file word, a drop file that cannot be opened, a VORNEX_COMn line (the message says why), or a local session with no local keyboard (no terminal and no console)\n"
        "  2       a file was not found (CONFIG.RA, USERON.BBS, ...)\n"
        "  3       a folder was not found, or a DOS drive is not mapped (set VORNEX_DRIVE_<letter>)\n"
        "  5       access denied (a read-only USERS.BBS, ...)\n"
        "  33      a user record stayed locked by another program for 5 seconds (nothing was written)\n"
        "  100     a record could not be read whole (a CONFIG.RA shorter than 6331 bytes)\n"
        "  101     a record could not be written whole (a full disk)\n"
        "  104     a text file was read that was not open\n"
        "  128+n   stopped by signal n (SIGINT, SIGQUIT; SIGHUP and SIGTERM when no caller is on a line)\n"
        "  255     an internal error (a fault of the program; the message says what)\n",
        stdout);
}

// --help, --attach and --version answer before any machine is made: their exit code, or
// nothing for a run.
std::optional<int> AnswerAtOnce(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--attach") == 0) {
            if (i + 1 >= argc || argc != 3) {
                (void)std::fprintf(stderr, "vornex: --attach needs the console socket of a running door: vornex --attach PATH\n");
                return 1;
            }
            return host::RunConsoleClient(argv[i + 1]);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vornex %s\n", std::string(editor::kProgramVersion).c_str());
            return 0;
        }
    }
    return std::nullopt;
}

dos::Process MakeProcess(int argc, char** argv)
{
    dos::Process process;
    process.ProgramPath = host::HostExecutablePath(argv[0]);
    for (int i = 1; i < argc; ++i)
        process.Arguments.emplace_back(argv[i]);
    for (char** e = environ; *e != nullptr; ++e)
        process.Environment.emplace_back(*e);
    // DOS always has a command interpreter in COMSPEC.
    if (process.GetEnv("COMSPEC").empty()) {
        const char* shell = std::getenv("SHELL");
        process.SetEnv("COMSPEC", shell != nullptr && *shell != '\0' ? shell : "/bin/sh");
    }
    return process;
}

// The lines VORNEX_COM1 to VORNEX_COM4 name: false when one cannot be set up (told and
// logged).
bool OpenLines(host::HostMachine& pc)
{
    const bool help_only = !pc.Proc().Arguments.empty() && door::AsksForHotKeyHelp(pc.Proc().Arguments.front());
    for (int com = 1; com <= 4; ++com) {
        const std::string variable = "VORNEX_COM" + std::to_string(com);
        const std::string setting = pc.Proc().GetEnv(variable);
        if (setting.empty())
            continue;
        // A line that waits for a caller is opened only when a remote caller will use it.
        // The hot-key help has none: it connects nowhere and opens no device; a line on a
        // descriptor the program was given is still known, so the screen keeps off it.
        const bool on_given_descriptor = setting.rfind("stdio", 0) == 0 || setting.rfind("fd:", 0) == 0;
        if (setting.rfind("listen:", 0) == 0 || (help_only && !on_given_descriptor)) {
            pc.Linux().AddPendingLine(com, setting);
            continue;
        }
        try {
            pc.Linux().OpenLine(com, setting, setting);
        } catch (const std::exception& error) {
            door::ReportToSysop(variable + ": " + error.what());
            door::LogEnd("the line could not be set up", door::kLineSetupExit);
            return false;
        }
    }
    return true;
}

// The local screen never opens on a caller's line: with the caller on stdio it goes to
// the sysop's own terminal when there is another one, else nowhere.
void ChooseTerminals(host::Host& host)
{
    host.TerminalFactory = [](bool line_on_stdio, bool line_on_tty) -> std::unique_ptr<host::HostTerminal> {
        if (line_on_stdio && line_on_tty)
            return nullptr;
        return line_on_stdio ? host::OpenSysopTerminal() : host::OpenCursesTerminal();
    };
    host.SysopTerminalFactory = host::OpenSysopTerminal;
}

// The door's run to its end, whatever ends it: the exit code.
int RunDoor(host::HostMachine& pc)
{
    int exit_code = 0;
    std::string message;
    std::string how = "Enter at the user list";
    bool told = false;
    std::string said;
    try {
        editor::RunEditorProgram();
    } catch (const dos::Halt& halt) {
        exit_code = halt.ExitCode;
        message = halt.Message;
        how = !halt.Reason.empty() ? halt.Reason : !halt.Message.empty() ? halt.Message : "halt";
        told = halt.Told;
        said = halt.Said;
        if (!message.empty()) {
            screen::ConsoleWriteLine("");
            screen::ConsoleWriteLine(message);
        }
    } catch (const std::exception& error) {
        // Not an end the door knows: still through the exit chain, with the terminal back.
        exit_code = 255;
        message = std::string("internal error: ") + error.what();
        how = message;
    }
    // From here on, a caller who does not read holds the end up for 2 s at the most.
    pc.BeginEnd();
    pc.Proc().RunExitChain();
    pc.FlushScreen();
    pc.Linux().AttachTerminal(nullptr);  // the terminal goes back to the host as it was
    // The sysop's terminal, back as it was, or the BBS's log says why the door ended
    // (never the caller's line).
    if (!told)
        pc.Linux().Diagnostic(!message.empty() ? message : !said.empty() ? said : "ended: " + how);
    door::LogEnd(how, exit_code);
    return exit_code;
}

}  // namespace

int main(int argc, char** argv)
{
    host::HoldStandardDescriptors();
    const bool users_command = argc >= 2 && std::strcmp(argv[1], "users") == 0;
    const bool nodes_command = argc >= 2 && std::strcmp(argv[1], "nodes") == 0;
    if (!users_command && !nodes_command)
        if (const std::optional<int> answered = AnswerAtOnce(argc, argv))
            return *answered;

    host::LinuxDrive drive;  // the DOS's files are the host's
    host::HostMachine pc(MakeProcess(argc, argv));
    const dos::DriveScope files(pc.Dos(), drive);
    pc::MachineScope scope(pc);
    const editor::RunState run(pc);
    host::InstallSignalHandlers();
    // A file-size limit reached by the log or the history is a write that fails (EFBIG),
    // told once as a warning; it must not kill a run whose own work is done.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    if (users_command) {
        // The user base from the shell: no door, no screen, no line.
        const std::vector<std::string> words(pc.Proc().Arguments.begin() + 1, pc.Proc().Arguments.end());
        return cli::RunUsersCommand(words, stdout, stderr);
    }
    if (nodes_command) {
        const std::vector<std::string> words(pc.Proc().Arguments.begin() + 1, pc.Proc().Arguments.end());
        return cli::RunNodesCommand(words, stdout, stderr);
    }
    if (!OpenLines(pc))
        return door::kLineSetupExit;
    ChooseTerminals(pc.Linux());
    return RunDoor(pc);
}
