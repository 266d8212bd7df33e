// The FOSSIL serial driver interface on interrupt 14h.
#pragma once

#include <cstdint>

#include "pc/units.h"

namespace comm {

struct FossilState {
    std::uint16_t FossilPortIndex = 0;  // COM port - 1
};
inline FossilState& Fossil() { return pc::BoundUnit<FossilState>(); }

void FossilSend(std::uint8_t byte);
bool FossilDataReady();
bool FossilCarrier();
// The byte waiting, or NUL; `taken` says whether one was.
std::uint8_t FossilReceive(bool* taken = nullptr);
bool FossilInit();
void FossilDeinit();
void FossilFlushOutput();
void FossilSetBaud(std::uint32_t speed);
// The AL value that FossilSetBaud loads for a speed.
std::uint8_t FossilSpeedCode(std::uint32_t speed);

}  // namespace comm
