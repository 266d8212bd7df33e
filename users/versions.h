// The RemoteAccess versions whose bases the editor knows, told by the word at offset 0 of
// CONFIG.RA (or named by the sysop where the word is odd), and each version's rules for
// the bytes that 2.00 leaves free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "text/year.h"
#include "users/records.h"
#include "users/version_kind.h"
#include "users/user_fields.h"

namespace users {

// $0000 and $0200 to $024F: 2.00; $0250 to $025F: 2.50; $0260 to $02FF: 2.6x; else none.
std::optional<RaVersion> VersionOfWord(std::uint16_t word);
// "2.00", "2.50", "2.62" (or "2.6x"), as RAVERSION and --ra-version give it.
std::optional<RaVersion> VersionOfName(std::string_view name);
std::string_view VersionName(RaVersion version);
// The word as CONFIG.RA holds it, for messages: "$0250".
std::string VersionWordText(std::uint16_t word);

// The longest password the version takes: 25 for 2.00 (the edit screen's prompt), 15 from
// 2.50 on (its plain-text field).
int PasswordLength(RaVersion version);
// A new password into `user` in one record: its checksum, LastPasswordChange (the calls
// since the last change) 0, and on 2.50 and later the plain
// text the version keeps: the password in capitals (as the checksum takes it) on 2.50 when
// CONFIG.RA's SavePasswords is set, else nothing (length 0, zeros). The old text never stays.
void SetPassword(UserRecord& user, std::string_view password, RaVersion version, const SystemConfig& config);

// The field is one of the version's: ScanSelectedAreas (Attribute3's bit 0) only from 2.50.
bool FieldOfVersion(const UserField& field, RaVersion version);
// The field is a length-prefixed text of the version: the texts of bytes 0 to 967 on every
// version, the plain-text password from 2.50 on, the four centuries on 2.6x. A 2.00 base
// leaves bytes 968 to 1015 free, so nothing there is judged or mended.
bool TextOfVersion(const UserField& field, RaVersion version);
// Every damaged text of the version's fields (TextDamage's words), in record order.
std::vector<std::string> RecordFaults(const UserRecord& user, RaVersion version);
// The first of them, or nothing: what a write on a base of that version leaves alone.
// (2.00's texts, bytes 0 to 967, are those every later version keeps.)
std::optional<std::string> RecordDamage(const UserRecord& user, RaVersion version);
// The record with each damaged text of the version mended (MendText); every other byte,
// ExtRecordNumber too, as it was.
UserRecord RepairedRecord(const UserRecord& user, RaVersion version);
// The value as `vornex users` shows and takes it on a base of `version`: on 2.6x a date
// with its century folded in (MM-DD-YYYY; ?? for a century that is not two digits);
// otherwise FieldText's.
std::string VersionedText(const UserField& field, const UserRecord& user, RaVersion version);

// Today's date, as the rules of a two-digit year take it.
using Today = text::Date;
// On a 2.6x base, the century of each date that changed from `before` to `after`, in the
// same record: 00-00-00 makes it empty; a two-digit year equal to the old one keeps the old
// century; otherwise the century that puts the date nearest today (a birth date: the latest
// year not in the future). Other versions keep no century: nothing is touched.
void SetCenturies(const UserRecord& before, UserRecord& after, RaVersion version, Today today);
// A day of the calendar: month 1 to 12 and a day of that month, 29 February only in the
// leap years of the Gregorian rule.
bool OnTheCalendar(int year, int month, int day);
// Today on the calendar (UTC) of `clock`: a machine's, the host's or a test's.
Today TodayOn(pc::Clock& clock);
// How many DateFormat values the version has: 8 on 2.6x, else 4.
std::uint8_t DateFormatCount(RaVersion version);
// The same rule for one date field that was just set from `before`.
void SetCenturyOf(const UserField& date, const UserRecord& before, UserRecord& after, Today today);

}  // namespace users
