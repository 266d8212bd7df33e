/*
 * Hands out typed bytes oldest first, at most the smaller of max and read_chunk per call,
 * dequeuing each.
 */
#include "pc/line.h"

#include <algorithm>

namespace pc {

std::size_t MemoryLine::Read(std::uint8_t* into, std::size_t max)
{
    std::size_t n = 0;
    const std::size_t limit = std::min(max, read_chunk);
    while (n < limit && !incoming.empty()) {
        into[n++] = static_cast<std::uint8_t>(incoming.front());
        incoming.pop_front();
    }
    return n;
}

}  // namespace pc
