// The small text rules every floor uses: upper case as DOS does it (a to z only), blanks
// trimmed, letters compared in any case, digits, what a typed key stores in a text, and
// the text of a number, a value made safe for a log line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Pascal's UpCase: a to z become A to Z, every other byte stays.
char UpperLetter(char c);
// UpperLetter over a string.
std::string UpperCase(std::string_view text);
// Upper case for a search in CP437 text: a to z, and the accented letters CP437 has in
// both cases (\x81 u-umlaut to \x9A, e-acute to E-acute, and so on).
std::string SearchCase(std::string_view text);
// The two texts hold the same letters in any case, as UpperCase sees them.
bool SameLetters(std::string_view a, std::string_view b);
// Without the blanks at either end (only blanks: TABs and NULs stay).
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimLeadingBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
// What a key typed into a text stores: the accented letters of CP437 (128 to 165: umlauts,
// accents, n-tilde, a few currency signs) and sharp s (225) as typed, as RemoteAccess keeps
// CP437 names; every other control code and byte from 127 up "."; NUL, BS, TAB, CR and the
// printable characters 32 to 126 as they are (BS and CR are the line editor's own keys).
std::uint8_t TypedTextKey(std::uint8_t key);
// The text is one or more of the digits 0 to 9, and nothing else.
bool AllDigits(std::string_view text);
// Pascal's Str of a 16-bit integer.
std::string NumberText(std::int16_t value);
// A value for a log line or the sysop's stderr: every byte below 32 and 127 as \xNN, so
// that no value from a drop file, a caller or the disk can start a line of its own or
// reach a terminal that shows it.
std::string LogSafe(std::string_view text);

}  // namespace text
