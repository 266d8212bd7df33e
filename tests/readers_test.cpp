/*
 * Writes small drop files of each supported BBS type to a scratch folder, loads them with
 * setup::LoadDropFile and checks what arrives in the global Caller() and, for some types,
 * Settings(). The path is the same nearly everywhere: a test builds lines or a binary record, Load
 * or LoadOnly clears Caller() and runs the reader, and the test then reads the globals back.
 * Settings() is not cleared between loads, so a test sets DropPath, Color1 or MaxTime before the
 * load that depends on it. Failures are seen through the exit code, the screen text and the
 * SetupErrorHook.
 */
#include <cmath>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "screen/console.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "door/startup.h"
#include "setup/drop_file.h"
#include "setup/readers.h"

using setup::Caller;
using setup::Settings;

namespace {

// Both loaders return -1 when the drop file was taken and the door would go on, and otherwise the
// exit code the door would have ended with. Expecting -1 therefore means "no halt", not an error.
struct ReadersTest : ::testing::Test, vtest::PcFixture {
    // Write a text drop file from lines, joined by `end`, and load it for `type`.
    int Load(int type, const char* file, std::vector<std::string> lines, const std::string& end = "\r\n")
    {
        std::string text;
        // The last line gets no line end, so each text file made here also checks that a final
        // field is read when the file simply stops after it.
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (i + 1 < lines.size() ? end : "");
        dir.Write(file, text);
        return LoadOnly(type);
    }
    // For a file that is already in place, or missing on purpose. It does not touch Settings(), so
    // a value such as MaxTime carries over from one call to the next within a test.
    int LoadOnly(int type)
    {
        // A default record replaces what the row before left, so a field the reader fails to set
        // can't pass on an old value.
        setup::CallerInfo fresh;
        Caller() = fresh;
        try {
            setup::LoadDropFile(type);
            door::OpenDoor32Line();  // as the door does after the drop file
        } catch (const dos::Halt& halt) {
            // The door ends by throwing dos::Halt, so an exit can be checked here without ending
            // the test process.
            return halt.ExitCode;
        }
        return -1;
    }
};

std::vector<std::string> Dorinfo(const std::string& port, const std::string& speed, const std::string& graphics,
                                 const std::string& time = "45")
{
    return {"THE BBS", "SYSOP", "NAME", port, speed, "0", "john", "smith", "Somewhere", graphics, "100", time};
}

TEST_F(ReadersTest, Dorinfo)
{
    // One digit of the port counts, so COM10 is port 1, and a bare COM is port 0. The caller is
    // local when either port or speed comes out as 0: "COM1" with "LOCAL" keeps port 1 but is
    // local by its speed of 0. A number followed by anything but one blank and the word, as in
    // "57600x", is no speed at all.
    const struct {
        std::string port, speed, graphics;
        bool color1;
        int com;
        std::uint32_t baud;
        bool local;
        int level;
    } rows[] = {
        {"COM2", "2400 BAUD,N,8,1", "1", false, 2, 2400, false, 2},
        {"COM2", "2400 BAUD,N,8,1", "1", true, 2, 2400, false, 3},
        {"COM0", "2400 BAUD,N,8,1", "0", false, 0, 2400, true, 1},
        {"COM10", " 19200 BAUD", " 2 ", false, 1, 19200, false, 3},
        {"COM1", "115200 BAUD", "2", true, 1, 115200, false, 4},
        {"COM1", "2400  BAUD", "1", false, 1, 0, true, 2},  // two spaces: no number
        {"COM1", "0 BAUD", "1", false, 1, 0, true, 2},
        {"COM1", "LOCAL", "1", false, 1, 0, true, 2},
        {"COM", "2400 baud", "1", false, 0, 2400, true, 2},
        // As a current Linux BBS writes it: the bare speed means a remote caller.
        {"COM1", "57600", "1", false, 1, 57600, false, 2},
        {"COM2", " 38400 ", "1", false, 2, 38400, false, 2},
        {"COM1", "0", "1", false, 1, 0, true, 2},
        {"COM1", "", "1", false, 1, 0, true, 2},
        {"COM1", "57600x", "1", false, 1, 0, true, 2},
    };
    for (const auto& row : rows) {
        // Color1 comes from the settings, not the drop file, and lifts the level by one in these
        // rows: graphics 1 gives level 2 without it and 3 with it, graphics 2 gives 3 and 4.
        Settings().Color1 = row.color1;
        EXPECT_EQ(Load(setup::BbsRbbs, "DORINFO1.DEF", Dorinfo(row.port, row.speed, row.graphics)), -1);
        EXPECT_EQ(Caller().ComPort, row.local && row.baud != 0 && row.com == 0 ? 0 : row.com) << row.port << row.speed;
        EXPECT_EQ(Caller().BaudRate, row.baud) << row.speed;
        EXPECT_EQ(Caller().Local, row.local) << row.port << row.speed;
        EXPECT_EQ(Caller().GraphicsLevel, row.level) << row.graphics;
        EXPECT_EQ(Caller().AnsiGraphics, row.level >= 3);
    }
    EXPECT_EQ(Caller().FirstName.View(), "JOHN");
    EXPECT_EQ(Caller().LastName.View(), "SMITH");
    EXPECT_EQ(Caller().AccessLevel, 100);
    EXPECT_EQ(Caller().TimeLeft, 45);

    Caller().NodeNumber = 3;
    dir.Write("dorinfo3.def", "a\nb\nc\nCOM1\n9600 BAUD\nx\nann\nlee\nx\n2\n10\n  30  \n");
    // LoadDropFile is called directly because LoadOnly would wipe the node number, which selects
    // the file. DORINFO1.DEF from the rows above is still there with 45 minutes and SMITH, so 30
    // and LEE prove that node 3's own file was read.
    setup::CallerInfo keep;
    Caller() = keep;
    Caller().NodeNumber = 3;
    setup::LoadDropFile(setup::BbsQbbs);
    EXPECT_EQ(Caller().TimeLeft, 30);
    EXPECT_EQ(Caller().NodeNumber, 3);
    EXPECT_EQ(Caller().LastName.View(), "LEE");
}

TEST_F(ReadersTest, EveryMissingDropFileEndsTheDoorWithItsMessage)
{
    const struct {
        int type;
        const char* message;
    } rows[] = {
        {setup::BbsQbbs, "ERROR: Can't open DORINFO1.DEF"},
        {setup::BbsPcb12, "ERROR: Can't read system file PCBOARD.SYS"},
        {setup::BbsPcb14, "ERROR: ... Unable to open pcboard.sys file..."},
        {setup::BbsDoorSys, "ERROR: Cannot load DOOR.SYS"},
        {setup::BbsWwiv, "ERROR: Error in opening \"Chain.txt\""},
        {setup::BbsWildcat, "ERROR: Error in opening \"Callinfo.bbs\""},
        {setup::BbsPhoenix, "ERROR: Error in opening \"info.bbs\""},
        {setup::BbsSpitfire, "ERROR: Cannot load SFDOORS.DAT"},
        {setup::Bbs2am, "ERROR: Cannot open JUMPER.DAT"},
    };
    // The hook's lambda captures nothing, so the list it fills has to be static; that also keeps
    // the list alive for as long as the hook stays set.
    static std::vector<std::string> told;
    setup::ControlHooks().SetupErrorHook = [](std::string_view text) { told.emplace_back(text); };
    Settings().DropPath = dir.Str() + "/";
    for (const auto& row : rows) {
        // Screen and list are emptied for each row, or a message from an earlier type could
        // satisfy the checks below.
        screen::ClearWindow();
        told.clear();
        EXPECT_EQ(LoadOnly(row.type), setup::kSetupErrorExit) << row.message;
        EXPECT_NE(vtest::ScreenText().find(row.message), std::string::npos) << row.message;
        // The sysop's line: the message, the host path looked for and the host's reason.
        ASSERT_EQ(told.size(), 1u) << row.message;
        // Dropping 7 characters removes "ERROR: ", which the screen shows but the sysop's line
        // does not carry. The comparison stops after the folder, so the spelling of the file name
        // is left open.
        const std::string said = std::string(row.message).substr(7) + ": " + dir.Str() + "/";
        EXPECT_EQ(told[0].substr(0, said.size()), said);
        EXPECT_TRUE(told[0].ends_with(": No such file or directory")) << told[0];
    }
}

TEST_F(ReadersTest, ADropFileThatCannotBeReadSaysWhy)
{
    static std::vector<std::string> told;
    setup::ControlHooks().SetupErrorHook = [](std::string_view text) { told.emplace_back(text); };
    // Three different reasons for one message: a folder that does not exist, a directory standing
    // where the file should be, and a DOS drive with no host folder. The path is reported as the
    // host sees it, except for the drive, which has no host path to show.
    const struct {
        std::string drop_path;
        std::string told;
    } rows[] = {
        {dir.Str() + "/nowhere/", "Cannot load DOOR.SYS: " + dir.Str() + "/nowhere/DOOR.SYS: No such file or directory"},
        {dir.Str() + "/folder/", "Cannot load DOOR.SYS: " + dir.Str() + "/folder/door.sys: not a regular file"},  // found in any case,
        {"Q:\\NODE1\\", "Cannot load DOOR.SYS: Q:\\NODE1\\DOOR.SYS: drive Q: is not mapped; set VORNEX_DRIVE_Q to its folder"},
    };
    std::filesystem::create_directories(dir.Path() / "folder" / "door.sys");
    for (const auto& row : rows) {
        told.clear();
        Settings().DropPath = row.drop_path;
        EXPECT_EQ(LoadOnly(setup::BbsDoorSys), setup::kSetupErrorExit) << row.drop_path;
        EXPECT_EQ(told, std::vector<std::string>{row.told});
    }    // A file that opens when asked again (here an injected fault refused it): the DOS
    // error, and no descriptor left open by the asking.
    const auto open_descriptors = [] {
        // The iterator holds a descriptor of its own while it counts, but it does so in both
        // counts, so comparing them still shows a leak.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
    };
    dir.Write("node1/DOOR.SYS", "COM1:\r\n");
    Settings().DropPath = dir.Str() + "/node1/";
    const auto descriptors = open_descriptors();
    told.clear();
    // The file exists and is readable, so the host has no reason to offer, and the line must fall
    // back on the text for the injected NoAccess: "file access denied".
    pc.Faults() = {};
    pc.Faults().FailAt = 1;
    pc.Faults().Kind = dos::FaultKind::NoAccess;
    EXPECT_EQ(LoadOnly(setup::BbsDoorSys), setup::kSetupErrorExit);
    EXPECT_EQ(told, std::vector<std::string>{"Cannot load DOOR.SYS: " + dir.Str() + "/node1/DOOR.SYS: file access denied"});
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(ReadersTest, LineEndsOfEveryKindReadAlike)
{
    const std::vector<std::string> lines = {"COM2:", "", "", "", "38400", "", "", "", "", "mary ann lee", "", "", "", "",
                                            "90", "", "", "", "55", "GR"};
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        EXPECT_EQ(Load(setup::BbsDoorSys, "door.sys", lines, end), -1);
        EXPECT_EQ(Caller().ComPort, 2);
        EXPECT_FALSE(Caller().Local);
        EXPECT_EQ(Caller().BaudRate, 38400u);
        EXPECT_EQ(Caller().FirstName.View(), "MARY");
        // The first word is the first name; the remaining words are joined without blanks, so
        // "mary ann lee" becomes MARY and ANNLEE.
        EXPECT_EQ(Caller().LastName.View(), "ANNLEE");
        EXPECT_EQ(Caller().AccessLevel, 90);
        EXPECT_EQ(Caller().TimeLeft, 55);
        EXPECT_EQ(Caller().GraphicsLevel, 3);  // the last line, without a line end, still counts
    }
    EXPECT_NE(vtest::ScreenText().find("Opening \"DOOR.SYS\"."), std::string::npos);
}

TEST_F(ReadersTest, DoorSysPortsAndGraphics)
{
    // The speed is 2400 in every row, so the port alone decides who is local. COM10 is port 0 and
    // local here, unlike in DORINFO, where it is read as port 1. The colon may be left out, but GR
    // counts only in capitals.
    const struct {
        const char* line1;
        const char* line20;
        int com;
        bool local;
        int level;
    } rows[] = {{"COM1:", "GR", 1, false, 3}, {"COM0:", "GR", 0, true, 3}, {"COM10:", "gr", 0, true, 1}, {"COM2", "NG", 2, false, 1}};
    for (const auto& row : rows) {
        std::vector<std::string> lines(20);
        lines[0] = row.line1;
        lines[4] = "2400";
        lines[19] = row.line20;
        EXPECT_EQ(Load(setup::BbsDoorSys, "DOOR.SYS", lines), -1);
        EXPECT_EQ(Caller().ComPort, row.com) << row.line1;
        EXPECT_EQ(Caller().Local, row.local) << row.line1;
        EXPECT_EQ(Caller().GraphicsLevel, row.level) << row.line20;
    }
}

TEST_F(ReadersTest, ChainTxt)
{
    std::vector<std::string> lines(23);
    lines[1] = "JOHN Q PUBLIC";
    lines[10] = "60";
    lines[13] = "1";
    lines[14] = "1";
    // Time is in seconds with a fraction, which is dropped before the division: 1234 / 60 gives 20
    // whole minutes, not 21.
    lines[15] = " 1234.56";
    lines[19] = "115200";
    lines[20] = "2";
    // Longer than the setting can hold: 70 of the 90 characters are kept and the load still
    // succeeds.
    lines[21] = std::string(90, 'B');
    lines[22] = "Jane Smith";
    EXPECT_EQ(Load(setup::BbsWwiv, "CHAIN.TXT", lines), -1);
    EXPECT_EQ(Caller().FirstName.View(), "JOHN");
    EXPECT_EQ(Caller().LastName.View(), "QPUBLIC");
    EXPECT_EQ(Caller().AccessLevel, 60);
    EXPECT_EQ(Caller().GraphicsLevel, 3);
    EXPECT_FALSE(Caller().Local);
    EXPECT_EQ(Caller().TimeLeft, 20);  // 1234 whole seconds
    EXPECT_EQ(Caller().BaudRate, 115200u);
    EXPECT_EQ(Caller().ComPort, 2);
    EXPECT_EQ(Settings().BbsName.View(), std::string(70, 'B'));
    // The sysop's name keeps its case, while the caller's name is put in capitals.
    EXPECT_EQ(Settings().SysopFirstName.View(), "Jane");
    EXPECT_EQ(Settings().SysopLastName.View(), "Smith");
    lines[13] = "0";
    lines[14] = "0";
    lines[15] = "3600.00";
    EXPECT_EQ(Load(setup::BbsWwiv, "chain.txt", lines), -1);
    EXPECT_EQ(Caller().GraphicsLevel, 1);
    EXPECT_TRUE(Caller().Local);
    EXPECT_EQ(Caller().TimeLeft, 60);
    // Seconds past 16 bits are counted in 32; MAXTIME caps them; a negative count is 0.
    const struct {
        const char* seconds;
        std::uint16_t max_time;
        int minutes;
    } rows[] = {{"86400.00", 999, 999}, {"86400.00", 2000, 1440}, {"70000.00", 2000, 1166}, {"-60.00", 999, 0}, {"-1", 999, 0}};
    for (const auto& row : rows) {
        lines[15] = row.seconds;
        // MaxTime is in minutes: 86400 seconds are 1440 minutes, which fit under 2000 but are cut
        // to 999 by the other limit. Held in 16 bits the seconds would wrap to 86400 - 65536 =
        // 20864 and give only 347 minutes.
        Settings().MaxTime = row.max_time;
        EXPECT_EQ(Load(setup::BbsWwiv, "chain.txt", lines), -1);
        EXPECT_EQ(Caller().TimeLeft, row.minutes) << row.seconds;
    }
}

TEST_F(ReadersTest, CallinfoBbs)
{
    std::vector<std::string> lines(31);
    lines[0] = "Ann Lee";
    lines[3] = "20";
    lines[4] = "33";
    lines[5] = "color";
    lines[27] = "Remote";
    lines[28] = "COM3";
    lines[30] = "9600";
    EXPECT_EQ(Load(setup::BbsWildcat, "CALLINFO.BBS", lines), -1);
    EXPECT_EQ(Caller().GraphicsLevel, 3);
    EXPECT_FALSE(Caller().Local);
    EXPECT_EQ(Caller().ComPort, 3);
    EXPECT_EQ(Caller().BaudRate, 9600u);
    EXPECT_EQ(Caller().TimeLeft, 33);
    // Lines past the end of the file don't halt the load; with no "Remote" line the caller counts
    // as local.
    EXPECT_EQ(Load(setup::BbsWildcat, "CALLINFO.BBS", {"Ann Lee"}), -1);  // a short file
    EXPECT_TRUE(Caller().Local);
}

TEST_F(ReadersTest, InfoSfdoorsJumper)
{
    EXPECT_EQ(Load(setup::BbsPhoenix, "INFO.BBS", {"JOHN DOE" + std::string(30, 'X'), "2400", "1", "10", "true", "", "40", "true"}), -1);
    EXPECT_EQ(Caller().FirstName.View(), "JOHN");
    EXPECT_EQ(Caller().LastName.View(), "DOE" + std::string(17, 'X'));  // the first 25 characters
    EXPECT_TRUE(Caller().Local);
    EXPECT_EQ(Caller().GraphicsLevel, 1);  // only TRUE in capitals

    EXPECT_EQ(Load(setup::BbsSpitfire, "sfdoors.dat", {"", "bob ray", "", "", "2400", "0", "50", "", "", "true", "30"}), -1);
    EXPECT_TRUE(Caller().Local);
    EXPECT_EQ(Caller().GraphicsLevel, 3);
    EXPECT_EQ(Caller().AccessLevel, 30);
    EXPECT_EQ(Load(setup::BbsSpitfire, "sfdoors.dat", {"", "bob", "", "", "0", "1"}), -1);
    EXPECT_FALSE(Caller().Local);

    // The second flag wins: TRUE there gives level 3 whatever the first says, the first alone
    // gives 2, and neither gives 1. Lower-case "true" does not count.
    const struct {
        const char* a;
        const char* b;
        int level;
    } graphics[] = {{"TRUE", "FALSE", 2}, {"FALSE", "TRUE", 3}, {"TRUE", "TRUE", 3}, {"FALSE", "FALSE", 1}, {"true", "false", 1}};
    for (const auto& g : graphics) {
        EXPECT_EQ(Load(setup::Bbs2am, "jumper.dat", {"", "", "", "", "eve", "ng", "", "25", "2", "2400", "", "", "", "", g.a, g.b}), -1);
        EXPECT_EQ(Caller().GraphicsLevel, g.level) << g.a << g.b;
        EXPECT_EQ(Caller().AccessLevel, 0);
        EXPECT_FALSE(Caller().Local);
    }
    EXPECT_EQ(Load(setup::Bbs2am, "jumper.dat", {"", "", "", "", "eve", "ng", "", "25", "2", "0"}), -1);
    EXPECT_TRUE(Caller().Local);
}

// The MBF single of a value, as PCBoard 12 stores its time numbers.
std::string Mbf(double value)
{
    std::string bytes(4, '\0');
    // Zero needs its own case: in MBF an exponent byte of 0 means zero, while the steps below
    // would store 128 there, which reads back as 0.5.
    if (value == 0)
        return bytes;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // The fraction is scaled to 24 bits, whose top bit is always 1 for [0.5, 1); MBF leaves it
    // out, and the sign takes its place in byte 2. For 2400 = 0.5859375 x 2^12 the scaled value is
    // 0x960000, masked 0x160000, so the bytes are 00 00 16 8C.
    const auto mantissa = static_cast<std::uint32_t>(std::lround(fraction * (1 << 24))) & 0x7FFFFF;
    bytes[0] = static_cast<char>(mantissa & 0xFF);
    bytes[1] = static_cast<char>(mantissa >> 8 & 0xFF);
    bytes[2] = static_cast<char>((mantissa >> 16) | (value < 0 ? 0x80 : 0));
    // The exponent is stored with 128 added: 12 for 2400 becomes 140, or 0x8C.
    bytes[3] = static_cast<char>(exponent + 128);
    return bytes;
}

TEST(Mbf, KnownValues)
{
    // Zero and one are written out by hand so that the reader is also checked against bytes that
    // don't come from the Mbf helper; the loop below would miss a mistake made alike in both.
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(setup::MbfToDouble(zero), 0.0);
    const std::uint8_t one[4] = {0, 0, 0, 0x81};  // 1.0 in MBF
    EXPECT_EQ(setup::MbfToDouble(one), 1.0);
    for (double v : {2400.0, -3.5, 100000.0, 0.25}) {
        const std::string b = Mbf(v);
        EXPECT_EQ(setup::MbfToDouble(reinterpret_cast<const std::uint8_t*>(b.data())), v);
    }
}

TEST_F(ReadersTest, Pcboard12)
{
    // The minutes are b less the time from a to c, rounded: 130 - (40 - 10) = 100 seconds give 2.
    // A result below zero is 0, and 255 is the most. When c is before a, midnight has passed and a
    // day is added: 300 - 85800 + 86400 = 900 seconds used, and 5400 - 900 leaves 75 minutes. The
    // speed comes from two characters; the pair "38" gives 300, as does L, which also marks a
    // local caller.
    const struct {
        char s10, s11;
        double a, b, c;
        std::uint32_t baud;
        bool local;
        int minutes;
    } rows[] = {
        {'9', '6', 0, 2400, 0, 9600, false, 40},  {'1', '9', 10, 130, 40, 19200, false, 2},
        {'1', '2', 5, 90, 5, 1200, false, 2},    {'3', '8', 7, 100000, 7, 300, false, 255},
        {'L', ' ', 0, 60, 0, 300, true, 1},      {'2', '4', 0, 0, 600, 2400, false, 0},
        // Logged on at 23:50, the door opened at 00:05 with 90 minutes: 75 left, not 255.
        {'9', '6', 85800, 5400, 300, 9600, false, 75},
    };
    for (const auto& row : rows) {
        // Fields are found by offset in a fixed 128-byte record, so each replace below puts in
        // exactly as many bytes as it takes out; otherwise all later fields would move.
        std::string record(128, ' ');
        record[10] = row.s10;
        record[11] = row.s11;
        const std::string name = std::string("JOHN VAN DYKE") + std::string(12, '\0');
        record.replace(14, 25, name);
        record[57] = '1';
        record.replace(72, 4, Mbf(row.a));
        record.replace(76, 4, Mbf(row.b));
        record.replace(80, 4, Mbf(row.c));
        dir.Write("PCBOARD.SYS", record);
        EXPECT_EQ(LoadOnly(setup::BbsPcb12), -1);
        EXPECT_EQ(Caller().BaudRate, row.baud);
        EXPECT_EQ(Caller().Local, row.local);
        EXPECT_EQ(Caller().TimeLeft, row.minutes) << row.b;
        EXPECT_EQ(Caller().FirstName.View(), "JOHN");
        EXPECT_EQ(Caller().LastName.View(), "VANDYKE");
        EXPECT_EQ(Caller().AccessLevel, 0);
        EXPECT_EQ(Caller().GraphicsLevel, 3);
    }
    dir.Write("PCBOARD.SYS", std::string(100, ' '));  // too short for its record
    EXPECT_EQ(LoadOnly(setup::BbsPcb12), 100);
}

TEST_F(ReadersTest, Pcboard14)
{
    // A speed of 0 makes the caller local and sets the port to 0, even though the record names
    // port 2. As a binary byte the port may be 1 to 8; 9 gives port 0 and a local caller. Of these
    // graphics letters only Y gives level 3. The last name is what follows the blank in the full
    // name, or the whole name when there is none.
    const struct {
        char graphics;
        const char* speed;
        const char* full;
        char port;
        int level;
        std::uint32_t baud;
        int com;
        bool local;
        const char* last;
    } rows[] = {
        {'Y', "2400 ", "JOHN SMITH", '2', 3, 2400, 2, false, "SMITH"},
        {'N', "0    ", "JOHN SMITH", '2', 1, 0, 0, true, "SMITH"},
        {'7', "9600 ", "NOSPACEINTHISNAMEATALL25C", '1', 1, 9600, 1, false, "NOSPACEINTHISNAMEATALL25C"},
        {'X', "9600 ", "A B", '1', 1, 9600, 1, false, "B"},
        // A one-word name padded with blanks is both names, as with NUL padding.
        {'Y', "2400 ", "ZOVIK", '1', 3, 2400, 1, false, "ZOVIK"},
        // The port as a binary byte, as current PCBoard-compatible BBSes write it.
        {'Y', "38400", "JOHN SMITH", '\x01', 3, 38400, 1, false, "SMITH"},
        {'Y', "38400", "JOHN SMITH", '\x08', 3, 38400, 8, false, "SMITH"},
        {'Y', "38400", "JOHN SMITH", '\x09', 3, 38400, 0, true, "SMITH"},
    };
    for (const auto& row : rows) {
        std::string record(128, '\0');
        record[11] = row.graphics;
        record.replace(13, 5, row.speed);
        // The first name is read from this field, not from the full name: every row expects JOHN,
        // even where the full name is ZOVIK or "A B". The blanks around it are dropped.
        record.replace(25, 15, std::string("  john") + std::string(9, ' '));
        std::string full = row.full;
        // Padding to the full 25 characters keeps the record's length; a shorter string would pull
        // the minutes and the port forward.
        full.resize(25, ' ');
        record.replace(84, 25, full);
        // A 16-bit number, low byte first: 0x2C + 0x01 x 256 = 44 + 256 = 300. It is more than the
        // 255 minutes at which the PCBoard 12 reader stops.
        record[109] = 0x2C;  // 300 minutes
        record[110] = 0x01;
        record[125] = row.port;
        dir.Write("pcboard.sys", record);
        EXPECT_EQ(LoadOnly(setup::BbsPcb14), -1);
        EXPECT_EQ(Caller().GraphicsLevel, row.level);
        EXPECT_EQ(Caller().BaudRate, row.baud);
        EXPECT_EQ(Caller().ComPort, row.com);
        EXPECT_EQ(Caller().Local, row.local);
        EXPECT_EQ(Caller().FirstName.View(), "JOHN");
        EXPECT_EQ(Caller().LastName.View(), row.last);
        EXPECT_EQ(Caller().TimeLeft, 300);
        // The test puts no access level in the record, yet each row expects 50; the PCBoard 12
        // reader gives 0.
        EXPECT_EQ(Caller().AccessLevel, 50);
    }
}

}  // namespace

