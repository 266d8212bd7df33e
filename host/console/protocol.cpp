/*
 * Turns screens and keys into bytes for the console socket and back, for both ends. Toward the
 * sysop, ScreenPayload's bytes are framed by Message, cut out of the received stream by
 * TakeMessage and copied into a second Vga by ShowScreen. Toward the door, KeyBytes makes byte
 * pairs that TakeKeys rejoins and checks. The callers do the socket's reads and writes and keep
 * unfinished input between calls.
 */
#include "host/console/protocol.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>

#include "pc/registers.h"

namespace host::console {

bool SocketAddress(const std::string& path, sockaddr_un& address, std::string& error)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "the path is too long for a socket (at most " + std::to_string(sizeof address.sun_path - 1) + " bytes)";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string Message(char type, std::string_view payload)
{
    std::string message(1, type);
    const auto n = static_cast<std::uint32_t>(payload.size());
    // The low byte goes first: a length of 4004 (0x0FA4) becomes A4 0F 00 00.
    for (int i = 0; i < 4; ++i)
        message += static_cast<char>((n >> (8 * i)) & 0xFF);
    message.append(payload);
    return message;
}

std::string ScreenPayload(const pc::Vga& video)
{
    std::string payload;
    const int rows = video.Rows();
    payload += static_cast<char>(rows);
    payload += static_cast<char>(video.CursorColumn());
    payload += static_cast<char>(video.CursorRow());
    payload += static_cast<char>(video.CursorHidden() ? 1 : 0);
    // With the 4 bytes above, 25 rows make 4 + 25 * 80 * 2 = 4004 bytes and 50 rows make 8004.
    payload.append(reinterpret_cast<const char*>(video.Memory()), static_cast<std::size_t>(rows) * pc::Vga::kColumns * 2);
    return payload;
}

std::optional<Received> TakeMessage(std::string& inbox, bool& bad)
{
    bad = false;
    if (inbox.size() < 5)
        return std::nullopt;
    std::uint32_t length = 0;
    // The cast to an unsigned byte comes first: a signed char 0xA4 would widen to 0xFFFFFFA4 and
    // spoil the upper bytes.
    for (int i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(inbox[1 + static_cast<std::size_t>(i)])) << (8 * i);
    // Checked before waiting for the payload, so a false length cannot keep inbox growing toward 4
    // GB.
    if (length > kMaxMessage) {
        bad = true;
        return std::nullopt;
    }
    if (inbox.size() < 5 + static_cast<std::size_t>(length))
        return std::nullopt;
    Received message{inbox[0], inbox.substr(5, length)};
    inbox.erase(0, 5 + static_cast<std::size_t>(length));
    return message;
}

void ShowScreen(pc::Vga& video, std::string_view payload)
{
    if (payload.size() < 4)
        return;
    const int rows = static_cast<std::uint8_t>(payload[0]) == 50 ? 50 : 25;
    // The mode is set only when the row count changes. By the BIOS convention AX=0003h is 80x25
    // text, and AX=1112h then loads the 8x8 font, which gives 50 rows.
    if (rows != video.Rows()) {
        pc::Registers r;
        r.AX = 0x0003;
        video.Int10(r);
        if (rows == 50) {
            r = {};
            r.AX = 0x1112;
            video.Int10(r);
        }
    }
    const std::size_t cells = std::min<std::size_t>(payload.size() - 4, static_cast<std::size_t>(rows) * pc::Vga::kColumns * 2);
    std::memcpy(video.Memory(), payload.data() + 4, cells);
    video.Touch();
    video.SetCursor(std::min<int>(static_cast<std::uint8_t>(payload[1]), pc::Vga::kColumns - 1),
                    std::min<int>(static_cast<std::uint8_t>(payload[2]), rows - 1));
    // The cursor shape: hidden, or the underline of the font in use.
    pc::Registers shape;
    shape.AX = 0x0100;
    // CH and CL are the first and last scan line: 6 to 7 in the 8-line font, 14 to 15 in the
    // 16-line one. Bit 5 of CH (0x20) hides the cursor.
    shape.CX = payload[3] != 0 ? 0x2000 : rows == 50 ? 0x0607 : 0x0E0F;
    video.Int10(shape);
}

std::string KeyBytes(const pc::TermKey& key)
{
    return {static_cast<char>(key.KeyKind), static_cast<char>(key.Code)};
}

void TakeKeys(std::string_view bytes, std::optional<std::uint8_t>& half, std::vector<pc::TermKey>& keys)
{
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (!half) {
            half = b;
            continue;
        }
        const std::uint8_t kind = *half;
        half.reset();
        // Both bytes of a bad pair are consumed, so the next pair starts in step.
        if (kind > pc::TermKey::Function || (kind == pc::TermKey::Function && (b < 1 || b > 12)))
            continue;
        keys.push_back({static_cast<pc::TermKey::Kind>(kind), b});
    }
}

}  // namespace host::console
