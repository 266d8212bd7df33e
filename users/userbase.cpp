#include "users/userbase.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dosfile.h"
#include "pc/machine.h"
#include "text/text.h"
#include "users/useron.h"
#include "users/versions.h"

namespace users {

using dos::DosFile;

bool RetryLock(pc::Machine& pc, int timeout_ms, const std::function<bool()>& round)
{
    const std::uint64_t start = pc.Time().MonotonicMs();
    for (std::uint32_t k = 0;; ++k) {
        if (round())
            return true;
        const std::uint64_t waited = pc.Time().MonotonicMs() - start;
        if (waited >= static_cast<std::uint64_t>(timeout_ms))
            return false;
        // Quick rounds first (a save of another node takes a millisecond), then slower ones.
        const std::uint32_t pause = k < 10 ? 1 : k < 40 ? 5 : 20;
        pc.PauseForRetry(static_cast<std::uint32_t>(std::min<std::uint64_t>(pause, static_cast<std::uint64_t>(timeout_ms) - waited)));
    }
}

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// The record count as the editor's 16-bit counters hold it.
std::int16_t ClampCount(std::uint32_t count)
{
    return static_cast<std::int16_t>(count > kMaxUsers ? kMaxUsers : count);
}

// The index file up to record n: records of the gap get the checksums of their users'
// names and handles, read from USERS.BBS, so that the BBS finds those users.
void FillIndexGap(DosFile& index, DosFile& users, std::uint32_t n)
{
    std::uint32_t have = index.RecordCount();
    std::vector<UserRecord> block(kWalkBlock);
    WalkRecords(users, have, n, block, [&](std::uint32_t, std::span<const UserRecord> records) {
        for (const UserRecord& user : records) {
            UserIndexRecord entry{};
            entry.NameCrc = UserNameCrc(user.Name.View());
            entry.HandleCrc = UserNameCrc(user.Handle.View());
            index.WriteRecord(have++, BytesOf(entry));
        }
        return true;
    });
    // Entries past the end of USERS.BBS (a file cut meanwhile) are zeros.
    for (const UserIndexRecord none{}; have < n; ++have)
        index.WriteRecord(have, BytesOf(none));
}

// The three files of a save, open for the record's locks and writes.
// Its machine is the one whose event wait a lock waits in, by its clock.
struct UserFiles {
    UserFiles(pc::Machine& on, const UserBase::Paths& where) : machine(on)
    {
        users.Open(where.Users, kUserRecordSize);
        index.Open(where.Index, kIndexRecordSize);
        ext.Open(where.Ext, kExtRecordSize);
    }
    // Without ending the program: false when one of them cannot be opened.
    UserFiles(pc::Machine& on, const UserBase::Paths& where, bool& opened) : machine(on)
    {
        opened = users.TryOpen(where.Users, kUserRecordSize) == 0 && index.TryOpen(where.Index, kIndexRecordSize) == 0 &&
                 ext.TryOpen(where.Ext, kExtRecordSize) == 0;
    }
    void Close()
    {
        ext.Close();
        index.Close();
        users.Close();
    }
    pc::Machine& machine;
    DosFile users, index, ext;
};

// Record n locked in all three files, or in none: a round takes the three without waiting,
// and a round that finds one held lets go of the others, so that this program never holds
// one lock while it waits for another (a DOS emulator's BBS may take them in another
// order). False after `timeout_ms`.
bool TryLockUserRecord(UserFiles& f, std::uint32_t n, int timeout_ms, std::string* held_in = nullptr)
{
    return RetryLock(f.machine, timeout_ms, [&] {
        DosFile* held = nullptr;
        if (!f.users.TryLockRecords(n, 1)) {
            held = &f.users;
        } else if (!f.index.TryLockRecords(n, 1)) {
            held = &f.index;
            f.users.UnlockRecords(n, 1);
        } else if (!f.ext.TryLockRecords(n, 1)) {
            held = &f.ext;
            f.index.UnlockRecords(n, 1);
            f.users.UnlockRecords(n, 1);
        } else {
            return true;
        }
        if (held_in != nullptr)
            *held_in = held->Name();
        return false;
    });
}

void LockUserRecord(UserFiles& f, std::uint32_t n)
{
    std::string held;
    if (TryLockUserRecord(f, n, kLockWaitMs, &held))
        return;
    f.users.UnlockRecords(n, 1);
    dos::RunError(dos::LockViolation,
                       dos::FileErrorDetail(dos::LockViolation, held,
                                                 "record " + std::to_string(n) + " is locked by another program; gave up after " +
                                                     std::to_string(kLockWaitMs / 1000) + " s"));
}

void UnlockUserRecord(UserFiles& f, std::uint32_t n)
{
    f.ext.UnlockRecords(n, 1);
    f.index.UnlockRecords(n, 1);
    f.users.UnlockRecords(n, 1);
}

// Record n of the three files, locked: the user, its index entry (from that user), and the
// extension record: a new user's is 200 zero bytes wherever the file ends; an existing
// user's belongs to the BBS and is written only where the file does not hold it yet.
UserIndexRecord IndexEntryOf(const UserRecord& user)
{
    UserIndexRecord entry{};
    entry.NameCrc = UserNameCrc(user.Name.View());
    entry.HandleCrc = UserNameCrc(user.Handle.View());
    return entry;
}

}  // namespace

