// The PC character set (code page 437) and Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

char32_t Cp437ToUnicode(std::uint8_t ch);
// The PC character for a Unicode code point, or -1 when the set has none.
int UnicodeToCp437(char32_t code_point);
// CP437 text as UTF-8: control codes (below 32) as they are, every other byte as the
// UTF-8 of its glyph.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace dos
