// The answer field of a prompt for an ANSI caller: light grey on blue across the field's
// whole width while the caller types, on the local screen and on the caller's, then the
// answer in white on the colours it had.
#include <gtest/gtest.h>
#include <vector>

#include "door/input.h"
#include "door/output.h"
#include "door_machine.h"
#include "dos/bytes.h"

namespace {

struct DoorField : ::testing::Test, vtest::DoorFixture {};

TEST_F(DoorField, IsBlueWhileTheCallerTypes)
{
    door::DoorSetForeground(3);
    door::DoorSetBackground(0);
    door::DoorGotoXY(10, 5);
    std::vector<int> local, caller_backgrounds;
    port.Type("ab", 5);
    port.Then([&] {
        SyncCaller();
        for (int column = 10; column < 18; ++column) {
            local.push_back(pc.Video().AttrAt(column - 1, 4));
            caller_backgrounds.push_back(caller.At(column, 5).Background);
        }
    });
    port.Type("\r", 5);
    dos::Text text;
    door::DoorReadLine(text, 8, true);
    EXPECT_EQ(text.View(), "ab");
    EXPECT_EQ(local, std::vector<int>(8, 0x17));
    EXPECT_EQ(caller_backgrounds, std::vector<int>(8, 1));
    for (int column = 10; column < 18; ++column)
        EXPECT_EQ(pc.Video().AttrAt(column - 1, 4), 0x0F) << column;
}

}  // namespace
