// A serial line's speed and framing, as the UART or the FOSSIL was programmed, in the
// terms of the host's terminal settings.
#pragma once

#include <cstdint>
#include <termios.h>

namespace host {

// The nearest speed the host knows: a UART divisor gives any speed, termios a fixed set.
speed_t SpeedCode(std::uint32_t bits_per_second);
// Speed, word length (5 to 8), parity (N, O, E, M, S) and stop bits (1, 2) into `t`.
void ApplyLineFormat(termios& t, std::uint32_t bits_per_second, int data_bits, char parity, int stop_bits);

}  // namespace host
