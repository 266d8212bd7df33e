#include "comm/drivers.h"

#include "comm/fossil.h"
#include "comm/uart.h"

namespace comm {

bool FossilSerialDriver::Open(std::uint16_t port, std::uint16_t, std::uint16_t)
{
    // Runs before the index changes, so the release goes to the port used until now.
    FossilDeinit();
    Fossil().FossilPortIndex = static_cast<std::uint16_t>(port - 1);
    return FossilInit();
}
void FossilSerialDriver::SetBaudRate(std::uint32_t bits_per_second) { FossilSetBaud(bits_per_second); }
void FossilSerialDriver::SendByte(std::uint8_t byte) { FossilSend(byte); }
std::uint8_t FossilSerialDriver::ReceiveByte() { return FossilReceive(); }
bool FossilSerialDriver::ByteAvailable() { return FossilDataReady(); }
bool FossilSerialDriver::CarrierPresent() { return FossilCarrier(); }
void FossilSerialDriver::FlushOutput() { FossilFlushOutput(); }
void FossilSerialDriver::Close() { FossilDeinit(); }

bool InternalSerialDriver::Open(std::uint16_t port, std::uint16_t input_buffer_size, std::uint16_t output_buffer_size)
{
    // UartOpen refuses a port that is already open, so without this a second Open of the same port
    // would return false.
    UartCloseAll();
    return UartOpen(port, input_buffer_size, output_buffer_size);
}
void InternalSerialDriver::SetBaudRate(std::uint32_t bits_per_second)
{
    UartSetLine(PortDriver().CurrentPort, bits_per_second, 8, 'N', 1);
}
void InternalSerialDriver::SendByte(std::uint8_t byte) { UartWriteByte(PortDriver().CurrentPort, byte); }
std::uint8_t InternalSerialDriver::ReceiveByte() { return UartReadByte(PortDriver().CurrentPort); }
bool InternalSerialDriver::ByteAvailable() { return UartReceiveWaiting(PortDriver().CurrentPort); }
bool InternalSerialDriver::CarrierPresent() { return UartCarrier(PortDriver().CurrentPort); }
void InternalSerialDriver::FlushOutput() { UartFlushOutput(PortDriver().CurrentPort); }
void InternalSerialDriver::Close() { UartCloseAll(); }

}  // namespace comm
