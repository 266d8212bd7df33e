// The prompts on row 23 through which forty fields of the edit screen are changed: each
// asks, reads the answer, stores a non-empty one, and shows the field's value again.
#include <array>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "editor/editor_state.h"
#include "editor/field_input.h"
#include "editor/screens.h"
#include "text/number.h"
#include "users/board_rules.h"
#include "users/user_fields.h"

namespace editor {

using namespace door;
using namespace users;

namespace {

// A key of the edit screen leads through RunFieldPrompt to one prompt, which reads into the shared
// Editor().InputBuffer, copies an accepted answer into the current user's record and draws the
// field again. Most fields go through RunTablePrompt, driven by a table of small store and show
// functions. Password, telephone numbers, comment and time have routines of their own, because
// their questions, acceptance rules or storing differ. An accepted answer changes the record in
// memory and sets RecordChanged. The next prompt reuses the buffer, so an answer has to be stored
// before the routine returns.
enum class Reader { Field, Line, Date };

// How a prompt shows its field again: `Blanks` blanks first (0: none, -1: clear to the end
// of the row), then the value.
struct FieldPrompt {
    // Letter case counts: 'A' is the name and 'a' the time used today, so the key must arrive as
    // it was typed.
    char Key;
    const char* Prompt;
    // Field and Line are given a length limit; Date is not, since ReadDateField takes none.
    Reader ReadWith;
    std::string_view Field;  // its length is the field's prompt length
    // Plain function pointers suffice because the lambdas capture nothing: they reach the record
    // through U() and so act on whichever user is current when they are called.
    void (*Store)(std::string_view answer);
    std::string (*Shown)();
    // A value cut by Head gets one blank more than its longest text, as 21 blanks for 20
    // characters, so that no end of an older value stays behind it.
    int Column, Row, Blanks;
    // Set for the four dates: a blank or partial answer then leaves the field on the screen
    // untouched.
    bool ShowOnlyWhenChanged = false;
};

// Returns a reference, so that a store through it reaches the editor's own record and not a copy.
UserRecord& U() { return Editor().CurrentUser; }
std::int32_t Number(std::string_view answer) { return text::ParseNumber(answer); }
// Keeps the low 16 bits: a parsed 65537 becomes 1, and -1 becomes 65535.
std::uint16_t Low16(std::string_view answer) { return static_cast<std::uint16_t>(Number(answer)); }
// Keeps the low 8 bits: a parsed 300 becomes 44.
std::uint8_t Low8(std::string_view answer) { return static_cast<std::uint8_t>(Number(answer)); }
// A text shorter than n comes back whole, and an empty one stays empty.
std::string Head(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

// The first entry with a matching key is used, so keys must be unique and must avoid D, F, G, T
// and U, which RunFieldPrompt handles before it searches here. The size in the type has to follow
// the number of entries: with too few, the rest would be filled with null prompts and null
// functions.
const std::array<FieldPrompt, 35> kPrompts = {{
    {'A', "Enter new Name (blank for no change): ", Reader::Field, "Name",
     [](std::string_view a) { U().Name = a; }, [] { return U().Name.Str(); }, 13, 2, 39},
    {'B', "Enter new Handle (blank for no change): ", Reader::Field, "Handle",
     [](std::string_view a) { U().Handle = a; }, [] { return Head(U().Handle.View(), 20); }, 13, 3, 21},
    {'C', "Enter new Location (blank for no change): ", Reader::Field, "Location",
     [](std::string_view a) { U().Location = a; }, [] { return Head(U().Location.View(), 20); }, 13, 4, 21},
    {'E', "Please Enter Users New Security Level (leave blank for no change): ", Reader::Line, "Security",
     [](std::string_view a) { U().Security = Low16(a); }, [] { return std::to_string(U().Security.Get()); }, 13, 6, 6},
    {'L', "Please Enter Users Credits Left: ", Reader::Line, "Credit",
     [](std::string_view a) { U().Credit = Number(a); }, [] { return std::to_string(U().Credit.Get()); }, 13, 13, 10},
    {'M', "Please Enter Users Pending: ", Reader::Line, "Pending",
     [](std::string_view a) { U().Pending = Number(a); }, [] { return std::to_string(U().Pending.Get()); }, 13, 14, 10},
    {'N', "Please Enter Users New Group (leave blank for no change): ", Reader::Line, "Group",
     [](std::string_view a) { U().Group = Low16(a); }, [] { return std::to_string(U().Group.Get()); }, 13, 15, 6},
    {'P', "Enter Forward To (blank for no change): ", Reader::Field, "ForwardTo",
     [](std::string_view a) { U().ForwardTo = a; }, [] { return Head(U().ForwardTo.View(), 27); }, 13, 17, 28},
    {'Q', "Address 1 (blank=no change): ", Reader::Field, "Address1",
     [](std::string_view a) { U().Address1 = a; }, [] { return Head(U().Address1.View(), 27); }, 13, 18, 28},
    {'R', "Address 2 (blank=no change): ", Reader::Field, "Address2",
     [](std::string_view a) { U().Address2 = a; }, [] { return Head(U().Address2.View(), 27); }, 13, 19, 28},
    {'S', "Address 3 (blank=no change): ", Reader::Field, "Address3",
     [](std::string_view a) { U().Address3 = a; }, [] { return Head(U().Address3.View(), 27); }, 13, 20, 28},
    {'V', "Please Enter Users Last date: ", Reader::Date, "LastDate",
     [](std::string_view a) { U().LastDate = a; }, [] { return U().LastDate.Str(); }, 47, 4, 0, true},
    {'W', "Please Enter Users First date: ", Reader::Date, "FirstDate",
     [](std::string_view a) { U().FirstDate = a; }, [] { return U().FirstDate.Str(); }, 47, 5, 0, true},
    {'X', "Please Enter Users Subscription Expiry date: ", Reader::Date, "SubscriptionDate",
     [](std::string_view a) { U().SubscriptionDate = a; }, [] { return U().SubscriptionDate.Str(); }, 47, 6, 0, true},
    {'Y', "Please Enter Users Birth date: ", Reader::Date, "BirthDate",
     [](std::string_view a) { U().BirthDate = a; }, [] { return U().BirthDate.Str(); }, 47, 7, 0, true},
    {'a', "Please Enter Time Used Today: ", Reader::Field, "TimeUsedToday",
     [](std::string_view a) { U().TimeUsedToday = static_cast<std::int16_t>(Number(a)); },
     [] { return std::to_string(U().TimeUsedToday.Get()); }, 47, 9, 4},
    {'b', "Please Enter Users Screen Length: ", Reader::Field, "ScreenLength",
     [](std::string_view a) { U().ScreenLength = Low16(a); }, [] { return std::to_string(U().ScreenLength.Get()); }, 47, 10, 4},
    {'c', "Please Enter Users Last Password Change: ", Reader::Field, "LastPasswordChange",
     [](std::string_view a) { U().LastPasswordChange = Low8(a); }, [] { return std::to_string(U().LastPasswordChange); }, 47, 11, 4},
    {'d', "Please Enter Users Last DOB Check: ", Reader::Field, "LastDobCheck",
     [](std::string_view a) { U().LastDobCheck = Low8(a); }, [] { return std::to_string(U().LastDobCheck); }, 47, 12, 4},
    {'r', "Please Enter Users UpLoad Count: ", Reader::Field, "Uploads",
     [](std::string_view a) { U().Uploads = Number(a); }, [] { return std::to_string(U().Uploads.Get()); }, 73, 3, 5},
    {'s', "Please Enter Users DownLoad Count: ", Reader::Field, "Downloads",
     [](std::string_view a) { U().Downloads = Number(a); }, [] { return std::to_string(U().Downloads.Get()); }, 73, 4, 5},
    {'t', "Please Enter Users UpLoad K: ", Reader::Field, "UploadK",
     [](std::string_view a) { U().UploadK = Number(a); }, [] { return std::to_string(U().UploadK.Get()); }, 73, 5, 5},
    {'u', "Please Enter Users DownLoad K: ", Reader::Field, "DownloadK",
     [](std::string_view a) { U().DownloadK = Number(a); }, [] { return std::to_string(U().DownloadK.Get()); }, 73, 6, 5},
    {'v', "Please Enter Users Today K: ", Reader::Field, "TodayK",
     [](std::string_view a) { U().TodayK = Number(a); }, [] { return std::to_string(U().TodayK.Get()); }, 73, 7, 5},
    {'w', "Please Enter Users Number of Messages Posted: ", Reader::Field, "MessagesPosted",
     [](std::string_view a) { U().MessagesPosted = Low16(a); }, [] { return std::to_string(U().MessagesPosted.Get()); }, 73, 8, 5},
    {'x', "Please Enter Users Highest Message Read: ", Reader::Field, "HighestMessageRead",
     [](std::string_view a) { U().HighestMessageRead = Number(a); }, [] { return std::to_string(U().HighestMessageRead.Get()); }, 73, 9, 5},
    {'y', "Please Enter Users Number of Calls: ", Reader::Field, "NumberOfCalls",
     [](std::string_view a) { U().NumberOfCalls = Number(a); }, [] { return std::to_string(U().NumberOfCalls.Get()); }, 73, 10, 5},
    {'z', "Please Enter Users Last Message Area: ", Reader::Field, "LastMessageArea",
     [](std::string_view a) { U().LastMessageArea = Low16(a); }, [] { return std::to_string(U().LastMessageArea.Get()); }, 73, 11, 5},
    {'0', "Please Enter Users Last File Area: ", Reader::Field, "LastFileArea",
     [](std::string_view a) { U().LastFileArea = Low16(a); }, [] { return std::to_string(U().LastFileArea.Get()); }, 73, 12, 5},
    {'1', "Please Enter Users Last File Group: ", Reader::Field, "LastFileGroup",
     [](std::string_view a) { U().LastFileGroup = Low16(a); }, [] { return std::to_string(U().LastFileGroup.Get()); }, 73, 13, 5},
    {'2', "Please Enter Users Last Message Group: ", Reader::Field, "LastMessageGroup",
     [](std::string_view a) { U().LastMessageGroup = Low16(a); }, [] { return std::to_string(U().LastMessageGroup.Get()); }, 73, 14, 5},
    {'3', "Please Enter Users Default Protocol: ", Reader::Field, "DefaultProtocol",
     [](std::string_view a) { U().DefaultProtocol = static_cast<std::uint8_t>(a[0]); },
     [] { return std::string(1, static_cast<char>(U().DefaultProtocol)); }, 73, 15, 1},
    {'4', "Please Enter Users Language Number: ", Reader::Field, "Language",
     [](std::string_view a) { U().Language = Low8(a); }, [] { return std::to_string(U().Language); }, 73, 16, 5},
    {'8', "Please Enter Users Screen Width: ", Reader::Field, "ScreenWidth",
     [](std::string_view a) { U().ScreenWidth = Low8(a); }, [] { return std::to_string(U().ScreenWidth); }, 73, 20, 5},
    {'9', "Enter Company Name: ", Reader::Field, "Organisation",
     [](std::string_view a) { U().Organisation = a; }, [] { return Head(U().Organisation.View(), 25); }, 54, 21, -1},
}};

// Leaves the cursor directly behind the prompt, which is where the reader called next takes the
// answer.
void Ask(std::string_view prompt)
{
    DoorSetForeground(12);
    DoorGotoXY(1, 23);
    DoorWrite(prompt);
}

void Redisplay(int column, int row, int blanks, const std::string& value)
{
    DoorSetForeground(2);
    DoorGotoXY(column, row);
    if (blanks > 0) {
        DoorWrite(std::string(static_cast<std::size_t>(blanks), ' '));
        DoorGotoXY(column, row);
    } else if (blanks < 0) {
        DoorClearToEol();
    }
    DoorWriteField(FitValue(column, row, value));
}

// The table entry supplies everything that differs between fields; the order is the same for all:
// ask, read, test, store, show. The value shown comes from the record and not from the answer, so
// the user sees what was really kept: 300 parsed for the language number is stored, and shown, as
// 44.
void RunTablePrompt(const FieldPrompt& p)
{
    Ask(p.Prompt);
    dos::Text& answer = Editor().InputBuffer;
    switch (p.ReadWith) {
    case Reader::Field: ReadField(answer, PromptLength(p.Field), true, false); break;
    case Reader::Line: DoorReadLine(answer, PromptLength(p.Field), true); break;
    case Reader::Date: ReadDateField(answer, true); break;
    }
    // A date is taken only when it is whole (eight characters with its separators), as
    // the time and telephone prompts take only whole answers.
    const bool changed = p.ReadWith == Reader::Date ? answer.Size() == 8 : !answer.Empty();
    // Store relies on this test: the entry for the default protocol takes the first character of
    // the answer, which an empty answer does not have.
    if (changed) {
        Editor().RecordChanged = true;
        p.Store(answer.View());
    }
    // Outside the dates, the field is drawn again even after a blank answer.
    if (changed || !p.ShowOnlyWhenChanged)
        Redisplay(p.Column, p.Row, p.Blanks, p.Shown());
}

void PasswordPrompt()
{
    DoorSetForeground(12);
    DoorGotoXY(1, 23);
    DoorWrite("Enter a NEW Password for this user? ( Y/N or Press ENTER for no change): ");
    Editor().LastKey = static_cast<char>(DoorReadKey());
    if (Editor().LastKey != 'Y' && Editor().LastKey != 'y')
        return;
    DoorGotoXY(1, 23);
    DoorWrite("Enter NEW Password for this user: ");
    // 25 characters on a 2.00 base; from 2.50 on, the 15 its plain-text field holds.
    ReadField(Editor().InputBuffer, PasswordLength(Base().Version()), true, true);
    // The board's own minimum (CONFIG.RA's MinPwdLen), which its logon asks of a new one too.
    const std::string short_one = PasswordTooShort(Base().Config(), Base().Version(), Editor().InputBuffer.Size());
    if (short_one.empty()) {
        SetPassword(U(), Editor().InputBuffer.View(), Base().Version(), Base().Config());
        Editor().RecordChanged = true;
    }
    // The password itself is not kept: the buffer holds it no longer than this prompt.
    Editor().InputBuffer = dos::Text{};
    if (!short_one.empty()) {
        DoorGotoXY(1, 23);
        DoorClearToEol();
        DoorSetForeground(14);
        DoorWrite(short_one + ", Press ENTER to continue: ");
        DoorReadKey();
        return;
    }
    // A new password starts the count of calls since the last change again.
    Redisplay(47, 11, 4, std::to_string(U().LastPasswordChange));
}

void TelephonePrompt(bool voice)
{
    DoorSetForeground(12);
    DoorGotoXY(1, 23);
    DoorWrite(std::string("Enter new ") + (voice ? "Voice" : "Data") + " Number (blank for no change): ");
    dos::Text& answer = Editor().InputBuffer;
    bool take = false;
    if (Base().UsPhoneFormat()) {
        ReadUsPhoneField(answer, true);
        take = answer.Size() == 13;
    } else {
        ReadField(answer, PromptLength(voice ? "VoicePhone" : "DataPhone"), true, false);
        take = !answer.Empty();
    }
    auto& field = voice ? U().VoicePhone : U().DataPhone;
    if (take) {
        Editor().RecordChanged = true;
        field = answer.View();
    }
    Redisplay(13, voice ? 7 : 8, 15, field.Str());
}

// The question stands on row 22 and the answer on row 23, which leaves the long answer a row of
// its own. Ask is not used because it writes to row 23.
void CommentPrompt()
{
    DoorSetForeground(12);
    DoorGotoXY(1, 22);
    DoorWrite("Enter new Comment (leave blank for no change): ");
    DoorGotoXY(1, 23);
    ReadLongField(Editor().InputBuffer, 23, PromptLength("Comment"), true);
    if (!Editor().InputBuffer.Empty()) {
        Editor().RecordChanged = true;
        U().Comment = Editor().InputBuffer.View();  // cut to its 80 characters
    }
    // No other prompt here writes on row 22, so this one has to remove its own question.
    DoorGotoXY(1, 22);
    DoorClearToEol();
    // Only the first 33 characters are shown, while the record keeps up to 80.
    Redisplay(13, 21, 34, Head(U().Comment.View(), 33));
}

void TimePrompt()
{
    Ask("Please Enter User Last Time They Logged on (24 Hour Format: hh:mm ): ");
    dos::Text& answer = Editor().InputBuffer;
    ReadTimeField(answer, true);
    if (answer.Size() == 5) {
        Editor().RecordChanged = true;
        const std::string_view text = answer.View();
        const std::int32_t hours = text::ParseNumber(text.substr(0, 2));
        const std::int32_t minutes = text::ParseNumber(text.substr(3, 2));
        if (hours * 60 + minutes < 1440)
            U().LastTime = text;
    }
    DoorSetForeground(2);
    DoorGotoXY(47, 3);
    DoorWriteField(U().LastTime.View());
}

}  // namespace

// True means that the key belongs to a prompt and the prompt has run, whether or not anything was
// changed; false means that nothing was asked and the key is free for other uses.
bool RunFieldPrompt(char key)
{
    switch (key) {
    case 'D': PasswordPrompt(); return true;
    case 'F': TelephonePrompt(true); return true;
    case 'G': TelephonePrompt(false); return true;
    case 'T': CommentPrompt(); return true;
    case 'U': TimePrompt(); return true;
    default: break;
    }
    for (const FieldPrompt& p : kPrompts) {
        if (p.Key == key) {
            RunTablePrompt(p);
            return true;
        }
    }
    return false;
}

}  // namespace editor
