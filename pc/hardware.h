// The emulated PC's I/O hardware: the port bus, the master 8259 interrupt controller and
// the 8250/16450 UARTs of the four COM ports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pc/line.h"

namespace pc {

// Port input and output. An unhandled read gives FFh, as an empty ISA bus does.
class PortBus {
public:
    virtual ~PortBus() = default;
    virtual std::uint8_t In(std::uint16_t port) = 0;
    virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

// A bus on which devices claim port ranges for as long as their handle lives.
class DeviceBus final : public PortBus {
public:
    using ReadFn = std::function<std::uint8_t(std::uint16_t offset)>;
    using WriteFn = std::function<void(std::uint16_t offset, std::uint8_t value)>;

    class Claim {
    public:
        Claim() = default;
        Claim(DeviceBus* bus, std::size_t id) : bus_(bus), id_(id) {}
        Claim(Claim&& other) noexcept : bus_(other.bus_), id_(other.id_) { other.bus_ = nullptr; }
        Claim& operator=(Claim&& other) noexcept;
        ~Claim();

    private:
        DeviceBus* bus_ = nullptr;
        std::size_t id_ = 0;
    };

    Claim Install(std::uint16_t base, std::uint16_t count, ReadFn read, WriteFn write);
    std::uint8_t In(std::uint16_t port) override;
    void Out(std::uint16_t port, std::uint8_t value) override;

private:
    struct Range {
        std::size_t Id;
        std::uint16_t Base, Count;
        ReadFn Read;
        WriteFn Write;
    };
    void Remove(std::size_t id);
    std::vector<Range> ranges_;
    std::size_t next_id_ = 1;
};

// The master 8259: mask register at 21h, end of interrupt at 20h, IRQ n on vector n + 8.
class Pic8259 {
public:
    explicit Pic8259(DeviceBus& bus);
    // A device's interrupt line; devices on one IRQ are wired together (`source` 0-7).
    void SetLine(int irq, bool raised, int source = 0);
    // The highest-priority IRQ that may be delivered now, or -1.
    int PendingIrq() const;
    // The processor takes the interrupt: in service until the end of interrupt.
    void Acknowledge(int irq);
    std::uint8_t Mask() const { return mask_; }
    std::uint8_t InService() const { return in_service_; }

private:
    std::array<std::uint8_t, 8> sources_{};  // by IRQ, a bit per device that raises it
    std::uint8_t lines_ = 0;
    std::uint8_t mask_ = 0xB8;  // timer, keyboard, cascade and floppy on; COM ports masked
    std::uint8_t in_service_ = 0;
    DeviceBus::Claim command_, data_;
};

// An 8250/16450 UART. Bus side: the registers, with the interrupt identification worked
// out in one place. Line side: a channel, or none (no cable: no carrier, bytes go nowhere).
class Uart8250 {
public:
    Uart8250(DeviceBus& bus, Pic8259& pic, std::uint16_t base, int irq, int source);

    void AttachLine(Line* line) { channel_ = line; }
    // An idle point: a received byte enters the receive buffer when it is free, the
    // carrier is sampled, and the interrupt line follows.
    void Service();
    // As a 16550 whose FIFOs another program left on: IIR bits 7-6 read 11b until a
    // write to the FIFO control register turns them off.
    void LeaveFifosOn() { fifo_enabled_ = true; }

    std::uint16_t Base() const { return base_; }
    std::uint8_t Ier() const { return ier_; }
    std::uint8_t Lcr() const { return lcr_; }
    std::uint8_t Mcr() const { return mcr_; }
    std::uint16_t Divisor() const { return divisor_; }
    std::uint64_t BytesSent() const { return bytes_sent_; }
    // A driver has programmed the UART to work the line (interrupts or OUT2 on).
    bool Programmed() const { return ier_ != 0 || (mcr_ & kMcrOut2) != 0; }

    // Register bits (8250 datasheet names).
    static constexpr std::uint8_t kIerReceived = 0x01, kIerTransmit = 0x02, kIerLineStatus = 0x04, kIerModem = 0x08;
    static constexpr std::uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40;
    static constexpr std::uint8_t kMsrDcd = 0x80, kMsrDeltaDcd = 0x08, kMsrDsr = 0x20, kMsrCts = 0x10;
    static constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
    static constexpr std::uint8_t kLcrDlab = 0x80;

private:
    std::uint8_t Read(std::uint16_t offset);
    void Write(std::uint16_t offset, std::uint8_t value);
    std::uint8_t ReadIir();
    std::uint8_t ReadMsr();
    // The pending interrupt by priority: line status, received data, transmitter, modem.
    std::uint8_t ComputeIdentification() const;
    void ComputeInterrupts();
    void SampleModem();
    void ReportLineFormat();

    Pic8259& pic_;
    std::uint16_t base_;
    int irq_;
    int source_;
    Line* channel_ = nullptr;
    DeviceBus::Claim claim_;

    std::uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, lsr_ = kLsrThre | kLsrTemt, msr_ = 0, scr_ = 0;
    std::uint16_t divisor_ = 12;
    bool thre_pending_ = false;  // the transmitter interrupt is waiting to be identified
    bool fifo_enabled_ = false;
    std::uint64_t bytes_sent_ = 0;
    std::uint32_t reported_speed_ = 0;
    std::uint8_t reported_format_ = 0xFF;
    std::array<std::uint8_t, 512> in_buffer_{};
    std::size_t in_start_ = 0, in_end_ = 0;
};

}  // namespace pc
