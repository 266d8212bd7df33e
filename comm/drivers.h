// The two serial drivers as the port driver sees them; they hold no data, and the run
// holds one of each.
#pragma once

#include "comm/port_driver.h"

namespace comm {

// Open ignores both buffer sizes. The port number lives in shared state, so a second object of
// this class would act on the same port.
class FossilSerialDriver final : public SerialDriver {
public:
    bool Open(std::uint16_t port, std::uint16_t input_buffer_size, std::uint16_t output_buffer_size) override;
    void SetBaudRate(std::uint32_t bits_per_second) override;
    void SendByte(std::uint8_t byte) override;
    std::uint8_t ReceiveByte() override;
    bool ByteAvailable() override;
    bool CarrierPresent() override;
    void FlushOutput() override;
    void Close() override;
};

// Open needs two non-zero buffer sizes, or it returns false. Later calls follow
// PortDriver().CurrentPort, not the port given to Open.
class InternalSerialDriver final : public SerialDriver {
public:
    bool Open(std::uint16_t port, std::uint16_t input_buffer_size, std::uint16_t output_buffer_size) override;
    void SetBaudRate(std::uint32_t bits_per_second) override;
    void SendByte(std::uint8_t byte) override;
    std::uint8_t ReceiveByte() override;
    bool ByteAvailable() override;
    bool CarrierPresent() override;
    void FlushOutput() override;
    void Close() override;
};

}  // namespace comm
