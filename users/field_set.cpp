#include "users/field_set.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "users/userbase.h"
#include "text/number.h"
#include "text/text.h"

namespace users {

namespace {

std::uint8_t* Bytes(UserRecord& u) { return reinterpret_cast<std::uint8_t*>(&u); }

// A value's byte as a text field stores it: as a caller's typed key would be. Beyond a
// caller's keys, a value given whole can hold the bytes that filter lets through as they
// are: NUL (no key hands it on), BS and CR (the line editor's keys, which a caller never
// stores) and TAB (which a caller's key stores): the tool stores each as ".".
char AsStoredText(char c)
{
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == 0 || byte == '\t' || byte == '\b' || byte == '\r')
        return '.';
    return static_cast<char>(text::TypedTextKey(byte));
}


// The text, and zeros after it: an old, longer text must not linger on disk behind the new
// length (what the export holds of a field is its text, so an import gives back its bytes).
void StoreText(const UserField& f, std::string_view text, UserRecord& u)
{
    std::uint8_t* at = Bytes(u) + f.Offset;
    // The first byte of the field holds the length, which leaves Size - 1 for the text. In a field
    // of 9 bytes 12-25-26 is stored as an 8 and eight characters.
    const std::size_t n = std::min<std::size_t>(text.size(), f.Size - 1u);
    std::memset(at, 0, f.Size);
    at[0] = static_cast<std::uint8_t>(n);
    std::memcpy(at + 1, text.data(), n);
}

void StoreNumber(const UserField& f, std::int32_t value, UserRecord& u)
{
    // Low byte first, whatever the host's own order: 300 in two bytes becomes 2C 01. Unsigned, so
    // a negative number keeps its bit pattern. The size may be 4 at most, since a longer shift
    // would pass the 32 bits.
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::uint16_t i = 0; i < f.Size; ++i)
        Bytes(u)[f.Offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// A date of 2.00 and 2.50, whose year has two digits, is one of the calendar when it is in
// 2000 to 2099: every fourth year a leap year, as in 1901 to 1999.
bool RealTwoDigitYearDate(int month, int day, int yy) { return OnTheCalendar(2000 + yy, month, day); }

// Gives 25 for 12-25-26 at position 3. Nothing is checked here: the result means something only
// when both characters are digits.
int TwoDigit(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

using Refusal = std::string;  // why a value was refused; empty when it was stored

// As typed into the prompt: one key a character. An empty value clears the field; a user
// is never without a name.
Refusal SetText(const UserField& f, std::string_view value, UserRecord& u, const SetRules& rules)
{
    const std::string name(f.Name);
    if (value.empty()) {
        if (f.Name == "Name")
            return name + ": a user needs a name";
        StoreText(f, "", u);
        return {};
    }
    std::string typed;
    for (char c : value)
        typed += AsStoredText(c);
    if (f.Kind == FieldKind::Phone && rules.UsPhone) {
        // The US form, as the telephone prompt takes it: ten digits, whole.
        std::string digits;
        for (char c : typed)
            if (c >= '0' && c <= '9')
                digits += c;
        if (digits.size() != 10)
            return name + ": give a US number of ten digits, as (555)123-4567";
        typed = "(" + digits.substr(0, 3) + ")" + digits.substr(3, 3) + "-" + digits.substr(6);
    }
    if (f.Name == "Name" && text::TrimBlanks(typed).empty())
        return name + ": a user needs a name, not blanks";
    const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(PromptLength(f)), f.Size - 1u);
    if (typed.size() > room && !rules.CutLongText)
        return name + ": at most " + std::to_string(room) + " characters (" + std::to_string(typed.size()) +
               " given); --force cuts it as the edit screen does";
    if (typed.size() > static_cast<std::size_t>(PromptLength(f)))
        typed.resize(static_cast<std::size_t>(PromptLength(f)));
    StoreText(f, typed, u);  // and cut to the field's capacity (the comment to 80)
    return {};
}

// Six digits, or MM-DD-YY with its separators, whole; on 2.6x its century by the rule of a
// two-digit year.
Refusal SetShortDate(const UserField& f, std::string_view value, UserRecord& u, const SetRules& rules)
{
    const std::string name(f.Name);
    std::string digits;
    if (value.size() == 8 && value[2] == '-' && value[5] == '-')
        digits = std::string(value.substr(0, 2)) + std::string(value.substr(3, 2)) + std::string(value.substr(6, 2));
    else
        digits = std::string(value);
    if (digits.size() != 6 || !text::AllDigits(digits))
        return name + ": give a whole date, as 12-25-26 (or 122526)";
    if (digits != "000000" && !RealTwoDigitYearDate(TwoDigit(digits, 0), TwoDigit(digits, 2), TwoDigit(digits, 4)))
        return name + ": " + std::string(value) + " is not a date (MM-DD-YY), nor 00-00-00 for none";
    const UserRecord before = u;
    StoreText(f, digits.substr(0, 2) + "-" + digits.substr(2, 2) + "-" + digits.substr(4, 2), u);
    if (rules.Version == RaVersion::V26x)
        SetCenturyOf(f, before, u, rules.Now);
    return {};
}

// MM-DD-YYYY on 2.6x: the date as MM-DD-YY, its century into the date's own century field.
Refusal SetDateWithCentury(const UserField& f, std::string_view value, UserRecord& u, const SetRules& rules)
{
    const std::string short_date = std::string(value.substr(0, 6)) + std::string(value.substr(8, 2));
    const std::string century(value.substr(6, 2));
    const bool none = short_date == "00-00-00";
    if (!none && value.substr(6, 4) != "0000" &&
        !OnTheCalendar(TwoDigit(value, 6) * 100 + TwoDigit(short_date, 6), TwoDigit(short_date, 0), TwoDigit(short_date, 3)))
        return std::string(f.Name) + ": " + std::string(value) + " is not a date (MM-DD-YYYY), nor 00-00-00 for none";
    if (Refusal why = SetShortDate(f, short_date, u, rules); !why.empty())
        return why;
    if (const UserField* century_field = CenturyFieldOf(f)) {
        std::uint8_t* at = Bytes(u) + century_field->Offset;
        at[0] = none ? 0 : 2;
        at[1] = none ? 0 : static_cast<std::uint8_t>(century[0]);
        at[2] = none ? 0 : static_cast<std::uint8_t>(century[1]);
    }
    return {};
}

Refusal SetDate(const UserField& f, std::string_view value, UserRecord& u, const SetRules& rules)
{
    const bool with_century = rules.Version == RaVersion::V26x && value.size() == 10 && value[2] == '-' && value[5] == '-' &&
                              text::AllDigits(value.substr(6, 4));
    return with_century ? SetDateWithCentury(f, value, u, rules) : SetShortDate(f, value, u, rules);
}

Refusal SetTime(const UserField& f, std::string_view value, UserRecord& u)
{
    const std::string name(f.Name);
    std::string digits;
    if (value.size() == 5 && value[2] == ':')
        digits = std::string(value.substr(0, 2)) + std::string(value.substr(3, 2));
    else
        digits = std::string(value);
    if (digits.size() != 4 || !text::AllDigits(digits))
        return name + ": give a whole time, as 23:59";
    const std::int32_t hours = text::ParseNumber(digits.substr(0, 2));
    const std::int32_t minutes = text::ParseNumber(digits.substr(2, 2));
    if (hours > 23 || minutes > 59)
        return name + ": " + std::string(value) + " is not a time of day";
    StoreText(f, digits.substr(0, 2) + ":" + digits.substr(2, 2), u);
    return {};
}

// By the number rule, as long as the prompt takes and within the field's range (never wrapped).
Refusal SetNumber(const UserField& f, std::string_view value, UserRecord& u)
{
    const std::string name(f.Name);
    if (f.Name == "ExtRecordNumber")
        return name + ": the editor leaves this field to the BBS";
    if (!text::IsNumber(value))
        return name + ": \"" + std::string(value) + "\" is not a number";
    if (value.size() > static_cast<std::size_t>(PromptLength(f)))
        return name + ": at most " + std::to_string(PromptLength(f)) + " characters, as its prompt takes";
    const ValueRange range = RangeOf(f);
    const std::optional<std::int64_t> number = text::NumberValue(value);
    if (!number || *number < range.Low || *number > range.High)
        return name + ": " + std::string(text::TrimBlanks(value)) + " is outside its range, " + std::to_string(range.Low) + " to " +
               std::to_string(range.High);
    StoreNumber(f, static_cast<std::int32_t>(static_cast<std::uint32_t>(*number & 0xFFFFFFFF)), u);
    return {};
}

bool AnyOf(std::string_view v, std::initializer_list<std::string_view> words)
{
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text::SameLetters(v, word); });
}

