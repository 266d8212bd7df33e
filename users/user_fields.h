// Every field of a user record by its record name and its edit-screen label, with where
// its bytes lie: what the merged save, the log and the command line work with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "users/records.h"

namespace users {

enum class FieldKind : std::uint8_t {
    Text,       // a length-prefixed string
    Date,       // string[8], "MM-DD-YY" as the date prompt takes it
    Time,       // string[5], "HH:MM"
    Phone,      // string[15]
    Unsigned,   // little-endian, 1, 2 or 4 bytes
    Signed,
    Bit,        // one bit (Mask) of an attribute byte
    FlagSet,    // eight flags, bit k is flag k + 1
    Password,   // the CRC of the password
    Sex,        // 0 unknown, 1 male, 2 female
    DateFormat, // 1 to 4
    Char,       // one character (the protocol)
    Reserved,   // bytes the editor leaves alone
    Secret,     // the plain-text password of 2.50 and later: never shown, exported or taken
};

// A length-prefixed string: a text, date, time or telephone number (the plain-text password
// of the later versions is one too, but of its own kind).
constexpr bool HoldsText(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Date || kind == FieldKind::Time || kind == FieldKind::Phone;
}

struct UserField {
    std::string_view Name;   // record name: Security, Location, Deleted
    std::string_view Label;  // edit-screen label, empty when the screen has none
    std::uint16_t Offset;
    std::uint16_t Size;
    std::uint8_t Mask;       // Bit fields: the bit; else 0 (the whole field)
    FieldKind Kind;
};

// The fields in record order; together they cover every byte of the record once (the two
// attribute bytes bit by bit).
std::span<const UserField> UserFields();
// By record name or edit-screen label, in any letter case; nullptr when there is none.
const UserField* FindUserField(std::string_view name);
// The damage of a length-prefixed text (any field laid out as one: the texts, the plain-text
// password, the 2.6x centuries): a length byte that claims more than the field holds ("Name
// has length 40, more than its 35"), or a NUL within the text, which no reader of a name
// finds ("Name holds a NUL at character 13"); nothing for a sound text.
std::optional<std::string> TextDamage(const UserField& field, const UserRecord& u);
// A damaged text mended from what it holds: cut at its first NUL (then at its capacity),
// trailing blanks trimmed; the bytes after it are left as they are.
void MendText(const UserField& field, UserRecord& u);

// The field rules: how many characters the field's edit-screen prompt takes (texts,
// numbers, the password), what range of values its bytes hold, and the names of the
// Sex and DateFormat values, as the edit screen shows them.
int PromptLength(const UserField& field);
// By record name; the field's size less its length byte when there is no such field.
int PromptLength(std::string_view name);
struct ValueRange {
    std::int64_t Low, High;
};
ValueRange RangeOf(const UserField& field);
// 0 UnKnown, 1 Male, 2 Female; empty for any other value.
std::string_view SexName(std::uint8_t sex);
// 1 DD-MM-YY, 2 MM-DD-YY, 3 YY-MM-DD, 4 DD-Mmm-YY, and on 2.6x bases 5 DD-MM-YYYY,
// 6 MM-DD-YYYY, 7 YYYY-MM-DD, 8 DD-Mmm-YYYY; empty for any other value.
std::string_view DateFormatName(std::uint8_t format);
inline constexpr std::uint8_t kDateFormats = 4;      // RemoteAccess 2.00 and 2.50
inline constexpr std::uint8_t kDateFormats26x = 8;
// The century field that goes with a date field (LastDate: LastDateCentury), or nullptr.
const UserField* CenturyFieldOf(const UserField& date);

// The number an Unsigned or Signed field holds.
std::int64_t FieldNumber(const UserField& field, const UserRecord& user);

bool FieldDiffers(const UserField& field, const UserRecord& a, const UserRecord& b);
// Whether the two hold another value: a text by its length byte and characters only (the
// bytes past them are what an older, longer text left, which no reader sees).
bool ValueDiffers(const UserField& field, const UserRecord& a, const UserRecord& b);
void CopyField(const UserField& field, const UserRecord& from, UserRecord& to);
// The bytes in lower-case hexadecimal, two digits each, after `text`.
void AppendHex(std::string& text, std::span<const std::uint8_t> bytes);
// The value as the sysop reads it: texts as they are, numbers in decimal, bits yes or no,
// flag sets as eight X and -, the password as "set" or "none".
std::string FieldText(const UserField& field, const UserRecord& user);
// What changed from `before` to `after`, for the log: `Name "A" -> "B"; Security 20 -> 100`,
// a new password as "password changed" (never its text or checksum).
std::string DescribeChanges(const UserRecord& before, const UserRecord& after);

// The record to write when the sysop edited `opened` into `edited` while another writer
// turned the record on disk into `fresh`: the sysop's changed fields over the fresh
// record. Fields both changed (to different values) are listed in `conflicts`; the
// sysop's value stands.
UserRecord MergeUserChanges(const UserRecord& opened, const UserRecord& edited, const UserRecord& fresh,
                            std::vector<const UserField*>* conflicts = nullptr);

}  // namespace users
