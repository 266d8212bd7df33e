// DOOR32.SYS, the drop file of today's BBS software: the caller's connection is handed to
// the door as an open descriptor instead of a serial port.
#include <stdexcept>
#include <string>

#include "pc/machine.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"
#include "text/number.h"
#include "setup/readers.h"
#include "text/text.h"

namespace setup {

namespace {
constexpr int kKindLocal = 0;
constexpr int kKindTelnet = 2;

std::int32_t TrimmedNumber(std::string_view line) { return text::ParseNumber(text::TrimBlanks(line)); }
}  // namespace

void ReadDoor32()
{
    DropLines file("DOOR32.SYS", "Opening DOOR32.SYS", "Cannot open DOOR32.SYS");
    const std::int32_t kind = TrimmedNumber(file.Line(1));
    const std::int32_t handle = TrimmedNumber(file.Line(2));
    Caller().BaudRate = static_cast<std::uint32_t>(TrimmedNumber(file.Line(3)));
    const SplitName name = SplitCallerName(file.Line(6), 0, false);
    Caller().FirstName = name.First;
    Caller().LastName = name.Last;
    Caller().AccessLevel = static_cast<std::uint16_t>(TrimmedNumber(file.Line(8)));
    Caller().TimeLeft = static_cast<std::int16_t>(TrimmedNumber(file.Line(9)));
    Caller().GraphicsLevel = TrimmedNumber(file.Line(10)) == 0 ? 1 : 3;
    Caller().NodeNumber = static_cast<std::uint8_t>(TrimmedNumber(file.Line(11)));

    if (kind == kKindLocal) {
        Caller().Local = true;
        return;
    }
    Caller().Local = false;
    Caller().ComPort = 1;
    if (!pc::Pc().Proc().GetEnv("VORNEX_COM1").empty())
        return;  // the sysop's own line for COM1 stands
    // The line is opened by the door from this setting; a handle that is not open fails
    // there with the same message.
    std::string setting;
    if (handle == -1 || handle == 0 || handle == 1)
        setting = "stdio";
    else if (handle > 2)
        setting = "fd:" + std::to_string(handle);
    else
        AbortSetup("Invalid connection handle in DOOR32.SYS", "Invalid connection handle in DOOR32.SYS: " + file.Where(2) + ": " +
                                                              std::to_string(handle) + ": the handle is 0, 1 or -1 (stdin and stdout) or a descriptor above 2");
    if (kind == kKindTelnet)
        setting += "+telnet";
    if (Settings().Utf8)
        setting += "+utf8";
    Caller().Door32Line = setting;
}

}  // namespace setup
