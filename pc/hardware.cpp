// The emulated 8259 and 8250 follow their datasheets: Intel 8259A (master, fully nested,
// non-specific EOI) and National Semiconductor INS8250/NS16450.
#include "pc/hardware.h"

#include <algorithm>

namespace pc {

DeviceBus::Claim& DeviceBus::Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        if (bus_ != nullptr)
            bus_->Remove(id_);
        bus_ = other.bus_;
        id_ = other.id_;
        other.bus_ = nullptr;
    }
    return *this;
}

DeviceBus::Claim::~Claim()
{
    if (bus_ != nullptr)
        bus_->Remove(id_);
}

DeviceBus::Claim DeviceBus::Install(std::uint16_t base, std::uint16_t count, ReadFn read, WriteFn write)
{
    const std::size_t id = next_id_++;
    ranges_.push_back({id, base, count, std::move(read), std::move(write)});
    return Claim(this, id);
}

void DeviceBus::Remove(std::size_t id)
{
    ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(), [id](const Range& r) { return r.Id == id; }), ranges_.end());
}

std::uint8_t DeviceBus::In(std::uint16_t port)
{
    for (const Range& r : ranges_)
        if (port >= r.Base && port < r.Base + r.Count)
            return r.Read ? r.Read(static_cast<std::uint16_t>(port - r.Base)) : 0xFF;
    return 0xFF;
}

void DeviceBus::Out(std::uint16_t port, std::uint8_t value)
{
    for (const Range& r : ranges_) {
        if (port >= r.Base && port < r.Base + r.Count) {
            if (r.Write)
                r.Write(static_cast<std::uint16_t>(port - r.Base), value);
            return;
        }
    }
}

Pic8259::Pic8259(DeviceBus& bus)
{
    command_ = bus.Install(0x20, 1, [](std::uint16_t) -> std::uint8_t { return 0; },
                           [this](std::uint16_t, std::uint8_t value) {
                               // OCW2 non-specific EOI: the highest-priority IRQ in service ends.
                               if ((value & 0xE0) == 0x20) {
                                   for (int irq = 0; irq < 8; ++irq) {
                                       if ((in_service_ >> irq & 1) != 0) {
                                           in_service_ = static_cast<std::uint8_t>(in_service_ & ~(1 << irq));
                                           break;
                                       }
                                   }
                               }
                           });
    data_ = bus.Install(0x21, 1, [this](std::uint16_t) { return mask_; },
                        [this](std::uint16_t, std::uint8_t value) { mask_ = value; });
}

void Pic8259::SetLine(int irq, bool raised, int source)
{
    std::uint8_t& wired = sources_[static_cast<std::size_t>(irq)];
    if (raised)
        wired = static_cast<std::uint8_t>(wired | (1 << source));
    else
        wired = static_cast<std::uint8_t>(wired & ~(1 << source));
    if (wired != 0)
        lines_ = static_cast<std::uint8_t>(lines_ | (1 << irq));
    else
        lines_ = static_cast<std::uint8_t>(lines_ & ~(1 << irq));
}

int Pic8259::PendingIrq() const
{
    const std::uint8_t requests = static_cast<std::uint8_t>(lines_ & ~mask_);
    for (int irq = 0; irq < 8; ++irq) {
        if ((in_service_ >> irq & 1) != 0)
            return -1;  // fully nested: nothing of lower priority while this one is served
        if ((requests >> irq & 1) != 0)
            return irq;
    }
    return -1;
}

void Pic8259::Acknowledge(int irq) { in_service_ = static_cast<std::uint8_t>(in_service_ | (1 << irq)); }

Uart8250::Uart8250(DeviceBus& bus, Pic8259& pic, std::uint16_t base, int irq, int source)
    : pic_(pic), base_(base), irq_(irq), source_(source)
{
    claim_ = bus.Install(base, 8, [this](std::uint16_t offset) { return Read(offset); },
                         [this](std::uint16_t offset, std::uint8_t value) { Write(offset, value); });
    SampleModem();
    msr_ = static_cast<std::uint8_t>(msr_ & 0xF0);
}

void Uart8250::SampleModem()
{
    const bool carrier = channel_ != nullptr && channel_->Carrier();
    std::uint8_t lines = channel_ != nullptr ? static_cast<std::uint8_t>(kMsrDsr | kMsrCts) : 0;
    if (carrier)
        lines = static_cast<std::uint8_t>(lines | kMsrDcd);
    if ((lines & kMsrDcd) != (msr_ & kMsrDcd))
        msr_ = static_cast<std::uint8_t>(msr_ | kMsrDeltaDcd);
    msr_ = static_cast<std::uint8_t>((msr_ & 0x0F) | lines);
}

void Uart8250::Service()
{
    // A UART that no driver has programmed leaves the line to the FOSSIL driver.
    const bool receiving = ier_ != 0 || (mcr_ & kMcrOut2) != 0;
    if (channel_ != nullptr && receiving && (lsr_ & kLsrDataReady) == 0) {
        if (in_start_ == in_end_) {
            in_start_ = 0;
            in_end_ = channel_->Read(in_buffer_.data(), in_buffer_.size());
        }
        if (in_start_ < in_end_) {
            rbr_ = in_buffer_[in_start_++];
            lsr_ = static_cast<std::uint8_t>(lsr_ | kLsrDataReady);
        }
    }
    // The holding register empties again once the line has taken the output it held.
    if ((lsr_ & kLsrThre) == 0 && (channel_ == nullptr || channel_->Backlog() < kLineOutputLimit)) {
        lsr_ = static_cast<std::uint8_t>(lsr_ | kLsrThre | kLsrTemt);
        thre_pending_ = true;
    }
    SampleModem();
    ComputeInterrupts();
}

