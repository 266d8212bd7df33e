// --where: which users a command works on, by conditions on their fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "users/records.h"
#include "users/user_fields.h"
#include "users/versions.h"

namespace cli {


// Field=V, Field!=V, <, <=, >, >=, and Field~V (holds the text, in any letter case).
struct Condition {
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Has };
    const users::UserField* Field = nullptr;
    Op Compare = Op::Eq;
    std::string Value;  // CP437
    std::int64_t Number = 0;  // a number, or a date as YYYYMMDD
    std::string Text;  // what to look for
};

// One --where expression; throws Refusal with the reason.
Condition ParseCondition(std::string_view expression, users::RaVersion version, users::Today today);
// Numbers compare as numbers, texts as texts in any letter case, bits and yes/no fields by
// name, dates as dates: with their century on a 2.6x base, else a two-digit year taken in
// the 100 years that end next year; a user without the date (00-00-00) matches only = and
// != of 00-00-00.
bool Matches(const Condition& condition, const users::UserRecord& user, users::RaVersion version, users::Today today);
bool MatchesAll(const std::vector<Condition>& conditions, const users::UserRecord& user, users::RaVersion version, users::Today today);

// A date as YYYYMMDD: MM-DD-YY (a two-digit year as above), MM-DD-YYYY, YYYY-MM-DD; 0 for
// 00-00-00; -1 for no date.
std::int64_t DateNumber(std::string_view text, users::Today today);
// The date of a record's date field as YYYYMMDD (0: none).
std::int64_t RecordDate(const users::UserField& field, const users::UserRecord& user, users::RaVersion version, users::Today today);

}  // namespace cli
