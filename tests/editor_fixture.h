// The editor on the door test machine, on a sample BBS written by build/make-sample-bbs.
#pragma once

#include <string>
#include <vector>

#include "door_machine.h"

namespace vtest {

struct EditorFixture : DoorFixture {
    // A sample base of `users` users of RemoteAccess `ra` (2.00, 2.50, 2.62), CONFIG.RA
    // found through RA, the editor started.
    explicit EditorFixture(int users = 40, const std::string& ra = "2.00");

    // Runs the list screen until the script ends; true when it returned (Enter at the bar).
    bool RunList();
    // The record numbers shown in column 1 of rows 3 to 21 of the local screen.
    std::vector<int> ShownNumbers();
    bool EndOfUsersShown();
    std::string UserFile(const char* name) const { return dir.Read(std::string("RA/") + name); }
    std::string Record(const char* name, int size, int n) const { return UserFile(name).substr(static_cast<std::size_t>(n) * size, size); }
};

// A user base of no users in the fixture's folder (the current one): a 2.00 CONFIG.RA whose
// folders are that folder, opened by the editor as the door opens it, so that the screens
// have a base to ask.
void OpenEmptyBase();

// What one `vornex users` command run in this process gave.
struct CommandRun {
    int Code = -1;
    std::string Out, Err;
};

// One `vornex users` command (`args` from the word after "users") in this process, on the
// fixture's machine, its output and problems caught.
CommandRun Users(const std::vector<std::string>& args);

}  // namespace vtest
