// The check of a user base's three files, walked in blocks (its memory stays small whatever
// the base): torn ends, counts that differ, records past the reach, index entries that do
// not match their users, damaged records, names two users share; and the repair of what
// can be mended without guessing, each under its record's locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "users/session.h"

namespace users {

// What the walk found: faults, notes (said, not faults), and the records whose own bytes
// a repair mends.
struct CheckFindings {
    std::size_t Faults = 0, Notes = 0;
    std::vector<std::uint32_t> ToMend;
};

// One of the three files and its size, as looked at (by its type, before anything opens
// it: a FIFO is never waited on); a missing index or extension file holds nothing.
struct BaseFile {
    std::string_view Name;
    std::string Path;
    std::uint16_t RecordSize = 1;
    std::uint64_t Bytes = 0;
    std::uint64_t Records() const { return Bytes / RecordSize; }
    std::uint64_t TornBytes() const { return Bytes % RecordSize; }
};
struct BaseFiles {
    BaseFile Users, Index, Ext;
};

// One line of a finding, with the user's name as stored (CP437, unescaped); nothing to
// say when empty (a quiet look).
using CheckLine = std::function<void(const std::string&)>;

// Every finding of the three files as they are now (`files` their sizes), each told;
// `between` is asked before each block (a signal ends the check there).
CheckFindings CheckBase(const Session& base, const BaseFiles& files, const CheckLine& tell, const std::function<void()>& between);

// check --repair's mend of what the check found: a torn last record completed, the index entries and
// missing extension records mended, then each damaged record of `to_mend` by its repair
// save (told to the history as `command`). Each mend is told to `mended` (and counted), a
// record gone meanwhile to `told`; gives how many were mended.
std::size_t MendBase(Session& base, std::vector<std::uint32_t> to_mend, std::string_view command, const CheckLine& mended,
                     const CheckLine& told, const std::function<void()>& between);

}  // namespace users
