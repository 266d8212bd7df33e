// The user edit screen: every field behind its hot key, the toggled and cycled fields,
// the flag-set editor, the on-line protection and the save question.
#include <array>
#include <string>

#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "setup/door_records.h"
#include "editor/editor_state.h"
#include "editor/screens.h"
#include "screen/console.h"
#include "setup/control_file.h"
#include "screen/video.h"
#include "text/text.h"

namespace editor {

using namespace door;
using namespace users;

namespace {

// A row with fewer than four segments leaves the rest zero-initialised, so a null Key marks its
// end.
struct Segment {
    const char* Key;
    const char* Label;
};

// Rows 2 to 21: hot keys in light red, labels in cyan; each row ends with a line end.
const std::array<std::array<Segment, 4>, 20> kLabelRows = {{
    {{{"A", " Name    :                                               "}, {"q", " Deleted   :"}}},
    {{{"B", " Handle  :                      "}, {"U", " Lasttime :             "}, {"r", " Uploads   :"}}},
    {{{"C", " Location:                      "}, {"V", " Lastdate :             "}, {"s", " Dnloads   :"}}},
    {{{"D", " Password:                      "}, {"W", " 1st date :             "}, {"t", " UploadK   :"}}},
    {{{"E", " Security:                      "}, {"X", " Sub date :             "}, {"u", " DnloadK   :"}}},
    {{{"F", " HomeNum#:                      "}, {"Y", " Birthdate:             "}, {"v", " TodayK    :"}}},
    {{{"G", " DataNum#:                      "}, {"Z", " DateFormt:             "}, {"w", " #MessPsted:"}}},
    {{{"H", " A flags :                      "}, {"a", " Time used:             "}, {"x", " HiMessRead:"}}},
    {{{"I", " B flags :                      "}, {"b", " ScreenLen:             "}, {"y", " # of calls:"}}},
    {{{"J", " C flags :                      "}, {"c", " LstPwdChg:             "}, {"z", " LstMesArea:"}}},
    {{{"K", " D flags :                      "}, {"d", " LstDOBChk:             "}, {"0", " LstFilArea:"}}},
    {{{"L", " Credit  :           "}, {"e", " ClrScreen:      "}, {"i", " PagePause:      "}, {"1", " LstFileGrp:"}}},
    {{{"M", " Pending :           "}, {"f", " Guest    :      "}, {"j", " No-kill  :      "}, {"2", " LstMessGrp:"}}},
    {{{"N", " Group   :           "}, {"g", " Hidden   :      "}, {"k", " ANSI     :      "}, {"3", " Protocol  :"}}},
    {{{"O", " Sex     :           "}, {"h", " NoNewEcho:      "}, {"l", " AVATAR   :      "}, {"4", " Language  :"}}},
    {{{"P", " ForwrdTo:                             "}, {"m", " Quietmode:      "}, {"5", " Hot-keys  :"}}},
    {{{"Q", " Address1:                             "}, {"n", " Post bill:      "}, {"6", " FullScrEd :"}}},
    {{{"R", " Address2:                             "}, {"o", " PagePrty :      "}, {"7", " FullScrVwr:"}}},
    {{{"S", " Address3:                             "}, {"p", " XferPrty :      "}, {"8", " ScrnWidth :"}}},
    {{{"T", " Comment :                                   "}, {"9", " Org:"}}},
}};

struct Place {
    int Column, Row;
};
// Where each bit of Attribute and Attribute2 is shown.
constexpr std::array<Place, 8> kAttributePlaces = {{{73, 2}, {36, 13}, {54, 13}, {54, 15}, {54, 14}, {54, 20}, {73, 18}, {54, 17}}};
// The index is the bit number, so these tables, the label rows and the cases in Dispatch must
// agree. Key 'f' toggles bit 6 of Attribute2, and entry 6 is column 36, row 14, right behind the
// "Guest" label.
constexpr std::array<Place, 8> kAttribute2Places = {{{73, 17}, {54, 16}, {73, 19}, {36, 15}, {54, 19}, {36, 16}, {36, 14}, {54, 18}}};

// "No " carries a trailing blank so that it covers a "Yes" drawn before it; DeletedText pads to
// seven for the same reason.
const char* YesNo(std::uint8_t bits, int bit) { return (bits >> bit & 1) != 0 ? "Yes" : "No "; }
const char* DeletedText(std::uint8_t bits) { return (bits & 1) != 0 ? "Deleted" : "No     "; }

// A value at its place, cut to its room; a control byte in it never reaches a terminal.
void At(int column, int row, std::string_view text)
{
    // The place also decides the room: FitValue picks its limit by column and row, so a field that
    // moves may need a new limit there.
    DoorGotoXY(column, row);
    DoorWriteField(FitValue(column, row, std::string(text)));
}

// A byte-sized integer is promoted to int here, so it shows as digits and not as the character
// with that code.
template <typename T>
std::string Num(T value)
{
    return std::to_string(value);
}

// Sets no cursor position: the rows run on from where WriteScreenHeader left the cursor. It has to
// come before WriteValues, because the blanks that pad each label would wipe values already drawn.
void WriteLabels()
{
    for (const auto& row : kLabelRows) {
        for (const Segment& segment : row) {
            if (segment.Key == nullptr)
                break;
            DoorSetForeground(12);
            DoorWrite(segment.Key);
            DoorSetForeground(3);
            DoorWrite(segment.Label);
        }
        DoorWriteLine("");
    }
}

// Draws the whole record once, when the screen opens; after that each toggle or cycle redraws just
// its own place. The columns match the label widths in kLabelRows, so changing a label's length
// means moving the values behind it.
void WriteValues()
{
    const UserRecord& u = Editor().CurrentUser;
    DoorSetForeground(2);
    At(13, 2, u.Name.View());
    // Twenty characters from column 13 end at column 32, short of the hot key at column 34. The
    // other cuts follow their rows: 27 characters end at 39, before the key at 41.
    At(13, 3, u.Handle.View().substr(0, 20));
    At(13, 4, u.Location.View().substr(0, 20));
    // A fixed text stands in for the password, so its value is not sent to the screen.
    At(13, 5, "Not Visible");
    At(13, 6, Num(u.Security.Get()));
    At(13, 7, u.VoicePhone.View());
    At(13, 8, u.DataPhone.View());
    // Index 0 to 3 lands on rows 9 to 12; EditFlagSet counts the same sets from 1 and therefore
    // uses row 8 + set.
    for (int set = 0; set < 4; ++set)
        At(13, 9 + set, FlagSetText(u.Flags[static_cast<std::size_t>(set)]));
    At(13, 13, Num(u.Credit.Get()));
    At(13, 14, Num(u.Pending.Get()));
    At(13, 15, Num(u.Group.Get()));
    At(13, 16, SexName(u.Sex));
    At(13, 17, u.ForwardTo.View().substr(0, 27));
    At(13, 18, u.Address1.View().substr(0, 27));
    At(13, 19, u.Address2.View().substr(0, 27));
    At(13, 20, u.Address3.View().substr(0, 27));
    At(13, 21, u.Comment.View().substr(0, 33));
    At(47, 3, u.LastTime.View());
    At(47, 4, u.LastDate.View());
    At(47, 5, u.FirstDate.View());
    At(47, 6, u.SubscriptionDate.View());
    At(47, 7, u.BirthDate.View());
    At(47, 8, DateFormatName(u.DateFormat));
    At(47, 9, Num(u.TimeUsedToday.Get()));
    At(47, 10, Num(u.ScreenLength.Get()));
    At(47, 11, Num(u.LastPasswordChange));
    At(47, 12, Num(u.LastDobCheck));
    for (int bit = 0; bit < 8; ++bit) {
        const Place a = kAttributePlaces[static_cast<std::size_t>(bit)];
        At(a.Column, a.Row, bit == 0 ? DeletedText(u.Attribute) : YesNo(u.Attribute, bit));
        const Place b = kAttribute2Places[static_cast<std::size_t>(bit)];
        At(b.Column, b.Row, YesNo(u.Attribute2, bit));
    }
    At(73, 3, Num(u.Uploads.Get()));
    At(73, 4, Num(u.Downloads.Get()));
    At(73, 5, Num(u.UploadK.Get()));
    At(73, 6, Num(u.DownloadK.Get()));
    At(73, 7, Num(u.TodayK.Get()));
    At(73, 8, Num(u.MessagesPosted.Get()));
    At(73, 9, Num(u.HighestMessageRead.Get()));
    At(73, 10, Num(u.NumberOfCalls.Get()));
    At(73, 11, Num(u.LastMessageArea.Get()));
    At(73, 12, Num(u.LastFileArea.Get()));
    At(73, 13, Num(u.LastFileGroup.Get()));
    At(73, 14, Num(u.LastMessageGroup.Get()));
    At(73, 15, std::string(1, static_cast<char>(u.DefaultProtocol)));
    At(73, 16, Num(u.Language));
    At(73, 20, Num(u.ScreenWidth));
    At(54, 21, u.Organisation.View().substr(0, 25));
}

}  // namespace

// Limits values by place: eight characters at column 73, ten for credit and pending, none
// elsewhere, where the caller cuts the text itself.
std::string FitValue(int column, int row, std::string text)
{
    // The right-hand block ends at column 80; credit and pending end before column 23.
    std::size_t room = 0;
    if (column == 73)
        room = 8;
    else if (column == 13 && (row == 13 || row == 14))
        room = 10;
    // The last column becomes '+' to show that something was cut, so a shortened number is not
    // taken for the real one. At column 73 "1234567890" becomes "1234567+", while "12345678" fits
    // and stays whole.
    if (room > 0 && text.size() > room) {
        text.resize(room - 1);
        text += '+';
    }
    return text;
}

namespace {

// Empties row 23 and leaves the cursor at its start in the given colour. The position is set again
// after the clear, so the prompt begins at column 1 whether or not clearing moves the cursor.
void PromptLine(int colour)
{
    DoorGotoXY(1, 23);
    DoorClearToEol();
    DoorGotoXY(1, 23);
    DoorSetForeground(colour);
}

// The in-place editors and prompts behind the keys that are taken exactly as typed.
void Dispatch(char key)
{
    // Upper and lower case are different keys: 'H' edits the first flag set, 'h' flips bit 5 of
    // Attribute2. Keys without a case, Enter among them, go on to RunFieldPrompt.
    switch (key) {
    case 'H': EditFlagSet(1); return;
    case 'I': EditFlagSet(2); return;
    case 'J': EditFlagSet(3); return;
    case 'K': EditFlagSet(4); return;
    case 'O': CycleSex(); return;
    case 'Z': CycleDateFormat(); return;
    case 'e': ToggleAttributeBit(1); return;
    case 'i': ToggleAttributeBit(2); return;
    case 'k': ToggleAttributeBit(3); return;
    case 'j': ToggleAttributeBit(4); return;
    case 'p': ToggleAttributeBit(5); return;
    case '6': ToggleAttributeBit(6); return;
    case 'm': ToggleAttributeBit(7); return;
    case 'q': ToggleAttributeBit(0); return;
    case '5': ToggleAttribute2Bit(0); return;
    case 'l': ToggleAttribute2Bit(1); return;
    case '7': ToggleAttribute2Bit(2); return;
    case 'g': ToggleAttribute2Bit(3); return;
    case 'o': ToggleAttribute2Bit(4); return;
    case 'h': ToggleAttribute2Bit(5); return;
    case 'f': ToggleAttribute2Bit(6); return;
    case 'n': ToggleAttribute2Bit(7); return;
    default: RunFieldPrompt(key); return;
    }
}

}  // namespace

// Bit 0 is the leftmost character, so 5 (bits 0 and 2) gives "X-X-----". EditFlagSet relies on
// this order when it turns the text back into bits.
std::string FlagSetText(std::uint8_t flags)
{
    std::string text(8, '-');
    for (int k = 0; k < 8; ++k)
        if ((flags >> k & 1) != 0)
            text[static_cast<std::size_t>(k)] = 'X';
    return text;
}

namespace {
// Flip one bit of an attribute byte and show its new value where the screen keeps it.
void ToggleBit(std::uint8_t& bits, int bit, Place place, bool deleted_bit)
{
    // XOR flips just the one bit: 6 with bit 1 becomes 4. Flipping it back still leaves
    // RecordChanged set, so the save question is asked even when the byte ends as it began.
    bits = static_cast<std::uint8_t>(bits ^ (1 << bit));
    DoorSetForeground(2);
    Editor().RecordChanged = true;
    At(place.Column, place.Row, deleted_bit ? DeletedText(bits) : YesNo(bits, bit));
}
}  // namespace

// Bit 0 of this byte is the one shown as "Deleted" instead of "Yes"; no bit of Attribute2 is.
void ToggleAttributeBit(int bit)
{
    ToggleBit(Editor().CurrentUser.Attribute, bit, kAttributePlaces[static_cast<std::size_t>(bit)], bit == 0);
}

void ToggleAttribute2Bit(int bit)
{
    ToggleBit(Editor().CurrentUser.Attribute2, bit, kAttribute2Places[static_cast<std::size_t>(bit)], false);
}

void CycleSex()
{
    UserRecord& u = Editor().CurrentUser;
    Editor().RecordChanged = true;
    // Goes 0, 1, 2 and back to 0; a stored value outside that range also becomes 0.
    u.Sex = u.Sex == 0 ? 1 : u.Sex == 1 ? 2 : 0;
    DoorSetForeground(2);
    // Blanks fill the name to seven columns to cover a longer one drawn before. SexName must not
    // return more than seven characters, as the subtraction is unsigned; CycleDateFormat has the
    // same rule with twelve.
    At(13, 16, std::string(SexName(u.Sex)).append(7 - SexName(u.Sex).size(), ' '));
}

void CycleDateFormat()
{
    UserRecord& u = Editor().CurrentUser;
    Editor().RecordChanged = true;
    // 1 to 4; a 2.6x base has the four-digit years too, 5 to 8.
    const std::uint8_t formats = DateFormatCount(Base().Version());
    // Counts up first and wraps after: with four formats, 4 becomes 5 and then 1, while with eight
    // formats 5 stands. A stored 0 becomes 1.
    u.DateFormat = static_cast<std::uint8_t>(u.DateFormat + 1);
    if (u.DateFormat > formats)
        u.DateFormat = 1;
    DoorSetForeground(2);
    At(47, 8, std::string(DateFormatName(u.DateFormat)).append(12 - DateFormatName(u.DateFormat).size(), ' '));
}

// Takes set as 1 to 4 and works on a text copy of the flags, which is written to the record when
// Enter is pressed. There is no key to cancel, and RecordChanged is set even if no flag was
// touched.
void EditFlagSet(int set)
{
    UserRecord& u = Editor().CurrentUser;
    DoorSetForeground(12);
    At(1, 23, "   Please enter press numbers 1 through 8 to toggle flags:");
    DoorSetForeground(2);
    std::string text = FlagSetText(u.Flags[static_cast<std::size_t>(set - 1)]);
    for (;;) {
        Editor().LastKey = static_cast<char>(DoorReadKey());
        if (Editor().LastKey == 13)
            break;
        if (Editor().LastKey >= '1' && Editor().LastKey <= '8') {
            // Key '1' is character 0 and so bit 0; the range check above keeps the index within
            // the eight characters.
            char& flag = text[static_cast<std::size_t>(Editor().LastKey - '1')];
            flag = flag == '-' ? 'X' : '-';
            At(13, 8 + set, text);
        }
    }
    // Rebuilds the byte from the text, the reverse of FlagSetText: "X-X-----" gives 1 | 4 = 5.
    std::uint8_t bits = 0;
    for (int k = 0; k < 8; ++k)
        if (text[static_cast<std::size_t>(k)] == 'X')
            bits = static_cast<std::uint8_t>(bits | (1 << k));
    u.Flags[static_cast<std::size_t>(set - 1)] = bits;
    Editor().RecordChanged = true;
    // The Enter that ended this editor is still in LastKey, and RunEditScreen leaves its loop on
    // 13; without this reset, finishing a flag set would close the whole screen.
    Editor().LastKey = 0;
}

// Writes one line for the save and one more for each conflicting field. It takes the name from
// CurrentUser, so it must be called while that still holds the saved record.
void LogSave(std::int32_t n, std::string_view changes, const std::vector<const UserField*>& conflicts)
{
    const std::string who = "user " + std::to_string(n) + " " + text::UpperCase(Editor().CurrentUser.Name.View());
    door::LogEvent("saved " + who + ": " + (changes.empty() ? std::string("nothing changed") : std::string(changes)));
    for (const UserField* field : conflicts)
        door::LogEvent(who + ": " + std::string(field->Name) +
                       " was changed by another writer too; the sysop's value stands");
}

// Looks at the files again and reports a torn record if there is one; false means nothing was
// shown.
bool ShowTornUserBase()
{
    const std::optional<TornRecord> torn = Base().Files().Torn();
    if (!torn)
        return false;
    setup::ReportSetupError(TornRecordRefusal(*torn));
    return true;
}

// Shows the notice on the prompt row for two seconds and waits for no key.
void ShowUserBaseFull()
{
    DoorGotoXY(1, 23);
    DoorClearToEol();
    DoorSetForeground(14);
    DoorWrite(users::kUserBaseFull);
    screen::PauseMs(2000);
}

void ShowReadOnlyNotice()
{
    DoorGotoXY(1, 23);
    DoorClearToEol();
    DoorSetForeground(14);
    DoorWrite("Read-only: no new users.");
    screen::PauseMs(2000);
}

// Edits CurrentUser in place: takes a copy, draws the screen, runs keys through Dispatch until
// Enter, then asks whether to save. A new user is appended and an existing one goes through
// SaveEdit; both paths clear IsNewUser and LastKey before the return.
void RunEditScreen()
{
    DoorClearScreen();
    Editor().RecordChanged = false;
    // Must be taken before the first key can change CurrentUser, because SaveEdit is given both
    // records, the opened and the edited one.
    Editor().OpenedUser = Editor().CurrentUser;
    Editor().UserOnLine = Base().IsOnLine(Editor().CurrentUser.Name.View());
    // A new or nameless record has no user behind it yet, so a match by name must not lock its
    // fields.
    if (Editor().IsNewUser || Editor().CurrentUser.Name.Empty())
        Editor().UserOnLine = false;
    WriteScreenHeader();
    WriteLabels();
    WriteValues();

    do {
        PromptLine(4);
        // Neither this branch nor the read-only one calls Dispatch, so no key reaches a field;
        // anything but Enter just brings the prompt back. The on-line state is the one found when
        // the screen opened.
        if (Editor().UserOnLine) {
            DoorWrite("User is OnLine NOW, editing dissabled, Press ENTER to continue: ");
            Editor().LastKey = static_cast<char>(DoorReadKey());
        } else if (setup::Settings().ReadOnly) {
            DoorWrite("Read-only: nothing can be changed, Press ENTER to continue: ");
            Editor().LastKey = static_cast<char>(DoorReadKey());
        } else {
            DoorWrite("Which Data to Change/Toggle? ");
            Editor().LastKey = static_cast<char>(DoorReadKey());
            Dispatch(Editor().LastKey);
        }
        // Replaces the key, even an Enter, with one that is not 13, so the loop runs again and the
        // screen cannot be left while the name is blank.
        if (Editor().CurrentUser.Name.Empty()) {
            DoorGotoXY(1, 23);
            DoorSetForeground(14);
            DoorWrite("User Name Field CANNOT be left blank, Press ENTER to continue: ");
            DoorReadKey();
            Editor().LastKey = '.';
        }
    } while (Editor().LastKey != 13);

    // A new user is asked about even when no field was changed, since the record itself is not in
    // the files yet.
    if (Editor().RecordChanged || Editor().IsNewUser) {
        PromptLine(4);
        DoorWrite("Do you wish to save changes (Y/N)? ");
        const std::uint8_t answer = DoorReadKey();
        // Any key other than Y or y counts as no; the question is not repeated.
        if (answer == 'Y' || answer == 'y') {
            if (Editor().IsNewUser) {
                // At the end of the files as they are now, not where the list ended.
                const std::int32_t n = Base().AppendEdit(Base().NewUser(Editor().CurrentUserNumber), Editor().CurrentUser, Editor().CurrentUserNumber,
                                                         kEditScreenSave);
                if (n >= 0)
                    Editor().CurrentExt = UserExtRecord{};
                // Tested before the general n < 0, so a torn base gets its own message and not the
                // one for a full base.
                if (n == kTornLastRecord) {
                    ShowTornUserBase();
                    // No record was added, so the current number steps back by one, but not below
                    // 0.
                    if (Editor().CurrentUserNumber > 0)
                        --Editor().CurrentUserNumber;
                } else if (n < 0) {
                    door::LogEvent("insert refused: " + std::string(users::kUserBaseFull));
                    ShowUserBaseFull();
                    if (Editor().CurrentUserNumber > 0)
                        --Editor().CurrentUserNumber;
                } else {
                    // Takes the number the append really gave, which can differ from the one on
                    // screen if the files have grown since; the count is read again for the same
                    // reason.
                    Editor().CurrentUserNumber = static_cast<std::int16_t>(n);
                    Editor().UserCount = Base().Count();
                    door::LogEvent("added user " + std::to_string(n) + " " + text::UpperCase(Editor().CurrentUser.Name.View()));
                }
            } else {
                // The list describes the last save only, so conflicts of an earlier one must not
                // reach LogSave.
                Editor().SaveConflicts.clear();
                UserRecord was{};
                // CurrentUser is replaced by the record SaveEdit returns, and was receives the
                // values it wrote over; DescribeChanges compares these two, not OpenedUser.
                Editor().CurrentUser = Base().SaveEdit(static_cast<std::uint32_t>(Editor().CurrentUserNumber), Editor().OpenedUser, Editor().CurrentUser,
                                                       Editor().CurrentExt, kEditScreenSave, &Editor().SaveConflicts, &was);
                // The values the save went over, as the history has them: where another
                // node changed a field too, its value.
                LogSave(Editor().CurrentUserNumber, DescribeChanges(was, Editor().CurrentUser), Editor().SaveConflicts);
            }
            Editor().IsNewUser = false;
        } else if (Editor().IsNewUser) {
            // A declined new user gives up its number in the same way as a refused append.
            if (Editor().CurrentUserNumber > 0)
                --Editor().CurrentUserNumber;
            Editor().IsNewUser = false;
        }
    }
    // Removes the Enter that closed the screen, so that code reading LastKey after the return does
    // not act on it.
    Editor().LastKey = 0;
}

}  // namespace editor
