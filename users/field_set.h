// A field set from text the way its edit-screen prompt stores an answer: what `vornex
// users set`, `add` and `import` use, so that they and the door can never disagree.
#pragma once

#include <string>
#include <string_view>

#include "users/records.h"
#include "users/user_fields.h"

namespace users {

// Stores `value` (CP437) into `field` of `user` by the rule of the field's prompt: texts
// filtered as typed keys are and cut to the prompt's length, numbers by ParseNumber into
// the field's width, dates and times whole, flags as eight X or -, bits yes or no. Gives
// an empty string when stored, else why the value was refused (nothing is changed then).
std::string SetUserField(const UserField& field, std::string_view value, UserRecord& user, bool us_phone);

// The text a sysop would give to set a field to what it holds now (for import's compare).
std::string FieldSetText(const UserField& field, const UserRecord& user);

// Whether the text reads as a number by the number rule: blanks, a sign, then decimal
// digits or "$" and hexadecimal digits.
bool IsNumberText(std::string_view text);

}  // namespace users
