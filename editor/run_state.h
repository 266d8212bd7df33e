// Every unit's variables for one run of the program: made fresh, each in its slot of the
// machine while the object lives. The program makes one in main; each test makes its own.
#pragma once

#include "comm/drivers.h"
#include "comm/fossil.h"
#include "comm/port_driver.h"
#include "comm/uart.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/sysop_keys.h"
#include "editor/editor_state.h"
#include "pc/machine.h"
#include "pc/units.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"

namespace editor {

// A unit's variables and their place on the machine, in one member.
template <typename Data>
struct Unit {
    explicit Unit(pc::Machine& machine) : binding(machine.Units(), data) {}
    Data data{};
    pc::UnitBinding<Data> binding;
};

class RunState {
public:
    // The units start as the program starts them on this machine (which must be the bound
    // one): the console's window from its screen, the UART's interrupt handler in place.
    explicit RunState(pc::Machine& machine);
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

private:
    pc::Machine& machine_;
    comm::FossilSerialDriver fossil_driver_;
    comm::InternalSerialDriver internal_driver_;
    Unit<setup::DoorSettings> settings_{machine_};
    Unit<setup::CallerInfo> caller_{machine_};
    Unit<setup::ControlFileHooks> control_hooks_{machine_};
    Unit<setup::DropFileReaders> drop_readers_{machine_};
    Unit<comm::UartState> uart_{machine_};
    Unit<comm::PortDriverState> port_driver_{machine_};
    Unit<comm::FossilState> fossil_{machine_};
    Unit<screen::ConsoleState> console_{machine_};
    Unit<screen::ScreenSaveState> screen_save_{machine_};
    Unit<door::DoorOutputState> output_{machine_};
    Unit<door::DoorInputState> input_{machine_};
    Unit<door::DoorInputHooks> input_hooks_{machine_};
    Unit<door::SysopState> sysop_{machine_};
    Unit<door::DoorStartState> door_start_{machine_};
    Unit<door::DoorLogState> log_{machine_};
    Unit<EditorState> editor_{machine_};
};

}  // namespace editor
