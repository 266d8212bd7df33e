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
#include "editor/user_base.h"
#include "users/locate.h"
#include "dos/dosfile.h"
#include "pc/machine.h"
#include "screen/video.h"
#include "text/text.h"

namespace editor {

std::string ControlFileNameFor(std::string_view program_path)
{
    const std::size_t slash = program_path.find_last_of("/\\");
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = program_path.find('.', name_start);
    std::string name(program_path.substr(0, dot == std::string_view::npos ? program_path.size() : dot));
    return name + ".CTL";
}

void InitEditor()
{
    pc::Pc().Proc().FileMode = 66;  // read/write access, deny-none sharing
    Editor().CurrentUserNumber = 0;
    Editor().IsNewUser = false;
    Editor().RecordChanged = false;
    Editor().UsPhoneFormat = false;
    // VORNEX_CTL lets one installed program serve several nodes or boards.
    const std::string named = pc::Pc().Proc().GetEnv("VORNEX_CTL");
    Editor().ControlFileName = !named.empty() ? named : ControlFileNameFor(pc::Pc().Proc().ProgramPath);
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
    ReadEditorControlLine();
    LocateConfig();
    ShowTitleScreen();
    Editor().CurrentUserNumber = 0;
    RunUserList();
}

namespace {

// The editor's own keywords of the control file; the door layer reads the others.
constexpr std::string_view kUsaKeyword = "USA", kRaVersionKeyword = "RAVERSION", kHistoryKeyword = "HISTORY";

}  // namespace

std::vector<std::string_view> EditorControlKeywords() { return {kUsaKeyword, kRaVersionKeyword, kHistoryKeyword}; }

void ReadEditorControlLine()
{
    // The door layer has reported a missing control file already; the editor goes on
    // with its default.
    setup::ReadControlLines(Editor().ControlFileName.View(), [](const setup::ControlLine& line) {
        if (IsUsaLine(line.Text))
            Editor().UsPhoneFormat = true;
    });
}

bool IsUsaLine(std::string_view line) { return text::UpperCase(line.substr(0, 3)) == kUsaKeyword; }

namespace {

// A base whose version is not known is not opened. The message is also how the run ended
// in the log, so that the log names the file, the line and the keyword as stderr does.
[[noreturn]] void RefuseVersion(std::string message) { throw dos::Halt{setup::kSetupErrorExit, std::move(message)}; }

// Which version wrote the base: RAVERSION (or --ra-version) where the sysop names it, else
// CONFIG.RA's word; a word no version has ends the run before anything is written.
void ChooseVersion()
{
    const std::uint16_t word = Editor().Config.VersionId.Get();
    std::string named(Editor().VersionSetting.View());
    std::string named_where;  // the control file's line that names it
    // The editor's own keywords of the control file.
    setup::ReadControlLines(Editor().ControlFileName.View(), [&](const setup::ControlLine& line) {
        if (line.Keyword == kRaVersionKeyword && Editor().VersionSetting.Empty()) {
            named = line.Value;
            named_where = line.Where() + ": ";
        }
        if (line.Keyword == kHistoryKeyword)
            Editor().HistorySetting = line.Rest;
    });
    const std::optional<RaVersion> from_word = VersionOfWord(word);
    if (!named.empty()) {
        const std::optional<RaVersion> version = VersionOfName(named);
        if (!version)
            RefuseVersion(named_where + "RAVERSION " + named + ": give 2.00, 2.50 or 2.62");
        if (!from_word || *from_word != *version)
            door::LogEvent("RemoteAccess " + std::string(VersionName(*version)) + " as RAVERSION says, though CONFIG.RA's version word is " +
                           VersionWordText(word));
        Editor().Version = *version;
    } else if (from_word) {
        Editor().Version = *from_word;
    } else {
        RefuseVersion("CONFIG.RA: version word " + VersionWordText(word) +
                      " is none of RemoteAccess 2.00 ($0200 to $024F), 2.50 ($0250 to $025F) or 2.6x ($0260 to $02FF); "
                      "RAVERSION in the control file (vornex users: --ra-version) names the version of a base whose word is odd");
    }
    door::DoorStart().SystemInfoNote = "RemoteAccess: " + std::string(VersionName(Editor().Version));
}

}  // namespace

void LocateConfig()
{
    door::DoorClearScreen();
    const users::Location where = users::LocateUserBase(pc::Pc().Proc());
    Editor().ConfigDir = where.ConfigDir;
    Editor().Config = where.Config;
    ChooseVersion();
    Editor().SystemDir = where.SystemDir;
    Editor().UserFilesDir = where.UserFilesDir;
    const UserBase::Paths paths = where.Paths();
    Editor().UserFilePath = paths.Users;
    Editor().IndexFilePath = paths.Index;
    Editor().ExtFilePath = paths.Ext;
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
        for (const std::string& repair : RepairUserFiles())
            door::LogEvent(repair);
    DoorReadLine(Editor().InputBuffer, 1, false);
}

}  // namespace editor
