#include "door/chat.h"

#include <string>

#include "comm/port_driver.h"
#include "door/input.h"
#include "door/output.h"
#include "pc/machine.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/door_records.h"

namespace door {

using setup::Caller;

namespace {
constexpr int kWrapColumn = 75;
}

void SysopChat()
{
    DoorWriteLine("");
    DoorSetForeground(12);
    DoorWriteLine("Chat mode enabled. ESC exits.");
    DoorSetForeground(9);
    bool last_from_remote = false;
    int break_column = 0;
    std::string word;
    std::uint8_t key = 0;
    do {
        key = DoorReadKey();
        if (Input().KeyFromRemote != last_from_remote) {
            DoorSetForeground(Input().KeyFromRemote ? 14 : 9);
            last_from_remote = Input().KeyFromRemote;
        }
        DoorWrite(std::string(1, static_cast<char>(key)));
        if (key == 8) {
            // The echoed backspace has just moved the cursor left; this blanks the character there
            // and steps back again.
            DoorWrite(" \b");
            if (!word.empty())
                word.pop_back();
        }
        if (key == 13) {
            DoorWrite("\n");
            break_column = 0;
            word.clear();
        }
        if (key != ' ' && key != 8 && key != 13 && word.size() < 255)
            word += static_cast<char>(key);
        if (key == ' ') {
            // Remembers where the next word starts; 0 means that the row has no place to break.
            break_column = screen::ConsoleColumn();
            word.clear();
        }
        // The key just typed is already in the word. A word begun at column 70 reaches 76 with its
        // sixth letter: six characters are erased and the whole word is written on the next row.
        if (screen::ConsoleColumn() > kWrapColumn) {
            if (break_column == 0) {
                DoorWriteLine("");
            } else {
                for (int column = screen::ConsoleColumn(); column > break_column; column = screen::ConsoleColumn()) {
                    DoorWrite("\b \b");
                    // Stops when the cursor no longer moves left, which would otherwise loop
                    // forever.
                    if (screen::ConsoleColumn() >= column)
                        break;
                }
                DoorWriteLine("");
                DoorWrite(word);
                // The word now starts the row: should it outgrow this row too, it gets a
                // plain line end, not a second copy.
                break_column = 0;
            }
        }
    } while (key != 27);
    DoorSetForeground(Output().DefaultForeground);
}

void ShellToDos()
{
    pc::Machine& pc = pc::Pc();
    if (const pc::HostEdge* edge = pc.Edge(); edge == nullptr || !edge->HasTerminal())
        return;  // nobody to type into a shell: the hot key says so on the status row
    screen::SaveScreen();
    if (!Caller().Local)
        comm::ClosePort();
    pc.SwapVectors();
    pc.RunProgram(pc.Proc().GetEnv("COMSPEC"));
    pc.SwapVectors();
    if (!Caller().Local)
        comm::OpenPort(Caller().ComPort);
    screen::RestoreScreen();
}

}  // namespace door
