#include "door/startup.h"

#include <stdexcept>
#include <string>

#include "comm/port_driver.h"
#include "door/input.h"
#include "door/log.h"
#include "door/logon.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "pc/machine.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"
#include "text/text.h"

namespace door {

using setup::Caller;
using setup::Settings;

namespace {
constexpr std::string_view kDoorLayerVersion = "0.9";
}

namespace {

// The door's state as the program starts, and its hooks into the readers and the input.
void ResetDoor()
{
    DoorStart() = DoorStartState{};
    DoorStart().StartVideoMode = screen::CurrentTextMode();
    Output().ScreenRows = 25;
    screen::ClearWindow();
    screen::SetWindow(1, 1, 80, 24);
    Caller().NodeNumber = 1;
    Input().PendingKey = 0;
    Input().CommandStack = "";
    pc::Pc().Proc().AddExitProc(DoorExitHandler);
    RegisterLocalLogons();
    setup::ControlHooks().SetupErrorHook = [](std::string_view told) {
        // The sysop sees a set-up error on the local screen too; that screen may open now
        // unless a DOOR32.SYS is still to name the line (which may be this very terminal).
        if (Settings().Bbs != setup::BbsDoor32)
            pc::Pc().SettleLines();
        ReportToSysop(told);
    };
    setup::ControlHooks().WarningHook = [](std::string_view told) { ReportToSysop(told); };
    Sysop().StatusLineDrawn = false;
    SetupSysopKeys();
    InputHooks().UpdateStatusLine = UpdateStatusLine;
    InputHooks().RunSysopKey = RunSysopKey;
}

// The local screen as the control file asks: 25 rows or 50, the status row kept free.
void SetUpLocalScreen()
{
    Output().ScreenRows = 25;
    screen::SetDirectVideo(!Settings().NoDirectVideo);
    if (Settings().Use43Lines) {
        screen::SetTextMode(screen::ModeColour80 | screen::ModeFont8x8);
        screen::SetDirectVideo(!Settings().NoDirectVideo);
        Output().ScreenRows = static_cast<std::uint8_t>(screen::ConsoleScreenRows());
    }
    screen::SetWindow(1, 1, 80, Output().ScreenRows);
    screen::ClearWindow();
    screen::SetWindow(1, 1, 80, Output().ScreenRows - 1);
    SetLocalForeground(7);
    SetLocalBackground(0);
    Output().DefaultForeground = 7;
    Output().DefaultBackground = 0;
}

// A remote caller's port, opened through the driver the control file chose.
void OpenCallerPort()
{
    if (!Caller().Local) {
        OpenCallerLine(Caller().ComPort);
        if (Settings().UseFossil)
            comm::UseFossilDriver();
        else
            comm::UseInternalDriver();
        comm::OpenPort(Caller().ComPort);
        comm::SetBaudRate(Settings().LockedBaud != 0 ? Settings().LockedBaud : Caller().BaudRate);
        DoorStart().PortOpenedByDoor = true;
    }
    if (Settings().UseFossil && !comm::PortDriver().PortOpened && !Caller().Local) {
        screen::ConsoleWriteLine("");
        screen::ConsoleWriteLine("Fossil was not initialized properly! You should change to INTERNAL");
        screen::ConsoleWriteLine("communications routines.");
        screen::PauseMs(1000);
    }
}

}  // namespace

void DoorInit(std::string_view control_file_name)
{
    ResetDoor();
    setup::ReadControlFile(control_file_name);
    ChooseDoorLog();
    pc::Pc().SetStatusClock(Settings().ShowStatusLine);
    // The local terminal opens once the caller's line is known; a DOOR32.SYS names it.
    if (Settings().Bbs != setup::BbsDoor32)
        pc::Pc().SettleLines();
    SetUpLocalScreen();

    const auto& arguments = pc::Pc().Proc().Arguments;
    if (!arguments.empty() && AsksForHotKeyHelp(arguments.front())) {
        EnsureLocalKeyboard();
        SysopHelpScreen();
        dos::HaltProgram(0, "the hot-key help (?)");
    }

    Input().StartTime = ClockNow();
    // The local logons ask the local keyboard at once.
    if (Settings().Bbs == setup::BbsMaint || Settings().Bbs == setup::BbsLocal || Settings().Bbs == setup::BbsSysop)
        EnsureLocalKeyboard();
    if (Settings().Bbs == setup::BbsLocal)
        ApplyLocalNodeArgument();  // the drop path's %N is the node of the logon
    setup::LoadDropFile(Settings().Bbs);
    OpenDoor32Line();
    pc::Pc().SettleLines();
    if (Caller().Local)
        EnsureLocalKeyboard();
    OpenDoorLog();
    OpenConsole();
    ShowSystemInfo();
    OpenCallerPort();

    Output().CurrentForeground = static_cast<std::uint8_t>(Output().DefaultForeground);
    Output().CurrentBackground = static_cast<std::uint8_t>(Output().DefaultBackground);
    DoorSetForeground(7);
    DoorSetBackground(0);
    Output().MoreEnabled = true;
    Output().LineCounter = 1;
    Input().TimeAdjustment = 0;
    ShowDoorTitle();
    Caller().FirstName = text::UpperCase(Caller().FirstName.View()).substr(0, 30);
    Caller().LastName = text::UpperCase(Caller().LastName.View()).substr(0, 30);
    if (Caller().NodeNumber == 0)
        Caller().NodeNumber = 1;
}

bool AsksForHotKeyHelp(std::string_view first_argument) { return first_argument == "?" || first_argument == "/?"; }

void OpenConsole()
{
    pc::Machine& pc = pc::Pc();
    pc::HostEdge* edge = pc.Edge();
    if (edge == nullptr || !edge->ConsolePath().empty())
        return;
    const std::string environment = pc.Proc().GetEnv("VORNEX_CONSOLE");
    const std::string setting = setup::ExpandNode(!environment.empty() ? environment : std::string(Settings().ConsoleSocket.View()));
    if (setting.empty())
        return;
    const dos::HostPath host = dos::MapDosPath(setting);
    std::string error = host.Hint.empty() ? std::string(dos::DosErrorText(host.Error)) : host.Hint;
    if (host.Error != 0 || !edge->OpenConsole(host.Path, error))
        ReportToSysop("console " + setting + ": " + error + "; the door goes on without it");
}

void EnsureLocalKeyboard()
{
    pc::Machine& pc = pc::Pc();
    pc.SettleLines();
    if (pc.HasLocalKeyboard())
        return;
    if (Settings().Bbs == setup::BbsLocal)
        ApplyLocalNodeArgument();  // the console's %N is the node of the logon
    OpenConsole();
    const pc::HostEdge* edge = pc.Edge();
    const std::string console = edge != nullptr ? edge->ConsolePath() : std::string();
    if (console.empty()) {
        // No caller will use a line in a local session: stderr is the sysop's even when
        // it is a line's terminal (VORNEX_COM1=stdio run in a terminal).
        const std::string text = "no local keyboard for a local session; run it in a terminal or set VORNEX_CONSOLE";
        pc::Diagnostic(text, true);
        LogEvent(text);
        throw dos::Halt{kNoLocalKeyboardExit, {}, "no local keyboard for a local session", true};
    }
    if (edge->ConsoleAttached())
        return;
    ReportToSysop("Waiting for the console on " + console);
    // Signals end the wait as they end any other.
    while (!pc.HasLocalKeyboard()) {
        pc.WaitForEvents(pc::Machine::kNoDeadline);
        pc.Idle();
    }
}

void OpenDoor32Line()
{
    if (Caller().Door32Line.empty())
        return;
    const std::string setting = Caller().Door32Line;
    Caller().Door32Line.clear();
    try {
        pc::HostEdge* edge = pc::Pc().Edge();
        if (edge == nullptr)
            throw std::runtime_error("no host to open it on");
        edge->OpenLine(1, setting, setting + " (DOOR32.SYS)");
    } catch (const std::exception& error) {
        setup::AbortSetup("Invalid connection handle in DOOR32.SYS", "Invalid connection handle in DOOR32.SYS: " + setting + ": " + error.what());
    }
}

void OpenCallerLine(int com)
{
    pc::Machine& pc = pc::Pc();
    pc::HostEdge* edge = pc.Edge();
    const std::string setting = edge != nullptr ? edge->PendingLine(com) : std::string();
    if (setting.empty())
        return;
    const std::string where = "COM" + std::to_string(com) + ": Waiting for a caller on " + setting.substr(setting.find(':') + 1);
    screen::ConsoleWriteLine(where);
    pc.FlushScreen();
    if (!edge->HasTerminal())
        pc::Diagnostic(where);
    try {
        edge->OpenPendingLine(com);
    } catch (const std::runtime_error& error) {
        throw dos::Halt{kLineSetupExit, "VORNEX_COM" + std::to_string(com) + ": " + error.what(), "the line could not be set up"};
    }
}

void DoorExitHandler()
{
    if (!Caller().Local && DoorStart().PortOpenedByDoor && !Settings().UseFossil) {
        // Flushed before closing so that the last output can still reach the caller. A port run
        // through a FOSSIL driver is not closed here.
        comm::FlushOutput();
        comm::ClosePort();
    }
    if (screen::CurrentTextMode() != DoorStart().StartVideoMode)
        screen::SetTextMode(DoorStart().StartVideoMode);
    screen::ShowCursor();
}

// Written through DoorWriteLine, so the caller sees it too. Its four lines count towards the first
// page: DoorInit sets the counter to 1 just before, and it stands at 5 afterwards.
void ShowDoorTitle()
{
    DoorWriteLine("");
    DoorWriteLine("Vornex door layer, version " + std::string(kDoorLayerVersion));
    DoorWriteLine("Drop files, local screen and serial port for DOS-style BBS doors");
    DoorWriteLine("");
}

}  // namespace door
