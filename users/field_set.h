// A field set from text the way its edit-screen prompt stores an answer: what `vornex
// users set`, `add` and `import` use, so that they and the door can never disagree.
#pragma once

#include <string>
#include <string_view>

#include "users/records.h"
#include "users/user_fields.h"
#include "users/version_kind.h"
#include "users/versions.h"

namespace users {

// Stores `value` (CP437) into `field` of `user` by the rule of the field's prompt, checked:
// texts filtered as typed keys are, an empty one clears the field (a name excepted), a
// longer one than the field takes refused; numbers by the number rule and within the
// field's range (never wrapped); dates real dates (or 00-00-00) and times 00:00 to 23:59;
// flags as eight X or -, bits yes or no. Gives an empty string when stored, else why the
// value was refused (nothing is changed then).
// How strict a set is: the edit screen's US telephone form, and whether a text longer than
// its field is cut (as the prompt cuts it) rather than refused.
struct SetRules {
    bool UsPhone = false;
    bool CutLongText = false;
    // The base's version: 2.6x takes dates as MM-DD-YYYY too (the century into its own
    // field) and DateFormat 1 to 8; ScanSelectedAreas is a field from 2.50 on.
    RaVersion Version = RaVersion::V200;
    // Today, for the century of a two-digit year on 2.6x.
    Today Now{2000, 1, 1};
};
std::string SetUserField(const UserField& field, std::string_view value, UserRecord& user, const SetRules& rules);

}  // namespace users
