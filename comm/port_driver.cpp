#include "comm/port_driver.h"

#include "comm/fossil.h"
#include "comm/uart.h"

namespace comm {

namespace {
SerialDriver* Chosen()
{
    return PortDriver().Kind == DriverKind::FossilInterface ? PortDriver().FossilDriver : PortDriver().InternalDriver;
}
}  // namespace

void InitSerial(SerialDriver& fossil_driver, SerialDriver& internal_driver)
{
    PortDriver() = PortDriverState{};
    PortDriver().FossilDriver = &fossil_driver;
    PortDriver().InternalDriver = &internal_driver;
    Fossil() = FossilState{};
    UartInit();
}

void UseFossilDriver() { PortDriver().Kind = DriverKind::FossilInterface; }
void UseInternalDriver() { PortDriver().Kind = DriverKind::Internal; }

bool OpenPort(std::uint16_t port)
{
    // Stored before Open because the internal driver's later calls take their port from here; it
    // stays set even if Open fails.
    PortDriver().CurrentPort = port;
    SerialDriver* driver = Chosen();
    PortDriver().PortOpened = driver != nullptr && driver->Open(port, PortDriver().InputBufferSize, PortDriver().OutputBufferSize);
    return PortDriver().PortOpened;
}

void SetBaudRate(std::uint32_t bits_per_second)
{
    if (SerialDriver* driver = Chosen())
        driver->SetBaudRate(bits_per_second);
}

void SendByte(std::uint8_t byte)
{
    if (SerialDriver* driver = Chosen())
        driver->SendByte(byte);
}

std::uint8_t ReceiveByte()
{
    SerialDriver* driver = Chosen();
    return driver != nullptr ? driver->ReceiveByte() : 0;
}

bool ByteAvailable()
{
    SerialDriver* driver = Chosen();
    return driver != nullptr && driver->ByteAvailable();
}

bool CarrierPresent()
{
    SerialDriver* driver = Chosen();
    return driver != nullptr && driver->CarrierPresent();
}

void FlushOutput()
{
    if (SerialDriver* driver = Chosen())
        driver->FlushOutput();
}

void ClosePort()
{
    if (SerialDriver* driver = Chosen())
        driver->Close();
}

}  // namespace comm
