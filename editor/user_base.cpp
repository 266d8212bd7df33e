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

void SaveUserChanges(std::int16_t n, const UserRecord& opened, std::vector<const UserField*>* conflicts)
{
    // A changed date takes its century along on a 2.6x base, in the same record write.
    if (!Editor().CenturiesSet)
        SetCenturies(opened, Editor().CurrentUser, Editor().Version, HostToday());
    UserRecord was{};
    Editor().CurrentUser =
        EditorUserBase().SaveChanges(static_cast<std::uint32_t>(n), opened, Editor().CurrentUser, Editor().CurrentExt, conflicts, &was);
    RecordHistory(static_cast<std::uint32_t>(n), was, Editor().CurrentUser);
}

std::int32_t AppendUser()
{
    if (!Editor().CenturiesSet)
        SetCenturies(NewUser(Editor().CurrentUserNumber, Editor().Config), Editor().CurrentUser, Editor().Version, HostToday());
    const std::int32_t n = EditorUserBase().Append(Editor().CurrentUser, Editor().CurrentUserNumber);
    if (n >= 0) {
        UserRecord written = Editor().CurrentUser;
        if (written.ExtRecordNumber.Get() == Editor().CurrentUserNumber)
            written.ExtRecordNumber = n;
        RecordHistory(static_cast<std::uint32_t>(n), UserRecord{}, written);
        if (Editor().CurrentUser.ExtRecordNumber.Get() == Editor().CurrentUserNumber)
            Editor().CurrentUser.ExtRecordNumber = n;
        Editor().CurrentExt = UserExtRecord{};
    }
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
