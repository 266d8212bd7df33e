#include "editor/startup.h"
#include <optional>
#include "setup/control_file.h"

#include "door/log.h"
#include "setup/door_records.h"

#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/sysop_keys.h"
#include "editor/screens.h"
#include "editor/editor_state.h"
#include "users/session.h"
#include "dos/dosfile.h"
#include "pc/machine.h"
#include "screen/video.h"
#include "text/text.h"

namespace editor {

void InitEditor()
{
    pc::Pc().Proc().FileMode = 66;  // read/write access, deny-none sharing
    Editor().CurrentUserNumber = 0;
    Editor().IsNewUser = false;
    Editor().RecordChanged = false;
    Editor().ControlFileName = users::ControlFileOf(pc::Pc().Proc());
    Editor().ProgramVersion = kProgramVersion;
}

void LogStart()
{
    using setup::Caller;
    std::string text = "start: " + std::string(kDoorName) + " " + std::string(kProgramVersion) + ", BBS type " +
                       std::string(setup::BbsSoftwareName(setup::Settings().Bbs)) + ", caller " + Caller().FirstName.Str() + " " +
                       Caller().LastName.Str();
    if (Caller().Local) {
        text += ", local";
    } else {
        text += ", remote on COM" + std::to_string(Caller().ComPort);
        const std::string& line = pc::Pc().LineName(Caller().ComPort);
        if (!line.empty())
            text += " (" + line + ")";
    }
    if (const pc::HostEdge* edge = pc::Pc().Edge(); edge != nullptr && !edge->ConsolePath().empty())
        text += ", console " + edge->ConsolePath();
    door::LogEvent(text);
}

void RunEditorProgram()
{
    InitEditor();
    door::Sysop().DoorName = kDoorName;
    door::DoorInit(Editor().ControlFileName.View());
    LogStart();
    // A read-only door opens every file for reading only: nothing can be written at all.
    if (setup::Settings().ReadOnly)
        pc::Pc().Proc().FileMode = 64;
    LocateConfig();
    ShowTitleScreen();
    Editor().CurrentUserNumber = 0;
    RunUserList();
}

users::Session& Base()
{
    std::optional<users::Session>& base = Editor().Base;
    if (!base)
        throw dos::Halt{255, "internal error: the user base is used before it is opened"};
    return *base;
}

void LocateConfig()
{
    door::DoorClearScreen();
    users::SessionOptions options;
    options.Control = users::ReadControlSettings(Editor().ControlFileName.Str());
    options.Who = setup::Caller().FirstName.Str() + " " + setup::Caller().LastName.Str();
    options.Node = setup::Caller().NodeNumber;
    options.Note = [](const std::string& line) { door::LogEvent(line); };
    options.Warn = [](const std::string& line) { door::ReportToSysop(line); };
    Editor().Base.reset();
    Editor().Base.emplace(pc::Pc(), std::move(options), std::make_unique<users::HostJournalFiles<pc::LogFile, pc::LogReader>>());
    door::DoorStart().SystemInfoNote = "RemoteAccess: " + std::string(VersionName(Base().Version()));
    if (const std::optional<std::string> network = Base().NetworkNote())
        door::LogEvent(*network);
}

void ShowTitleScreen()
{
    using namespace door;
    DoorClearScreen();
    DoorGotoXY(1, 5);
    DoorSetForeground(15);
    std::string title = "             VORNEX, the RemoteAccess 2.00 Remote User Editor ";
    title += Editor().ProgramVersion.View();
    DoorWriteLine(title);
    DoorWriteLine("          Brought to you by: Quenmarsh");
    DoorSetForeground(3);
    DoorGotoXY(1, 23);
    DoorWrite("Press ENTER");
    // While the sysop reads the title, the files are mended where a crash between the
    // writes of a save left them apart.
    pc::Pc().FlushLines();
    pc::Pc().FlushScreen();
    if (!setup::Settings().ReadOnly)
        for (const std::string& repair : Base().MendIndexAndExt())
            door::LogEvent(repair);
    DoorReadLine(Editor().InputBuffer, 1, false);
}

}  // namespace editor
