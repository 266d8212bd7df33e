// The RemoteAccess user base: the name checksum, and the three files as one object that
// reads, counts, walks, saves (merged under the record's locks), appends and mends them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dosfile.h"
#include "pc/machine.h"
#include "users/user_fields.h"
#include "users/version_kind.h"

namespace users {

// The most users the editor's 16-bit record numbers reach.
inline constexpr std::uint32_t kMaxUsers = 32767;
// What the sysop is told when a new user would be one beyond them.
inline constexpr std::string_view kUserBaseFull = "The user base is full (32,767 users).";

std::uint32_t UserNameCrc(std::string_view text);

// The index entry holds the checksums of the user's name and handle, as the BBS finds users
// by them.
bool IndexEntryMatches(const UserIndexRecord& entry, const UserRecord& user);

// A new user's record as the BBS's new-user settings make it, for record n.
UserRecord NewUser(std::int32_t n, const SystemConfig& config);

// Told of each record an edit's save or append wrote: its number, the record as it was on
// disk just before, and as it is now (the history of saves).
using SaveRecorder = std::function<void(std::uint32_t n, const UserRecord& before, const UserRecord& after)>;

// How an edit is saved: the base's version (on 2.6x a changed date takes its century),
// whether the editor has set the centuries itself (the tool takes four-digit years
// exactly), and who is told of the write.
struct EditSave {
    RaVersion Version = RaVersion::V200;
    bool CenturiesSet = false;
    SaveRecorder Recorder;
};

// What chose a user for a bulk write (a filter, purge's rule, "still the same user"), asked
// again of the record as it is on disk under its locks at the moment of the write: empty
// while it still holds, otherwise why not ("NoKill is now yes").
using StillChosen = std::function<std::string(const UserRecord& now)>;

// How one checked save ended: written, or skipped with the reason, nothing written.
struct CheckedSave {
    enum class End { Written, Skipped, Damaged, Gone };
    End Ended = End::Written;
    std::string Why;  // what no longer holds, the damage, or where the record went
    UserRecord Was{}, Written{};  // the record under the lock, and what was written
    std::vector<std::string> Repairs;  // the index entry or extension record mended, for the log
    bool Saved() const { return Ended == End::Written; }
};

// How long a save waits for a record's locks before it gives up.
inline constexpr int kLockWaitMs = 5000;
// `round` (one try at a record's locks, never waiting) until it gives true, with pauses in
// the event wait of machine `pc` between, by its clock, so that the program never blocks;
// false after `timeout_ms`.
bool RetryLock(pc::Machine& pc, int timeout_ms, const std::function<bool()>& round);

// What Append gives that is no record number: the base holds kMaxUsers users already, or
// USERS.BBS ends in a torn record (a size that is not a whole number of records), which an
// append would write over; nothing is written.
inline constexpr std::int32_t kBaseFull = -1;
inline constexpr std::int32_t kTornLastRecord = -2;

// A last record of USERS.BBS that is not whole: its number and the bytes of it there are.
struct TornRecord {
    std::uint32_t Number = 0;
    std::uint32_t Bytes = 0;
};
// The one line that refuses a write over it, naming the record and its mend.
std::string TornRecordRefusal(const TornRecord& torn);

// The records a walk of the base reads at a time.
inline constexpr std::uint32_t kWalkBlock = 256;

// A file a walk reads beside USERS.BBS, open: as far as it holds records, or up to
// `Records` where its caller counted them (none is read from that count on).
struct BesideFile {
    dos::DosFile* File = nullptr;
    std::uint32_t Records = UINT32_MAX;
};
// What a walk reads beside each block of users: the index entries and the extension
// records of the same numbers (a file not given is not read).
struct WalkBeside {
    BesideFile Index{}, Ext{};
};
// One block of a walk: the users from record `First` and, beside them, the index entries
// and extension records of the same numbers as far as those files hold them (fewer, or
// none, where a file is shorter, was cut meanwhile, or was not asked for).
struct UserBlock {
    std::uint32_t First = 0;
    std::span<const UserRecord> Users;
    std::span<const UserIndexRecord> Entries;
    std::span<const UserExtRecord> Ext;
};
using UserBlocks = std::function<bool(const UserBlock& block)>;

// The one walk of USERS.BBS in blocks: records `first` up to `end` of the open `file`, read
// `block.size()` at a time into `block`, each block (with what `beside` asks for read
// beside it) to `each`; false from `each` ends the walk, and so does a short read (the end
// of the file, or a file cut meanwhile), after its records.
void WalkRecords(dos::DosFile& file, std::uint32_t first, std::uint32_t end, std::span<UserRecord> block, const WalkBeside& beside,
                 const UserBlocks& each);
// The same walk of the users alone, each block to `each` with the number of its first record.
using RecordBlock = std::function<bool(std::uint32_t first, std::span<const UserRecord> records)>;
void WalkRecords(dos::DosFile& file, std::uint32_t first, std::uint32_t end, std::span<UserRecord> block, const RecordBlock& each);

// Its members are const, the writes too: the object is only where the files are and the
// machine they are on, and what a write changes is the files'.
class UserBase {
public:
    // Where the files are, as DOS paths; SystemDir ends in "\" and holds USERON.BBS.
    struct Paths {
        std::string Users, Index, Ext, SystemDir;
    };
    // The files on `machine`: a lock is waited for in its event wait, and its clock is
    // today's date of a save that sets centuries.
    UserBase(pc::Machine& machine, Paths where) : machine_(machine), where_(std::move(where)) {}
    const Paths& Where() const { return where_; }

