// The console socket's protocol, one for the door's server and for --attach. The door
// sends messages: a type byte, the payload's length (32 bits, little-endian), the payload;
// 'S' a screen (rows, cursor column, cursor row, cursor hidden, then the rows' cells as
// video memory holds them), 'M' a last word before the door closes the connection. The
// sysop's client sends keys, two bytes each: the kind of key and its code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/un.h>
#include <vector>

#include "pc/keyboard.h"
#include "pc/vga.h"

namespace host::console {

inline constexpr char kScreen = 'S';
inline constexpr char kNotice = 'M';
// A bigger message is not a door's: the client stops reading.
inline constexpr std::uint32_t kMaxMessage = 1u << 20;

// The socket's address for `path`, or false with the reason (a path too long).
bool SocketAddress(const std::string& path, sockaddr_un& address, std::string& error);

std::string Message(char type, std::string_view payload);
std::string ScreenPayload(const pc::Vga& video);

struct Received {
    char Type = 0;
    std::string Payload;
};
// The next whole message at the front of `inbox`, taken out of it; nothing while it is
// incomplete; `bad` set for a message no door sends (too long).
std::optional<Received> TakeMessage(std::string& inbox, bool& bad);
// A screen payload into the client's own video memory.
void ShowScreen(pc::Vga& video, std::string_view payload);

std::string KeyBytes(const pc::TermKey& key);
// Key bytes as the sysop's client sent them; junk (an unknown kind, a function key out of
// range) is dropped. A key cut between two reads waits in `half`.
void TakeKeys(std::string_view bytes, std::optional<std::uint8_t>& half, std::vector<pc::TermKey>& keys);

}  // namespace host::console
