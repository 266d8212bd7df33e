/*
 * Drives the door's key and line input with a scripted caller, emulated local keys and a test
 * clock, then checks the keys, lines, time left and endings that result. A test scripts its
 * arrivals first and reads afterwards, because a read waits in virtual time for whatever the
 * script holds. Two exceptions tell the outcomes apart: dos::Halt is the door ending itself, which
 * ExitCode turns into a number, and vtest::ScriptEnded is a wait that the script never answered.
 * Settings, caller record and input state are reached through shared accessors, so a test sets
 * them before the read that depends on them.
 */
#include <gtest/gtest.h>
#include <random>

#include "door/input.h"
#include "door/output.h"
#include "door_machine.h"
#include "screen/console.h"
#include "setup/door_records.h"

using namespace door;
using setup::Caller;
using setup::Settings;
using vtest::ScreenRow;

namespace {

struct DoorInputTest : ::testing::Test, vtest::DoorFixture {
    // Gives the exit code of the dos::Halt that ends the body, or -1 if the body returns normally.
    // The -1 keeps "did not end" apart from an ending with code 0, which is what the time limit,
    // inactivity and lost carrier tests expect.
    template <typename Body>
    int ExitCode(Body body)
    {
        try {
            body();
        } catch (const dos::Halt& halt) {
            return halt.ExitCode;
        }
        return -1;
    }
    std::vector<int> ReadKeys(int count)
    {
        std::vector<int> keys;
        for (int i = 0; i < count; ++i)
            keys.push_back(DoorReadKey());
        return keys;
    }
};

TEST_F(DoorInputTest, CallerKeySequences)
{
    // The caller's arrows come back as control codes: up 5, down 24, right 4, left 19. A parameter
    // before the letter, as in ESC [ 1 D, makes no difference.
    const struct {
        const char* bytes;
        std::vector<int> keys;
    } rows[] = {
        {"\x1B[A", {5}},
        {"\x1B[B", {24}},
        {"\x1B[C", {4}},
        {"\x1B[D", {19}},
        {"\x1B[2~z", {'z'}},   // an unknown sequence is dropped whole
        {"\x1B[1Dq", {19, 'q'}},
        {"\x1Bx", {27, 'x'}},  // ESC and a letter within the pause
        {"a\x01\x0E\x00" "b", {'a', 'b'}},
    };
    for (const auto& row : rows) {
        // strlen stops at the NUL inside the last row and counts 3 bytes, so 2 more are added for
        // the NUL and the 'b'. That row is recognised by its last key, so a new row ending in 'b'
        // would be read past its end.
        port.Type(std::string_view(row.bytes, std::strlen(row.bytes) + (row.keys.back() == 'b' ? 2 : 0)), 10);
        EXPECT_EQ(ReadKeys(static_cast<int>(row.keys.size())), row.keys) << row.bytes;
        EXPECT_TRUE(Input().KeyFromRemote);
    }
}

TEST_F(DoorInputTest, ALoneEscIsReturnedAfterThePause)
{
    // The 25 ms gap outlasts the 20 ms pause, so ESC is given up as a key before the x arrives.
    // The table above reaches the same two keys by the other route, with x already there during
    // the pause.
    port.Type("\x1B", 10);
    port.Type("x", 25);  // after the 20 ms pause: a key of its own
    EXPECT_EQ(ReadKeys(2), (std::vector<int>{27, 'x'}));
}

TEST_F(DoorInputTest, AnUnfinishedSequenceAtTheEndWaitsForItsRest)
{
    port.Type("\x1B[", 10);
    // Once the bracket has followed the ESC, the read holds out for the final letter and does not
    // hand over 27 and '['. The script runs dry during that wait, hence ScriptEnded.
    EXPECT_THROW(DoorReadKey(), vtest::ScriptEnded);
}

TEST_F(DoorInputTest, LocalKeysAndTheArrowTimeAdjustment)
{
    Caller().Local = true;
    // Local up (scan 72) adds 2 to the time adjustment and is not returned, so two presses give 4.
    // Local left comes back as its scan code 75, not as the 19 a caller's left arrow gives, and
    // the codes 1 and 14 are swallowed.
    pc.Keyboard().PushScan(72);
    pc.Keyboard().PushScan(72);
    pc.Keyboard().PushScan(75);
    pc.Keyboard().PushAscii(1);
    pc.Keyboard().PushAscii(14);
    pc.Keyboard().PushAscii('k');
    EXPECT_EQ(ReadKeys(2), (std::vector<int>{75, 'k'}));
    EXPECT_EQ(Input().TimeAdjustment, 4);
    EXPECT_FALSE(Input().KeyFromRemote);
    // Local down (scan 80) takes 2 off again, 4 to 2, and the read goes on to the next key.
    pc.Keyboard().PushScan(80);
    pc.Keyboard().PushAscii('z');
    EXPECT_EQ(DoorReadKey(), 'z');
    EXPECT_EQ(Input().TimeAdjustment, 2);
}

TEST_F(DoorInputTest, ACallersKeyInTheSamePassAsALocalKeyIsKept)
{
    // Both keys are ready at the same moment. The local one is returned first, and the caller's
    // must be held for the next read.
    port.Type("r", 0);
    PressLocal("L");
    EXPECT_EQ(ReadKeys(2), (std::vector<int>{'L', 'r'}));
}

TEST_F(DoorInputTest, SysopKeysGoToTheHook)
{
    // Static, so that the hook's lambda can reach it without a capture. It outlives the test,
    // which is why it is cleared first.
    static std::vector<int> seen;
    seen.clear();
    InputHooks().RunSysopKey = [](std::uint8_t scan) {
        seen.push_back(scan);
        // True means the hook has dealt with the key, and the read goes on waiting. False hands
        // the scan code to the reader, so 59 is returned although the hook saw both.
        return scan == 46;  // Alt-C has a hot key
    };
    pc.Keyboard().PushScan(46);
    pc.Keyboard().PushScan(59);
    EXPECT_EQ(DoorReadKey(), 59);
    EXPECT_EQ(seen, (std::vector<int>{46, 59}));
}

TEST_F(DoorInputTest, TheStatusLineIsRefreshedOnTheFirstPassEverySecondAndEvery1000Passes)
{
    static int refreshes;
    refreshes = 0;
    InputHooks().UpdateStatusLine = [] { ++refreshes; };
    port.Type("a", 0);
    DoorReadKey();
    EXPECT_EQ(refreshes, 1);
    refreshes = 0;
    port.Type("b", 12000);  // an idle pass takes one to four milliseconds: 3000 passes or so
    DoorReadKey();
    // Twelve changes of the clock's second, and three to five 1000th passes.
    EXPECT_GE(refreshes, 12);
    EXPECT_LE(refreshes, 18);
    Settings().ShowStatusLine = false;
    refreshes = 0;
    port.Type("c", 10);
    DoorReadKey();
    EXPECT_EQ(refreshes, 0);
}

TEST_F(DoorInputTest, TextKeysReplaceWhatCannotBeTyped)
{
    // DEL from the caller is Backspace; the accented letters (128 to 165) and ß (225) are
    // taken as typed; every other byte from 127 up is ".".
    const std::string in = std::string("\x02\x07\x08\x09\x0A\x0C\x0D\x1B", 8) + " ~\x7F\x80\xFF\x81\xA5\xA6\xE1\xE0" +
                           "\x05\x18\x04\x13";
    // The last four bytes, 5, 24, 4 and 19, are the codes the caller's arrow keys turn into. In
    // text they become "." like other control codes; Backspace, Tab and Enter pass unchanged.
    port.Type(in, 5);
    std::string out;
    // One key is read for each byte sent, so a byte swallowed instead of replaced would leave the
    // last read without an answer.
    for (std::size_t i = 0; i < in.size(); ++i)
        out += static_cast<char>(DoorReadTextKey());
    EXPECT_EQ(out, std::string("..\x08\x09..\x0D.", 8) + " ~\x08\x80.\x81\xA5.\xE1.....");
}

TEST_F(DoorInputTest, StackedCommands)
{
    // The first semicolon ends the first answer, and the rest waits in CommandStack without its
    // Enter. Later reads take from the stack before they look at the port.
    port.Type("A;B;C\r", 5);
    dos::Text text;
    DoorReadLine(text, 10, false);
    EXPECT_EQ(text.View(), "A");
    EXPECT_EQ(Input().CommandStack.View(), "B;C");
    const std::size_t sent_before = port.sent.size();
    DoorReadLine(text, 10, false);
    EXPECT_EQ(text.View(), "B");
    DoorReadLine(text, 10, false);
    EXPECT_EQ(text.View(), "C");
    // Stacked answers are echoed in white with no line end, and no key was waited for.
    EXPECT_EQ(port.sent.substr(sent_before), "\x1B[1;37mB\x1B[0;37m\x1B[1;37mC\x1B[0;37m");
    EXPECT_EQ(Input().CommandStack.View(), "");

    // TakeStackedCommand knows no length limit and gives the whole first command. DoorReadLine
    // cuts a stacked answer to its own limit, here 4 of 11 characters.
    Input().CommandStack = "LONGCOMMAND;X";
    TakeStackedCommand(text);
    EXPECT_EQ(text.View(), "LONGCOMMAND");
    Input().CommandStack = "LONGCOMMAND";
    DoorReadLine(text, 4, false);
    EXPECT_EQ(text.View(), "LONG");
}

TEST_F(DoorInputTest, LineInputLimitsAndBackspace)
{
    // Traced with a limit of 5: the first backspace has nothing to erase, 12345 is taken, 6 is
    // refused, two backspaces leave 123, and 9 makes 1239.
    port.Type("\b123456\b\b9\r", 5);
    dos::Text text;
    DoorReadLine(text, 5, false);
    EXPECT_EQ(text.View(), "1239");
    // The blanks after the 9 show that the erased 5 is gone from the screen as well as from the
    // text.
    EXPECT_EQ(ScreenRow(1).substr(0, 6), "1239  ");
    EXPECT_EQ(screen::ConsoleRow(), 2);
}

TEST_F(DoorInputTest, TheInputFieldShowsTheAnswerInWhite)
{
    DoorSetForeground(3);
    DoorSetBackground(0);
    DoorGotoXY(10, 5);
    port.Type("abc\bd\r", 5);
    dos::Text text;
    DoorReadLine(text, 8, true);
    EXPECT_EQ(text.View(), "abd");
    EXPECT_EQ(ScreenRow(5).substr(9, 9), "abd      ");
    // AttrAt counts from 0, so the eight cells at columns 10 to 17 of row 5 are 9 to 16 in row 4.
    // The attribute holds the background in its high half: 0x0F is white 15 on black 0.
    for (int c = 9; c < 17; ++c)
        EXPECT_EQ(pc.Video().AttrAt(c, 4), 0x0F) << c;  // white on the old background
    // The white of the answer is temporary; the door's own colour has to be back for what it
    // writes next.
    EXPECT_EQ(Output().CurrentForeground, 3);
    EXPECT_EQ(ScreenDifferences(), std::vector<std::string>{});
}

TEST_F(DoorInputTest, ElapsedTimeAcrossMidnight)
{
    // A time now that is earlier than the start means midnight has passed. From 23:59:59 to
    // 1:00:05 is 1 second up to midnight plus 1:00:05, so 1:00:06.
    const struct {
        StartClock now, start;
        Elapsed expected;
    } rows[] = {
        {{12, 0, 0}, {12, 0, 0}, {0, 0, 0}},
        {{13, 2, 3}, {12, 0, 0}, {1, 2, 3}},
        {{0, 20, 0}, {23, 50, 0}, {0, 30, 0}},
        {{1, 0, 5}, {23, 59, 59}, {1, 0, 6}},
        {{12, 9, 59}, {12, 0, 0}, {0, 9, 59}},
    };
    for (const auto& row : rows) {
        const Elapsed e = ElapsedTime(row.now, row.start);
        EXPECT_EQ(e.Hours, row.expected.Hours);
        EXPECT_EQ(e.Minutes, row.expected.Minutes);
        EXPECT_EQ(e.Seconds, row.expected.Seconds);
    }
}

TEST_F(DoorInputTest, MinutesLeftCountsWholeMinutesOnly)
{
    Clock().Set({10, 0, 0, 0});
    Input().StartTime = ClockNow();
    Caller().TimeLeft = 10;
    // 9 minutes 59 seconds count as 9 used minutes, so 10 - 9 leaves 1. The adjustment of -2 then
    // gives -1: the result is not held at zero.
    Clock().AdvanceMs((9 * 60 + 59) * 1000);
    EXPECT_EQ(MinutesLeft(), 1);
    Input().TimeAdjustment = -2;
    EXPECT_EQ(MinutesLeft(), -1);
}

TEST_F(DoorInputTest, TheTimeLimitEndsTheDoorPastMidnight)
{
    Clock().Set({23, 50, 0, 0});
    Input().StartTime = ClockNow();
    Caller().TimeLeft = 30;
    Clock().AdvanceMs(15 * 60 * 1000);
    EXPECT_EQ(MinutesLeft(), 15);
    // Called outside ExitCode on purpose: a Halt here would escape and fail the test.
    CheckTimeLimit();  // time is left: nothing happens
    // Thirty minutes after 23:50 nothing is left, and zero is already enough to end the door; it
    // need not go below.
    Clock().Set({0, 20, 0, 0});
    EXPECT_EQ(MinutesLeft(), 0);
    EXPECT_EQ(ExitCode([] { CheckTimeLimit(); }), 0);
    SyncCaller();
    EXPECT_EQ(caller.Row(1).substr(0, 29), "(*** Time limit exceeded ***)");
    EXPECT_EQ(ScreenRow(1).substr(0, 29), "(*** Time limit exceeded ***)");
}

// Counts matches from left to right, moving on by one character after each, so overlapping ones
// count too: "aa" is found twice in "aaa".
std::size_t Occurrences(const std::string& text, std::string_view part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(DoorInputTest, ALimitOfOneMinuteWarnsOnceHalfWayWithTheTimeReallyLeft)
{
    Settings().InactivityMinutes = 1;
    Caller().TimeLeft = 100;
    Input().StartTime = ClockNow();
    port.give_up_after_ms = 5 * 60 * 1000;
    // A key a second for five seconds: a caller at work is never warned.
    for (int i = 0; i < 5; ++i)
        port.Type("a", 1000);
    EXPECT_EQ(ReadKeys(5), std::vector<int>(5, 'a'));
    EXPECT_EQ(port.sent.find("Are you still there?"), std::string::npos) << port.sent;
    // The key had arrived about 20 ms before its read returned, and quiet time is measured from
    // the arrival. Without the correction the lower bounds below could miss by that much.
    const std::uint64_t last_key = Clock().MonotonicMs() - 20;  // before the key's pause
    std::uint64_t warned_at = 0;
    // Looks at the sent bytes while the door idles and notes the first moment the warning is
    // there. The watch refers to locals of this test, so it is removed again below before they go.
    pc.SetIdleWatch([&] {
        if (warned_at == 0 && port.sent.find("Are you still there?") != std::string::npos)
            warned_at = Clock().MonotonicMs();
    });
    EXPECT_EQ(ExitCode([] { DoorReadKey(); }), 0);
    pc.SetIdleWatch({});
    EXPECT_EQ(Occurrences(port.sent, "Are you still there?"), 1u) << port.sent;
    EXPECT_NE(port.sent.find("Are you still there? The door ends in 30 seconds."), std::string::npos);
    EXPECT_GE(warned_at - last_key, 30000u);
    EXPECT_LT(warned_at - last_key, 31000u);
    EXPECT_GE(Clock().MonotonicMs() - last_key, 60000u);
    EXPECT_LT(Clock().MonotonicMs() - last_key, 61000u);
}

TEST_F(DoorInputTest, ADoorHeldFromItsKeyWaitPastTheLimitWarnsBeforeItEnds)
{
    Settings().InactivityMinutes = 1;
    Caller().TimeLeft = 100;
    Input().StartTime = ClockNow();
    port.give_up_after_ms = 5 * 60 * 1000;
    port.Type("a", 1000);
    EXPECT_EQ(DoorReadKey(), 'a');
    // The sysop's shell (Alt-D) held the door for longer than the whole limit: the caller
    // is still warned, and given the warning's whole time, before the door ends.
    Clock().AdvanceMs(90 * 1000);
    // The count starts at the return from the shell: the 90 seconds away are past the limit, yet
    // the ending still comes a full 30 seconds after this point.
    const std::uint64_t back = Clock().MonotonicMs();
    EXPECT_EQ(ExitCode([] { DoorReadKey(); }), 0);
    EXPECT_EQ(Occurrences(port.sent, "Are you still there? The door ends in 30 seconds."), 1u) << port.sent;
    EXPECT_GE(Clock().MonotonicMs() - back, 30000u);
    EXPECT_LT(Clock().MonotonicMs() - back, 31000u);
}

TEST_F(DoorInputTest, EachQuietSpellIsWarnedOnceAndAKeyEndsIt)
{
    Settings().InactivityMinutes = 3;
    Caller().TimeLeft = 100;
    Input().StartTime = ClockNow();
    // The port's default of two minutes would stop the waiting door before the three-minute limit
    // is reached. The give-up time has to be longer than the limit under test.
    port.give_up_after_ms = 10 * 60 * 1000;
    // Warned at 120 s, back at 150 s; warned again 120 s after that key, then let go.
    port.Type("a", 150 * 1000);
    EXPECT_EQ(DoorReadKey(), 'a');
    EXPECT_EQ(Occurrences(port.sent, "Are you still there? The door ends in one minute."), 1u);
    EXPECT_EQ(ExitCode([] { DoorReadKey(); }), 0);
    EXPECT_EQ(Occurrences(port.sent, "Are you still there? The door ends in one minute."), 2u);
}

TEST_F(DoorInputTest, TheInactivityWarningScrollsNeitherScreen)
{
    Settings().InactivityMinutes = 3;
    Caller().TimeLeft = 100;
    Input().StartTime = ClockNow();
    port.give_up_after_ms = 10 * 60 * 1000;
    DoorGotoXY(1, 5);
    DoorWrite("Row five");
    DoorGotoXY(1, 24);
    DoorSetForeground(12);
    DoorWrite("Row 24 in red");
    DoorSetForeground(3);
    DoorGotoXY(1, 23);
    DoorWrite("Prompt: ");
    const std::string warning = "Are you still there? The door ends in one minute.";
    std::vector<std::string> seen;
    std::vector<int> cursor;
    // The warning is due at 120 seconds and goes with the next key, so the screens have to be
    // captured between the two, here at 125 seconds. The x follows one second later.
    port.Then(
        [&] {
            SyncCaller();
            seen = {caller.Row(24), ScreenRow(25), caller.Row(5), ScreenRow(5), ScreenRow(24)};
            cursor = {caller.CursorColumn(), caller.CursorRow()};
        },
        125 * 1000);
    port.Type("x", 1000);
    EXPECT_EQ(DoorReadKey(), 'x');
    // An assertion that stops the test, as the indexing below would run past an empty vector if
    // the check had not run.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].substr(0, warning.size()), warning);  // the caller's row below the prompts
    EXPECT_EQ(seen[1].substr(0, warning.size()), warning);  // the sysop's status row
    EXPECT_EQ(seen[2].substr(0, 8), "Row five");
    EXPECT_EQ(seen[3].substr(0, 8), "Row five");
    EXPECT_EQ(seen[4].substr(0, 13), "Row 24 in red");
    // "Prompt: " is eight characters from column 1, so the caller's cursor belongs in column 9;
    // the warning must put it back there.
    EXPECT_EQ(cursor, (std::vector<int>{9, 23}));
    // The key took the warning away: the caller's row is the sysop's again, in its colours,
    // the status line is back, and what the door writes next has its own colour.
    EXPECT_EQ(ScreenDifferences(), std::vector<std::string>{});
    EXPECT_EQ(caller.Row(24).substr(0, 13), "Row 24 in red");
    EXPECT_EQ(caller.At(1, 24).Foreground, 12);
    // ScreenDifferences compares rows 1 to 24, so the status row needs a check of its own.
    EXPECT_EQ(ScreenRow(25).find("Are you still there?"), std::string::npos);
    EXPECT_EQ(caller.CursorColumn(), 9);
    EXPECT_EQ(caller.CursorRow(), 23);
    // Writing one more character shows the colour the caller's terminal is left in, which
    // comparing existing cells cannot show.
    DoorWrite("y");
    SyncCaller();
    EXPECT_EQ(caller.At(9, 23).Foreground, 3);
}

TEST_F(DoorInputTest, LostCarrierEndsTheDoorWithALocalMessage)
{
    port.DropCarrierAfter(50);
    EXPECT_EQ(ExitCode([] { DoorReadKey(); }), 0);
    EXPECT_EQ(ScreenRow(2).substr(0, 34), "Carrier Dropped, returning to BBS.");
    // With the carrier gone, the farewell is drawn on the local screen and no byte goes to the
    // port.
    EXPECT_EQ(port.sent, "");
}

TEST_F(DoorInputTest, LocalModeNeverLooksAtThePort)
{
    Caller().Local = true;
    // The carrier is gone at once and an 'r' is waiting. In local mode neither may matter: the
    // door does not end, and DoorKeyPressed reports no key.
    port.DropCarrierAfter(0);
    port.Type("r", 0);
    PressLocal("L");
    EXPECT_EQ(DoorReadKey(), 'L');
    EXPECT_FALSE(DoorKeyPressed());
}

TEST_F(DoorInputTest, AnyBytesFromTheCallerNeverGiveZeroOneOrFourteen)
{
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(42);
    std::string noise;
    for (int i = 0; i < 4000; ++i)
        noise += static_cast<char>(random() & 0xFF);
    noise += std::string(3, 'z');  // lets a trailing unfinished sequence end
    std::uint64_t delay = 0;
    for (std::size_t i = 0; i < noise.size(); i += 7) {
        port.Type(noise.substr(i, 7), delay);
        // Gaps of 0 to 29 ms between pieces of seven bytes fall on both sides of the 20 ms ESC
        // pause, so sequences are cut at varied places.
        delay = random() % 30;
    }
    port.give_up_after_ms = 1000;
    int keys = 0;
    try {
        for (;;) {
            const std::uint8_t key = DoorReadKey();
            ASSERT_NE(key, 0);
            ASSERT_NE(key, 1);
            ASSERT_NE(key, 14);
            ++keys;
        }
    } catch (const vtest::ScriptEnded&) {
    }
    // Guards against passing by swallowing too much: 4003 bytes go in, and only a minority may
    // vanish in sequences and dropped codes.
    EXPECT_GT(keys, 3000);
}

}  // namespace

namespace {
TEST_F(DoorInputTest, ACtrlNReadAheadBehindAnEscIsSwallowedToo)
{
    // The byte 14 is read during the pause after ESC and kept for the next read. The filter that
    // drops 14 has to cover that kept byte too, so '%' comes next.
    port.Type(std::string("\x1B\x0E%", 3), 5);  // found by the key fuzz target
    EXPECT_EQ(ReadKeys(2), (std::vector<int>{27, '%'}));
}
}  // namespace
