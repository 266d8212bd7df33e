// The emulated UART against its datasheet, and the internal driver against the emulated
// hardware. Register values are written as literals so that driver and model do not share
// a typo.
#include <gtest/gtest.h>

#include "comm/port_driver.h"
#include "comm/uart.h"
#include "fixture.h"
#include "pc/cpu.h"

using namespace comm;
using pc::inp;
using pc::outp;

namespace {

struct UartTest : ::testing::Test, vtest::PcFixture {
    UartTest()
    {
        auto channel = std::make_unique<pc::MemoryLine>();
        line = channel.get();
        pc.AttachLine(1, std::move(channel));
        auto channel3 = std::make_unique<pc::MemoryLine>();
        line3 = channel3.get();
        pc.AttachLine(3, std::move(channel3));
    }
    void Idle()
    {
        for (int i = 0; i < 3; ++i) {
            Clock().AdvanceMs(1);
            pc::IdlePoint();
        }
    }
    pc::MemoryLine* line;
    pc::MemoryLine* line3;
};

TEST_F(UartTest, TheModelAlone)
{
    // Divisor latch through DLAB.
    outp(0x3FB, 0x80);
    outp(0x3F8, 0x0C);
    outp(0x3F9, 0x00);
    outp(0x3FB, 0x03);
    EXPECT_EQ(pc.Com(1).Divisor(), 12);
    EXPECT_EQ(inp(0x3FB), 0x03);
    // Nothing enabled: no interrupt pending; THR empty and the line idle.
    EXPECT_EQ(inp(0x3FA), 0x01);
    EXPECT_EQ(inp(0x3FD), 0x60);
    // Received data, then the transmitter: priority order of the identification register.
    outp(0x3F9, 0x0F);
    EXPECT_EQ(inp(0x3FA), 0x02);  // THR empty, raised by enabling its interrupt
    EXPECT_EQ(inp(0x3FA), 0x00);  // reading IIR cleared it; the carrier-detect delta remains
    line->Type("A");
    pc.Com(1).Service();
    EXPECT_EQ(inp(0x3FA), 0x04);
    EXPECT_EQ(inp(0x3FD) & 0x01, 0x01);
    EXPECT_EQ(inp(0x3F8), 'A');
    EXPECT_EQ(inp(0x3FD) & 0x01, 0x00);
    EXPECT_EQ(inp(0x3FE) & 0x80, 0x80);  // carrier detect
    line->carrier = false;
    EXPECT_EQ(inp(0x3FE) & 0x88, 0x08);  // carrier gone, and its delta bit
    EXPECT_EQ(inp(0x3FE) & 0x0F, 0x00);  // deltas clear on read
    // An unused port reads FFh.
    EXPECT_EQ(inp(0x2A0), 0xFF);
}

TEST_F(UartTest, DivisorAndLineControl)
{
    const struct {
        std::uint32_t speed;
        std::uint16_t divisor;
    } speeds[] = {{2400, 48}, {9600, 12}, {19200, 6}, {38400, 3}, {57600, 2}, {115200, 1}, {300, 384}, {0, 2304}, {14400, 8}, {1000000, 1}};
    for (const auto& s : speeds)
        EXPECT_EQ(UartDivisor(s.speed), s.divisor) << s.speed;
    EXPECT_EQ(UartLineControl(8, 'N', 1), 0x03);
    EXPECT_EQ(UartLineControl(7, 'e', 1), 0x1A);
    EXPECT_EQ(UartLineControl(4, 'N', 3), 0x03);
    EXPECT_EQ(UartLineControl(5, 'O', 2), 0x0C);
    EXPECT_EQ(UartLineControl(6, 'M', 1), 0x29);
    EXPECT_EQ(UartLineControl(8, 'S', 1), 0x3B);
    ASSERT_TRUE(UartOpen(1, 2048, 256));
    UartSetLine(1, 2400, 8, 'N', 1);
    EXPECT_EQ(pc.Com(1).Divisor(), 48);
    EXPECT_EQ(pc.Com(1).Lcr(), 0x03);
    EXPECT_EQ(pc.Com(1).Mcr(), 0x0B);
    UartSetLine(1, 0, 8, 'N', 1);
    EXPECT_EQ(pc.Com(1).Divisor(), 2304);  // 50 bits per second
}

TEST_F(UartTest, OpenHooksTheVectorAndCloseGivesItBack)
{
    const auto original = pc.GetVectorAddress(0x0C);
    pc.Com(3).Service();
    outp(0x3E9, 0x05);  // what another program left in COM3's interrupt enable
    ASSERT_TRUE(UartOpen(3, 2048, 256));
    EXPECT_NE(pc.GetVectorAddress(0x0C), original);
    EXPECT_EQ(pc.Pic().Mask() & 0x10, 0);
    EXPECT_EQ(pc.Com(3).Ier(), 0x0D);
    EXPECT_FALSE(UartOpen(3, 2048, 256));  // already open
    EXPECT_FALSE(UartOpen(5, 2048, 256));
    UartClose(3);
    EXPECT_EQ(pc.GetVectorAddress(0x0C), original);
    EXPECT_EQ(pc.Pic().Mask() & 0x10, 0x10);
    EXPECT_EQ(pc.Com(3).Ier(), 0x05);
}

TEST_F(UartTest, SharedIrqStaysHookedUntilTheLastPortCloses)
{
    const auto original = pc.GetVectorAddress(0x0C);
    ASSERT_TRUE(UartOpen(1, 2048, 256));
    ASSERT_TRUE(UartOpen(3, 2048, 256));
    const auto hooked = pc.GetVectorAddress(0x0C);
    UartClose(3);
    EXPECT_EQ(pc.GetVectorAddress(0x0C), hooked);
    EXPECT_EQ(pc.Pic().Mask() & 0x10, 0);
    UartClose(1);
    EXPECT_EQ(pc.GetVectorAddress(0x0C), original);
    EXPECT_EQ(pc.Pic().Mask() & 0x10, 0x10);
}

TEST_F(UartTest, BytesBothWaysAndReopen)
{
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(UartOpen(1, 2048, 256));
        UartSetLine(1, 38400, 8, 'N', 1);
        for (char c : std::string("hello"))
            UartWriteByte(1, static_cast<std::uint8_t>(c));
        UartFlushOutput(1);
        EXPECT_EQ(line->sent, round == 0 ? "hello" : "hellohello");
        line->Type("ok");
        Idle();
        EXPECT_TRUE(UartReceiveWaiting(1));
        EXPECT_EQ(UartReadByte(1), 'o');
        EXPECT_EQ(UartReadByte(1), 'k');
        EXPECT_FALSE(UartReceiveWaiting(1));
        EXPECT_EQ(UartReadByte(1), 0);  // empty: NUL, indices unchanged
        EXPECT_EQ(Uart().Ports[0].ReceiveTail, Uart().Ports[0].ReceiveHead);
        UartClose(1);
    }
    EXPECT_EQ(UartReadByte(1), 0);
    EXPECT_FALSE(UartReceiveWaiting(1));
    EXPECT_TRUE(UartCarrier(1));  // a closed port still reads the modem status
    EXPECT_EQ(pc.Pic().InService(), 0);  // every interrupt was ended
}

