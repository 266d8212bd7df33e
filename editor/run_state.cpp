#include "editor/run_state.h"

#include <stdexcept>

namespace editor {

RunState::RunState(pc::Machine& machine) : machine_(machine)
{
    if (!pc::HasPc() || &pc::Pc() != &machine)
        throw std::logic_error("a run's state is made on the machine that is bound");
    comm::InitSerial(fossil_driver_, internal_driver_);
    screen::ConsoleInit();
}

}  // namespace editor
