// The program's entry: the emulated PC is set up on the host, and the editor runs on it.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "door/input.h"
#include "door/output.h"
#include "editor/editor_state.h"
#include "editor/startup.h"
#include "editor/screens.h"
#include "platform/machine.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/door_records.h"

// Runs the editor on an emulated PC made from the host's arguments and environment, and gives the
// terminal back at the end. main answers the help and version options first, then builds and binds
// the machine, attaches the terminal and calls RunEditor. A platform::Halt thrown from there ends
// the run and carries the exit code and message. The exit procedures run while the terminal is
// still attached, so they can use the screen.
extern char** environ;

namespace {

void PrintUsage()
{
    std::printf(
        "Usage: vornex [options]\n"
        "A remote user editor for RemoteAccess 2.00 user bases, run as a BBS door or locally.\n"
        "\n"
        "  --help       show this text and end\n"
        "  --version    show the version and end\n"
        "\n"
        "Where the BBS files are:\n"
        "  CONFIG.RA is looked for in the current folder, then in the folder named by RA\n"
        "  (for example RA=C:\\RA). USERS.BBS, USERSIDX.BBS and USERSXI.BBS are in the\n"
        "  user-files folder that CONFIG.RA names, USERON.BBS in its system folder.\n"
        "\n"
        "The emulated PC:\n"
        "  VORNEX_DRIVE_<letter>=FOLDER   the host folder of a DOS drive, for example\n"
        "                                 VORNEX_DRIVE_C=/srv/bbs makes C:\\RA\\USERS.BBS\n"
        "                                 the file /srv/bbs/RA/USERS.BBS. A path without a\n"
        "                                 drive letter is a host path; letter case of file\n"
        "                                 and folder names does not matter.\n"
        "  VORNEX_HEADLESS=1              no local screen, even in a terminal\n"
        "\n"
        "The control file is the program's own path with the extension .CTL.\n");
}

// The door start-up of a local run on the emulated PC: the screen with its status row
// kept free, and a caller at the local keyboard.
void StartLocalDoor()
{
    screen::ConsoleInit();
    door::ResetDoorOutput();
    door::ResetDoorInput();
    // The resets come before the assignments below, which would otherwise be lost.
    setup::ResetDoorRecords();
    setup::Caller.Local = true;
    setup::Caller.GraphicsLevel = 3;
    setup::Caller.AnsiGraphics = true;
    door::Output.ScreenRows = static_cast<std::uint8_t>(screen::ConsoleScreenRows());
    // With 25 screen rows the window ends at row 24.
    screen::SetWindow(1, 1, 80, door::Output.ScreenRows - 1);
    door::Input.StartTime = door::ClockNow();
    door::DoorSetForeground(7);
    door::DoorSetBackground(0);
}

// The order matters: the door's state must be reset before the control line and configuration are
// read, and the file paths need the user-files folder, which comes from the configuration.
void RunEditor()
{
    editor::InitEditor();
    StartLocalDoor();
    editor::ReadEditorControlLine();
    editor::LocateConfig();
    editor::ShowTitleScreen();
    // The file name is joined on directly, so UserFilesDir must already end in a separator.
    editor::Editor.IndexFilePath = editor::Editor.UserFilesDir.View();
    editor::Editor.IndexFilePath += "usersidx.bbs";
    editor::Editor.ExtFilePath = editor::Editor.UserFilesDir.View();
    editor::Editor.ExtFilePath += "usersxi.bbs";
    editor::Editor.CurrentUserNumber = 0;
    editor::RunUserList();
}

}  // namespace

int main(int argc, char** argv)
{
    // Either option works at any position and ends the program before the terminal is touched.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vornex %s\n", std::string(editor::kProgramVersion).c_str());
            return 0;
        }
    }

    platform::Process process;
    process.ProgramPath = platform::HostExecutablePath(argv[0]);
    for (int i = 1; i < argc; ++i)
        process.Arguments.emplace_back(argv[i]);
    // The host's environment list ends with a null pointer.
    for (char** e = environ; *e != nullptr; ++e)
        process.Environment.emplace_back(*e);

    // The process description is moved into the machine, so it must be complete by now and is not
    // used afterwards.
    platform::Machine pc(std::move(process));
    // Declared after the machine, so the binding ends before the machine is destroyed.
    platform::MachineScope scope(pc);
    platform::InstallSignalHandlers();
    pc.AttachTerminal(platform::OpenCursesTerminal());
    pc.Proc().AddExitProc([] { screen::ShowCursor(); });

    int exit_code = 0;
    std::string message;
    try {
        RunEditor();
    } catch (const platform::Halt& halt) {
        exit_code = halt.ExitCode;
        message = halt.Message;
        if (!message.empty()) {
            // Shown on the emulated screen here and repeated on stderr once the terminal is
            // released, where it outlasts that screen.
            screen::ConsoleWriteLine("");
            screen::ConsoleWriteLine(message);
        }
    }
    // An exit procedure that throws must not keep the terminal from being given back.
    try {
        pc.Proc().RunExitChain();
    } catch (...) {
    }
    // The last output has to be flushed while a terminal is still attached.
    pc.FlushScreen();
    pc.AttachTerminal(nullptr);  // the terminal goes back to the host as it was
    if (!message.empty())
        std::fprintf(stderr, "vornex: %s\n", message.c_str());
    return exit_code;
}
