/*
 * Reads one answer from the caller into a Text, as plain text, a date, a time, a US phone number
 * or one long line. Each reader first offers the job to a stacked command; without one it opens a
 * blue field if wanted, takes keys until Enter and closes the field with the answer in white. The
 * text and the screen are changed together at every key, so the cursor always matches the end of
 * the text. The colours are saved in a Frame at the start and put back at the end.
 */
#include "editor/field_input.h"

#include <string>

#include "door/input.h"
#include "door/output.h"
#include "screen/console.h"
#include "setup/door_records.h"

namespace editor {

using namespace door;
using dos::Text;

namespace {

enum class Kind { Plain, Date, Time, UsPhone };

std::string Shown(const Text& text, bool masked)
{
    // A masked text keeps its length, one mask character for each byte.
    return masked ? std::string(text.Size(), kMaskCharacter) : text.Str();
}

// The colours are captured on construction, so a Frame must be made before the first colour
// change. field_start is only meaningful while field is true.
struct Frame {
    std::uint8_t saved_foreground = Output().CurrentForeground;
    std::uint8_t saved_background = Output().CurrentBackground;
    bool field = false;
    int field_start = 0;
};

// Step 1 of every editor: a stacked command is the answer, shown in white.
bool TakeStacked(Text& text, int maximum, bool masked, const Frame& frame)
{
    // An empty text afterwards means that nothing was stacked and the keyboard is to be read. On
    // success the callers return at once, so CloseField is not reached and no line end is written.
    TakeStackedCommand(text);
    if (text.Empty())
        return false;
    text.Truncate(static_cast<std::size_t>(maximum));
    DoorSetForeground(15);
    DoorWrite(Shown(text, masked));
    DoorSetForeground(frame.saved_foreground);
    return true;
}

void OpenField(Frame& frame, bool field, int width)
{
    // Without ANSI graphics no field is drawn and the colours stay as they are, even when the
    // caller asked for one.
    frame.field = field && setup::Caller().AnsiGraphics;
    if (!frame.field)
        return;
    DoorSetForeground(7);
    DoorSetBackground(1);
    DoorWrite(std::string(static_cast<std::size_t>(width), ' '));
    // As many backspaces as blanks bring the cursor back to the first cell, whose column is then
    // noted as field_start.
    DoorWrite(std::string(static_cast<std::size_t>(width), '\b'));
    frame.field_start = screen::ConsoleColumn();
}

// The answer in white over the field, the rest of the field blanked, then the line end.
void CloseField(const Frame& frame, const Text& text, int width, bool masked)
{
    if (frame.field) {
        DoorSetForeground(15);
        DoorSetBackground(frame.saved_background);
        // Steps back to the start of the field. If a backspace does not move the cursor, the loop
        // gives up instead of running forever.
        for (int column = screen::ConsoleColumn(); column > frame.field_start; column = screen::ConsoleColumn()) {
            DoorWrite("\b");
            if (screen::ConsoleColumn() == column)
                break;
        }
        DoorWrite(Shown(text, masked));
        // Blanks the blue cells after the answer in the restored background. A column that stands
        // still or wraps to the next row ends the loop.
        for (int column = screen::ConsoleColumn(); column < frame.field_start + width; column = screen::ConsoleColumn()) {
            DoorWrite(" ");
            if (screen::ConsoleColumn() <= column)
                break;
        }
        DoorSetForeground(frame.saved_foreground);
    }
    DoorWriteLine("");
}

void Erase(Text& text, int count)
{
    // Stops at an empty text, so the cursor cannot be backed out of the field.
    for (int i = 0; i < count && !text.Empty(); ++i) {
        text.Truncate(text.Size() - 1);
        DoorWrite("\b \b");
    }
}

void Echo(char c, bool masked) { DoorWrite(std::string(1, masked ? kMaskCharacter : c)); }

bool IsDigit(std::uint8_t key) { return key >= '0' && key <= '9'; }

// The shared editor behind the four short readers. Separators are added by the editor, not typed:
// the keys 123199 give 12-31-99 for a date, and 5551234567 gives (555)123-4567.
void ReadFormatted(Text& text, int maximum, bool field, bool masked, Kind kind)
{
    Frame frame;
    if (TakeStacked(text, maximum, masked, frame))
        return;
    OpenField(frame, field, maximum);
    text = "";
    if (kind == Kind::UsPhone) {
        text = "(";
        DoorWrite("(");
    }
    std::uint8_t key = 0;
    // Enter is accepted at any length, so callers must expect an empty or partial answer; for a
    // phone number that can be the opening bracket alone.
    while ((key = DoorReadTextKey()) != 13) {
        const std::size_t size = text.Size();
        if (key == 8) {
            int count = 1;
            // At 12- one backspace leaves 1. Removing only the separator would leave 12 with no
            // dash, as separators are added only after a digit.
            if ((kind == Kind::Date && (size == 3 || size == 6)) || (kind == Kind::Time && size == 3))
                count = 2;  // the separator goes with the digit before it
            else if (kind == Kind::UsPhone) {
                // At (555) one backspace leaves (55, and at (555)123- it leaves (555)12.
                if (size <= 1)
                    count = 0;  // the "(" stays
                else if (size == 5 || size == 9)
                    count = 2;
            }
            Erase(text, count);
            continue;
        }
        // Backspace and Enter were handled above, so both still work in a full field.
        if (size >= static_cast<std::size_t>(maximum))
            continue;
        if (kind != Kind::Plain && !IsDigit(key))
            continue;
        text.Append(static_cast<char>(key));
        Echo(static_cast<char>(key), masked);
        const std::size_t now = text.Size();
        char separator = 0;
        if ((kind == Kind::Date && (now == 2 || now == 5)) || (kind == Kind::UsPhone && now == 8))
            separator = '-';
        else if (kind == Kind::Time && now == 2)
            separator = ':';
        else if (kind == Kind::UsPhone && now == 4)
            separator = ')';
        // Echoed unmasked, and appended at once after the digit that completes its group.
        if (separator != 0) {
            text.Append(separator);
            Echo(separator, false);
        }
    }
    CloseField(frame, text, maximum, masked);
}

// Column 1 of the row, cleared, with a fresh blue field of `width` and `part` in it.
void RedrawLongRow(int row, int width, const Text& part)
{
    DoorGotoXY(1, row);
    // Cleared in background 0, so that only the field itself turns blue and not the rest of the
    // row.
    DoorSetBackground(0);
    DoorClearToEol();
    DoorSetBackground(1);
    DoorGotoXY(1, row);
    DoorWrite(std::string(static_cast<std::size_t>(width), ' '));
    DoorWrite(std::string(static_cast<std::size_t>(width), '\b'));
    DoorWrite(part.View());
}

}  // namespace

void ReadField(Text& text, int maximum, bool field, bool masked)
{
    ReadFormatted(text, maximum, field, masked, Kind::Plain);
}

void ReadDateField(Text& text, bool field) { ReadFormatted(text, 8, field, false, Kind::Date); }

void ReadTimeField(Text& text, bool field) { ReadFormatted(text, 5, field, false, Kind::Time); }

void ReadUsPhoneField(Text& text, bool field) { ReadFormatted(text, 13, field, false, Kind::UsPhone); }

// Edits a text longer than the row. At 75 characters the first 65 move to head and the last 10
// stay visible in part, with room for total_maximum less 65; a total of 120 leaves 55.
void ReadLongField(Text& text, int row, int total_maximum, bool field)
{
    constexpr int kFirstLimit = 79;
    constexpr std::size_t kSplitAt = 75;
    constexpr std::size_t kHeadSize = 65;
    Frame frame;
    if (TakeStacked(text, kFirstLimit, false, frame))
        return;
    OpenField(frame, field, kFirstLimit);
    int limit = kFirstLimit;
    Text head;
    Text part;
    std::uint8_t key = 0;
    while ((key = DoorReadTextKey()) != 13) {
        if (key == 8) {
            // Going back joins the halves again: 65 + 9 make 74 characters, and the Erase below
            // leaves 73. Joining at 9 and splitting at 75 keeps the row from flipping at every
            // key.
            if (limit != kFirstLimit && part.Size() == 9) {
                Text joined(head.View());
                joined += part.View();
                part = joined.View();
                head = "";
                RedrawLongRow(row, kFirstLimit, part);
                limit = kFirstLimit;
            }
            Erase(part, 1);
            continue;
        }
        if (part.Size() >= static_cast<std::size_t>(limit))
            continue;
        part.Append(static_cast<char>(key));
        Echo(static_cast<char>(key), false);
        if (head.Empty() && part.Size() == kSplitAt) {
            head = part.View().substr(0, kHeadSize);
            // Copied through a temporary, because the view points into part itself.
            part = Text(part.View().substr(kHeadSize, kSplitAt - kHeadSize)).View();
            limit = total_maximum - static_cast<int>(kHeadSize);
            RedrawLongRow(row, limit, part);
        }
    }
    // Without a split head is empty, and part is the whole answer.
    text = head.View();
    text += part.View();
    CloseField(frame, part, limit, false);
}

}  // namespace editor
