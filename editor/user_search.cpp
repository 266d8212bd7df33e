// The search by a part of a name or handle, in pages of up to 19 found users.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "door/input.h"
#include "door/output.h"
#include "editor/editor_state.h"
#include "users/records.h"
#include "editor/screens.h"
#include "screen/video.h"
#include "text/text.h"

namespace editor {

using namespace door;
using namespace users;

namespace {

// The state of one search, kept from page to page: ScanPage moves NextRecord on and sets AtEnd,
// and RunUserSearch decides from them whether another page follows.
struct Search {
    char Kind = 'N';
    std::string Text;  // upper case
    std::int16_t NextRecord = 0;
    bool AtEnd = false;
    bool Started = false;  // a search text was given
};

void PromptRow()
{
    DoorGotoXY(1, 23);
    DoorClearToEol();
    DoorGotoXY(1, 23);
}

// A part of the name (or handle) in any letter case; no allocation, as it runs over
// every record of the base.
bool Matches(const Search& search, const UserRecord& u)
{
    const std::string_view field = search.Kind == 'N' ? u.Name.View() : u.Handle.View();
    const std::string_view text = search.Text;
    if (field.empty() || text.size() > field.size())
        return false;
    for (std::size_t at = 0; at + text.size() <= field.size(); ++at) {
        std::size_t k = 0;
        while (k < text.size() && text::UpperLetter(field[at + k]) == text[k])
            ++k;
        if (k == text.size())
            return true;
    }
    return false;
}

void ScanPage(Search& search)
{
    DoorClearScreen();
    WriteScreenHeader();
    DoorSetForeground(14);
    DoorWrite("Searching......");
    // Many records a read: the search runs at the speed of memory.
    constexpr std::uint32_t kBlock = 128;
    std::vector<UserRecord> block(kBlock);
    int line = 0;
    bool last = false;  // at the last record number the editor holds
    // A number past the editor's last reads none.
    const std::uint32_t first = search.NextRecord >= 0 ? static_cast<std::uint32_t>(search.NextRecord) : kMaxUsers;
    const auto each = [&](std::uint32_t, std::span<const UserRecord> read) {
        for (const UserRecord& u : read) {
            if (Matches(search, u)) {
                Editor().CurrentUser = u;
                WriteUserLine(3 + line, search.NextRecord);
                ++line;
            }
            if (search.NextRecord == INT16_MAX) {
                last = true;
                return false;
            }
            ++search.NextRecord;
            if (line == 19)
                return false;
        }
        return true;
    };
    const std::uint32_t records = std::min(Base().WalkPage(first, kMaxUsers, block, each), kMaxUsers);
    if (line < 19 || last)
        search.AtEnd = true;
    // Short of the end, the walk stopped where the file was cut under the search.
    if (line < 19 && !last && (search.NextRecord < 0 || static_cast<std::uint32_t>(search.NextRecord) >= records)) {
        DoorGotoXY(15, 22);
        DoorSetForeground(12);
        DoorWrite(" End Of Users.");
    }
}

}  // namespace

void RunUserSearch()
{
    PromptRow();
    DoorSetForeground(15);
    DoorWrite("Search by: ");
    DoorSetForeground(14);
    DoorWrite("N");
    DoorSetForeground(5);
    DoorWrite("ame ");
    DoorSetForeground(14);
    DoorWrite("H");
    DoorSetForeground(5);
    DoorWrite("andle ");
    DoorSetForeground(14);
    DoorWrite("<\xD9");
    DoorSetForeground(5);
    DoorWrite("Exit ");
    Editor().LastKey = static_cast<char>(DoorReadKey());
    Search search;
    search.Kind = text::UpperLetter(Editor().LastKey);
    if (search.Kind != 'N' && search.Kind != 'H')
        return;

    PromptRow();
    DoorSetForeground(13);
    DoorWrite(search.Kind == 'N' ? "Enter Name (or partial) to Search For: " : "Enter Handle (or partial) to Search For: ");
    DoorReadLine(Editor().InputBuffer, 35, true);
    if (!Editor().InputBuffer.Empty()) {
        search.Text = text::UpperCase(Editor().InputBuffer.View());
        search.Started = true;
    }

    for (;;) {
        if (search.Started)
            ScanPage(search);
        DoorGotoXY(1, 23);
        DoorSetForeground(10);
        DoorWrite("Enter User Number to edit, S to stop search or ENTER to Continue: ");
        DoorReadLine(Editor().InputBuffer, 5, true);
        const std::string_view answer = Editor().InputBuffer.View();
        if (!answer.empty() && (answer[0] == 'S' || answer[0] == 's'))
            return;
        if (!answer.empty()) {
            const std::int32_t n = AnswerNumber();
            if (n >= 0 && n <= Editor().UserCount - 1) {
                Editor().CurrentUserNumber = static_cast<std::int16_t>(n);
                Editor().CurrentUser = Base().Read(static_cast<std::uint32_t>(Editor().CurrentUserNumber));
                RunEditScreen();
            }
        }
        // Without a search text there is no page to go on with.
        if (!search.Started || search.AtEnd)
            return;
    }
}

}  // namespace editor
