// The editor's user base: the current user of the run read, saved, appended and made new,
// over the user base object of the files the editor located.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "users/userbase.h"

namespace editor {

using namespace users;

// The user base at the editor's paths.
UserBase EditorUserBase();
std::uint32_t CountAllUserRecords();
std::int16_t CountUserRecords();
// Record n into CurrentUser.
void ReadUserRecord(std::int16_t n);
// CurrentUser as record n of the three files, as it stands.
void SaveUser(std::int16_t n);
// The sysop's changes from `opened` to CurrentUser, merged onto record n as it is on disk
// now (UserBase::SaveEdit, into the history); CurrentUser becomes what was written. Fields
// both sides changed go to `conflicts`; `was` gets the record the save went over.
void SaveUserChanges(std::int16_t n, const UserRecord& opened, std::vector<const UserField*>* conflicts = nullptr, UserRecord* was = nullptr);
// The same as a checked save (UserBase::SaveChecked): written only while `still` holds of
// record n as it is under its locks; CurrentUser becomes what was written.
CheckedSave SaveUserChecked(std::uint32_t n, const UserRecord& opened, const StillChosen& still, std::vector<const UserField*>* conflicts = nullptr);
// CurrentUser as a new user at the end of the three files as they are now; gives its
// record number, or -1 when the base already holds kMaxUsers users (nothing written).
std::int32_t AppendUser();
// CurrentUser a new user of record n, from the BBS's new-user settings.
void InitNewUser(std::int16_t n);
std::vector<std::string> RepairUserFiles();
bool IsUserOnLine(std::string_view name);

}  // namespace editor
