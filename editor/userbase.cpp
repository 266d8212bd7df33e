#include "editor/userbase.h"

#include <array>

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
    return static_cast<std::int16_t>(count > 32767 ? 32767 : count);
}

// Write one record of a companion file; a file shorter than record n is filled with
// zero bytes up to it, so no undefined bytes end up in the BBS's files.
void WriteCompanion(std::string_view path, std::uint16_t record_size, std::int16_t n, std::span<const std::uint8_t> bytes)
{
    DosFile file;
    file.Open(path, record_size);
    file.ZeroFillTo(static_cast<std::uint32_t>(n));
    file.WriteRecord(static_cast<std::uint32_t>(n), bytes);
    file.Close();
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

std::int16_t CountUserRecords()
{
    DosFile file;
    file.Open(Editor.UserFilePath.View(), kUserRecordSize);
    const std::uint32_t count = file.RecordCount();
    file.Close();
    return ClampCount(count);
}

void ReadUserRecord(std::int16_t n)
{
    DosFile file;
    file.Open(Editor.UserFilePath.View(), kUserRecordSize);
    file.ReadRecord(static_cast<std::uint32_t>(n), BytesOf(Editor.CurrentUser));
    file.Close();
}

void SaveUser(std::int16_t n)
{
    {
        DosFile users;
        users.Open(Editor.UserFilePath.View(), kUserRecordSize);
        users.ZeroFillTo(static_cast<std::uint32_t>(n));
        users.WriteRecord(static_cast<std::uint32_t>(n), BytesOf(Editor.CurrentUser));
        users.Close();
    }

    Editor.CurrentIndex.NameCrc = UserNameCrc(Editor.CurrentUser.Name.View());
    Editor.CurrentIndex.HandleCrc = UserNameCrc(Editor.CurrentUser.Handle.View());
    WriteCompanion(Editor.IndexFilePath.View(), kIndexRecordSize, n, BytesOf(Editor.CurrentIndex));

    // The extension record belongs to RemoteAccess: an existing one is left as it is, and
    // the zero record is written only where the file does not hold record n yet.
    DosFile ext;
    ext.Open(Editor.ExtFilePath.View(), kExtRecordSize);
    if (ext.RecordCount() <= static_cast<std::uint32_t>(n)) {
        ext.ZeroFillTo(static_cast<std::uint32_t>(n));
        ext.WriteRecord(static_cast<std::uint32_t>(n), BytesOf(Editor.CurrentExt));
    }
    ext.Close();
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
