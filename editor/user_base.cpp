#include "editor/user_base.h"

#include "editor/editor_state.h"
#include "editor/history.h"


namespace editor {

UserBase EditorUserBase()
{
    return UserBase({std::string(Editor().UserFilePath.View()), std::string(Editor().IndexFilePath.View()),
                     std::string(Editor().ExtFilePath.View()), std::string(Editor().SystemDir.View())});
}

std::uint32_t CountAllUserRecords() { return EditorUserBase().CountAll(); }

std::int16_t CountUserRecords() { return EditorUserBase().Count(); }

void ReadUserRecord(std::int16_t n) { Editor().CurrentUser = EditorUserBase().Read(static_cast<std::uint32_t>(n)); }

void SaveUser(std::int16_t n) { EditorUserBase().Save(static_cast<std::uint32_t>(n), Editor().CurrentUser, Editor().CurrentExt); }

namespace {
// The editor's saves: its base's version, the centuries as the tool or the edit screen set
// them, into the history.
EditSave EditorSave() { return {Editor().Version, Editor().CenturiesSet, RecordHistory}; }
}  // namespace

void SaveUserChanges(std::int16_t n, const UserRecord& opened, std::vector<const UserField*>* conflicts, UserRecord* was)
{
    Editor().CurrentUser =
        EditorUserBase().SaveEdit(static_cast<std::uint32_t>(n), opened, Editor().CurrentUser, Editor().CurrentExt, EditorSave(), conflicts, was);
}

CheckedSave SaveUserChecked(std::uint32_t n, const UserRecord& opened, const StillChosen& still, std::vector<const UserField*>* conflicts)
{
    CheckedSave saved = EditorUserBase().SaveChecked(n, opened, Editor().CurrentUser, Editor().CurrentExt, EditorSave(), still, conflicts);
    if (saved.Saved())
        Editor().CurrentUser = saved.Written;
    return saved;
}

std::int32_t AppendUser()
{
    // NewUser is built again from the number and settings that InitNewUser takes, so the append
    // gets an untouched new user beside the edited one.
    const std::int32_t n =
        EditorUserBase().AppendEdit(NewUser(Editor().CurrentUserNumber, Editor().Config), Editor().CurrentUser, Editor().CurrentUserNumber, EditorSave());
    // A negative result means that nothing was appended, and CurrentExt then stays as it is.
    if (n >= 0)
        Editor().CurrentExt = UserExtRecord{};
    return n;
}

void InitNewUser(std::int16_t n)
{
    Editor().CurrentUser = NewUser(n, Editor().Config);
    Editor().CurrentExt = UserExtRecord{};
}

std::vector<std::string> RepairUserFiles() { return EditorUserBase().Repair(); }

bool IsUserOnLine(std::string_view name) { return EditorUserBase().IsOnLine(name); }

}  // namespace editor
