#include "pc/fossil_bios.h"

#include "pc/line.h"
#include "pc/machine.h"

namespace pc {

void FossilBios::Int14(Registers& r)
{
    const int com = r.DX + 1;
    Line* channel = machine_.LineOf(com);
    if (r.DX > 3 || channel == nullptr)
        return;  // nothing answers for this port
    Port& port = ports_[static_cast<std::size_t>(r.DX)];
    const auto fill = [&] {
        if (port.Input.empty()) {
            std::uint8_t buffer[512];
            const std::size_t n = channel->Read(buffer, sizeof buffer);
            port.Input.insert(port.Input.end(), buffer, buffer + n);
        }
    };
    const auto status = [&] {
        fill();
        std::uint8_t ah = 0;
        if (channel->Backlog() < kLineOutputLimit)
            ah |= 0x60;  // room for output: transmitter holding register and shift register empty
        if (!port.Input.empty())
            ah |= 0x01;
        std::uint8_t al = 0x08;
        if (channel->Carrier())
            al |= 0x80;
        r.SetAH(ah);
        r.SetAL(al);
    };
    // The waiting calls: the line is watched, signals are acted on, time goes on.
    const auto wait = [&] {
        machine_.WaitForEvents(machine_.Time().IsVirtual() ? 1 : 1000);
        machine_.Idle();
    };
    switch (r.AH()) {
    case 0x00: {
        // Bits 7-5 the speed, 4-3 the parity, 2 the stop bits, 1-0 the word length.
        static constexpr std::uint32_t kSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
        static constexpr char kParity[4] = {'N', 'O', 'N', 'E'};
        const std::uint8_t code = r.AL();
        channel->SetLineFormat(kSpeeds[code >> 5], (code & 0x03) + 5, kParity[(code >> 3) & 0x03], (code & 0x04) != 0 ? 2 : 1);
        status();
        break;
    }
    case 0x01: {
        // Transmit, waiting for room.
        while (channel->Backlog() >= kLineOutputLimit && channel->Carrier())
            wait();
        const std::uint8_t byte = r.AL();
        channel->Write(&byte, 1);
        status();
        break;
    }
    case 0x02:
        fill();
        while (port.Input.empty() && channel->Carrier()) {
            wait();
            fill();
        }
        if (port.Input.empty()) {
            r.AX = 0x8000;  // timed out: the line is gone
        } else {
            r.SetAL(port.Input.front());
            r.SetAH(0);
            port.Input.pop_front();
            ++port.Received;
        }
        break;
    case 0x03:
        status();
        break;
    case 0x04:
        r.AX = 0x1954;
        r.BX = 0x051B;  // revision 5, highest function 1Bh
        port.Active = true;
        channel->SetDtr(true);
        break;
    case 0x05:
        port.Active = false;
        break;
    case 0x08:
        // Flush: returns when everything queued has left.
        for (channel->Flush(); channel->Backlog() > 0 && channel->Carrier(); channel->Flush())
            wait();
        break;
    default:
        break;
    }
}

}  // namespace pc
