// The line-by-line drop files: DOOR.SYS, CHAIN.TXT, CALLINFO.BBS, INFO.BBS, SFDOORS.DAT
// and JUMPER.DAT.
#include <algorithm>
#include <string>

#include "screen/video.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"
#include "text/number.h"
#include "setup/readers.h"
#include "text/text.h"

namespace setup {

namespace {

// With the default limit of 0 the whole line is split, and a NUL counts as an ordinary character
// of the name unless the caller asks otherwise.
void SetNames(std::string_view line, std::size_t limit = 0, bool nul_is_blank = false)
{
    Caller().FirstName = "";
    Caller().LastName = "";
    const SplitName name = SplitCallerName(line, limit, nul_is_blank);
    Caller().FirstName = name.First;
    Caller().LastName = name.Last;
}

}  // namespace

// The line numbers rise from top to bottom because DropLines cannot go back; a new field has to be
// slotted in by its line number.
void ReadDoorSys()
{
    DropLines file("DOOR.SYS", "Opening \"DOOR.SYS\".", "Cannot load DOOR.SYS");
    std::string port = file.Line(1);
    // "COM1:" loses its first three characters and becomes "1:", then loses the second of what is
    // left and becomes "1". The min keeps the erase within a line shorter than three characters.
    port.erase(0, std::min<std::size_t>(3, port.size()));
    if (port.size() >= 2)
        port.erase(1, 1);
    Caller().ComPort = static_cast<std::uint8_t>(ParseNumber(port));
    // COM0 is how this file marks a local logon, so the port alone decides and the speed plays no
    // part.
    Caller().Local = Caller().ComPort == 0;
    Caller().BaudRate = static_cast<std::uint32_t>(file.Number(5));
    SetNames(text::UpperCase(file.Line(10)));
    Caller().AccessLevel = static_cast<std::uint16_t>(file.Number(15));
    Caller().TimeLeft = static_cast<std::int16_t>(file.Number(19));
    Caller().GraphicsLevel = file.Line(20) == "GR" ? 3 : 1;
}

void ReadChainTxt()
{
    DropLines file("chain.txt", "Opening file \"Chain.txt\"", "Error in opening \"Chain.txt\"");
    SetNames(file.Line(2));
    Caller().AccessLevel = static_cast<std::uint16_t>(file.Number(11));
    // Only an exact "0" turns colour off; any other text counts as ANSI, and so does a missing
    // line, which reads as empty.
    const bool ansi = file.Line(14) != "0";
    Caller().GraphicsLevel = ansi ? 3 : 1;
    Caller().AnsiGraphics = ansi;
    // The opposite default from the colour line: a missing line here means a remote caller.
    Caller().Local = file.Line(15) == "0";
    // The seconds left, with a fraction: the whole seconds before the decimal point.
    std::string seconds = file.Line(16);
    // A line of blanks alone has no first non-blank, so its full size is erased and nothing is
    // left to parse.
    seconds.erase(0, seconds.find_first_not_of(' ') == std::string::npos ? seconds.size() : seconds.find_first_not_of(' '));
    // Without a decimal point find returns npos and substr keeps the whole text. "3540.00" becomes
    // "3540", which is 59 minutes.
    seconds = seconds.substr(0, seconds.find('.'));
    // Worked in 32 bits: a day of seconds is 1,440 minutes (MAXTIME caps it later); a
    // negative count is no time at all.
    const std::int32_t whole_seconds = ParseNumber(seconds);
    // The upper bound of 32767 keeps the cast to 16 bits from wrapping a huge count into a
    // negative time.
    Caller().TimeLeft = static_cast<std::int16_t>(whole_seconds <= 0 ? 0 : std::min<std::int32_t>(whole_seconds / 60, 32767));
    Caller().BaudRate = static_cast<std::uint32_t>(file.Number(20));
    Caller().ComPort = static_cast<std::uint8_t>(file.Number(21));
    // This file also names the board and its sysop, so these values replace what Settings() held
    // before the reader ran.
    Settings().BbsName = file.Line(22);
    Settings().SysopFirstName = "";
    Settings().SysopLastName = "";
    const SplitName sysop = SplitCallerName(file.Line(23), 0, false);
    Settings().SysopFirstName = sysop.First;
    Settings().SysopLastName = sysop.Last;
}

void ReadCallinfo()
{
    DropLines file("callinfo.bbs", "Opening file \"Callinfo.bbs\".", "Error in opening \"Callinfo.bbs\"");
    SetNames(file.Line(1));
    Caller().AccessLevel = static_cast<std::uint16_t>(file.Number(4));
    Caller().TimeLeft = static_cast<std::int16_t>(file.Number(5));
    const bool colour = text::UpperCase(file.Line(6)) == "COLOR";
    Caller().GraphicsLevel = colour ? 3 : 1;
    Caller().AnsiGraphics = colour;
    // Anything but REMOTE, in either case of letters, is local, a missing line included.
    Caller().Local = text::UpperCase(file.Line(28)) != "REMOTE";
    Caller().ComPort = FourthDigit(file.Line(29));
    Caller().BaudRate = static_cast<std::uint32_t>(file.Number(31));
}

void ReadInfoBbs()
{
    DropLines file("info.bbs", "Opening file \"info.bbs\"", "Error in opening \"info.bbs\"");
    // Only the first 25 characters can be part of the name, and NUL padding separates words as a
    // blank does, so it never ends up in the names.
    SetNames(file.Line(1), 25, true);
    Caller().BaudRate = static_cast<std::uint32_t>(file.Number(2));
    Caller().ComPort = static_cast<std::uint8_t>(file.Number(3));
    Caller().AccessLevel = static_cast<std::uint16_t>(file.Number(4));
    Caller().Local = text::UpperCase(file.Line(5)) == "TRUE";
    Caller().TimeLeft = static_cast<std::int16_t>(file.Number(7));
    // Compared as written, unlike the local flag above: "True" in this line means plain text.
    const bool ansi = file.Line(8) == "TRUE";
    Caller().GraphicsLevel = ansi ? 3 : 1;
    Caller().AnsiGraphics = ansi;
    file.Line(9);
}

void ReadSfdoors()
{
    DropLines file("SFDOORS.DAT", "Opening \"SFDOORS.DAT\".", "Cannot load SFDOORS.DAT");
    SetNames(text::UpperCase(file.Line(2)));
    Caller().BaudRate = static_cast<std::uint32_t>(file.Number(5));
    Caller().Local = Caller().BaudRate == 0;
    Caller().ComPort = static_cast<std::uint8_t>(file.Number(6));
    Caller().Local = Caller().ComPort == 0;
    Caller().TimeLeft = static_cast<std::int16_t>(file.Number(7));
    Caller().GraphicsLevel = text::UpperCase(file.Line(10)) == "TRUE" ? 3 : 1;
    Caller().AccessLevel = static_cast<std::uint16_t>(file.Number(11));
}

// Unlike the other readers here, this one gets first and last name from separate lines, so nothing
// is split and a last name of two words keeps its blank. The access level stays 0, as no line is
// read for it.
void ReadJumper()
{
    Caller().Local = false;
    Caller().AccessLevel = 0;
    DropLines file("JUMPER.DAT", "Opening JUMPER.DAT", "Cannot open JUMPER.DAT");
    Caller().FirstName = file.Line(5);
    Caller().LastName = file.Line(6);
    Caller().TimeLeft = static_cast<std::int16_t>(file.Number(8));
    Caller().ComPort = static_cast<std::uint8_t>(file.Number(9));
    // Either a zero port or a zero speed is enough to make the caller local; the second test never
    // sets the flag back.
    if (Caller().ComPort == 0)
        Caller().Local = true;
    Caller().BaudRate = static_cast<std::uint32_t>(file.Number(10));
    if (Caller().BaudRate == 0)
        Caller().Local = true;
    // Both flags are read into variables first, because each is tested more than once and
    // DropLines hands out a line only once.
    const std::string first = file.Line(15);
    const std::string second = file.Line(16);
    Caller().GraphicsLevel = 1;
    if (first == "TRUE" && second == "FALSE")
        Caller().GraphicsLevel = 2;
    // The second flag wins whatever the first one says: TRUE and TRUE gives 3, TRUE and FALSE
    // gives 2, and FALSE twice stays at 1.
    if (second == "TRUE")
        Caller().GraphicsLevel = 3;
}

}  // namespace setup