void Uart8250::ReportLineFormat()
{
    // The divisor and the line-control register together are the line's speed and framing.
    if (channel_ == nullptr || divisor_ == 0)
        return;
    const std::uint32_t speed = 115200u / divisor_;
    const std::uint8_t format = static_cast<std::uint8_t>(lcr_ & 0x3F);
    if (speed == reported_speed_ && format == reported_format_)
        return;
    reported_speed_ = speed;
    reported_format_ = format;
    static constexpr char kParity[8] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};
    channel_->SetLineFormat(speed, (format & 0x03) + 5, kParity[(format >> 3) & 0x07], (format & 0x04) != 0 ? 2 : 1);
}

std::uint8_t Uart8250::ComputeIdentification() const
{
    if ((ier_ & kIerLineStatus) != 0 && (lsr_ & 0x1E) != 0)
        return 0x06;
    if ((ier_ & kIerReceived) != 0 && (lsr_ & kLsrDataReady) != 0)
        return 0x04;
    if ((ier_ & kIerTransmit) != 0 && thre_pending_)
        return 0x02;
    if ((ier_ & kIerModem) != 0 && (msr_ & 0x0F) != 0)
        return 0x00;
    return 0x01;
}

void Uart8250::ComputeInterrupts()
{
    // OUT2 gates the UART's interrupt onto the bus on a PC.
    pic_.SetLine(irq_, (mcr_ & kMcrOut2) != 0 && (ComputeIdentification() & 0x01) == 0, source_);
}

std::uint8_t Uart8250::ReadIir()
{
    const std::uint8_t id = ComputeIdentification();
    if (id == 0x02)
        thre_pending_ = false;  // reading the IIR clears a transmitter interrupt it reports
    ComputeInterrupts();
    return static_cast<std::uint8_t>(id | (fifo_enabled_ ? 0xC0 : 0x00));
}

std::uint8_t Uart8250::ReadMsr()
{
    SampleModem();
    const std::uint8_t value = msr_;
    msr_ = static_cast<std::uint8_t>(msr_ & 0xF0);
    ComputeInterrupts();
    return value;
}

std::uint8_t Uart8250::Read(std::uint16_t offset)
{
    const bool dlab = (lcr_ & kLcrDlab) != 0;
    switch (offset) {
    case 0:
        if (dlab)
            return static_cast<std::uint8_t>(divisor_ & 0xFF);
        {
            const std::uint8_t byte = rbr_;
            lsr_ = static_cast<std::uint8_t>(lsr_ & ~kLsrDataReady);
            if (in_start_ < in_end_) {  // the next byte already on the line enters at once
                rbr_ = in_buffer_[in_start_++];
                lsr_ = static_cast<std::uint8_t>(lsr_ | kLsrDataReady);
            }
            ComputeInterrupts();
            return byte;
        }
    case 1:
        return dlab ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case 2:
        return ReadIir();
    case 3:
        return lcr_;
    case 4:
        return mcr_;
    case 5: {
        const std::uint8_t value = lsr_;
        lsr_ = static_cast<std::uint8_t>(lsr_ & ~0x1E);  // error bits clear on read
        ComputeInterrupts();
        return value;
    }
    case 6:
        return ReadMsr();
    default:
        return scr_;
    }
}

void Uart8250::Write(std::uint16_t offset, std::uint8_t value)
{
    const bool dlab = (lcr_ & kLcrDlab) != 0;
    switch (offset) {
    case 0:
        if (dlab) {
            divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
            return;
        }
        // The byte goes onto the line at once and the holding register is free again,
        // unless the line is still full with earlier output: then it stays busy until
        // the caller takes some.
        if ((lsr_ & kLsrThre) == 0)
            break;  // a byte written into a full holding register is lost, as on the chip
        if (channel_ != nullptr)
            channel_->Write(&value, 1);
        ++bytes_sent_;
        if (channel_ != nullptr && channel_->Backlog() >= kLineOutputLimit) {
            lsr_ = static_cast<std::uint8_t>(lsr_ & ~(kLsrThre | kLsrTemt));
            thre_pending_ = false;
        } else {
            thre_pending_ = true;
        }
        break;
    case 1:
        if (dlab) {
            divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
            return;
        }
        // Enabling the transmitter interrupt with the holding register empty raises it.
        if ((value & kIerTransmit) != 0 && (ier_ & kIerTransmit) == 0 && (lsr_ & kLsrThre) != 0)
            thre_pending_ = true;
        ier_ = static_cast<std::uint8_t>(value & 0x0F);
        break;
    case 2:
        fifo_enabled_ = (value & 0x01) != 0 && fifo_enabled_;  // FCR: FIFOs off unless kept on
        break;
    case 3: {
        lcr_ = value;
        if ((value & kLcrDlab) == 0)
            ReportLineFormat();
        break;
    }
    case 4: {
        const bool dtr_was = (mcr_ & kMcrDtr) != 0;
        mcr_ = static_cast<std::uint8_t>(value & 0x1F);
        if (channel_ != nullptr && dtr_was != ((mcr_ & kMcrDtr) != 0))
            channel_->SetDtr((mcr_ & kMcrDtr) != 0);
        break;
    }
    case 7:
        scr_ = value;
        break;
    default:
        break;
    }
    ComputeInterrupts();
}

}  // namespace pc
