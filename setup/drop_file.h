// Loading the caller facts from the drop file of the configured BBS type, or from a local
// logon, and putting them into their normal form.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "pc/units.h"
#include "setup/door_records.h"

namespace setup {

struct SplitName {
    std::string First;
    std::string Last;
};

void LoadDropFile(int bbs_type);
// The set-up error display (`told`: the line for the sysop's stderr and log, as with
// ReportSetupError), then the end of the program with kSetupErrorExit.
[[noreturn]] void AbortSetup(std::string_view message, std::string_view told = {});
// %N in a path setting (BBSPATH, /P, LOGFILE, CONSOLE) becomes the node number.
std::string ExpandNode(std::string_view setting);
// `setting` with each %N as node `node`.
std::string ExpandNode(std::string_view setting, int node);
// First name up to the first blank, the rest without blanks as the last name; a limit of 0
// takes the whole text.
SplitName SplitCallerName(std::string_view name, std::size_t limit, bool nul_is_blank);
void MaintenanceValues();

// The reader of a BBS type's drop file, a table a run starts with the readers of this
// folder in it; the door adds the local logons.
using DropFileReader = void (*)();
std::array<DropFileReader, kBbsTypeCount> StandardDropFileReaders();
struct DropFileReaders {
    std::array<DropFileReader, kBbsTypeCount> Readers = StandardDropFileReaders();
};
inline DropFileReaders& DropReaders() { return pc::BoundUnit<DropFileReaders>(); }
void SetDropFileReader(int bbs_type, DropFileReader reader);

}  // namespace setup