    // The records of USERS.BBS, and that count as the editor holds it (at most 32,767).
    std::uint32_t CountAll() const;
    std::int16_t Count() const;
    UserRecord Read(std::uint32_t n) const;
    // `user` as record n of the three files: the index entry from its names, the
    // extension record only where the file does not hold one yet.
    void Save(std::uint32_t n, const UserRecord& user, const UserExtRecord& ext) const;
    // The changes from `opened` to `mine`, merged onto record n as it is on disk now;
    // gives what was written. Fields both sides changed go to `conflicts`.
    // `was` gets the record as it was on disk just before the write.
    UserRecord SaveChanges(std::uint32_t n, const UserRecord& opened, const UserRecord& mine, const UserExtRecord& ext,
                           std::vector<const UserField*>* conflicts = nullptr, UserRecord* was = nullptr) const;
    // `user` as a new user at the end of the three files as they are now (its
    // ExtRecordNumber, when it is `own_ext_number`, becomes the new record's); gives its
    // record number, or kBaseFull or kTornLastRecord (nothing written).
    std::int32_t Append(UserRecord user, std::int32_t own_ext_number) const;
    // The torn last record of USERS.BBS, or nothing when the file is whole.
    std::optional<TornRecord> Torn() const;
    // A torn last record made whole under its locks: the bytes it has, then zeros (as the
    // fields the BBS never wrote), so that the user it began is kept for the sysop to see,
    // mend or delete; its index entry from its names, its extension record kept where the
    // file holds one. Gives the line for the log, or nothing when no record is torn now.
    std::optional<std::string> CompleteTorn() const;
    // The mends, each named for what it mends: SaveMendedTexts a record's damaged texts,
    // MendIndexAndExt(Of) the index entries and extension records a torn save left apart
    // from USERS.BBS, CompleteTorn a torn last record (and check's MendBase all three).
    // The mend of a damaged record's texts, the write SaveChecked refuses: under record n's locks
    // the record is read again and its damage, as it is now, mended (RepairedRecord: each
    // damaged text cut at its first NUL and its capacity, trailing blanks trimmed); the
    // index entry follows the mended names. A record gone is Gone, one sound by now is
    // Skipped, both unwritten; a write is told to the recorder.
    CheckedSave SaveMendedTexts(std::uint32_t n, const EditSave& how) const;
    // What a crash between the writes of a save leaves, mended: index entries that do not
    // match their users' name and handle checksums, and an index or extension file shorter
    // than USERS.BBS (the entries from the records, missing extension records as zeros).
    // Each repair is made under that record's locks; a record another program holds is
    // left to its save. Gives one line for the log per repair.
    std::vector<std::string> MendIndexAndExt();
    // The same for record n alone, the one a write is about to touch: its cost is that
    // record's, whatever the size of the base.
    std::vector<std::string> MendIndexAndExtOf(std::uint32_t n);
    // The one save of an edit, the edit screen's and vornex users': SaveChanges with each
    // changed date's century in the same record write, told to the recorder; gives what was
    // written, and in `was` the record it went over.
    UserRecord SaveEdit(std::uint32_t n, const UserRecord& opened, UserRecord mine, const UserExtRecord& ext, const EditSave& how,
                        std::vector<const UserField*>* conflicts = nullptr, UserRecord* was = nullptr) const;
    // The save of every bulk write: under record n's locks the record is read again (and
    // its index entry and extension record mended, as MendIndexAndExtOf does, said in Repairs); a
    // record that is gone or damaged, or that `still` no longer chooses, is left as it is
    // (said in the result); otherwise SaveEdit's merged save, told to the recorder.
    CheckedSave SaveChecked(std::uint32_t n, const UserRecord& opened, UserRecord mine, const UserExtRecord& ext, const EditSave& how,
                            const StillChosen& still, std::vector<const UserField*>* conflicts = nullptr) const;
    // An edit's new user, begun as `started` (the BBS's new user), appended as Append does
    // and told to the recorder; `user` becomes what was written (its dates' centuries, its
    // own extension record). Gives its record number, or -1.
    std::int32_t AppendEdit(const UserRecord& started, UserRecord& user, std::int32_t own_ext_number, const EditSave& how) const;
    // The name is in USERON.BBS.
    bool IsOnLine(std::string_view name) const;
    // The names USERON.BBS holds, one a node.
    std::vector<std::string> OnLineNames() const;

private:
    pc::Machine& machine_;
    Paths where_;
};

}  // namespace users
