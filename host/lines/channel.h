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

// Host channels named by VORNEX_COMn: stdio, fd:N, tty:PATH, listen:ADDR:PORT,
// connect:ADDR:PORT, with "+telnet" for telnet on stdio, fd: and connect:.
// Throws std::runtime_error with a message for the sysop when it cannot be set up.
std::unique_ptr<Channel> OpenHostChannel(std::string_view setting, std::string& notice);

}  // namespace host
