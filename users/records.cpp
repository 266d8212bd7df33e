/*
 * Keeps the system path in SystemPathArea as a length byte followed by the text, both ways cut to
 * the 232 bytes left after that byte.
 */
#include "users/records.h"

#include <algorithm>

namespace users {

std::string_view SystemConfig::SystemPath() const
{
    // A stored length of 250 is read as 232.
    const std::size_t length = std::min<std::size_t>(SystemPathArea[0], SystemPathArea.size() - 1);
    return {reinterpret_cast<const char*>(SystemPathArea.data() + 1), length};
}

void SystemConfig::SetSystemPath(std::string_view path)
{
    const std::size_t length = std::min(path.size(), SystemPathArea.size() - 1);
    SystemPathArea[0] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i)
        SystemPathArea[1 + i] = static_cast<std::uint8_t>(path[i]);
}

}  // namespace users
