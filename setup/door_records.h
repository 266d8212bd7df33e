// The door's two records for the run, the site settings and the caller facts, and the
// kinds of drop file with their two name tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/bytes.h"
#include "pc/units.h"

namespace setup {

using dos::PString;

enum BbsType : std::uint8_t {
    BbsMaint = 0,
    BbsLocal = 1,
    BbsSysop = 2,
    BbsQbbs = 3,
    BbsPcb12 = 4,
    BbsWwiv = 5,
    BbsNone6 = 6,
    BbsRbbs = 7,
    BbsPhoenix = 8,
    BbsWildcat = 9,
    BbsPcb14 = 10,
    BbsDoorSys = 11,
    BbsSpitfire = 12,
    Bbs2am = 13,
    BbsDoor32 = 14,
};
inline constexpr int kBbsTypeCount = 15;

// The names shown on the system information screen; a value outside the table gives "".
std::string_view BbsSoftwareName(int type);
std::string_view BbsDropFileName(int type);

struct DoorSettings {
    bool NoDirectVideo = false;
    bool Quiet = false;
    bool UseColor = true;
    PString<80> DropPath;
    PString<30> SysopFirstName{"ZOVIK"};
    PString<30> SysopLastName{"QUANE"};
    PString<70> BbsName{"The Not-Yet-Named bbs"};
    std::uint8_t Bbs = BbsLocal;
    bool ShowStatusLine = true;
    // READONLY or /R: the program shows and changes nothing (the editor: no prompt writes,
    // the files opened for reading only).
    bool ReadOnly = false;
    std::uint16_t MaxTime = 999;
    bool UseFossil = true;
    std::uint8_t StatusForeground = 0;
    std::uint8_t StatusBackground = 7;
    bool Color1 = false;
    bool Use43Lines = false;
    bool SoundBlasterPresent = false;
    std::uint16_t SoundBlasterIrq = 7;
    std::uint16_t SoundBlasterPort = 0x220;
    std::uint32_t LockedBaud = 0;  // 32 bits, so 115200 is kept whole
    PString<80> LogFile;        // LOGFILE: the log's path, %N the node
    PString<80> ConsoleSocket;  // CONSOLE: the console socket's path, %N the node
    std::uint16_t InactivityMinutes = 0;
    bool Utf8 = false;  // UTF8: the DOOR32.SYS line speaks UTF-8  // INACTIVITY: minutes without a caller's key; 0 never
    PString<80> ExtraKeyword;
    PString<80> ExtraValue;
    PString<80> ExtraRest;
};

struct CallerInfo {
    PString<30> FirstName;
    PString<30> LastName;
    std::uint16_t AccessLevel = 0;
    std::int16_t TimeLeft = 0;
    std::uint8_t ComPort = 0;
    std::uint32_t BaudRate = 0;  // 32 bits, so 115200 is kept whole
    std::uint8_t NodeNumber = 1;
    bool Local = true;  // until a filler says otherwise, nothing is sent to a port
    std::uint8_t GraphicsLevel = 1;
    bool AnsiGraphics = false;
    // The caller's line a DOOR32.SYS named (stdio or fd:N, with +telnet, +utf8), for the
    // door to open.
    std::string Door32Line;
};

inline DoorSettings& Settings() { return pc::BoundUnit<DoorSettings>(); }
inline CallerInfo& Caller() { return pc::BoundUnit<CallerInfo>(); }

}  // namespace setup
