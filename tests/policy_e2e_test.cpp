// The board's own rules as the real program keeps them: CONFIG.RA's new-user defaults,
// password policy and folders shown by `vornex users defaults`; passwords held to MinPwdLen
// by passwd and by the door's edit screen, the calls since the last change reset or expired
// in the user's record; and the control file's validation presets, checked at set-up and
// applied by validate with set's lines, log and history. CONFIG.RA is patched by each test at
// the offsets RemoteAccess keeps these values at.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixture.h"
#include "headless_run.h"
#include "index_crc.h"
#include "line_caller.h"
#include "pty_run.h"

namespace {

namespace fs = std::filesystem;

// User numbers count from 0 and USERS.BBS is read here without a header, so record n starts at n *
// 1016: user 3 is the fourth record, from byte 3048.
constexpr std::size_t kRecord = 1016;
// Both are offsets inside one user record, not in the file. The checksum takes four bytes from
// 383, low byte first; the count of calls is the single byte at 484, so it cannot pass 255.
constexpr std::size_t kPasswordCrc = 383, kLastPasswordChange = 484;
// CONFIG.RA
constexpr std::size_t kPwdExpiry = 749, kMinPwdLen = 1539, kNewUserGroup = 2500, kNewuserSub = 2947, kSemPath = 3027, kSysPath = 1056,
                      kMsgBasePath = 995;

// Code keeps -1 when the shell that ran the tool did not exit normally, so such a run matches none
// of the exit codes the tests ask for.
struct ToolRun {
    int Code = -1;
    std::string Out, Err;
};

// Users joins its words into one shell command, so each is put in single quotes. Without them
// `Security<=30` would become a redirection and `Nia Novel` two arguments. A quote inside a word
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A sample board of RemoteAccess `version` with the real program beside a control file of
// the test's (test.ctl, through VORNEX_CTL), its log and its history.
class Board {
public:
    // The scratch directory exists before this body runs, being a member. Failure is thrown
    // because gtest's ASSERT macros return from the function they stand in, which a constructor
    // cannot do.
    explicit Board(const std::string& version = "2.50", int users = 8)
    {
        const std::string command = std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users " + std::to_string(users) +
                                    " --ra " + version + " >/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("make-sample-bbs failed");
        fs::create_directories(dir.Path() / "bin");
        // The program runs from a copy inside the scratch directory; both Users and the terminal
        // test start it as bin/vornex there.
        fs::copy_file(fs::path(VORNEX_BUILD_DIR) / "vornex", dir.Path() / "bin" / "vornex");
        // An empty control file is written at once, so that VORNEX_CTL names a file that exists
        // even in tests that set no presets.
        Control("");
    }

    // The whole file is replaced, so presets from an earlier call are gone after the next. The
    // method can be const because what changes is on disk, not in the object.
    void Control(const std::string& lines) const { dir.Write("test.ctl", lines); }

    // `vornex users WORDS` with `input` on stdin.
    ToolRun Users(const std::vector<std::string>& words, const std::string& input = {}) const
    {
        // Input goes through a file even when it is empty: the tool then meets end of file at once
        // and does not wait on the stdin of the test run itself.
        dir.Write(".in", input);
        // Drive C:, the control file, the log and the history all point into the scratch
        // directory. Runs on one Board therefore share them, which the history and undo checks
        // depend on, while two Boards do not mix. Each call is a new process and so sees what was
        // patched since the last one.
        std::string command = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' VORNEX_CTL='" + dir.Str() +
                              "/test.ctl' VORNEX_LOG='" + dir.Str() + "/tool.log' VORNEX_HISTORY='" + dir.Str() + "/saves' LANG=C.UTF-8 bin/vornex users";
        for (const std::string& w : words)
            command += " " + Quoted(w);
        // The redirections come after the `cd`, so the three files lie in the scratch directory.
        // The next run overwrites them, which is why their text is copied into the result below.
        command += " <.in >.out 2>.err";
        // This is a wait status, not an exit code: on Linux an exit code of 1 arrives as 256, so
        // it has to go through WEXITSTATUS before it is compared.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.Read(".out"), dir.Read(".err")};
    }

    // CONFIG.RA's bytes at `at` replaced by `bytes`.
    void Patch(std::size_t at, const std::string& bytes) const
    {
        // As many bytes are taken out as are put in, so later offsets do not move. A string
        // literal given as `bytes` ends at its first zero byte; a value holding zeros must be
        // passed with its length, or it is cut short or changes nothing.
        std::string config = dir.Read("RA/CONFIG.RA");
        config.replace(at, bytes.size(), bytes);
        dir.Write("RA/CONFIG.RA", config);
    }
    // Words are stored low byte first: 300 is 0x012C and goes in as 2C 01.
    void PatchWord(std::size_t at, std::uint16_t value) const { Patch(at, std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}); }
    void PatchText(std::size_t at, const std::string& text) const { Patch(at, std::string(1, static_cast<char>(text.size())) + text); }
    // The whole password policy: at least 6 characters, a new one every 30 calls.
    void FullPolicy() const
    {
        // MinPwdLen is one byte, while PwdExpiry is a word and needs both of its bytes written.
        Patch(kMinPwdLen, std::string(1, '\x06'));
        PatchWord(kPwdExpiry, 30);
    }

