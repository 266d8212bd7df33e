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
// The first entry after the one undone that cleared or put back the same node (Number 0: none).
struct LaterNodeEntry {
    std::size_t Number = 0;
    bool PutBack = false;
};

// The undo of history entry `number`, a node's `entry`, itself in the history: a clear's
// record put back while the node is still free, a put-back record cleared again while it is
// still there (as a clear checks it); else refused naming who is on it now. Refused too when
// `later` cleared or put back the node since: what the entry held is no longer the node's.
int UndoNodeEntry(Tool& tool, const Options& o, const Io& io, std::size_t number, const users::HistoryEntry& entry, const LaterNodeEntry& later);

}  // namespace cli