bool IndexEntryMatches(const UserIndexRecord& entry, const UserRecord& user)
{
    return entry.NameCrc.Get() == UserNameCrc(user.Name.View()) && entry.HandleCrc.Get() == UserNameCrc(user.Handle.View());
}

namespace {

void WriteUserFiles(UserFiles& f, std::uint32_t n, const UserRecord& user, const UserExtRecord& ext, bool append)
{
    f.users.WriteRecord(n, BytesOf(user));
    const UserIndexRecord entry = IndexEntryOf(user);
    FillIndexGap(f.index, f.users, n);
    f.index.WriteRecord(n, BytesOf(entry));
    if (append) {
        const UserExtRecord zeros{};
        f.ext.ZeroFillTo(n);
        f.ext.WriteRecord(n, BytesOf(zeros));
    } else if (f.ext.RecordCount() <= n) {
        f.ext.ZeroFillTo(n);
        f.ext.WriteRecord(n, BytesOf(ext));
    }
}

// Record n and its index entry, where both files already hold record n (mended under the
// locks held now): no size of either is looked at again.
void WriteMendedUserFiles(UserFiles& f, std::uint32_t n, const UserRecord& user)
{
    f.users.WriteRecord(n, BytesOf(user));
    const UserIndexRecord entry = IndexEntryOf(user);
    f.index.WriteRecord(n, BytesOf(entry));
}

// Record n's index entry and extension record, mended where they are apart from `user`,
// the record as it is under the locks this program holds; each repair's log line into
// `repairs`.
void MendLocked(UserFiles& f, std::uint32_t n, const UserRecord& user, std::vector<std::string>& repairs)
{
    // A short read tells a missing entry: no size is asked first.
    UserIndexRecord entry{};
    const bool has_entry = f.index.ReadRecords(n, BytesOf(entry)) == 1;
    if (!has_entry || !IndexEntryMatches(entry, user)) {
        FillIndexGap(f.index, f.users, n);
        entry.NameCrc = UserNameCrc(user.Name.View());
        entry.HandleCrc = UserNameCrc(user.Handle.View());
        f.index.WriteRecord(n, BytesOf(entry));
        repairs.push_back("repaired the index of user " + std::to_string(n));
    }
    if (f.ext.RecordCount() <= n) {
        f.ext.ZeroFillTo(n);
        const UserExtRecord zeros{};
        f.ext.WriteRecord(n, BytesOf(zeros));
        repairs.push_back("repaired the missing extension record of user " + std::to_string(n));
    }
}

// The same, under record n's locks taken here.
void RepairOne(UserFiles& f, std::uint32_t n, std::vector<std::string>& repairs)
{
    // A record another program holds is being saved now; that save mends it.
    if (!TryLockUserRecord(f, n, 250))
        return;
    UserRecord user{};
    f.users.ReadRecord(n, BytesOf(user));
    MendLocked(f, n, user, repairs);
    UnlockUserRecord(f, n);
}

}  // namespace

