// What a shell's completion asks of `vornex users`: its commands, each command's options
// and the field names, from the program's own tables, so that the completion never goes
// stale. A hidden word: `vornex users --complete WHAT [COMMAND]`.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tool.h"

namespace cli {

// A command of `vornex users` and the options it takes.
struct CommandWords {
    std::string_view Name;
    OptionSet Takes;
};

// The words asked for, one a line on `out`: `commands`, `options COMMAND`, `fields` (as
// --fields takes them), `where-fields` (as --where does) or `set-fields` (as set and add
// take them). Gives the exit code; a question it does not know is bad use.
int Complete(const std::vector<std::string>& args, const std::vector<CommandWords>& commands, std::FILE* out, std::FILE* err);

}  // namespace cli
