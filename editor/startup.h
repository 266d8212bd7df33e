// The editor's start-up: its control-file name, its "USA" line, and finding CONFIG.RA
// and the user files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace editor {


// The control file beside the program: the program's file name with its extension
// replaced by "CTL", or ".CTL" appended when it has none.
std::string ControlFileNameFor(std::string_view program_path);
// The editor's own line of the control file: "USA" (any letter case) as a line's first
// three characters switches the US telephone form on ("USAGE 3" too; " USA" does not).
void ReadEditorControlLine();
// The keywords of the control file the editor reads itself: USA, RAVERSION, HISTORY.
std::vector<std::string_view> EditorControlKeywords();
// The line, as the control-file reader gives it, is such a line.
bool IsUsaLine(std::string_view line);
void LocateConfig();
void ShowTitleScreen();
// Start-up steps 2 to 5 of the editor on the bound machine.
void InitEditor();
// The whole program: start-up, the door, the title screen and the user list.
void RunEditorProgram();
// The log's first line: program, BBS type, caller, local or the line.
void LogStart();

}  // namespace editor
