// The real door's inactivity count starts at its first wait for a key, not at the host's
// boot (the monotonic clock's zero): a caller at the title of a door with INACTIVITY 1 is
// not warned at once, whatever the machine's uptime.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixture.h"
#include "headless_run.h"
#include "line_caller.h"

namespace {

TEST(FirstWait, StartsTheInactivityCount)
{
    vtest::ScratchDir dir;
    vtest::WriteSampleBoard(dir);
    dir.Write("bin/VORNEX.CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + dir.Str() + "/node1/\r\nSYSOPFIRST Zovik\r\nSYSOPLAST Quane\r\nINACTIVITY 1\r\n");
    const int port = vtest::FreePort();
    std::vector<std::string> environment = vtest::SampleEnvironment(dir);
    environment.push_back("VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port));
    vtest::HeadlessRun door;
    door.Start(dir.Path() / "bin" / "vornex", dir.Path(), environment, -1, dir.Path() / "err.txt");
    vtest::Caller caller(vtest::ConnectLoopback(port), true);
    ASSERT_TRUE(caller.WaitFor("Press ENTER"));
    caller.Pump(1500);
    EXPECT_EQ(caller.received.find("Are you still there?"), std::string::npos) << caller.received;
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    caller.Type("\r");
    EXPECT_EQ(door.Wait(5000), 0);
}

}  // namespace
