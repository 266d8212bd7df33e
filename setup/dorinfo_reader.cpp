// DORINFOx.DEF, the drop file of QuickBBS-style and RBBS systems: one per node.
#include <string>

#include "dos/dosfile.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"
#include "text/number.h"
#include "setup/readers.h"
#include "text/text.h"

namespace setup {

// The file name is joined straight to DropPath, which must already end in its separator: /P adds
// one, BBSPATH is taken as written. An empty announcement prints nothing.
DropLines::DropLines(std::string_view file_name, std::string_view announcement, std::string_view abort_message)
{
    if (!announcement.empty())
        screen::ConsoleWriteLine(announcement);
    path_ = Settings().DropPath.Str() + std::string(file_name);
    if (const int code = file_.TryOpen(path_); code != 0)
        AbortUnopened(abort_message, path_, code);
}

std::string DropLines::Where(int number) const { return dos::MapDosPath(path_).Path + " line " + std::to_string(number); }

void AbortUnopened(std::string_view message, std::string_view dos_path, int code)
{
    AbortSetup(message, std::string(message) + ": " + dos::OpenFailureText(dos_path, code));
}

std::string DropLines::Line(int number)
{
    std::string line;
    while (read_ < number) {
        line = file_.ReadLine().Str();
        ++read_;
    }
    return line;
}

std::int32_t DropLines::Number(int number) { return ParseNumber(Line(number)); }

// "COM2" gives 2. A short line or a non-digit gives 0, which ReadDorinfo takes as a local caller.
std::uint8_t FourthDigit(std::string_view line)
{
    if (line.size() < 4 || line[3] < '0' || line[3] > '9')
        return 0;
    return static_cast<std::uint8_t>(line[3] - '0');
}

// Takes off at most one leading blank, but all the trailing ones.
std::string Trimmed(std::string_view line)
{
    if (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    return std::string(line);
}

// The node number picks the file, so it must be set beforehand: node 3 opens DORINFO3.DEF.
void ReadDorinfo()
{
    const std::string name = "DORINFO" + std::to_string(Caller().NodeNumber) + ".DEF";
    DropLines file(name, "", "Can't open " + name);
    Caller().Local = false;
    Caller().ComPort = FourthDigit(file.Line(4));
    if (Caller().ComPort == 0)
        Caller().Local = true;

    const std::string speed_line = text::UpperCase(file.Line(5));
    const std::size_t baud = speed_line.find("BAUD");
    // In "57600 BAUD,N,8,1" BAUD stands at 6, so the length is 5 and the blank before it is left
    // off. A length below 1 must not reach substr, where -1 would become a huge count.
    const long length = baud == std::string::npos ? -1 : static_cast<long>(baud) - 1;
    std::string speed = length < 1 ? std::string() : speed_line.substr(0, static_cast<std::size_t>(length));
    // Today's BBSes write the speed alone ("57600"): a whole positive number is the speed.
    if (baud == std::string::npos) {
        const std::string bare = Trimmed(speed_line);
        if (text::AllDigits(bare))
            speed = bare;
    }
    if (!speed.empty() && speed.front() == ' ')
        speed.erase(0, 1);
    Caller().BaudRate = static_cast<std::uint32_t>(ParseNumber(speed));
    if (speed == "LOCA" || speed == "LOCAL" || Caller().BaudRate == 0)
        Caller().Local = true;

    Caller().FirstName = file.Line(7);
    Caller().LastName = file.Line(8);
    // Most BBSes write 1 here for an ANSI caller: level 2 then, unless COLOR1 adds one.
    Caller().GraphicsLevel = static_cast<std::uint8_t>(ParseNumber(Trimmed(file.Line(10))) + 1 + (Settings().Color1 ? 1 : 0));
    Caller().AccessLevel = static_cast<std::uint16_t>(ParseNumber(Trimmed(file.Line(11))));
    Caller().TimeLeft = static_cast<std::int16_t>(ParseNumber(Trimmed(file.Line(12))));
    Caller().FirstName = text::UpperCase(Caller().FirstName.View());
    Caller().LastName = text::UpperCase(Caller().LastName.View());
}

}  // namespace setup
