/*
 * Describes the members of a user record as a table of fields, each with its offset, size, kind
 * and bit mask, and does the work on records by going through that table. Lookups by name give
 * pointers into it, and the functions that read, compare, copy, print or mend a field take such an
 * entry and reach the record's bytes through its offset. DescribeChanges and MergeUserChanges walk
 * the whole table, so its order is the order of their output. A mask other than 0 limits comparing
 * and copying to those bits of one byte.
 */
#include "users/user_fields.h"

#include "text/text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace users {

namespace {

#define VX_AT(member) static_cast<std::uint16_t>(offsetof(UserRecord, member))
#define VX_SIZE(member) static_cast<std::uint16_t>(sizeof(UserRecord::member))
// The member's own name becomes the field's Name, which the prompt rules and CenturyFieldOf look
// up as text; renaming a member breaks those matches without a compile error.
#define VX_FIELD(member, label, kind) UserField{#member, label, VX_AT(member), VX_SIZE(member), 0, FieldKind::kind}
// Bits that share a byte each get a row, so that two nodes changing different bits of it can be
// merged.
#define VX_BIT(name, label, member, mask) UserField{name, label, VX_AT(member), 1, mask, FieldKind::Bit}

// A member without a row is neither described nor merged: the merge keeps it as the fresh record
// has it. The four flag bytes have a row each, and the two rows of Attribute3, masks 0x01 and
// 0xFE, cover its byte without overlapping, so neither copy disturbs the other's bits.
constexpr std::array kFields = {
    VX_FIELD(Name, "Name", Text),
    VX_FIELD(Location, "Location", Text),
    VX_FIELD(Organisation, "Org", Text),
    VX_FIELD(Address1, "Address1", Text),
    VX_FIELD(Address2, "Address2", Text),
    VX_FIELD(Address3, "Address3", Text),
    VX_FIELD(Handle, "Handle", Text),
    VX_FIELD(Comment, "Comment", Text),
    UserField{"Password", "Password", VX_AT(PasswordCrc), VX_SIZE(PasswordCrc), 0, FieldKind::Password},
    VX_FIELD(DataPhone, "DataNum#", Phone),
    VX_FIELD(VoicePhone, "HomeNum#", Phone),
    VX_FIELD(LastTime, "Lasttime", Time),
    VX_FIELD(LastDate, "Lastdate", Date),
    VX_BIT("Deleted", "Deleted", Attribute, attr1::Deleted),
    VX_BIT("ClearScreen", "ClrScreen", Attribute, attr1::ClearScreen),
    VX_BIT("PagePause", "PagePause", Attribute, attr1::PagePause),
    VX_BIT("Ansi", "ANSI", Attribute, attr1::Ansi),
    VX_BIT("NoKill", "No-kill", Attribute, attr1::NoKill),
    VX_BIT("TransferPriority", "XferPrty", Attribute, attr1::TransferPriority),
    VX_BIT("FullScreenEditor", "FullScrEd", Attribute, attr1::FullScreenEditor),
    VX_BIT("QuietMode", "Quietmode", Attribute, attr1::QuietMode),
    VX_BIT("HotKeys", "Hot-keys", Attribute2, attr2::HotKeys),
    VX_BIT("Avatar", "AVATAR", Attribute2, attr2::Avatar),
    VX_BIT("FullScreenViewer", "FullScrVwr", Attribute2, attr2::FullScreenViewer),
    VX_BIT("Hidden", "Hidden", Attribute2, attr2::Hidden),
    VX_BIT("PagePriority", "PagePrty", Attribute2, attr2::PagePriority),
    VX_BIT("NoNewEcho", "NoNewEcho", Attribute2, attr2::NoNewEcho),
    VX_BIT("Guest", "Guest", Attribute2, attr2::Guest),
    VX_BIT("PostBill", "Post bill", Attribute2, attr2::PostBill),
    UserField{"FlagsA", "A flags", VX_AT(Flags), 1, 0, FieldKind::FlagSet},
    UserField{"FlagsB", "B flags", static_cast<std::uint16_t>(VX_AT(Flags) + 1), 1, 0, FieldKind::FlagSet},
    UserField{"FlagsC", "C flags", static_cast<std::uint16_t>(VX_AT(Flags) + 2), 1, 0, FieldKind::FlagSet},
    UserField{"FlagsD", "D flags", static_cast<std::uint16_t>(VX_AT(Flags) + 3), 1, 0, FieldKind::FlagSet},
    VX_FIELD(Credit, "Credit", Signed),
    VX_FIELD(Pending, "Pending", Signed),
    VX_FIELD(MessagesPosted, "#MessPsted", Unsigned),
    VX_FIELD(Security, "Security", Unsigned),
    VX_FIELD(HighestMessageRead, "HiMessRead", Signed),
    VX_FIELD(NumberOfCalls, "# of calls", Signed),
    VX_FIELD(Uploads, "Uploads", Signed),
    VX_FIELD(Downloads, "Dnloads", Signed),
    VX_FIELD(UploadK, "UploadK", Signed),
    VX_FIELD(DownloadK, "DnloadK", Signed),
    VX_FIELD(TodayK, "TodayK", Signed),
    VX_FIELD(TimeUsedToday, "Time used", Signed),
    VX_FIELD(ScreenLength, "ScreenLen", Unsigned),
    VX_FIELD(LastPasswordChange, "LstPwdChg", Unsigned),
    VX_FIELD(Group, "Group", Unsigned),
    VX_FIELD(Reserved487, "", Reserved),
    VX_FIELD(FirstDate, "1st date", Date),
    VX_FIELD(BirthDate, "Birthdate", Date),
    VX_FIELD(SubscriptionDate, "Sub date", Date),
    VX_FIELD(ScreenWidth, "ScrnWidth", Unsigned),
    VX_FIELD(Language, "Language", Unsigned),
    VX_FIELD(DateFormat, "DateFormt", DateFormat),
    VX_FIELD(ForwardTo, "ForwrdTo", Text),
    VX_FIELD(LastMessageArea, "LstMesArea", Unsigned),
    VX_FIELD(LastFileArea, "LstFilArea", Unsigned),
    VX_FIELD(DefaultProtocol, "Protocol", Char),
    VX_FIELD(LastFileGroup, "LstFileGrp", Unsigned),
    VX_FIELD(LastDobCheck, "LstDOBChk", Unsigned),
    VX_FIELD(Sex, "Sex", Sex),
    VX_FIELD(ExtRecordNumber, "", Signed),
    VX_FIELD(LastMessageGroup, "LstMessGrp", Unsigned),
    VX_BIT("ScanSelectedAreas", "", Attribute3, 0x01),
    UserField{"Attribute3", "", VX_AT(Attribute3), 1, 0xFE, FieldKind::Reserved},  // its other bits, as they are
    VX_FIELD(PlainPassword, "", Secret),
    VX_FIELD(LastDateCentury, "", Reserved),
    VX_FIELD(FirstDateCentury, "", Reserved),
    VX_FIELD(BirthDateCentury, "", Reserved),
    VX_FIELD(SubscriptionDateCentury, "", Reserved),
    VX_FIELD(Reserved997, "", Reserved),
};

#undef VX_AT
#undef VX_SIZE
#undef VX_FIELD
#undef VX_BIT

const std::uint8_t* Bytes(const UserRecord& u) { return reinterpret_cast<const std::uint8_t*>(&u); }
std::uint8_t* Bytes(UserRecord& u) { return reinterpret_cast<std::uint8_t*>(&u); }


// Puts the number together from its lowest byte up, whatever the host's byte order: 34 12 reads as
// 0x1234. At most four bytes are taken, as many as the result holds.
std::uint32_t Unsigned(const UserField& f, const UserRecord& u)
{
    std::uint32_t value = 0;
    for (std::uint16_t i = 0; i < f.Size && i < 4; ++i)
        value |= static_cast<std::uint32_t>(Bytes(u)[f.Offset + i]) << (8 * i);
    return value;
}

// The cast to the field's own width brings the sign back: two bytes FE FF are 0xFFFE raw and -2
// here.
std::int32_t Signed(const UserField& f, const UserRecord& u)
{
    const std::uint32_t raw = Unsigned(f, u);
    switch (f.Size) {
    case 1: return static_cast<std::int8_t>(raw);
    case 2: return static_cast<std::int16_t>(raw);
    default: return static_cast<std::int32_t>(raw);
    }
}

// The first byte is the text's length and the characters follow. A length beyond the field is cut
// to its room, so 200 in a field of 36 bytes gives 35 characters. The view points into the record
// and must not outlive it.
std::string_view TextOf(const UserField& f, const UserRecord& u)
{
    const std::uint8_t* at = Bytes(u) + f.Offset;
    const std::size_t length = std::min<std::size_t>(at[0], f.Size - 1u);
    return {reinterpret_cast<const char*>(at + 1), length};
}

bool Quoted(FieldKind kind) { return kind == FieldKind::Text || kind == FieldKind::Phone || kind == FieldKind::Date || kind == FieldKind::Time; }

}  // namespace

