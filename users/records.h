// The RemoteAccess 2.00 records the editor touches, byte for byte as the BBS stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/bytes.h"

namespace users {

using dos::LeI16;
using dos::LeI32;
using dos::LeU16;
using dos::LeU32;
using dos::PString;

inline constexpr std::uint16_t kConfigRecordSize = 6331;
inline constexpr std::uint16_t kUserRecordSize = 1016;
inline constexpr std::uint16_t kIndexRecordSize = 8;
inline constexpr std::uint16_t kExtRecordSize = 200;
inline constexpr std::uint16_t kUserOnRecordSize = 214;

// Bits of UserRecord::Attribute (offset 434).
namespace attr1 {
inline constexpr std::uint8_t Deleted = 0x01, ClearScreen = 0x02, PagePause = 0x04, Ansi = 0x08;
inline constexpr std::uint8_t NoKill = 0x10, TransferPriority = 0x20, FullScreenEditor = 0x40, QuietMode = 0x80;
}  // namespace attr1
// Bits of UserRecord::Attribute2 (offset 435).
namespace attr2 {
inline constexpr std::uint8_t HotKeys = 0x01, Avatar = 0x02, FullScreenViewer = 0x04, Hidden = 0x08;
inline constexpr std::uint8_t PagePriority = 0x10, NoNewEcho = 0x20, Guest = 0x40, PostBill = 0x80;
}  // namespace attr2

struct UserRecord {
    PString<35> Name;
    PString<25> Location;
    PString<50> Organisation;
    PString<50> Address1;
    PString<50> Address2;
    PString<50> Address3;
    PString<35> Handle;
    PString<80> Comment;
    LeU32 PasswordCrc;
    PString<15> DataPhone;
    PString<15> VoicePhone;
    PString<5> LastTime;
    PString<8> LastDate;
    std::uint8_t Attribute;
    std::uint8_t Attribute2;
    std::array<std::uint8_t, 4> Flags;  // sets A-D; flag k of a set is bit k-1
    LeI32 Credit;
    LeI32 Pending;
    LeU16 MessagesPosted;
    LeU16 Security;
    LeI32 HighestMessageRead;
    LeI32 NumberOfCalls;
    LeI32 Uploads;
    LeI32 Downloads;
    LeI32 UploadK;
    LeI32 DownloadK;
    LeI32 TodayK;
    LeI16 TimeUsedToday;
    LeU16 ScreenLength;
    std::uint8_t LastPasswordChange;
    LeU16 Group;
    std::array<std::uint8_t, 400> Reserved487;  // 200 16-bit words the editor leaves alone
    PString<8> FirstDate;
    PString<8> BirthDate;
    PString<8> SubscriptionDate;
    std::uint8_t ScreenWidth;
    std::uint8_t Language;
    std::uint8_t DateFormat;  // 1 DD-MM-YY, 2 MM-DD-YY, 3 YY-MM-DD, 4 DD-Mmm-YY
    PString<35> ForwardTo;
    LeU16 LastMessageArea;
    LeU16 LastFileArea;
    std::uint8_t DefaultProtocol;
    LeU16 LastFileGroup;
    std::uint8_t LastDobCheck;
    std::uint8_t Sex;  // 0 unknown, 1 male, 2 female
    LeI32 ExtRecordNumber;
    LeU16 LastMessageGroup;
    // Free in RemoteAccess 2.00. From 2.50: Attribute3 (bit 0: mailbox scan of selected
    // areas only) and the password in plain text (kept when CONFIG.RA's SavePasswords is
    // set); 2.6x keeps the centuries of the four dates after it.
    std::uint8_t Attribute3;
    PString<15> PlainPassword;
    // 2.6x: the century of each date, a string[2] ("19", "20"; empty for 00-00-00).
    std::array<std::uint8_t, 3> LastDateCentury;
    std::array<std::uint8_t, 3> FirstDateCentury;
    std::array<std::uint8_t, 3> BirthDateCentury;
    std::array<std::uint8_t, 3> SubscriptionDateCentury;
    std::array<std::uint8_t, 19> Reserved997;
};

struct UserIndexRecord {
    LeU32 NameCrc;
    LeU32 HandleCrc;
};

struct UserExtRecord {
    std::array<std::uint8_t, kExtRecordSize> Bytes;
};

struct UserOnRecord {
    PString<213> Name;  // the name of the user on line on this node; the rest is not ours
};

// The first record of CONFIG.RA; only the fields the editor reads have names.
struct SystemConfig {
    LeU16 VersionId;  // $0200 for 2.00, $0250 for 2.50
    std::array<std::uint8_t, 747> Reserved2;
    LeU16 PasswordExpiry;  // PwdExpiry: the calls a password lasts; 0: for ever
    std::array<std::uint8_t, 244> Reserved751;
    PString<60> UserFilesPath;  // MsgBasePath, stored with its trailing "\"
    std::array<std::uint8_t, 233> SystemPathArea;  // SysPath, a length-prefixed string at its start
    LeU16 NewUserSecurity;
    LeU16 NewUserCredit;
    std::array<std::uint8_t, 4> NewUserFlags;
    std::array<std::uint8_t, 242> Reserved1297;
    std::uint8_t MinPasswordLength;  // MinPwdLen; 0: any length
    std::array<std::uint8_t, 960> Reserved1540;
    std::uint8_t NewUserGroup;  // its first byte: the field's size is not known
    std::array<std::uint8_t, 383> Reserved2501;
    std::uint8_t NewUserLanguage;
    std::array<std::uint8_t, 44> Reserved2885;
    std::uint8_t NewUserDateFormat;
    std::array<std::uint8_t, 17> Reserved2930;
    std::uint8_t NewUserSubscription;  // NewuserSub, its first byte: the field's size is not known
    std::array<std::uint8_t, 79> Reserved2948;
    PString<60> SemaphorePath;  // SemPath
    std::array<std::uint8_t, 572> Reserved3088;
    std::uint8_t NewUserUploads;
    LeU16 NewUserUploadK;
    std::array<std::uint8_t, 2089> Reserved3663;
    std::uint8_t SavePasswords;  // 2.50: the plain-text password is kept (offset 5752)
    std::array<std::uint8_t, 578> Reserved5753;

