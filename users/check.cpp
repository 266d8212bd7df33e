/*
 * Looks through the user base's files for damage and mends what can be mended. CheckBase compares
 * the sizes of the files first, then walks the users block by block; both steps tell their
 * findings through one Tally, which counts them into a CheckFindings. MendBase takes that result's
 * ToMend list, completes a torn last record, mends the index and extension files, and only then
 * saves the listed records. CheckBase holds the base const; the writing goes through MendBase.
 */
#include "users/check.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "dos/dosfile.h"
#include "text/text.h"
#include "users/versions.h"

namespace users {

namespace {

// A check's findings as they are told and counted.
class Tally {
public:
    // Both are kept as references, so the line function and the findings must outlive the tally;
    // CheckBase holds both for the whole check.
    Tally(const CheckLine& tell, CheckFindings& found) : tell_(tell), found_(found) {}
    void Fault(const std::string& text)
    {
        Say(text);
        ++found_.Faults;
    }
    void Note(const std::string& text)
    {
        Say(text);
        ++found_.Notes;
    }
    CheckFindings& Found() { return found_; }

private:
    void Say(const std::string& text) const
    {
        if (tell_)
            tell_(text);
    }
    const CheckLine& tell_;
    CheckFindings& found_;
};

// The lines of the files as wholes: torn ends, counts that differ, records past the reach.
void CheckFiles(const BaseFile& users, const BaseFile& index, const BaseFile& ext, Tally& walk)
{
    // Records count from 0, so the number of whole ones is also the torn one's number: after three
    // whole records, 0 to 2, the torn one is record 3.
    if (users.TornBytes() != 0)
        walk.Fault("USERS.BBS ends in a torn record: " + std::to_string(users.TornBytes()) + " bytes after the last whole one (record " +
                   std::to_string(users.Records()) + "; --repair completes it with zero bytes)");
    for (const BaseFile* file : {&index, &ext})
        if (file->TornBytes() != 0)
            walk.Fault(std::string(file->Name) + " ends in a torn record: " + std::to_string(file->TornBytes()) +
                       " bytes after the last whole one (left as it is)");
    if (users.Records() > kMaxUsers)
        walk.Fault("USERS.BBS holds " + std::to_string(users.Records()) + " records: those from " + std::to_string(kMaxUsers) + " on are past the " +
                   "32,767 users the editor and the BBS reach (left as they are)");
    // Records() leaves a torn end out: ten entries and part of an eleventh count as ten here, and
    // a missing file as none.
    if (index.Records() != users.Records())
        walk.Fault("USERSIDX.BBS holds " + std::to_string(index.Records()) + " entries for " + std::to_string(users.Records()) + " users");
    if (ext.Records() != users.Records())
        walk.Fault("USERSXI.BBS holds " + std::to_string(ext.Records()) + " records for " + std::to_string(users.Records()) + " users");
}

// One user's findings: its index entry, its extension record's number, its damage, and a
// name another user has already (`names`: the names so far, upper case).
void CheckUser(std::uint32_t n, const UserRecord& u, const UserIndexRecord* entry, RaVersion version,
               std::unordered_map<std::string, std::uint32_t>& names, Tally& walk)
{
    const std::string who = "user " + std::to_string(n);
    // Null means no entry was read for this user, so there is nothing to compare; CheckFiles tells
    // a short index once, by its count.
    if (entry != nullptr && !IndexEntryMatches(*entry, u))
        walk.Fault(who + ": its index entry does not match its name and handle");
    // The BBS finds the extension record through this number; another is its business, so
    // it is told and left.
    if (u.ExtRecordNumber.Get() != static_cast<std::int32_t>(n))
        walk.Note(who + ": ExtRecordNumber is " + std::to_string(u.ExtRecordNumber.Get()) + ", not its own number (a note: the BBS " +
                  "finds the extension record through it; left as it is)");
    const std::vector<std::string> damage = RecordFaults(u, version);
    for (const std::string& text : damage)
        walk.Fault(std::string(who).append(": ").append(text));
    if (!damage.empty())
        walk.Found().ToMend.push_back(n);
    if (u.Name.Empty())
        return;
    // emplace leaves the first holder in place, so each later one is told against it: where users
    // 4, 9 and 12 share a name, 9 and 12 are both told as having user 4's.
    const auto [other, fresh] = names.emplace(text::UpperCase(u.Name.View()), n);
    if (!fresh)
        walk.Fault(who + ": the name \"" + std::string(u.Name.View()) + "\" is user " + std::to_string(other->second) + "'s too (left to the sysop)");
}

// Each user within the editor's reach, in blocks of USERS.BBS with the index entries read
// beside each block.
void CheckUsers(const Session& base, const BaseFile& users, const BaseFile& index, Tally& walk, const std::function<void()>& between)
{
    dos::DosFile index_file;
    // An empty index, or one that does not open, is left out: the walk gets a null file for it and
    // still checks the users.
    const bool indexed = index.Bytes > 0 && index_file.TryOpen(index.Path, kIndexRecordSize) == 0;
    // The smaller is taken in 64 bits before the cast, so a huge file's count is cut to the reach
    // and cannot wrap.
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(users.Records(), kMaxUsers));
    std::unordered_map<std::string, std::uint32_t> names;
    base.Walk(0, count, {.Index = {indexed ? &index_file : nullptr}}, [&](const UserBlock& block) {
        if (between)
            between();
        for (std::uint32_t i = 0; i < block.Users.size(); ++i)
            CheckUser(block.First + i, block.Users[i], i < block.Entries.size() ? &block.Entries[i] : nullptr, base.Version(), names, walk);
        return true;
    });
    if (indexed)
        index_file.Close();
}

}  // namespace

