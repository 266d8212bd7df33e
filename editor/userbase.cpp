#include "editor/userbase.h"

#include <algorithm>
#include <array>
#include <vector>

#include "editor/editor_state.h"
#include "platform/dosfile.h"

namespace editor {

using platform::DosFile;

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
    std::vector<UserRecord> block(64);
    while (have < n) {
        const std::uint32_t want = std::min<std::uint32_t>(n - have, static_cast<std::uint32_t>(block.size()));
        const std::uint32_t got = users.ReadRecords(have, std::span(reinterpret_cast<std::uint8_t*>(block.data()), want * sizeof(UserRecord)));
        for (std::uint32_t i = 0; i < want; ++i) {
            UserIndexRecord entry{};
            if (i < got) {
                entry.NameCrc = UserNameCrc(block[i].Name.View());
                entry.HandleCrc = UserNameCrc(block[i].Handle.View());
            }
            index.WriteRecord(have + i, BytesOf(entry));
        }
        have += want;
    }
}

// Record n of the three files, from an open USERS.BBS whose record n is locked: the user,
// its index entry (from that user), and the extension record where the file does not hold
// record n yet (an existing one belongs to the BBS).
void WriteUserFiles(DosFile& users, std::uint32_t n, bool append)
{
    DosFile index;
    index.Open(Editor.IndexFilePath.View(), kIndexRecordSize);
    index.LockRecords(n, append ? 0 : 1);
    DosFile ext;
    ext.Open(Editor.ExtFilePath.View(), kExtRecordSize);
    ext.LockRecords(n, append ? 0 : 1);

    users.WriteRecord(n, BytesOf(Editor.CurrentUser));
    Editor.CurrentIndex.NameCrc = UserNameCrc(Editor.CurrentUser.Name.View());
    Editor.CurrentIndex.HandleCrc = UserNameCrc(Editor.CurrentUser.Handle.View());
    FillIndexGap(index, users, n);
    index.WriteRecord(n, BytesOf(Editor.CurrentIndex));
    if (ext.RecordCount() <= n) {
        ext.ZeroFillTo(n);
        ext.WriteRecord(n, BytesOf(Editor.CurrentExt));
    }
    ext.Close();
    index.Close();
}

}  // namespace

std::uint32_t UserNameCrc(std::string_view text)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : text) {
        auto b = static_cast<std::uint8_t>(c);
        if (b >= 'a' && b <= 'z')
            b = static_cast<std::uint8_t>(b - 32);
        crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

std::uint32_t CountAllUserRecords()
{
    DosFile file;
    file.Open(Editor.UserFilePath.View(), kUserRecordSize);
    const std::uint32_t count = file.RecordCount();
    file.Close();
    return count;
}

std::int16_t CountUserRecords() { return ClampCount(CountAllUserRecords()); }

void ReadUserRecord(std::int16_t n)
{
    DosFile file;
    file.Open(Editor.UserFilePath.View(), kUserRecordSize);
    file.ReadRecord(static_cast<std::uint32_t>(n), BytesOf(Editor.CurrentUser));
    file.Close();
}

void SaveUser(std::int16_t n)
{
    DosFile users;
    users.Open(Editor.UserFilePath.View(), kUserRecordSize);
    users.LockRecords(static_cast<std::uint32_t>(n), 1);
    users.ZeroFillTo(static_cast<std::uint32_t>(n));
    WriteUserFiles(users, static_cast<std::uint32_t>(n), false);
    users.Close();
}

void SaveUserChanges(std::int16_t n, const UserRecord& opened, std::vector<const UserField*>* conflicts)
{
    DosFile users;
    users.Open(Editor.UserFilePath.View(), kUserRecordSize);
    users.LockRecords(static_cast<std::uint32_t>(n), 1);
    // The record as it is now, under the lock: what another node or the BBS wrote since
    // the edit screen opened stays, and the sysop's changed fields go over it.
    UserRecord fresh{};
    users.ReadRecord(static_cast<std::uint32_t>(n), BytesOf(fresh));
    Editor.CurrentUser = MergeUserChanges(opened, Editor.CurrentUser, fresh, conflicts);
    WriteUserFiles(users, static_cast<std::uint32_t>(n), false);
    users.Close();
}

std::int32_t AppendUser()
{
    DosFile users;
    users.Open(Editor.UserFilePath.View(), kUserRecordSize);
    // Every append locks from the end of the file on: two such locks always overlap, so
    // appenders take turns, and the count taken under the lock is the real one.
    users.LockRecords(static_cast<std::uint32_t>(users.SizeBytes() / kUserRecordSize), 0);
    const std::uint32_t n = users.RecordCount();
    if (n >= kMaxUsers) {
        users.Close();
        return -1;
    }
    if (Editor.CurrentUser.ExtRecordNumber.Get() == Editor.CurrentUserNumber)
        Editor.CurrentUser.ExtRecordNumber = static_cast<std::int32_t>(n);
    WriteUserFiles(users, n, true);
    users.Close();
    return static_cast<std::int32_t>(n);
}

void InitNewUser(std::int16_t n)
{
    UserRecord& u = Editor.CurrentUser;
    const SystemConfig& c = Editor.Config;
    u = UserRecord{};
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
    Editor.CurrentExt = UserExtRecord{};
}

bool IsUserOnLine(std::string_view name)
{
    std::string path(Editor.SystemDir.View());
    path += "USERON.BBS";
    DosFile file;
    file.Open(path, kUserOnRecordSize);
    bool on_line = false;
    const std::uint32_t count = file.RecordCount();
    UserOnRecord record{};
    for (std::uint32_t i = 0; i < count; ++i) {
        file.ReadRecord(i, BytesOf(record));
        if (record.Name.View() == name)
            on_line = true;
    }
    file.Close();
    return on_line;
}

}  // namespace editor