    std::string_view SystemPath() const;
    void SetSystemPath(std::string_view path);
};

static_assert(sizeof(UserRecord) == kUserRecordSize);
static_assert(offsetof(UserRecord, Location) == 36 && offsetof(UserRecord, Organisation) == 62);
static_assert(offsetof(UserRecord, Address1) == 113 && offsetof(UserRecord, Address2) == 164);
static_assert(offsetof(UserRecord, Address3) == 215 && offsetof(UserRecord, Handle) == 266);
static_assert(offsetof(UserRecord, Comment) == 302 && offsetof(UserRecord, PasswordCrc) == 383);
static_assert(offsetof(UserRecord, DataPhone) == 387 && offsetof(UserRecord, VoicePhone) == 403);
static_assert(offsetof(UserRecord, LastTime) == 419 && offsetof(UserRecord, LastDate) == 425);
static_assert(offsetof(UserRecord, Attribute) == 434 && offsetof(UserRecord, Flags) == 436);
static_assert(offsetof(UserRecord, Credit) == 440 && offsetof(UserRecord, MessagesPosted) == 448);
static_assert(offsetof(UserRecord, Security) == 450 && offsetof(UserRecord, HighestMessageRead) == 452);
static_assert(offsetof(UserRecord, TodayK) == 476 && offsetof(UserRecord, TimeUsedToday) == 480);
static_assert(offsetof(UserRecord, LastPasswordChange) == 484 && offsetof(UserRecord, Group) == 485);
static_assert(offsetof(UserRecord, Reserved487) == 487 && offsetof(UserRecord, FirstDate) == 887);
static_assert(offsetof(UserRecord, BirthDate) == 896 && offsetof(UserRecord, SubscriptionDate) == 905);
static_assert(offsetof(UserRecord, ScreenWidth) == 914 && offsetof(UserRecord, DateFormat) == 916);
static_assert(offsetof(UserRecord, ForwardTo) == 917 && offsetof(UserRecord, LastMessageArea) == 953);
static_assert(offsetof(UserRecord, DefaultProtocol) == 957 && offsetof(UserRecord, LastFileGroup) == 958);
static_assert(offsetof(UserRecord, Sex) == 961 && offsetof(UserRecord, ExtRecordNumber) == 962);
static_assert(offsetof(UserRecord, LastMessageGroup) == 966 && offsetof(UserRecord, Attribute3) == 968);
static_assert(offsetof(UserRecord, PlainPassword) == 969 && offsetof(UserRecord, LastDateCentury) == 985);
static_assert(offsetof(UserRecord, FirstDateCentury) == 988 && offsetof(UserRecord, BirthDateCentury) == 991);
static_assert(offsetof(UserRecord, SubscriptionDateCentury) == 994 && offsetof(UserRecord, Reserved997) == 997);
static_assert(sizeof(UserIndexRecord) == kIndexRecordSize);
static_assert(sizeof(UserExtRecord) == kExtRecordSize);
static_assert(sizeof(UserOnRecord) == kUserOnRecordSize);
static_assert(sizeof(SystemConfig) == kConfigRecordSize);
static_assert(offsetof(SystemConfig, UserFilesPath) == 995 && offsetof(SystemConfig, SystemPathArea) == 1056);
static_assert(offsetof(SystemConfig, NewUserSecurity) == 1289 && offsetof(SystemConfig, NewUserFlags) == 1293);
static_assert(offsetof(SystemConfig, NewUserLanguage) == 2884 && offsetof(SystemConfig, NewUserDateFormat) == 2929);
static_assert(offsetof(SystemConfig, NewUserUploads) == 3660 && offsetof(SystemConfig, NewUserUploadK) == 3661);
static_assert(offsetof(SystemConfig, SavePasswords) == 5752);
static_assert(offsetof(SystemConfig, PasswordExpiry) == 749 && offsetof(SystemConfig, MinPasswordLength) == 1539);
static_assert(offsetof(SystemConfig, NewUserGroup) == 2500 && offsetof(SystemConfig, NewUserSubscription) == 2947);
static_assert(offsetof(SystemConfig, SemaphorePath) == 3027);

// The bytes of a record, for the file operations.
template <typename Record>
std::span<std::uint8_t> BytesOf(Record& record)
{
    return {reinterpret_cast<std::uint8_t*>(&record), sizeof(Record)};
}
template <typename Record>
std::span<const std::uint8_t> BytesOf(const Record& record)
{
    return {reinterpret_cast<const std::uint8_t*>(&record), sizeof(Record)};
}

// A text whose length byte says more than its field holds (a damaged record, read as the
// field): named in `damage`, "Name has length 200, more than its 35".
template <std::size_t N>
void AddDamage(std::vector<std::string>& damage, std::string_view name, const PString<N>& text)
{
    if (text.Length > N)
        damage.push_back(std::string(name) + " has length " + std::to_string(text.Length) + ", more than its " + std::to_string(N));
}

}  // namespace users