    // Tests compare the whole file before and after a refused command, so a change to another
    // user's record would be noticed too.
    std::string UsersBbs() const { return dir.Read("RA/USERS.BBS"); }
    std::string Record(std::uint32_t n) const { return UsersBbs().substr(n * kRecord, kRecord); }
    // The cast matters where char is signed: a stored 200 would otherwise come back as -56.
    std::uint8_t CallsSinceChange(std::uint32_t n) const { return static_cast<std::uint8_t>(Record(n)[kLastPasswordChange]); }
    std::uint32_t PasswordCrc(std::uint32_t n) const
    {
        const std::string r = Record(n);
        std::uint32_t crc = 0;
        // The bytes are put together low byte first. Each passes through uint8_t before it is
        // widened; a byte of 0x80 or more held in a signed char would otherwise be sign-extended
        // and set all the bits above it.
        for (std::size_t i = 0; i < 4; ++i)
            crc |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(r[kPasswordCrc + i])) << (8 * i);
        return crc;
    }

    // Public because tests also read and write files for which Board has no helper, such as
    // tool.log or a shortened CONFIG.RA.
    vtest::ScratchDir dir;
};

// --- defaults ---

TEST(BoardRules, DefaultsShowTheNewUserValuesThePolicyAndTheFoldersOfConfigRa)
{
    Board board("2.50");
    // No policy: the sample's CONFIG.RA as make-sample-bbs writes it.
    const ToolRun plain = board.Users({"defaults"});
    ASSERT_EQ(plain.Code, 0) << plain.Err;
    EXPECT_EQ(plain.Out,
              "RemoteAccess: 2.50\nNewSecurity: 10\nNewCredit: 100\nNewFlags: X------- -------- -------X --------\n"
              "NewUserGroup: 0 (not given to a new user by Insert or add)\nNewuserLanguage: 1\nNewUserDateFormat: 1\n"
              "NewuserSub: 0 (not given to a new user by Insert or add)\nNewUserULCredit: 0\nNewUserULCreditK: 0\nPwdExpiry: 0\nMinPwdLen: 0\n"
              "SavePasswords: yes\nMsgBasePath: C:\\RA\\\nSysPath: C:\\RA\\\nSemPath: \n");
    // The values are the very ones a new user gets from add.
    ASSERT_EQ(board.Users({"add", "Nia Novel"}).Code, 0);
    const ToolRun added = board.Users({"show", "Nia Novel"});
    // The lines are searched for singly because show prints much the same values in another form:
    // the flags one letter group to a line, and the date format as DD-MM-YY where defaults prints
    // the number 1.
    for (const char* line : {"Security: 10\n", "Credit: 100\n", "FlagsA: X-------\n", "FlagsC: -------X\n", "Language: 1\n", "DateFormat: DD-MM-YY\n"})
        EXPECT_NE(added.Out.find(line), std::string::npos) << line << added.Out;

    // A full policy, every value at its offset, a folder holding a control byte.
    board.FullPolicy();
    // From here each number patched in differs from the others (25, 500, 7, 3, 2, 9, 4, 1024, 30,
    // 6), so a value read from the wrong offset shows up in the expected text.
    board.PatchWord(1289, 25);
    board.PatchWord(1291, 500);
    // The length of 4 is given because the literal holds zero bytes. Bit 0 is the leftmost flag:
    // 0x05 has bits 0 and 2 set and prints X-X-----, and 0x80 has bit 7 set and prints -------X.
    board.Patch(1293, std::string("\x05\x00\x00\x80", 4));
    board.Patch(kNewUserGroup, "\x07");
    board.Patch(2884, "\x03");
    board.Patch(2929, "\x02");
    board.Patch(kNewuserSub, "\x09");
    board.Patch(3660, "\x04");
    board.PatchWord(3661, 1024);
    // A plain "\0" would convert to an empty string and patch nothing, hence the counted form.
    board.Patch(5752, std::string(1, '\0'));
    board.PatchText(kMsgBasePath, "C:\\RA\\MSGS\\");
    board.PatchText(kSemPath, "C:\\RA\\SEM\x01\\");
    const ToolRun full = board.Users({"defaults"});
    ASSERT_EQ(full.Code, 0) << full.Err;
    EXPECT_EQ(full.Out,
              "RemoteAccess: 2.50\nNewSecurity: 25\nNewCredit: 500\nNewFlags: X-X----- -------- -------- -------X\n"
              "NewUserGroup: 7 (not given to a new user by Insert or add)\nNewuserLanguage: 3\nNewUserDateFormat: 2\n"
              "NewuserSub: 9 (not given to a new user by Insert or add)\nNewUserULCredit: 4\nNewUserULCreditK: 1024\nPwdExpiry: 30\nMinPwdLen: 6\n"
              "SavePasswords: no\nMsgBasePath: C:\\RA\\MSGS\\\nSysPath: C:\\RA\\\nSemPath: C:\\RA\\SEM\\x01\\\n");
    const ToolRun json = board.Users({"defaults", "--format", "json"});
    ASSERT_EQ(json.Code, 0) << json.Err;
    EXPECT_EQ(json.Out,
              "{\"RemoteAccess\":\"2.50\",\"NewSecurity\":25,\"NewCredit\":500,\"NewFlags\":[\"X-X-----\",\"--------\",\"--------\",\"-------X\"],"
              "\"NewUserGroup\":7,\"NewuserLanguage\":3,\"NewUserDateFormat\":2,\"NewuserSub\":9,\"NewUserULCredit\":4,\"NewUserULCreditK\":1024,"
              "\"PwdExpiry\":30,\"MinPwdLen\":6,\"SavePasswords\":false,\"MsgBasePath\":\"C:\\\\RA\\\\MSGS\\\\\",\"SysPath\":\"C:\\\\RA\\\\\","
              "\"SemPath\":\"C:\\\\RA\\\\SEM\\u0001\\\\\"}\n");
    // csv is refused as bad use here, though `presets` accepts it.
    EXPECT_EQ(board.Users({"defaults", "--format", "csv"}).Code, 1);
}

