// The BIOS keyboard buffer and the decoder that turns a terminal's keys into PC keys:
// ASCII, or 0 followed by the key's scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string_view>

namespace pc {

class BiosKeyboard {
public:
    bool Waiting() const { return !bytes_.empty(); }
    std::uint8_t Read();  // 0 when empty; callers check Waiting first
    void PushAscii(std::uint8_t ch) { bytes_.push_back(ch); }
    void PushScan(std::uint8_t scan_code)
    {
        bytes_.push_back(0);
        bytes_.push_back(scan_code);
    }
    void PushText(std::string_view text)
    {
        for (char c : text)
            PushAscii(static_cast<std::uint8_t>(c));
    }
    std::size_t Pending() const { return bytes_.size(); }
    void Clear() { bytes_.clear(); }

private:
    std::deque<std::uint8_t> bytes_;
};

// Scan codes of the PC keyboard that the door knows by name.
namespace scan {
inline constexpr std::uint8_t F1 = 59, F10 = 68, F11 = 133, F12 = 134;
inline constexpr std::uint8_t Home = 71, Up = 72, PageUp = 73, Left = 75, Right = 77;
inline constexpr std::uint8_t End = 79, Down = 80, PageDown = 81, Insert = 82, Delete = 83;
}  // namespace scan

// A key as the terminal side reports it: a character (already in the PC character set),
// or one of the named special keys.
struct TermKey {
    enum Kind : std::uint8_t { Char, Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, Backspace, Enter, Function };
    Kind KeyKind = Char;
    std::uint8_t Code = 0;  // the character for Char, the number 1-12 for Function
};

// The scan code of Alt plus a letter or digit, or 0 when there is none.
std::uint8_t AltScanCode(std::uint8_t ch);

// Decode one batch of terminal keys that arrived together. ESC directly followed by a
// letter or digit in the same batch is Alt plus that key, as terminals send it.
void DecodeTerminalKeys(std::span<const TermKey> keys, BiosKeyboard& keyboard);

}  // namespace pc
