// check: the faults of the three files, found and told as the files are walked in blocks (so
// its memory stays small whatever the base); --repair mends what can be mended without
// guessing, each under its record's locks and logged.
#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unordered_map>

#include "cli/output.h"
#include "cli/tool.h"
#include "door/log.h"
#include "dos/dosfile.h"
#include "editor/history.h"
#include "editor/user_base.h"
#include "text/text.h"
#include "users/versions.h"

namespace cli {

namespace {

// One of the three files and its size, looked at before anything opens it.
struct BaseFile {
    std::string_view Name;
    std::string Path;
    std::uint16_t RecordSize = 1;
    std::uint64_t Bytes = 0;
    std::uint64_t Records() const { return Bytes / RecordSize; }
    std::uint64_t TornBytes() const { return Bytes % RecordSize; }
};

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

// What the walk found: faults (exit 1), notes (said, not faults), and the records whose
// own bytes --repair mends.
struct Findings {
    std::size_t Faults = 0, Notes = 0;
    std::vector<std::uint32_t> ToMend;
};

// The lines of the files as wholes: torn ends, counts that differ, records past the reach.
void CheckFiles(const BaseFile& users, const BaseFile& index, const BaseFile& ext, Findings& found, const Io& io)
{
    const auto fault = [&](const std::string& text) {
        PutLine(io.Out, text);
        ++found.Faults;
    };
    if (users.TornBytes() != 0)
        fault("USERS.BBS ends in a torn record: " + std::to_string(users.TornBytes()) + " bytes after the last whole one (record " +
              std::to_string(users.Records()) + "; --repair completes it with zero bytes)");
    for (const BaseFile* file : {&index, &ext})
        if (file->TornBytes() != 0)
            fault(std::string(file->Name) + " ends in a torn record: " + std::to_string(file->TornBytes()) + " bytes after the last whole one (left as it is)");
    if (users.Records() > kMaxUsers)
        fault("USERS.BBS holds " + std::to_string(users.Records()) + " records: those from " + std::to_string(kMaxUsers) + " on are past the " +
              "32,767 users the editor and the BBS reach (left as they are)");
    if (index.Records() != users.Records())
        fault("USERSIDX.BBS holds " + std::to_string(index.Records()) + " entries for " + std::to_string(users.Records()) + " users");
    if (ext.Records() != users.Records())
        fault("USERSXI.BBS holds " + std::to_string(ext.Records()) + " records for " + std::to_string(users.Records()) + " users");
}

// Each user within the editor's reach, in blocks of USERS.BBS and USERSIDX.BBS read side by side.
void CheckUsers(const BaseFile& users, const BaseFile& index, Findings& found, const Io& io)
{
    dos::DosFile users_file, index_file;
    users_file.Open(users.Path, kUserRecordSize);
    const bool indexed = index.Bytes > 0 && index_file.TryOpen(index.Path, kIndexRecordSize) == 0;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(users.Records(), kMaxUsers));
    const RaVersion version = Editor().Version;
    std::unordered_map<std::string, std::uint32_t> names;
    std::vector<UserRecord> block(256);
    std::vector<UserIndexRecord> entries(block.size());
    for (std::uint32_t first = 0; first < count; first += static_cast<std::uint32_t>(block.size())) {
        StopIfSignalled();
        const std::uint32_t want = std::min<std::uint32_t>(count - first, static_cast<std::uint32_t>(block.size()));
        const std::uint32_t got = UserBase::ReadBlock(users_file, first, std::span(block).first(want));
        const std::uint32_t have =
            indexed ? index_file.ReadRecords(first, std::span(reinterpret_cast<std::uint8_t*>(entries.data()), want * sizeof(UserIndexRecord))) : 0;
        for (std::uint32_t i = 0; i < got; ++i) {
            const std::uint32_t n = first + i;
            const UserRecord& u = block[i];
            const std::string who = "user " + std::to_string(n);
            if (i < have && (entries[i].NameCrc.Get() != UserNameCrc(u.Name.View()) || entries[i].HandleCrc.Get() != UserNameCrc(u.Handle.View()))) {
                PutLine(io.Out, who + ": its index entry does not match its name and handle");
                ++found.Faults;
            }
            // The BBS finds the extension record through this number; another is its
            // business, so it is told and left.
            if (u.ExtRecordNumber.Get() != static_cast<std::int32_t>(n)) {
                PutLine(io.Out, who + ": ExtRecordNumber is " + std::to_string(u.ExtRecordNumber.Get()) + ", not its own number (a note: the BBS " +
                                    "finds the extension record through it; left as it is)");
                ++found.Notes;
            }
            const std::vector<std::string> damage = RecordFaults(u, version);
            for (const std::string& text : damage)
                PutLine(io.Out, std::string(who).append(": ").append(text));
            found.Faults += damage.size();
            if (!damage.empty())
                found.ToMend.push_back(n);
            if (!u.Name.Empty()) {
                const auto [other, fresh] = names.emplace(text::UpperCase(u.Name.View()), n);
                if (!fresh) {
                    PutLine(io.Out, who + ": the name \"" + Shown(u.Name.View()) + "\" is user " + std::to_string(other->second) + "'s too (left to the sysop)");
                    ++found.Faults;
                }
            }
        }
    }
    if (indexed)
        index_file.Close();
    users_file.Close();
}

// What a repair changed, for its line: the plain-text password by name only.
std::string Mended(const UserRecord& was, const UserRecord& now)
{
    std::string text = DescribeChanges(was, now);
    if (std::memcmp(&was.PlainPassword, &now.PlainPassword, sizeof was.PlainPassword) != 0)
        text += std::string(text.empty() ? "" : "; ") + "PlainPassword mended";
    return text;
}

// --repair: a torn last record completed, the index and missing extension records (the
// repair the tool runs before it writes), then each damaged record by its repair save.
std::size_t Repair(std::vector<std::uint32_t> to_mend, const Io& io)
{
    door::OpenDoorLog();
    const std::string prefix = ToolLogPrefix("check --repair");
    std::size_t mended = 0;
    const auto said = [&](const std::string& line) {
        door::LogEvent(prefix + line);
        PutLine(io.Out, Shown(line));
        ++mended;
    };
    const UserBase base = EditorUserBase();
    if (const std::optional<TornRecord> torn = base.Torn(); torn && torn->Number < kMaxUsers)
        if (const std::optional<std::string> completed = base.CompleteTorn()) {
            said(*completed);
            to_mend.push_back(torn->Number);  // its texts may end in the middle
        }
    for (const std::string& repair : RepairUserFiles())
        said(repair);
    Editor().SaveWho = Login();
    Editor().SaveCommand = "check --repair";
    const EditSave how{Editor().Version, true, RecordHistory};
    for (const std::uint32_t n : to_mend) {
        StopIfSignalled();
        const CheckedSave save = base.SaveRepair(n, how);
        if (save.Saved())
            said("mended user " + std::to_string(n) + " " + std::string(save.Written.Name.View()) + ": " + Mended(save.Was, save.Written));
        else if (save.Ended == CheckedSave::End::Gone)
            PutLine(io.Out, "user " + std::to_string(n) + ": " + save.Why);
    }
    return mended;
}

}  // namespace