TEST(BoardRules, DefaultsAreMarkedOn26xAndKnowNoSavePasswordsOn200)
{
    Board newer("2.62");
    const ToolRun marked = newer.Users({"defaults"});
    ASSERT_EQ(marked.Code, 0) << marked.Err;
    std::size_t lines = 0;
    // `at` stands on the newline before the line being checked, so the first line, which names the
    // version, is passed over. The loop ends when the newline found is the last character of the
    // output.
    for (std::size_t at = marked.Out.find('\n'); at != std::string::npos && at + 1 < marked.Out.size(); at = marked.Out.find('\n', at + 1)) {
        const std::size_t end = marked.Out.find('\n', at + 1);
        const std::string line = marked.Out.substr(at + 1, end - at - 1);
        EXPECT_TRUE(line.ends_with(" (as 2.50; unverified on 2.6x)")) << line;
        ++lines;
    }
    // defaults prints 16 lines for 2.50; without the version line that leaves 15. The count also
    // keeps the loop from passing when it found no lines at all.
    EXPECT_EQ(lines, 15u) << marked.Out;
    // In JSON the mark is one member for the whole object instead of a suffix on each value. The
    // closing brace in the searched text pins it to the last place.
    EXPECT_NE(newer.Users({"defaults", "--format", "json"}).Out.find(",\"Unverified\":\"as 2.50; unverified on 2.6x\"}"), std::string::npos);

    // For 2.00 the SavePasswords line is left out altogether rather than shown with some value,
    // and the mark is absent.
    Board old("2.00");
    const ToolRun plain = old.Users({"defaults"});
    EXPECT_EQ(plain.Out.find("SavePasswords"), std::string::npos) << plain.Out;
    EXPECT_EQ(plain.Out.find("unverified"), std::string::npos) << plain.Out;
}

TEST(BoardRules, AShortConfigRaIsNamedAndNotReadPastItsEnd)
{
    Board board;
    std::string config = board.dir.Read("RA/CONFIG.RA");
    // Cutting at kSemPath removes that field from its length byte on and leaves all bytes before
    // it in place.
    config.resize(kSemPath);  // it ends before SemPath
    board.dir.Write("RA/CONFIG.RA", config);
    const ToolRun run = board.Users({"defaults"});
    EXPECT_EQ(run.Code, 100);
    // Nothing may be printed from the fields that are still readable: the output is either
    // complete or empty.
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("CONFIG.RA"), std::string::npos) << run.Err;
}

// --- passwd ---

TEST(BoardRules, PasswdHoldsAPasswordToMinPwdLenAndStartsTheCountAgain)
{
    Board board("2.00");
    // A count other than 0 is set first, since a reset to 0 could not be seen on a record that
    // already held 0.
    ASSERT_EQ(board.Users({"set", "3", "LastPasswordChange=9"}).Code, 0);
    // No policy: a password of one character is taken, and the count starts again.
    const ToolRun any = board.Users({"passwd", "3", "--stdin"}, "a\n");
    ASSERT_EQ(any.Code, 0) << any.Err;
    EXPECT_EQ(board.CallsSinceChange(3), 0);
    // The password was typed as a small a, but the checksum kept is that of the capital: letter
    // case does not count in a password.
    EXPECT_EQ(board.PasswordCrc(3), vtest::IndexCrc("A"));
    EXPECT_NE(any.Out.find("LastPasswordChange 9 -> 0"), std::string::npos) << any.Out;

    board.FullPolicy();
    ASSERT_EQ(board.Users({"set", "3", "LastPasswordChange=12"}).Code, 0);
    // Taken after the set above, so that the comparison covers only what passwd does.
    const std::string before = board.UsersBbs();
    // Five characters are one short of the 6 asked for; the first case below, abcdef, has exactly
    // 6. Together they pin the limit from both sides.
    const ToolRun refused = board.Users({"passwd", "3", "--stdin"}, "abcde\n");
    EXPECT_EQ(refused.Code, 1);
    EXPECT_EQ(refused.Err, "vornex users: passwd: at least 6 characters (CONFIG.RA); --force takes a shorter one; nothing was changed\n");
    EXPECT_EQ(board.UsersBbs(), before);

    struct Case {
        std::string password;
        std::vector<std::string> extra;
    } taken[] = {{"abcdef", {}}, {"abc", {"--force"}}};
    for (const Case& c : taken) {
        SCOPED_TRACE(c.password);
        // The round before left the count at 0, so it is raised again; otherwise the check for 0
        // would pass without passwd touching it.
        ASSERT_EQ(board.Users({"set", "3", "LastPasswordChange=12"}).Code, 0);
        std::vector<std::string> words = {"passwd", "3", "--stdin"};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = board.Users(words, c.password + "\n");
        ASSERT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(board.CallsSinceChange(3), 0);
        // The shift by 'a' - 'A' is right for small letters only, so a new case with digits or
        // capitals needs another way to build its upper-case form.
        std::string upper = c.password;
        for (char& ch : upper)
            ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(board.PasswordCrc(3), vtest::IndexCrc(upper));
    }
}