Refusal SetBit(const UserField& f, std::string_view value, UserRecord& u, const SetRules& rules)
{
    const std::string name(f.Name);
    if (rules.Version == RaVersion::V200 && f.Name == "ScanSelectedAreas")
        return name + ": a field of RemoteAccess 2.50 and later; this base is 2.00";
    const std::string_view v = text::TrimBlanks(value);
    const bool on = AnyOf(v, {"yes", "y", "true", "on", "1"});
    if (!on && !AnyOf(v, {"no", "n", "false", "off", "0"}))
        return name + ": give yes or no";
    std::uint8_t& byte = Bytes(u)[f.Offset];
    byte = static_cast<std::uint8_t>(on ? (byte | f.Mask) : (byte & ~f.Mask));
    return {};
}

Refusal SetFlags(const UserField& f, std::string_view value, UserRecord& u)
{
    bool whole = value.size() == 8;
    std::uint8_t bits = 0;
    for (std::size_t k = 0; whole && k < 8; ++k) {
        if (value[k] == 'X' || value[k] == 'x')
            bits = static_cast<std::uint8_t>(bits | (1u << k));
        else if (value[k] != '-')
            whole = false;
    }
    if (!whole)
        return std::string(f.Name) + ": give eight flags, X for set and - for clear, as X-X-----";
    Bytes(u)[f.Offset] = bits;
    return {};
}

