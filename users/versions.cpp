/*
 * Sets what each supported base version allows and applies it to user records in memory. A
 * version, found from a configuration word or a typed name, is passed into the functions that
 * choose which fields count as text, what a password change stores and whether dates carry a
 * century. The damage functions share one walk over the field table and differ in what they do
 * with each find. Date edits work by comparing a record before and after the change, so the caller
 * must keep the old copy until the centuries are set.
 */
#include "users/versions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "text/text.h"
#include "text/year.h"
#include "users/field_set.h"
#include "users/userbase.h"

namespace users {

std::optional<RaVersion> VersionOfWord(std::uint16_t word)
{
    // A zero word counts as 2.00, but $0001 to $01FF fall through to nothing, as does $0300 and
    // up.
    if (word == 0 || (word >= 0x0200 && word <= 0x024F))
        return RaVersion::V200;
    if (word >= 0x0250 && word <= 0x025F)
        return RaVersion::V250;
    if (word >= 0x0260 && word <= 0x02FF)
        return RaVersion::V26x;
    return std::nullopt;
}

std::optional<RaVersion> VersionOfName(std::string_view name)
{
    if (name == "2.00")
        return RaVersion::V200;
    if (name == "2.50")
        return RaVersion::V250;
    // The spellings must match exactly. "2.6x" is also what VersionName gives for V26x, so a
    // printed name can be read back.
    if (name == "2.62" || name == "2.60" || name == "2.6x" || name == "2.6X")
        return RaVersion::V26x;
    return std::nullopt;
}

std::string_view VersionName(RaVersion version)
{
    switch (version) {
    case RaVersion::V200: return "2.00";
    case RaVersion::V250: return "2.50";
    case RaVersion::V26x: return "2.6x";
    }
    return "?";
}

std::string VersionWordText(std::uint16_t word)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The shift binds tighter than the mask, so each term is one hex digit, highest first: 0x0250
    // gives 0, 2, 5, 0 after the dollar sign.
    return {'$', kHex[word >> 12 & 15], kHex[word >> 8 & 15], kHex[word >> 4 & 15], kHex[word & 15]};
}

// 2.00: the edit screen's prompt; from 2.50 on, the plain-text field's 15.
int PasswordLength(RaVersion version)
{
    return version == RaVersion::V200 ? PromptLength("Password") : static_cast<int>(decltype(UserRecord::PlainPassword)::Capacity);
}

bool OnTheCalendar(int year, int month, int day)
{
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before the table is indexed, so month 0 or 13 never reads outside it.
    // February passes with 29 here and the leap rule below decides.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return false;
    // 2000 is a leap year through the 400 rule; 1900 is not, so its 29 February is refused.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return !(month == 2 && day == 29 && !leap);
}

Today TodayOn(pc::Clock& clock)
{
    const pc::Date date = pc::DateOf(clock.EpochSeconds());
    return {date.Year, date.Month, date.Day};
}

std::uint8_t DateFormatCount(RaVersion version) { return version == RaVersion::V26x ? kDateFormats26x : kDateFormats; }

void SetPassword(UserRecord& user, std::string_view password, RaVersion version, const SystemConfig& config)
{
    user.PasswordCrc = UserNameCrc(password);
    // The BBS counts the calls since the last change: a new password starts the count again.
    user.LastPasswordChange = 0;
    if (version == RaVersion::V200)
        return;  // the bytes are free in 2.00: not ours to touch
    // Emptied before the condition below, so the old text is gone even when no new text is stored.
    user.PlainPassword = PString<15>{};
    // Where the flag's place in a 2.6x CONFIG.RA is not known, no text is kept.
    if (version == RaVersion::V250 && config.SavePasswords != 0)
        user.PlainPassword = text::UpperCase(password.substr(0, 15));
}

bool FieldOfVersion(const UserField& field, RaVersion version)
{
    return field.Name != "ScanSelectedAreas" || version != RaVersion::V200;
}

bool TextOfVersion(const UserField& field, RaVersion version)
{
    if (HoldsText(field.Kind))
        return true;
    if (field.Kind == FieldKind::Secret)
        return version != RaVersion::V200;
    return version == RaVersion::V26x && field.Name.ends_with("Century");
}

namespace {

// Each damaged text of the version's fields, in record order, to `each` with its damage
// (TextDamage's words); false from `each` ends the look.
void EachDamagedText(const UserRecord& user, RaVersion version, const std::function<bool(const UserField&, std::string&&)>& each)
{
    // A field outside the version is skipped before its bytes are judged, and the callback runs
    // only for a field that has damage.
    for (const UserField& f : UserFields())
        if (TextOfVersion(f, version))
            if (std::optional<std::string> damage = TextDamage(f, user); damage && !each(f, std::move(*damage)))
                return;
}

}  // namespace

std::vector<std::string> RecordFaults(const UserRecord& user, RaVersion version)
{
    std::vector<std::string> faults;
    EachDamagedText(user, version, [&](const UserField&, std::string&& damage) {
        faults.push_back(std::move(damage));
        return true;
    });
    return faults;
}

std::optional<std::string> RecordDamage(const UserRecord& user, RaVersion version)
{
    std::optional<std::string> first;
    EachDamagedText(user, version, [&](const UserField&, std::string&& damage) {
        first = std::move(damage);
        // False stops the walk at the first find, where RecordFaults returns true to gather them
        // all.
        return false;
    });
    return first;
}

UserRecord RepairedRecord(const UserRecord& user, RaVersion version)
{
    UserRecord mended = user;
    // The walk reads `user` while the mending goes to the copy, so a mend cannot alter what is
    // still to be judged.
    EachDamagedText(user, version, [&](const UserField& f, std::string&&) {
        MendText(f, mended);
        return true;
    });
    return mended;
}

