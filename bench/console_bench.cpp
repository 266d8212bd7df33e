// What the console costs the door: write calls of a full repaint to an attached console,
// and a console that never reads while the door repaints 2,000 times (the door must not
// slow down; the console gets the newest screen once it reads).
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/console/console_server.h"
#include "pc/machine.h"
#include "host/host.h"

namespace {

void FillScreen(pc::Vga& video, char ch)
{
    for (int row = 0; row < video.Rows(); ++row)
        for (int column = 0; column < pc::Vga::kColumns; ++column)
            video.Put(column, row, static_cast<std::uint8_t>(ch + (row + column) % 26), 0x1E);
}

}  // namespace

int main()
{
    const std::string path = "/tmp/vornex-console-bench-" + std::to_string(getpid()) + ".sock";
    host::HostMachine pc;
    pc::MachineScope scope(pc);
    std::string error;
    auto server = host::ConsoleServer::Open(path, error);
    if (!server) {
        std::fprintf(stderr, "console: %s\n", error.c_str());
        return 1;
    }
    const host::ConsoleServer* console = server.get();
    pc.Linux().AttachConsole(std::move(server));
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    pc.WaitForEvents(100);  // the door takes the new console
    char buffer[65536];
    (void)!read(client, buffer, sizeof buffer);

    for (const int rows : {25, 50}) {
        if (rows == 50) {
            pc::Registers r;
            r.AX = 0x1112;
            pc.Intr(0x10, r);
        }
        FillScreen(pc.Video(), 'A');
        const std::uint64_t before = console->Writes();
        pc.FlushScreen();
        std::printf("console full repaint of 80 x %d: %llu write calls (goal: at most 4)\n", rows,
                    static_cast<unsigned long long>(console->Writes() - before));
        for (ssize_t n = read(client, buffer, sizeof buffer); n == static_cast<ssize_t>(sizeof buffer);)
            n = read(client, buffer, sizeof buffer);
    }

    // A console that stalls: 2,000 repaints, nothing read.
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t before = console->Writes();
    for (int i = 0; i < 2000; ++i) {
        FillScreen(pc.Video(), static_cast<char>('A' + i % 26));
        pc.FlushScreen();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("stalled console, 2000 repaints: %.3f ms each, %llu write calls in all (the rest skipped)\n", ms / 2000,
                static_cast<unsigned long long>(console->Writes() - before));
    close(client);
    return 0;
}
