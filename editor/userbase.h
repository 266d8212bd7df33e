// The RemoteAccess user base: the name checksum, reading, saving and creating users,
// and the on-line test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/user_fields.h"

namespace editor {

// The most users the editor's 16-bit record numbers reach.
inline constexpr std::uint32_t kMaxUsers = 32767;

std::uint32_t UserNameCrc(std::string_view text);
// The records of USERS.BBS, and that count as the editor holds it (at most 32,767).
std::uint32_t CountAllUserRecords();
std::int16_t CountUserRecords();
void ReadUserRecord(std::int16_t n);
// CurrentUser as record n of the three files, as it stands.
void SaveUser(std::int16_t n);
// The sysop's changes from `opened` to CurrentUser, merged onto record n as it is on disk
// now; CurrentUser becomes what was written. Fields both sides changed go to `conflicts`.
void SaveUserChanges(std::int16_t n, const UserRecord& opened, std::vector<const UserField*>* conflicts = nullptr);
// CurrentUser as a new user at the end of the three files as they are now; gives its
// record number, or -1 when the base already holds kMaxUsers users (nothing written).
std::int32_t AppendUser();
void InitNewUser(std::int16_t n);
// What a crash between the writes of a save leaves, mended: index entries that do not
// match their users' name and handle checksums, and an index or extension file shorter
// than USERS.BBS (the entries from the records, missing extension records as zeros). Each
// repair is made under that record's locks; a record another program holds is left to its
// save. Gives one line for the log per repair.
std::vector<std::string> RepairUserFiles();
bool IsUserOnLine(std::string_view name);

}  // namespace editor
