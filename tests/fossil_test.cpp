/*
 * Runs the comm layer's FOSSIL routines against the emulated interrupt 14h driver, with an
 * in-memory line on COM2, and checks the registers of the calls they make. A recorder in front of
 * the driver notes each request and passes it on, so the routines still get real answers. DX
 * counts ports from 0, so COM2 appears as 1.
 */
#include <gtest/gtest.h>

#include "comm/fossil.h"
#include "comm/port_driver.h"
#include "fixture.h"
#include "pc/cpu.h"

using namespace comm;

namespace {

struct FossilTest : ::testing::Test, vtest::PcFixture {
    FossilTest()
    {
        auto channel = std::make_unique<pc::MemoryLine>();
        // The machine takes ownership of the line below; this pointer lets tests type into it and
        // read what was sent.
        line = channel.get();
        pc.AttachLine(2, std::move(channel));
        // Watch every interrupt 14h call on its way to the resident driver, chained as a
        // DOS program chains a vector (INT 21h, functions 35h and 25h).
        const auto resident = pc::getvect(0x14);
        pc.SetVector(0x14, [this, resident](pc::Registers& r) {
            // Copied before the driver runs, so `calls` holds the request, not the answer.
            calls.push_back(r);
            const auto mine = pc::getvect(0x14);
            // Intr goes through the vector, so the driver must be back in it during the call;
            // otherwise the recorder would call itself without end.
            pc::setvect(0x14, resident);
            pc.Intr(0x14, r);
            pc::setvect(0x14, mine);
        });
    }
    pc::MemoryLine* line;
    std::vector<pc::Registers> calls;
};

TEST_F(FossilTest, OpeningComTwoDeinitialisesComOneFirst)
{
    UseFossilDriver();
    ASSERT_TRUE(OpenPort(2));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].AH(), 0x05);
    EXPECT_EQ(calls[0].DX, 0);
    EXPECT_EQ(calls[1].AH(), 0x04);
    EXPECT_EQ(calls[1].BX, 0);
    EXPECT_EQ(calls[1].DX, 1);
    EXPECT_FALSE(OpenPort(1));  // no line behind COM1: no FOSSIL answers for it
}

TEST_F(FossilTest, SpeedCodes)
{
    const struct {
        std::uint32_t speed;
        // The top three bits of AL carry the speed, the low five stay 00011 (8 data bits, no
        // parity, one stop bit): 2400 is 101 00011, or 0xA3. Speeds from 14400 up, other than
        // 19200 itself, share 19200's 000.
        std::uint8_t al;
    } rows[] = {{300, 0x43}, {1200, 0x83}, {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3}, {19200, 0x03}, {38400, 0x03}, {14400, 0x03}, {115200, 0x03}};
    // Set directly, without opening the port, so each speed change accounts for exactly one call.
    Fossil().FossilPortIndex = 1;
    for (const auto& row : rows) {
        calls.clear();
        FossilSetBaud(row.speed);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].AH(), 0x00);
        EXPECT_EQ(calls[0].AL(), row.al) << row.speed;
        EXPECT_EQ(calls[0].DX, 1);
    }
}

TEST_F(FossilTest, ReceivingMakesOneStatusCallWhenNothingWaits)
{
    Fossil().FossilPortIndex = 1;
    ASSERT_TRUE(FossilInit());
    calls.clear();
    // Starts true so that the check below proves FossilReceive cleared it.
    bool taken = true;
    EXPECT_EQ(FossilReceive(&taken), 0);
    EXPECT_FALSE(taken);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].AH(), 0x03);
    line->Type("Q");
    calls.clear();
    EXPECT_TRUE(FossilDataReady());
    EXPECT_EQ(FossilReceive(&taken), 'Q');
    EXPECT_TRUE(taken);
    // Only the last call is checked, as status calls may come before the read.
    EXPECT_EQ(calls.back().AH(), 0x02);
    FossilSend('s');
    EXPECT_EQ(calls.back().AH(), 0x01);
    EXPECT_EQ(calls.back().AL(), 's');
    FossilFlushOutput();
    EXPECT_EQ(line->sent, "s");
    EXPECT_TRUE(FossilCarrier());
    line->carrier = false;
    EXPECT_FALSE(FossilCarrier());
}

TEST_F(FossilTest, ADriverWithoutTheSignatureLeavesThePortUnopened)
{
    // Replaces the recorder as well as the driver. COM2 still has its line, so the refusal rests
    // on the answer in AX, which is not the FOSSIL signature 1954h.
    pc.SetVector(0x14, [](pc::Registers& r) { r.AX = 0x0000; });
    UseFossilDriver();
    EXPECT_FALSE(OpenPort(2));
    EXPECT_FALSE(PortDriver().PortOpened);
}

}  // namespace
