/*
 * Checks how a door program reads its control file and command-line switches, from splitting one
 * line up to the settings that result. The first tests call the word splitter, the %N expansion
 * and the number readers directly with tables of inputs and expected results. The later ones write
 * a whole file through the fixture, run the real reader on it, and then look at the shared state
 * behind Settings() and Caller(), the emulated screen, and what the hooks were told. Since that
 * state is shared, the checks must follow the reading they belong to and come before the next one.
 */
#include <gtest/gtest.h>

#include "setup/drop_file.h"
#include <optional>
#include <random>

#include "fixture.h"
#include "screen/console.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "text/number.h"

using setup::Caller;
using setup::Settings;

namespace {

struct ControlFileTest : ::testing::Test, vtest::PcFixture {
    // Gives -1 when the reader returns normally and the exit code when it ends the program, which
    // arrives here as a thrown dos::Halt. The arguments are replaced on each call, so leaving them
    // out also clears the switches of the call before.
    int Read(const std::string& content, std::vector<std::string> arguments = {})
    {
        dir.Write("door.ctl", content);
        pc.Proc().Arguments = std::move(arguments);
        try {
            setup::ReadControlFile("door.ctl");
        } catch (const dos::Halt& halt) {
            return halt.ExitCode;
        }
        return -1;
    }
};

TEST(ControlWords, Splitting)
{
    using setup::ControlRest;
    using setup::ControlWord;
    using setup::ControlWordCount;
    // Words count from 1, runs of blanks count as one gap, and the word comes back in upper case.
    // Asking for a word past the last gives an empty string.
    EXPECT_EQ(ControlWord("  bbstype quick  x", 1), "BBSTYPE");
    EXPECT_EQ(ControlWord("  bbstype quick  x", 2), "QUICK");
    EXPECT_EQ(ControlWord("  bbstype quick  x", 3), "X");
    EXPECT_EQ(ControlWord("one", 2), "");
    // Here the TAB stays inside the word, although a TAB in a control file does part words (see
    // UnknownLinesGoToTheHook). The splitter itself knows only the blank.
    EXPECT_EQ(ControlWord("BBSTYPE\tQUICK", 1), "BBSTYPE\tQUICK");
    // Unlike the words, the rest keeps its letter case and inner blanks; only the blanks around it
    // go.
    EXPECT_EQ(ControlRest("SYSOPFIRST   Mary Ann  "), "Mary Ann");
    EXPECT_EQ(ControlRest("  word"), "");
    // A semicolon anywhere in the first word makes the count 0, so "x;y" is treated like a
    // comment, while "x ;y" has two words because its first word is plain. The count stops at 3,
    // as "a b c d" shows.
    const struct {
        const char* line;
        int count;
    } rows[] = {{"", 0}, {";comment", 0}, {" ;comment", 0}, {"x;y", 0}, {"x ;y", 2}, {"a b c d", 3}, {"   ", 0}, {"a", 1}};
    for (const auto& row : rows)
        EXPECT_EQ(ControlWordCount(row.line), row.count) << row.line;
}

TEST(ExpandNode, EachPercentNIsTheNodeGivenAndEveryOtherByteStays)
{
    // N is taken in either case, and a percent sign does not escape another: in "%%N" the first is
    // copied and the second starts the %N, giving "%0" for node 0. In the cut row the byte after
    // the view's end is still an N in memory, so reading past the view would give "cut5".
    const struct {
        std::string_view setting;
        int node;
        std::string_view expanded;
    } cases[] = {
        {"/srv/node%N/saves.history", 7, "/srv/node7/saves.history"},
        {"C:\\BBS\\NODE%n", 12, "C:\\BBS\\NODE12"},
        {"%N%N", 3, "33"},
        {"%%N", 0, "%0"},
        {"a%Xb", 5, "a%Xb"},
        {"full%", 5, "full%"},
        {std::string_view("cut%N").substr(0, 4), 5, "cut%"},  // a % that ends the setting, whatever follows it
        {"", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setup::ExpandNode(c.setting, c.node), c.expanded) << c.setting;
}

TEST(ParseNumber, TheNumberRule)
{
    // A text that is not a number gives 0, so the result alone cannot tell "7 " from "0". Leading
    // blanks are skipped but a trailing one spoils the number. Decimals must fit a signed 32-bit
    // value, whereas hexadecimal may fill all 32 bits: $FFFFFFFF is read as -1, and the minus in
    // -$FFFFFFFF then turns that into 1. Leading zeros do not count towards the size.
    const struct {
        const char* text;
        std::int32_t value;
    } rows[] = {
        {"60", 60}, {"6O", 0}, {"$220", 544}, {"$ff", 255}, {"-1", -1}, {"  +7", 7}, {"7 ", 0},
        {"", 0}, {"-", 0}, {"$", 0}, {"2147483647", 2147483647}, {"2147483648", 0},
        {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1}, {"$100000000", 0}, {"-$10", -16}, {"1e3", 0},
        {"000000000000000000042", 42}, {"99999999999999999999", 0}, {"-2147483649", 0}, {"-$FFFFFFFF", 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(text::ParseNumber(row.text), row.value) << row.text;
}

TEST(ParseNumber, TheWideReadingFollowsTheSameRule)
{
    // What `vornex users` reads before it checks a field's range: the same rule, in 64 bits.
    const struct {
        const char* text;
        // Tells only whether the spelling is right. 9223372036854775808 is a well-formed number
        // and still has no value, being one above INT64_MAX; a caller can thus tell a bad spelling
        // from a number out of range.
        bool number;
        // Hexadecimal is held to the signed range here: $8000000000000000 has no value instead of
        // wrapping to a negative one, as eight-digit values do in the 32-bit reading.
        std::optional<std::int64_t> value;
    } rows[] = {
        {"60", true, 60}, {"  +77", true, 77}, {" -$1F", true, -31}, {"$ff", true, 255}, {"-0", true, 0},
        {"000000000000000000042", true, 42}, {"4294967296", true, 4294967296}, {"-4294967296", true, -4294967296},
        {"9223372036854775807", true, INT64_MAX}, {"-9223372036854775807", true, -INT64_MAX},
        {"9223372036854775808", true, std::nullopt}, {"$7FFFFFFFFFFFFFFF", true, INT64_MAX},
        {"$8000000000000000", true, std::nullopt}, {"99999999999999999999", true, std::nullopt},
        {"", false, std::nullopt}, {" ", false, std::nullopt}, {"-", false, std::nullopt}, {"$", false, std::nullopt},
        {"+$", false, std::nullopt}, {"7 ", false, std::nullopt}, {"\t7", false, std::nullopt}, {"12a", false, std::nullopt},
        {"$fg", false, std::nullopt}, {"1e3", false, std::nullopt}, {"--1", false, std::nullopt}, {"$-1", false, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(text::IsNumber(row.text), row.number) << row.text;
        EXPECT_EQ(text::NumberValue(row.text), row.value) << row.text;
    }
}

TEST(ParseNumber, ADecimalWordIsDigitsAloneWithinSixtyFourBits)
{
    // The record numbers, entries and counts the tool's words and the history's lines give.
    const struct {
        const char* text;
        // An empty optional keeps a refused text apart from a real 0. The last two rows, "/" and
        // ":", are the characters just below '0' and just above '9', which catch a digit test that
        // is off by one.
        std::optional<std::uint64_t> value;
    } rows[] = {
        {"0", 0}, {"7", 7}, {"007", 7}, {"00000000000000000000000042", 42}, {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt}, {"99999999999999999999", std::nullopt}, {"", std::nullopt},
        {"+1", std::nullopt}, {"-0", std::nullopt}, {"-1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"\t1", std::nullopt}, {"$1", std::nullopt}, {"1a", std::nullopt}, {"1e3", std::nullopt}, {"1.0", std::nullopt},
        {"/", std::nullopt}, {":", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(text::DecimalValue(row.text), row.value) << row.text;
}

TEST(ParseNumber, ASignedDecimalWordTakesAMinusAlone)
{
    // The limit depends on the sign: 9223372036854775808 is refused, but with a minus it is
    // INT64_MIN and taken. The magnitude of -18446744073709551615 fits in 64 unsigned bits, and
    // negating it there would wrap round to 1, so it has to be refused before the sign is applied.
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } rows[] = {
        {"0", 0}, {"-0", 0}, {"-1", -1}, {"-007", -7}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt},
        {"-9223372036854775807", -INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {"-9223372036854775809", std::nullopt},
        {"-18446744073709551615", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"--1", std::nullopt},
        {"+1", std::nullopt}, {" -1", std::nullopt}, {"- 1", std::nullopt}, {"-$1", std::nullopt}, {"1-", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(text::SignedDecimalValue(row.text), row.value) << row.text;
}

TEST(ParseNumber, HexDigitsInEitherCaseOrTheLowerAlone)
{
    const struct {
        const char* text;
        // The expected results for the default reading and for HexLetters::Lower. They differ only
        // where a capital letter occurs: "00FF" is 255 in the first and nothing in the second. The
        // single characters g, G, /, :, @ and ` border the digit and letter ranges in ASCII.
        std::optional<std::uint64_t> any, lower;
    } rows[] = {
        {"0", 0, 0}, {"9", 9, 9}, {"a", 10, 10}, {"f", 15, 15}, {"A", 10, std::nullopt}, {"F", 15, std::nullopt},
        {"00ff", 255, 255}, {"00FF", 255, std::nullopt}, {"deadBEEF", 0xdeadbeef, std::nullopt},
        {"ffffffffffffffff", UINT64_MAX, UINT64_MAX}, {"10000000000000000", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt}, {"g", std::nullopt, std::nullopt}, {"G", std::nullopt, std::nullopt},
        {"/", std::nullopt, std::nullopt}, {":", std::nullopt, std::nullopt}, {"@", std::nullopt, std::nullopt},
        {"`", std::nullopt, std::nullopt}, {"$1", std::nullopt, std::nullopt}, {"+1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt}, {"1 ", std::nullopt, std::nullopt}, {"0x1", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(text::HexValue(row.text), row.any) << row.text;
        EXPECT_EQ(text::HexValue(row.text, text::HexLetters::Lower), row.lower) << row.text;
    }
    EXPECT_EQ(text::HexDigitValue('c'), 12);
    EXPECT_EQ(text::HexDigitValue('C'), 12);
    EXPECT_EQ(text::HexDigitValue('C', text::HexLetters::Lower), -1);
    // Digits give 0 to 15, so -1 cannot be mistaken for one, and a NUL is not read as zero.
    EXPECT_EQ(text::HexDigitValue('\0'), -1);
}

TEST_F(ControlFileTest, AnEmptyFileLeavesTheDefaults)
{
    EXPECT_EQ(Read(""), -1);
    EXPECT_EQ(Caller().ComPort, 1);
    EXPECT_EQ(Settings().SysopFirstName.View(), "ZOVIK");
    EXPECT_EQ(Settings().SysopLastName.View(), "QUANE");
    EXPECT_EQ(Settings().BbsName.View(), "The Not-Yet-Named bbs");
    EXPECT_EQ(Settings().Bbs, setup::BbsLocal);
    EXPECT_EQ(Settings().MaxTime, 999);
    EXPECT_TRUE(Settings().UseFossil);
    EXPECT_TRUE(Settings().ShowStatusLine);
    // 544 is $220 in the notation the control file uses for hexadecimal.
    EXPECT_EQ(Settings().SoundBlasterPort, 544);
}

TEST_F(ControlFileTest, Keywords)
{
    // One file mixes letter cases, both line endings, switches without a value, and two comment
    // lines at the end that would change settings if they were obeyed.
    EXPECT_EQ(Read("bbstype quick\r\n"
                   "MAXTIME 6O\n"
                   "sbaddr $220\n"
                   "STATFORE -1\n"
                   "STATBACK 4\n"
                   "SYSOPFIRST   Mary Ann  \r\n"
                   "SYSOPLAST Smith-Jones\n"
                   "BBSPATH C:\\BBS\\NODE1\\\n"
                   "FORCECOM 2\n"
                   "INTERNAL\nQUIET\nMONO\nCOLOR1\n43LINE\nNODIRECT\nSOUNDBLASTER\n"
                   "SBINT 5\n"
                   "LOCKBAUD 115200\n"
                   "STATUS off\n"
                   "BBSNAME " + std::string(100, 'b') + "\n"
                   " ;STATUS ON\n"
                   "x;MONO\n"),
              -1);
    // QUICK and RBBS are two words for the same type.
    EXPECT_EQ(Settings().Bbs, setup::BbsRbbs);
    // The value ends in a letter O, not a zero, so it is no number and gives 0. It does not leave
    // the default of 999 in place.
    EXPECT_EQ(Settings().MaxTime, 0);
    EXPECT_EQ(Settings().SoundBlasterPort, 544);
    // The number rule gives -1, and the field keeps its low eight bits, 255.
    EXPECT_EQ(Settings().StatusForeground, 255);
    EXPECT_EQ(Settings().StatusBackground, 4);
    // A name is taken from the rest of the line, not from the second word, which is why the blank
    // and the letter case survive.
    EXPECT_EQ(Settings().SysopFirstName.View(), "Mary Ann");
    EXPECT_EQ(Settings().SysopLastName.View(), "Smith-Jones");
    EXPECT_EQ(Settings().DropPath.View(), "C:\\BBS\\NODE1\\");
    EXPECT_EQ(Caller().ComPort, 2);
    EXPECT_FALSE(Settings().UseFossil);
    EXPECT_TRUE(Settings().Quiet);
    // MONO clears this flag, and the COLOR1 after it sets a flag of its own without bringing
    // colour back.
    EXPECT_FALSE(Settings().UseColor);
    EXPECT_TRUE(Settings().Color1 && Settings().Use43Lines && Settings().NoDirectVideo && Settings().SoundBlasterPresent);
    EXPECT_EQ(Settings().SoundBlasterIrq, 5);
    EXPECT_EQ(Settings().LockedBaud, 115200u);  // whole, not cut to 16 bits
    // The commented STATUS ON comes later in the file, so this would be true if a semicolon after
    // a leading blank did not start a comment.
    EXPECT_FALSE(Settings().ShowStatusLine);
    EXPECT_EQ(Settings().BbsName.View(), std::string(70, 'b'));  // cut to its field
}

TEST_F(ControlFileTest, BbsTypeWordsAndTheLastOneWins)
{
    // The types are written as plain numbers, so renumbering the constants makes this test fail.
    const struct {
        const char* word;
        int type;
    } rows[] = {{"LOCAL", 1}, {"SYSOP", 2}, {"PCB12", 4}, {"WWIV", 5}, {"QUICK", 7}, {"RBBS", 7}, {"PHOENIX", 8},
                {"WILDCAT", 9}, {"PCB14", 10}, {"DOORSYS", 11}, {"SPITFIRE", 12}, {"2AM", 13}};
    for (const auto& row : rows) {
        // The first line sets type 5, so for the other words a 5 here would mean that the earlier
        // line had won.
        EXPECT_EQ(Read(std::string("BBSTYPE WWIV\nBBSTYPE ") + row.word + "\n"), -1);
        EXPECT_EQ(Settings().Bbs, row.type) << row.word;
    }
}

TEST_F(ControlFileTest, InvalidParametersEndTheDoorWithOneAndNameTheLine)
{
    // Static, so that a lambda without captures can reach it and so that it outlives the test
    // should the hook still be installed. It is cleared because it keeps its contents when the
    // test is run again in the same process.
    static std::vector<std::string> told;
    told.clear();
    setup::ControlHooks().SetupErrorHook = [](std::string_view text) { told.emplace_back(text); };
    const std::string where = "door.ctl line 3: ";  // as the name was given
    const std::string bbs_words = "one of LOCAL SYSOP PCB12 WWIV QUICK RBBS PHOENIX WILDCAT PCB14 DOORSYS SPITFIRE 2AM DOOR32";
    const struct {
        const char* line;
        std::string told;
    } rows[] = {
        {"BBSTYPE QBBS", where + "BBSTYPE QBBS: Invalid parameter; " + bbs_words},
        {"BBSTYPE", where + "BBSTYPE: Invalid parameter; " + bbs_words},
        {"status maybe", where + "STATUS MAYBE: Invalid parameter; one of ON OFF"},
        {"STATUS", where + "STATUS: Invalid parameter; one of ON OFF"},
    };
    for (const auto& row : rows) {
        told.clear();
        const std::uint32_t bells = pc.BellCount();
        // A comment and a blank line count; the first bad line is named, the whole file is read.
        EXPECT_EQ(Read("; the board\r\n\r\n" + std::string(row.line) + "\r\nSTATUS ON\r\nSTATUS what\r\nMAXTIME 7\r\n"), setup::kSetupErrorExit)
            << row.line;
        // The counter runs on across rows, so only the difference counts: four for the whole
        // reading, although the file holds two bad lines.
        EXPECT_EQ(pc.BellCount(), bells + 4);
        EXPECT_NE(vtest::ScreenText().find("ERROR: Invalid parameter"), std::string::npos) << row.line;
        EXPECT_EQ(vtest::ScreenText().find("line 3"), std::string::npos) << "the local screen keeps the short text";
        EXPECT_EQ(told, std::vector<std::string>{row.told});
        // MAXTIME stands after both bad lines, so the value shows that the halt is held back until
        // the last line has been read.
        EXPECT_EQ(Settings().MaxTime, 7) << "read to its end";
        // Clears the error text so that the next row's search cannot find this row's.
        screen::ClearWindow();
    }
}

TEST_F(ControlFileTest, APortSpeedBelowZeroIsRefusedAsAnUnknownWordIs)
{
    // Takes the exit code of a known bad word as the measure, so the rows below must end in
    // exactly the same way.
    const int invalid = Read("BBSTYPE QBBS\n");
    // If this reading had returned normally, the comparisons below would accept rows that are not
    // refused at all, so the test stops here.
    ASSERT_NE(invalid, -1);
    const struct {
        // $FFFFFFFF is refused along with -1 because the number rule reads it as -1. The rows with
        // /B show that a switch is held to the same limit as the file, even when the file itself
        // is good or empty.
        const char* text;
        std::vector<std::string> arguments;
    } refused[] = {{"LOCKBAUD -1\n", {}}, {"LOCKBAUD $FFFFFFFF\n", {}}, {"BBSTYPE LOCAL\n", {"/B-2400"}}, {"", {"/b-1"}}};
    for (const auto& row : refused) {
        SCOPED_TRACE(std::string(row.text) + (row.arguments.empty() ? "" : row.arguments[0]));
        // The reading above left its error on the screen, and the search below would find that
        // one.
        screen::ClearWindow();
        EXPECT_EQ(Read(row.text, row.arguments), invalid);
        EXPECT_NE(vtest::ScreenText().find("ERROR: Invalid parameter"), std::string::npos);
    }
    // 0 is "not locked"; the fastest speeds stay whole.
    const struct {
        const char* text;
        std::vector<std::string> arguments;
        std::uint32_t baud;
    } taken[] = {{"LOCKBAUD 0\n", {}, 0}, {"LOCKBAUD 115200\n", {}, 115200}, {"", {"/B0"}, 0}, {"", {"/B230400"}, 230400}};
    for (const auto& row : taken) {
        SCOPED_TRACE(std::string(row.text) + (row.arguments.empty() ? "" : row.arguments[0]));
        EXPECT_EQ(Read(row.text, row.arguments), -1);
        // Cut to 16 bits, 115200 would show up as 49664 and 230400 as 33792.
        EXPECT_EQ(Settings().LockedBaud, row.baud);
    }
}

TEST_F(ControlFileTest, APathValueHoldingACommentIsWarnedAboutAndKeptAsWritten)
{
    static std::vector<std::string> warned;
    warned.clear();
    setup::ControlHooks().WarningHook = [](std::string_view text) { warned.emplace_back(text); };
    const std::string where = "door.ctl line ";
    // Builds the expected text. It always shows a blank before the semicolon, even where the file
    // has a TAB.
    const auto warning = [&](int line, const char* keyword) {
        return where + std::to_string(line) + ": " + keyword + ": the value holds \" ;\": comments go on lines of their own";
    };
    EXPECT_EQ(Read("BBSPATH /srv/bbs/node%N/ ; the folder\r\n"
                   "logfile /var/log/vornex.log\t; a TAB before it\r\n"
                   "CONSOLE /run/vornex/node1.sock;no blank before it\r\n"
                   "HISTORY /var/lib/vornex.history ;\r\n"
                   "SYSOPFIRST Zovik ; not a path\r\n"
                   "; BBSPATH /a/ ; a comment line\r\n"),
              -1);
    EXPECT_EQ(warned, (std::vector<std::string>{warning(1, "BBSPATH"), warning(2, "LOGFILE"), warning(4, "HISTORY")}));
    // The reader's rule stands: the value is all that follows the keyword.
    EXPECT_EQ(Settings().DropPath.View(), "/srv/bbs/node%N/ ; the folder");
    EXPECT_EQ(Settings().ConsoleSocket.View(), "/run/vornex/node1.sock;no blank before it");
    EXPECT_EQ(vtest::ScreenText().find("comments go"), std::string::npos) << "a warning, not a set-up error";
}

TEST_F(ControlFileTest, UnknownLinesGoToTheHook)
{
    static std::vector<std::string> seen;
    seen.clear();
    // The hook gets no arguments: the reader leaves the line's parts in Settings() before the
    // call. They are copied at once because the next unknown line replaces them.
    setup::ControlHooks().ControlLineHook = [] {
        seen.push_back(Settings().ExtraKeyword.Str() + "|" + Settings().ExtraValue.Str() + "|" + Settings().ExtraRest.Str());
    };
    EXPECT_EQ(Read("BBSTYPE\tQUICK\nUSA\nmy word  rest of it \nx ;y\n"), -1);
    EXPECT_EQ(Settings().Bbs, setup::BbsRbbs);  // a TAB parts words as a blank does
    // The BBSTYPE line is missing here because the reader took it itself. Keyword and value come
    // in upper case, while the rest starts at the second word and keeps its case and inner blanks.
    // "x ;y" arrives as an ordinary line, since only a semicolon in the first word makes a
    // comment.
    EXPECT_EQ(seen, (std::vector<std::string>{"USA||", "MY|WORD|word  rest of it", "X|;Y|;y"}));
}

// The keyword table the documents are checked against is the reader's own: each keyword
// of it is taken by the door layer, none goes on to the application's hook.
TEST_F(ControlFileTest, EveryKeywordOfTheTableIsTheDoorLayers)
{
    static std::vector<std::string> seen;
    seen.clear();
    setup::ControlHooks().ControlLineHook = [] { seen.push_back(Settings().ExtraKeyword.Str()); };
    const std::vector<std::string_view> keywords = setup::ControlKeywords();
    // Without this, an empty or shortened table would let the loop below pass with little or
    // nothing checked.
    ASSERT_GE(keywords.size(), 27u);
    for (const std::string_view keyword : keywords) {
        // BBSTYPE and STATUS accept only their own words and would end the reading on "1"; the
        // other keywords take it.
        const std::string value = keyword == "BBSTYPE" ? " DOOR32" : keyword == "STATUS" ? " OFF" : " 1";
        EXPECT_EQ(Read(std::string(keyword) + value + "\n"), -1) << keyword;
    }
    EXPECT_EQ(seen, std::vector<std::string>{});
}

TEST_F(ControlFileTest, TheDropPathFormsOfLinuxBbses)
{
    // The file is written in capitals, while one row below names it as door32.sys and must still
    // get its folder.
    dir.Write("node2/DOOR32.SYS", "0\r\n");
    const std::string node2 = dir.Str() + "/node2/";
    const struct {
        std::string control;
        std::vector<std::string> arguments;
        std::string path;
    } rows[] = {
        // %N is the node, in BBSPATH and in /P.
        {"BBSPATH " + dir.Str() + "/node%N/\n", {"/N2"}, node2},
        {"", {"/N2", "/P" + dir.Str() + "/node%N/"}, node2},
        // /P naming the drop file itself means its folder, with %N whatever the order of /N.
        {"", {"/P" + dir.Str() + "/node2/DOOR32.SYS"}, node2},
        {"", {"/P" + dir.Str() + "/node%N/DOOR32.SYS", "/N2"}, node2},
        {"", {"/N2", "/P" + dir.Str() + "/node%N/door32.sys"}, node2},
        // A DOS path is upper case, as DOS keeps it.
        {"", {"/pc:\\bbs\\node%n"}, "C:\\BBS\\NODE1\\"},
        // /P keeps the letter case of a host path and adds no "\\" after "/".
        {"", {"/P/Srv/Bbs/Node1/"}, "/Srv/Bbs/Node1/"},
        {"", {"/P/Srv/Bbs/Node1"}, "/Srv/Bbs/Node1/"},
        {"", {"/PC:\\BBS"}, "C:\\BBS\\"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Read(row.control, row.arguments), -1);
        // Puts the node back to 1, then applies the row's switches again. Rows without /N
        // therefore expand to node 1, as in NODE1, and those with /N2 to node 2.
        setup::Caller().NodeNumber = 1;
        setup::ApplySwitches();
        // The expansion comes after all the switches, so a /N2 that follows /P on the command line
        // still counts.
        Settings().DropPath = setup::ExpandNode(Settings().DropPath.View());
        EXPECT_EQ(Settings().DropPath.View(), row.path) << row.control << (row.arguments.empty() ? "" : row.arguments.back());
    }
}

TEST_F(ControlFileTest, AByteOrderMarkAndTabsAreNoHindrance)
{
    struct Case {
        const char* text;
        std::uint8_t bbs;
        std::uint32_t baud;
    };
    // The byte order mark is a literal of its own because a \x escape swallows every hexadecimal
    // digit that follows, and the B of BBSTYPE is one. In the last row the mark opens the second
    // line, where it becomes part of the word; LOCKBAUD is then not recognised and the speed stays
    // 0.
    const Case cases[] = {
        {"\xEF\xBB\xBF" "BBSTYPE DOORSYS\r\nLOCKBAUD 9600\r\n", setup::BbsDoorSys, 9600},
        {"\xEF\xBB\xBF" "LOCKBAUD\t19200\n", setup::BbsLocal, 19200},
        {"\tBBSTYPE\t\tPCB14 \t\nLOCKBAUD  2400\n", setup::BbsPcb14, 2400},
        {"BBSTYPE DOORSYS\n\xEF\xBB\xBF" "LOCKBAUD 2400\n", setup::BbsDoorSys, 0},  // only at the start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.text), -1) << c.text;
        EXPECT_EQ(Settings().Bbs, c.bbs) << c.text;
        EXPECT_EQ(Settings().LockedBaud, c.baud) << c.text;
    }
}

TEST_F(ControlFileTest, Switches)
{
    // The file says LOCAL, type 1, so 0 and 2 come from the switches, and of two type switches the
    // later wins. /NX gives node 0, by the number rule, not the node set before. A bare /P still
    // gets its closing backslash, and arguments that are no known switch are passed over without
    // an error.
    const struct {
        std::vector<std::string> arguments;
        int type;
        const char* path;
        int node;
        std::uint32_t baud;
    } rows[] = {
        {{"/pC:\\BBS"}, 1, "C:\\BBS\\", 1, 0},
        {{"/L", "/M"}, 0, "", 1, 0},
        {{"/m", "/s"}, 2, "", 1, 0},
        {{"/N2"}, 1, "", 2, 0},
        {{"/NX"}, 1, "", 0, 0},
        {{"/P"}, 1, "\\", 1, 0},
        {{"/b38400", "3", "/", "/?"}, 1, "", 1, 38400},
    };
    for (const auto& row : rows) {
        // Keeps a row from seeing the node that /N2 or /NX left behind.
        Caller().NodeNumber = 1;
        EXPECT_EQ(Read("BBSTYPE LOCAL\n", row.arguments), -1);
        EXPECT_EQ(Settings().Bbs, row.type) << row.arguments[0];
        EXPECT_EQ(Settings().DropPath.View(), row.path) << row.arguments[0];
        EXPECT_EQ(Caller().NodeNumber, row.node) << row.arguments[0];
        EXPECT_EQ(Settings().LockedBaud, row.baud) << row.arguments[0];
    }
}

TEST_F(ControlFileTest, AMissingFileIsReportedAndTheDefaultsStand)
{
    // Calls the reader directly because Read would create a file first. The switch must take
    // effect even without a control file, and the missing file must not end the program.
    pc.Proc().Arguments = {"/S"};
    setup::ReadControlFile("none.ctl");
    EXPECT_NE(vtest::ScreenRow(1).find("ERROR: Configuration file, none.ctl, is missing!"), std::string::npos);
    EXPECT_EQ(Settings().Bbs, setup::BbsSysop);
    EXPECT_EQ(Settings().MaxTime, 999);
}

TEST_F(ControlFileTest, AnyBytesNeverCrashOrOverrunAField)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::string junk;
        // The first round is a single line of 70000 letters, longer than a 16-bit length can hold.
        const int size = round == 0 ? 70000 : static_cast<int>(random() % 5000);
        for (int i = 0; i < size; ++i)
            junk += static_cast<char>(round == 0 ? 'A' : random() & 0xFF);
        junk += round % 2 == 0 ? "\nSYSOPFIRST " + std::string(300, 'n') : "\r\nBBSNAME \0x\0y";
        const int code = Read(junk);
        EXPECT_TRUE(code == -1 || code == 0);
        // The limits are the capacities of the fields. The 300-letter name added in the even
        // rounds has to be cut to 30.
        EXPECT_LE(Settings().SysopFirstName.Length, 30);
        EXPECT_LE(Settings().BbsName.Length, 70);
        EXPECT_LE(Settings().DropPath.Length, 80);
        EXPECT_LE(Settings().ExtraRest.Length, 80);
    }
}

}  // namespace