namespace {

bool TwoDigits(char a, char b) { return a >= '0' && a <= '9' && b >= '0' && b <= '9'; }

// MM-DD-YY as numbers; false for anything else (00-00-00 is none).
bool DateParts(std::string_view date, int& month, int& day, int& year)
{
    // The size test comes first, which keeps the fixed indexes inside the text. Only the shape is
    // checked: 13-45-99 passes.
    if (date.size() != 8 || date[2] != '-' || date[5] != '-' || !TwoDigits(date[0], date[1]) || !TwoDigits(date[3], date[4]) ||
        !TwoDigits(date[6], date[7]))
        return false;
    month = (date[0] - '0') * 10 + (date[1] - '0');
    day = (date[3] - '0') * 10 + (date[4] - '0');
    year = (date[6] - '0') * 10 + (date[7] - '0');
    return month != 0 || day != 0 || year != 0;
}

std::optional<int> CenturyOf(const std::array<std::uint8_t, 3>& century)
{
    // A stored century is a length byte of 2 and two ASCII digits: 2, '1', '9' gives 19. An empty
    // one gives nothing.
    if (century[0] != 2 || !TwoDigits(static_cast<char>(century[1]), static_cast<char>(century[2])))
        return std::nullopt;
    return (century[1] - '0') * 10 + (century[2] - '0');
}

// Works on the date texts and edits `century` in place; `old_century` serves only to tell whether
// the century itself was changed.
void SetCentury(std::string_view before, std::string_view after, std::array<std::uint8_t, 3>& century,
                const std::array<std::uint8_t, 3>& old_century, bool birth, Today today)
{
    // A century given with the date (MM-DD-YYYY) stands as it was given.
    if (before == after || century != old_century)
        return;
    int month = 0, day = 0, year = 0;
    // An emptied date, 00-00-00 or text of another shape has no century, so the length byte and
    // both digits are zeroed.
    if (!DateParts(after, month, day, year)) {
        century = {0, 0, 0};
        return;
    }
    int old_month = 0, old_day = 0, old_year = 0;
    const std::optional<int> kept = CenturyOf(century);
    // Moving 05-01-95 to 06-02-95 keeps a stored 19. With no readable century the code goes on to
    // work one out, even for the same year.
    if (DateParts(before, old_month, old_day, old_year) && old_year == year && kept)
        return;
    const int best = birth ? text::BirthDateCentury(year, month, day, today) : text::CenturyNearestToday(year, month, day, today);
    // The century is stored as digits, so 20 becomes 2, '2', '0'.
    century = {2, static_cast<std::uint8_t>('0' + best / 10), static_cast<std::uint8_t>('0' + best % 10)};
}

}  // namespace

std::string VersionedText(const UserField& field, const UserRecord& user, RaVersion version)
{
    std::string text = FieldText(field, user);
    const UserField* century = CenturyFieldOf(field);
    // Only an eight-character date has room for the century at a known place; other texts are
    // returned as they are.
    if (version != RaVersion::V26x || century == nullptr || text.size() != 8 || text == "00-00-00")
        return text;
    std::array<std::uint8_t, 3> stored{};
    std::memcpy(stored.data(), reinterpret_cast<const std::uint8_t*>(&user) + century->Offset, stored.size());
    const std::optional<int> known = CenturyOf(stored);
    // The century goes in after the second dash: 03-04-95 with 19 stored becomes 03-04-1995.
    return text.substr(0, 6) + (known ? std::string{static_cast<char>('0' + *known / 10), static_cast<char>('0' + *known % 10)} : "??") +
           text.substr(6);
}

// Takes no version, so the caller must use it only where the record keeps centuries; a field
// without one is left alone.
void SetCenturyOf(const UserField& date, const UserRecord& before, UserRecord& after, Today today)
{
    const UserField* century = CenturyFieldOf(date);
    if (century == nullptr)
        return;
    const auto text = [&](const UserRecord& u) {
        const std::uint8_t* at = reinterpret_cast<const std::uint8_t*>(&u) + date.Offset;
        // The length byte is capped at the room behind it, so a damaged length of 200 in a 9-byte
        // field views 8 characters and not the fields beyond.
        return std::string_view(reinterpret_cast<const char*>(at + 1), std::min<std::size_t>(at[0], date.Size - 1u));
    };
    std::array<std::uint8_t, 3> value{};
    std::memcpy(value.data(), reinterpret_cast<const std::uint8_t*>(&after) + century->Offset, 3);
    // Both centuries start equal here, so only the change of the date text decides whether a new
    // one is worked out.
    const std::array<std::uint8_t, 3> old = value;
    SetCentury(text(before), text(after), value, old, date.Name == "BirthDate", today);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&after) + century->Offset, value.data(), 3);
}

void SetCenturies(const UserRecord& before, UserRecord& after, RaVersion version, Today today)
{
    if (version != RaVersion::V26x)
        return;
    // Each century in `after` is passed by reference and rewritten there, judged against its own
    // date in `before`. Only the birth date uses the birth rule.
    SetCentury(before.LastDate.View(), after.LastDate.View(), after.LastDateCentury, before.LastDateCentury, false, today);
    SetCentury(before.FirstDate.View(), after.FirstDate.View(), after.FirstDateCentury, before.FirstDateCentury, false, today);
    SetCentury(before.BirthDate.View(), after.BirthDate.View(), after.BirthDateCentury, before.BirthDateCentury, true, today);
    SetCentury(before.SubscriptionDate.View(), after.SubscriptionDate.View(), after.SubscriptionDateCentury, before.SubscriptionDateCentury,
               false, today);
}

}  // namespace users
