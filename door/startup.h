// Door start-up and shutdown.
#pragma once

#include <string>

#include <string_view>

#include "pc/units.h"

namespace door {

struct DoorStartState {
    int StartVideoMode = 0;
    bool PortOpenedByDoor = false;
    // A line of the program's own for the system information screen (the editor: which
    // RemoteAccess version wrote the base); empty for none.
    std::string SystemInfoNote;
};
inline DoorStartState& DoorStart() { return pc::BoundUnit<DoorStartState>(); }

void DoorInit(std::string_view control_file_name);
void DoorExitHandler();
// "?" or "/?" as the first argument: the hot-key help, and the door ends.
bool AsksForHotKeyHelp(std::string_view first_argument);
// The console socket (VORNEX_CONSOLE, else CONSOLE in the control file), when one is asked for.
void OpenConsole();
void ShowDoorTitle();
// The exit codes of a door that cannot be set up to run.
inline constexpr int kLineSetupExit = 1;
inline constexpr int kNoLocalKeyboardExit = 1;
// A local session is worked from the local keyboard: the terminal, or the console, for
// which the door waits when one is set up; without either the door ends at once.
void EnsureLocalKeyboard();
// A line that waits for its caller (listen:) opens when a remote caller is to use `com`.
void OpenCallerLine(int com);
// The line a DOOR32.SYS named (its handle, as stdio or fd:N), attached to COM1.
void OpenDoor32Line();

}  // namespace door
