// The caller's lines as the host carries them: descriptors, telnet, the settings a sysop gives.
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <memory>
#include <poll.h>
#include <vector>

#include "pc/line.h"
#include <string>
#include <string_view>

namespace host {

// A line the host carries on its descriptors: what the host wait needs besides the bytes.
class Channel : public pc::Line {
public:
    // The host descriptors of the line (for input and output), or -1.
    virtual int Fd() const { return -1; }
    virtual int OutFd() const { return Fd(); }
    // The host wait: the channel adds what it waits for (input while its queue has room,
    // output while some waits, hang-ups always) and gives the count of entries it added;
    // after the wait it is handed those entries back.
    virtual std::size_t AddPollFds(std::vector<pollfd>& fds) { (void)fds; return 0; }
    virtual void PollResult(const pollfd* fds, std::size_t count) { (void)fds, (void)count; }
    // The longest the host wait may last for this line (a modem's DCD has no event), or -1.
    virtual int PollIntervalMs() const { return -1; }
    // Give a terminal its settings back.
    virtual void Restore() {}
    void Close(std::uint32_t drain_ms) override { (void)drain_ms, Flush(), Restore(); }
};

// Telnet on a byte stream: commands filtered out of the input, CR LF and CR NUL folded
// into CR, byte 255 escaped on output.
class TelnetCodec {
public:
    // The negotiation the door opens with: it echoes, suppresses go-ahead, speaks binary.
    static std::string Greeting();
    // Data bytes of `input`; replies to the peer's requests are appended to `replies`.
    std::string Decode(std::string_view input, std::string& replies);
    static std::string Encode(std::string_view output);

private:
    enum class State { Data, Iac, Option, Sub, SubIac, AfterCr };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
};

// Host channels named by VORNEX_COMn: stdio, fd:N, tty:PATH, listen:ADDR:PORT,
// connect:ADDR:PORT, with "+telnet" for telnet on stdio, fd: and connect:.
// Throws std::runtime_error with a message for the sysop when it cannot be set up.
std::unique_ptr<Channel> OpenHostChannel(std::string_view setting, std::string& notice);

}  // namespace host
