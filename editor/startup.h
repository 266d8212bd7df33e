// The editor's start-up: its control-file name, and the user base opened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace editor {


// The user base opened as the door finds it (users::Session) into the editor's state,
// after the screen is cleared.
void LocateConfig();
void ShowTitleScreen();
// Start-up steps 2 to 5 of the editor on the bound machine.
void InitEditor();
// The whole program: start-up, the door, the title screen and the user list.
void RunEditorProgram();
// The log's first line: program, BBS type, caller, local or the line.
void LogStart();

}  // namespace editor
