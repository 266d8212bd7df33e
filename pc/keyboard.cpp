/*
 * Turns terminal keys into the byte stream a program reads from the BIOS buffer. The decoder looks
 * up a code for each key and pushes one byte for ASCII, or a 0 and then a scan code for special
 * keys and Alt combinations. Read hands the bytes out one at a time, so a special key takes two
 * reads.
 */
#include "pc/keyboard.h"

namespace pc {

std::uint8_t BiosKeyboard::Read()
{
    if (bytes_.empty())
        return 0;
    const std::uint8_t b = bytes_.front();
    bytes_.pop_front();
    return b;
}

std::uint8_t AltScanCode(std::uint8_t ch)
{
    // Scan codes of the letter keys, in the order of the alphabet.
    static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (ch >= 'a' && ch <= 'z')
        return kLetters[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z')
        return kLetters[ch - 'A'];
    // '1' gives 120 and '9' gives 128; '0' follows '9' on the key row, so it gets 129 below.
    if (ch >= '1' && ch <= '9')
        return static_cast<std::uint8_t>(120 + (ch - '1'));
    if (ch == '0')
        return 129;
    return 0;
}

namespace {
std::uint8_t SpecialScanCode(TermKey::Kind kind)
{
    switch (kind) {
    case TermKey::Up: return scan::Up;
    case TermKey::Down: return scan::Down;
    case TermKey::Left: return scan::Left;
    case TermKey::Right: return scan::Right;
    case TermKey::Home: return scan::Home;
    case TermKey::End: return scan::End;
    case TermKey::PageUp: return scan::PageUp;
    case TermKey::PageDown: return scan::PageDown;
    case TermKey::Insert: return scan::Insert;
    case TermKey::Delete: return scan::Delete;
    default: return 0;
    }
}
}  // namespace

void DecodeTerminalKeys(std::span<const TermKey> keys, BiosKeyboard& keyboard)
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const TermKey& key = keys[i];
        switch (key.KeyKind) {
        case TermKey::Char:
            // An ESC that ends the batch has no next key to test and stays a plain 27. ESC then
            // 'x' pushes 0 and 45.
            if (key.Code == 27 && i + 1 < keys.size() && keys[i + 1].KeyKind == TermKey::Char) {
                const std::uint8_t alt = AltScanCode(keys[i + 1].Code);
                if (alt != 0) {
                    keyboard.PushScan(alt);
                    // The letter is used up here; without this step it would also be typed after
                    // its Alt code.
                    ++i;
                    break;
                }
            }
            // Terminals send DEL for the Backspace key; the PC key gives BS.
            keyboard.PushAscii(key.Code == 127 ? 8 : key.Code);
            break;
        case TermKey::Backspace:
            keyboard.PushAscii(8);
            break;
        case TermKey::Enter:
            keyboard.PushAscii(13);
            break;
        case TermKey::Function:
            // F1 to F10 are consecutive, 59 to 68, but F11 and F12 are not next in line; other
            // numbers push nothing.
            if (key.Code >= 1 && key.Code <= 10)
                keyboard.PushScan(static_cast<std::uint8_t>(scan::F1 + key.Code - 1));
            else if (key.Code == 11)
                keyboard.PushScan(scan::F11);
            else if (key.Code == 12)
                keyboard.PushScan(scan::F12);
            break;
        default:
            keyboard.PushScan(SpecialScanCode(key.KeyKind));
            break;
        }
    }
}

}  // namespace pc
