// The door on the emulated hardware with a line behind COM1: start-up and exit with the
// internal driver, what the caller's bytes can and cannot do, hang-up signals, telnet.
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "comm/port_driver.h"
#include "door/chat.h"
#include "door/input.h"
#include "door/startup.h"
#include "door/sysop_keys.h"
#include "fixture.h"
#include "host/lines/channel.h"
#include "host/lines/line_setting.h"
#include "host/lines/telnet_codec.h"
#include "setup/door_records.h"
#include "host/host.h"
#include "host/signals.h"
#include "host/terminal.h"

namespace {

struct LineTest : ::testing::Test, vtest::PcFixture {
    LineTest()
    {
        // The channel's ownership moves to AttachLine, so the plain pointer is taken first; it is
        // good only while COM1 keeps this line.
        auto channel = std::make_unique<pc::MemoryLine>();
        line = channel.get();
        pc.AttachLine(1, std::move(channel));
        std::vector<std::string> lines(20);
        lines[0] = "COM1:";
        lines[4] = "19200";
        lines[9] = "Carol Caller";
        lines[18] = "30";
        lines[19] = "GR";
        std::string text;
        for (const auto& l : lines)
            text += l + "\r\n";
        dir.Write("DOOR.SYS", text);
    }
    int Run(const std::function<void()>& body)
    {
        // A halt is the program's exit, thrown as an exception. Since 0 is a possible exit code,
        // -1 stands for a body that returned without halting.
        try {
            body();
        } catch (const dos::Halt& halt) {
            return halt.ExitCode;
        }
        return -1;
    }
    pc::MemoryLine* line;
};

TEST_F(LineTest, TheExitHandlerGivesTheHardwareBack)
{
    // COM1 uses IRQ 4, which arrives as interrupt 0x0C (8 + 4) and is bit 4, 0x10, of the
    // controller's mask, where a clear bit lets it through.
    const auto vector = pc.GetVectorAddress(0x0C);
    const std::uint8_t mask = pc.Pic().Mask();
    dir.Write("door.ctl", "BBSTYPE DOORSYS\r\nINTERNAL\r\nLOCKBAUD 115200\r\n");
    ASSERT_EQ(Run([] { door::DoorInit("door.ctl"); }), -1);
    EXPECT_FALSE(setup::Caller().Local);
    EXPECT_NE(pc.GetVectorAddress(0x0C), vector);
    EXPECT_EQ(pc.Pic().Mask() & 0x10, 0);
    // The divisor is 115200 over the speed, so 1 shows that LOCKBAUD won over the 19200 of
    // DOOR.SYS, which would give 6.
    EXPECT_EQ(pc.Com(1).Divisor(), 1);  // 115200, kept whole
    // Bits 0, 2 and 3: received data, line status and modem status. Bit 1, transmitter empty, may
    // change with the output and is not checked.
    EXPECT_EQ(pc.Com(1).Ier() & 0x0D, 0x0D);
    door::DoorExitHandler();
    EXPECT_EQ(pc.GetVectorAddress(0x0C), vector);
    EXPECT_EQ(pc.Pic().Mask(), mask);
    EXPECT_EQ(pc.Com(1).Ier(), 0x00);
    EXPECT_NE(line->sent.find("Vornex door layer"), std::string::npos);  // flushed before the close
}

TEST_F(LineTest, TheCallerCannotReachTheSysopsKeys)
{
    // Static, so the captureless lambda below can reach it; a repeated run in one process needs
    // the reset.
    static int hot_keys_run;
    hot_keys_run = 0;
    dir.Write("door.ctl", "BBSTYPE DOORSYS\r\n");
    ASSERT_EQ(Run([] { door::DoorInit("door.ctl"); }), -1);
    for (auto& key : door::Sysop().SysopKeyTable)
        if (key.Procedure != nullptr)
            key.Procedure = [] { ++hot_keys_run; };
    std::string attempts;
    // On a PC keyboard a zero byte announces an extended key and the next byte is its scan code;
    // all 256 are tried.
    for (int scan = 0; scan < 256; ++scan) {
        attempts += '\0';
        attempts += static_cast<char>(scan);
    }
    // Terminal sequences for Home, F11, Alt-C, Alt-D, F1 and Alt-Right. The literal is split
    // before c and d because both are hex digits and would join the \x1B escape.
    attempts += "\x1B[H\x1B[23~\x1B" "c\x1B" "d\x1BOP\x1B[1;3C";
    attempts += "z";
    line->Type(attempts);
    int keys = 0;
    while (door::DoorReadKey() != 'z')
        ++keys;
    EXPECT_EQ(hot_keys_run, 0);
    EXPECT_EQ(door::Input().TimeAdjustment, 0);  // 0 then 72 from the caller is no up arrow
    EXPECT_GT(keys, 100);
}

TEST_F(LineTest, AHangUpSignalIsALostCarrier)
{
    dir.Write("door.ctl", "BBSTYPE DOORSYS\r\n");
    ASSERT_EQ(Run([] { door::DoorInit("door.ctl"); }), -1);
    // Notes the signal without sending one to the test process. The next key read then halts with
    // 0; -1 would mean that it had returned.
    host::NoteSignal(SIGHUP);
    EXPECT_EQ(Run([] { door::DoorReadKey(); }), 0);
    EXPECT_NE(vtest::ScreenText().find("Carrier Dropped, returning to BBS."), std::string::npos);
}

TEST(Telnet, CommandsAreFilteredAndCrLfFolded)
{
    using namespace std::string_literals;
    // 0xFF starts a telnet command, and 0xFF twice is one data byte. The s suffix keeps a row with
    // a zero byte whole; a plain literal would end there.
    const struct {
        std::string in;
        std::string data;
        std::string replies;
    } rows[] = {
        {"ab\r\ncd\r\0e"s, "ab\rcd\re", ""},
        {"\xFF\xFF" "x", "\xFF" "x", ""},
        {"\xFF\xFB\x01q", "q", "\xFF\xFE\x01"},                        // WILL ECHO: we echo, not the caller
        {"\xFF\xFD\x18r", "r", "\xFF\xFC\x18"},                        // DO TERMINAL-TYPE: we won't
        {"\xFF\xFD\x01\xFF\xFB\x03s", "s", ""},                        // what we offered
        {"\xFF\xFA\x18\x00VT100\xFF\xF0t"s, "t", ""},                   // a subnegotiation
        {"\xFF\xF1u\xFF\xF9v", "uv", ""},                              // NOP, GA
        {std::string("\r\xFF\xFF", 3), "\r\xFF", ""},
    };
    for (const auto& row : rows) {
        // A codec carries state from one Decode to the next, so each row needs a new one.
        host::TelnetCodec codec;
        std::string replies;
        EXPECT_EQ(codec.Decode(row.in, replies), row.data);
        EXPECT_EQ(replies, row.replies);
    }
    // A command cut between two reads is still filtered.
    host::TelnetCodec codec;
    std::string replies;
    // The three reads hold 0xFF, 0xFD and 0x05, one DO command in pieces. Without memory between
    // calls, 0xFD and 0x05 would come out as data.
    EXPECT_EQ(codec.Decode("a\xFF", replies), "a");
    EXPECT_EQ(codec.Decode("\xFD", replies), "");
    EXPECT_EQ(codec.Decode("\x05" "b", replies), "b");
    EXPECT_EQ(host::TelnetCodec::Encode("\xFF" "a"), "\xFF\xFF" "a");
}

}  // namespace