std::span<const UserField> UserFields() { return kFields; }

// Takes a field's name or its screen label, in any letter case, and gives the first match in table
// order, or null. Empty labels are skipped, or an empty name would find the first field without a
// label.
const UserField* FindUserField(std::string_view name)
{
    for (const UserField& f : kFields)
        if (text::SameLetters(f.Name, name) || (!f.Label.empty() && text::SameLetters(f.Label, name)))
            return &f;
    return nullptr;
}

namespace {

// Name must be spelled as the field's Name, letter case included, as PromptLength compares them
// exactly.
struct PromptRule {
    std::string_view Name;
    int Length;  // characters the edit-screen prompt takes
};

// The prompts' lengths, by field: the edit screen's prompts and `vornex users` both read
// them here.
constexpr PromptRule kPromptRules[] = {
    {"Name", 35},          {"Handle", 35},          {"Location", 25},         {"ForwardTo", 35},     {"Address1", 50},
    {"Address2", 50},      {"Address3", 50},        {"Organisation", 50},     {"Comment", 135},      {"Security", 5},
    {"Credit", 10},        {"Pending", 10},         {"Group", 5},             {"TimeUsedToday", 4},  {"ScreenLength", 3},
    {"LastPasswordChange", 3}, {"LastDobCheck", 3}, {"Uploads", 6},           {"Downloads", 6},      {"UploadK", 6},
    {"DownloadK", 6},      {"TodayK", 6},           {"MessagesPosted", 6},    {"HighestMessageRead", 6},
    {"NumberOfCalls", 5},  {"LastMessageArea", 5},  {"LastFileArea", 5},      {"LastFileGroup", 5},  {"LastMessageGroup", 5},
    {"Language", 3},       {"ScreenWidth", 5},      {"DataPhone", 15},        {"VoicePhone", 15},    {"DefaultProtocol", 1},
    {"Password", 25},
};

constexpr std::string_view kSexNames[] = {"UnKnown", "Male", "Female"};
constexpr std::string_view kDateFormatNames[kDateFormats26x] = {"DD-MM-YY",   "MM-DD-YY",   "YY-MM-DD",   "DD-Mmm-YY",
                                                               "DD-MM-YYYY", "MM-DD-YYYY", "YYYY-MM-DD", "DD-Mmm-YYYY"};

}  // namespace

