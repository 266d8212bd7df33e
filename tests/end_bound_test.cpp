// The end's bound on a caller who does not read, on the test clock to the millisecond:
// from the moment the run ends, queued output gets 2 seconds more, then the line is hung
// up, so that nothing after the end (the exit chain's last words) waits on that caller
// until the line's own 60-second stall rule.
#include <gtest/gtest.h>
#include <memory>

#include "fixture.h"
#include "pc/line.h"

namespace {

struct EndBound : ::testing::Test, vtest::PcFixture {
    EndBound()
    {
        auto memory = std::make_unique<pc::MemoryLine>();
        line = memory.get();
        pc.AttachLine(1, std::move(memory));
    }
    pc::MemoryLine* line;
};

TEST_F(EndBound, TheLineIsHungUpTwoSecondsAfterTheEndBegins)
{
    // Before the end, time alone hangs up nothing.
    Clock().AdvanceMs(10 * 60 * 1000);
    pc.Idle();
    ASSERT_TRUE(line->carrier);
    EXPECT_EQ(pc.EndDrainLeftMs(), 2000u);

    pc.BeginEnd();
    EXPECT_EQ(pc.EndDrainLeftMs(), 2000u);
    Clock().AdvanceMs(1999);
    pc.Idle();
    EXPECT_TRUE(line->carrier) << "still within the bound";
    EXPECT_EQ(pc.EndDrainLeftMs(), 1u);
    // The end begun again moves nothing.
    pc.BeginEnd();
    EXPECT_EQ(pc.EndDrainLeftMs(), 1u);
    Clock().AdvanceMs(1);
    pc.Idle();
    EXPECT_FALSE(line->carrier) << "hung up at the bound";
    EXPECT_EQ(pc.EndDrainLeftMs(), 0u);
}

}  // namespace