TEST_F(UartTest, AFullReceiveRingDropsAndFlagsTheOverrun)
{
    ASSERT_TRUE(UartOpen(1, 2048, 256));
    UartSetLine(1, 38400, 8, 'N', 1);
    std::string flood(2049, 'x');
    flood[2047] = 'L';
    flood[2048] = 'D';  // dropped
    line->Type(flood);
    for (int i = 0; i < 20; ++i)
        Idle();
    EXPECT_NE(Uart().Ports[0].Status & status::ReceiveFull, 0);
    EXPECT_NE(Uart().Ports[0].Status & status::ReceiveOverrun, 0);
    EXPECT_TRUE(UartReceiveWaiting(1));
    EXPECT_EQ(UartReadByte(1), 'x');
    EXPECT_EQ(Uart().Ports[0].Status & (status::ReceiveFull | status::ReceiveOverrun), 0);
    line->Type("N");
    Idle();
    std::string rest;
    while (UartReceiveWaiting(1))
        rest += static_cast<char>(UartReadByte(1));
    EXPECT_EQ(rest.size(), 2048u);  // 2046 more x, L, and the N stored after the read
    EXPECT_EQ(rest.substr(2045), "xLN");
}

TEST_F(UartTest, AFullTransmitRingWaitsForTheHandler)
{
    ASSERT_TRUE(UartOpen(1, 2048, 256));
    UartSetLine(1, 38400, 8, 'N', 1);
    // Hold the handler off: mask IRQ 4 while 256 bytes are queued.
    outp(0x21, static_cast<std::uint8_t>(inp(0x21) | 0x10));
    for (int i = 0; i < 256; ++i)
        UartWriteByte(1, static_cast<std::uint8_t>('a' + i % 26));
    EXPECT_NE(Uart().Ports[0].Status & status::TransmitFull, 0);
    EXPECT_EQ(line->sent.size(), 0u);
    pc.SetIdleWatch([&] { outp(0x21, static_cast<std::uint8_t>(inp(0x21) & ~0x10)); });  // the handler runs again
    UartWriteByte(1, 'Z');  // blocks until the handler has sent a byte
    UartFlushOutput(1);
    EXPECT_EQ(line->sent.size(), 257u);
    EXPECT_EQ(line->sent.back(), 'Z');
    EXPECT_EQ(pc.Com(1).Ier() & 0x02, 0);  // the transmitter interrupt is off again
}

TEST_F(UartTest, FifosLeftOnAreTurnedOff)
{
    pc.Com(1).LeaveFifosOn();
    EXPECT_EQ(inp(0x3FA) & 0xC0, 0xC0);
    ASSERT_TRUE(UartOpen(1, 2048, 256));
    EXPECT_EQ(inp(0x3FA) & 0xC0, 0x00);
    UartSetLine(1, 9600, 8, 'N', 1);
    line->Type("q");
    Idle();
    EXPECT_EQ(UartReadByte(1), 'q');
}

TEST_F(UartTest, PurgeEmptiesTheRings)
{
    ASSERT_TRUE(UartOpen(1, 2048, 256));
    UartSetLine(1, 9600, 8, 'N', 1);
    line->Type("abc");
    Idle();
    UartPurge(1, 'i');
    EXPECT_FALSE(UartReceiveWaiting(1));
    EXPECT_EQ(Uart().Ports[0].Status & 0x05, 0x05);
}

TEST_F(UartTest, ThePortDriverRoutesToTheInternalDriver)
{
    UseInternalDriver();
    ASSERT_TRUE(OpenPort(1));
    SetBaudRate(19200);
    EXPECT_EQ(pc.Com(1).Divisor(), 6);
    SendByte('x');
    FlushOutput();
    EXPECT_EQ(line->sent, "x");
    EXPECT_TRUE(CarrierPresent());
    line->carrier = false;
    EXPECT_FALSE(CarrierPresent());
    ClosePort();
    EXPECT_TRUE(OpenPort(1));  // a port that works again after a close
    EXPECT_FALSE(OpenPort(7));
    EXPECT_FALSE(CarrierPresent());
    EXPECT_EQ(ReceiveByte(), 0);
}

}  // namespace
