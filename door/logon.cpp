/*
 * Fills the caller's record for sessions that have no drop file to read, and prints that record on
 * the local console. RegisterLocalLogons hands both logons to the drop file loader, so DoorInit
 * has to call it before LoadDropFile. Each logon sets a name, marks the caller as local and then
 * gives fixed limits.
 */
#include "door/logon.h"
#include "door/startup.h"

#include "setup/drop_file.h"

#include <string>

#include "pc/machine.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/door_records.h"
#include "text/number.h"
#include "text/text.h"

namespace door {

using screen::ConsoleWriteLine;
using setup::Caller;
using setup::Settings;

namespace {

// A box of PC line-drawing characters around a title line.
void WriteBox(std::string_view title_line)
{
    // One dash for each title byte keeps the corners in line with the sides: a 31-character title
    // gets 31 dashes between them.
    const std::string dashes(title_line.size(), '\xC4');
    ConsoleWriteLine("");
    ConsoleWriteLine("\xDA" + dashes + "\xBF");
    ConsoleWriteLine("\xB3" + std::string(title_line) + "\xB3");
    ConsoleWriteLine("\xC0" + dashes + "\xD9");
    ConsoleWriteLine("");
}

void SetFromSysop()
{
    Caller().FirstName = text::UpperCase(Settings().SysopFirstName.View());
    Caller().LastName = text::UpperCase(Settings().SysopLastName.View());
}

void LocalCallerDefaults()
{
    Caller().GraphicsLevel = 3;
    Caller().TimeLeft = 120;
    Caller().AccessLevel = 255;
}

}  // namespace

void ApplyLocalNodeArgument()
{
    const auto& arguments = pc::Pc().Proc().Arguments;
    if (!arguments.empty()) {
        // Zero or a negative number leaves the node as it was, which is 1 from DoorInit.
        // EnsureLocalKeyboard may have applied the argument already; doing it again gives the same
        // node.
        const std::int32_t node = text::ParseNumber(arguments.front());
        if (node > 0)
            Caller().NodeNumber = static_cast<std::uint8_t>(node);
    }
}

void LocalLogon()
{
    ApplyLocalNodeArgument();
    Caller().Local = true;
    WriteBox("          Local Logon          ");
    ConsoleWriteLine("Please enter your name below (or leave blank for " + Settings().SysopFirstName.Str() + " " +
                     Settings().SysopLastName.Str() + "):");
    screen::ConsoleWrite(">");
    const dos::Text line = screen::ConsoleReadLine();
    if (!line.Empty()) {
        std::string first, last;
        bool blank_seen = false;
        // The first blank ends the first name and no blank is kept, so "Mary Ann Smith" becomes
        // MARY and ANNSMITH. A line of blanks alone is not empty: it leaves both names empty and
        // leads to the question for the last name.
        for (char c : line.View()) {
            if (c == ' ') {
                blank_seen = true;
                continue;
            }
            (blank_seen ? last : first) += c;
        }
        Caller().FirstName = text::UpperCase(first);
        Caller().LastName = text::UpperCase(last);
        // A single word such as "Mary" leaves no last name, so it is asked for once. An empty
        // answer is accepted and leaves the last name empty.
        if (Caller().LastName.Empty()) {
            ConsoleWriteLine("Please enter your last name:");
            screen::ConsoleWrite(">");
            Caller().LastName = text::UpperCase(screen::ConsoleReadLine().View());
        }
    } else {
        SetFromSysop();
    }
    LocalCallerDefaults();
}

void RegisterLocalLogons()
{
    setup::SetDropFileReader(setup::BbsLocal, LocalLogon);
    setup::SetDropFileReader(setup::BbsSysop, SysopFastLogon);
}

void SysopFastLogon()
{
    // The names must be in the caller's record before the message below, which prints them from
    // there.
    SetFromSysop();
    Caller().Local = true;
    WriteBox("        Sysop Fast Logon       ");
    ConsoleWriteLine("Assuming user name of : " + Caller().FirstName.Str() + " " + Caller().LastName.Str());
    LocalCallerDefaults();
}

void ShowSystemInfo()
{
    WriteBox(" Current System Information ");
    ConsoleWriteLine("   Baud rate: " + std::to_string(Caller().BaudRate));
    ConsoleWriteLine(std::string("       Local: ") + (Caller().Local ? "TRUE" : "FALSE"));
    ConsoleWriteLine("    Graphics: " + std::to_string(Caller().GraphicsLevel));
    ConsoleWriteLine("   Time left: " + std::to_string(Caller().TimeLeft));
    ConsoleWriteLine("    Com Port: " + std::to_string(Caller().ComPort));
    ConsoleWriteLine("        User: " + Caller().FirstName.Str() + " " + Caller().LastName.Str());
    ConsoleWriteLine("Access level: " + std::to_string(Caller().AccessLevel));
    ConsoleWriteLine(" Node number: " + std::to_string(Caller().NodeNumber));
    // Zero means no locked rate; DoorInit makes the same test when it sets the speed of the port.
    ConsoleWriteLine(" Locked Baud: " + (Settings().LockedBaud == 0 ? std::string("Not Locked") : std::to_string(Settings().LockedBaud)));
    ConsoleWriteLine("");
    ConsoleWriteLine("Software....: " + std::string(setup::BbsSoftwareName(Settings().Bbs)));
    // The name may hold a lower-case x as the place of the node number. Only the first one is
    // replaced, and a name without one is shown unchanged.
    std::string drop_file(setup::BbsDropFileName(Settings().Bbs));
    // The file actually read: DORINFO10.DEF for node 10.
    if (const std::size_t x = drop_file.find('x'); x != std::string::npos)
        drop_file.replace(x, 1, std::to_string(Caller().NodeNumber));
    ConsoleWriteLine("Drop file...: " + drop_file);
    ConsoleWriteLine("Drop Path...: " + Settings().DropPath.Str());
    if (!DoorStart().SystemInfoNote.empty())
        ConsoleWriteLine(DoorStart().SystemInfoNote);
    ConsoleWriteLine("");
    screen::PauseMs(250);
}

}  // namespace door
