// `vornex nodes`: who is on which node of the board (USERON.BBS), and the clear of a node
// a crash left behind, with its log line and its history entry, which `vornex users undo`
// puts back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/tool.h"
#include "users/journal.h"

namespace cli {

// Runs `vornex nodes` (`args` from the word after "nodes"); the exit code.
int RunNodesCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// The undo of history entry `number`, the clear `entry` of a node: its record put back while
// the node is still free, else refused naming who is on it now.
int UndoNodeClear(Tool& tool, const Options& o, const Io& io, std::size_t number, const users::HistoryEntry& entry);

}  // namespace cli
