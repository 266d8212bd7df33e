/*
 * Turns one setting string into a filled `LineSetting`, or throws on the first thing it cannot
 * accept. Codec suffixes are peeled off the end first, so that what remains can be matched by its
 * prefix. The TCP forms then go through `HostAndPort`, which relies on `Number` for the port and
 * `Ipv4` for the address. Each error quotes the whole setting through `Shown`, so control bytes in
 * it never reach the message raw.
 */
#include "host/lines/line_setting.h"

#include "host/log_file.h"

#include <charconv>
#include <stdexcept>

namespace host {

namespace {

// The setting as a message shows it: a control byte (a NUL too) as \xNN.
std::string Shown(std::string_view setting) { return LogSafe(setting); }

// Range and completeness are both checked: "23x" fails because parsing stops before the end, and a
// number too large for a long fails through `error`. Rely on `value` only when this returns true.
bool Number(std::string_view text, long low, long high, long& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Takes one part per turn and accepts exactly four. "1.2.3." fails because the text after its last
// dot is empty, "1.2.3.4.5" because it counts five.
bool Ipv4(std::string_view text)
{
    int parts = 0;
    for (;;) {
        const std::size_t dot = text.find('.');
        long part = 0;
        const std::string_view digits = text.substr(0, dot);
        if (digits.size() > 3 || !Number(digits, 0, 255, part))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            return parts == 4;
        text.remove_prefix(dot + 1);
    }
}

void HostAndPort(std::string_view where, std::string_view setting, LineSetting& line)
{
    const std::size_t colon = where.rfind(':');
    if (colon == std::string_view::npos)
        throw std::runtime_error(Shown(setting) + ": give an address and a port, as 127.0.0.1:2323");
    line.Address = std::string(where.substr(0, colon));
    long port = 0;
    // The port is checked before the address, so a setting wrong in both reports the port.
    if (!Number(where.substr(colon + 1), 1, 65535, port))
        throw std::runtime_error(Shown(setting) + ": the port must be a number from 1 to 65535");
    line.Port = static_cast<int>(port);
    if (!Ipv4(line.Address))
        throw std::runtime_error(Shown(setting) + ": " + Shown(line.Address) + " is not an IPv4 address");
}

}  // namespace

LineSetting ParseLineSetting(std::string_view setting)
{
    LineSetting line;
    std::string_view kind = setting;
    // The suffixes, in either order: "+telnet" speaks telnet, "+utf8" UTF-8.
    for (bool more = true; more;) {
        more = false;
        // The size test leaves at least one character for the kind. "stdio+telnet+utf8" takes two
        // stripping passes, as "+telnet" is at the end only once "+utf8" has gone.
        if (kind.size() > 7 && kind.substr(kind.size() - 7) == "+telnet") {
            line.Telnet = more = true;
            kind.remove_suffix(7);
        }
        if (kind.size() > 5 && kind.substr(kind.size() - 5) == "+utf8") {
            line.Utf8 = more = true;
            kind.remove_suffix(5);
        }
    }
    if (kind == "stdio") {
        line.Where = LineSetting::Kind::Stdio;
    } else if (kind.substr(0, 3) == "fd:") {
        long fd = 0;
        if (!Number(kind.substr(3), 0, 1 << 30, fd))
            throw std::runtime_error(Shown(setting) + ": not an open file descriptor");
        line.Where = LineSetting::Kind::Fd;
        line.Fd = static_cast<int>(fd);
    } else if (kind.substr(0, 4) == "tty:") {
        line.Where = LineSetting::Kind::Tty;
        line.Path = std::string(kind.substr(4));
    } else if (kind.substr(0, 7) == "listen:") {
        line.Where = LineSetting::Kind::Listen;
        HostAndPort(kind.substr(7), setting, line);
        line.Telnet = true;  // a TCP caller is a telnet client
    } else if (kind.substr(0, 8) == "connect:") {
        line.Where = LineSetting::Kind::Connect;
        HostAndPort(kind.substr(8), setting, line);
    } else {
        throw std::runtime_error(Shown(setting) +
                                 ": unknown line; use stdio, fd:N, tty:PATH, listen:ADDR:PORT or connect:ADDR:PORT, with +telnet or +utf8 after it");
    }
    return line;
}

}  // namespace host
