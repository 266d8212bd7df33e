/*
 * Settles the configuration folder first, because both the path of CONFIG.RA and the fallback for
 * a blank system path come from it. The record read there then supplies the other folders, and
 * Paths only joins file names to them, so it needs a Location already filled.
 */
#include "users/locate.h"

#include <string>

#include "dos/dosfile.h"
#include "screen/video.h"

namespace users {

UserBase::Paths Location::Paths() const
{
    // Nothing puts a separator in here: UserFilesDir must bring its own, as "C:\MSG\" gives
    // "C:\MSG\USERS.BBS".
    const std::string dir(UserFilesDir.View());
    return {dir + "USERS.BBS", dir + "usersidx.bbs", dir + "usersxi.bbs", std::string(SystemDir.View())};
}

Location LocateUserBase(const dos::Process& process)
{
    Location where;
    std::string tried = "the current folder";
    if (!screen::FileExists("config.ra")) {
        std::string candidate;
        bool found = false;
        for (const std::string& entry : process.Environment) {
            // The loop runs on after a match, so the last RA entry wins; the comparison is
            // case-sensitive.
            if (entry.compare(0, 3, "RA=") == 0) {
                candidate = entry.substr(3);
                found = true;
            }
        }
        if (found) {
            // "C:\RA" becomes "C:\RA\", and an empty value becomes the root.
            if (candidate.empty() || candidate.back() != '\\')
                candidate += '\\';
            where.ConfigDir = candidate;
            tried = "RA=" + std::string(where.ConfigDir.View()) + "; the current folder had none";
        } else {
            tried = "the current folder; set RA to the folder of CONFIG.RA";
        }
    }

    std::string path(where.ConfigDir.View());
    path += "config.ra";
    dos::DosFile file;
    std::string context = "looked for CONFIG.RA in " + tried;
    // A hint from the path mapping replaces the search story in the error context.
    if (const std::string hint = dos::MapDosPath(path).Hint; !hint.empty())
        context = hint;
    file.Open(path, kConfigRecordSize, dos::ReadDenyNone, context);  // never written
    file.ReadRecord(0, BytesOf(where.Config));
    file.Close();

    where.SystemDir = where.Config.SystemPath();
    if (where.SystemDir.Empty())
        where.SystemDir = where.ConfigDir.View();
    // An empty one becomes "\\", the root, as the door has it.
    if (where.SystemDir.Back() != '\\')
        where.SystemDir.Append('\\');
    where.UserFilesDir = where.Config.UserFilesPath.View();
    return where;
}

}  // namespace users
