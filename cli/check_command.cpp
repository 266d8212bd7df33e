// check: the faults of the three files, found and told; --repair mends what can be mended
// without guessing, each under its record's lock and logged.
#include "cli/commands.h"

#include <unordered_map>

#include "cli/output.h"
#include "cli/tool.h"
#include "door/log.h"
#include "dos/dosfile.h"
#include "editor/user_base.h"
#include "text/text.h"

namespace cli {

namespace {

// Reads the three user files whole, compares them record by record and prints each fault found.
// Without --repair it stops there and the result tells whether there were faults. With it,
// RepairUserFiles first sees to the index and extension files, then the user records noted during
// the scan are read again, corrected and saved one at a time. Faults that would need a guess, such
// as two users with one name, are only reported.
struct Fault {
    std::string Text;
    bool Mendable = false;
};

// Every whole record of a file (none when it cannot be opened), and its size in bytes.
template <typename Record>
std::vector<Record> ReadAll(const std::string& path, std::uint16_t size, std::uint64_t& bytes)
{
    std::vector<Record> records;
    dos::DosFile file;
    if (file.TryOpen(path, size) != 0) {
        bytes = 0;
        return records;
    }
    // The size in bytes includes a torn tail that the record count leaves out, which is how the
    // caller can detect one.
    bytes = file.SizeBytes();
    records.resize(file.RecordCount());
    // The buffer is sized by sizeof(Record) while the file was opened with size, so the two have
    // to be equal for each record type used here.
    if (!records.empty())
        file.ReadRecords(0, std::span(reinterpret_cast<std::uint8_t*>(records.data()), records.size() * sizeof(Record)));
    file.Close();
    return records;
}

}  // namespace

int Check(const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "check takes no words, only --repair (see --help)"};
    // Has to come first: the three paths read below are taken from the editor's state.
    OpenUserBase(o.Repair, o.RaVersion);
    std::uint64_t users_bytes = 0, index_bytes = 0, ext_bytes = 0;
    const auto users = ReadAll<UserRecord>(std::string(Editor().UserFilePath.View()), kUserRecordSize, users_bytes);
    const auto index = ReadAll<UserIndexRecord>(std::string(Editor().IndexFilePath.View()), kIndexRecordSize, index_bytes);
    const auto ext = ReadAll<UserExtRecord>(std::string(Editor().ExtFilePath.View()), kExtRecordSize, ext_bytes);
    std::vector<Fault> faults;
    // The remainder is what lies after the last whole record: with 10-byte records, a file of 43
    // bytes is reported with 3.
    const auto torn = [&](const char* name, std::uint64_t bytes, std::uint64_t size) {
        if (bytes % size != 0)
            faults.push_back({std::string(name) + " ends in a torn record: " + std::to_string(bytes % size) + " bytes after the last whole one (left as it is)"});
    };
    torn("USERS.BBS", users_bytes, kUserRecordSize);
    torn("USERSIDX.BBS", index_bytes, kIndexRecordSize);
    torn("USERSXI.BBS", ext_bytes, kExtRecordSize);
    if (index.size() != users.size())
        faults.push_back({"USERSIDX.BBS holds " + std::to_string(index.size()) + " entries for " + std::to_string(users.size()) + " users",
                          index.size() < users.size()});
    if (ext.size() != users.size())
        faults.push_back({"USERSXI.BBS holds " + std::to_string(ext.size()) + " records for " + std::to_string(users.size()) + " users",
                          ext.size() < users.size()});
    std::unordered_map<std::string, std::uint32_t> names;
    std::vector<std::uint32_t> to_mend;  // records whose own bytes can be mended
    for (std::uint32_t n = 0; n < users.size(); ++n) {
        const UserRecord& u = users[n];
        const std::string who = "user " + std::to_string(n);
        bool mend = false;
        // Users past the end of a short index are covered by the count fault above, and the bound
        // also keeps the read inside the vector. A mismatch does not set mend, as the user record
        // itself is not at fault.
        if (n < index.size() && (index[n].NameCrc.Get() != UserNameCrc(u.Name.View()) || index[n].HandleCrc.Get() != UserNameCrc(u.Handle.View())))
            faults.push_back({who + ": its index entry does not match its name and handle", true});
        // A user's extension record sits at the same position as the user, so user 4 has to hold 4
        // here.
        if (u.ExtRecordNumber.Get() != static_cast<std::int32_t>(n)) {
            faults.push_back({who + ": ExtRecordNumber is " + std::to_string(u.ExtRecordNumber.Get()) + ", not its own number", true});
            mend = true;
        }
        for (const UserField& f : UserFields()) {
            // A text field begins with its length byte, which Size includes: a field of 36 bytes
            // holds at most 35 characters.
            const bool text = HoldsText(f.Kind) || f.Kind == FieldKind::Secret;
            const std::uint8_t length = reinterpret_cast<const std::uint8_t*>(&u)[f.Offset];
            if (text && length > f.Size - 1) {
                faults.push_back({who + ": " + std::string(f.Name) + " has length " + std::to_string(length) + ", more than its " + std::to_string(f.Size - 1),
                                  true});
                mend = true;
            }
        }
        if (!u.Name.Empty()) {
            // emplace keeps the first holder of a name, so if users 2, 5 and 9 share one, both 5
            // and 9 are reported against 2. Upper case makes "Anna" and "ANNA" the same name, and
            // empty names are not compared.
            const auto [first, fresh] = names.emplace(text::UpperCase(u.Name.View()), n);
            if (!fresh)
                faults.push_back({who + ": the name \"" + Shown(u.Name.View()) + "\" is user " + std::to_string(first->second) + "'s too (left to the sysop)"});
        }
        if (mend)
            to_mend.push_back(n);
    }
    for (const Fault& fault : faults)
        PutLine(io.Out, fault.Text);
    if (!o.Repair) {
        PutLine(io.Out, faults.empty() ? "the files are sound" : std::to_string(faults.size()) + (faults.size() == 1 ? " fault" : " faults") + " found");
        return faults.empty() ? Done : Faulty;
    }
    // The index and missing extension records: the repair the tool runs before it writes.
    door::OpenDoorLog();
    const std::string prefix = ToolLogPrefix("check --repair");
    std::size_t mended = 0;
    for (const std::string& repair : RepairUserFiles()) {
        door::LogEvent(prefix + repair);
        PutLine(io.Out, repair);
        ++mended;
    }
    // Set before the first Save below, since the repair has just been run.
    Editor().FilesRepaired = true;
    // A record's own bytes: its ExtRecordNumber, length bytes cut to what the field holds.
    for (const std::uint32_t n : to_mend) {
        // Read afresh, because the copy from the scan is older than the repair above. The record
        // as opened is kept unchanged beside the edited one, since Save takes both.
        const UserRecord opened = EditorUserBase().Read(n);
        UserRecord edited = opened;
        edited.ExtRecordNumber = static_cast<std::int32_t>(n);
        for (const UserField& f : UserFields()) {
            std::uint8_t& length = reinterpret_cast<std::uint8_t*>(&edited)[f.Offset];
            const bool text = HoldsText(f.Kind) || f.Kind == FieldKind::Secret;
            // The same test as in the scan. A length of 200 in a 36-byte field becomes 35; the
            // characters are left alone.
            if (text && length > f.Size - 1)
                length = static_cast<std::uint8_t>(f.Size - 1);
        }
        // A record that no longer needs a change is neither saved nor counted.
        if (std::memcmp(&opened, &edited, sizeof opened) == 0)
            continue;
        const Io logged{io.Out, io.Err, "check --repair"};
        Save(n, opened, edited, logged, "mended ");
        ++mended;
    }
    // The count covers file repairs and saved records together. Done is returned even when torn
    // tails or shared names remain, so only another check shows whether faults are left.
    PutLine(io.Out, std::to_string(mended) + " mended; run check again to see what is left");
    return Done;
}

}  // namespace cli
