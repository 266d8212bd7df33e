#include "users/versions.h"

#include "text/text.h"
#include "users/userbase.h"

namespace users {

std::optional<RaVersion> VersionOfWord(std::uint16_t word)
{
    if (word == 0 || (word >= 0x0200 && word <= 0x024F))
        return RaVersion::V200;
    if (word >= 0x0250 && word <= 0x025F)
        return RaVersion::V250;
    if (word >= 0x0260 && word <= 0x02FF)
        return RaVersion::V26x;
    return std::nullopt;
}

std::optional<RaVersion> VersionOfName(std::string_view name)
{
    if (name == "2.00")
        return RaVersion::V200;
    if (name == "2.50")
        return RaVersion::V250;
    if (name == "2.62" || name == "2.60" || name == "2.6x" || name == "2.6X")
        return RaVersion::V26x;
    return std::nullopt;
}

std::string_view VersionName(RaVersion version)
{
    switch (version) {
    case RaVersion::V200: return "2.00";
    case RaVersion::V250: return "2.50";
    case RaVersion::V26x: return "2.6x";
    }
    return "?";
}

std::string VersionWordText(std::uint16_t word)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {'$', kHex[word >> 12 & 15], kHex[word >> 8 & 15], kHex[word >> 4 & 15], kHex[word & 15]};
}

int PasswordLength(RaVersion version) { return version == RaVersion::V200 ? 25 : 15; }

void SetPassword(UserRecord& user, std::string_view password, RaVersion version, const SystemConfig& config)
{
    user.PasswordCrc = UserNameCrc(password);
    if (version == RaVersion::V200)
        return;  // the bytes are free in 2.00: not ours to touch
    user.PlainPassword = PString<15>{};
    // Where the flag's place in a 2.6x CONFIG.RA is not known, no text is kept.
    if (version == RaVersion::V250 && config.SavePasswords != 0)
        user.PlainPassword = text::UpperCase(password.substr(0, 15));
}

}  // namespace users