int PromptLength(const UserField& field)
{
    for (const PromptRule& rule : kPromptRules)
        if (rule.Name == field.Name)
            return rule.Length;
    // With no rule the field's room is the limit: its size less the length byte.
    return field.Size - 1;
}

// Answers for a name alone; one that neither the rules nor the table know gives 0.
int PromptLength(std::string_view name)
{
    for (const PromptRule& rule : kPromptRules)
        if (rule.Name == name)
            return rule.Length;
    const UserField* field = FindUserField(name);
    return field != nullptr ? field->Size - 1 : 0;
}

// For number fields only: two signed bytes give -32768 to 32767, one unsigned byte 0 to 255. The
// shifts are done in 64 bits so that a four-byte field's 4294967295 fits; a field of eight bytes
// or more would shift too far.
ValueRange RangeOf(const UserField& field)
{
    const int bits = 8 * field.Size;
    if (field.Kind == FieldKind::Signed)
        return {-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1};
    return {0, (std::int64_t{1} << bits) - 1};
}

std::string_view SexName(std::uint8_t sex) { return sex < std::size(kSexNames) ? kSexNames[sex] : std::string_view(); }

// Formats count from 1, so 5 is the fifth name, DD-MM-YYYY; 0 or a number past the last gives an
// empty name, which FieldText replaces with the number.
std::string_view DateFormatName(std::uint8_t format)
{
    return format >= 1 && format <= kDateFormats26x ? kDateFormatNames[format - 1] : std::string_view();
}

// Found by name: BirthDate leads to BirthDateCentury. A new Date field needs a century member
// named the same way, or this gives null.
const UserField* CenturyFieldOf(const UserField& date)
{
    if (date.Kind != FieldKind::Date)
        return nullptr;
    return FindUserField(std::string(date.Name) + "Century");
}

