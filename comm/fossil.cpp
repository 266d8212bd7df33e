/*
 * Carries out serial operations as interrupt 14h calls, with the function number in AH and the
 * port index in DX. Most go through one helper that returns the registers as the interrupt left
 * them, and the callers pick status bits or a byte out of AH and AL. FossilPortIndex must be set
 * first.
 */
#include "comm/fossil.h"

#include "pc/cpu.h"

namespace comm {

using pc::Registers;

namespace {
Registers Call(std::uint8_t function, std::uint8_t al = 0)
{
    Registers r;
    r.SetAH(function);
    r.SetAL(al);
    r.DX = Fossil().FossilPortIndex;
    pc::intr(0x14, r);
    return r;
}
}  // namespace

void FossilSend(std::uint8_t byte) { Call(0x01, byte); }

bool FossilDataReady() { return (Call(0x03).AH() & 0x01) != 0; }

bool FossilCarrier() { return (Call(0x03).AL() & 0x80) != 0; }

std::uint8_t FossilReceive(bool* taken)
{
    // Function 02h waits until a byte comes, so the status is asked first.
    if ((Call(0x03).AH() & 0x01) == 0) {
        if (taken != nullptr)
            *taken = false;
        return 0;
    }
    if (taken != nullptr)
        *taken = true;
    return Call(0x02).AL();
}

bool FossilInit()
{
    Registers r;
    r.SetAH(0x04);
    r.BX = 0x0000;
    r.DX = Fossil().FossilPortIndex;
    pc::intr(0x14, r);
    return r.AX == 0x1954;
}

void FossilDeinit() { Call(0x05); }

void FossilFlushOutput() { Call(0x08); }

std::uint8_t FossilSpeedCode(std::uint32_t speed)
{
    // The speed is compared as a 16-bit number, as the FOSSIL interface defines it.
    switch (static_cast<std::uint16_t>(speed)) {
    case 300: return 0x43;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 4800: return 0xC3;
    case 9600: return 0xE3;
    default: return 0x03;  // 19200, and any speed the table does not know
    }
}

void FossilSetBaud(std::uint32_t speed) { Call(0x00, FossilSpeedCode(speed)); }

}  // namespace comm