CheckFindings CheckBase(const Session& base, const BaseFiles& files, const CheckLine& tell, const std::function<void()>& between)
{
    CheckFindings found;
    Tally walk(tell, found);
    CheckFiles(files.Users, files.Index, files.Ext, walk);
    CheckUsers(base, files.Users, files.Index, walk, between);
    return found;
}

namespace {

// What a repair changed, for its line: the plain-text password by name only.
std::string Mended(const UserRecord& was, const UserRecord& now)
{
    std::string text = DescribeChanges(was, now);
    // Compared as raw bytes, its length byte included, so a mended length counts as a change even
    // where the text looks the same; neither value goes into the line.
    if (std::memcmp(&was.PlainPassword, &now.PlainPassword, sizeof was.PlainPassword) != 0)
        text += std::string(text.empty() ? "" : "; ") + "PlainPassword mended";
    return text;
}

}  // namespace

// `to_mend` is a copy because the torn record's number is added to it once completed: its texts
// then go through the same mending save as the damaged records the check listed. `mended` and
// `told` must hold a function; `between` may be empty.
std::size_t MendBase(Session& base, std::vector<std::uint32_t> to_mend, std::string_view command, const CheckLine& mended,
                     const CheckLine& told, const std::function<void()>& between)
{
    std::size_t count = 0;
    const auto said = [&](const std::string& line) {
        mended(line);
        ++count;
    };
    if (const std::optional<TornRecord> torn = base.Files().Torn(); torn && torn->Number < kMaxUsers)
        if (const std::optional<std::string> completed = base.Files().CompleteTorn()) {
            said(*completed);
            to_mend.push_back(torn->Number);  // its texts may end in the middle
        }
    for (const std::string& repair : base.MendIndexAndExt())
        said(repair);
    for (const std::uint32_t n : to_mend) {
        if (between)
            between();
        // The save gives the record before and after, so the line describes what was written, not
        // what the check saw earlier.
        const CheckedSave save = base.SaveMendedTexts(n, command);
        if (save.Saved())
            said("mended user " + std::to_string(n) + " " + std::string(save.Written.Name.View()) + ": " + Mended(save.Was, save.Written));
        else if (save.Ended == CheckedSave::End::Gone)
            told("user " + std::to_string(n) + ": " + save.Why);
    }
    return count;
}

}  // namespace users
