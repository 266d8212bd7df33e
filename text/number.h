// The one rule for numbers in the control file, the switches, the drop files, the
// editor's prompts and the values `vornex users` takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace text {

// The rule: optional leading blanks, an optional "+" or "-", then decimal digits or "$"
// and hexadecimal digits. Whether the text follows it, whatever the size of its value.
bool IsNumber(std::string_view text);
// The value of such a text; nothing when it follows no rule or its value needs more than
// 64 bits.
std::optional<std::int64_t> NumberValue(std::string_view text);
// The value as the door reads it: anything else (trailing characters, no digits, a value
// that does not fit in 32 bits) gives 0. Callers store the low bits that their field holds.
std::int32_t ParseNumber(std::string_view text);

// The stricter rule of a decimal word (a record, an entry, a count of days): one or more
// of the digits 0 to 9 and nothing else (no blank, no sign, no "$"; leading zeros are
// digits too). Its value; nothing for any other text or a value beyond 64 bits.
std::optional<std::uint64_t> DecimalValue(std::string_view text);
// The same after an optional "-" ("-0" is 0); nothing for a value beyond a signed 64 bits.
std::optional<std::int64_t> SignedDecimalValue(std::string_view text);

// Which letters a hexadecimal digit may be: either case, or the lower case alone (for a
// reader of text whose writer writes only those).
enum class HexLetters { Any, Lower };
// The value of one hexadecimal digit (0 to 15); -1 for any other byte.
int HexDigitValue(char c, HexLetters letters = HexLetters::Any);
// The value of one to sixteen hexadecimal digits and nothing else (no blank, sign or "$");
// nothing for any other text.
std::optional<std::uint64_t> HexValue(std::string_view digits, HexLetters letters = HexLetters::Any);

}  // namespace text
