// The sysop's lines on stderr, which BBSes log.
#pragma once

#include <string_view>

namespace host {

// A line for the sysop on stderr through the bound machine's host; without one, straight
// to stderr. `no_caller`: no caller will ever use a line (a local session).
void Diagnostic(std::string_view text, bool no_caller = false);

}  // namespace host
