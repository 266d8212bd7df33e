// The test machine of the door layer: the emulated PC with its test clock and scripted
// local keys, a scripted caller on the port, and the caller's terminal rendered by libvterm
// so the caller's screen can be compared with the local screen cell by cell.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comm/port_driver.h"
#include "fixture.h"

namespace vtest {

// A port whose sent bytes are recorded and whose received bytes come from a script,
// each at a moment of the test clock.
class ScriptedPort final : public comm::SerialDriver {
public:
    explicit ScriptedPort(pc::Clock& clock) : clock_(clock) {}

    bool Open(std::uint16_t port, std::uint16_t, std::uint16_t) override;
    void SetBaudRate(std::uint32_t bits_per_second) override { baud = bits_per_second; }
    void SendByte(std::uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
    std::uint8_t ReceiveByte() override;
    bool ByteAvailable() override;
    bool CarrierPresent() override;
    void FlushOutput() override { ++flushes; }
    void Close() override { open = false; }

    // The caller types these bytes `delay_ms` after the previous scripted ones (or now).
    void Type(std::string_view bytes, std::uint64_t delay_ms = 0);
    // Runs `check` once the caller has typed everything scripted before it (and the door
    // looks at the line again): a test's look at the screens half-way through a dialogue.
    void Then(std::function<void()> check, std::uint64_t delay_ms = 1);
    // Carrier drops at that moment.
    void DropCarrierAfter(std::uint64_t delay_ms);
    // Virtual time after the last scripted event at which a waiting door is stopped.
    std::uint64_t give_up_after_ms = 2 * 60 * 1000;
    std::size_t Remaining() const { return incoming_.size(); }

    std::string sent;
    bool open = false;
    std::uint16_t opened_port = 0;
    std::uint32_t baud = 0;
    int flushes = 0;

private:
    struct Arrival {
        std::uint64_t at_ms;
        std::uint8_t byte;
        std::function<void()> check;  // instead of a byte
    };
    void RunDueChecks();
    std::uint64_t LastEventMs() const;

    pc::Clock& clock_;
    std::deque<Arrival> incoming_;
    std::uint64_t script_end_ms_ = 0;
    std::uint64_t carrier_drop_ms_ = UINT64_MAX;
};

struct CallerCell {
    std::uint32_t Char = ' ';
    int Foreground = 7;  // as a PC colour, 0-15
    int Background = 0;  // 0-7
};

// The caller's ANSI terminal, 80 by 24, as libvterm renders the bytes the door sent.
// Like the BBS terminals it stands for, it shows the PC character set and clears the
// screen on a form feed. As a plain UTF-8 terminal (pc_terminal false) it renders what
// the program writes to a host terminal.
class CallerScreen {
public:
    explicit CallerScreen(int rows = 24, int columns = 80, bool pc_terminal = true);
    ~CallerScreen();
    CallerScreen(const CallerScreen&) = delete;
    CallerScreen& operator=(const CallerScreen&) = delete;

    void Feed(std::string_view bytes);
    CallerCell At(int column, int row) const;  // both from 1
    std::string Row(int row) const;
    int CursorColumn() const;
    int CursorRow() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The door on the test machine with a caller on the line (ANSI, not local), the console
// window at rows 1 to 24 above the status row.
struct DoorFixture : PcFixture {
    DoorFixture();

    // Feed what the door sent since the last call to the caller's screen.
    void SyncCaller();
    // Cells where the caller's screen and the local screen differ, rows 1 to 24;
    // empty when they are equal in characters and colours.
    std::vector<std::string> ScreenDifferences();
    void PressLocal(std::string_view keys) { pc.Keyboard().PushText(keys); }

    ScriptedPort port;
    CallerScreen caller;
    std::size_t fed_ = 0;
};

}  // namespace vtest
