// One set of serial operations for the door, routed to the chosen driver.
#pragma once

#include <cstdint>

#include "pc/units.h"

namespace comm {

// What a serial driver offers the door. The FOSSIL and internal UART drivers implement it;
// tests put in a port that records the bytes.
class SerialDriver {
public:
    virtual ~SerialDriver() = default;
    virtual bool Open(std::uint16_t port, std::uint16_t input_buffer_size, std::uint16_t output_buffer_size) = 0;
    virtual void SetBaudRate(std::uint32_t bits_per_second) = 0;
    virtual void SendByte(std::uint8_t byte) = 0;
    virtual std::uint8_t ReceiveByte() = 0;  // NUL when nothing waits; never waits
    virtual bool ByteAvailable() = 0;
    virtual bool CarrierPresent() = 0;
    virtual void FlushOutput() = 0;
    virtual void Close() = 0;
};

enum class DriverKind { FossilInterface, Internal };

struct PortDriverState {
    DriverKind Kind = DriverKind::Internal;
    std::uint16_t CurrentPort = 1;
    bool PortOpened = false;
    std::uint16_t InputBufferSize = 2048;
    std::uint16_t OutputBufferSize = 256;
    // The drivers behind the two kinds; a kind without a driver has no port at all.
    SerialDriver* FossilDriver = nullptr;
    SerialDriver* InternalDriver = nullptr;
};

inline PortDriverState& PortDriver() { return pc::BoundUnit<PortDriverState>(); }

// Program start: the port driver's defaults over the two drivers, the FOSSIL port index 0,
// every UART port closed.
void InitSerial(SerialDriver& fossil_driver, SerialDriver& internal_driver);
void UseFossilDriver();
void UseInternalDriver();
bool OpenPort(std::uint16_t port);
void SetBaudRate(std::uint32_t bits_per_second);
void SendByte(std::uint8_t byte);
std::uint8_t ReceiveByte();
bool ByteAvailable();
bool CarrierPresent();
void FlushOutput();
void ClosePort();

}  // namespace comm