// A value of a cycled field (Sex, DateFormat) by its name in any case or its number, from
// `first` while the value has a name, up to `last`.
std::optional<std::uint8_t> NamedValue(std::string_view value, int first, int last, std::string_view (*name_of)(std::uint8_t))
{
    const std::string_view v = text::TrimBlanks(value);
    for (int n = first; n <= last && !name_of(static_cast<std::uint8_t>(n)).empty(); ++n)
        if (text::SameLetters(v, name_of(static_cast<std::uint8_t>(n))) || v == std::to_string(n))
            return static_cast<std::uint8_t>(n);
    return std::nullopt;
}

Refusal SetSex(const UserField& f, std::string_view value, UserRecord& u)
{
    const std::optional<std::uint8_t> sex = NamedValue(value, 0, UINT8_MAX, SexName);
    if (!sex)
        return std::string(f.Name) + ": give Male, Female or UnKnown";
    u.Sex = *sex;
    return {};
}

Refusal SetDateFormat(const UserField& f, std::string_view value, UserRecord& u, const SetRules& rules)
{
    const std::uint8_t formats = DateFormatCount(rules.Version);
    const std::optional<std::uint8_t> format = NamedValue(value, 1, formats, DateFormatName);
    if (format) {
        u.DateFormat = *format;
        return {};
    }
    const std::string name(f.Name);
    if (formats == kDateFormats26x)
        return name + ": give DD-MM-YY, MM-DD-YY, YY-MM-DD, DD-Mmm-YY, DD-MM-YYYY, MM-DD-YYYY, YYYY-MM-DD, DD-Mmm-YYYY or 1 to 8";
    return name + ": give DD-MM-YY, MM-DD-YY, YY-MM-DD, DD-Mmm-YY or 1 to 4";
}

}  // namespace

std::string SetUserField(const UserField& f, std::string_view value, UserRecord& u, const SetRules& rules)
{
    const std::string name(f.Name);
    switch (f.Kind) {
    case FieldKind::Text:
    case FieldKind::Phone: return SetText(f, value, u, rules);
    case FieldKind::Date: return SetDate(f, value, u, rules);
    case FieldKind::Time: return SetTime(f, value, u);
    case FieldKind::Unsigned:
    case FieldKind::Signed: return SetNumber(f, value, u);
    case FieldKind::Bit: return SetBit(f, value, u, rules);
    case FieldKind::FlagSet: return SetFlags(f, value, u);
    case FieldKind::Sex: return SetSex(f, value, u);
    case FieldKind::DateFormat: return SetDateFormat(f, value, u, rules);
    case FieldKind::Char:
        if (value.size() != 1)
            return name + ": give one character";
        u.DefaultProtocol = static_cast<std::uint8_t>(AsStoredText(value[0]));
        return {};
    case FieldKind::Password:
        return "Password: use \"vornex users passwd\", which never takes a password on the command line";
    case FieldKind::Reserved:
        return name + ": the editor leaves these bytes to the BBS";
    case FieldKind::Secret:
        return name + ": it follows the password (vornex users passwd)";
    }
    return name + ": cannot be set";
}

}  // namespace users