TEST(BoardRules, PasswdExpireMakesTheUserChooseANewOneAtTheNextCall)
{
    Board board("2.50");
    // PwdExpiry 0: passwords never expire, and --expire says so.
    const std::string before = board.UsersBbs();
    const ToolRun never = board.Users({"passwd", "4", "--expire"});
    EXPECT_EQ(never.Code, 1);
    EXPECT_EQ(never.Err, "vornex users: passwd: --expire: CONFIG.RA's PwdExpiry is 0: passwords on this board never expire; nothing was changed\n");
    EXPECT_EQ(board.UsersBbs(), before);
    // A count the user's byte cannot reach.
    board.PatchWord(kPwdExpiry, 300);
    // The count is one byte and stops at 255, so with a limit of 300 there is no value that would
    // mark the password as expired. The command has to refuse instead of storing a cut-off number:
    // 300 & 0xFF would be 44.
    const ToolRun past = board.Users({"passwd", "4", "--expire"});
    EXPECT_EQ(past.Code, 1);
    EXPECT_NE(past.Err.find("PwdExpiry is 300, more calls than LastPasswordChange counts (255)"), std::string::npos) << past.Err;
    EXPECT_EQ(board.UsersBbs(), before);

    // This also replaces the 300 by 30, both bytes of it.
    board.FullPolicy();
    const std::uint32_t crc = board.PasswordCrc(4);
    const ToolRun expired = board.Users({"passwd", "4", "--expire"});
    ASSERT_EQ(expired.Code, 0) << expired.Err;
    // Expiring means setting the count to PwdExpiry itself, here 30, as if that many calls had
    // been made since the last change.
    EXPECT_EQ(board.CallsSinceChange(4), 30);
    EXPECT_EQ(board.PasswordCrc(4), crc) << "the password itself stays";
    // Only that byte changed in the record.
    std::string want = before.substr(4 * kRecord, kRecord);
    // The expected record is the old one with this byte altered, so comparing whole records proves
    // that the other 1015 bytes were left alone.
    want[kLastPasswordChange] = 30;
    EXPECT_EQ(board.Record(4), want);
    EXPECT_NE(board.dir.Read("tool.log").find("vornex users passwd by "), std::string::npos);
    // Expired already: nothing to write.
    const ToolRun again = board.Users({"passwd", "4", "--expire"});
    EXPECT_EQ(again.Code, 0);
    EXPECT_EQ(again.Out, "user 4 KARL MOREAU: nothing to change\n");
    // --expire keeps the password and --stdin brings a new one; asking for both is bad use.
    EXPECT_EQ(board.Users({"passwd", "4", "--expire", "--stdin"}).Code, 1);
}

