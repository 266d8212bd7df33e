/*
 * Turns a BBS type number into one normalised set of caller facts. LoadDropFile expands the drop
 * path, runs the reader that the table holds for the type, then fills gaps and applies limits to
 * what the reader left in the shared Caller() state. Readers report back only through that state,
 * and one that cannot go on leaves by the exception AbortSetup throws, so the normalising steps
 * are then skipped.
 */
#include "setup/drop_file.h"

#include <array>

#include "dos/process.h"
#include "screen/video.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "setup/readers.h"
#include "text/text.h"

namespace setup {

// The position in the list is the BBS type, so the order must stay. A null entry makes
// LoadDropFile read nothing for that type.
std::array<DropFileReader, kBbsTypeCount> StandardDropFileReaders()
{
    // The local logons (types 1 and 2) ask the sysop on the local screen: the door
    // registers them.
    return {
        MaintenanceValues, nullptr, nullptr, ReadDorinfo, ReadPcboard12, ReadChainTxt, nullptr,
        ReadDorinfo,       ReadInfoBbs,      ReadCallinfo,         ReadPcboard14, ReadDoorSys, ReadSfdoors, ReadJumper,
        ReadDoor32,
    };
}

void SetDropFileReader(int bbs_type, DropFileReader reader)
{
    if (bbs_type >= 0 && bbs_type < kBbsTypeCount)
        DropReaders().Readers[static_cast<std::size_t>(bbs_type)] = reader;
}

void AbortSetup(std::string_view message, std::string_view told)
{
    ReportSetupError(message, told);
    throw dos::Halt{kSetupErrorExit, {}, "set-up error: " + std::string(message), true};
}

SplitName SplitCallerName(std::string_view name, std::size_t limit, bool nul_is_blank)
{
    if (limit > 0 && name.size() > limit)
        name = name.substr(0, limit);
    SplitName result;
    bool blank_seen = false;
    for (char c : name) {
        // Blanks are dropped, not kept as separators: "Mary Ann Smith" gives "Mary" and
        // "AnnSmith", and a leading blank leaves First empty.
        if (c == ' ' || (nul_is_blank && c == '\0')) {
            blank_seen = true;
            continue;
        }
        (blank_seen ? result.Last : result.First) += c;
    }
    return result;
}

void MaintenanceValues()
{
    Caller().Local = true;
    Caller().FirstName = "SYSTEM";
    Caller().LastName = "MAINT";
    Caller().TimeLeft = 120;
    Caller().GraphicsLevel = 3;
}

std::string ExpandNode(std::string_view setting) { return ExpandNode(setting, Caller().NodeNumber); }

std::string ExpandNode(std::string_view setting, int node)
{
    std::string path;
    for (std::size_t i = 0; i < setting.size(); ++i) {
        // With node 3, "node%N/" gives "node3/"; a % before any other character, or at the end, is
        // copied as it stands.
        if (setting[i] == '%' && i + 1 < setting.size() && (setting[i + 1] == 'N' || setting[i + 1] == 'n')) {
            path += std::to_string(node);
            ++i;
        } else {
            path += setting[i];
        }
    }
    return path;
}

void LoadDropFile(int bbs_type)
{
    // One control file for every node: /srv/bbs/temp/node%N/.
    Settings().DropPath = ExpandNode(Settings().DropPath.View());
    // A port from the control file stands for a remote caller whose drop file names none.
    const std::uint8_t control_file_port = Caller().ComPort;
    // Cleared so that a port found after the reader has run is the reader's own.
    Caller().ComPort = 0;
    Caller().BaudRate = 0;
    if (bbs_type >= 0 && bbs_type < kBbsTypeCount) {
        if (const DropFileReader reader = DropReaders().Readers[static_cast<std::size_t>(bbs_type)])
            reader();
    }
    // ReadPcboard12, for one, sets no port. A local caller keeps 0.
    if (!Caller().Local && Caller().ComPort == 0)
        Caller().ComPort = control_file_port;
    Caller().FirstName = text::UpperCase(Caller().FirstName.View());
    Caller().LastName = text::UpperCase(Caller().LastName.View());
    if (Caller().NodeNumber == 0)
        Caller().NodeNumber = 1;
    Caller().AnsiGraphics = Caller().GraphicsLevel >= 3;
    // Only lowers the time: 120 minutes under a MaxTime of 60 become 60, while 30 stay 30.
    if (static_cast<std::int32_t>(Caller().TimeLeft) > static_cast<std::int32_t>(Settings().MaxTime))
        Caller().TimeLeft = static_cast<std::int16_t>(Settings().MaxTime);
}

}  // namespace setup
