// The caller's line: (1) how many write calls an edit-screen paint takes to reach the host,
// (2) what a door costs while it waits with a caller connected and idle, (3) how fast the
// internal driver moves bytes through its rings and the emulated UART. Both drivers where
// it applies. Usage: line-bench [--seconds N] (the idle wait, default 10).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "bench_support.h"
#include "comm/port_driver.h"
#include "comm/uart.h"
#include "door/input.h"
#include "door/output.h"
#include "editor/editor_state.h"
#include "editor/run_state.h"
#include "editor/screens.h"
#include "editor/startup.h"
#include "users/records.h"
#include "pc/machine.h"
#include "screen/console.h"
#include "setup/door_records.h"
#include "host/host.h"
#include "host/linux_drive.h"
#include "host/lines/channel.h"

namespace {

using bench::CpuSeconds;

using Clock = std::chrono::steady_clock;

// A door with a caller on COM1, over a socket pair: fds[0] is the door's end of the line and
// fds[1] the caller's. Construction does all the setup a run needs, so each measurement makes its
// own Door and takes nothing over from the one before.
struct Door {
    explicit Door(bool internal)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            std::exit(1);
        // The machine scope and the run state exist before the caller, settings and door records
        // below are filled in.
        scope = std::make_unique<pc::MachineScope>(pc);
        run = std::make_unique<editor::RunState>(pc);
        std::string notice;
        pc.AttachLine(1, host::OpenHostChannel("fd:" + std::to_string(fds[0]), notice));
        setup::Caller().Local = false;
        setup::Caller().GraphicsLevel = 3;
        setup::Caller().AnsiGraphics = true;
        setup::Caller().TimeLeft = 60;
        setup::Settings().ShowStatusLine = false;
        door::Input().StartTime = door::ClockNow();
        if (internal)
            comm::UseInternalDriver();
        else
            comm::UseFossilDriver();
        comm::OpenPort(1);
        comm::SetBaudRate(38400);
        screen::SetWindow(1, 1, 80, 24);
        // The caller reads and discards everything. Without a reader the socket buffer would fill
        // up and hold back the very writes being measured.
        drain = std::thread([this] {
            char buffer[65536];
            while (read(fds[1], buffer, sizeof buffer) > 0) {
            }
        });
    }
    ~Door()
    {
        // The order matters: the shutdown makes the drain thread's read return 0, which ends its
        // loop, so the join can finish. The descriptor is closed only after that, when no thread
        // reads it any more.
        shutdown(fds[1], SHUT_RDWR);
        pc.AttachLine(1, nullptr);
        drain.join();
        close(fds[1]);
    }
    // A running total, so callers take it before and after and subtract.
    std::uint64_t Writes() { return pc.LineOf(1)->HostWrites(); }
    // Sends Enter from the caller's end after the delay. The detached thread holds a copy of the
    // descriptor, not the Door, so the Door must stay alive until the key is written; both users
    // ensure this by blocking until a key comes.
    void KeyAfter(double seconds)
    {
        std::thread([fd = fds[1], seconds] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            (void)!write(fd, "\r", 1);
        }).detach();
    }

    int fds[2];
    host::LinuxDrive drive;  // the DOS's files are the host's
    host::HostMachine pc;
    // Declared after drive and pc because its initializer uses both; members are built in this
    // order and destroyed in reverse.
    dos::DriveScope files{pc.Dos(), drive};
    std::unique_ptr<pc::MachineScope> scope;
    std::unique_ptr<editor::RunState> run;
    std::thread drain;
};

void EditScreenPaint(bool internal, const std::filesystem::path& folder)
{
    Door door(internal);
    editor::Editor().ProgramVersion = "v0.9";
    door.pc.Proc().SetEnv("RA", folder.string() + "/");
    editor::LocateConfig();
    editor::Editor().CurrentUser = editor::Base().NewUser(0);
    editor::Editor().CurrentUser.Name = "Anna Novak";
    editor::Editor().CurrentUser.Comment = "A user with every field shown";
    // Output left from the setup goes out now, so it is not counted as part of the paint.
    door.pc.FlushLines();
    const std::uint64_t before = door.Writes();
    door.KeyAfter(0.3);
    editor::RunEditScreen();  // paints, then waits for the key
    std::printf("%-9s edit-screen paint: %llu write calls to the host (goal: at most 4)\n",
                internal ? "internal" : "FOSSIL", static_cast<unsigned long long>(door.Writes() - before));
}