// A MinPwdLen past the longest password a version holds is taken as that longest: a
// password of the full length is always allowed, and defaults says what it is taken as.
TEST(BoardRules, AMinPwdLenPastTheLongestPasswordIsTakenAsTheLongest)
{
    // `least` is the byte patched into CONFIG.RA, unsigned so that 200 stays 200. `longest` is
    // what a password of that version can hold, and so also the number the refusal must name. The
    // third case sits exactly on the limit, where defaults adds no remark.
    struct Case {
        std::string version;
        unsigned char least;
        std::size_t longest;
        std::string line;  // defaults' MinPwdLen line
    } cases[] = {
        {"2.50", 200, 15, "MinPwdLen: 200 (more than the 15 a password holds: taken as 15)\n"},
        {"2.00", 26, 25, "MinPwdLen: 26 (more than the 25 a password holds: taken as 25)\n"},
        {"2.50", 15, 15, "MinPwdLen: 15\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + " " + std::to_string(c.least));
        // A new board for each case, because the version is fixed when the sample is made and the
        // passwords taken must not carry over.
        Board board(c.version);
        board.Patch(kMinPwdLen, std::string(1, static_cast<char>(c.least)));
        const ToolRun shown = board.Users({"defaults"});
        ASSERT_EQ(shown.Code, 0) << shown.Err;
        // The leading newline ties the match to the start of a line; the newline at the end of
        // c.line shows that nothing follows it.
        EXPECT_NE(shown.Out.find("\n" + c.line), std::string::npos) << shown.Out;
        // One short of the longest is refused by the longest; the longest is taken.
        const std::string before = board.UsersBbs();
        // For 2.50 this is 14 characters and for 2.00 it is 24. With MinPwdLen at 200 the message
        // must still say 15, since a demand for 200 could not be met.
        const ToolRun refused = board.Users({"passwd", "3", "--stdin"}, std::string(c.longest - 1, 'q') + "\n");
        EXPECT_EQ(refused.Code, 1);
        EXPECT_EQ(refused.Err, "vornex users: passwd: at least " + std::to_string(c.longest) +
                                   " characters (CONFIG.RA); --force takes a shorter one; nothing was changed\n");
        EXPECT_EQ(board.UsersBbs(), before);
        const ToolRun taken = board.Users({"passwd", "3", "--stdin"}, std::string(c.longest, 'q') + "\n");
        EXPECT_EQ(taken.Code, 0) << taken.Err;
        EXPECT_EQ(board.PasswordCrc(3), vtest::IndexCrc(std::string(c.longest, 'Q')));
    }
}

// At a terminal a password shorter than the board asks is refused after its first answer,
// not asked again first.
TEST(BoardRules, PasswdAtATerminalRefusesAShortPasswordBeforeAskingAgain)
{
    Board board("2.50");
    board.FullPolicy();
    const std::string before = board.UsersBbs();
    const std::vector<std::string> env = {"VORNEX_DRIVE_C=" + board.dir.Str(), "RA=C:\\RA", "VORNEX_CTL=" + board.dir.Str() + "/test.ctl",
                                          "VORNEX_LOG=" + board.dir.Str() + "/tool.log", "PATH=/usr/bin:/bin", "TERM=xterm"};
    // Without --stdin passwd asks for the password at a terminal, so this run needs a
    // pseudo-terminal in place of the redirected files Users works with.
    vtest::PtyRun tty(board.dir.Path() / "bin" / "vornex", board.dir.Path(), env, {"users", "passwd", "3"});
    ASSERT_TRUE(tty.WaitFor("New password for user 3"));
    tty.Type("abcde\r");
    // The exit is awaited before the output is searched, so the check below that the second prompt
    // never came is made once the run is over.
    EXPECT_EQ(tty.Wait(), 1);
    EXPECT_NE(tty.raw.find("passwd: at least 6 characters (CONFIG.RA); --force takes a shorter one; nothing was changed"), std::string::npos) << tty.raw;
    EXPECT_EQ(tty.raw.find("Again, to be sure"), std::string::npos) << tty.raw;
    EXPECT_EQ(board.UsersBbs(), before);
}

// --- presets ---
// --- presets ---

constexpr const char* kPresets = "PRESET Validated Security=50 FlagsA=X------- Comment=\"checked by the sysop\"\r\n"
                                 "; a comment between\r\n"
                                 "PRESET twit security=5\r\n";

TEST(BoardRules, PresetsListInEveryFormat)
{
    Board board;
    // Each row holds the whole output for one format. `security=5` in the control file is listed
    // as Security=5, while the preset's name stays as written. csv doubles the quotes inside a
    // field, tsv leaves them alone, and json drops them from the value.
    const std::pair<std::string, std::string> rows[] = {
        {"table", "Name      Changes\nValidated Security=50 FlagsA=X------- Comment=\"checked by the sysop\"\ntwit      Security=5\n"},
        {"csv", "Name,Changes\nValidated,\"Security=50 FlagsA=X------- Comment=\"\"checked by the sysop\"\"\"\ntwit,Security=5\n"},
        {"tsv", "Name\tChanges\nValidated\tSecurity=50 FlagsA=X------- Comment=\"checked by the sysop\"\ntwit\tSecurity=5\n"},
        {"json", "{\"Name\":\"Validated\",\"Changes\":{\"Security\":\"50\",\"FlagsA\":\"X-------\",\"Comment\":\"checked by the sysop\"}}\n"
                 "{\"Name\":\"twit\",\"Changes\":{\"Security\":\"5\"}}\n"},
    };
    // With no presets the header still comes out and the exit code is 0: an empty list is not an
    // error.
    const ToolRun none = board.Users({"presets"});
    EXPECT_EQ(none.Code, 0);
    EXPECT_EQ(none.Out, "Name Changes\n");
    board.Control(kPresets);
    for (const auto& [format, expected] : rows) {
        SCOPED_TRACE(format);
        const ToolRun run = board.Users({"presets", "--format", format});
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, expected);
    }
}

