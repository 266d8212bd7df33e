// The editor's screens: the user list, the edit screen with its in-place editors, the
// field prompts, and the search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "users/user_fields.h"

namespace editor {


// Row 1 of every screen: "VORNEX Remote User Editor v0.9   Quenmarsh" in white.
void WriteScreenHeader();
// One user's line on a list or search page, from CurrentUser.
void WriteUserLine(int row, std::int16_t number);
// The number typed at a prompt, by the number rule.
std::int32_t AnswerNumber();

void RunUserList();

void RunEditScreen();
// "The user base is full (32,767 users)." on the prompt row, for two seconds.
void ShowUserBaseFull();
// A USERS.BBS that ends in a torn record, which a new user would be written over, shown
// as a set-up error ("ERROR: ..." locally, on stderr and in the log); false when it is whole.
bool ShowTornUserBase();
// "Read-only: no new users." on the prompt row, for 2 s.
void ShowReadOnlyNotice();
// The log's line of a save: every field the sysop changed, and those another writer changed too.
void LogSave(std::int32_t n, std::string_view changes, const std::vector<const users::UserField*>& conflicts);
void ToggleAttributeBit(int bit);
void ToggleAttribute2Bit(int bit);
void CycleSex();
void CycleDateFormat();
void EditFlagSet(int set);
// A value cut to its room on the edit screen, with a last "+" when it does not fit (the
// record keeps the whole value).
std::string FitValue(int column, int row, std::string text);
// The 8-character text of a flag set: "X" for a set flag, "-" for a clear one.
std::string FlagSetText(std::uint8_t flags);

// Runs the prompt of an edit-screen key; false when the key has no prompt.
bool RunFieldPrompt(char key);

void RunUserSearch();

}  // namespace editor
