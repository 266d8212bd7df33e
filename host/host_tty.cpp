/*
 * Takes the terminal's device number from the kernel's status line for this process.
 */
#include "host/host_tty.h"

#include <fstream>
#include <string>
#include <sys/sysmacros.h>

namespace host {

std::optional<dev_t> ControllingTerminal()
{
    // Field 7 of /proc/self/stat, counted after the command name in parentheses.
    std::ifstream stat("/proc/self/stat");
    std::string text;
    std::getline(stat, text);
    // The command name may itself hold spaces and parentheses, so only the last one ends it.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Starts at field 3; four spaces further on is field 7.
    std::size_t at = close + 2;
    for (int field = 3; field < 7 && at != std::string::npos; ++field) {
        at = text.find(' ', at);
        if (at != std::string::npos)
            ++at;
    }
    if (at == std::string::npos)
        return std::nullopt;
    const long tty_nr = std::strtol(text.c_str() + at, nullptr, 10);
    if (tty_nr == 0)
        return std::nullopt;
    const auto major_number = static_cast<unsigned>((tty_nr >> 8) & 0xFFF);
    // The minor's bits lie on both sides of the major: 34819 (0x8803) gives major 136, minor 3.
    const auto minor_number = static_cast<unsigned>((tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00));
    return makedev(major_number, minor_number);
}

}  // namespace host
