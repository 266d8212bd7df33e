// The RemoteAccess versions whose bases the editor knows (their rules: users/versions.h).
#pragma once

#include <cstdint>

namespace users {

enum class RaVersion : std::uint8_t { V200, V250, V26x };

}  // namespace users
