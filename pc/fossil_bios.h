// The emulated resident FOSSIL driver on interrupt 14h: functions 00h to 05h and 08h for
// every COM port that has a line behind it (DX = port - 1).
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "pc/registers.h"

namespace pc {

class Line;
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
    // Each function on the port's line.
    void SetFormat(Line& line, Port& port, Registers& r);  // 00h
    void Transmit(Line& line, Port& port, Registers& r);   // 01h
    void Receive(Line& line, Port& port, Registers& r);    // 02h
    void Status(Line& line, Port& port, Registers& r);     // 03h, and after 00h and 01h
    void FlushOutput(Line& line);                          // 08h
    // What the line has for the program, when the port holds nothing.
    static void Fill(Line& line, Port& port);
    // A turn of a waiting call: the line is watched, signals are acted on, time goes on.
    void WaitTurn();

    Machine& machine_;
    std::array<Port, 4> ports_;
};

}  // namespace pc
