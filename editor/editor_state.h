// The editor's one shared state for the door run.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "dos/bytes.h"
#include "dos/bytes.h"
#include "dos/unit_data.h"
#include "host/log_file.h"
#include "users/records.h"
#include "users/user_fields.h"
#include "users/versions.h"

namespace editor {

// The editor works on the user base's records and fields.
using namespace users;
using dos::Text;

struct EditorState {
    Text ControlFileName;
    bool UsPhoneFormat = false;
    Text ProgramVersion;
    Text ConfigDir;  // empty (current folder) or ending in "\"
    SystemConfig Config{};
    RaVersion Version = RaVersion::V200;  // of the base, from CONFIG.RA's word or RAVERSION
    Text VersionSetting;  // --ra-version of vornex users; empty: the control file's RAVERSION
    Text HistorySetting;  // HISTORY of the control file
    Text SaveWho;         // who saves, for the history (empty: the caller of the door)
    Text SaveCommand;     // what saves, for the history (empty: the edit screen)
    bool HistoryFailed = false;  // the history could not be written, and the sysop was told
    // The history kept open for the run, and the setting it was opened for: its path is
    // mapped once, and each save only checks that the path still names that file.
    host::LogFile History;
    std::string HistoryOpenedFor;
    // The saves' centuries are set with the dates (vornex users takes four-digit years);
    // otherwise a save sets them by the rule of a two-digit year (the edit screen).
    bool CenturiesSet = false;
    Text SystemDir;  // always ending in "\"
    Text UserFilesDir;
    Text UserFilePath;
    Text IndexFilePath;
    Text ExtFilePath;
    std::int16_t UserCount = 0;
    std::int16_t CurrentUserNumber = 0;
    UserRecord CurrentUser{};
    UserRecord OpenedUser{};  // CurrentUser as it was when the edit screen opened
    UserIndexRecord CurrentIndex{};
    UserExtRecord CurrentExt{};
    bool IsNewUser = false;
    bool RecordChanged = false;
    bool UserOnLine = false;
    bool TruncationShown = false;
    std::vector<const UserField*> SaveConflicts;  // of the last save: fields another writer changed too  // a base of more than 32,767 users was told once
    char LastKey = 0;
    Text InputBuffer;
};

// The editor's state of this run, held by the run's RunState.
inline EditorState& Editor() { return dos::UnitData<EditorState>::Current(); }

inline constexpr std::string_view kDoorName = "Vornex";
inline constexpr std::string_view kProgramVersion = "v0.9";

}  // namespace editor
