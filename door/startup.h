// Door start-up and shutdown.
#pragma once

#include <string_view>

namespace door {

struct DoorStartState {
    int StartVideoMode = 0;
    bool PortOpenedByDoor = false;
};
extern DoorStartState DoorStart;

void DoorInit(std::string_view control_file_name);
void DoorExitHandler();
// The console socket (VORNEX_CONSOLE, else CONSOLE in the control file), when one is asked for.
void OpenConsole();
void ShowDoorTitle();

}  // namespace door
