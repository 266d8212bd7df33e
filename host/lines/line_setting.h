// A caller's line as the sysop names it (VORNEX_COMn, DOOR32.SYS): stdio, fd:N, tty:PATH,
// listen:ADDR:PORT or connect:ADDR:PORT, then codecs as "+telnet" and "+utf8". Parsing
// opens nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct LineSetting {
    enum class Kind { Stdio, Fd, Tty, Listen, Connect };
    Kind Where = Kind::Stdio;
    int Fd = -1;           // fd:
    std::string Path;      // tty:
    std::string Address;   // listen:, connect: (IPv4, dotted)
    int Port = 0;          // listen:, connect:
    // The codecs from the program's side to the wire: "+utf8+telnet" and "+telnet+utf8"
    // both give UTF-8 inside telnet, the only stacking that means anything.
    bool Telnet = false;
    bool Utf8 = false;
};

// Throws std::runtime_error with a message for the sysop that names the setting (its
// control bytes as \xNN).
LineSetting ParseLineSetting(std::string_view setting);

}  // namespace host