// The result is 64 bits wide so that an unsigned four-byte value keeps its size instead of turning
// negative.
std::int64_t FieldNumber(const UserField& f, const UserRecord& u)
{
    std::uint32_t raw = 0;
    for (std::uint16_t i = 0; i < f.Size && i < 4; ++i)
        raw |= static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(&u)[f.Offset + i]) << (8 * i);
    // Only the Unsigned kind stays as read; the others take the sign of their width, so a byte of
    // 0xC8 is 200 in an Unsigned field and -56 in a Signed one.
    if (f.Kind == FieldKind::Unsigned)
        return raw;
    switch (f.Size) {
    case 1: return static_cast<std::int8_t>(raw);
    case 2: return static_cast<std::int16_t>(raw);
    default: return static_cast<std::int32_t>(raw);
    }
}

// Compares the stored bytes, so two equal texts with different leftovers behind their end do
// differ here; ValueDiffers is the one that overlooks those.
bool FieldDiffers(const UserField& f, const UserRecord& a, const UserRecord& b)
{
    if (f.Mask != 0)
        return ((Bytes(a)[f.Offset] ^ Bytes(b)[f.Offset]) & f.Mask) != 0;
    return std::memcmp(Bytes(a) + f.Offset, Bytes(b) + f.Offset, f.Size) != 0;
}

bool ValueDiffers(const UserField& f, const UserRecord& a, const UserRecord& b)
{
    if (!HoldsText(f.Kind))
        return FieldDiffers(f, a, b);
    // The length byte and the characters it counts in a. If the lengths differ, the first byte
    // already decides, so b's length needs no look of its own. The limit keeps a damaged length
    // from reading past the field.
    const std::size_t used = std::min<std::size_t>(1u + Bytes(a)[f.Offset], f.Size);
    return std::memcmp(Bytes(a) + f.Offset, Bytes(b) + f.Offset, used) != 0;  // the length byte first
}

void CopyField(const UserField& f, const UserRecord& from, UserRecord& to)
{
    if (f.Mask != 0) {
        std::uint8_t& byte = Bytes(to)[f.Offset];
        // The other bits of the byte stay as the target has them: with mask 0x02, copying from
        // 0x03 into 0x04 gives 0x06.
        byte = static_cast<std::uint8_t>((byte & ~f.Mask) | (Bytes(from)[f.Offset] & f.Mask));
        return;
    }
    std::memcpy(Bytes(to) + f.Offset, Bytes(from) + f.Offset, f.Size);
}

void AppendHex(std::string& text, std::span<const std::uint8_t> bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t at = text.size();
    // Room for two digits a byte is made at once and then filled; what the text held before stays
    // in front.
    text.resize(at + 2 * bytes.size());
    char* out = text.data() + at;
    for (const std::uint8_t b : bytes) {
        *out++ = kHex[b >> 4];
        *out++ = kHex[b & 15];
    }
}

std::string FieldText(const UserField& f, const UserRecord& u)
{
    switch (f.Kind) {
    case FieldKind::Text:
    case FieldKind::Date:
    case FieldKind::Time:
    case FieldKind::Phone: return std::string(TextOf(f, u));
    case FieldKind::Unsigned: return std::to_string(Unsigned(f, u));
    case FieldKind::Signed: return std::to_string(Signed(f, u));
    case FieldKind::Bit: return (Bytes(u)[f.Offset] & f.Mask) != 0 ? "yes" : "no";
    case FieldKind::FlagSet: {
        // The lowest bit stands leftmost: 0x05 becomes X-X-----.
        std::string text(8, '-');
        for (int k = 0; k < 8; ++k)
            if ((Bytes(u)[f.Offset] >> k & 1) != 0)
                text[static_cast<std::size_t>(k)] = 'X';
        return text;
    }
    // Both all ones and zero count as no password; the checksum itself is not shown.
    case FieldKind::Password: return u.PasswordCrc.Get() == 0xFFFFFFFFu || u.PasswordCrc.Get() == 0 ? "none" : "set";
    // This kind, DateFormat and Char read their one member by name and not through the offset, so
    // a second field of such a kind would print the first one's value.
    case FieldKind::Sex: return !SexName(u.Sex).empty() ? std::string(SexName(u.Sex)) : std::to_string(u.Sex);
    case FieldKind::DateFormat:
        return !DateFormatName(u.DateFormat).empty() ? std::string(DateFormatName(u.DateFormat)) : std::to_string(u.DateFormat);
    case FieldKind::Char: return std::string(1, static_cast<char>(u.DefaultProtocol));
    case FieldKind::Secret: return {};  // never its text
    case FieldKind::Reserved: {
        std::string text;
        AppendHex(text, std::span(Bytes(u) + f.Offset, f.Size));
        return text;
    }
    }
    return {};
}