int Check(const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "check takes no words, only --repair (see --help)"};
    OpenUserBase(o.Repair, o.RaVersion);
    const BaseFile users = LookAt("USERS.BBS", Editor().UserFilePath.View(), kUserRecordSize, true);
    const BaseFile index = LookAt("USERSIDX.BBS", Editor().IndexFilePath.View(), kIndexRecordSize, false);
    const BaseFile ext = LookAt("USERSXI.BBS", Editor().ExtFilePath.View(), kExtRecordSize, false);
    Findings found;
    CheckFiles(users, index, ext, found, io);
    CheckUsers(users, index, found, io);
    if (!o.Repair) {
        std::string last = found.Faults == 0 ? "the files are sound" : std::to_string(found.Faults) + (found.Faults == 1 ? " fault" : " faults") + " found";
        if (found.Notes > 0)
            last += "; " + std::to_string(found.Notes) + (found.Notes == 1 ? " note" : " notes");
        PutLine(io.Out, last);
        return found.Faults == 0 ? Done : Faulty;
    }
    const std::size_t mended = Repair(std::move(found.ToMend), io);
    // What no repair mends (records past the reach, a name two users share) is still a fault:
    // the files looked at again, quietly, so that the last line says whether any is left.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    if (quiet == nullptr)
        throw Refusal{BadUse, std::string("cannot open /dev/null: ") + std::strerror(errno)};
    Findings left;
    const Io unheard{quiet, quiet, io.Command};
    CheckFiles(LookAt("USERS.BBS", Editor().UserFilePath.View(), kUserRecordSize, true),
               LookAt("USERSIDX.BBS", Editor().IndexFilePath.View(), kIndexRecordSize, false),
               LookAt("USERSXI.BBS", Editor().ExtFilePath.View(), kExtRecordSize, false), left, unheard);
    CheckUsers(LookAt("USERS.BBS", Editor().UserFilePath.View(), kUserRecordSize, true),
               LookAt("USERSIDX.BBS", Editor().IndexFilePath.View(), kIndexRecordSize, false), left, unheard);
    (void)std::fclose(quiet);
    if (left.Faults == 0) {
        PutLine(io.Out, std::to_string(mended) + " mended; the files are sound");
        return Done;
    }
    // The repair did what it safely can: the rest is the sysop's (check exits 1 on it).
    PutLine(io.Out, std::to_string(mended) + " mended; " + std::to_string(left.Faults) + (left.Faults == 1 ? " fault" : " faults") +
                        " left for the sysop (run check to see them)");
    return Done;
}

}  // namespace cli