std::uint32_t UserNameCrc(std::string_view text)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : text) {
        const auto b = static_cast<std::uint8_t>(text::UpperLetter(c));
        crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

std::uint32_t UserBase::CountAll() const
{
    DosFile file;
    file.Open(where_.Users, kUserRecordSize);
    const std::uint32_t count = file.RecordCount();
    file.Close();
    return count;
}

std::int16_t UserBase::Count() const { return ClampCount(CountAll()); }

UserRecord UserBase::Read(std::uint32_t n) const
{
    UserRecord user{};
    DosFile file;
    file.Open(where_.Users, kUserRecordSize);
    file.ReadRecord(n, BytesOf(user));
    file.Close();
    return user;
}

namespace {

// Whole records of `file` from `first` into `records`; gives how many it holds.
template <typename Record>
std::uint32_t ReadInto(DosFile& file, std::uint32_t first, std::span<Record> records)
{
    return file.ReadRecords(first, std::span(reinterpret_cast<std::uint8_t*>(records.data()), records.size() * sizeof(Record)));
}

// The records of `beside` from `first`, as many as `count` and the caller's count of them,
// read into `room` (made once, the size of a block).
template <typename Record>
std::span<const Record> ReadBeside(const BesideFile& beside, std::uint32_t first, std::uint32_t count, std::vector<Record>& room)
{
    if (beside.File == nullptr || first >= beside.Records)
        return {};
    const std::span<Record> into = std::span(room).first(std::min(count, beside.Records - first));
    return std::span<const Record>(into).first(ReadInto(*beside.File, first, into));
}

}  // namespace

void WalkRecords(DosFile& file, std::uint32_t first, std::uint32_t end, std::span<UserRecord> block, const WalkBeside& beside,
                 const UserBlocks& each)
{
    std::vector<UserIndexRecord> entries(beside.Index.File != nullptr ? block.size() : 0);
    std::vector<UserExtRecord> ext(beside.Ext.File != nullptr ? block.size() : 0);
    for (std::uint32_t at = first; at < end && !block.empty();) {
        const std::uint32_t want = std::min<std::uint32_t>(end - at, static_cast<std::uint32_t>(block.size()));
        const std::uint32_t got = ReadInto(file, at, block.first(want));
        if (got == 0)
            return;
        const UserBlock read{at, std::span<const UserRecord>(block).first(got), ReadBeside(beside.Index, at, got, entries),
                             ReadBeside(beside.Ext, at, got, ext)};
        if (!each(read) || got < want)
            return;
        at += got;
    }
}

void WalkRecords(DosFile& file, std::uint32_t first, std::uint32_t end, std::span<UserRecord> block, const RecordBlock& each)
{
    WalkRecords(file, first, end, block, {}, [&](const UserBlock& read) { return each(read.First, read.Users); });
}

void UserBase::Save(std::uint32_t n, const UserRecord& user, const UserExtRecord& ext) const
{
    UserFiles f(machine_, where_);
    LockUserRecord(f, n);
    f.users.ZeroFillTo(n);
    WriteUserFiles(f, n, user, ext, false);
    f.Close();
}

UserRecord UserBase::SaveChanges(std::uint32_t n, const UserRecord& opened, const UserRecord& mine, const UserExtRecord& ext,
                                 std::vector<const UserField*>* conflicts, UserRecord* was) const
{
    UserFiles f(machine_, where_);
    LockUserRecord(f, n);
    // The record as it is now, under the lock: what another node or the BBS wrote since
    // it was read stays, and the changed fields go over it.
    UserRecord fresh{};
    f.users.ReadRecord(n, BytesOf(fresh));
    const UserRecord merged = MergeUserChanges(opened, mine, fresh, conflicts);
    WriteUserFiles(f, n, merged, ext, false);
    f.Close();
    if (was != nullptr)
        *was = fresh;
    return merged;
}

std::int32_t UserBase::Append(UserRecord user, std::int32_t own_ext_number) const
{
    UserFiles f(machine_, where_);
    // The lock is on exactly the record to be written; an appender that got there first
    // has made the file longer by the time this one holds the lock, and this one moves on.
    std::uint32_t n = 0;
    for (;;) {
        n = f.users.RecordCount();
        if (n >= kMaxUsers) {
            f.Close();
            return kBaseFull;
        }
        LockUserRecord(f, n);
        if (f.users.RecordCount() == n)
            break;
        UnlockUserRecord(f, n);
    }
    // Record n would go over the torn bytes of a user another program began there.
    if (f.users.SizeBytes() % kUserRecordSize != 0) {
        UnlockUserRecord(f, n);
        f.Close();
        return kTornLastRecord;
    }
    // A new user's extension record is its own, wherever it ends up.
    if (user.ExtRecordNumber.Get() == own_ext_number)
        user.ExtRecordNumber = static_cast<std::int32_t>(n);
    WriteUserFiles(f, n, user, UserExtRecord{}, true);
    f.Close();
    return static_cast<std::int32_t>(n);
}

UserRecord UserBase::SaveEdit(std::uint32_t n, const UserRecord& opened, UserRecord mine, const UserExtRecord& ext, const EditSave& how,
                              std::vector<const UserField*>* conflicts, UserRecord* was) const
{
    if (!how.CenturiesSet)
        SetCenturies(opened, mine, how.Version, TodayOn(machine_.Time()));
    UserRecord fresh{};
    const UserRecord written = SaveChanges(n, opened, mine, ext, conflicts, &fresh);
    if (how.Recorder)
        how.Recorder(n, fresh, written);
    if (was != nullptr)
        *was = fresh;
    return written;
}

namespace {

// The one write of a checked save and of a repair: record n locked in the three files and
// read again into the result; a record gone (a packer made the base shorter since it was
// chosen) is left as it is; otherwise `judge` sees it as it is now and sets the result's
// end, and while that is Written, what to write. Told to the recorder when written.
CheckedSave WriteChecked(pc::Machine& machine, const UserBase::Paths& where, std::uint32_t n, const SaveRecorder& recorder,
                         const std::function<void(CheckedSave&)>& judge)
{
    CheckedSave result;
    UserFiles f(machine, where);
    LockUserRecord(f, n);
    // Read again under the locks; a short read is a record gone (or torn), with no size asked.
    if (f.users.ReadRecords(n, BytesOf(result.Was)) == 0) {
        result.Ended = CheckedSave::End::Gone;
        result.Why = "record " + std::to_string(n) + " is no longer in the base";
    } else {
        // Under the same locks, what a crash left apart for this record, before the write
        // or whether or not it comes.
        MendLocked(f, n, result.Was, result.Repairs);
        judge(result);
    }
    if (!result.Saved()) {
        UnlockUserRecord(f, n);
        f.Close();
        return result;
    }
    // MendLocked made index entry n and extension record n whole under these locks: the
    // record and its entry are all that is left to write.
    WriteMendedUserFiles(f, n, result.Written);
    f.Close();
    if (recorder)
        recorder(n, result.Was, result.Written);
    return result;
}

}  // namespace

// A checked save keeps the extension record as it is (a missing one is made of zeros by the
// mend under the record's locks), as it always did: the caller's copy is not written.
CheckedSave UserBase::SaveChecked(std::uint32_t n, const UserRecord& opened, UserRecord mine, const UserExtRecord& /*ext*/, const EditSave& how,
                                  const StillChosen& still, std::vector<const UserField*>* conflicts) const
{
    if (!how.CenturiesSet)
        SetCenturies(opened, mine, how.Version, TodayOn(machine_.Time()));
    return WriteChecked(machine_, where_, n, how.Recorder, [&](CheckedSave& result) {
        if (const std::optional<std::string> damage = RecordDamage(result.Was, how.Version)) {
            result.Ended = CheckedSave::End::Damaged;
            result.Why = *damage;
        } else if (std::string why = still ? still(result.Was) : std::string(); !why.empty()) {
            result.Ended = CheckedSave::End::Skipped;
            result.Why = std::move(why);
        } else {
            result.Written = MergeUserChanges(opened, mine, result.Was, conflicts);
        }
    });
}

std::string TornRecordRefusal(const TornRecord& torn)
{
    return "USERS.BBS ends in a torn record " + std::to_string(torn.Number) + "; run vornex users check --repair";
}

std::optional<TornRecord> UserBase::Torn() const
{
    DosFile file;
    file.Open(where_.Users, kUserRecordSize);
    const std::uint64_t bytes = file.SizeBytes();
    file.Close();
    if (bytes % kUserRecordSize == 0)
        return std::nullopt;
    return TornRecord{static_cast<std::uint32_t>(bytes / kUserRecordSize), static_cast<std::uint32_t>(bytes % kUserRecordSize)};
}

std::optional<std::string> UserBase::CompleteTorn() const
{
    UserFiles f(machine_, where_);
    const std::uint32_t n = f.users.RecordCount();
    LockUserRecord(f, n);
    // Under the lock: another writer may have made it whole, or longer, since.
    const std::uint64_t bytes = f.users.SizeBytes();
    if (bytes % kUserRecordSize == 0 || bytes / kUserRecordSize != n) {
        UnlockUserRecord(f, n);
        f.Close();
        return std::nullopt;
    }
    const auto have = static_cast<std::uint32_t>(bytes % kUserRecordSize);
    UserRecord user{};
    {
        // The torn bytes, read as bytes: the record file reads whole records only.
        DosFile tail;
        tail.Open(where_.Users, 1);
        tail.ReadRecords(n * kUserRecordSize, BytesOf(user).first(have));
        tail.Close();
    }
    // Zeros where the bytes stop would make it a live user, or one whose extension record is
    // the sysop's (record 0); it is a new record at the end, and its extension is the one
    // written with it.
    if (have <= offsetof(UserRecord, Attribute))
        user.Attribute |= attr1::Deleted;
    if (have < offsetof(UserRecord, ExtRecordNumber) + sizeof(user.ExtRecordNumber))
        user.ExtRecordNumber.Set(static_cast<std::int32_t>(n));
    WriteUserFiles(f, n, user, UserExtRecord{}, false);
    f.Close();
    return "completed the torn record " + std::to_string(n) + " of USERS.BBS: its " + std::to_string(have) + " bytes, then " +
           std::to_string(kUserRecordSize - have) + " zero bytes" + (have <= offsetof(UserRecord, Attribute) ? "; marked deleted" : "");
}

CheckedSave UserBase::SaveMendedTexts(std::uint32_t n, const EditSave& how) const
{
    return WriteChecked(machine_, where_, n, how.Recorder, [&](CheckedSave& result) {
        result.Written = RepairedRecord(result.Was, how.Version);
        if (std::memcmp(&result.Was, &result.Written, sizeof result.Was) == 0) {
            result.Ended = CheckedSave::End::Skipped;
            result.Why = "nothing to mend now";
        }
    });
}

std::int32_t UserBase::AppendEdit(const UserRecord& started, UserRecord& user, std::int32_t own_ext_number, const EditSave& how) const
{
    if (!how.CenturiesSet)
        SetCenturies(started, user, how.Version, TodayOn(machine_.Time()));
    const std::int32_t n = Append(user, own_ext_number);
    if (n < 0)
        return n;
    if (user.ExtRecordNumber.Get() == own_ext_number)
        user.ExtRecordNumber = n;
    if (how.Recorder)
        how.Recorder(static_cast<std::uint32_t>(n), UserRecord{}, user);
    return n;
}

std::vector<std::string> UserBase::MendIndexAndExt()
{
    std::vector<std::string> repairs;
    // A base that cannot be opened is the business of whatever reads it next.
    bool opened = false;
    UserFiles f(machine_, where_, opened);
    if (!opened)
        return repairs;
    const std::uint32_t count = std::min(f.users.RecordCount(), kMaxUsers);
    std::vector<UserRecord> block(kWalkBlock);
    std::vector<std::uint32_t> suspects;
    WalkRecords(f.users, 0, count, block, {.Index = {&f.index, f.index.RecordCount()}}, [&](const UserBlock& read) {
        for (std::uint32_t i = 0; i < read.Users.size(); ++i)
            if (i >= read.Entries.size() || !IndexEntryMatches(read.Entries[i], read.Users[i]))
                suspects.push_back(read.First + i);
        return true;
    });
    const std::uint32_t extended = f.ext.RecordCount();
    const auto index_suspects = static_cast<std::ptrdiff_t>(suspects.size());  // in order
    for (std::uint32_t n = extended; n < count; ++n)
        if (!std::binary_search(suspects.begin(), suspects.begin() + index_suspects, n))
            suspects.push_back(n);
    std::sort(suspects.begin(), suspects.end());
    for (const std::uint32_t n : suspects)
        RepairOne(f, n, repairs);
    f.Close();
    return repairs;
}

std::vector<std::string> UserBase::MendIndexAndExtOf(std::uint32_t n)
{
    std::vector<std::string> repairs;
    bool opened = false;
    UserFiles f(machine_, where_, opened);
    if (!opened)
        return repairs;
    if (n < f.users.RecordCount())
        RepairOne(f, n, repairs);
    f.Close();
    return repairs;
}


UserRecord NewUser(std::int32_t n, const SystemConfig& c)
{
    UserRecord u{};
    u.PasswordCrc = 0xFFFFFFFFu;
    u.LastTime = "00:00";
    u.LastDate = "00-00-00";
    u.FirstDate = "00-00-00";
    u.BirthDate = "00-00-00";
    u.SubscriptionDate = "00-00-00";
    u.Flags = c.NewUserFlags;
    u.Credit = static_cast<std::int32_t>(c.NewUserCredit.Get());
    u.Security = c.NewUserSecurity.Get();
    u.Uploads = static_cast<std::int32_t>(c.NewUserUploads);
    u.UploadK = static_cast<std::int32_t>(c.NewUserUploadK.Get());
    u.ScreenLength = 24;
    u.ScreenWidth = 80;
    u.Language = c.NewUserLanguage;
    u.DateFormat = c.NewUserDateFormat;
    u.LastMessageArea = 1;
    u.LastFileArea = 1;
    u.DefaultProtocol = ' ';
    u.ExtRecordNumber = n;
    return u;
}

std::vector<std::string> UserBase::OnLineNames() const
{
    // A bulk write asks at each of its users: the board's nodes, in one read.
    const NodeFile file = ReadNodes(where_.SystemDir + "USERON.BBS", NodeRead::Names);
    std::vector<std::string> names;
    for (const NodeRecord& node : file.Nodes)
        if (const std::optional<std::string_view> name = NodeUserName(node))
            names.emplace_back(*name);
    return names;
}

bool UserBase::IsOnLine(std::string_view name) const
{
    const std::vector<std::string> names = OnLineNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace users
