// Interrupt-driven driver for the 8250/16450 UART (INS8250/NS16450 register set) and the
// master 8259, written as it runs on a PC: port instructions, the interrupt flag and the
// vector table through DOS.
#include "comm/uart.h"

#include "pc/cpu.h"

namespace comm {

using pc::disable;
using pc::enable;
using pc::inp;
using pc::outp;

namespace {

// Register offsets from the port's base address.
constexpr std::uint16_t kData = 0, kInterruptEnable = 1, kInterruptId = 2, kFifoControl = 2, kLineControl = 3;
constexpr std::uint16_t kModemControl = 4, kLineStatus = 5, kModemStatus = 6;
constexpr std::uint8_t kIerTransmit = 0x02;
// While this bit is set in the line control register, offsets 0 and 1 reach the divisor latch
// instead of the data and interrupt-enable registers.
constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint16_t kPicMask = 0x21, kPicCommand = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

// Must be checked before P, Base or Irq, which subtract 1 and index without a test of their own.
bool Valid(int port) { return port >= 1 && port <= MaxPort; }
UartPort& P(int port) { return Uart().Ports[static_cast<std::size_t>(port - 1)]; }
std::uint16_t Base(int port) { return PortBase[static_cast<std::size_t>(port - 1)]; }
int Irq(int port) { return PortIrq[static_cast<std::size_t>(port - 1)]; }

// Reading these registers clears what the UART has pending: modem changes, line errors, a received
// byte, which is lost, and a transmitter interrupt.
void DrainConditions(std::uint16_t base)
{
    inp(base + kModemStatus);
    inp(base + kLineStatus);
    inp(base + kData);
    inp(base + kInterruptId);
}

// Write the interrupt-enable register without, then with, the transmitter bit, so that a
// pending transmitter interrupt is raised again.
void KickTransmitter(std::uint16_t base)
{
    const std::uint8_t ier = inp(base + kInterruptEnable);
    outp(base + kInterruptEnable, static_cast<std::uint8_t>(ier & ~kIerTransmit));
    outp(base + kInterruptEnable, ier);
}

// Callers step the index first and then use the slot, so a head marks the last byte stored and a
// tail the last one taken. With size 4 the slots run 1, 2, 3, 0. Equal indices mean either full or
// empty; the status bits tell which.
void Advance(std::uint16_t& index, std::uint16_t size)
{
    if (++index >= size)
        index = 0;
}

}  // namespace

void UartInit()
{
    // Clears HandlerAddress too, so the handler is registered afterwards. No UART register or
    // vector is touched here.
    Uart() = UartState{};
    Uart().HandlerAddress = pc::Pc().RegisterCode([](pc::Registers&) { UartInterrupt(); });
}

std::uint16_t UartDivisor(std::uint32_t speed)
{
    // The lower limit keeps a speed of 0 out of the division and the largest divisor at 2304.
    if (speed < 50)
        speed = 50;
    if (speed > 115200)
        speed = 115200;
    // Adding half the speed rounds to the nearest divisor: 31250 gives 130825 / 31250 = 4, where
    // plain division would give 3.
    return static_cast<std::uint16_t>((115200u + speed / 2) / speed);
}

// Unknown parity letters mean no parity, a length outside 5 to 8 means 8 bits, and a stop count
// other than 2 means one. 8, 'N', 1 gives 03h; 7, 'E', 2 gives 18h + 04h + 02h = 1Eh.
std::uint8_t UartLineControl(int data_bits, char parity, int stop_bits)
{
    std::uint8_t parity_code = 0x00;
    switch (parity) {
    case 'O': case 'o': parity_code = 0x08; break;
    case 'E': case 'e': parity_code = 0x18; break;
    case 'M': case 'm': parity_code = 0x28; break;
    case 'S': case 's': parity_code = 0x38; break;
    default: break;
    }
    const std::uint8_t stop_code = stop_bits == 2 ? 0x04 : 0x00;
    const std::uint8_t length_code = data_bits >= 5 && data_bits <= 8 ? static_cast<std::uint8_t>(data_bits - 5) : 0x03;
    return static_cast<std::uint8_t>(parity_code | stop_code | length_code);
}

bool UartOpen(int port, std::uint16_t receive_size, std::uint16_t transmit_size)
{
    if (!Valid(port) || P(port).IsOpen || receive_size == 0 || transmit_size == 0)
        return false;
    const std::uint16_t base = Base(port);
    // The handler must not run while the vector, the rings and the indices are half set up.
    disable();
    Uart().SavedInterruptEnable = inp(base + kInterruptEnable);
    // Enables the receive, line status and modem status interrupts; the transmitter bit stays off
    // until UartWriteByte has something to send.
    outp(base + kInterruptEnable, 0x0D);
    // FIFOs that another program left on would make the identification register read
    // C0h and up: a 16550 is put back into 16450 mode, which an 8250 or 16450 ignores.
    outp(base + kFifoControl, 0x00);
    DrainConditions(base);
    // The master 8259 delivers IRQ 0 to 7 on vectors 8 to 15, so COM1 with IRQ 4 uses vector 0Ch.
    const std::uint8_t vector = static_cast<std::uint8_t>(Irq(port) + 8);
    // COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3. When the partner port has installed the
    // handler already, saving the vector again would overwrite the earlier owner's address with
    // our own.
    if (pc::getvect(vector) != Uart().HandlerAddress) {
        Uart().SavedVector[static_cast<std::size_t>(Irq(port))] = pc::getvect(vector);
        pc::setvect(vector, Uart().HandlerAddress);
        outp(kPicMask, static_cast<std::uint8_t>(inp(kPicMask) & ~(1 << Irq(port))));
        inp(kPicMask);
    }
    UartPort& p = P(port);
    p.ReceiveSize = receive_size;
    p.TransmitSize = transmit_size;
    p.ReceiveRing.assign(receive_size, 0);
    p.TransmitRing.assign(transmit_size, 0);
    p.ReceiveHead = p.ReceiveTail = p.TransmitHead = p.TransmitTail = 0;
    p.Status = status::ReceiveEmpty | status::TransmitEmpty;
    p.IsOpen = true;
    enable();
    return true;
}

void UartClose(int port)
{
    if (!Valid(port) || !P(port).IsOpen)
        return;
    const std::uint16_t base = Base(port);
    disable();
    outp(base + kInterruptEnable, Uart().SavedInterruptEnable);
    P(port).IsOpen = false;
    // The mask bit and the vector belong to the IRQ, not to the port: closing COM1 while COM3 is
    // open must leave both in place, and the last port to close restores them.
    bool irq_shared = false;
    for (int other = 1; other <= MaxPort; ++other)
        if (other != port && P(other).IsOpen && Irq(other) == Irq(port))
            irq_shared = true;
    if (!irq_shared) {
        outp(kPicMask, static_cast<std::uint8_t>(inp(kPicMask) | (1 << Irq(port))));
        inp(kPicMask);
        pc::setvect(static_cast<std::uint8_t>(Irq(port) + 8), Uart().SavedVector[static_cast<std::size_t>(Irq(port))]);
    }
    DrainConditions(base);
    P(port).ReceiveRing.clear();
    P(port).ReceiveRing.shrink_to_fit();
    P(port).TransmitRing.clear();
    P(port).TransmitRing.shrink_to_fit();
    enable();
}

void UartCloseAll()
{
    for (int port = 1; port <= MaxPort; ++port)
        if (P(port).IsOpen)
            UartClose(port);
}

void UartSetLine(int port, std::uint32_t speed, int data_bits, char parity, int stop_bits)
{
    if (!Valid(port) || !P(port).IsOpen)
        return;
    const std::uint16_t base = Base(port);
    disable();
    const std::uint16_t divisor = UartDivisor(speed);
    inp(base + kLineStatus);
    inp(base + kData);
    outp(base + kLineControl, UartLineControl(data_bits, parity, stop_bits));
    outp(base + kLineControl, static_cast<std::uint8_t>(inp(base + kLineControl) | kDlab));
    outp(base + kData, static_cast<std::uint8_t>(divisor & 0xFF));
    // With the latch bit set this is the divisor's high byte, so the enabled interrupts stay as
    // they were. For 9600 the divisor is 12: low byte 0Ch, high byte 00h.
    outp(base + kInterruptEnable, static_cast<std::uint8_t>(divisor >> 8));
    // Has to come before DrainConditions, whose read at offset 0 would otherwise return the latch
    // and not the received byte.
    outp(base + kLineControl, static_cast<std::uint8_t>(inp(base + kLineControl) & ~kDlab));
    DrainConditions(base);
    // On a PC, OUT2 connects the UART's interrupt output to the bus; without it the handler would
    // not be called.
    outp(base + kModemControl, 0x0B);  // DTR, RTS and OUT2
    UartPurge(port, 'B');
    enable();
}

void UartPurge(int port, char which)
{
    if (!Valid(port) || !P(port).IsOpen)
        return;
    const std::uint16_t base = Base(port);
    UartPort& p = P(port);
    // UartSetLine calls this with interrupts off, so the earlier state is put back rather than
    // interrupts simply being enabled.
    const bool was_enabled = pc::Pc().InterruptsEnabled();
    disable();
    if (which == 'I' || which == 'i' || which == 'B' || which == 'b') {
        p.ReceiveHead = p.ReceiveTail = 0;
        // ECh clears the empty, full and overrun bits (01h, 02h, 10h) and leaves the transmit bits
        // alone.
        p.Status = static_cast<std::uint8_t>((p.Status & 0xEC) | status::ReceiveEmpty);
        DrainConditions(base);
    }
    if (which == 'O' || which == 'o' || which == 'B' || which == 'b') {
        p.TransmitHead = p.TransmitTail = 0;
        p.Status = static_cast<std::uint8_t>((p.Status & 0xD3) | status::TransmitEmpty);
        inp(base + kInterruptId);
        inp(base + kModemStatus);
        inp(base + kLineStatus);
    }
    if (was_enabled)
        enable();
}

void UartWriteByte(int port, std::uint8_t byte)
{
    if (!Valid(port) || !P(port).IsOpen)
        return;
    UartPort& p = P(port);
    // The handler clears the full bit when it takes a byte from the ring, so interrupts must be on
    // during this wait. The port may be closed meanwhile, hence the second look at IsOpen.
    while ((p.Status & status::TransmitFull) != 0) {
        pc::IdlePoint();
        if (!p.IsOpen)
            return;
    }
    const std::uint16_t base = Base(port);
    disable();
    Advance(p.TransmitHead, p.TransmitSize);
    p.TransmitRing[p.TransmitHead] = byte;
    // Equal indices just after a store mean that the last free slot was used: a ring of 256 holds
    // 256 bytes.
    if (p.TransmitHead == p.TransmitTail)
        p.Status |= status::TransmitFull;
    p.Status = static_cast<std::uint8_t>(p.Status & ~status::TransmitEmpty);
    // The byte is not sent from here. Enabling the transmitter interrupt makes an idle UART raise
    // it, and the handler then feeds the byte from the ring.
    outp(base + kInterruptEnable, static_cast<std::uint8_t>(inp(base + kInterruptEnable) | kIerTransmit));
    enable();
}

void UartFlushOutput(int port)
{
    if (!Valid(port) || !P(port).IsOpen)
        return;
    const std::uint16_t base = Base(port);
    // The handler marks the ring empty first and switches the transmitter bit off afterwards; both
    // are awaited. On return the last byte has been given to the UART but may still be on its way
    // out.
    while ((P(port).Status & status::TransmitEmpty) == 0 || (inp(base + kInterruptEnable) & kIerTransmit) != 0)
        pc::IdlePoint();
}

// Returns 0 for an empty ring as well as for a received NUL; UartReceiveWaiting tells them apart.
std::uint8_t UartReadByte(int port)
{
    if (!Valid(port) || !P(port).IsOpen)
        return 0;
    UartPort& p = P(port);
    disable();
    if ((p.Status & status::ReceiveEmpty) != 0) {
        enable();
        return 0;
    }
    Advance(p.ReceiveTail, p.ReceiveSize);
    const std::uint8_t byte = p.ReceiveRing[p.ReceiveTail];
    // Taking a byte frees a slot, so full no longer holds; the overrun mark is dropped with it.
    p.Status = static_cast<std::uint8_t>(p.Status & ~(status::ReceiveFull | status::ReceiveOverrun));
    if (p.ReceiveTail == p.ReceiveHead)
        p.Status |= status::ReceiveEmpty;
    enable();
    return byte;
}

bool UartReceiveWaiting(int port)
{
    if (!Valid(port) || !P(port).IsOpen)
        return false;
    return (P(port).Status & status::ReceiveEmpty) == 0;
}

// Reads the carrier bit from the hardware, so the port need not be open.
bool UartCarrier(int port)
{
    if (!Valid(port))
        return false;
    return (inp(Base(port) + kModemStatus) & 0x80) != 0;
}

// Serves one condition at a time and starts again at COM1, until a whole pass finds nothing
// pending. The 8259 reacts to a rising edge, so a condition left unserved on a shared line could
// block later interrupts.
void UartInterrupt()
{
    for (;;) {
        bool served = false;
        for (int port = 1; port <= MaxPort && !served; ++port) {
            UartPort& p = P(port);
            if (!p.IsOpen)
                continue;
            const std::uint16_t base = Base(port);
            const std::uint8_t id = inp(base + kInterruptId);
            // Bit 0 set means that this UART has no interrupt pending.
            if ((id & 0x01) != 0)
                continue;
            served = true;
            // Bits 7-6 tell a 16550's FIFO mode; the condition is in the low bits (a
            // character time-out, 0Ch, is received data).
            switch (id & 0x0F) {
            case 0x06:
                inp(base + kLineStatus);
                KickTransmitter(base);
                break;
            case 0x04:
            case 0x0C: {
                // Read even when the ring is full, since the read is what clears the interrupt;
                // the new byte is then dropped and the overrun noted.
                const std::uint8_t byte = inp(base + kData);
                p.Status = static_cast<std::uint8_t>(p.Status & ~status::ReceiveEmpty);
                if ((p.Status & status::ReceiveFull) != 0) {
                    p.Status |= status::ReceiveOverrun;
                } else {
                    Advance(p.ReceiveHead, p.ReceiveSize);
                    p.ReceiveRing[p.ReceiveHead] = byte;
                    if (p.ReceiveHead == p.ReceiveTail)
                        p.Status |= status::ReceiveFull;
                }
                KickTransmitter(base);
                break;
            }
            case 0x02:
                if ((p.Status & status::TransmitEmpty) == 0) {
                    Advance(p.TransmitTail, p.TransmitSize);
                    outp(base + kData, p.TransmitRing[p.TransmitTail]);
                    if (p.TransmitTail == p.TransmitHead)
                        p.Status |= status::TransmitEmpty;
                }
                p.Status = static_cast<std::uint8_t>(p.Status & ~status::TransmitFull);
                [[fallthrough]];
            default:  // 00h, modem status
                inp(base + kModemStatus);
                // Keeps the transmitter interrupt on just while bytes wait. Once it is off, the
                // next UartWriteByte can switch it on and so raise a fresh interrupt.
                if ((p.Status & status::TransmitEmpty) == 0)
                    outp(base + kInterruptEnable, static_cast<std::uint8_t>(inp(base + kInterruptEnable) | kIerTransmit));
                else
                    outp(base + kInterruptEnable, static_cast<std::uint8_t>(inp(base + kInterruptEnable) & ~kIerTransmit));
                break;
            }
        }
        if (!served)
            break;
    }
    // Sent after the loop, because the 8259 holds back this IRQ and those of lower priority until
    // it arrives.
    outp(kPicCommand, kEndOfInterrupt);
}

}  // namespace comm