// Gives one line in table order, such as: Location "Oslo" -> "Bergen"; Security 10 -> 20. Records
// whose values are equal give an empty text, even where bytes behind a text's end differ.
std::string DescribeChanges(const UserRecord& before, const UserRecord& after)
{
    std::string text;
    for (const UserField& f : kFields) {
        // The plain-text password changes with the password, which says so.
        if (!ValueDiffers(f, before, after) || f.Kind == FieldKind::Secret)
            continue;
        if (!text.empty())
            text += "; ";
        if (f.Kind == FieldKind::Password) {
            text += "password changed";
            continue;
        }
        text += f.Name;
        // Reserved bytes are named as changed without their contents.
        if (f.Kind == FieldKind::Reserved) {
            text += " changed";
            continue;
        }
        const std::string old_text = FieldText(f, before), new_text = FieldText(f, after);
        const std::string_view quote = Quoted(f.Kind) ? "\"" : "";
        text.append(" ").append(quote).append(old_text).append(quote).append(" -> ").append(quote).append(new_text).append(quote);
    }
    return text;
}

std::optional<std::string> TextDamage(const UserField& f, const UserRecord& u)
{
    const std::uint8_t* at = Bytes(u) + f.Offset;
    const std::size_t capacity = f.Size - 1u;
    // Must come before the search for a NUL, which trusts the length byte to stay inside the
    // field.
    if (at[0] > capacity)
        return std::string(f.Name) + " has length " + std::to_string(at[0]) + ", more than its " + std::to_string(capacity);
    // Counted from the length byte, the distance is already the character's number from 1: a NUL
    // right after AB is character 3.
    if (const void* nul = std::memchr(at + 1, 0, at[0]); nul != nullptr)
        return std::string(f.Name) + " holds a NUL at character " + std::to_string(static_cast<const std::uint8_t*>(nul) - at);
    return std::nullopt;
}

// Only shortens the text: to the field's room, then to the first NUL, then past trailing spaces. A
// stored length of 6 over "Bob ", a NUL and an "x" becomes 4 and then 3. TextDamage finds nothing
// in the field afterwards.
void MendText(const UserField& f, UserRecord& u)
{
    std::uint8_t* at = Bytes(u) + f.Offset;
    const std::size_t capacity = f.Size - 1u;
    std::size_t length = std::min<std::size_t>(at[0], capacity);
    if (const void* nul = std::memchr(at + 1, 0, length); nul != nullptr)
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (at + 1));
    // Character number length sits at at[length], as the length byte takes place 0.
    while (length > 0 && at[length] == ' ')
        --length;
    // Only the length is written; the characters cut off stay in the record behind the text's end.
    at[0] = static_cast<std::uint8_t>(length);
}

// A three-way merge: what the edit changed since opened goes over fresh, and the rest stays as
// fresh has it. Conflicts are added to the caller's list, which is not emptied first; they point
// into the field table and so stay valid. A null list means they are not wanted.
UserRecord MergeUserChanges(const UserRecord& opened, const UserRecord& edited, const UserRecord& fresh,
                            std::vector<const UserField*>* conflicts)
{
    UserRecord merged = fresh;
    for (const UserField& f : kFields) {
        if (!FieldDiffers(f, opened, edited))
            continue;
        if (f.Kind == FieldKind::FlagSet) {
            // Flag by flag: the flags the sysop toggled, over the flags as they are now. A
            // flag both toggled has the same value on both sides: never a conflict.
            const std::uint8_t changed = static_cast<std::uint8_t>(Bytes(opened)[f.Offset] ^ Bytes(edited)[f.Offset]);
            std::uint8_t& byte = Bytes(merged)[f.Offset];
            // Opened 0x01, edited 0x03 and fresh 0x05 give changed 0x02 and a result of 0x07: the
            // edit's new flag is set and the other node's is kept.
            byte = static_cast<std::uint8_t>((byte & ~changed) | (Bytes(edited)[f.Offset] & changed));
            continue;
        }
        // A conflict needs both sides to have changed the value, and to different ones. Security
        // opened at 10, edited to 20 and now 30 is reported; if it is now 20 as well, it is not.
        if (conflicts != nullptr && ValueDiffers(f, opened, fresh) && ValueDiffers(f, fresh, edited))
            conflicts->push_back(&f);
        // The edit wins even in a conflict; the list is how the caller learns that another value
        // was replaced.
        CopyField(f, edited, merged);
    }
    return merged;
}

}  // namespace users