TEST(BoardRules, ABadPresetLineIsASetUpErrorNamingItsLineAndNothingIsWritten)
{
    Board board;
    const std::string file = board.dir.Str() + "/test.ctl";
    // The second text is only the start of the expected message after the file name, so some rows
    // stop before its details.
    const std::pair<std::string, std::string> rows[] = {
        {"PRESET Bad Secrity=5", "line 2: PRESET Bad: unknown field \"Secrity\" (vornex users set --help lists them)"},
        {"PRESET Bad Security=70000", "line 2: PRESET Bad: Security: 70000 is outside its range, 0 to 65535"},
        {"PRESET Bad LastDate=02-30-25", "line 2: PRESET Bad: LastDate"},
        {"PRESET Bad Security", "line 2: PRESET Bad: \"Security\" is not Field=Value"},
        {"PRESET", "line 2: PRESET: needs a name, then Field=Value words (PRESET VALIDATED Security=50)"},
        {"PRESET Security=5", "line 2: PRESET: needs a name"},
        {"PRESET Bad", "line 2: PRESET Bad: needs at least one Field=Value"},
        {"PRESET Bad Comment=\"open", "line 2: PRESET: a double quote is not closed"},
        {"PRESET VALIDATED Security=9", "line 2: PRESET VALIDATED: named twice (" + file + " line 1 too)"},
        {"PRESET Bad Password=secret", "line 2: PRESET Bad: Password: use \"vornex users passwd\""},
        {"PRESET Bad Comment=\x01", "line 2: PRESET Bad: "},
        {"PRESET Bad Security=50 security=2", "line 2: PRESET Bad: Security given twice\n"},
        {"PRESET Bad Comment=a Security=5 Comment=b", "line 2: PRESET Bad: Comment given twice\n"},
    };
    const std::string before = board.UsersBbs();
    for (const auto& [line, said] : rows) {
        SCOPED_TRACE(line);
        board.Control("PRESET validated Security=50\n" + line + "\n");
        // `set` makes no use of presets, yet it must fail as well: the control file is checked at
        // set-up, before the command is looked at.
        for (const std::vector<std::string>& words : {std::vector<std::string>{"set", "3", "Security=77"}, {"validate", "3", "validated"}, {"presets"}}) {
            const ToolRun run = board.Users(words);
            if (line.find('\x01') != std::string::npos) {
                // A control byte is a value a text takes; the line is good.
                EXPECT_EQ(run.Code, 0) << run.Err;
                continue;
            }
            EXPECT_EQ(run.Code, 1) << words[0];
            // rfind with position 0 tries only the start of the text, so this asks whether the
            // message begins with the expected words.
            EXPECT_EQ(run.Err.rfind("vornex users: " + file + " " + said, 0), 0u) << run.Err;
            EXPECT_EQ(board.UsersBbs(), before);
        }
        // The control-byte row is a good one, so its set and validate do write. The old file is
        // put back to let the next row start from `before`.
        board.dir.Write("RA/USERS.BBS", before);
    }
}

TEST(BoardRules, ValidateSetsAPresetByCheckedSavesWithSetsLinesLogAndHistory)
{
    Board board;
    board.Control(kPresets);
    const std::string before = board.UsersBbs();
    // An unknown preset names the known ones; with none, it says so.
    const ToolRun unknown = board.Users({"validate", "3", "nope"});
    EXPECT_EQ(unknown.Code, 1);
    // The known presets are listed in the order and spelling of the control file.
    EXPECT_EQ(unknown.Err, "vornex users: validate: no preset \"nope\"; the control file has Validated, twit\n");
    EXPECT_EQ(board.UsersBbs(), before);
    board.Control("");
    EXPECT_EQ(board.Users({"validate", "3", "twit"}).Err,
              "vornex users: validate: no preset \"twit\": the control file has none (PRESET NAME Field=Value ... lines)\n");
    board.Control(kPresets);

    // One user by number, the preset named in any letter case.
    const ToolRun one = board.Users({"validate", "3", "VALIDATED"});
    ASSERT_EQ(one.Code, 0) << one.Err;
    // The changes are not in the preset's order: Comment comes before Security. FlagsA is in the
    // preset too but is missing from this line; its value is checked below as byte 436, where
    // X------- is 1.
    EXPECT_EQ(one.Out, "user 3 LINDA OLSEN: Comment \"\" -> \"checked by the sysop\"; Security 40 -> 50\n1 user changed\n");
    const std::string record = board.Record(3);
    // Security can go up to 65535, but the values used here are below 256, so looking at one byte
    // is enough.
    EXPECT_EQ(static_cast<std::uint8_t>(record[450]), 50);
    EXPECT_EQ(static_cast<std::uint8_t>(record[436]), 1);
    // The text is 20 characters long, hence the length byte 0x14 and 21 bytes in all. The two
    // literals are kept apart because in "\x14checked" the c would be read as another hex digit.
    EXPECT_EQ(record.substr(302, 21), std::string("\x14") + "checked by the sysop");
    const std::string log = board.dir.Read("tool.log");
    // The log gives the preset's name as the control file spells it, though the command line had
    // VALIDATED.
    EXPECT_NE(log.find("vornex users validate Validated 3 by "), std::string::npos) << log;
    // Its history entry, and the undo of it.
    const ToolRun history = board.Users({"history", "3"});
    EXPECT_NE(history.Out.find("(validate Validated 3): user 3 Linda Olsen: Comment \"\" -> \"checked by the sysop\"; Security 40 -> 50"), std::string::npos) << history.Out;
    // Undoes the one save made so far. The whole record is then compared, so both changed fields
    // must be back and the others untouched.
    ASSERT_EQ(board.Users({"undo", "1"}).Code, 0);
    EXPECT_EQ(board.Record(3), before.substr(3 * kRecord, kRecord));

    // By name, and nothing to change a second time.
    ASSERT_EQ(board.Users({"validate", "linda olsen", "twit"}).Code, 0);
    EXPECT_EQ(static_cast<std::uint8_t>(board.Record(3)[450]), 5);
    // The preset's values are already there, so no line for the user appears and the count is 0.
    EXPECT_EQ(board.Users({"validate", "3", "twit"}).Out, "0 users changed\n");

    // By --where: a dry run writes nothing; the on-line user is skipped and named.
    const std::string was = board.UsersBbs();
    // The dry run prints the same kind of lines a real one would and ends with 0 even though user
    // 2 was skipped. The file is compared afterwards to show that nothing was saved.
    const ToolRun dry = board.Users({"validate", "--where", "Security<=30", "twit", "--dry-run"});
    ASSERT_EQ(dry.Code, 0) << dry.Err;
    EXPECT_NE(dry.Out.find("user 1 MARY JONES: Security 20 -> 5\n"), std::string::npos) << dry.Out;
    EXPECT_NE(dry.Out.find("user 2 PETER BAKKER: skipped: on line now"), std::string::npos) << dry.Out;
    EXPECT_EQ(board.UsersBbs(), was);
    const ToolRun many = board.Users({"validate", "--where", "Security<=30", "twit"});
    ASSERT_EQ(many.Code, 0) << many.Err;
    EXPECT_EQ(static_cast<std::uint8_t>(board.Record(1)[450]), 5);
    // User 2 matches the condition as well, so a value other than 5 here shows that the skip held
    // in the real run too.
    EXPECT_NE(static_cast<std::uint8_t>(board.Record(2)[450]), 5);

    // Bad use.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"validate", "3"}, {"validate", "--where", "Security<9", "3", "twit"}, {"validate"}})
        EXPECT_EQ(board.Users(words).Code, 1) << words.size();
    // The sample has 8 users, numbered 0 to 7. A user who is not there gives 2, apart from the 1
    // for bad use.
    EXPECT_EQ(board.Users({"validate", "99", "twit"}).Code, 2);
}

