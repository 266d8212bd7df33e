// check: the faults of the three files (users::CheckBase), told as the files are walked in
// blocks; --repair mends what can be mended without guessing (users::MendBase), each
// under its record's locks and logged.
#include "cli/commands.h"

#include <sys/stat.h>

#include "cli/output.h"
#include "cli/tool.h"
#include "door/log.h"
#include "dos/dosfile.h"
#include "users/check.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// The file's size by its type, so that a FIFO (or a device) is refused before an open could
// wait on it. USERS.BBS must be there; a missing index or extension file holds nothing.
BaseFile LookAt(std::string_view name, std::string_view path, std::uint16_t record_size, bool needed)
{
    BaseFile file{name, std::string(path), record_size};
    const dos::HostPath host = dos::MapDosPath(path);
    struct stat st {};
    if (host.Error != 0 || stat(host.Path.c_str(), &st) != 0) {
        if (!needed)
            return file;
        const int code = host.Error != 0 ? host.Error : dos::FileNotFound;
        throw Refusal{NotFound, "no " + std::string(name) + ": " + dos::FileErrorDetail(code, path, host.Hint)};
    }
    if (!S_ISREG(st.st_mode))
        throw Refusal{NotFound, std::string(name) + " is not a plain file (" + (S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISDIR(st.st_mode) ? "a folder" : "a device") +
                                    "): " + std::string(path) + "; nothing was read"};
    file.Bytes = static_cast<std::uint64_t>(st.st_size);
    return file;
}

// The three files of the base as they are now, each looked at.
BaseFiles LookAtFiles(const users::Session& base)
{
    const UserBase::Paths& paths = base.Paths();
    return {LookAt("USERS.BBS", paths.Users, kUserRecordSize, true), LookAt("USERSIDX.BBS", paths.Index, kIndexRecordSize, false),
            LookAt("USERSXI.BBS", paths.Ext, kExtRecordSize, false)};
}

std::string Counted(std::size_t n, std::string_view one, std::string_view many) { return std::to_string(n) + " " + std::string(n == 1 ? one : many); }

// The check without --repair: every finding, then the last line.
int Report(const CheckFindings& found, const Io& io)
{
    std::string last = found.Faults == 0 ? "the files are sound" : Counted(found.Faults, "fault", "faults") + " found";
    if (found.Notes > 0)
        last += "; " + Counted(found.Notes, "note", "notes");
    PutLine(io.Out, last);
    return found.Faults == 0 ? Done : Faulty;
}

// --repair: each mend logged and said; then the files looked at again, quietly, so that the
// last line says whether anything no repair mends is left (records past the reach, a name
// two users share), which is the sysop's (check exits 1 on it).
int MendAndLookAgain(Tool& tool, std::vector<std::uint32_t> to_mend, const Io& io)
{
    door::OpenDoorLog();
    const std::string prefix = tool.LogPrefix("check --repair");
    const std::size_t mended = MendBase(
        tool.Session(), std::move(to_mend), "check --repair",
        [&](const std::string& line) {
            door::LogEvent(prefix + line);
            PutLine(io.Out, Shown(line));
        },
        [&](const std::string& line) { PutLine(io.Out, line); }, StopIfSignalled);
    const CheckFindings left = CheckBase(tool.Session(), LookAtFiles(tool.Session()), nullptr, StopIfSignalled);
    if (left.Faults == 0) {
        PutLine(io.Out, std::to_string(mended) + " mended; the files are sound");
        return Done;
    }
    PutLine(io.Out, std::to_string(mended) + " mended; " + Counted(left.Faults, "fault", "faults") + " left for the sysop (run check to see them)");
    return Done;
}

}  // namespace

int Check(Tool& tool, const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "check takes no words, only --repair (see --help)"};
    const users::Session& base = tool.Open(o.Repair, o.RaVersion);
    const std::optional<std::string> network = base.NetworkNote();
    if (network)
        PutLine(io.Out, Shown(*network + " (a note)"));
    CheckFindings found = CheckBase(base, LookAtFiles(base), [&](const std::string& line) { PutLine(io.Out, Shown(line)); }, StopIfSignalled);
    found.Notes += network ? 1 : 0;
    if (!o.Repair)
        return Report(found, io);
    return MendAndLookAgain(tool, std::move(found.ToMend), io);
}

}  // namespace cli
