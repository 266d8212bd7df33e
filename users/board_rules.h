// The board's own rules that CONFIG.RA holds beside the new-user defaults: how long a
// password must be, and after how many calls the BBS asks for a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "users/records.h"
#include "users/version_kind.h"

namespace users {

// The fewest characters a new password on a `version` base must have: CONFIG.RA's MinPwdLen,
// or, where that is more than the version's password holds, the version's longest (a
// password of the full length is always taken, so no MinPwdLen bars every password).
std::size_t LeastPasswordLength(const SystemConfig& config, RaVersion version);

// The refusal of a password of `length` characters where the board asks for more ("at
// least 6 characters (CONFIG.RA)"); empty when it is long enough.
std::string PasswordTooShort(const SystemConfig& config, RaVersion version, std::size_t length);

// What LastPasswordChange (the calls since the last change) is set to, so that the BBS asks
// the user for a new password at the next call: CONFIG.RA's PwdExpiry. Empty where the
// board lets passwords last for ever (PwdExpiry 0) or its count is past what the byte holds;
// `why` then says so.
struct Expiry {
    bool Possible = false;
    std::uint8_t Calls = 0;
    std::string Why;
};
Expiry PasswordExpiry(const SystemConfig& config);

}  // namespace users