// A user chosen by number or name who is on line is refused as set refuses one (exit 5,
// nothing written); --force changes the record anyway. A --where skips such a user.
TEST(BoardRules, ValidateRefusesAChosenUserOnLineAsSetDoes)
{
    Board board;
    board.Control(kPresets);
    const std::string before = board.UsersBbs();
    // The refusal by set is checked first and its text then serves as the measure for validate, so
    // the two commands cannot drift apart unnoticed.
    const ToolRun set = board.Users({"set", "2", "Security=72"});
    EXPECT_EQ(set.Code, 5);
    const std::string refusal = "vornex users: user 2 PETER BAKKER is on line now; --force changes the record anyway\n";
    EXPECT_EQ(set.Err, refusal);
    // The user is chosen by number and by name. The dry run is refused as well, although it would
    // write nothing, so that it foretells what the real command would do.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"validate", "2", "twit"}, {"validate", "Peter Bakker", "TWIT"},
                                                  {"validate", "2", "twit", "--dry-run"}}) {
        SCOPED_TRACE(words[1] + " " + words.back());
        const ToolRun run = board.Users(words);
        EXPECT_EQ(run.Code, 5);
        EXPECT_EQ(run.Err, refusal);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(board.UsersBbs(), before);
    }
    const ToolRun forced = board.Users({"validate", "2", "twit", "--force"});
    ASSERT_EQ(forced.Code, 0) << forced.Err;
    EXPECT_EQ(static_cast<std::uint8_t>(board.Record(2)[450]), 5);
}

// --- the door's edit screen ---

struct DoorPassword : ::testing::Test {
    DoorPassword()
    {
        vtest::WriteSampleBoard(dir);
        // Here the control file lies beside the program in bin, where Board names its own through
        // VORNEX_CTL.
        dir.Write("bin/VORNEX.CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + dir.Str() + "/node1/\r\n");
    }
    void Patch(std::size_t at, const std::string& bytes) const
    {
        // Replaces bytes in place, as Board's Patch does. The tests call it before StartDoor, so
        // the door starts with the new value already in the file.
        std::string config = dir.Read("RA/CONFIG.RA");
        config.replace(at, bytes.size(), bytes);
        dir.Write("RA/CONFIG.RA", config);
    }
    // The door on a caller's line, started; the caller's end of the line.
    int StartDoor()
    {
        // The two ends of one line: pair[1] becomes the door's side and pair[0] the caller's.
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            throw std::runtime_error("socketpair failed");
        std::vector<std::string> env = vtest::SampleEnvironment(dir);
        env.emplace_back("VORNEX_COM1=stdio");
        door.Start(dir.Path() / "bin" / "vornex", dir.Path(), env, pair[1], dir.Path() / "err.txt");
        // The door has its own copy of this end by now. Were this one left open, the caller's end
        // would not see end of file when the door exits, because the line would still have a
        // holder here.
        close(pair[1]);
        return pair[0];
    }
    // Past the title to user 3's edit screen.
    static void EditUser3(vtest::Caller& caller)
    {
        // A failed ASSERT returns only from this helper, not from the test. Callers wrap it in
        // ASSERT_NO_FATAL_FAILURE, without which the test would go on typing at the wrong screen.
        ASSERT_TRUE(caller.WaitFor("Press ENTER"));
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
        caller.Type("E3\r");
        ASSERT_TRUE(caller.WaitFor("Which Data to Change"));
    }
    // From the edit screen: the changes saved, and the door left.
    void SaveAndLeave(vtest::Caller& caller)
    {
        // Enter on the edit screen brings the question about saving, Y answers it without Enter,
        // and Enter at the user list leaves the door. Each key waits for its prompt, so none lands
        // on the screen before.
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("save changes"));
        caller.Type("Y");
        ASSERT_TRUE(caller.WaitFor("User# Name"));
        caller.Type("\r");
        EXPECT_EQ(door.Wait(5000), 0) << dir.Read("err.txt");
    }
    // User 3's password checksum as USERS.BBS holds it.
    std::uint32_t StoredCrc() const
    {
        // Read from the file, not from the screen, so it shows a new password only after the
        // changes have been saved.
        const std::string users = dir.Read("RA/USERS.BBS");
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < 4; ++i)
            crc |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(users[3 * kRecord + kPasswordCrc + i])) << (8 * i);
        return crc;
    }
    vtest::ScratchDir dir;
    // Declared after `dir` and so destroyed before it: the run is gone before the directory object
    // it works in.
    vtest::HeadlessRun door;
};

