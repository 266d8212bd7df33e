// The processor's side of the PC for DOS-shaped driver code: port instructions, the
// interrupt flag, software interrupts and the vector table, on the bound machine.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

inline std::uint8_t inp(std::uint16_t port) { return Pc().In(port); }
inline void outp(std::uint16_t port, std::uint8_t value) { Pc().Out(port, value); }
inline void disable() { Pc().DisableInterrupts(); }
inline void enable() { Pc().EnableInterrupts(); }
inline void intr(std::uint8_t vector, Registers& regs) { Pc().Intr(vector, regs); }

// DOS functions 35h and 25h: read and set an interrupt vector.
inline Machine::FarPointer getvect(std::uint8_t vector)
{
    Registers r;
    r.AX = static_cast<std::uint16_t>(0x3500 | vector);
    intr(0x21, r);
    return (static_cast<Machine::FarPointer>(r.ES) << 16) | r.BX;
}
inline void setvect(std::uint8_t vector, Machine::FarPointer address)
{
    Registers r;
    r.AX = static_cast<std::uint16_t>(0x2500 | vector);
    r.DS = static_cast<std::uint16_t>(address >> 16);
    r.DX = static_cast<std::uint16_t>(address & 0xFFFF);
    intr(0x21, r);
}

// One turn of a busy-wait loop: the moment a real interrupt would arrive.
inline void IdlePoint()
{
    Pc().EnableInterrupts();
    Pc().WaitIfIdle();
}

}  // namespace pc