namespace {

TEST_F(ReadersTest, Door32)
{
    // A fresh connection for each case: the door owns the descriptor it is handed.
    const auto connection = [] {
        int fds[2];
        // EXPECT and not ASSERT, because ASSERT returns without a value, which a lambda that
        // returns a string can't do.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        return std::to_string(fds[0]);
    };
    const struct {
        std::string kind;
        bool real_handle;
        std::string emulation;
        bool local;
        int level;
    } rows[] = {
        {"0", false, "0", true, 1},
        {" 1 ", true, "1", false, 3},
        {"2", true, "2", false, 3},
        {"2", true, "3", false, 3},
        {"1", true, "7", false, 3},
        {"1", true, "0", false, 1},
    };
    for (const std::string end : {"\r\n", "\n"}) {
        for (const auto& row : rows) {
            // The line of the case before is taken off first, or the LineOf check could pass on an
            // old connection.
            pc.AttachLine(1, nullptr);
            const std::string handle = row.real_handle ? connection() : "0";
            EXPECT_EQ(Load(setup::BbsDoor32, "door32.sys",
                           {row.kind, handle, "115200", "The BBS", "7", "Carol Ann Caller", "carol", " 100 ", "45", row.emulation, "3"}, end),
                      -1);
            EXPECT_EQ(Caller().Local, row.local) << row.kind;
            EXPECT_EQ(Caller().GraphicsLevel, row.level) << row.emulation;
            EXPECT_EQ(pc.LineOf(1) != nullptr, !row.local) << row.kind;
            // A remote caller is given port 1 whatever the file holds, as the format has a
            // descriptor in place of a COM number. The speed is 115200 for the local row too, so
            // it does not decide who is local.
            EXPECT_EQ(Caller().ComPort, row.local ? 0 : 1);
            EXPECT_EQ(Caller().BaudRate, 115200u);
            EXPECT_EQ(Caller().FirstName.View(), "CAROL");
            EXPECT_EQ(Caller().LastName.View(), "ANNCALLER");
            EXPECT_EQ(Caller().AccessLevel, 100);
            EXPECT_EQ(Caller().TimeLeft, 45);
            EXPECT_EQ(Caller().NodeNumber, 3);
        }
    }
    static std::vector<std::string> told;
    setup::ControlHooks().SetupErrorHook = [](std::string_view text) { told.emplace_back(text); };
    // 9999 is in the allowed range but is not an open descriptor, so it fails on opening; 2 and -7
    // are refused by their value, with the line number in the message. Only the start of the text
    // is compared, since the reason after "fd:9999+telnet: " is not fixed here.
    const struct {
        const char* handle;
        std::string told;
    } bad[] = {
        {"9999", "Invalid connection handle in DOOR32.SYS: fd:9999+telnet: "},
        {"2", "Invalid connection handle in DOOR32.SYS: DOOR32.SYS line 2: 2: the handle is 0, 1 or -1 (stdin and stdout) or a descriptor above 2"},
        {"-7", "Invalid connection handle in DOOR32.SYS: DOOR32.SYS line 2: -7: the handle is 0, 1 or -1 (stdin and stdout) or a descriptor above 2"},
    };
    for (const auto& row : bad) {
        told.clear();
        screen::ClearWindow();
        EXPECT_EQ(Load(setup::BbsDoor32, "DOOR32.SYS", {"2", row.handle}), setup::kSetupErrorExit) << row.handle;
        EXPECT_NE(vtest::ScreenText().find("ERROR: Invalid connection handle in DOOR32.SYS"), std::string::npos);
        ASSERT_EQ(told.size(), 1u) << row.handle;
        EXPECT_EQ(told[0].substr(0, row.told.size()), row.told);
        // Longer than the bare prefix means that some reason follows it, whatever its wording.
        EXPECT_GT(told[0].size(), std::string_view("Invalid connection handle in DOOR32.SYS: fd:9999+telnet: ").size()) << "and why";
    }
    EXPECT_EQ(Load(setup::BbsDoor32, "DOOR32.SYS", {"0"}), -1);  // a short file: local, node 1
    EXPECT_TRUE(Caller().Local);
    EXPECT_EQ(Caller().NodeNumber, 1);
    pc.Proc().SetEnv("VORNEX_COM1", "tty:/dev/null");
    pc.AttachLine(1, nullptr);
    EXPECT_EQ(Load(setup::BbsDoor32, "DOOR32.SYS", {"2", connection()}), -1);
    EXPECT_EQ(pc.LineOf(1), nullptr);  // the sysop's own COM1 setting stands
    EXPECT_NE(vtest::ScreenText().find("Opening DOOR32.SYS"), std::string::npos);
    EXPECT_EQ(std::string(setup::BbsSoftwareName(setup::BbsDoor32)), "DOOR32");
}

}  // namespace
