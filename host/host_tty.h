// The process's controlling terminal, as the kernel names it.
#pragma once

#include <optional>
#include <sys/types.h>

namespace host {

// The device number of the controlling terminal, or nothing when there is none. (An open
// /dev/tty cannot tell: its own device number is that of /dev/tty.)
std::optional<dev_t> ControllingTerminal();

}  // namespace host
