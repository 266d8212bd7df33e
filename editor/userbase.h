// The RemoteAccess user base: the name checksum, reading, saving and creating users,
// and the on-line test.
#pragma once

#include <cstdint>
#include <string_view>

namespace editor {

std::uint32_t UserNameCrc(std::string_view text);
std::int16_t CountUserRecords();
void ReadUserRecord(std::int16_t n);
void SaveUser(std::int16_t n);
void InitNewUser(std::int16_t n);
bool IsUserOnLine(std::string_view name);

}  // namespace editor
