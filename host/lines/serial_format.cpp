/*
 * Translates numeric line settings into termios flags: `ApplyLineFormat` gets its speed from
 * `SpeedCode`, then rebuilds the framing bits. Only the caller's struct changes; the device sees
 * nothing until the caller applies it.
 */
#include "host/lines/serial_format.h"

#include <utility>

namespace host {

speed_t SpeedCode(std::uint32_t bits_per_second)
{
    static constexpr std::pair<std::uint32_t, speed_t> kSpeeds[] = {
        {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},   {200, B200},
        {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400}, {4800, B4800},
        {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    speed_t best = B9600;
    std::uint32_t best_distance = UINT32_MAX;
    for (const auto& [rate, code] : kSpeeds) {
        // The smaller is taken from the larger because the unsigned difference would wrap.
        const std::uint32_t distance = rate > bits_per_second ? rate - bits_per_second : bits_per_second - rate;
        // A tie keeps the lower rate: 122 is 12 from both 110 and 134, and gives B110. Zero gives
        // B50.
        if (distance < best_distance) {
            best_distance = distance;
            best = code;
        }
    }
    return best;
}

void ApplyLineFormat(termios& t, std::uint32_t bits_per_second, int data_bits, char parity, int stop_bits)
{
    const speed_t speed = SpeedCode(bits_per_second);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // Old framing must be cleared first, since the lines below only add bits.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
    t.c_cflag |= data_bits == 5 ? CS5 : data_bits == 6 ? CS6 : data_bits == 7 ? CS7 : CS8;
    switch (parity) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant: PARODD makes it mark, its absence space.
    case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (stop_bits == 2)
        t.c_cflag |= CSTOPB;
}

}  // namespace host