void IdleCaller(bool internal, double seconds)
{
    Door door(internal);
    door.KeyAfter(seconds);
    const auto start = Clock::now();
    // CpuSeconds counts the calling thread only, so the drain and key threads stay out of the
    // figure. With 0.05 s used in a wait of 10 s, the share printed is 0.5%.
    const double cpu = CpuSeconds();
    door::DoorReadKey();
    const double used = CpuSeconds() - cpu;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-9s idle caller for %.1f s: cpu %.3f%% of one core (goal: under 1%%)\n",
                internal ? "internal" : "FOSSIL", wall, used / wall * 100);
}

void Throughput()
{
    host::LinuxDrive drive;
    host::HostMachine pc;
    const dos::DriveScope files(pc.Dos(), drive);
    pc::MachineScope scope(pc);
    const editor::RunState run(pc);
    auto channel = std::make_unique<pc::MemoryLine>();
    // The machine takes ownership of the channel; this pointer stays usable while the line is
    // attached.
    pc::MemoryLine* line = channel.get();
    pc.AttachLine(1, std::move(channel));
    comm::UartOpen(1, 2048, 256);
    comm::UartSetLine(1, 115200, 8, 'N', 1);
    constexpr std::size_t kBytes = 8u << 20;
    // Reserved ahead, so that regrowing the buffer is not timed.
    line->sent.reserve(kBytes);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBytes; ++i)
        comm::UartWriteByte(1, static_cast<std::uint8_t>(i));
    // Inside the timed span, so bytes still queued are paid for too. The rate uses what arrived at
    // the line: 8388608 bytes in 2 s would print 4.19 MB/s.
    comm::UartFlushOutput(1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("internal  driver out through ring and UART: %.2f MB/s (%zu bytes; goal: at least 1 MB/s)\n",
                static_cast<double>(line->sent.size()) / seconds / 1e6, line->sent.size());

    // In: the caller sends 1 KB at a time, and the door reads it all before the next.
    const std::string chunk(1024, 'x');
    std::size_t got = 0;
    const auto in_start = Clock::now();
    // 8192 rounds of 1024 bytes; each round ends only when all its bytes have been read back.
    while (got < kBytes) {
        line->Type(chunk);
        std::size_t in_chunk = 0;
        while (in_chunk < chunk.size()) {
            pc.EnableInterrupts();
            while (comm::UartReceiveWaiting(1)) {
                comm::UartReadByte(1);
                ++in_chunk;
            }
        }
        got += in_chunk;
    }
    const double in_seconds = std::chrono::duration<double>(Clock::now() - in_start).count();
    std::printf("internal  driver in through UART and ring: %.2f MB/s (%zu bytes)\n", static_cast<double>(got) / in_seconds / 1e6, got);
    comm::UartCloseAll();
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each result as it is ready, even into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "Usage: line-bench [--seconds N]\n");
            return 2;
        }
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vornex-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // door looks at it.
    std::ofstream(folder / "USERON.BBS", std::ios::binary) << std::string(214, '\0');
    // A CONFIG.RA of a 2.00 base whose system folder is this one: the edit screen asks
    // USERON.BBS there whether the user is on line.
    users::SystemConfig config{};
    config.VersionId = 0x0200;
    config.SetSystemPath(folder.string() + "/");
    std::ofstream(folder / "CONFIG.RA", std::ios::binary).write(reinterpret_cast<const char*>(&config), sizeof config);
    for (const bool internal : {true, false})
        EditScreenPaint(internal, folder);
    // Each driver waits the full time, so the default takes about 20 s here.
    for (const bool internal : {true, false})
        IdleCaller(internal, seconds);
    Throughput();
    std::filesystem::remove_all(folder);
    return 0;
}
