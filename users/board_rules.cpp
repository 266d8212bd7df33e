#include "users/board_rules.h"

#include <algorithm>
#include <limits>

#include "users/versions.h"

namespace users {

std::size_t LeastPasswordLength(const SystemConfig& config, RaVersion version)
{
    return std::min<std::size_t>(config.MinPasswordLength, static_cast<std::size_t>(PasswordLength(version)));
}

std::string PasswordTooShort(const SystemConfig& config, RaVersion version, std::size_t length)
{
    const std::size_t least = LeastPasswordLength(config, version);
    if (length >= least)
        return {};
    return "at least " + std::to_string(least) + " characters (CONFIG.RA)";
}

Expiry PasswordExpiry(const SystemConfig& config)
{
    const std::uint16_t calls = config.PasswordExpiry.Get();
    if (calls == 0)
        return {false, 0, "CONFIG.RA's PwdExpiry is 0: passwords on this board never expire"};
    // The user's count is one byte: a larger PwdExpiry is never reached, so no value of it
    // would make the BBS ask.
    if (calls > std::numeric_limits<std::uint8_t>::max())
        return {false, 0, "CONFIG.RA's PwdExpiry is " + std::to_string(calls) + ", more calls than LastPasswordChange counts (255)"};
    return {true, static_cast<std::uint8_t>(calls), {}};
}

}  // namespace users
