// The register record of a software-interrupt call (the DOS "Registers" record).
#pragma once

#include <cstdint>

namespace pc {

// Carries 16-bit register values into an interrupt handler and its results back through the same
// record. The 8-bit halves are not stored: a getter cuts one out of its word and a setter rewrites
// that half alone, so AX, AH and AL cannot disagree. A new record is all zero.
struct Registers {
    std::uint16_t AX = 0, BX = 0, CX = 0, DX = 0;
    std::uint16_t SI = 0, DI = 0, BP = 0, DS = 0, ES = 0;
    std::uint16_t Flags = 0;

    static constexpr std::uint8_t High(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
    static constexpr std::uint8_t Low(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
    // The mask keeps the other half: 0x1234 with 0x25 as its high byte becomes 0x2534.
    static constexpr std::uint16_t WithHigh(std::uint16_t r, std::uint8_t v) { return static_cast<std::uint16_t>((r & 0x00FF) | (v << 8)); }
    static constexpr std::uint16_t WithLow(std::uint16_t r, std::uint8_t v) { return static_cast<std::uint16_t>((r & 0xFF00) | v); }

    constexpr std::uint8_t AH() const { return High(AX); }
    constexpr std::uint8_t AL() const { return Low(AX); }
    constexpr std::uint8_t BH() const { return High(BX); }
    constexpr std::uint8_t BL() const { return Low(BX); }
    constexpr std::uint8_t CH() const { return High(CX); }
    constexpr std::uint8_t CL() const { return Low(CX); }
    constexpr std::uint8_t DH() const { return High(DX); }
    constexpr std::uint8_t DL() const { return Low(DX); }
    // WithHigh changes nothing in place, so its result has to be stored back.
    constexpr void SetAH(std::uint8_t v) { AX = WithHigh(AX, v); }
    constexpr void SetAL(std::uint8_t v) { AX = WithLow(AX, v); }
    constexpr void SetBH(std::uint8_t v) { BX = WithHigh(BX, v); }
    constexpr void SetBL(std::uint8_t v) { BX = WithLow(BX, v); }
    constexpr void SetCH(std::uint8_t v) { CX = WithHigh(CX, v); }
    constexpr void SetCL(std::uint8_t v) { CX = WithLow(CX, v); }
    constexpr void SetDH(std::uint8_t v) { DX = WithHigh(DX, v); }
    constexpr void SetDL(std::uint8_t v) { DX = WithLow(DX, v); }
};

}  // namespace pc
