// The history of saves: with HISTORY in the control file (or VORNEX_HISTORY), every save by
// the door or by vornex users appends one entry (one line, one write under O_APPEND, so that
// the nodes of a BBS share one file): when, which node, who, the command ("edit screen" for
// the door), the record number, the record's bytes before and after, and a checksum. The
// plain-text password of 2.50 and later is never in it. A torn last entry is passed over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "users/records.h"

namespace editor {

struct HistoryEntry {
    std::int64_t Time = 0;  // seconds since 1970
    int Node = 0;
    std::string Who, Command;
    std::uint32_t Record = 0;
    users::UserRecord Before{}, After{};
};

// The history's host path from VORNEX_HISTORY or the control file's HISTORY (%N the node);
// empty when there is none.
std::string HistoryPath();
// One entry for a save of record n; a history that cannot be written is told once, and the
// program goes on.
void RecordHistory(std::uint32_t n, const users::UserRecord& before, const users::UserRecord& after);
// The whole entries of the history at `path`, numbered from 1 in the order they were
// written; false with the reason when the file cannot be read.
bool ReadHistory(const std::string& path, const std::function<void(std::size_t, const HistoryEntry&)>& each, std::string& error);
// An entry as its line (without the line end), and back: false for a line that is not a
// whole entry.
std::string HistoryLine(const HistoryEntry& entry);
bool ParseHistoryLine(std::string_view line, HistoryEntry& entry);

}  // namespace editor
