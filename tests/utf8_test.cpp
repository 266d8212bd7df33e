// UTF-8 and telnet on a caller's line: the codecs alone, then the real program with a caller
// in a UTF-8 terminal and the local screen in the C locale.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

#include "fixture.h"
#include "line_caller.h"
#include "host/lines/channel.h"
#include "host/lines/telnet_codec.h"
#include "host/lines/utf8_codec.h"
#include "pty_run.h"

namespace {

namespace fs = std::filesystem;
using vtest::FreePort;

TEST(Utf8Codec, TheDoorsBytesGoOutAsUtf8)
{
    const struct {
        std::string cp437, utf8;
    } rows[] = {
        {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // the help box
        {"\xFE", "\xE2\x96\xA0"},                                   // the deleted mark
        {"<\xD9", "<\xE2\x94\x98"},                                 // the Enter arrow
        {"J\x94rg M\x81ller", "J\xC3\xB6rg M\xC3\xBCller"},
        {"\x1B[2J\f\r\n\b\a", "\x1B[2J\f\r\n\b\a"},                 // control codes as they are
        {"\x7F", "\xE2\x8C\x82"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(host::Utf8Codec::Encode(row.cp437), row.utf8) << row.cp437;
}

TEST(Utf8Codec, EachCharacterTypedIsOneKey)
{
    const struct {
        std::vector<std::string> reads;  // what arrives, read by read
        std::string keys;
    } rows[] = {
        {{"J\xC3\xB6rg M\xC3\xBCller"}, "J\x94rg M\x81ller"},
        {{"Z\xC3", "\xBCrich"}, "Z\x81rich"},                      // a character split between reads
        {{"\xC3("}, "?("},                                         // cut: one "?", the next byte kept
        {{"\xE2\x95"}, ""},                                        // still waiting for its last byte
        {{"\xE2\x95x"}, "?x"},
        {{"\xC0\xAF"}, "??"},                                      // an overlong form
        {{"\xED\xA0\x80"}, "???"},                                 // a surrogate
        {{"\xF4\x90\x80\x80"}, "????"},                            // past U+10FFFF
        {{"\xFF\xFE"}, "??"},
        {{"\x80z"}, "?z"},                                         // a lone continuation byte
        {{"\xF0\x9F\x98\x80!"}, "?!"},                             // not in CP437
        {{"\xE2\x99\xAA"}, "?"},                                   // a glyph CP437 keeps at 13: not Enter
        {{"\xE2\x98\xBA"}, "?"},                                   // nor 1
        {{"\xC3\x9F"}, "\xE1"},                                    // ß
        {{"abc\r\x7F"}, "abc\r\x7F"},
    };
    for (const auto& row : rows) {
        host::Utf8Codec codec;
        std::string keys;
        for (const std::string& read : row.reads)
            keys += codec.Decode(read);
        EXPECT_EQ(keys, row.keys) << row.reads[0];
    }
}

TEST(TelnetCodec, EnterAsClientsSendIt)
{
    const struct {
        std::string in, out;
    } rows[] = {
        {"a\r\nb", "a\rb"}, {std::string("a\r\0b", 4), "a\rb"}, {"a\nb", "a\rb"}, {"\r\n\r\n", "\r\r"}, {"\n\n", "\r\r"},
        {"\r\r\n", "\r\r"},
    };
    for (const auto& row : rows) {
        host::TelnetCodec codec;
        std::string replies;
        EXPECT_EQ(codec.Decode(row.in, replies), row.out);
    }
    host::TelnetCodec split;
    std::string replies;
    std::string keys = split.Decode("x\r", replies);
    keys += split.Decode("\n", replies);
    EXPECT_EQ(keys, "x\r");  // CR LF split between reads
}

struct Utf8EndToEnd : ::testing::Test {
    Utf8EndToEnd()
    {
        vtest::WriteSampleBoard(dir);
        dir.Write("bin/VORNEX.CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + dir.Str() + "/node1/\r\n");
    }
    int Connect(int port) { return vtest::ConnectLoopback(port); }
    vtest::ScratchDir dir;
};

std::vector<std::string> Differences(const vtest::CallerScreen& local, const vtest::CallerScreen& remote)
{
    std::vector<std::string> differences;
    for (int row = 1; row <= 24; ++row)
        for (int column = 1; column <= 80; ++column) {
            const vtest::CallerCell a = local.At(column, row), b = remote.At(column, row);
            const bool blank = a.Char == ' ' && b.Char == ' ';
            if (a.Char != b.Char || a.Background != b.Background || (!blank && a.Foreground != b.Foreground))
                differences.push_back("(" + std::to_string(column) + "," + std::to_string(row) + ") local " + std::to_string(a.Char) +
                                      ", caller " + std::to_string(b.Char));
        }
    return differences;
}

TEST_F(Utf8EndToEnd, AUtf8CallerSeesWhatTheSysopSeesAndTypesAccentedNames)
{
    const int port = FreePort();
    const std::vector<std::string> environment = {"TERM=xterm", "LANG=C.UTF-8", "VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA",
                                                  "VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port) + "+utf8", "PATH=/usr/bin:/bin"};
    vtest::PtyRun sysop(dir.Path() / "bin" / "vornex", dir.Path(), environment);
    vtest::Caller caller(Connect(port), true, /*utf8_terminal=*/true);
    ASSERT_TRUE(caller.WaitFor("Press ENTER"));
    caller.Type("\n");  // a lone LF is Enter on a telnet line
    const auto settle = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        caller.WaitFor("\x01", 100);
        sysop.WaitFor("\x01", 100);
    };
    for (const char* screen : {"User# Name", "Which Data to Change/Toggle?", "Hot-Key Help", "Searching......"}) {
        const std::string name = screen;
        if (name == "Which Data to Change/Toggle?")
            caller.Type("e4\r");  // the deleted user: the mark shows
        if (name == "Hot-Key Help")
            sysop.Type("\x1b" "h");
        if (name == "Searching......") {
            sysop.Type(" ");  // the help screen away
            settle();
            caller.Type("\rSNo\r");
        }
        ASSERT_TRUE(sysop.WaitFor(screen)) << screen;
        if (name != "Hot-Key Help") {
            ASSERT_TRUE(caller.WaitFor(screen)) << screen;
        }
        settle();
        if (name != "Hot-Key Help") {
            EXPECT_EQ(Differences(sysop.Screen(), caller.Screen()), std::vector<std::string>{}) << screen;
        } else {
            EXPECT_EQ(sysop.Screen().At(1, 1).Char, U'\u250C') << "the help box, as the local screen draws it";
        }
    }
    // The caller types a name in UTF-8, with a DEL to take back a typo.
    caller.Type("s\r");
    ASSERT_TRUE(caller.WaitFor("Next Previous"));
    caller.Type("e5\r");
    ASSERT_TRUE(caller.WaitFor("Which Data to Change/Toggle?"));
    caller.Type("AJ\xC3\xB6rg Mx\x7F\xC3\xBCller\r");
    ASSERT_TRUE(caller.WaitFor("A Name    : J\x94rg M\x81ller"));
    ASSERT_TRUE(sysop.WaitFor("rg M"));
    settle();
    EXPECT_EQ(Differences(sysop.Screen(), caller.Screen()), std::vector<std::string>{});
    EXPECT_EQ(sysop.Screen().At(14, 2).Char, U'\u00F6');
    caller.Type("\rY");
    ASSERT_TRUE(caller.WaitFor("5     J\x94rg M\x81ller"));
    caller.Type("\r");
    EXPECT_EQ(sysop.Wait(5000), 0);
    EXPECT_EQ(dir.Read("RA/USERS.BBS").substr(5 * 1016, 12), std::string("\x0BJ\x94rg M\x81ller"));
}

TEST_F(Utf8EndToEnd, ABbsTerminalGetsCp437AndTheAddedClear)
{
    const int port = FreePort();
    const std::vector<std::string> environment = {"TERM=xterm", "LANG=C.UTF-8", "VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA",
                                                  "VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port), "PATH=/usr/bin:/bin"};
    vtest::PtyRun sysop(dir.Path() / "bin" / "vornex", dir.Path(), environment);
    vtest::Caller caller(Connect(port), true);
    ASSERT_TRUE(caller.WaitFor("Press ENTER"));
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    caller.Type("e4\r");
    ASSERT_TRUE(caller.WaitFor("Which Data to Change/Toggle?"));
    caller.Pump(200);
    const std::string& bytes = caller.received;
    // CP437 as it is: the Enter arrow's corner and the deleted mark, no UTF-8.
    EXPECT_NE(bytes.find("<\xD9"), std::string::npos);
    EXPECT_NE(bytes.find("\xFE"), std::string::npos);
    EXPECT_EQ(bytes.find("\xE2\x94"), std::string::npos);
    // Every form feed is followed by ED and CUP for an ANSI caller.
    std::size_t feeds = 0;
    for (std::size_t at = bytes.find('\f'); at != std::string::npos; at = bytes.find('\f', at + 1)) {
        ++feeds;
        EXPECT_EQ(bytes.substr(at + 1, 7), "\x1B[2J\x1B[H");
    }
    EXPECT_GE(feeds, 2u);
    caller.Type("\r\r");
    EXPECT_EQ(sysop.Wait(5000), 0);
}

// Every cell of rows 1 to 24, as the terminal shows it.
std::vector<vtest::CallerCell> Cells(const vtest::CallerScreen& screen)
{
    std::vector<vtest::CallerCell> cells;
    for (int row = 1; row <= 24; ++row)
        for (int column = 1; column <= 80; ++column)
            cells.push_back(screen.At(column, row));
    return cells;
}

std::vector<std::string> CellDifferences(const std::vector<vtest::CallerCell>& before, const vtest::CallerScreen& now)
{
    std::vector<std::string> differences;
    const std::vector<vtest::CallerCell> after = Cells(now);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const vtest::CallerCell& a = before[i];
        const vtest::CallerCell& b = after[i];
        if (a.Char != b.Char || a.Foreground != b.Foreground || a.Background != b.Background)
            differences.push_back("(" + std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1) + ") " + std::to_string(a.Char) + " " +
                                  std::to_string(a.Foreground) + "/" + std::to_string(a.Background) + " then " + std::to_string(b.Char) +
                                  " " + std::to_string(b.Foreground) + "/" + std::to_string(b.Background));
    }
    return differences;
}

// The local screen's updates draw only what changed; each must leave the terminal as a
// whole paint draws it (Ctrl-Z and back clears the screen and draws every cell) and as the
// caller sees it: after page flips, where most cells change, and after a field is opened
// for editing, where the same characters change colour; on eight and on sixteen colours.
TEST(LocalScreenEndToEnd, EachUpdateLeavesTheScreenAsAWholePaintDrawsIt)
{
    for (const char* term : {"TERM=xterm", "TERM=xterm-256color"}) {
        SCOPED_TRACE(term);
        vtest::ScratchDir dir;
        vtest::WriteSampleBoard(dir, 60);
        dir.Write("bin/VORNEX.CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + dir.Str() + "/node1/\r\n");
        const int port = FreePort();
        const std::vector<std::string> environment = {term, "LANG=C.UTF-8", "VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA",
                                                      "VORNEX_COM1=listen:127.0.0.1:" + std::to_string(port), "PATH=/usr/bin:/bin"};
        vtest::PtyRun sysop(dir.Path() / "bin" / "vornex", dir.Path(), environment);
        vtest::Caller caller(vtest::ConnectLoopback(port), true);
        ASSERT_TRUE(caller.WaitFor("Press ENTER"));
        caller.Type("\r");
        ASSERT_TRUE(sysop.WaitFor("User# Name"));
        const auto settle = [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            caller.WaitFor("\x01", 60);
            sysop.WaitFor("\x01", 60);
        };
        const auto check = [&](const std::string& what) {
            settle();
            EXPECT_EQ(Differences(sysop.Screen(), caller.Screen()), std::vector<std::string>{}) << what;
            const std::vector<vtest::CallerCell> updated = Cells(sysop.Screen());
            const std::size_t before = sysop.raw.size();
            sysop.Type("\x1a");
            settle();
            ASSERT_NE(sysop.raw.find("\x1b[?1049h", before), std::string::npos) << what << ": no whole paint";
            EXPECT_EQ(CellDifferences(updated, sysop.Screen()), std::vector<std::string>{}) << what;
        };
        settle();
        const std::string first_page = sysop.Screen().Row(3);
        for (const std::string key : {"N", "P"}) {
            sysop.Type(key);
            check("page flip " + key);
            EXPECT_EQ(sysop.Screen().Row(3) == first_page, key == "P") << "the list was paged";
        }
        sysop.Type("e22\r");
        ASSERT_TRUE(sysop.WaitFor("Which Data to Change/Toggle?"));
        sysop.Type("A");
        ASSERT_TRUE(sysop.WaitFor("Enter new Name"));
        check("the name field opened");
        EXPECT_EQ(sysop.Screen().At(40, 23).Background, 1) << "the field is blue";
        sysop.Type("Zed");
        check("a name typed into the field");
        EXPECT_EQ(sysop.Screen().At(40, 23).Background, 1);
        sysop.Type("\r");
        ASSERT_TRUE(sysop.WaitFor("A Name    : Zed"));
        check("the field closed");
    }
}

TEST_F(Utf8EndToEnd, TheLocalScreenInTheCLocaleDrawsLinesAndStandIns)
{
    for (const char* variant : {"LANG=C", "TERM=vt100"}) {
        SCOPED_TRACE(variant);
        std::vector<std::string> environment = {"VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "PATH=/usr/bin:/bin"};
        environment.push_back(variant == std::string("LANG=C") ? "TERM=xterm" : "LANG=C.UTF-8");
        environment.push_back(variant);
        dir.Write("bin/VORNEX.CTL", "BBSTYPE SYSOP\r\n");
        vtest::PtyRun sysop(dir.Path() / "bin" / "vornex", dir.Path(), environment, {"/S"});
        ASSERT_TRUE(sysop.WaitFor("Press ENTER"));
        sysop.Type("\r");
        ASSERT_TRUE(sysop.WaitFor("User# Name"));
        ASSERT_TRUE(sysop.WaitFor("Karl Moreau"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the rest of the row
        sysop.WaitFor("\x01", 100);
        EXPECT_EQ(sysop.Row(7)[78], '#') << "the deleted mark of record 4:\n" << sysop.Row(6) << "\n" << sysop.Row(7) << "\n" << sysop.Row(8);
        EXPECT_EQ(sysop.raw.find("\xE2\x96\xA0"), std::string::npos);
        sysop.Type("\x1b" "h");
        ASSERT_TRUE(sysop.WaitFor("Hot-Key Help"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sysop.WaitFor("\x01", 100);
        // The box in the terminal's line-drawing set (ESC ( 0, or SO with ESC ) 0 on a
        // vt100), which the terminal shows as lines.
        EXPECT_TRUE(sysop.raw.find("\x1B(0") != std::string::npos || sysop.raw.find("\x1B)0") != std::string::npos);
        EXPECT_EQ(sysop.Screen().At(1, 1).Char, U'\u250C');
        EXPECT_EQ(sysop.Screen().At(2, 1).Char, U'\u2500');
        sysop.Type(" ");
        sysop.Type("\r");
        EXPECT_EQ(sysop.Wait(5000), 0);
    }
}

}  // namespace
