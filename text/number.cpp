/*
 * Reads a number in one pass: blanks, sign and "$" are stepped over, then the digits are gathered
 * in a 64-bit value. Sign and range are settled last. A refused text and a true zero both come
 * back as 0, so a caller cannot tell them apart.
 */
#include "text/number.h"

namespace text {

std::int32_t ParseNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const bool hex = i < text.size() && text[i] == '$';
    if (hex)
        ++i;
    if (i >= text.size())
        return 0;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return 0;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so the next step starts from 32 bits at most and cannot
        // overflow, however long the text.
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    if (hex) {
        // Hexadecimal digits give the 32-bit pattern ($FFFFFFFF is -1).
        const auto bits = static_cast<std::uint32_t>(value);
        // Unsigned negation wraps: -$1 gives 0xFFFFFFFF, which is -1.
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    // The negative side reaches one further: 2147483648 is kept with a minus and gives 0 without.
    if (negative)
        return value > 0x80000000ull ? 0 : static_cast<std::int32_t>(0 - static_cast<std::int64_t>(value));
    return value > 0x7FFFFFFFull ? 0 : static_cast<std::int32_t>(value);
}

}  // namespace text
