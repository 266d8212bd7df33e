// The user list screen: 19 users a page and the command bar. It is the editor's main loop.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "setup/door_records.h"
#include "editor/editor_state.h"
#include "users/records.h"
#include "editor/screens.h"
#include "text/number.h"
#include "text/text.h"

namespace editor {

using namespace door;
using namespace users;

namespace {

// The users take rows 3 to 21, which leaves row 22 for messages and row 23 for the command bar and
// prompts.
constexpr int kPageSize = 19;

void WriteCommandBar()
{
    // Each command is its key and the rest of its word, so that the key can have its own colour.
    // In the DOS character set \xD9 is a corner, which makes the last key look like the Enter
    // arrow.
    static constexpr std::pair<const char*, const char*> kCommands[] = {
        {"N", "ext "}, {"P", "revious "}, {"F", "irst "}, {"L", "ast "}, {"I", "nsertNew "},
        {"G", "oto "}, {"E", "ditUser "}, {"S", "earch "}, {"<\xD9", "Exit "},
    };
    DoorGotoXY(1, 23);
    for (const auto& [key, word] : kCommands) {
        DoorSetForeground(14);
        DoorWrite(key);
        DoorSetForeground(5);
        DoorWrite(word);
    }
}

void DrawPage()
{
    DoorClearScreen();
    WriteScreenHeader();
    DoorSetForeground(14);
    DoorWrite("User# Name                       Handle               Location         Sec   Del");

    // The page in one read; a number past the editor's last reads none.
    std::array<UserRecord, kPageSize> page{};
    std::uint32_t got = 0;
    const std::uint32_t first = Editor().CurrentUserNumber >= 0 ? static_cast<std::uint32_t>(Editor().CurrentUserNumber) : kMaxUsers;
    const std::uint32_t all = Base().WalkPage(first, kMaxUsers, page, [&got](std::uint32_t, std::span<const UserRecord> read) {
        got = static_cast<std::uint32_t>(read.size());
        return false;  // one page
    });
    Editor().UserCount = static_cast<std::int16_t>(std::min(all, kMaxUsers));
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kPageSize); ++i) {
        if (i >= got) {
            DoorGotoXY(15, 22);
            DoorSetForeground(12);
            DoorWrite(" End Of Users.");
            break;
        }
        Editor().CurrentUser = page[i];
        WriteUserLine(3 + static_cast<int>(i), Editor().CurrentUserNumber);
        ++Editor().CurrentUserNumber;
    }
    if (all > kMaxUsers && !Editor().TruncationShown) {
        Editor().TruncationShown = true;
        DoorGotoXY(30, 22);
        DoorSetForeground(12);
        DoorWrite("Only the first 32,767 of " + std::to_string(all) + " users are shown.");
    }
}

std::int32_t NumberPrompt()
{
    DoorGotoXY(1, 23);
    DoorClearToEol();
    DoorGotoXY(1, 23);
    DoorWrite("Enter User Number to jump to: ");
    DoorReadLine(Editor().InputBuffer, 5, true);
    return AnswerNumber();
}

}  // namespace

void WriteScreenHeader()
{
    DoorSetForeground(15);
    DoorWriteLine("VORNEX Remote User Editor " + Editor().ProgramVersion.Str() + "   Quenmarsh");
}

void WriteUserLine(int row, std::int16_t number)
{
    const UserRecord& u = Editor().CurrentUser;
    DoorGotoXY(1, row);
    DoorSetForeground(2);
    DoorWrite(std::to_string(number));
    DoorSetForeground(3);
    DoorGotoXY(7, row);
    DoorWriteField(u.Name.View().substr(0, 25));
    DoorGotoXY(34, row);
    DoorWriteField(u.Handle.View().substr(0, 20));
    DoorGotoXY(55, row);
    DoorWriteField(u.Location.View().substr(0, 15));
    DoorGotoXY(72, row);
    DoorWrite(std::to_string(u.Security.Get()));
    DoorGotoXY(79, row);
    DoorWrite((u.Attribute & attr1::Deleted) != 0 ? "\xFE" : " ");
}

std::int32_t AnswerNumber() { return text::ParseNumber(Editor().InputBuffer.View()); }

void RunUserList()
{
    do {
        Editor().IsNewUser = false;
        DrawPage();
        for (bool acted = false; !acted;) {
            WriteCommandBar();
            Editor().LastKey = static_cast<char>(DoorReadKey());
            acted = true;
            switch (text::UpperLetter(Editor().LastKey)) {
            case 'N':
                break;
            case 'P':
                Editor().CurrentUserNumber = static_cast<std::int16_t>(Editor().CurrentUserNumber > 37 ? Editor().CurrentUserNumber - 38 : 0);
                break;
            case 'F':
                Editor().CurrentUserNumber = 0;
                break;
            case 'L':
                Editor().CurrentUserNumber = static_cast<std::int16_t>(Editor().UserCount > 18 ? Editor().UserCount - 18 : 0);
                break;
            case 'G': {
                const std::int32_t n = NumberPrompt();
                if (n >= 0 && n <= Editor().UserCount)
                    Editor().CurrentUserNumber = static_cast<std::int16_t>(n);
                break;
            }
            case 'E': {
                const std::int32_t n = NumberPrompt();
                if (n >= 0 && n <= Editor().UserCount - 1) {
                    Editor().CurrentUserNumber = static_cast<std::int16_t>(n);
                    Editor().CurrentUser = Base().Read(static_cast<std::uint32_t>(Editor().CurrentUserNumber));
                    RunEditScreen();
                }
                Editor().LastKey = 0;
                break;
            }
            case 'I':
                if (setup::Settings().ReadOnly) {
                    ShowReadOnlyNotice();
                    break;
                }
                if (Base().CountAll() >= kMaxUsers) {
                    ShowUserBaseFull();
                    break;
                }
                if (ShowTornUserBase())
                    break;
                Editor().CurrentUserNumber = Editor().UserCount;
                Editor().CurrentUser = Base().NewUser(Editor().CurrentUserNumber);
                Editor().CurrentExt = UserExtRecord{};
                Editor().IsNewUser = true;
                RunEditScreen();
                break;
            case 'S':
                RunUserSearch();
                break;
            case 13:
                break;
            default:
                acted = false;  // the bar again, the page stays
            }
        }
    } while (Editor().LastKey != 13);
}

}  // namespace editor
