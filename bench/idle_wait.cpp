// What a door costs while it waits for a key, and how soon a key that arrives is returned.
// A door waits in DoorReadKey for `--seconds` (default 10) with the key coming from
// (1) the local keyboard and (2) the caller's line, each a pipe written by another thread.
// The status line is on, as a door's is by default: with the local keyboard its clock is
// seen and painted each second (on a terminal that paints nowhere), and its cost is in.
// Prints the processor time used (user + system) as a share of one core, how often the
// clock was painted, and the latency from the key's arrival to DoorReadKey's return (the
// door pauses 20 ms after every key).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "bench_support.h"
#include "comm/port_driver.h"
#include "door/input.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "editor/run_state.h"
#include "pc/machine.h"
#include "screen/console.h"
#include "setup/door_records.h"
#include "host/host.h"
#include "host/terminal.h"

namespace {

using bench::CpuSeconds;

using Clock = std::chrono::steady_clock;

// A host terminal whose keys come from a pipe and which paints nowhere.
class PipeTerminal final : public host::HostTerminal {
public:
    PipeTerminal(int fd, int& paints) : fd_(fd), paints_(paints) {}
    void Render(const pc::Vga&) override { ++paints_; }
    void ReadKeys(std::vector<pc::TermKey>& keys) override
    {
        char buffer[64];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i)
            keys.push_back({pc::TermKey::Char, static_cast<std::uint8_t>(buffer[i])});
    }
    int InputFd() const override { return fd_; }
    bool NeedsRepaint() const override { return false; }
    void Beep() override {}
    void Suspend() override {}
    void Resume() override {}

private:
    int fd_;
    int& paints_;
};

// A caller's line on a pipe.
class PipePort final : public comm::SerialDriver {
public:
    explicit PipePort(int fd) : fd_(fd) {}
    bool Open(std::uint16_t, std::uint16_t, std::uint16_t) override { return true; }
    void SetBaudRate(std::uint32_t) override {}
    void SendByte(std::uint8_t) override {}
    std::uint8_t ReceiveByte() override
    {
        Fill();
        if (!has_) return 0;
        has_ = false;
        return byte_;
    }
    bool ByteAvailable() override
    {
        Fill();
        return has_;
    }
    bool CarrierPresent() override { return true; }
    void FlushOutput() override {}
    void Close() override {}

private:
    void Fill()
    {
        if (!has_ && read(fd_, &byte_, 1) == 1)
            has_ = true;
    }
    int fd_;
    std::uint8_t byte_ = 0;
    bool has_ = false;
};

struct Figures {
    double cpu_share;
    double latency_ms;
    int paints;  // of the local screen, the clock's among them
};

Figures Measure(bool remote, double seconds)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);

    host::HostMachine pc;
    pc::MachineScope scope(pc);
    const editor::RunState run(pc);
    setup::Caller().TimeLeft = 60;
    door::Input().StartTime = door::ClockNow();
    door::InputHooks().UpdateStatusLine = door::UpdateStatusLine;
    int paints = 0;
    PipePort port(fds[0]);
    if (remote) {
        setup::Caller().Local = false;
        comm::PortDriver().InternalDriver = &port;
        comm::OpenPort(1);
        pc.Linux().AddWaitFd(fds[0]);
        pc.Linux().AttachTerminal(nullptr);
    } else {
        setup::Caller().Local = true;
        pc.Linux().AttachTerminal(std::make_unique<PipeTerminal>(fds[0], paints));
    }

    std::atomic<Clock::time_point::rep> sent_at{0};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        sent_at = Clock::now().time_since_epoch().count();
        const char key = 'k';
        if (write(fds[1], &key, 1) != 1)
            std::perror("write");
    });

    const auto start = Clock::now();
    const double cpu_start = CpuSeconds();
    const std::uint8_t key = door::DoorReadKey();
    const auto returned = Clock::now();
    const double cpu_used = CpuSeconds() - cpu_start;
    writer.join();
    close(fds[0]);
    close(fds[1]);
    if (key != 'k')
        std::fprintf(stderr, "unexpected key %d\n", key);

    const double wall = std::chrono::duration<double>(returned - start).count();
    const auto latency = returned.time_since_epoch().count() - sent_at.load();
    return {cpu_used / wall, std::chrono::duration<double, std::milli>(Clock::duration(latency)).count(), paints};
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "Usage: idle-wait [--seconds N]\n");
            return 2;
        }
    }
    std::printf("door waiting %.1f s for one key (goal: under 1%% of a core, key back within 25 ms)\n", seconds);
    for (const bool remote : {false, true}) {
        const Figures f = Measure(remote, seconds);
        const std::string clock =
            remote ? std::string("clock not seen") : "local screen painted " + std::to_string(f.paints) + " times (the clock each second)";
        std::printf("%-16s cpu %.3f%% of one core   key returned %.2f ms after it arrived   %s\n",
                    remote ? "caller's line:" : "local keyboard:", f.cpu_share * 100, f.latency_ms, clock.c_str());
    }
    return 0;
}
