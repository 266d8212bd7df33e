// The editor's one shared state for the door run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/bytes.h"
#include "pc/units.h"
#include "users/records.h"
#include "users/session.h"
#include "users/user_fields.h"
#include "users/versions.h"

namespace editor {

using dos::Text;

struct EditorState {
    Text ControlFileName;
    Text ProgramVersion;
    // The user base the door opened (LocateConfig): its files, version, settings and saves.
    std::optional<users::Session> Base;
    std::int16_t UserCount = 0;
    std::int16_t CurrentUserNumber = 0;
    users::UserRecord CurrentUser{};
    users::UserRecord OpenedUser{};  // CurrentUser as it was when the edit screen opened
    users::UserIndexRecord CurrentIndex{};
    users::UserExtRecord CurrentExt{};
    bool IsNewUser = false;
    bool RecordChanged = false;
    bool UserOnLine = false;
    bool TruncationShown = false;  // a base of more than 32,767 users was told once
    std::vector<const users::UserField*> SaveConflicts;  // of the last save: fields another writer changed too
    char LastKey = 0;
    Text InputBuffer;
};

// The editor's state of this run, held by the run's RunState.
inline EditorState& Editor() { return pc::BoundUnit<EditorState>(); }
// The user base the door opened; asked before it is opened, an internal error.
users::Session& Base();

// The command the history names for a save of the edit screen.
inline constexpr std::string_view kEditScreenSave = "edit screen";
inline constexpr std::string_view kDoorName = "Vornex";
inline constexpr std::string_view kProgramVersion = "v0.9";

}  // namespace editor
