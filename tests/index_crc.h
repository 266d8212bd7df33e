// The index's checksum as the tests compute it on their own, apart from the program's:
// CRC-32 (reflected, 0xEDB88320) from all ones, not inverted at the end, over the text
// with a to z in upper case.
#pragma once

#include <cstdint>
#include <string_view>

namespace vtest {

inline std::uint32_t IndexCrc(std::string_view text)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

}  // namespace vtest
