// Every unit's variables for one run of the program: made fresh, bound while the object
// lives. The program makes one in main; each test makes its own.
#pragma once

#include "comm/fossil.h"
#include "comm/port_driver.h"
#include "comm/uart.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/sysop_keys.h"
#include "dos/unit_data.h"
#include "editor/editor_state.h"
#include "pc/machine.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"

namespace editor {

// A unit's variables and their binding, in one member.
template <typename Data>
struct Unit {
    Data data{};
    dos::UnitData<Data> binding{data};
};

class RunState {
public:
    // The units start as the program starts them on this machine (which must be the bound
    // one): the console's window from its screen, the UART's interrupt handler in place.
    explicit RunState(pc::Machine& machine);
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

private:
    Unit<setup::DoorSettings> settings_;
    Unit<setup::CallerInfo> caller_;
    Unit<setup::ControlFileHooks> control_hooks_;
    Unit<setup::DropFileReaders> drop_readers_;
    Unit<comm::UartState> uart_;
    Unit<comm::PortDriverState> port_driver_;
    Unit<comm::FossilState> fossil_;
    Unit<screen::ConsoleState> console_;
    Unit<screen::ScreenSaveState> screen_save_;
    Unit<door::DoorOutputState> output_;
    Unit<door::DoorInputState> input_;
    Unit<door::DoorInputHooks> input_hooks_;
    Unit<door::SysopState> sysop_;
    Unit<door::DoorStartState> door_start_;
    Unit<door::DoorLogState> log_;
    Unit<EditorState> editor_;
};

}  // namespace editor
