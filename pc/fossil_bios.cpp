#include "pc/fossil_bios.h"

#include "pc/line.h"
#include "pc/machine.h"

namespace pc {

void FossilBios::Int14(Registers& r)
{
    Line* line = r.DX <= 3 ? machine_.LineOf(r.DX + 1) : nullptr;
    if (line == nullptr)
        return;  // nothing answers for this port
    Port& port = ports_[static_cast<std::size_t>(r.DX)];
    switch (r.AH()) {
    case 0x00:
        SetFormat(*line, port, r);
        break;
    case 0x01:
        Transmit(*line, port, r);
        break;
    case 0x02:
        Receive(*line, port, r);
        break;
    case 0x03:
        Status(*line, port, r);
        break;
    case 0x04:
        r.AX = 0x1954;
        r.BX = 0x051B;  // revision 5, highest function 1Bh
        port.Active = true;
        line->SetDtr(true);
        break;
    case 0x05:
        port.Active = false;
        break;
    case 0x08:
        FlushOutput(*line);
        break;
    default:
        break;
    }
}

void FossilBios::SetFormat(Line& line, Port& port, Registers& r)
{
    // Bits 7-5 the speed, 4-3 the parity, 2 the stop bits, 1-0 the word length.
    static constexpr std::uint32_t kSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
    static constexpr char kParity[4] = {'N', 'O', 'N', 'E'};
    const std::uint8_t code = r.AL();
    line.SetLineFormat(kSpeeds[code >> 5], (code & 0x03) + 5, kParity[(code >> 3) & 0x03], (code & 0x04) != 0 ? 2 : 1);
    Status(line, port, r);
}

void FossilBios::Transmit(Line& line, Port& port, Registers& r)
{
    // Waits for room while the caller is there.
    while (line.Backlog() >= kLineOutputLimit && line.Carrier())
        WaitTurn();
    const std::uint8_t byte = r.AL();
    line.Write(&byte, 1);
    Status(line, port, r);
}

void FossilBios::Receive(Line& line, Port& port, Registers& r)
{
    Fill(line, port);
    while (port.Input.empty() && line.Carrier()) {
        WaitTurn();
        Fill(line, port);
    }
    if (port.Input.empty()) {
        r.AX = 0x8000;  // timed out: the line is gone
        return;
    }
    r.SetAL(port.Input.front());
    r.SetAH(0);
    port.Input.pop_front();
    ++port.Received;
}

void FossilBios::Status(Line& line, Port& port, Registers& r)
{
    Fill(line, port);
    std::uint8_t ah = 0;
    if (line.Backlog() < kLineOutputLimit)
        ah |= 0x60;  // room for output: transmitter holding register and shift register empty
    if (!port.Input.empty())
        ah |= 0x01;
    std::uint8_t al = 0x08;
    if (line.Carrier())
        al |= 0x80;
    r.SetAH(ah);
    r.SetAL(al);
}

void FossilBios::FlushOutput(Line& line)
{
    // Returns when everything queued has left, or the caller is gone.
    for (line.Flush(); line.Backlog() > 0 && line.Carrier(); line.Flush())
        WaitTurn();
}

void FossilBios::Fill(Line& line, Port& port)
{
    if (!port.Input.empty())
        return;
    std::uint8_t buffer[512];
    const std::size_t n = line.Read(buffer, sizeof buffer);
    port.Input.insert(port.Input.end(), buffer, buffer + n);
}

void FossilBios::WaitTurn()
{
    machine_.WaitForEvents(machine_.Time().IsVirtual() ? 1 : 1000);
    machine_.Idle();
}

}  // namespace pc