namespace {

// A terminal that is there but paints nowhere: enough for the shell to be offered.
class QuietTerminal final : public host::HostTerminal {
public:
    QuietTerminal() : fd_(open("/dev/null", O_RDWR | O_CLOEXEC)) {}
    ~QuietTerminal() override { close(fd_); }
    void Render(const pc::Vga&) override {}
    void ReadKeys(std::vector<pc::TermKey>&) override {}
    int InputFd() const override { return fd_; }
    bool NeedsRepaint() const override { return false; }
    void Beep() override {}
    void Suspend() override { ++suspended; }
    void Resume() override { ++resumed; }
    int suspended = 0, resumed = 0;

private:
    int fd_;
};

TEST_F(LineTest, TheShellClosesThePortAndOpensItAgainForTheCaller)
{
    dir.Write("door.ctl", "BBSTYPE DOORSYS\r\nINTERNAL\r\n");
    ASSERT_EQ(Run([] { door::DoorInit("door.ctl"); }), -1);
    auto terminal = std::make_unique<QuietTerminal>();
    QuietTerminal* seen = terminal.get();
    pc.Linux().AttachTerminal(std::move(terminal));
    // /bin/true ends at once with success, so the shell returns without anyone typing exit.
    pc.Proc().SetEnv("COMSPEC", "/bin/true");
    const auto hooked = pc.GetVectorAddress(0x0C);
    // Marks where the output stood before the shell, so the substr below also shows that the shell
    // itself sent the caller nothing.
    const auto before = line->sent.size();
    door::ShellToDos();
    EXPECT_EQ(seen->suspended, 1);
    EXPECT_EQ(seen->resumed, 1);
    EXPECT_EQ(pc.GetVectorAddress(0x0C), hooked);  // hooked again after the shell
    EXPECT_TRUE(comm::PortDriver().PortOpened);
    comm::SendByte('!');
    comm::FlushOutput();
    EXPECT_EQ(line->sent.substr(before), "!");
    line->Type("k");
    EXPECT_EQ(door::DoorReadKey(), 'k');
}

}  // namespace

