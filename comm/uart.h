// The door's own interrupt-driven driver for the 8250/16450 UARTs of COM1 to COM4.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/units.h"

namespace comm {

inline constexpr int MaxPort = 4;
inline constexpr std::array<std::uint16_t, MaxPort> PortBase = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr std::array<int, MaxPort> PortIrq = {4, 3, 4, 3};

// PortStatus bits.
namespace status {
inline constexpr std::uint8_t ReceiveEmpty = 0x01, ReceiveFull = 0x02, TransmitEmpty = 0x04, TransmitFull = 0x08;
inline constexpr std::uint8_t ReceiveOverrun = 0x10;
}  // namespace status

struct UartPort {
    bool IsOpen = false;
    std::vector<std::uint8_t> ReceiveRing, TransmitRing;
    std::uint16_t ReceiveSize = 0, TransmitSize = 0;
    std::uint16_t ReceiveHead = 0, ReceiveTail = 0, TransmitHead = 0, TransmitTail = 0;
    std::uint8_t Status = status::ReceiveEmpty | status::TransmitEmpty;
};

struct UartState {
    std::array<UartPort, MaxPort> Ports{};
    std::array<std::uint32_t, 16> SavedVector{};  // by IRQ
    std::uint8_t SavedInterruptEnable = 0;
    std::uint32_t HandlerAddress = 0;  // where UartInterrupt lives on this machine
};

inline UartState& Uart() { return pc::BoundUnit<UartState>(); }

// Every port closed, its indices 0 and its status 05h; the handler placed in memory.
void UartInit();
bool UartOpen(int port, std::uint16_t receive_size, std::uint16_t transmit_size);
void UartClose(int port);
void UartCloseAll();
void UartSetLine(int port, std::uint32_t speed, int data_bits, char parity, int stop_bits);
void UartPurge(int port, char which);
void UartWriteByte(int port, std::uint8_t byte);
std::uint8_t UartReadByte(int port);
bool UartReceiveWaiting(int port);
bool UartCarrier(int port);
void UartFlushOutput(int port);
void UartInterrupt();

// The divisor latch value and the line-control value that UartSetLine programs.
std::uint16_t UartDivisor(std::uint32_t speed);
std::uint8_t UartLineControl(int data_bits, char parity, int stop_bits);

}  // namespace comm
