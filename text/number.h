// The one rule for numbers in the control file, the switches, the drop files and the
// editor's prompts.
#pragma once

#include <cstdint>
#include <string_view>

namespace text {

// Optional leading blanks, an optional "+" or "-", then decimal digits or "$" and
// hexadecimal digits. Anything else (trailing characters, no digits, a value that does not
// fit in 32 bits) gives 0. Callers store the low bits that their field holds.
std::int32_t ParseNumber(std::string_view text);

}  // namespace text