namespace {

TEST(LineStall, ACallerWhoTakesNothingForAMinuteHasGoneOnTheMachinesClock)
{
    // A real descriptor line on a machine with a test clock: the stall rule runs on
    // virtual time, so a minute passes in no time.
    host::HostMachine pc(dos::Process{}, std::make_unique<pc::TestClock>());
    pc::MachineScope scope(pc);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // With a small send buffer and a far end that does not read, the 32 KB page cannot all leave,
    // and a backlog stays.
    const int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string notice;
    pc.AttachLine(1, host::OpenHostChannel("fd:" + std::to_string(fds[0]), notice));
    pc::Line* line = pc.LineOf(1);
    const std::string page(32 * 1024, 'x');
    line->Write(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
    line->Flush();
    ASSERT_GT(line->Backlog(), 0u) << "the caller's side holds no more";
    // 59,000 ms is just short of the 60,000 ms limit. Idle lets the machine apply the rule after
    // the clock has moved.
    pc.Time().PauseMs(59'000);
    pc.Idle();
    EXPECT_TRUE(line->Carrier()) << "59 s: still there";
    // The caller takes a little: the minute starts again.
    char buffer[8192];
    ASSERT_GT(read(fds[1], buffer, sizeof buffer), 0);
    pc.WaitForEvents(1);
    // The room made by the read lets more bytes leave, which restarts the count. Otherwise the
    // next pause would make 118 s and the carrier would be gone.
    line->Flush();
    pc.Time().PauseMs(59'000);
    pc.Idle();
    EXPECT_TRUE(line->Carrier());
    // 59,000 + 1,100 = 60,100 ms since the last bytes were taken, just over the minute.
    pc.Time().PauseMs(1'100);
    pc.Idle();
    EXPECT_FALSE(line->Carrier()) << "a minute without taking a byte";
    close(fds[1]);
}

}  // namespace


TEST(LineSettings, ParsedWithoutOpeningAnything)
{
    using Kind = host::LineSetting::Kind;
    // Fields a kind does not use keep their defaults: Fd -1, Port 0, empty strings.
    const struct {
        std::string setting;
        Kind where;
        bool telnet, utf8;
        int fd;
        std::string path, address;
        int port;
    } good[] = {
        {"stdio", Kind::Stdio, false, false, -1, "", "", 0},
        {"stdio+utf8+telnet", Kind::Stdio, true, true, -1, "", "", 0},
        {"fd:7+telnet", Kind::Fd, true, false, 7, "", "", 0},
        {"tty:/dev/ttyS0+utf8", Kind::Tty, false, true, -1, "/dev/ttyS0", "", 0},
        {"listen:127.0.0.1:2323", Kind::Listen, true, false, -1, "", "127.0.0.1", 2323},  // a TCP caller speaks telnet
        {"connect:10.1.2.3:23+telnet+utf8", Kind::Connect, true, true, -1, "", "10.1.2.3", 23},
    };
    for (const auto& row : good) {
        const host::LineSetting line = host::ParseLineSetting(row.setting);
        EXPECT_EQ(line.Where, row.where) << row.setting;
        EXPECT_EQ(line.Telnet, row.telnet) << row.setting;
        EXPECT_EQ(line.Utf8, row.utf8) << row.setting;
        EXPECT_EQ(line.Fd, row.fd) << row.setting;
        EXPECT_EQ(line.Path, row.path) << row.setting;
        EXPECT_EQ(line.Address, row.address) << row.setting;
        EXPECT_EQ(line.Port, row.port) << row.setting;
    }
    const struct {
        std::string setting, message;
    } bad[] = {
        {"fd:-1", "fd:-1: not an open file descriptor"},
        {"fd:", "fd:: not an open file descriptor"},
        {"listen:127.0.0.1", "listen:127.0.0.1: give an address and a port, as 127.0.0.1:2323"},
        {"listen:127.0.0.1:0", "listen:127.0.0.1:0: the port must be a number from 1 to 65535"},
        {"connect:1.2.3.256:23", "connect:1.2.3.256:23: 1.2.3.256 is not an IPv4 address"},
        {"connect:example.org:23", "connect:example.org:23: example.org is not an IPv4 address"},
        {std::string("fd:\x1b[2J", 7), "fd:\\x1b[2J: not an open file descriptor"},  // a control byte never reaches stderr raw
        {"serial", "serial: unknown line; use stdio, fd:N, tty:PATH, listen:ADDR:PORT or connect:ADDR:PORT, with +telnet or +utf8 after it"},
    };
    for (const auto& row : bad) {
        try {
            (void)host::ParseLineSetting(row.setting);
            ADD_FAILURE() << row.setting << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

TEST(LineSettings, UnicodeInsideTelnetOnTheWire)
{
    // Both codecs on one descriptor: the door's CP437 goes out as UTF-8 inside telnet
    // (a UTF-8 byte 0xFF cannot occur, telnet's IAC is doubled only for raw bytes), and a
    // telnet request the peer makes is answered on the telnet layer, not re-encoded.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string notice;
    auto line = host::OpenHostChannel("fd:" + std::to_string(fds[0]) + "+utf8+telnet", notice);
    const std::uint8_t door[] = {0xC9, 'A'};  // a box corner, then A
    line->Write(door, sizeof door);
    line->Flush();
    const std::uint8_t request[] = {255, 253, 24, 0xC3, 0xA9};  // DO TERMINAL-TYPE, then e-acute
    ASSERT_EQ(write(fds[1], request, sizeof request), static_cast<ssize_t>(sizeof request));
    std::vector<pollfd> polls;
    const std::size_t count = line->AddPollFds(polls);
    ASSERT_EQ(poll(polls.data(), polls.size(), 1000), 1);
    line->PollResult(polls.data(), count);
    std::uint8_t got[16];
    const std::size_t n = line->Read(got, sizeof got);
    // Of the five bytes sent, three were the telnet command and two make one character, so the
    // door reads a single byte.
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(got[0], 0x82);  // e-acute in CP437
    line->Flush();
    const std::string expected = host::TelnetCodec::Greeting() + "\xE2\x95\x94" "A" "\xFF\xFC\x18";
    std::string bytes;
    char wire[128];
    // A stream may deliver in pieces, so this reads until enough bytes have come or a second
    // passes with none.
    for (pollfd peer{fds[1], POLLIN, 0}; bytes.size() < expected.size() && poll(&peer, 1, 1000) == 1;) {
        const ssize_t m = read(fds[1], wire, sizeof wire);
        if (m <= 0)
            break;
        bytes.append(wire, static_cast<std::size_t>(m));
    }
    EXPECT_EQ(bytes, expected);  // the corner in UTF-8, A, then WONT TERMINAL-TYPE  // the corner in UTF-8, A, WONT TERMINAL-TYPE
    close(fds[1]);
}
