// The history of saves: with HISTORY in the control file (or VORNEX_HISTORY), every save by
// the door or by vornex users appends one entry (one line, one write under O_APPEND, so that
// the nodes of a BBS share one file): when, which node, who, the command ("edit screen" for
// the door), the record number, the user (the name as written and its checksum), whether
// it was a new user, and what changed, field by field, with a checksum. No password is in
// it in any form: a password change is only said. A torn or altered line is no entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "users/records.h"

namespace editor {

struct HistoryEntry {
    std::int64_t Time = 0;  // seconds since 1970
    int Node = 0;
    std::string Who, Command;
    std::uint32_t Record = 0;
    std::string Name;  // the user's name as the save wrote it
    std::uint32_t NameCrc = 0;
    bool Added = false;            // the save made a new user
    bool PasswordChanged = false;  // the only word on a password
    // The fields the save changed, before and after; every other byte is zero, and the
    // password and its plain text are always zero.
    users::UserRecord Before{}, After{};
};

// The longest line an entry can be: every field changed, and the names at their longest.
inline constexpr std::size_t kLongestHistoryLine = std::size_t{16} * 1024;

// VORNEX_HISTORY or HISTORY, with the node filled in, as the sysop wrote it.
std::string HistorySetting();
// The history's host path from VORNEX_HISTORY or the control file's HISTORY (%N the node);
// empty when there is none, or when it cannot be mapped (a DOS path on a drive with no
// host folder), with the reason in `error`.
std::string HistoryPath(std::string* error = nullptr);
// One entry for a save of record n; a history that cannot be written is told once, and the
// program goes on.
void RecordHistory(std::uint32_t n, const users::UserRecord& before, const users::UserRecord& after);
// The entry for a save of record n from the record before and after it (a new user's
// `before` all zero).
HistoryEntry EntryOf(std::uint32_t n, const users::UserRecord& before, const users::UserRecord& after);
// The whole entries of the history at `path`, numbered from 1 in the order they were
// written; a line that is not an entry is given to `skipped` with the byte it starts at.
// False with the reason when the file cannot be read or is not to be trusted.
bool ReadHistory(const std::string& path, const std::function<void(std::size_t, const HistoryEntry&)>& each, std::string& error,
                 const std::function<void(std::uint64_t)>& skipped = {});
// The numbers of the entries that are saves of the user record n holds now (the name
// checksum `crc`), following renames back to the user's first entry there.
bool EntriesOfUser(const std::string& path, std::uint32_t n, std::uint32_t crc, std::vector<std::size_t>& numbers, std::string& error,
                   const std::function<void(std::uint64_t)>& skipped = {});
// An entry as its line (without the line end), and back: false for a line that is not a
// whole entry.
std::string HistoryLine(const HistoryEntry& entry);
bool ParseHistoryLine(std::string_view line, HistoryEntry& entry);

}  // namespace editor
