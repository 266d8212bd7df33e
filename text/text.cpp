/*
 * Byte-wise text helpers that keep no state. UpperLetter is the one case rule, and UpperCase,
 * SearchCase and SameLetters all go through it. The trimming functions return views into the
 * caller's characters, which must outlive the result, while the functions that return std::string
 * make a new text.
 */
#include "text/text.h"

#include <algorithm>

namespace text {

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

std::string UpperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = UpperLetter(c);
    return result;
}

std::string SearchCase(std::string_view text)
{
    // The lower-case letters of CP437 that have an upper-case one beside them.
    static constexpr unsigned char kPairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                                  {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    std::string result(text);
    for (char& c : result) {
        c = UpperLetter(c);
        // Needs no break after a match: no second byte of a pair is the first byte of another, so
        // a replaced letter cannot be replaced again.
        for (const auto& pair : kPairs)
            if (static_cast<unsigned char>(c) == pair[0])
                c = static_cast<char>(pair[1]);
    }
    return result;
}

bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperLetter(a[i]) != UpperLetter(b[i]))
            return false;
    return true;
}

std::string_view TrimLeadingBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

std::string_view TrimTrailingBlanks(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string_view TrimBlanks(std::string_view text) { return TrimTrailingBlanks(TrimLeadingBlanks(text)); }

std::uint8_t TypedTextKey(std::uint8_t key)
{
    // Must come before the next test, whose key >= 127 would turn these letters into ".".
    if ((key >= 128 && key <= 165) || key == 225)
        return key;
    if ((key >= 1 && key <= 7) || (key >= 10 && key <= 12) || (key >= 14 && key <= 31) || key >= 127)
        return '.';
    return key;
}

bool AllDigits(std::string_view text)
{
    // The empty check is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string NumberText(std::int16_t value) { return std::to_string(value); }

std::string LogSafe(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because where char is signed the CP437 bytes from 128 up would be negative and
        // count as below 32.
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) {
            static constexpr char kHex[] = "0123456789abcdef";
            safe += "\\x";
            // ESC, byte 27, has the halves 1 and 11 and comes out as \x1b.
            safe += kHex[b >> 4];
            safe += kHex[b & 15];
        } else {
            safe += c;
        }
    }
    return safe;
}

}  // namespace text
