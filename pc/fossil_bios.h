// The emulated resident FOSSIL driver on interrupt 14h: functions 00h to 05h and 08h for
// every COM port that has a line behind it (DX = port - 1).
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "pc/registers.h"

namespace pc {

class Machine;

class FossilBios {
public:
    explicit FossilBios(Machine& machine) : machine_(machine) {}
    void Int14(Registers& r);
    // A new line behind the port: the driver's state starts again.
    void Reset(std::size_t port) { ports_[port] = Port{}; }
    // The port was initialised (function 04h) and not deinitialised.
    bool Active(std::size_t port) const { return ports_[port].Active; }
    // Bytes the program took through function 02h, for the machine's progress count.
    std::uint64_t Received(std::size_t port) const { return ports_[port].Received; }

private:
    struct Port {
        std::deque<std::uint8_t> Input;
        bool Active = false;
        std::uint64_t Received = 0;
    };
    Machine& machine_;
    std::array<Port, 4> ports_;
};

}  // namespace pc