TEST_F(DoorPassword, TheEditScreenRefusesAPasswordShorterThanMinPwdLenWhereItShowsItsRefusals)
{
    Patch(kMinPwdLen, "\x06");
    std::string users = dir.Read("RA/USERS.BBS");
    // A count other than 0, so that its reset can be seen both on the screen and in the file.
    users[3 * kRecord + kLastPasswordChange] = 17;
    dir.Write("RA/USERS.BBS", users);
    vtest::Caller caller(StartDoor(), false);
    ASSERT_NO_FATAL_FAILURE(EditUser3(caller));
    caller.Type("DY");
    ASSERT_TRUE(caller.WaitFor("Enter NEW Password for this user:"));
    caller.Type("abcde\r");
    ASSERT_TRUE(caller.WaitFor("at least 6 characters (CONFIG.RA), Press ENTER to continue:"));
    // Where the edit screen shows its other refusals: row 23 from its first column, in
    // yellow, the prompts before it cleared.
    std::string refusal = caller.Row(23);
    // Cuts the blanks that fill the row. On a row of blanks only, the search gives npos, npos + 1
    // wraps to 0, and an empty string is left for the comparison to fail on.
    refusal.erase(refusal.find_last_not_of(' ') + 1);
    EXPECT_EQ(refusal, "at least 6 characters (CONFIG.RA), Press ENTER to continue:");
    EXPECT_EQ(caller.Screen().At(1, 23).Foreground, 14);
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("Which Data to Change"));
    // A long enough one is taken, and the calls since the change show 0 at once.
    caller.Type("DY");
    ASSERT_TRUE(caller.WaitFor("Enter NEW Password for this user:"));
    // The old count is looked for first, at the 47th column of row 11, which proves that the later
    // check reads the right place.
    EXPECT_EQ(caller.Row(11).substr(46, 2), "17") << caller.Row(11);
    caller.Type("abcdef\r");
    ASSERT_TRUE(caller.WaitFor("Which Data to Change"));
    // Four characters are compared because 0 is shorter than 17: the blanks after it show that the
    // old 7 was wiped. This is still before the save.
    EXPECT_EQ(caller.Row(11).substr(46, 4), "0   ") << caller.Row(11);
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("save changes"));
    caller.Type("Y");
    ASSERT_TRUE(caller.WaitFor("User# Name"));
    caller.Type("\r");
    EXPECT_EQ(door.Wait(5000), 0) << dir.Read("err.txt");
    EXPECT_EQ(dir.Read("RA/USERS.BBS")[3 * kRecord + kLastPasswordChange], 0);
    EXPECT_EQ(StoredCrc(), vtest::IndexCrc("ABCDEF")) << "the refused password was never stored; the second was";
}

// A MinPwdLen past the longest password is taken as the longest there too: the full 25
// characters of a 2.00 base are taken.
TEST_F(DoorPassword, TheEditScreenTakesAPasswordOfTheFullLengthWhateverMinPwdLenAsks)
{
    // 0xC8 is 200, far above the 25 characters a password can have here.
    Patch(kMinPwdLen, "\xC8");
    vtest::Caller caller(StartDoor(), false);
    ASSERT_NO_FATAL_FAILURE(EditUser3(caller));
    caller.Type("DY");
    ASSERT_TRUE(caller.WaitFor("Enter NEW Password for this user:"));
    // 24 characters are one short of the longest, and the refusal must name 25, not the 200 from
    // CONFIG.RA.
    caller.Type(std::string(24, 'k') + "\r");
    ASSERT_TRUE(caller.WaitFor("at least 25 characters (CONFIG.RA), Press ENTER to continue:"));
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitFor("Which Data to Change"));
    caller.Type("DY");
    ASSERT_TRUE(caller.WaitFor("Enter NEW Password for this user:"));
    caller.Type(std::string(25, 'k') + "\r");
    ASSERT_TRUE(caller.WaitFor("Which Data to Change"));
    ASSERT_NO_FATAL_FAILURE(SaveAndLeave(caller));
    // The checksum covers all 25 letters in capitals, so a password cut by even one character on
    // its way would not match.
    EXPECT_EQ(StoredCrc(), vtest::IndexCrc(std::string(25, 'K')));
}

}  // namespace
