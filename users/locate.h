// Where a BBS's user base is, found as the door finds it: CONFIG.RA in the current folder,
// else in the folder RA names; the system folder (USERON.BBS) and the user files' folder
// from CONFIG.RA.
#pragma once

#include "dos/bytes.h"
#include "dos/process.h"
#include "users/records.h"
#include "users/userbase.h"

namespace users {

struct Location {
    dos::Text ConfigDir;  // empty (the current folder) or ending in "\"
    SystemConfig Config{};
    dos::Text SystemDir;  // always ending in "\"
    dos::Text UserFilesDir;

    // The three files in the user files' folder, and the system folder.
    UserBase::Paths Paths() const;
};

// A CONFIG.RA that cannot be opened or read whole ends the program with the DOS error,
// saying where it was looked for.
Location LocateUserBase(const dos::Process& process);

}  // namespace users
