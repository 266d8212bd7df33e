// PCBOARD.SYS in the layouts of PCBoard 12 and PCBoard 14: the first 128 bytes.
#include <array>
#include <cmath>
#include <string>

#include "dos/dosfile.h"
#include "screen/video.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"
#include "text/number.h"
#include "setup/readers.h"
#include "text/text.h"

namespace setup {

namespace {

constexpr int kReadOnlyDenyNone = 0x40;

std::array<std::uint8_t, 128> ReadRecord(std::string_view name, std::string_view abort_message)
{
    dos::DosFile file;
    const std::string path = Settings().DropPath.Str() + std::string(name);
    if (const int code = file.TryOpen(path, 128, kReadOnlyDenyNone); code != 0)
        AbortUnopened(abort_message, path, code);
    std::array<std::uint8_t, 128> record{};
    file.ReadRecord(0, record);
    file.Close();
    return record;
}

std::string Text(const std::array<std::uint8_t, 128>& record, std::size_t offset, std::size_t width)
{
    return std::string(reinterpret_cast<const char*>(record.data() + offset), width);
}

// Spaces and NUL bytes off both ends, keeping at least one character.
std::string Cleaned(std::string text)
{
    while (text.size() > 1 && (text.front() == ' ' || text.front() == '\0'))
        text.erase(0, 1);
    while (text.size() > 1 && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

}  // namespace

double MbfToDouble(const std::uint8_t bytes[4])
{
    if (bytes[3] == 0)
        return 0.0;
    const std::uint32_t mantissa = 0x800000u | (static_cast<std::uint32_t>(bytes[2] & 0x7F) << 16) |
                                   (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[0];
    const double value = std::ldexp(static_cast<double>(mantissa), static_cast<int>(bytes[3]) - 128 - 24);
    return (bytes[2] & 0x80) != 0 ? -value : value;
}

void ReadPcboard12()
{
    Caller().AccessLevel = 0;
    Caller().Local = false;
    const auto record = ReadRecord("PCBOARD.SYS", "Can't read system file PCBOARD.SYS");
    const SplitName name = SplitCallerName(Text(record, 14, 25), 25, true);
    Caller().FirstName = name.First;
    Caller().LastName = name.Last;

    const char a = static_cast<char>(record[10]), b = static_cast<char>(record[11]);
    Caller().BaudRate = 300;
    if (a == '1' && b == '2')
        Caller().BaudRate = 1200;
    if (a == '2')
        Caller().BaudRate = 2400;
    if (a == '4')
        Caller().BaudRate = 4800;
    if (a == '9')
        Caller().BaudRate = 9600;
    if (a == '1' && b == '9')
        Caller().BaudRate = 19200;
    if (a == 'L')
        Caller().Local = true;

    Caller().GraphicsLevel = record[57] == '0' ? 1 : 3;

    const double na = std::trunc(MbfToDouble(record.data() + 72));
    const double nb = std::trunc(MbfToDouble(record.data() + 76));
    double nc = std::trunc(MbfToDouble(record.data() + 80));
    // A door opened after midnight by a caller who logged on before it: the door's
    // seconds of the day are past the logon's, a day on.
    if (nc < na && na < 86400.0)
        nc += 86400.0;
    double minutes = std::round((nb - (nc - na)) / 60.0);  // halves away from zero
    if (minutes > 255)
        minutes = 255;
    if (!(minutes > 0))
        minutes = 0;  // time used up (or no number at all): nothing left
    Caller().TimeLeft = static_cast<std::int16_t>(minutes);
    Caller().FirstName = text::UpperCase(Caller().FirstName.View());
    Caller().LastName = text::UpperCase(Caller().LastName.View());
}

void ReadPcboard14()
{
    const auto record = ReadRecord("PCBoard.Sys", "... Unable to open pcboard.sys file...");
    Caller().FirstName = text::UpperCase(Cleaned(Text(record, 25, 15)));
    // The layout pre-fills with blanks: trailing blanks and NULs are not part of the name,
    // so a one-word name is both names, as with NUL padding.
    std::string full = Text(record, 84, 25);
    while (full.size() > 1 && (full.back() == ' ' || full.back() == '\0'))
        full.pop_back();
    const std::size_t space = full.find(' ');
    Caller().LastName = text::UpperCase(Cleaned(space == std::string::npos ? full : full.substr(space + 1)));

    Caller().ComPort = static_cast<std::uint8_t>(ParseNumber(std::string(1, static_cast<char>(record[125]))));
    // Today's PCBoard-compatible BBSes write the port as a binary byte.
    if (record[125] >= 1 && record[125] <= 8)
        Caller().ComPort = record[125];
    std::string speed = Text(record, 13, 5);
    while (!speed.empty() && speed.back() == ' ')
        speed.pop_back();
    Caller().BaudRate = static_cast<std::uint32_t>(ParseNumber(speed));
    if (Caller().BaudRate == 0)
        Caller().ComPort = 0;
    // "Y" is ANSI; "N", "7" and anything else is plain text.
    Caller().GraphicsLevel = record[11] == 'Y' ? 3 : 1;
    Caller().TimeLeft = static_cast<std::int16_t>(record[109] | (record[110] << 8));
    Caller().AccessLevel = 50;
    Caller().Local = Caller().BaudRate == 0 || Caller().ComPort == 0;
}

}  // namespace setup
