// The PC character set (code page 437) and Unicode.
#pragma once

#include <cstdint>

namespace dos {

char32_t Cp437ToUnicode(std::uint8_t ch);
// The PC character for a Unicode code point, or -1 when the set has none.
int UnicodeToCp437(char32_t code_point);

}  // namespace dos
