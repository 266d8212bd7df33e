/*
 * Tests how the door layer starts: a reader fills the caller record, LoadDropFile brings it to a
 * normal form, and DoorInit does the whole start from a control file. Simple cases swap in a small
 * lambda as the reader and look at the record afterwards; logon cases queue local keys first and
 * then read the screen. The DoorInit cases run with the scripted port, so they also see whether it
 * was opened, at which speed, and closed again.
 */
#include <gtest/gtest.h>

#include "comm/port_driver.h"
#include "door/input.h"
#include "door/logon.h"
#include "door/output.h"
#include "door/startup.h"
#include "door_machine.h"
#include "screen/console.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"

using setup::Caller;
using setup::Settings;
using vtest::ScreenText;

namespace {

struct LoadTest : ::testing::Test, vtest::PcFixture {
    // The local and sysop logons live in the door layer and have to be registered before
    // LoadDropFile can reach them.
    LoadTest() { door::RegisterLocalLogons(); }
};

TEST_F(LoadTest, TheNormalFormAfterLoading)
{
    // Static because the reader lambda captures nothing and could not use ordinary locals; each
    // pass refills them before loading.
    static std::int16_t time_left;
    static std::uint8_t level, node;
    // Time is capped at the maximum, so 1000 becomes 999 and a maximum of 0 leaves 0, while a
    // negative time stays. Graphics levels from 3 up mean ANSI, and node 0 becomes 1.
    const struct {
        std::int16_t time;
        std::uint16_t max;
        std::uint8_t graphics;
        std::uint8_t node_in;
        std::int16_t time_out;
        bool ansi;
        std::uint8_t node_out;
    } rows[] = {
        {1000, 999, 3, 2, 999, true, 2},
        {-5, 999, 2, 0, -5, false, 1},
        {30, 0, 4, 9, 0, true, 9},
        {60, 90, 1, 1, 60, false, 1},
    };
    for (const auto& row : rows) {
        time_left = row.time;
        level = row.graphics;
        node = row.node_in;
        Settings().MaxTime = row.max;
        setup::SetDropFileReader(setup::BbsWwiv, [] {
            Caller().TimeLeft = time_left;
            Caller().GraphicsLevel = level;
            Caller().AnsiGraphics = !(level >= 3);  // a reader's own idea is overruled
            Caller().NodeNumber = node;
            Caller().FirstName = "john";
            Caller().LastName = "van dyke";
            Caller().Local = true;
        });
        // Set before loading, so the zeros checked below show that a local caller clears them.
        Caller().ComPort = 3;
        Caller().BaudRate = 2400;
        setup::LoadDropFile(setup::BbsWwiv);
        EXPECT_EQ(Caller().TimeLeft, row.time_out);
        EXPECT_EQ(Caller().AnsiGraphics, row.ansi);
        EXPECT_EQ(Caller().NodeNumber, row.node_out);
        EXPECT_EQ(Caller().FirstName.View(), "JOHN");
        EXPECT_EQ(Caller().LastName.View(), "VAN DYKE");
        EXPECT_EQ(Caller().ComPort, 0);  // a local caller keeps no port
        EXPECT_EQ(Caller().BaudRate, 0u);
    }
}

// The port is set before loading, as a control file would do it. A reader that leaves it alone
// keeps 2; one that writes 4 replaces it.
TEST_F(LoadTest, AControlFilePortStandsForARemoteCallerWithoutOne)
{
    setup::SetDropFileReader(setup::BbsPcb12, [] { Caller().Local = false; });
    Caller().ComPort = 2;
    setup::LoadDropFile(setup::BbsPcb12);
    EXPECT_EQ(Caller().ComPort, 2);
    setup::SetDropFileReader(setup::BbsPcb12, [] {
        Caller().Local = false;
        Caller().ComPort = 4;
    });
    setup::LoadDropFile(setup::BbsPcb12);
    EXPECT_EQ(Caller().ComPort, 4);  // the drop file's own port wins
}

TEST_F(LoadTest, TypeSixReadsNothingAndMaintenanceIsSystemMaint)
{
    Caller().NodeNumber = 0;
    setup::LoadDropFile(setup::BbsNone6);
    EXPECT_EQ(Caller().NodeNumber, 1);
    EXPECT_EQ(Caller().ComPort, 0);
    Settings().MaxTime = 100;
    setup::LoadDropFile(setup::BbsMaint);
    EXPECT_EQ(Caller().FirstName.View(), "SYSTEM");
    EXPECT_EQ(Caller().LastName.View(), "MAINT");
    EXPECT_TRUE(Caller().Local);
    EXPECT_EQ(Caller().TimeLeft, 100);
    EXPECT_TRUE(Caller().AnsiGraphics);
    setup::LoadDropFile(200);  // outside the table: nothing is called
}

TEST(SplitCallerName, TheNameRule)
{
    // The explicit length keeps the text after the NUL; from the literal alone the string would
    // end at ANN.
    const std::string with_nul("ANN\0LEE", 7);
    // The first space divides the name and later spaces are dropped, so a leading space leaves the
    // first name empty. A limit of 6 cuts the third name to "JOHN S" before the split, and 0 means
    // no limit. With `nul` set a NUL divides too; otherwise it stays in the first name.
    const struct {
        std::string name;
        std::size_t limit;
        bool nul;
        std::string first;
        std::string last;
    } rows[] = {
        {"JOHN VAN DYKE", 0, false, "JOHN", "VANDYKE"},
        {" JOHN SMITH", 0, false, "", "JOHNSMITH"},
        {"JOHN SMITH", 6, false, "JOHN", "S"},
        {with_nul, 0, true, "ANN", "LEE"},
        {with_nul, 0, false, with_nul, ""},
    };
    for (const auto& row : rows) {
        const setup::SplitName split = setup::SplitCallerName(row.name, row.limit, row.nul);
        EXPECT_EQ(split.First, row.first) << row.name;
        EXPECT_EQ(split.Last, row.last) << row.name;
    }
}

TEST_F(LoadTest, LocalLogonAsksForTheLastNameOnlyWhenMissing)
{
    // The keys are queued before the load, which reads them while it prompts. A first entry
    // without a space brings up the second question.
    pc.Keyboard().PushText("john\rsmith\r");
    setup::LoadDropFile(setup::BbsLocal);
    EXPECT_EQ(Caller().FirstName.View(), "JOHN");
    EXPECT_EQ(Caller().LastName.View(), "SMITH");
    EXPECT_NE(ScreenText().find("Please enter your last name:"), std::string::npos);
    EXPECT_NE(ScreenText().find("\xB3          Local Logon          \xB3"), std::string::npos);
    EXPECT_EQ(Caller().AccessLevel, 255);
    EXPECT_EQ(Caller().TimeLeft, 120);
    EXPECT_TRUE(Caller().Local);

    // Without this the earlier question would still be on the screen, and the check below that it
    // is absent would fail.
    screen::ClearWindow();
    pc.Keyboard().PushText("jean le blanc\r");
    setup::LoadDropFile(setup::BbsLocal);
    EXPECT_EQ(Caller().FirstName.View(), "JEAN");
    EXPECT_EQ(Caller().LastName.View(), "LEBLANC");
    EXPECT_EQ(ScreenText().find("last name"), std::string::npos);

    // A blank entry takes the default name, and the argument 3 becomes the node number.
    pc.Keyboard().PushText("\r");
    pc.Proc().Arguments = {"3"};
    setup::LoadDropFile(setup::BbsLocal);
    EXPECT_EQ(Caller().FirstName.View(), "ZOVIK");
    EXPECT_EQ(Caller().LastName.View(), "QUANE");
    EXPECT_EQ(Caller().NodeNumber, 3);

    pc.Keyboard().PushText(std::string(40, 'a') + " " + std::string(40, 'b') + "\r");
    setup::LoadDropFile(setup::BbsLocal);
    EXPECT_EQ(Caller().FirstName.View(), std::string(30, 'A'));
    EXPECT_EQ(Caller().LastName.View(), std::string(30, 'B'));
}

TEST_F(LoadTest, SysopFastLogonAndTheSystemInformation)
{
    Settings().SysopFirstName = "mary";
    Settings().SysopLastName = "ann";
    Settings().Bbs = setup::BbsSysop;
    setup::LoadDropFile(setup::BbsSysop);
    EXPECT_NE(ScreenText().find("Assuming user name of : MARY ANN"), std::string::npos);
    screen::ClearWindow();
    // Only the type and node change for the report, not the caller: software and drop file follow
    // the new values, while port and baud rate stay 0 from the local sysop logon.
    Settings().Bbs = setup::BbsQbbs;
    Caller().NodeNumber = 2;
    Settings().DropPath = "C:\\BBS\\";
    door::ShowSystemInfo();
    const std::string text = ScreenText();
    for (const char* line : {"\xB3 Current System Information \xB3", "   Baud rate: 0", "       Local: TRUE",
                             "    Graphics: 3", "   Time left: 120", "    Com Port: 0", "        User: MARY ANN",
                             "Access level: 255", " Node number: 2", " Locked Baud: Not Locked", "Software....: QBBS",
                             "Drop file...: DORINFO2.DEF", "Drop Path...: C:\\BBS\\"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The file actually read, for two-digit nodes too.
    screen::ClearWindow();
    Caller().NodeNumber = 10;
    door::ShowSystemInfo();
    EXPECT_NE(ScreenText().find("Drop file...: DORINFO10.DEF"), std::string::npos);
}

struct DoorInitTest : ::testing::Test, vtest::DoorFixture {
    // Returns the exit code when DoorInit halts and -1 when it returns, so a halt with code 0
    // stays distinct from a normal start. The caller record is emptied first, because the
    // fixture's constructor has filled it and those values could pass for DoorInit's own.
    int Init(const std::string& control, std::vector<std::string> arguments = {})
    {
        dir.Write("door.ctl", control);
        pc.Proc().Arguments = std::move(arguments);
        setup::Caller() = setup::CallerInfo{};
        try {
            door::DoorInit("door.ctl");
        } catch (const dos::Halt& halt) {
            return halt.ExitCode;
        }
        return -1;
    }
};

TEST_F(DoorInitTest, HelpOnTheCommandLineEndsBeforeTheDropFile)
{
    std::string shown;
    // `shown` also guards the key press: once it holds the help screen, later idle calls do
    // nothing.
    pc.SetIdleWatch([&] {  // the help waits for a local key: look, then press one
        if (shown.empty()) {
            shown = ScreenText();
            pc.Keyboard().PushText("x");
        }
    });
    // The fixture has already opened the port, so the flag is cleared to let the check below see
    // only what DoorInit does.
    port.open = false;
    EXPECT_EQ(Init("BBSTYPE LOCAL\n", {"/?"}), 0);
    EXPECT_NE(shown.find("\xB3 Tallowmere Hot-Key Help Info \xB3"), std::string::npos);
    EXPECT_NE(shown.find("ALT-C:  Forced Chat"), std::string::npos);
    EXPECT_EQ(ScreenText().find("Local Logon"), std::string::npos);
    EXPECT_FALSE(port.open);
}

TEST_F(DoorInitTest, ALocalRunOpensNoPortAndGreets)
{
    port.open = false;
    EXPECT_EQ(Init("BBSTYPE SYSOP\nSYSOPFIRST " + std::string(40, 'z') + "\n"), -1);
    EXPECT_TRUE(Caller().Local);
    EXPECT_FALSE(port.open);
    EXPECT_EQ(Caller().FirstName.View(), std::string(30, 'Z'));
    EXPECT_NE(ScreenText().find("Vornex door layer, version 0.9"), std::string::npos);
    EXPECT_EQ(ScreenText().find("Fossil was not"), std::string::npos);
    EXPECT_EQ(screen::Console().WindowBottom, 24);
}

TEST_F(DoorInitTest, ARemoteCallerGetsThePortAtTheLockedSpeed)
{
    setup::SetDropFileReader(setup::BbsWwiv, [] {
        Caller().Local = false;
        Caller().ComPort = 2;
        Caller().BaudRate = 2400;
        Caller().GraphicsLevel = 3;
    });
    port.open = false;
    comm::PortDriver().FossilDriver = nullptr;  // no FOSSIL resident
    // LOCKBAUD wins over the reader's 2400, and INTERNAL lets the start succeed with the FOSSIL
    // slot empty.
    EXPECT_EQ(Init("BBSTYPE WWIV\nINTERNAL\nLOCKBAUD 38400\n"), -1);
    EXPECT_TRUE(port.open);
    EXPECT_EQ(port.opened_port, 2);
    EXPECT_EQ(port.baud, 38400u);
    EXPECT_EQ(port.sent.substr(port.sent.size() - 2), "\r\n");  // the greeting reached the caller
    door::DoorExitHandler();
    EXPECT_FALSE(port.open);
    EXPECT_EQ(port.flushes, 1);

    // Without INTERNAL the empty FOSSIL slot leads to the advice on the screen, yet the start
    // still returns normally.
    EXPECT_EQ(Init("BBSTYPE WWIV\n"), -1);  // FOSSIL asked for and not there
    EXPECT_NE(ScreenText().find("Fossil was not initialized properly! You should change to INTERNAL"), std::string::npos);
}

TEST_F(DoorInitTest, FiftyLinesAndBackAtTheEnd)
{
    EXPECT_EQ(Init("BBSTYPE SYSOP\n43LINE\n"), -1);
    EXPECT_EQ(door::Output().ScreenRows, 50);
    EXPECT_EQ(pc.Video().Rows(), 50);
    // The window leaves out the status row: 50 - 1 = 49.
    EXPECT_EQ(screen::Console().WindowBottom, 49);
    door::DoorExitHandler();
    EXPECT_EQ(pc.Video().Rows(), 25);
}

}  // namespace
