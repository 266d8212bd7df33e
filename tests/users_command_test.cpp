/*
 * Tests the users command from two sides. In process, an EditorFixture builds a sample base,
 * Users() runs a command line against it and hands back exit code, stdout and stderr, and the test
 * then reads the base's files as raw bytes. As a program, make-sample-bbs fills a scratch
 * directory and Shell() runs the built tool there, often with jq or Python reading its output.
 * Users() is given no fixture, so a fixture must be alive before it is called, and tests that need
 * two bases end the first before making the second. Records are 1016 bytes, index entries 8 and
 * extension records 200.
 */
#include <sys/wait.h>
// `vornex users`: every kind of field set from the shell gives the bytes the edit screen
// gives for the same answer; export and import round trips; bad input changes nothing.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <pwd.h>

#include "editor/editor_state.h"
#include "users/field_set.h"
#include "editor/startup.h"
#include "users/user_fields.h"
#include "users/userbase.h"
#include "cli/users_command.h"
#include "cli/output.h"
#include "text/text.h"
#include <functional>
#include <map>
#include "users/versions.h"
#include "editor_fixture.h"

namespace {

namespace fs = std::filesystem;

using vtest::CommandRun;
using vtest::Users;

// One answer given twice, once as keystrokes and once as a Field=Value word. The keys start with
// the letter that picks the field on the edit screen, as A for Name or C for Location, and a typed
// text or number carries its own Enter. The Enter and Y that leave the screen and save are added
// by the test, so they must not be part of keys.
struct SetCase {
    const char* field;
    std::string keys;   // on the edit screen, after E7 Enter
    std::string value;  // for set; empty: the value the edit screen left (toggles and cycles)
    bool force = false; // a text longer than its field: set cuts it as the prompt does only with --force
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the parameter
// when a case fails. Without it the struct would be printed as a dump of its bytes, which doesn't
// tell which field went wrong.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.field << " = " << (c.value.empty() ? "(toggle)" : c.value); }

// Holds no state: the two bases that a case compares are built inside the test body, so cases
// can't influence one another and may run in any order or alone.
class SetLikeTheEditScreen : public ::testing::TestWithParam<SetCase> {};

// USERS.BBS with the bytes after each text's length zeroed: the edit screen leaves an old
// text's tail there, as Pascal does; set clears it.
std::string WithoutTextTails(std::string file)
{
    // Steps through whole records. The bound stops before a piece shorter than 1016 bytes at the
    // end of the file, so no index below can run past the string, and such a piece is returned as
    // it came.
    for (std::size_t record = 0; record + 1016 <= file.size(); record += 1016)
        for (const users::UserField& f : users::UserFields()) {
            // These four kinds are stored as a length byte followed by text, which is what gives
            // them a tail to clear. Numbers, flags and the remaining kinds are passed over, so a
            // difference in their bytes still fails the comparison.
            const bool text = f.Kind == users::FieldKind::Text || f.Kind == users::FieldKind::Date || f.Kind == users::FieldKind::Time ||
                              f.Kind == users::FieldKind::Phone;
            if (!text)
                continue;
            // Size counts the length byte too, so a text holds Size - 1 characters at most. The
            // cast comes first because a plain char may be signed: a length byte of 200 would turn
            // negative and then into a huge size_t. The minimum keeps a length beyond the capacity
            // from pointing into the next field.
            const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(file[record + f.Offset]), f.Size - 1u);
            // Starts one past the text, as byte 0 of the field is the length. Location has 25
            // characters and so 26 bytes: with "Kassel" in it the length is 6, bytes 1 to 6 stay
            // and bytes 7 to 25 become zero.
            for (std::size_t i = 1 + length; i < f.Size; ++i)
                file[record + f.Offset + i] = '\0';
        }
    return file;
}

// Runs the case on two bases made with the same arguments, first through the edit screen and then
// through set, and compares USERS.BBS and USERSIDX.BBS whole. A set that touched a second field,
// another record or the wrong index entry fails as surely as one that stored the wrong value.
TEST_P(SetLikeTheEditScreen, TheBytesOnDiskAreEqual)
{
    // The strings are declared outside the block because they are what outlives the first fixture.
    // The block ends that fixture before the second is built, so the set command further down
    // can't land in the base that the edit screen changed.
    const SetCase& c = GetParam();
    std::string edited_users, edited_index, value = c.value;
    {
        vtest::EditorFixture screen(40);
        // Opens user 7, plays the case's keys, then leaves the screen with Enter and answers Y so
        // that the record is saved. Without the saved record both the comparison and the value
        // read back below would be taken from an unchanged file.
        screen.port.Type("E7\r" + c.keys + "\rY", 10);
        EXPECT_FALSE(screen.RunList());
        edited_users = screen.UserFile("USERS.BBS");
        edited_index = screen.UserFile("USERSIDX.BBS");
        // A toggle or a cycled field has no typed value to reuse, so the stored result is turned
        // into text and handed to set. The case thereby also proves that set accepts what
        // FieldText writes for such a field, for instance the name of a sex or eight flag
        // characters.
        if (value.empty()) {
            users::UserRecord u{};
            // User numbers count from 0, so user 7 starts at byte 7 * 1016. The record is a plain
            // image of the file's bytes and must stay 1016 bytes long for this copy to be right.
            // The cast to void* keeps GCC from warning about a memcpy over a class type.
            std::memcpy(static_cast<void*>(&u), edited_users.data() + 7 * 1016, 1016);
            value = users::FieldText(*users::FindUserField(c.field), u);
        }
    }
    vtest::EditorFixture shell(40);
    // Both fixtures start from the same sample, so this untouched copy also stands for what the
    // edit screen started with. It is needed below to tell a real change from a case where neither
    // side did anything.
    const std::string before = shell.UserFile("USERS.BBS");
    std::vector<std::string> args = {"set", "7", std::string(c.field) + "=" + value};
    if (c.force)
        args.emplace_back("--force");
    // Run without --force for most rows, so a value that set would have to cut or refuse shows up
    // as a non-zero exit code here, with the tool's own message, before the byte comparisons are
    // looked at.
    const CommandRun run = Users(args);
    EXPECT_EQ(run.Code, 0) << run.Err;
    // Guards against an empty proof: if the keys had no effect and set wrote the value already
    // there, the two files would be equal and the case would pass without having tested the field.
    EXPECT_NE(edited_users, before) << "the edit screen changed nothing: a case that shows nothing";
    // The comparison sits inside EXPECT_TRUE so that a failure prints the command's output.
    // EXPECT_EQ would print two binary strings of 40 * 1016 = 40640 bytes. Only the edit screen's
    // file is cleaned of tails; the tool's file is taken as it is, so a tail left by set is a
    // failure.
    EXPECT_TRUE(shell.UserFile("USERS.BBS") == WithoutTextTails(edited_users)) << run.Out << run.Err;
    EXPECT_TRUE(shell.UserFile("USERSIDX.BBS") == edited_index);
}

// To cover another field, add a row with its key and value; leave the value empty if the field is
// toggled or cycled. Rows longer than their field need the last member true: Location takes 25
// characters, so 30 typed ones are cut by the prompt while set would refuse them without --force.
// The Comment of 80 characters fits and runs without it. A leading $ marks hexadecimal, so $1F
// stores 31.
INSTANTIATE_TEST_SUITE_P(EveryKind, SetLikeTheEditScreen, ::testing::Values(
    // Texts, as typed and cut to the prompt's length or the field's capacity.
    SetCase{"Name", "AZed Zulu\r", "Zed Zulu"},
    SetCase{"Handle", "Bnew handle\r", "new handle"},
    SetCase{"Location", "C" + std::string(30, 'L') + "\r", std::string(30, 'L'), true},
    SetCase{"Location", "CZ\x81rich\r", "Z\xC3\xBCrich"},  // CP437 on screen, UTF-8 in the shell
    SetCase{"ForwardTo", "PSomeone Else\r", "Someone Else"},
    SetCase{"Address1", "Q" + std::string(60, 'a') + "\r", std::string(60, 'a'), true},
    SetCase{"Organisation", "9Quenmarsh Holdings\r", "Quenmarsh Holdings"},
    SetCase{"Comment", "T" + std::string(100, 'c') + "\r", std::string(100, 'c'), true},
    SetCase{"Comment", "T" + std::string(80, 'c') + "\r", std::string(80, 'c')},
    // The sample board's control file has USA: telephone numbers in the US form.
    SetCase{"VoicePhone", "F5551234567\r", "5551234567"},
    SetCase{"DataPhone", "G(555)987-6543\r", "(555)987-6543"},
    // Numbers by the number rule, within the field's range (the edit screen wraps what set
    // refuses: see the bad values).
    SetCase{"Security", "E65535\r", "65535"},
    SetCase{"Security", "E$1F\r", "$1F"},
    SetCase{"Credit", "L-21474836\r", "-21474836"},
    SetCase{"Pending", "M+77\r", "+77"},
    SetCase{"Group", "N65535\r", "65535"},
    SetCase{"TimeUsedToday", "a-5\r", "-5"},
    SetCase{"ScreenLength", "b999\r", "999"},
    SetCase{"LastPasswordChange", "c255\r", "255"},
    SetCase{"LastDobCheck", "d255\r", "255"},
    SetCase{"Uploads", "r999999\r", "999999"},
    SetCase{"NumberOfCalls", "y99999\r", "99999"},
    SetCase{"LastMessageArea", "z65535\r", "65535"},
    SetCase{"LastFileGroup", "1$FFFF\r", "$FFFF"},
    SetCase{"Language", "4200\r", "200"},
    SetCase{"ScreenWidth", "8132\r", "132"},
    SetCase{"DefaultProtocol", "3Z\r", "Z"},
    // Dates and times whole.
    SetCase{"LastDate", "V122526\r", "12-25-26"},
    SetCase{"FirstDate", "W010203\r", "010203"},
    SetCase{"BirthDate", "Y123199\r", "12-31-99"},
    SetCase{"LastTime", "U2359\r", "23:59"},
    // Flags, bits, the cycled fields.
    SetCase{"FlagsA", "H138\r", ""},
    SetCase{"FlagsD", "K2\r", ""},
    SetCase{"Deleted", "q", ""},
    SetCase{"Hidden", "g", ""},
    SetCase{"Guest", "f", ""},
    SetCase{"FullScreenEditor", "6", ""},
    SetCase{"Sex", "O", ""},
    SetCase{"DateFormat", "Z", ""}));

// Types awkward bytes into Location on the edit screen, passes comparable ones through set, and
// hands a NUL straight to SetUserField. The expected strings are written out for each path instead
// of compared with one another, because a TAB is treated differently by the two.
TEST(UsersCommand, AValueStoresWhatTypedKeysStoreAndNoKeyOfTheLineEditor)
{
    // One filter: a control code or a byte beyond the accented letters is "." either way.
    // A caller's TAB is stored as typed; in a value given to the tool TAB, BS and CR are "."
    // as well, as no caller's key can store BS or CR.
    const auto location = [](const vtest::EditorFixture& f) {
        // Returns the text of user 7's Location as stored: the byte at the field's offset is the
        // length and the text follows it. Reading by that length keeps leftover bytes of an older,
        // longer text out of the result.
        const std::string record = f.Record("USERS.BBS", 1016, 7);
        const std::size_t at = offsetof(users::UserRecord, Location);
        return record.substr(at + 1, static_cast<std::uint8_t>(record[at]));
    };
    {
        vtest::EditorFixture screen(40);
        // C selects Location and the first Enter ends the text; the second Enter and Y leave and
        // save. Traced byte by byte: a, TAB and b stay, 07 and A6 become dots, E1 and z stay, 1F
        // becomes a dot and ~ stays, which gives the nine characters expected below.
        screen.port.Type("E7\rCa\tb\x07\xA6\xE1z\x1F~\r\rY", 10);
        EXPECT_FALSE(screen.RunList());
        EXPECT_EQ(location(screen), "a\tb..\xE1z.~");
    }
    vtest::EditorFixture shell(40);
    // UTF-8 in the shell: U+00AA is CP437 166, U+00DF sharp s 225.
    const CommandRun run = Users({"set", "7", "Location=a\tb\x07\xC2\xAA\xC3\x9Fz\b\r\x7F\x0E\x1F\x01 ~"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    // The two-byte UTF-8 sequences count as one character each: U+00AA becomes CP437 A6 and so a
    // dot, U+00DF becomes E1 and is kept. After the z come BS, CR, 7F, 0E, 1F and 01, which are
    // the six dots; the blank and ~ are kept.
    EXPECT_EQ(location(shell), "a.b..\xE1z...... ~");
    // A NUL, which no argument holds but an import's "\u0000" can.
    users::UserRecord u{};
    // The length 3 has to be given, since a string built from the bare literal would end at the
    // NUL and hold just "a". SetUserField returns the error text, so an empty string means the
    // value was taken.
    EXPECT_EQ(users::SetUserField(*users::FindUserField("Location"), std::string("a\0b", 3), u, {}), "");
    EXPECT_EQ(u.Location.View(), "a.b");
}

// Refusal is judged by the files as well as the message: neither the user file nor its index may
// have grown when the command reports a full base.
TEST(UsersCommand, AddToAFullBaseIsRefusedAsTheEditScreenRefusesIt)
{
    vtest::EditorFixture f(40);
    // Extends the file with zero bytes to exactly 32767 records, the number the message names,
    // without writing 32727 users. The index is left at its 40 entries on purpose; an add that
    // wrote it before looking at the user count would bring it to 41 * 8 bytes and fail the last
    // check.
    std::filesystem::resize_file(f.dir.Path() / "RA/USERS.BBS", 32767ull * 1016);
    const CommandRun run = Users({"add", "Nina Newcomer"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Err, "vornex users: The user base is full (32,767 users).\n");
    EXPECT_EQ(std::filesystem::file_size(f.dir.Path() / "RA/USERS.BBS"), 32767ull * 1016);
    EXPECT_EQ(f.UserFile("USERSIDX.BBS").size(), 40u * 8);
}

// Compares single stored bytes, which catches a value that is shown correctly but stored under
// another number. The first and last value of each cycle are covered, by number and by name in
// different letter cases.
TEST(UsersCommand, ACycledFieldTakesItsValuesFromTheFirstToTheLastAndFlagsTheirBits)
{
    // Each row names the version of the base, the word given to set, the byte's offset within the
    // record and the value expected there. The four flag sets are consecutive bytes from Flags on,
    // so FlagsC is at offset + 2. Its row xX-x---- sets flags 1, 2 and 4: 1 + 2 + 8 = 0x0B, and a
    // small x counts as a large one.
    const struct {
        const char* ra;
        const char* value;
        std::size_t at;
        std::uint8_t stored;
    } rows[] = {
        {"2.00", "DateFormat=1", offsetof(users::UserRecord, DateFormat), 1},
        {"2.00", "DateFormat=dd-mm-yy", offsetof(users::UserRecord, DateFormat), 1},
        {"2.00", "DateFormat=4", offsetof(users::UserRecord, DateFormat), 4},
        {"2.00", "DateFormat=dd-mmm-yy", offsetof(users::UserRecord, DateFormat), 4},
        {"2.62", "DateFormat=8", offsetof(users::UserRecord, DateFormat), 8},
        {"2.62", "DateFormat=DD-Mmm-YYYY", offsetof(users::UserRecord, DateFormat), 8},
        {"2.00", "Sex=female", offsetof(users::UserRecord, Sex), 2},
        {"2.00", "Sex=0", offsetof(users::UserRecord, Sex), 0},
        // A flag set: flag k is bit k - 1.
        {"2.00", "FlagsA=X-------", offsetof(users::UserRecord, Flags), 0x01},
        {"2.00", "FlagsB=-------X", offsetof(users::UserRecord, Flags) + 1, 0x80},
        {"2.00", "FlagsC=xX-x----", offsetof(users::UserRecord, Flags) + 2, 0x0B},
        {"2.00", "FlagsD=--------", offsetof(users::UserRecord, Flags) + 3, 0x00},
    };
    for (const auto& row : rows) {
        // A new base per row, because several rows write the same byte: on a shared one
        // DateFormat=1 followed by dd-mm-yy would pass even if the second word were ignored.
        vtest::EditorFixture f(12, row.ra);
        const CommandRun run = Users({"set", "3", row.value});
        EXPECT_EQ(run.Code, 0) << row.value << ": " << run.Err;
        // The cast matters for values from 0x80 up: FlagsB's 0x80 would compare as -128 where char
        // is signed.
        EXPECT_EQ(static_cast<std::uint8_t>(f.Record("USERS.BBS", 1016, 3)[row.at]), row.stored) << row.value;
    }
}

// Imports a file that was just exported, first as a dry run and then for real. The dry run has to
// count 0 users, so the check doesn't depend on the write alone: an import that rewrote equal
// values would still be seen there as wanting to change something.
TEST(UsersCommand, AnExportImportedAgainChangesNoByte)
{
    vtest::EditorFixture f(40);
    // The three files are kept before the export, since user records, index and extension records
    // are separate files and an import that is otherwise right could still disturb one of them.
    const std::string users = f.UserFile("USERS.BBS"), index = f.UserFile("USERSIDX.BBS"), ext = f.UserFile("USERSXI.BBS");
    const CommandRun exported = Users({"export"});
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    f.dir.Write("export.json", exported.Out);
    const CommandRun dry = Users({"import", f.dir.Str() + "/export.json", "--dry-run"});
    EXPECT_EQ(dry.Code, 0) << dry.Err;
    EXPECT_EQ(dry.Out, "0 users would change\n");
    const CommandRun applied = Users({"import", f.dir.Str() + "/export.json", "--apply"});
    EXPECT_EQ(applied.Code, 0) << applied.Err;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == users);
    EXPECT_TRUE(f.UserFile("USERSIDX.BBS") == index);
    EXPECT_TRUE(f.UserFile("USERSXI.BBS") == ext);
    // The export says only that a password is set. The checksum must be absent from the text, and
    // yet the import above left the password's bytes in place, so the word "set" is not taken as a
    // new password.
    EXPECT_EQ(exported.Out.find("PasswordCrc"), std::string::npos);
    EXPECT_NE(exported.Out.find("\"Password\":\"set\""), std::string::npos);
}

// Each user's extension record goes with it, read beside the users a block at a time: past
// the first block too, with or without a filter, and null past the end of a shorter file.
TEST(UsersCommand, AnExportCarriesEachUsersOwnExtensionRecord)
{
    vtest::EditorFixture f(300);
    // Records 0 to 269 exist and users 270 to 299 have none, which puts the end of the file inside
    // the second block of 256 rather than on a block's edge.
    std::string ext(270 * 200, '\0');  // 270 records: past the first block of 256, short of the 300 users
    // Byte b of record r becomes r * 7 + b, cut to eight bits. Neighbouring records thus differ by
    // 7 in each byte, so a record handed to the user before or after its owner is noticed: record
    // 1 starts with 07 and record 2 with 0e.
    for (std::size_t i = 0; i < ext.size(); ++i)
        ext[i] = static_cast<char>(i / 200 * 7 + i % 200);
    f.dir.Write("RA/USERSXI.BBS", ext);
    // The second command leaves users out. The extension record must still be chosen by the user's
    // number and not by how many users have been printed so far, which is the same thing only when
    // nobody is skipped.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"export"}, std::vector<std::string>{"export", "--where", "Security>20"}}) {
        const CommandRun exported = Users(command);
        ASSERT_EQ(exported.Code, 0) << exported.Err;
        int users = 0;
        // Walks the export as text. The searched piece is 10 characters long, so the number's
        // digits start at at + 10, and stoul stops at the comma after them. Starting the next
        // search at at + 1 moves on to the following user.
        for (std::size_t at = exported.Out.find("{\"Number\":"); at != std::string::npos; at = exported.Out.find("{\"Number\":", at + 1)) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::stoul(exported.Out.substr(at + 10)));
            // The key with its comma, quotes and colon is 7 characters, so this is the first
            // character of the value: a quote for a hex string or the n of null.
            const std::size_t ext_at = exported.Out.find(",\"Ext\":", at) + 7;
            std::string expected = "null";
            if (n < 270) {
                expected = "\"";
                for (std::size_t i = 0; i < 200; ++i) {
                    // Two digits and the terminating zero. The cast to unsigned char keeps a byte
                    // such as 0xff from being widened to a negative int, which %02x would print as
                    // ffffffff and snprintf would cut.
                    char hex[3];
                    (void)std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(ext[n * 200 + i]));
                    expected += hex;
                }
                expected += "\"";
            }
            EXPECT_EQ(exported.Out.substr(ext_at, expected.size()), expected) << "user " << n << " of " << command.size() << "-word export";
            ++users;
        }
        // The plain export has a single word and must list the whole base; the other must list a
        // part of it. Counting the users also shows that the loop above really compared something,
        // since with no match at all it would pass in silence.
        if (command.size() == 1)
            EXPECT_EQ(users, 300);
        else
            EXPECT_TRUE(users > 100 && users < 300) << users << " users";  // some left out, in each block
    }
}

// Exports 12 users, changes several of them by the tool, then imports the old file. Two attempts
// are made: the first has to stop at a renamed user and leave the file untouched, the second is
// allowed to rename and must restore the exported records.
TEST(UsersCommand, AnEarlierExportPutsBackEveryFieldItHolds)
{
    vtest::EditorFixture f(12);
    const std::string users = f.UserFile("USERS.BBS"), index = f.UserFile("USERSIDX.BBS");
    const CommandRun exported = Users({"export"});
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    // With a byte-order mark, as an editor elsewhere may save it.
    f.dir.Write("export.json", "\xEF\xBB\xBF" + exported.Out);
    // Changes of every kind since: a set, a cleared text, a rename, a new user.
    ASSERT_EQ(Users({"set", "3", "Comment=moved away", "Security=77", "Deleted=yes"}).Code, 0);
    ASSERT_EQ(Users({"set", "4", "Location=", "Handle="}).Code, 0);
    ASSERT_EQ(Users({"set", "5", "Name=Someone Else"}).Code, 0);
    ASSERT_EQ(Users({"add", "Brand New"}).Code, 0);
    // Location starts at byte 36 of a record, and that byte is its length, so zero there means an
    // empty text whatever follows it.
    EXPECT_EQ(f.Record("USERS.BBS", 1016, 4)[36], '\0') << "Location= clears the field";
    // The renamed user stops the import before anything is written...
    const std::string changed = f.UserFile("USERS.BBS");
    // User 5's name in the base no longer fits the file, which might mean that the base was
    // renumbered. Users 3 and 4 come earlier and have plain differences to put back, so comparing
    // the whole file below proves that names are checked before the first write.
    const CommandRun refused = Users({"import", f.dir.Str() + "/export.json", "--apply"});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_NE(refused.Err.find("user 5 is \"Someone Else\" in the base but"), std::string::npos) << refused.Err;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == changed);
    // ...and --rename takes the file's name back with the rest.
    const CommandRun applied = Users({"import", f.dir.Str() + "/export.json", "--apply", "--rename"});
    EXPECT_EQ(applied.Code, 0) << applied.Err;
    // The added user took number 12, one past the exported 0 to 11. An import doesn't remove users
    // missing from its file; it reports them and leaves them.
    EXPECT_NE(applied.Err.find("1 user of the base not in the file (12) stay as they are"), std::string::npos) << applied.Err;
    const std::string now = f.UserFile("USERS.BBS");
    // Must hold before the prefix comparisons below mean anything: 12 exported records plus the
    // new one. The exported part of the users and of the index is then compared on its own, and
    // the new user's name is read behind its length byte.
    ASSERT_EQ(now.size(), users.size() + 1016);
    EXPECT_TRUE(now.substr(0, users.size()) == users) << "every record the export holds, byte for byte";
    EXPECT_TRUE(f.UserFile("USERSIDX.BBS").substr(0, index.size()) == index);
    EXPECT_EQ(f.Record("USERS.BBS", 1016, 12).substr(1, 9), "Brand New");
}

// Takes a valid export, spoils it in one place per row, and expects the import to name that place
// and to write nothing, even though --apply is given and the other users in the file are in order.
TEST(UsersCommand, AnImportFileThatCannotBeTrustedIsRefusedWhole)
{
    vtest::EditorFixture f(10);
    const std::string json = Users({"export"}).Out;
    const std::string user3 = "{\"Number\":3,";
    // The rows below pass the position found by this search to replace, which throws if it is
    // npos. Stopping here gives a plain test failure instead when the sample's layout changes.
    ASSERT_NE(json.find(user3), std::string::npos);
    const struct {
        std::string file, says;
    } rows[] = {
        // The same user twice; the same key twice in one user.
        {std::string(json).replace(json.find("{\"Number\":4,"), 12, "{\"Number\":3,"), "user 3 is in the file twice"},
        {std::string(json).replace(json.find(user3), user3.size(), user3 + "\"Security\":1,"), "user 3 has \"Security\" twice"},
        // A base packed since: another user's name at this number.
        {std::string(json).replace(json.find("\"Name\":\"Linda Olsen\""), 20, "\"Name\":\"Carl Berger\""),
         "user 3 is \"Linda Olsen\" in the base but \"Carl Berger\" in the file"},
        // What the file says reaches the terminal escaped.
        {std::string(json).replace(json.find(user3), user3.size(), user3 + "\"\\u001b[2J\":1,"), "unknown field \"\\x1b[2J\""},
    };
    const std::string before = f.UserFile("USERS.BBS");
    // The rows share one base. That works because a refused import leaves it unchanged, which the
    // last check confirms after each row against the copy taken before the loop.
    for (const auto& row : rows) {
        f.dir.Write("bad.json", row.file);
        const CommandRun run = Users({"import", f.dir.Str() + "/bad.json", "--apply"});
        EXPECT_EQ(run.Code, 1) << row.says;
        EXPECT_NE(run.Err.find(row.says), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("nothing was changed"), std::string::npos) << run.Err;
        EXPECT_TRUE(f.UserFile("USERS.BBS") == before) << row.says;
    }
}

// Changes one value in an export and follows it through dry run, apply and the stored bytes, then
// spoils the same file in two ways. The dry run's line is compared whole, so the user's name in
// capitals and the old and new value in quotes are part of what is promised.
TEST(UsersCommand, ImportSetsWhatDiffersByTheRulesOfSet)
{
    vtest::EditorFixture f(10);
    CommandRun exported = Users({"export"});
    std::string json = exported.Out;
    const std::string from = "\"Number\":3,\"Name\":\"Linda Olsen\",\"Location\":\"Kassel\"";
    ASSERT_NE(json.find(from), std::string::npos);
    // The replaced text spans number, name and location so that it can match user 3 alone; a
    // search for the location by itself might hit another user who lives there.
    json.replace(json.find(from), from.size(), "\"Number\":3,\"Name\":\"Linda Olsen\",\"Location\":\"\xC3\x89vian\"");
    f.dir.Write("changed.json", json);
    const std::string before = f.UserFile("USERS.BBS");
    const CommandRun dry = Users({"import", f.dir.Str() + "/changed.json", "--dry-run"});
    EXPECT_EQ(dry.Out, "would change user 3 LINDA OLSEN: Location \"Kassel\" -> \"\xC3\x89vian\"\n1 user would change\n");
    EXPECT_TRUE(f.UserFile("USERS.BBS") == before);
    const CommandRun applied = Users({"import", f.dir.Str() + "/changed.json", "--apply"});
    EXPECT_EQ(applied.Code, 0) << applied.Err;
    // The new value is six bytes in UTF-8 but five characters in CP437, where the accented E is
    // 0x90. The stored field therefore begins with length 5, followed by 90 and the four letters.
    EXPECT_EQ(f.Record("USERS.BBS", 1016, 3).substr(36, 6), "\x05\x90vian");
    // A user past the end, or a value of the wrong kind: nothing is written at all.
    for (const std::string& bad : {std::string("\"Number\":3,"), std::string("\"Security\":40,")}) {
        std::string broken = json;
        // The second character tells the two cases apart: N for the number, S for the security
        // level. User 3 becomes user 99, who is outside a base of 10. For the wrong kind, the
        // first "Security": in the file gets the text "lots", and the old number is kept as the
        // value of an extra key so that the file remains valid JSON.
        if (bad[1] == 'N')
            broken.replace(broken.find(bad), bad.size(), "\"Number\":99,");
        else
            broken.replace(broken.find("\"Security\":"), 11, "\"Security\":\"lots\",\"Ignored\":");
        f.dir.Write("bad.json", broken);
        // Read again in each round, after the earlier --apply, so that the comparison starts from
        // the base as it is and not from the sample.
        const std::string now = f.UserFile("USERS.BBS");
        const CommandRun refused = Users({"import", f.dir.Str() + "/bad.json", "--apply"});
        EXPECT_NE(refused.Code, 0);
        EXPECT_EQ(std::count(refused.Err.begin(), refused.Err.end(), '\n'), 1) << refused.Err;
        EXPECT_TRUE(f.UserFile("USERS.BBS") == now);
    }
}

// Runs a table of bad commands on one prepared base. For each one the exit code, a part of the
// message, the number of lines on stderr and the whole user file are checked. In the table 1
// stands for a bad word or value and for a damaged record, 2 for a user or file that isn't there,
// and 5 for a user who is on line.
TEST(UsersCommand, BadInputGivesOneLineAnExitCodeAndWritesNothing)
{
    vtest::EditorFixture f(12);
    // Two users of one name; a damaged record.
    std::string users = f.UserFile("USERS.BBS");
    // Eleven bytes: the length 10 and the ten letters of the name. User 8 now has the same name as
    // user 1, which makes the name ambiguous for the commands that look users up by it. What
    // remains of the old name lies beyond the length and doesn't count.
    users.replace(8 * 1016, 11, std::string("\x0A") + "Mary Jones");
    users[9 * 1016 + 36] = static_cast<char>(200);  // Location's length byte: more than its 25
    f.dir.Write("RA/USERS.BBS", users);
    // The checked text is a part of the message, so a row pins down as much as it needs. Lengths
    // are tried one past the limit, 26 for Location and 36 for Name, and numbers outside the range
    // that their message gives. User 12 is the first number past a base of 12.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } rows[] = {
        {{"set", "5", "Nosuch=1"}, 1, "unknown field \"Nosuch\""},
        {{"set", "5", "Security=lots"}, 1, "Security: \"lots\" is not a number"},
        {{"set", "5", "Security=123456"}, 1, "at most 5 characters"},
        {{"set", "5", "LastDate=3"}, 1, "give a whole date"},
        {{"set", "5", "LastTime=25:00"}, 1, "not a time of day"},
        {{"set", "5", "Deleted=maybe"}, 1, "give yes or no"},
        {{"set", "5", "FlagsA=XX"}, 1, "give eight flags"},
        {{"set", "5", "FlagsA=X-X-X-X+"}, 1, "FlagsA: give eight flags, X for set and - for clear, as X-X-----"},
        {{"set", "5", "Sex=3"}, 1, "Sex: give Male, Female or UnKnown"},
        {{"set", "5", "Sex=Males"}, 1, "Sex: give Male, Female or UnKnown"},
        {{"set", "5", "DateFormat=0"}, 1, "DateFormat: give DD-MM-YY, MM-DD-YY, YY-MM-DD, DD-Mmm-YY or 1 to 4"},
        {{"set", "5", "DateFormat=5"}, 1, "DateFormat: give DD-MM-YY, MM-DD-YY, YY-MM-DD, DD-Mmm-YY or 1 to 4"},
        {{"set", "5", "DateFormat=DD-MM-YYYY"}, 1, "DateFormat: give DD-MM-YY, MM-DD-YY, YY-MM-DD, DD-Mmm-YY or 1 to 4"},
        {{"set", "5", "DefaultProtocol=ZM"}, 1, "DefaultProtocol: give one character"},
        {{"set", "5", "Password=secret"}, 1, "vornex users passwd"},
        {{"set", "5", "Name="}, 1, "Name: a user needs a name"},
        {{"set", "5", "Name=   "}, 1, "Name: a user needs a name, not blanks"},
        // Never wrapped, never cut, never a date or time that is not one.
        {{"set", "5", "Security=-5"}, 1, "Security: -5 is outside its range, 0 to 65535"},
        {{"set", "5", "Security=70000"}, 1, "Security: 70000 is outside its range, 0 to 65535"},
        {{"set", "5", "ScreenWidth=1000"}, 1, "ScreenWidth: 1000 is outside its range, 0 to 255"},
        {{"set", "5", "Credit=9999999999"}, 1, "Credit: 9999999999 is outside its range, -2147483648 to 2147483647"},
        {{"set", "5", "LastPasswordChange=300"}, 1, "LastPasswordChange: 300 is outside its range, 0 to 255"},
        {{"set", "5", "LastDate=13-45-26"}, 1, "LastDate: 13-45-26 is not a date"},
        {{"set", "5", "BirthDate=02-29-25"}, 1, "BirthDate: 02-29-25 is not a date"},
        {{"set", "5", "LastDate=06-31-26"}, 1, "LastDate: 06-31-26 is not a date"},
        {{"set", "--where", "LastDate<06-31-2026", "Security=1"}, 1, "06-31-2026 is no date of the calendar"},
        {{"set", "5", "LastTime=12:75"}, 1, "LastTime: 12:75 is not a time of day"},
        {{"set", "5", "Location=" + std::string(26, 'x')}, 1, "Location: at most 25 characters (26 given); --force cuts it"},
        {{"set", "5", "Name=" + std::string(36, 'x')}, 1, "Name: at most 35 characters (36 given)"},
        {{"set", "5", "Name=peter bakker"}, 1, "Name: user 2 has the name \"Peter Bakker\"; --force allows a second"},
        {{"add", "mary JONES"}, 1, "Name: user 1 has the name \"Mary Jones\""},
        {{"add", "   "}, 1, "Name: a user needs a name, not blanks"},
        {{"add", std::string(36, 'n')}, 1, "Name: at most 35 characters"},
        {{"set", "5", "Security"}, 1, "is not Field=Value"},
        {{"set", "5", "=5"}, 1, "\"=5\" is not Field=Value"},
        {{"set", "mary jones", "Security=1"}, 1, "is the name of users 1, 8"},
        {{"set", "nobody here", "Security=1"}, 2, "no user named"},
        {{"set", "12", "Security=1"}, 2, "no user 12"},
        {{"set", "9", "Security=1"}, 1, "record 9 is damaged"},
        {{"show", "9"}, 1, "record 9 is damaged"},
        {{"set", "2", "Security=1"}, 5, "is on line now"},
        {{"list", "--format", "xml"}, 1, "--format takes table, csv, tsv or json"},
        {{"list", "--force"}, 1, "not an option of this command"},
        {{"frobnicate"}, 1, "unknown command"},
        {{"import", "/nonexistent.json", "--apply"}, 2, "cannot open"},
    };
    // The rows share the base, so one that wrote something would fail at its own last check and
    // leave the rows after it failing as well. When reading a failure, look at the first row
    // reported.
    for (const auto& row : rows) {
        const CommandRun run = Users(row.args);
        EXPECT_EQ(run.Code, row.code) << row.args[0] << " " << row.args.back() << ": " << run.Err;
        EXPECT_NE(run.Err.find(row.says), std::string::npos) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        EXPECT_TRUE(f.UserFile("USERS.BBS") == users) << row.args.back();
    }
    // A user on line can be changed with --force; the names are found in any letter case.
    EXPECT_EQ(Users({"set", "2", "Security=1", "--force"}).Code, 0);
    // A name two users share already is no new one: a change of another field goes through.
    const CommandRun shared = Users({"set", "1", "Security=5"});
    EXPECT_EQ(shared.Code, 0) << shared.Err;
    // Looks up user 2 in capitals and reads back the Security of 1 that the forced set stored
    // above, so that write has to stay ahead of this call. The password appears as the word "set"
    // and nothing more.
    const CommandRun shown = Users({"show", "PETER BAKKER"});
    EXPECT_EQ(shown.Code, 0);
    EXPECT_NE(shown.Out.find("Security: 1\n"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("Password: set\n"), std::string::npos);
    EXPECT_NE(shown.Out.find("ClearScreen: yes\n"), std::string::npos) << "every field by the one name set takes";
    EXPECT_EQ(shown.Out.find("ClrScreen"), std::string::npos);
    EXPECT_NE(shown.Out.find("FlagsA: "), std::string::npos);
}

// Adds a user with accented letters and two extra fields, then checks that the user file, index
// and extension file have each grown from 10 to 11 entries. The three must stay in step, as a
// user's number is the position in the index too.
TEST(UsersCommand, AddAppendsWithTheNewUserDefaults)
{
    vtest::EditorFixture f(10);
    const CommandRun added = Users({"add", "J\xC3\xB6rg M\xC3\xBCller", "Location=Bern", "Security=20"});
    EXPECT_EQ(added.Code, 0) << added.Err;
    EXPECT_EQ(added.Out, "added user 10 J\xC3\xB6RG M\xC3\xBCLLER\n") << added.Out;  // upper case is a to z only
    ASSERT_EQ(f.UserFile("USERS.BBS").size(), 11u * 1016);
    // The name is 13 bytes on the command line but 11 characters in CP437, so the length byte is
    // 0x0B, with 94 for the o-umlaut and 81 for the u-umlaut. Twelve bytes are compared: the
    // length and the text.
    EXPECT_EQ(f.Record("USERS.BBS", 1016, 10).substr(0, 12), "\x0BJ\x94rg M\x81ller");
    EXPECT_EQ(f.UserFile("USERSIDX.BBS").size(), 11u * 8);
    EXPECT_EQ(f.UserFile("USERSXI.BBS").size(), 11u * 200);
    // Searches with a small m although the stored name has a capital one, and reads the Location
    // given to add from the JSON line, so the extra fields are known to have been saved with the
    // new user.
    const CommandRun listed = Users({"find", "m\xC3\xBCller", "--format", "json"});
    EXPECT_NE(listed.Out.find("\"Number\":10,\"Name\":\"J\xC3\xB6rg M\xC3\xBCller\",\"Location\":\"Bern\""), std::string::npos) << listed.Out;
}

// Compares a plain list with one that asks for deleted users, using the sample's deleted record 4,
// and then checks the layout of the table that the second one printed.
TEST(UsersCommand, DeletedUsersAreListedOnlyWhenAsked)
{
    vtest::EditorFixture f(10);
    const CommandRun plain = Users({"list"});
    const CommandRun all = Users({"list", "--deleted"});
    EXPECT_EQ(plain.Out.find("Karl Moreau"), std::string::npos);  // record 4 of the sample is deleted
    EXPECT_NE(all.Out.find("Karl Moreau"), std::string::npos);
    EXPECT_EQ(std::count(all.Out.begin(), all.Out.end(), '\n'), 11);  // a header and ten users
    // Each heading stands over its column: the rows' values start where the headings do.
    const std::string header = all.Out.substr(0, all.Out.find('\n'));
    // Cuts out the line after the header. It starts at header.size() + 1, and the length is the
    // distance to the second line end; the last term takes off the header and its own line end.
    const std::string first = all.Out.substr(header.size() + 1, all.Out.find('\n', header.size() + 1) - header.size() - 1);
    for (const char* heading : {"Name", "Handle", "Location", "Sec", "Del"}) {
        // The column's first character has to be filled and the one before it blank, which fails
        // if the rows are shifted to either side of their headings. None of the tested headings
        // may be the first in the line, since at - 1 would then lie before the string.
        const std::size_t at = header.find(heading);
        ASSERT_NE(at, std::string::npos) << heading;
        EXPECT_TRUE(first[at - 1] == ' ' && first[at] != ' ') << heading << "\n" << header << "\n" << first;
    }
}

}  // namespace

namespace {

// Runs a command through the system's shell and returns what it wrote to stdout. Stderr is not
// collected unless the command redirects it with 2>&1, and the exit status is dropped, which is
// why the callers that need it append an echo of $? or use std::system. If the shell can't be
// started the result is an empty string.
std::string Shell(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads until fread returns 0 at the end of the output. Appending by count instead of as a
        // C string keeps zero bytes and copes with a buffer that has no terminator.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Runs the built program in a shell and lets Python's csv module and jq read its output, so the
// formats are judged by other readers than the tool's own. It also covers what an in-process call
// can't show: a password on stdin and exit codes as the shell receives them.
TEST(UsersCommand, CsvReadsWithPythonAndJsonWithJq)
{
    vtest::ScratchDir dir;
    const std::string build = VORNEX_BUILD_DIR;
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + dir.Str() + "' --users 25 --force >/dev/null").c_str()), 0);
    // The prefix for the commands below, ending in "users " so that a subcommand can be added
    // directly. The working directory and drive C are the scratch directory, so the RA directory
    // C:\RA is the one made by make-sample-bbs. The double backslash is C++ escaping; the shell
    // sees one, and the single quotes keep it.
    const std::string run = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + build + "/vornex' users ";
    // A name with a comma, a quote and an umlaut, to be read back whole.
    ASSERT_EQ(std::system((run + "set 3 'Location=Z\xC3\xBCrich, \"Altstadt\"' >/dev/null").c_str()), 0);
    // With --deleted the listing leaves nobody out, so row 3 is user 3, whose Location was set
    // above. The comma and quotes in it have to be quoted in the CSV for DictReader to give back
    // one value.
    const std::string csv_rows = Shell(run + "list --format csv --deleted | python3 -c '"
                                       "import csv, sys\n"
                                       "rows = list(csv.DictReader(sys.stdin))\n"
                                       "print(len(rows), rows[3][\"Location\"], rows[3][\"Security\"], len(rows[0]))'");
    // Every field but the reserved bytes and the plain-text password, and the record number.
    const auto shown = std::count_if(users::UserFields().begin(), users::UserFields().end(), [](const users::UserField& f) {
        // Counts the columns from the field table instead of naming a figure, so that a field
        // added to the table doesn't break the test. FieldOfVersion drops those that a 2.00 base
        // lacks; the 1 added below is for the Number column, which is no field of the record.
        return f.Kind != users::FieldKind::Reserved && f.Kind != users::FieldKind::Secret && users::FieldOfVersion(f, users::RaVersion::V200);
    });
    EXPECT_EQ(csv_rows, "25 Z\xC3\xBCrich, \"Altstadt\" 40 " + std::to_string(shown + 1) + "\n");
    // The list writes one JSON object per line and jq's -s gathers them into an array, so .[3] is
    // user 3. The export is a single object with a users array and is read without -s. Eight hex
    // digits of Ext are the first four bytes of the extension record.
    const std::string jq = Shell(run + "list --format json --deleted | jq -r -s 'length, .[3].Location, .[4].Deleted, .[0].Password'");
    EXPECT_EQ(jq, "25\nZ\xC3\xBCrich, \"Altstadt\"\ntrue\nset\n");
    const std::string exported = Shell(run + "export | jq -r '.users | length, .[5].Ext[0:8]'");
    EXPECT_EQ(exported, "25\n00000000\n");
    // A password from stdin: its checksum is stored, and neither it nor the checksum is shown.
    const std::string said = Shell("cd '" + dir.Str() + "' && printf 'n3wpass\\n' | VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" +
                                   build + "/vornex' users passwd 6 --stdin");
    EXPECT_EQ(said.find("n3wpass"), std::string::npos);
    EXPECT_NE(said.find("password changed"), std::string::npos) << said;
    std::string users;
    {
        std::ifstream file(dir.Str() + "/RA/USERS.BBS", std::ios::binary);
        users.assign(std::istreambuf_iterator<char>(file), {});
    }
    users::UserRecord u{};
    // Takes user 6 straight from the file, because no command will show the checksum. It is
    // computed by the same function as the checksum of a name, over the password in capitals:
    // n3wpass typed, N3WPASS hashed.
    std::memcpy(static_cast<void*>(&u), users.data() + 6 * 1016, 1016);
    EXPECT_EQ(u.PasswordCrc.Get(), users::UserNameCrc("N3WPASS"));
    // Exit codes reach the shell.
    EXPECT_EQ(WEXITSTATUS(std::system((run + "show 99 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((run + "set 3 Security=x 2>/dev/null").c_str())), 1);
}

// Plants a name with a terminal escape sequence in the base and follows it through table, record
// view, CSV, TSV, JSON and the log. The text formats must show it as visible characters, while
// JSON has to carry it in a form that a reader turns back into the original.
TEST(UsersCommand, OutputFitForTerminalsAndTools)
{
    vtest::ScratchDir dir;
    const std::string build = VORNEX_BUILD_DIR;
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + dir.Str() + "' --users 12 >/dev/null").c_str()), 0);
    // Kept apart from the program's name so that the environment stands in front of it. VORNEX_LOG
    // sends the log into the scratch directory, where the end of the test reads it.
    const std::string env = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' VORNEX_LOG='" + dir.Str() + "/tool.log' ";
    const std::string run = env + "'" + build + "/vornex' users ";
    // A name with a terminal's escape and an accented letter, as a BBS may hold them.
    std::string users = vtest::FileBytes(dir.Path() / "RA" / "USERS.BBS");
    const std::string name = "J\x94rg \x1b[2JM\x81ller";  // CP437 o-umlaut and u-umlaut
    // Length byte and text are written together: the 15 bytes of the name go behind a length of
    // 15. With the old length left in place the tool would show a cut name or one with leftovers
    // of the old text.
    users[4 * 1016] = static_cast<char>(name.size());
    users.replace(4 * 1016 + 1, name.size(), name);
    dir.Write("RA/USERS.BBS", users);
    // No raw escape reaches the terminal from list or show; JSON escapes it.
    for (const std::string& command : {std::string("list --deleted"), std::string("show 4"), std::string("list --format csv --deleted"),
                                       std::string("list --format tsv --deleted")}) {
        const std::string out = Shell(run + command);
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << command;
        EXPECT_NE(out.find("J\xC3\xB6rg \\x1b[2JM\xC3\xBCller"), std::string::npos) << command << ": " << out;
    }
    // jq decodes the JSON escape and -r prints the result raw, so a real escape character here
    // shows that the value survived. The loop above demands the opposite of the other formats,
    // where the same byte must not appear.
    EXPECT_EQ(Shell(run + "list --format json --deleted | jq -r 'select(.Number == 4) | .Name'"), "J\xC3\xB6rg \x1b[2JM\xC3\xBCller\n");
    // The accented letters in any case; exit 1 when nothing matches, as grep.
    EXPECT_NE(Shell(run + "find M\xC3\x9CLLER --deleted --format csv --fields Number,Name").find("4,J\xC3\xB6rg"), std::string::npos);
    EXPECT_EQ(WEXITSTATUS(std::system((run + "find nobody-at-all >/dev/null").c_str())), 1);
    // TSV and the chosen fields, read back by Python; one name per field, booleans yes/no
    // (JSON true/false).
    const std::string tsv = Shell(run + "list --format tsv --fields Security,Name,Deleted --deleted | python3 -c '"
                                  "import csv, sys\n"
                                  "rows = list(csv.DictReader(sys.stdin, delimiter=\"\\t\", quoting=csv.QUOTE_NONE))\n"
                                  "print(list(rows[0].keys()), rows[4][\"Security\"], rows[4][\"Deleted\"])'");
    EXPECT_EQ(tsv, "['Security', 'Name', 'Deleted'] 50 yes\n");
    // ClearScreen is a bit in the record and Number isn't a field at all, yet both come out under
    // the names asked for and in that order. jq's -c prints the object on one line with its keys
    // as they came, so the order is part of the comparison.
    EXPECT_EQ(Shell(run + "list --format json --fields Deleted,ClearScreen,Number --deleted | jq -c 'select(.Number == 4)'"),
              "{\"Deleted\":true,\"ClearScreen\":true,\"Number\":4}\n");
    EXPECT_EQ(Shell(run + "list --fields Nosuch 2>&1"), "vornex users: list: --fields: unknown field \"Nosuch\" (vornex users set --help lists them)\n");
    // The log names the command and the login that ran it, and the user as stored.
    ASSERT_EQ(std::system((run + "set 4 Security=77 Deleted=no >/dev/null").c_str()), 0);
    const std::string log = dir.Read("tool.log");
    // Looks up the login of the user running the test, which the tool's log line is expected to
    // carry. The pointer refers to storage owned by the C library and is used before another
    // lookup could overwrite it.
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_NE(log.find("node 0: vornex users set by " + std::string(me->pw_name) + ": saved user 4 J\xC3\xB6rg \\x1b[2JM\xC3\xBCller: "),
              std::string::npos)
        << log;
    // Record 4 is deleted in the sample, so Deleted=no is a real change and must be logged with
    // its old and new value.
    EXPECT_NE(log.find("Deleted yes -> no"), std::string::npos) << log;
}

// The editor's own keywords of the control file, each seen at work through vornex users
// (which reads the control file as the door does); a keyword without a row here fails.
TEST(UsersCommand, TheEditorsControlFileKeywordsTakeEffect)
{
    vtest::ScratchDir dir;
    const std::string build = VORNEX_BUILD_DIR;
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + dir.Str() + "' --users 3 >/dev/null").c_str()), 0);
    const std::string run = "cd '" + dir.Str() + "' && VORNEX_CTL='" + dir.Str() + "/test.ctl' VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + build + "/vornex' users ";
    // A keyword's proof: the text of a control file, the rest of a command line that shows the
    // keyword at work, and the exact stdout. A command may chain further calls of the tool, which
    // is why some of them contain the whole prefix again.
    struct Row {
        std::string control, command, expected;
    };
    // Each row does something that would come out differently without its keyword: the telephone
    // number is put into the US form, the version is reported and logged, and the save lands in a
    // history that can be listed. The HISTORY row counts on user 1 still having Security 20, so no
    // other row may change that field.
    const std::map<std::string_view, Row> rows = {
        {"USA", {"Usage 3\n", "set 1 VoicePhone=5551234567 >/dev/null && " + run + "show 1 | grep VoicePhone", "VoicePhone: (555)123-4567\n"}},
        {"RAVERSION", {"RAVERSION 2.50\nLOGFILE " + dir.Str() + "/tool.log\n", "show 1 | grep RemoteAccess && " + run + "set 1 Credit=5 >/dev/null && grep -c 'RemoteAccess 2.50 as RAVERSION says' tool.log",
                       "RemoteAccess: 2.50\n1\n"}},
        {"HISTORY", {"HISTORY " + dir.Str() + "/saves.log\n", "set 1 Security=21 >/dev/null && " + run + "history 1 | grep -c 'Security 20 -> 21'", "1\n"}},
    };
    // The rows run in the order in which the program lists its keywords, all on one base, with the
    // control file rewritten for each. A new keyword fails at the assertion, which also ends the
    // test before the missing row could be read.
    for (const std::string_view keyword : users::SessionControlKeywords()) {
        const auto row = rows.find(keyword);
        ASSERT_NE(row, rows.end()) << keyword << " has no row";
        dir.Write("test.ctl", row->second.control);
        EXPECT_EQ(Shell(run + row->second.command), row->second.expected) << keyword;
    }
    // A version no RemoteAccess has is refused before anything is read.
    dir.Write("test.ctl", "RAVERSION 3.00\n");
    EXPECT_EQ(Shell(run + "show 1 2>&1; echo $?"), "vornex users: " + dir.Str() + "/test.ctl line 1: RAVERSION 3.00: give 2.00, 2.50 or 2.62\n1\n");
}

// --fields A,B gives A and B, in that order, and nothing else, in every format; Number is
// the record number, and only where it is named.
TEST(UsersCommand, FieldsGiveTheNamedColumnsInTheirOrder)
{
    // One base of three users serves the whole table, as list and find don't write to it. Its
    // users 0, 1 and 2 have Security 255, 20 and 30, which makes a swapped column or a lost row
    // easy to see in the expected text.
    vtest::ScratchDir dir;
    const std::string build = VORNEX_BUILD_DIR;
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + dir.Str() + "' --users 3 >/dev/null").c_str()), 0);
    const std::string run = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + build + "/vornex' users ";
    // Pairs of command and complete output, compared character by character. In the table format
    // the blanks count too: Security is 8 wide and Number 6, and the last column is padded as
    // well, so 0 is followed by five blanks. Field names are taken in any letter case but printed
    // in their own, as number gives Number.
    const std::pair<std::string, std::string> rows[] = {
        {"list --format csv --fields Security,Name", "Security,Name\n255,Zovik Quane\n20,Mary Jones\n30,Peter Bakker\n"},
        {"list --format csv --fields Name,number", "Name,Number\nZovik Quane,0\nMary Jones,1\nPeter Bakker,2\n"},
        {"list --format tsv --fields Security,Name,Number", "Security\tName\tNumber\n255\tZovik Quane\t0\n20\tMary Jones\t1\n30\tPeter Bakker\t2\n"},
        {"list --format tsv --fields Number", "Number\n0\n1\n2\n"},
        {"list --format json --fields Security,Name",
         "{\"Security\":255,\"Name\":\"Zovik Quane\"}\n{\"Security\":20,\"Name\":\"Mary Jones\"}\n{\"Security\":30,\"Name\":\"Peter Bakker\"}\n"},
        {"list --format json --fields Name,Number", "{\"Name\":\"Zovik Quane\",\"Number\":0}\n{\"Name\":\"Mary Jones\",\"Number\":1}\n{\"Name\":\"Peter Bakker\",\"Number\":2}\n"},
        {"list --fields Location,LastDate", "Location                  LastDate\nSpringfield, IL           01-01-96\nLeeds                     02-02-96\nOslo                      03-03-96\n"},
        {"list --fields=Security,Number", "Security Number\n255      0     \n20       1     \n30       2     \n"},
        {"find mary --format csv --fields Location", "Location\nLeeds\n"},
        // Refused before anything is read: a column twice (JSON would get a key twice), an
        // empty name, a field the base's version lacks.
        {"list --format json --fields Name,NAME 2>&1", "vornex users: list: --fields: \"NAME\" is named twice\n"},
        {"list --fields Number,number 2>&1", "vornex users: list: --fields: \"number\" is named twice\n"},
        {"list --fields Name, 2>&1", "vornex users: list: --fields: unknown field \"\" (vornex users set --help lists them)\n"},
        {"list --fields ScanSelectedAreas 2>&1", "vornex users: list: --fields: ScanSelectedAreas is not a field of a 2.00 base\n"},
    };
    for (const auto& [command, expected] : rows)
        EXPECT_EQ(Shell(run + command), expected) << command;
    // The whole JSON object, read by jq: exactly the named keys, in their order.
    EXPECT_EQ(Shell(run + "list --format json --fields LastDate,Number,Handle | jq -c 'keys_unsorted' | sort -u"), "[\"LastDate\",\"Number\",\"Handle\"]\n");
    EXPECT_EQ(WEXITSTATUS(std::system((run + "list --fields Name,Name 2>/dev/null").c_str())), 1);
    // On a 2.6x base a chosen date carries its century in the table as in the other formats.
    vtest::ScratchDir base262;
    // A second sample base of version 2.62. The date column grows from 8 to 10 characters there,
    // so the heading is padded by two more blanks than on the 2.00 base.
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + base262.Str() + "' --users 2 --ra 2.62 >/dev/null").c_str()), 0);
    const std::string run262 = "cd '" + base262.Str() + "' && VORNEX_DRIVE_C='" + base262.Str() + "' RA='C:\\RA' '" + build + "/vornex' users ";
    EXPECT_EQ(Shell(run262 + "list --fields LastDate,Number"), "LastDate   Number\n01-01-1996 0     \n02-02-1996 1     \n");
    EXPECT_EQ(Shell(run262 + "list --format csv --fields LastDate"), "LastDate\n01-01-1996\n02-02-1996\n");
}

// The options as the real program takes them: a word it does not know, one the command
// does not take, a value left out, and an option given twice. Each refusal is one line on
// stderr and exit code 1, before the base is read.
TEST(UsersCommand, OptionsAreRefusedOrTakenAsTheToolAlwaysTookThem)
{
    vtest::ScratchDir dir;
    const std::string build = VORNEX_BUILD_DIR;
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + dir.Str() + "' --users 3 >/dev/null").c_str()), 0);
    const std::string run = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + build + "/vornex' users ";
    // The expected text is stdout and stderr together, followed by the exit line that the shell
    // adds, so a message and its code are checked in one string. Conditions are in single quotes
    // because < and > would otherwise be redirections. Two conditions must both hold: of 255, 20
    // and 30, just user 2's 30 is below 40 and above 20.
    const std::pair<std::string, std::string> rows[] = {
        // Unknown: also a flag or a days count given with "=", and a known word run on.
        {"list --nosuch", "vornex users: list: unknown option --nosuch (see --help)\nexit 1\n"},
        {"purge --inactive=30", "vornex users: purge: unknown option --inactive=30 (see --help)\nexit 1\n"},
        {"set 1 Security=1 --force=yes", "vornex users: set: unknown option --force=yes (see --help)\nexit 1\n"},
        {"check --repair=yes", "vornex users: check: unknown option --repair=yes (see --help)\nexit 1\n"},
        {"list --help=x", "vornex users: list: unknown option --help=x (see --help)\nexit 1\n"},
        {"list --formatx", "vornex users: list: unknown option --formatx (see --help)\nexit 1\n"},
        // "--" alone is a word, as any word of two characters is.
        {"set 1 --", "vornex users: \"--\" is not Field=Value; nothing was changed\nexit 1\n"},
        // Not this command's, named as it was typed, before any value is looked for.
        {"show 1 '--where=Security<1'", "vornex users: show: --where=Security<1 is not an option of this command (see --help)\nexit 1\n"},
        {"show 1 --where", "vornex users: show: --where is not an option of this command (see --help)\nexit 1\n"},
        {"history --inactive 5", "vornex users: history: --inactive is not an option of this command (see --help)\nexit 1\n"},
        // A value left out; the word after an option is its value, whatever it looks like.
        {"list --format", "vornex users: list: --format needs table, csv, tsv or json\nexit 1\n"},
        {"list --fields", "vornex users: list: --fields needs a list of fields, as Name,Security\nexit 1\n"},
        {"list --where", "vornex users: list: --where needs a condition, as Security<20\nexit 1\n"},
        {"purge --inactive", "vornex users: purge: --inactive needs a number of days\nexit 1\n"},
        {"history --file", "vornex users: history: --file needs the path of a history\nexit 1\n"},
        {"history --file=", "vornex users: history: --file needs the path of a history\nexit 1\n"},
        {"check --ra-version", "vornex users: check: --ra-version needs 2.00, 2.50 or 2.62\nexit 1\n"},
        {"list --format=", "vornex users: list: --format takes table, csv, tsv or json, not \nexit 1\n"},
        {"list --format --help", "vornex users: list: --format takes table, csv, tsv or json, not --help\nexit 1\n"},
        // A command that takes fewer formats names those it takes, in the same words.
        {"defaults --format csv", "vornex users: defaults: --format takes table or json, not csv\nexit 1\n"},
        {"stats --format=tsv", "vornex users: stats: --format takes table or json, not tsv\nexit 1\n"},
        // Twice: each value is checked, the last one stands; --fields adds up; --where
        // conditions all hold; a flag twice is the flag.
        {"list --format csv --format xml", "vornex users: list: --format takes table, csv, tsv or json, not xml\nexit 1\n"},
        {"list --ra-version 2.50 --ra-version=3", "vornex users: list: --ra-version takes 2.00, 2.50 or 2.62, not 3\nexit 1\n"},
        {"list --fields Name --fields name", "vornex users: list: --fields: \"name\" is named twice\nexit 1\n"},
        {"list --format json --format=csv --fields Number --fields Security", "Number,Security\n0,255\n1,20\n2,30\nexit 0\n"},
        {"list --format csv --fields Number --where 'Security<40' '--where=Security>20'", "Number\n2\nexit 0\n"},
        {"list --deleted --deleted --format csv --fields Number", "Number\n0\n1\n2\nexit 0\n"},
        {"list --ra-version 2.62 --ra-version 2.00 --format csv --fields Number", "Number\n0\n1\n2\nexit 0\n"},
    };
    for (const auto& [command, expected] : rows)
        EXPECT_EQ(Shell(run + command + " 2>&1; echo exit $?"), expected) << command;
}

// The decimal words of the commands (a record, a count of days, a history entry, a --where
// number, an import's "Number"): zeros before the digits are digits, a sign, a blank or a
// value past the word's bound is refused with the command's own line; purge takes blanks
// and a "+" before its days, as it always did.
TEST(UsersCommand, DecimalWordsAreTakenAsTheToolAlwaysTookThem)
{
    vtest::ScratchDir dir;
    const std::string build = VORNEX_BUILD_DIR;
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + dir.Str() + "' --users 3 >/dev/null").c_str()), 0);
    const std::string run = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + build + "/vornex' users ";
    // The start that the refusals of purge share; each row adds the word exactly as it was typed,
    // blanks and signs included, then the exit line.
    const std::string days = "vornex users: purge: --inactive takes a number of days from 1 to 36500, not ";
    const std::string entry = "vornex users: undo takes the number of a history entry, as vornex users history shows it (see --help)\nexit 1\n";
    // Some words are refused for their length and not their value. A record number may have 9
    // digits, so 000000001 is user 1 but 0000000001 is not found. A number in --where may have 12
    // characters, the sign included, with blanks around it not counted. For purge the value
    // decides: 0036500 is within 1 to 36500, 36501 isn't.
    const std::pair<std::string, std::string> rows[] = {
        {"purge --inactive 30x", days + "30x\nexit 1\n"},
        {"purge --inactive -0", days + "-0\nexit 1\n"},
        {"purge --inactive 0", days + "0\nexit 1\n"},
        {"purge --inactive 36501", days + "36501\nexit 1\n"},
        {"purge --inactive 99999999999999999999", days + "99999999999999999999\nexit 1\n"},
        {"purge --inactive ++1", days + "++1\nexit 1\n"},
        {"purge --inactive '1 '", days + "1 \nexit 1\n"},
        {"purge --inactive ' +36500'", "0 users would be marked deleted (no call for more than 36500 days)\nexit 0\n"},
        {"purge --inactive 0036500", "0 users would be marked deleted (no call for more than 36500 days)\nexit 0\n"},
        {"show 3", "vornex users: no user 3: the base has records 0 to 2\nexit 2\n"},
        {"show 0000000001", "vornex users: no user 0000000001: the base has records 0 to 2\nexit 2\n"},
        {"show 00000000000000000000001", "vornex users: no user 00000000000000000000001: the base has records 0 to 2\nexit 2\n"},
        {"show 000000001 | head -1", "Number: 1\nexit 0\n"},
        {"show +1", "vornex users: no user named \"+1\"\nexit 2\n"},
        {"show 1x", "vornex users: no user named \"1x\"\nexit 2\n"},
        {"undo '#'", entry},
        {"undo '#-1'", entry},
        {"undo '#+1'", entry},
        {"undo ' 1'", entry},
        {"undo 0000000000000000001", entry},
        {"undo 99999999999999999999", entry},
        {"list --format csv --fields Number --where 'Security=+20'", "vornex users: --where Security=+20: Security is a number\nexit 1\n"},
        {"list --format csv --fields Number --where 'Security=0000000000020'", "vornex users: --where Security=0000000000020: Security is a number\nexit 1\n"},
        {"list --format csv --fields Number --where 'Security>-'", "vornex users: --where Security>-: Security is a number\nexit 1\n"},
        {"list --format csv --fields Number --where 'Security>--1'", "vornex users: --where Security>--1: Security is a number\nexit 1\n"},
        {"list --format csv --fields Number --where 'Security='", "vornex users: --where Security=: Security is a number\nexit 1\n"},
        {"list --format csv --fields Number --where 'Security= 000000000020 '", "Number\n1\nexit 0\n"},
        {"list --format csv --fields Number --where 'Security>-00000000001'", "Number\n0\n1\n2\nexit 0\n"},
        {"list --format csv --fields Number --where 'Security=-0'", "Number\nexit 0\n"},
    };
    for (const auto& [command, expected] : rows)
        EXPECT_EQ(Shell(run + command + " 2>&1; echo exit $?"), expected) << command;
    // The number is put into the JSON without quotes, as a bare token, and the refusal repeats it
    // as written. 1e0 and -0 are valid JSON numbers but no plain decimal words, so they name no
    // user. The last row passes with its 9 digits and is reported as user 2.
    const std::pair<std::string, std::string> numbers[] = {
        {"1e0", "vornex users: import: user 1e0 is not in the base (records 0 to 2); nothing was changed\nexit 2\n"},
        {"-0", "vornex users: import: user -0 is not in the base (records 0 to 2); nothing was changed\nexit 2\n"},
        {"99999999999999999999", "vornex users: import: user 99999999999999999999 is not in the base (records 0 to 2); nothing was changed\nexit 2\n"},
        {"0000000002", "vornex users: import: user 0000000002 is not in the base (records 0 to 2); nothing was changed\nexit 2\n"},
        {"000000002",
         "vornex users: import: 2 users of the base not in the file (0, 1) stay as they are\nwould change user 2 PETER BAKKER: Security 30 -> 7\n"
         "1 user would change\nexit 0\n"},
    };
    for (const auto& [number, expected] : numbers) {
        dir.Write("in.json", "{\"users\":[{\"Number\":" + number + ",\"Security\":7}]}");
        EXPECT_EQ(Shell(run + "import in.json --dry-run 2>&1; echo exit $?"), expected) << number;
    }
    // A base with no users names the records it has as 0 to 0.
    vtest::ScratchDir empty;
    // With no users the highest record number can't be written as the count less one, which would
    // be -1 or wrap around; the message says 0 to 0. User 0 still has to be refused there by show
    // as well as by import.
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + empty.Str() + "' --users 0 >/dev/null").c_str()), 0);
    const std::string in_empty = "cd '" + empty.Str() + "' && VORNEX_DRIVE_C='" + empty.Str() + "' RA='C:\\RA' '" + build + "/vornex' users ";
    empty.Write("in.json", "{\"users\":[{\"Number\":0}]}");
    EXPECT_EQ(Shell(in_empty + "show 0 2>&1; echo exit $?"), "vornex users: no user 0: the base has records 0 to 0\nexit 2\n");
    EXPECT_EQ(Shell(in_empty + "import in.json --dry-run 2>&1; echo exit $?"),
              "vornex users: import: user 0 is not in the base (records 0 to 0); nothing was changed\nexit 2\n");
}

// import's refusals as the real program gives them: one line, its exit code, and the base
// as it was.
TEST(UsersCommand, AnImportIsRefusedWithOneExactLine)
{
    // Uses small hand-written files instead of a spoiled export, which keeps each message tied to
    // one cause. The program is run in a shell so that the whole line and the exit code are
    // checked as a user would get them.
    vtest::ScratchDir dir;
    const std::string build = VORNEX_BUILD_DIR;
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + dir.Str() + "' --users 3 >/dev/null").c_str()), 0);
    const std::string run = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + build + "/vornex' users import ";
    const std::string users = dir.Read("RA/USERS.BBS");
    // The file text, the words after import, and the complete output. The order of checks shows in
    // the rows: a user's number is needed first, an unknown field is reported with that number
    // even where the number follows it in the file, and field names must match in letter case. An
    // empty file text goes with arguments that name a file which doesn't exist.
    const struct {
        std::string file, args, expected;
    } rows[] = {
        {"{\"users\":[]}", "in.json", "vornex users: import takes FILE and one of --dry-run or --apply (see --help)\nexit 1\n"},
        {"{\"users\":[]}", "in.json --dry-run --apply", "vornex users: import takes FILE and one of --dry-run or --apply (see --help)\nexit 1\n"},
        {"", "missing.json --apply", "vornex users: import: cannot open missing.json: No such file or directory\nexit 2\n"},
        {"{", "in.json --apply", "vornex users: import: in.json is not JSON: a member without its name at byte 1\nexit 1\n"},
        {"{}", "in.json --apply", "vornex users: import: in.json has no \"users\" array (an export of vornex users is)\nexit 1\n"},
        {"{\"users\":[],\"users\":[]}", "in.json --apply", "vornex users: import: in.json has \"users\" twice\nexit 1\n"},
        {"{\"users\":[{\"Name\":\"Mary Jones\"}]}", "in.json --apply", "vornex users: import: a user without its \"Number\"; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Number\":\"1\"}]}", "in.json --apply", "vornex users: import: a user without its \"Number\"; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Number\":3}]}", "in.json --apply", "vornex users: import: user 3 is not in the base (records 0 to 2); nothing was changed\nexit 2\n"},
        {"{\"users\":[{\"Number\":-1}]}", "in.json --apply", "vornex users: import: user -1 is not in the base (records 0 to 2); nothing was changed\nexit 2\n"},
        {"{\"users\":[{\"Number\":1},{\"Number\":1}]}", "in.json --apply", "vornex users: import: user 1 is in the file twice; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Number\":1,\"Security\":1,\"Security\":2}]}", "in.json --apply",
         "vornex users: import: user 1 has \"Security\" twice; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Number\":1,\"Name\":\"Carl Berger\"}]}", "in.json --dry-run",
         "vornex users: import: user 1 is \"Mary Jones\" in the base but \"Carl Berger\" in the file (packed or renumbered since?); --rename takes the "
         "file's name; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Number\":1,\"Nosuch\":1}]}", "in.json --apply", "vornex users: import: user 1: unknown field \"Nosuch\"; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Nosuch\":1,\"Number\":1}]}", "in.json --apply", "vornex users: import: user 1: unknown field \"Nosuch\"; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Number\":1,\"security\":1}]}", "in.json --apply", "vornex users: import: user 1: unknown field \"security\"; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Number\":1,\"Security\":\"lots\"}]}", "in.json --apply",
         "vornex users: import: user 1: Security: \"lots\" is not a number; nothing was changed\nexit 1\n"},
        {"{\"users\":[{\"Number\":0,\"LastDate\":\"13-45-26\"}]}", "in.json --dry-run",
         "vornex users: import: user 0: LastDate: 13-45-26 is not a date (MM-DD-YY), nor 00-00-00 for none; nothing was changed\nexit 1\n"},
    };
    for (const auto& row : rows) {
        // in.json is rewritten before each run, so a row can't read what an earlier one left. The
        // user file is compared with the copy from the start, which also holds for the rows that
        // end in a dry run.
        dir.Write("in.json", row.file);
        EXPECT_EQ(Shell(run + row.args + " 2>&1; echo exit $?"), row.expected) << row.file;
        EXPECT_TRUE(dir.Read("RA/USERS.BBS") == users) << row.file;
    }
}

// The output's descriptor is judged once, for the run: a file and the null device take
// each write whole; a pipe and a terminal may keep a write waiting, so a signal must be
// able to end the wait; a stream in memory is stdio's.
TEST(UsersCommand, AnOutputIsJudgedByWhatItsDescriptorIs)
{
    // Opens one stream of each sort: a regular file, the null device, the write end of a pipe, a
    // terminal and a memory stream. Output gets nothing but the FILE pointer, so it has to find
    // out from the stream itself which of them it was given.
    vtest::ScratchDir dir;
    std::FILE* file = std::fopen((dir.Str() + "/out.txt").c_str(), "w");
    std::FILE* null = std::fopen("/dev/null", "w");
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::FILE* pipe_end = fdopen(pipe_fds[1], "w");
    // A pseudo-terminal gives the test a real terminal without needing one to run in. The other
    // side can be opened only after grantpt and unlockpt, so these calls must stay in this order,
    // ahead of ptsname. O_NOCTTY keeps it from becoming the controlling terminal of the test
    // process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::FILE* terminal = std::fopen(ptsname(master), "w");
    char bytes[16];
    // This stream lives in the array above and has no file descriptor behind it, so it can't be
    // judged by one. The array has to outlive the stream, which may still write to it when closed.
    std::FILE* memory = fmemopen(bytes, sizeof bytes, "w");
    ASSERT_TRUE(file != nullptr && null != nullptr && pipe_end != nullptr && terminal != nullptr && memory != nullptr);
    EXPECT_EQ(cli::Output(file).Kind(), cli::OutputKind::TakesAll);
    EXPECT_EQ(cli::Output(null).Kind(), cli::OutputKind::TakesAll);
    EXPECT_EQ(cli::Output(pipe_end).Kind(), cli::OutputKind::MayWait);
    EXPECT_EQ(cli::Output(terminal).Kind(), cli::OutputKind::MayWait);
    EXPECT_EQ(cli::Output(memory).Kind(), cli::OutputKind::InMemory);
    // A line to each goes out whole.
    cli::Output(pipe_end).PutLine("through the pipe");
    // The buffer is zeroed so that the 17 bytes read, 16 characters and the line end, are a
    // terminated string for the comparison. The write end is still open at this point: the line
    // must have left the stream by itself, since a line held back until fclose would leave this
    // read waiting.
    char got[32] = {};
    EXPECT_EQ(read(pipe_fds[0], got, sizeof got), 17);
    EXPECT_STREQ(got, "through the pipe\n");
    for (std::FILE* f : {file, null, pipe_end, terminal, memory})
        (void)std::fclose(f);
    close(pipe_fds[0]);
    close(master);
}

// Compares AppendCell, which writes a cell straight into the output, with the longer way through
// FieldText and the escaping functions. Change one of the two and this test tells whether the
// other must follow.
TEST(UsersCommand, TheFastCellsAreTheCellsOfTheSlowRule)
{
    // Every field of a record full of awkward bytes: a cell appended directly is the cell of
    // the field's set text, escaped and quoted (or TSV-escaped) the long way.
    users::UserRecord u{};
    auto* bytes = reinterpret_cast<std::uint8_t*>(&u);
    // Steps of 37 taken modulo 256 pass through all 256 byte values before repeating, so numbers,
    // flags and length bytes get odd contents, among them lengths beyond a field's capacity. The
    // three texts set afterwards hold what the formats must treat with care: comma, quote,
    // backslash, tab, line ends, an escape and bytes above 7F.
    for (std::size_t i = 0; i < sizeof u; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    u.Name = std::string("a,\"b\"\\c\td\x1b\x81\x7f");
    u.Location = std::string("\r\n,\x94");
    u.Handle = "";
    for (const users::UserField& f : users::UserFields()) {
        if (f.Kind == users::FieldKind::Reserved || f.Kind == users::FieldKind::Secret)
            continue;
        std::string csv, tsv;
        cli::AppendCell(csv, f, u, cli::CellFormat::Csv, users::RaVersion::V200);
        cli::AppendCell(tsv, f, u, cli::CellFormat::Tsv, users::RaVersion::V200);
        // The two formats nest their steps in opposite order. For CSV the text is made showable
        // first and quoted last, so the quotes enclose the final form; for TSV the tabs and line
        // ends are escaped first and Shown works on the result. Swapping either would change cells
        // that hold control codes.
        EXPECT_EQ(csv, cli::CsvCell(cli::Shown(users::FieldText(f, u)))) << f.Name;
        EXPECT_EQ(tsv, cli::Shown(cli::TsvCell(users::FieldText(f, u)))) << f.Name;
    }
}

// The 48 bytes after LastMessageGroup of record n, as the file holds them.
std::string Tail(const vtest::EditorFixture& f, int n) { return f.Record("USERS.BBS", 1016, n).substr(968); }

// Changes a password by the tool and by the edit screen on each version and looks at the 48 bytes
// at the end of the record. The old text must be gone where the version keeps one, while the bytes
// around it stay as they were.
TEST(RemoteAccessVersions, APasswordChangeLeavesNoOldPlainTextBehind)
{
    struct Case {
        std::string ra;
        bool save_passwords;
        std::string plain;  // bytes 969 to 984 after the change: length byte and text; empty: untouched
    };
    // The expected block is 16 bytes. With saving on under 2.50 it is the length 7, the seven
    // letters of NEWPASS and eight zeros, so nothing of the longer old text remains behind the new
    // one. With saving off it is 16 zeros.
    const Case cases[] = {
        {"2.00", false, ""},  // 2.00 leaves the bytes free: never written
        {"2.50", true, std::string("\x07NEWPASS", 8) + std::string(8, '\0')},
        {"2.50", false, std::string(16, '\0')},
        {"2.62", true, std::string(16, '\0')},  // where 2.6x keeps the flag is not known: always empty
    };
    for (const Case& c : cases) {
        for (const bool by_tool : {false, true}) {
            SCOPED_TRACE(c.ra + (c.save_passwords ? " SavePasswords" : "") + (by_tool ? ", the tool" : ", the edit screen"));
            vtest::EditorFixture f(12, c.ra);
            // Record 5: an old plain text, and on 2.00 other bytes where 2.50 would keep one.
            std::string users = f.UserFile("USERS.BBS");
            // Lays out the 48 bytes: one for Attribute3, the length 9, the nine letters of
            // OLDSECRET and 37 filler bytes, 1 + 1 + 9 + 37 = 48. The filler is not zero, so
            // clearing too many bytes is seen as well as clearing too few.
            const std::string old_tail = std::string("\x5A\x09OLDSECRET") + std::string(37, '\x33');
            users.replace(5 * 1016 + 968, 48, old_tail);
            f.dir.Write("RA/USERS.BBS", users);
            std::string config = f.dir.Read("RA/CONFIG.RA");
            // The byte in CONFIG.RA that says whether plain passwords are kept. It has to be
            // written before either path runs, as both decide by it what goes into the block.
            config[5752] = c.save_passwords ? '\x01' : '\x00';
            f.dir.Write("RA/CONFIG.RA", config);
            // Called after CONFIG.RA is rewritten, because the edit screen runs inside this
            // process and works with what was located here. The tool is started as a process of
            // its own and reads the file itself.
            editor::LocateConfig();
            if (by_tool) {
                const std::string run = "cd '" + f.dir.Str() + "' && printf 'newpass\\n' | VORNEX_DRIVE_C='" + f.dir.Str() + "' RA='C:\\RA' '" +
                                        VORNEX_BUILD_DIR + "/vornex' users passwd 5 --stdin";
                EXPECT_NE(Shell(run).find("password changed"), std::string::npos);
            } else {
                f.port.Type("E5\rDYnewpass\r\rY", 10);
                EXPECT_FALSE(f.RunList());
            }
            const std::string tail = Tail(f, 5);
            users::UserRecord u{};
            // The password's checksum is checked in each case, on 2.00 too. Otherwise a change
            // that failed altogether would pass as one that rightly left the plain text block
            // alone.
            std::memcpy(static_cast<void*>(&u), f.Record("USERS.BBS", 1016, 5).data(), 1016);
            EXPECT_EQ(u.PasswordCrc.Get(), users::UserNameCrc("NEWPASS"));
            EXPECT_EQ(tail[0], '\x5A') << "Attribute3 stays";
            EXPECT_TRUE(tail.substr(17) == old_tail.substr(17)) << "bytes 985 on stay";
            // An empty expectation means the bytes must be the old ones; otherwise they must equal
            // the given 16. Together with the two checks above this accounts for all 48 bytes:
            // byte 0, bytes 1 to 16, and 17 to 47.
            EXPECT_TRUE(tail.substr(1, 16) == (c.plain.empty() ? old_tail.substr(1, 16) : c.plain));
        }
    }
}

TEST(RemoteAccessVersions, NoOutputShowsThePlainText)
{
    // Version 2.50 is used because its sample records hold plain passwords, which the assertion
    // below confirms first. Without that text in the file the searches for it in the output would
    // succeed on an empty promise.
    vtest::EditorFixture f(12, "2.50");
    ASSERT_NE(f.UserFile("USERS.BBS").find("SECRET1"), std::string::npos) << "the sample keeps plain texts";
    const std::string hex_of_secret = "53454352455431";  // SECRET1 as export's hex would write it
    // Goes through the commands that print whole records. The word is searched for as text and as
    // hex digits, since export writes raw bytes in hex, and the field's name must be missing too,
    // so that a reader doesn't even learn of an empty column.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"export"}, {"list", "--format", "json", "--deleted"},
                                                  {"list", "--format", "csv", "--deleted"}, {"show", "1"}, {"show", "1", "--format", "json"}}) {
        const CommandRun run = Users(words);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out.find("SECRET"), std::string::npos) << words[0];
        EXPECT_EQ(run.Out.find(hex_of_secret), std::string::npos) << words[0];
        EXPECT_EQ(run.Out.find("PlainPassword"), std::string::npos) << words[0];
    }
    EXPECT_NE(Users({"show", "1"}).Out.find("RemoteAccess: 2.50\n"), std::string::npos);
    // Nor does import write them, nor set.
    EXPECT_NE(Users({"set", "1", "PlainPassword=x"}).Err.find("it follows the password"), std::string::npos);
    // 15 characters at most from 2.50 on.
    const std::string run = "cd '" + f.dir.Str() + "' && printf '0123456789abcdef\\n' | VORNEX_DRIVE_C='" + f.dir.Str() + "' RA='C:\\RA' '" +
                            VORNEX_BUILD_DIR + "/vornex' users passwd 1 --stdin 2>&1";
    // The password sent is 16 characters long, one more than the limit. The redirection inside the
    // command is needed because Shell returns stdout alone and the refusal goes to stderr.
    EXPECT_NE(Shell(run).find("at most 15 characters"), std::string::npos);
}

TEST(RemoteAccessVersions, AnUnknownVersionWordIsRefusedUnlessNamed)
{
    vtest::EditorFixture f(12);
    std::string config = f.dir.Read("RA/CONFIG.RA");
    // The version word is the first two bytes of CONFIG.RA with the low byte first, so 10 03 reads
    // as $0310. A build that took them the other way round would report $1003 and fail on the
    // message.
    config[0] = '\x10';
    config[1] = '\x03';  // $0310
    f.dir.Write("RA/CONFIG.RA", config);
    const std::string before = f.UserFile("USERS.BBS");
    // A write to a base of unknown layout has to stop before it touches a record, so the file is
    // compared as well. Naming a version with --ra-version lifts the refusal, but the name itself
    // must be one of the three the tool knows.
    const CommandRun refused = Users({"set", "3", "Security=77"});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_NE(refused.Err.find("version word $0310 is none of RemoteAccess 2.00"), std::string::npos) << refused.Err;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == before);
    // The sysop names the version: the command goes on, and the log says so.
    const CommandRun named = Users({"set", "3", "Security=77", "--ra-version", "2.50"});
    EXPECT_EQ(named.Code, 0) << named.Err;
    EXPECT_NE(Users({"list", "--ra-version", "3.00"}).Err.find("--ra-version takes 2.00, 2.50 or 2.62"), std::string::npos);
}

TEST(RemoteAccessVersions, ADateIsOneOfTheCalendar)
{
    // The field parser's and --where's one check: the days of each month, the Gregorian leap years.
    const int last_days_2026[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        const int last = last_days_2026[month - 1];
        EXPECT_TRUE(users::OnTheCalendar(2026, month, 1)) << month;
        EXPECT_TRUE(users::OnTheCalendar(2026, month, last)) << month;
        EXPECT_FALSE(users::OnTheCalendar(2026, month, last + 1)) << month;
        EXPECT_FALSE(users::OnTheCalendar(2026, month, 0)) << month;
    }
    // The leap year rule at its edges: 2024 divides by 4, 1900 and 2100 by 100 but not 400, 2000
    // by 400. Year 0 divides by 400 and so has a February 29. Months 0 and 13 must be refused and
    // not used to look up a length.
    const struct {
        int year, month, day;
        bool real;
    } rows[] = {
        {2024, 2, 29, true}, {2000, 2, 29, true}, {1900, 2, 29, false}, {2100, 2, 29, false}, {0, 2, 29, true},
        {2024, 2, 30, false}, {2026, 0, 1, false}, {2026, 13, 1, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(users::OnTheCalendar(row.year, row.month, row.day), row.real) << row.year << "-" << row.month << "-" << row.day;
}

TEST(RemoteAccessVersions, ADateShowsItsOwnCenturyOn26x)
{
    const struct {
        std::array<std::uint8_t, 3> century;
        const char* date;
        users::RaVersion version;
        const char* shown;
    } rows[] = {
        {{2, '1', '9'}, "01-02-96", users::RaVersion::V26x, "01-02-1996"},
        {{2, '0', '5'}, "01-02-96", users::RaVersion::V26x, "01-02-0596"},
        {{2, 'x', '9'}, "01-02-96", users::RaVersion::V26x, "01-02-??96"},
        {{2, '1', ':'}, "01-02-96", users::RaVersion::V26x, "01-02-??96"},
        {{1, '1', '9'}, "01-02-96", users::RaVersion::V26x, "01-02-??96"},
        {{3, '1', '9'}, "01-02-96", users::RaVersion::V26x, "01-02-??96"},
        {{0, 0, 0}, "01-02-96", users::RaVersion::V26x, "01-02-??96"},
        {{0, 0, 0}, "00-00-00", users::RaVersion::V26x, "00-00-00"},
        {{2, '1', '9'}, "01-02-96", users::RaVersion::V250, "01-02-96"},
    };
    for (const auto& row : rows) {
        users::UserRecord u{};
        u.LastDate = row.date;
        u.LastDateCentury = row.century;
        EXPECT_EQ(users::VersionedText(*users::FindUserField("LastDate"), u, row.version), row.shown) << row.shown;
    }
}

// Calls SetCenturies directly with a fixed day, first over a table of changes, then far in the
// future, and at last lets the tool write a 2.62 base. The function compares the record before and
// after a change, so both have to be passed with the old century still in place.
TEST(RemoteAccessVersions, AChangedDateTakesItsCenturyOn26x)
{
    const users::Today today{2026, 12, 24};
    // For 25 the choice is between 1925 and 2025, 101 years and 1 year from 2026, so 20 is
    // expected; for 80 it is 1980 at 46 years against 2080 at 54. A birth date can't lie ahead:
    // 12-25-26 is the day after the fixed today and becomes 1926, though 2026 would be nearer.
    const struct {
        const char* before;
        std::array<std::uint8_t, 3> century;
        const char* after;
        bool birth;
        std::string expect;  // the century's string[2]; empty: none
    } rows[] = {
        {"05-06-96", {2, '1', '9'}, "07-08-96", false, "19"},  // the same two-digit year keeps its century
        {"05-06-96", {2, '2', '0'}, "07-08-96", false, "20"},
        {"05-06-96", {2, '1', '9'}, "01-02-25", false, "20"},  // nearest today: 2025, not 1925
        {"05-06-96", {2, '1', '9'}, "01-02-80", false, "19"},
        {"05-06-96", {2, '1', '9'}, "12-31-26", false, "20"},
        {"00-00-00", {0, 0, 0}, "03-04-99", false, "19"},
        {"05-06-96", {2, '1', '9'}, "00-00-00", false, ""},    // no date: no century
        {"01-01-70", {2, '1', '9'}, "06-15-10", true, "20"},   // a birth date: the latest year not in the future
        {"01-01-70", {2, '1', '9'}, "12-25-26", true, "19"},   // 2026-12-25 is tomorrow
        {"01-01-70", {2, '1', '9'}, "06-15-30", true, "19"},
    };
    for (const auto& row : rows) {
        users::UserRecord before{}, after{};
        (row.birth ? before.BirthDate : before.LastDate) = row.before;
        (row.birth ? before.BirthDateCentury : before.LastDateCentury) = row.century;
        // Copies the date and its century before the date alone is changed. That is the state in
        // which an editor hands the record over: a new date with a century that may no longer
        // belong to it.
        after = before;
        (row.birth ? after.BirthDate : after.LastDate) = row.after;
        users::SetCenturies(before, after, users::RaVersion::V26x, today);
        const auto& century = row.birth ? after.BirthDateCentury : after.LastDateCentury;
        // Turns the stored form into the table's: two characters if the length byte is 2,
        // otherwise an empty string for no century.
        const std::string got = century[0] == 2 ? std::string{static_cast<char>(century[1]), static_cast<char>(century[2])} : "";
        EXPECT_EQ(got, row.expect) << row.before << " -> " << row.after;
        // Other versions keep no century: the bytes stay.
        users::UserRecord kept = before;
        (row.birth ? kept.BirthDate : kept.LastDate) = row.after;
        // A snapshot before the call, so the comparison covers the whole record and not just the
        // century: on 2.50 the function must not write a single byte.
        const users::UserRecord copy = kept;
        users::SetCenturies(before, kept, users::RaVersion::V250, today);
        EXPECT_EQ(std::memcmp(&kept, &copy, sizeof kept), 0);
    }
    // The centuries are 19, 20 and 21 only, whatever the date of today.
    for (const bool birth : {false, true}) {
        users::UserRecord before{};
        (birth ? before.BirthDate : before.LastDate) = "05-06-96";
        (birth ? before.BirthDateCentury : before.LastDateCentury) = {2, '1', '9'};
        users::UserRecord after = before;
        (birth ? after.BirthDate : after.LastDate) = "01-02-60";
        // In 2260 the year nearest to 60 would be 2260 itself, but its century is outside the
        // three allowed, so 2160 and therefore 21 is expected for both kinds of date.
        users::SetCenturies(before, after, users::RaVersion::V26x, users::Today{2260, 6, 1});
        const auto& century = birth ? after.BirthDateCentury : after.LastDateCentury;
        // The literal is in two parts because a hex escape takes as many hex digits as follow:
        // "\x0221" would be read as one character. The length byte and the two digits are then
        // compared as three bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(century.data()), 3), std::string("\x02" "21", 3)) << birth;
    }
    // Through the tool on a 2.62 base: the date and its century in one record write.
    vtest::EditorFixture f(12, "2.62");
    ASSERT_EQ(Users({"set", "3", "BirthDate=02-03-04", "LastDate=00-00-00"}).Code, 0);
    // Tail starts at byte 968, so FirstDate's century is bytes 988 to 990 of the record. It must
    // be unchanged, as the command set only the other two dates.
    const std::string tail = Tail(f, 3);
    EXPECT_EQ(tail.substr(20, 3), std::string("\x02" "19", 3)) << "FirstDate did not change: its century stays";
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), f.Record("USERS.BBS", 1016, 3).data(), 1016);
    EXPECT_EQ(u.LastDateCentury[0], 0) << "00-00-00: no century";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.BirthDateCentury.data()), 3), std::string("\x02" "20", 3));
}

TEST(RemoteAccessVersions, TheCenturyOfADateFollowsTheMachinesCalendar)
{
    // A 2.62 base: LastDate takes the century nearest today, BirthDate the latest year
    // not in the future; today is the test clock's, whatever the host's calendar says.
    const struct {
        pc::Date today;
        const char* last;   // LastDateCentury after LastDate=01-02-60
        const char* birth;  // BirthDateCentury after BirthDate=06-15-10
    } rows[] = {
        {{1990, 6, 15}, "19", "19"},
        {{2010, 6, 14}, "20", "19"},  // the birthday is tomorrow: 1910
        {{2010, 6, 15}, "20", "20"},
        {{2150, 6, 15}, "21", "21"},
    };
    for (const auto& row : rows) {
        vtest::EditorFixture f(12, "2.62");
        // Must come before the command, which takes today's date from the fixture's clock while it
        // stores the new dates. A fresh fixture per row keeps the centuries of the row before from
        // being carried over.
        f.Clock().SetDate(row.today);
        const CommandRun set = Users({"set", "3", "LastDate=01-02-60", "BirthDate=06-15-10"});
        ASSERT_EQ(set.Code, 0) << set.Err;
        users::UserRecord u{};
        std::memcpy(static_cast<void*>(&u), f.Record("USERS.BBS", 1016, 3).data(), 1016);
        const std::string year = std::to_string(row.today.Year);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.LastDateCentury.data()), 3), "\x02" + std::string(row.last)) << year;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.BirthDateCentury.data()), 3), "\x02" + std::string(row.birth)) << year;
    }
}

// Sets the clock to a day that can't be mistaken for the real one and expects it in the history.
// An entry timed by the host's own clock would show another year.
TEST(Toolbox, AHistoryEntryIsTimedByTheMachinesClock)
{
    vtest::EditorFixture f(12, "2.50");
    f.pc.Proc().SetEnv("VORNEX_HISTORY", f.dir.Str() + "/saves.history");
    f.Clock().SetDate({2031, 3, 4});
    ASSERT_EQ(Users({"set", "3", "Security=77"}).Code, 0);
    // The check below uses rfind with position 0, which can match at the very start and nowhere
    // else, so the entry must be the first thing printed and carry the number 1.
    const CommandRun all = Users({"history"});
    // Noon on the test clock: the same day in any time zone the test may run in.
    EXPECT_EQ(all.Out.rfind("#1 2031-03-04 ", 0), 0u) << all.Out;
}

// Three bases in three blocks, each ended before the next is made, show which fields a version has
// and in which form it takes and shows them. What one version accepts is tried as a refusal on
// another: four-digit years, formats 5 to 8 and ScanSelectedAreas.
TEST(RemoteAccessVersions, EachVersionsFieldsThroughTheTool)
{
    {
        // 2.62: dates with their century, both ways; the four-digit date formats.
        vtest::EditorFixture f(12, "2.62");
        // A four-digit year is split when stored: 12-25-26 goes into the date and 20 into its
        // century. The date of zeros clears the century, which is why its length byte is checked
        // for 0 further down.
        const CommandRun set = Users({"set", "3", "LastDate=12-25-2026", "FirstDate=00-00-0000", "DateFormat=7"});
        ASSERT_EQ(set.Code, 0) << set.Err;
        users::UserRecord u{};
        std::memcpy(static_cast<void*>(&u), f.Record("USERS.BBS", 1016, 3).data(), 1016);
        EXPECT_EQ(u.LastDate.View(), "12-25-26");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.LastDateCentury.data()), 3), std::string("\x02" "20", 3));
        EXPECT_EQ(u.FirstDate.View(), "00-00-00");
        EXPECT_EQ(u.FirstDateCentury[0], 0);
        EXPECT_EQ(u.DateFormat, 7);
        const CommandRun shown = Users({"show", "3"});
        EXPECT_NE(shown.Out.find("LastDate: 12-25-2026\n"), std::string::npos) << shown.Out;
        EXPECT_NE(shown.Out.find("BirthDate: 06-04-1973\n"), std::string::npos) << shown.Out;
        EXPECT_NE(shown.Out.find("DateFormat: YYYY-MM-DD\n"), std::string::npos);
        EXPECT_NE(Users({"set", "3", "BirthDate=02-29-1900"}).Err.find("is not a date"), std::string::npos) << "1900 was no leap year";
        // An export and its import give back every byte, centuries too.
        const std::string before = f.UserFile("USERS.BBS");
        // Exported before the two dates are changed to other centuries. Putting the file back must
        // restore 19 and 20 where they were, which works only if the export carries the full year
        // and the import doesn't guess the century from today.
        f.dir.Write("export.json", Users({"export"}).Out);
        ASSERT_EQ(Users({"set", "3", "LastDate=01-02-1999", "BirthDate=05-05-2005"}).Code, 0);
        const CommandRun back = Users({"import", f.dir.Str() + "/export.json", "--apply"});
        EXPECT_EQ(back.Code, 0) << back.Err;
        EXPECT_TRUE(f.UserFile("USERS.BBS") == before);
    }
    {
        // 2.50: ScanSelectedAreas is Attribute3's bit 0, the other bits stay.
        vtest::EditorFixture f(12, "2.50");
        std::string users = f.UserFile("USERS.BBS");
        // Byte 968 is Attribute3. Starting from 0x40, setting bit 0 must give 0x41; a write of the
        // whole byte would give 0x01 and lose the other bit.
        users[3 * 1016 + 968] = '\x40';
        f.dir.Write("RA/USERS.BBS", users);
        ASSERT_EQ(Users({"set", "3", "ScanSelectedAreas=yes"}).Code, 0);
        EXPECT_EQ(f.Record("USERS.BBS", 1016, 3)[968], '\x41');
        EXPECT_NE(Users({"show", "3"}).Out.find("ScanSelectedAreas: yes\n"), std::string::npos);
        EXPECT_NE(Users({"set", "3", "DateFormat=7"}).Err.find("or 1 to 4"), std::string::npos) << "5 to 8 only on 2.6x";
    }
    {
        // 2.00: neither is a field of its base.
        vtest::EditorFixture f(12);
        EXPECT_NE(Users({"set", "3", "ScanSelectedAreas=yes"}).Err.find("a field of RemoteAccess 2.50 and later"), std::string::npos);
        EXPECT_EQ(Users({"show", "3"}).Out.find("ScanSelectedAreas"), std::string::npos);
        EXPECT_NE(Users({"set", "3", "LastDate=12-25-2026"}).Err.find("give a whole date"), std::string::npos);
    }
}

TEST(RemoteAccessVersions, TheEditScreenCyclesEightDateFormatsOn26x)
{
    for (const std::string ra : {"2.00", "2.62"}) {
        vtest::EditorFixture f(12, ra);
        // Record 3 starts at format 1; five presses: 6 where there are eight, round to 2 where four.
        f.port.Type("E3\rZZZZZ\rY", 10);
        EXPECT_FALSE(f.RunList());
        // Byte 916 of the record is the date format. On 2.00 the five presses go 2, 3, 4, 1, 2 and
        // on 2.62 they go 2, 3, 4, 5, 6, so the two results can't be mistaken for one another.
        const auto format = static_cast<std::uint8_t>(f.Record("USERS.BBS", 1016, 3)[916]);
        EXPECT_EQ(format, ra == "2.62" ? 6 : 2) << ra;
    }
}

// The record numbers a listing gives, one a line after the header (CSV, --fields Number,Name).
std::vector<std::uint32_t> NumbersListed(const std::string& csv)
{
    // Expects the number as the first column, since stoul reads the digits behind a line end and
    // stops at the comma. The header is passed over by starting at the first line end, and the
    // check against the size stops at the last one, so a listing with a header alone gives an
    // empty vector.
    std::vector<std::uint32_t> numbers;
    std::size_t at = csv.find('\n');
    while (at != std::string::npos && at + 1 < csv.size()) {
        numbers.push_back(static_cast<std::uint32_t>(std::stoul(csv.substr(at + 1))));
        at = csv.find('\n', at + 1);
    }
    return numbers;
}

// Turns the file's bytes into records for tests that work out their expected result themselves.
// The division drops an incomplete record at the end, and the copy takes the same number of whole
// records, so it reads no further than the file goes.
std::vector<users::UserRecord> Records(const std::string& file)
{
    std::vector<users::UserRecord> records(file.size() / 1016);
    std::memcpy(static_cast<void*>(records.data()), file.data(), records.size() * 1016);
    return records;
}

// MM-DD-YY of the sample (two-digit years of the 1900s here) as YYYYMMDD.
int SampleDate(std::string_view date) { return 19000000 + std::stoi(std::string(date.substr(6, 2))) * 10000 + std::stoi(std::string(date.substr(0, 2))) * 100 + std::stoi(std::string(date.substr(3, 2))); }

// States each condition twice, as the words for --where and as a rule in C++, applies the rule to
// the records read from the file, and expects both to choose the same users. A change to the
// tool's filter is thus measured against a rule that doesn't use it.
TEST(Toolbox, WhereKeepsTheUsersItsConditionsHoldFor)
{
    vtest::EditorFixture f(40);
    ASSERT_EQ(Users({"set", "7", "BirthDate=05-05-05"}).Code, 0);  // 2005, in the 100 years that end next year
    // Read after the set above, so the rules see the new birth date. The other two-digit years of
    // the sample belong to the 1900s, which SampleDate relies on, so the rules for BirthDate
    // compare the text instead of calling it.
    const std::vector<users::UserRecord> records = Records(f.UserFile("USERS.BBS"));
    using Rule = std::function<bool(const users::UserRecord&)>;
    // A row with two conditions asks for users that meet both. Dates are compared as numbers of
    // the form YYYYMMDD: 05-01-96 becomes 19000000 + 960000 + 500 + 1 = 19960501, so the order of
    // the numbers is the order of the days. Texts are compared without regard to letter case.
    const std::pair<std::vector<std::string>, Rule> rows[] = {
        {{"Security<30"}, [](const users::UserRecord& u) { return u.Security.Get() < 30; }},
        {{"Security>=200"}, [](const users::UserRecord& u) { return u.Security.Get() >= 200; }},
        {{"Security!=40"}, [](const users::UserRecord& u) { return u.Security.Get() != 40; }},
        {{"Credit<=100", "Security>20"}, [](const users::UserRecord& u) { return u.Credit.Get() <= 100 && u.Security.Get() > 20; }},
        {{"Name~AN"}, [](const users::UserRecord& u) { return text::SearchCase(u.Name.View()).find("AN") != std::string::npos; }},
        {{"Name=mary JONES"}, [](const users::UserRecord& u) { return text::SameLetters(u.Name.View(), "Mary Jones"); }},
        {{"Location>M"}, [](const users::UserRecord& u) { return text::SearchCase(u.Location.View()) > "M"; }},
        {{"Deleted=yes"}, [](const users::UserRecord& u) { return (u.Attribute & users::attr1::Deleted) != 0; }},
        {{"Sex=male"}, [](const users::UserRecord& u) { return u.Sex == 1; }},
        {{"LastDate<05-01-96"}, [](const users::UserRecord& u) { return SampleDate(u.LastDate.View()) < 19960501; }},
        {{"LastDate>=1996-06-01"}, [](const users::UserRecord& u) { return SampleDate(u.LastDate.View()) >= 19960601; }},
        {{"BirthDate>12-31-1999"}, [](const users::UserRecord& u) { return u.BirthDate.View() == "05-05-05"; }},
        {{"BirthDate=05-05-2005"}, [](const users::UserRecord& u) { return u.BirthDate.View() == "05-05-05"; }},
    };
    for (const auto& [conditions, rule] : rows) {
        // The rules run over the whole file, deleted users included, so --deleted has to be given
        // or the listing would lack some of those expected. Number stands first because
        // NumbersListed reads it from there.
        std::vector<std::string> args = {"list", "--deleted", "--format", "csv", "--fields", "Number,Name"};
        for (const std::string& c : conditions)
            args.insert(args.end(), {"--where", c});
        const CommandRun run = Users(args);
        ASSERT_EQ(run.Code, 0) << conditions[0] << ": " << run.Err;
        std::vector<std::uint32_t> expected;
        for (std::uint32_t n = 0; n < records.size(); ++n)
            if (rule(records[n]))
                expected.push_back(n);
        EXPECT_EQ(NumbersListed(run.Out), expected) << conditions[0];
        // A condition that holds for nobody or for everybody would be met by a filter that is
        // broken in the simplest ways, so each row must choose some users and leave some out.
        EXPECT_FALSE(expected.empty() || expected.size() == records.size()) << conditions[0] << ": a case that tells nothing";
    }
    // What the conditions cannot mean is refused.
    for (const auto& [expression, says] : std::vector<std::pair<std::string, std::string>>{
             {"Security", "give Field=V"}, {"Nosuch=1", "unknown field"}, {"Security~1", "~ is for texts"},
             {"Deleted<yes", "use = or !="}, {"LastDate<13", "is a date"}, {"Security=lots", "is a number"}}) {
        const CommandRun run = Users({"list", "--where", expression});
        EXPECT_EQ(run.Code, 1) << expression;
        EXPECT_NE(run.Err.find(says), std::string::npos) << expression << ": " << run.Err;
    }
}

// Puts badly formed and well formed texts into an export and checks what the import says of them.
// A bad byte is a warning and no refusal: the exit code stays 0, and the line names the user and
// the field.
TEST(UsersCommand, AnImportNamesEachTextThatIsNotUtf8)
{
    vtest::EditorFixture f(10);
    std::string json = Users({"export"}).Out;
    const std::string from = "\"Number\":3,\"Name\":\"Linda Olsen\",\"Location\":\"Kassel\"";
    ASSERT_NE(json.find(from), std::string::npos);
    // A cut sequence, a lone continuation byte, an overlong form, a surrogate: each not UTF-8.
    for (const std::string bad : {"Kas\xC3", "K\x80ssel", "K\xC0\xAFssel", "K\xED\xA0\x80ssel"}) {
        // Starts from the good export each time, so one bad text is in the file and one line is
        // expected. The comparison is with the whole of stderr, which also shows that a text with
        // several bad bytes is named once.
        std::string changed = json;
        changed.replace(changed.find(from), from.size(), "\"Number\":3,\"Name\":\"Linda Olsen\",\"Location\":\"" + bad + "\"");
        f.dir.Write("bad.json", changed);
        const CommandRun dry = Users({"import", f.dir.Str() + "/bad.json", "--dry-run"});
        EXPECT_EQ(dry.Code, 0) << dry.Err;
        EXPECT_EQ(dry.Err, "vornex users: import: user 3: Location is not UTF-8; each bad byte is taken as \"?\"\n") << bad;
    }
    // Well-formed text of every length is not named.
    std::string good = json;
    // Holds sequences of two, three and four bytes. The last has no counterpart in CP437, but it
    // is valid UTF-8, and the warning is about the encoding alone, so stderr must be empty.
    good.replace(good.find(from), from.size(), "\"Number\":3,\"Name\":\"Linda Olsen\",\"Location\":\"\xC3\x89vian \xE2\x94\x80 \xF0\x9F\x98\x80\"");
    f.dir.Write("good.json", good);
    EXPECT_EQ(Users({"import", f.dir.Str() + "/good.json", "--dry-run"}).Err, "");
    // Named at the first reading of the file: an import refused by a later user has told it.
    std::string refused = json;
    refused.replace(refused.find(from), from.size(), "\"Number\":3,\"Name\":\"Linda Olsen\",\"Location\":\"K\x80ssel\"");
    // Gives user 4 an unknown field while user 3 has the bad text. Both lines must appear, the
    // warning first, although the import ends with a refusal and changes nothing.
    refused.replace(refused.find("{\"Number\":4,"), 12, "{\"Number\":4,\"Nosuch\":1,");
    f.dir.Write("refused.json", refused);
    const CommandRun run = Users({"import", f.dir.Str() + "/refused.json", "--dry-run"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Err, "vornex users: import: user 3: Location is not UTF-8; each bad byte is taken as \"?\"\n"
                       "vornex users: import: user 4: unknown field \"Nosuch\"; nothing was changed\n");
}

// Damages the index of two users, one to be changed by a bulk set and one to be skipped because he
// is on line, and expects both entries to be right afterwards. Being skipped concerns the user
// record; the index entry is mended all the same and logged.
TEST(Toolbox, ABulkWriteMendsTheIndexOfEachUserItMeetsUnderTheSameLocks)
{
    vtest::ScratchDir dir;
    const std::string build = VORNEX_BUILD_DIR;
    ASSERT_EQ(std::system((build + "/make-sample-bbs '" + dir.Str() + "' --users 12 >/dev/null").c_str()), 0);
    const std::string run = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' VORNEX_LOG='" + dir.Str() + "/tool.log' '" +
                            build + "/vornex' users ";
    // A crash left the index entries of user 3 (to be written) and user 2 (on line: skipped) apart.
    std::string index = vtest::FileBytes(dir.Path() / "RA" / "USERSIDX.BBS");
    for (const int n : {2, 3})
        index[static_cast<std::size_t>(n) * 8] ^= 0x55;
    dir.Write("RA/USERSIDX.BBS", index);
    // Users 2 and 3 have Security 30 and 40 and so both meet the condition. User 2 is on line in
    // the sample and must be reported as skipped.
    const std::string out = Shell(run + "set --where 'Security<=40' Comment=mended");
    EXPECT_NE(out.find("user 2 PETER BAKKER: skipped: on line now"), std::string::npos) << out;
    EXPECT_NE(out.find("user 3 LINDA OLSEN: Comment"), std::string::npos) << out;
    const std::vector<users::UserRecord> records = Records(vtest::FileBytes(dir.Path() / "RA" / "USERS.BBS"));
    index = vtest::FileBytes(dir.Path() / "RA" / "USERSIDX.BBS");
    for (const std::uint32_t n : {2u, 3u}) {
        // An index entry is 8 bytes with a checksum for the name and one for the handle. They are
        // worked out anew from the records as they are now, so the test doesn't depend on a copy
        // of the index from before the damage.
        users::UserIndexRecord entry{};
        std::memcpy(static_cast<void*>(&entry), index.data() + n * 8, 8);
        EXPECT_EQ(entry.NameCrc.Get(), users::UserNameCrc(records[n].Name.View())) << n;
        EXPECT_EQ(entry.HandleCrc.Get(), users::UserNameCrc(records[n].Handle.View())) << n;
    }
    const std::string log = dir.Read("tool.log");
    EXPECT_NE(log.find("repaired the index of user 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("repaired the index of user 3\n"), std::string::npos) << log;
}

TEST(Toolbox, ABulkWriteSkipsDamagedRecordsNamesTheFirstThreeAndDoesTheRest)
{
    vtest::EditorFixture f(40);
    std::string users = f.UserFile("USERS.BBS");
    const std::vector<users::UserRecord> records = Records(users);
    // The damage comes later and touches Location alone, so this choice from the undamaged records
    // is still the one the condition makes. The order matters too: the tool names the skipped
    // users by rising number, as they are collected here.
    std::vector<std::uint32_t> chosen;  // Security<=20 and not deleted, counted from the records
    for (std::uint32_t n = 0; n < records.size(); ++n)
        if (records[n].Security.Get() <= 20 && (records[n].Attribute & users::attr1::Deleted) == 0)
            chosen.push_back(n);
    // Four of the chosen are about to be damaged, so at least two remain to be written. With fewer
    // the test could pass without showing that the work goes on after a bad record.
    ASSERT_GE(chosen.size(), 6u);
    // The first four chosen get a Location length byte over its 25.
    for (std::size_t i = 0; i < 4; ++i)
        users[chosen[i] * 1016 + offsetof(users::UserRecord, Location)] = static_cast<char>(200);
    f.dir.Write("RA/USERS.BBS", users);
    const CommandRun run = Users({"set", "--where", "Security<=20", "Comment=bulk"});
    EXPECT_EQ(run.Code, 1) << run.Err;
    // The last line of the output. The search starts at size - 2 to step over the final line end:
    // for "a\nb\n" it looks from index 2 backwards, finds the one at 1 and returns "b\n".
    const std::string last = run.Out.substr(run.Out.rfind('\n', run.Out.size() - 2) + 1);
    // Builds the summary: the four damaged users are taken off the count, three are named, and the
    // fourth is covered by "1 more skipped". Stderr has a line for each of the four, so the one
    // left out of the summary can be looked up there.
    std::string expected = std::to_string(chosen.size() - 4) + " of " + std::to_string(chosen.size()) + " users changed";
    for (std::size_t i = 0; i < 3; ++i)
        expected += "; user " + std::to_string(chosen[i]) + " skipped: a damaged record, see check";
    EXPECT_EQ(last, expected + "; 1 more skipped (see above)\n");
    EXPECT_EQ(static_cast<std::size_t>(std::count(run.Err.begin(), run.Err.end(), '\n')), 4u) << run.Err;
    EXPECT_NE(run.Err.find("user " + std::to_string(chosen[3]) + " "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(": skipped: a damaged record (Location has length 200, more than its 25), see check\n"), std::string::npos) << run.Err;
    const std::vector<users::UserRecord> after = Records(f.UserFile("USERS.BBS"));
    for (std::size_t i = 0; i < chosen.size(); ++i)
        EXPECT_EQ(after[chosen[i]].Comment.View() == "bulk", i >= 4) << chosen[i];
    // A dry run of purge names them as its write would.
    const CommandRun dry = Users({"purge", "--inactive", "365"});
    EXPECT_EQ(dry.Code, 1) << dry.Err;
    EXPECT_NE(dry.Err.find("user " + std::to_string(chosen[1]) + " "), std::string::npos) << dry.Err;
    // The line end put in front lets the search also match a line at the very start of the output.
    // It asks for lines beginning with the user, so the same user inside the summary line doesn't
    // count.
    EXPECT_EQ(("\n" + dry.Out).find("\nuser " + std::to_string(chosen[1]) + " "), std::string::npos) << "not as one it would mark";
    // One user chosen may take a new handle no one has.
    const CommandRun one = Users({"set", "--where", "Name=Linda Olsen", "Handle=Quite Unique"});
    EXPECT_EQ(one.Code, 0) << one.Err;
    EXPECT_NE(one.Out.find("1 user changed\n"), std::string::npos) << one.Out;
}

// Writes the same change twice on equal bases, first with one set per user and then with a single
// --where, and compares users and index byte for byte. In between, the dry run's lines and counts
// are checked and must announce what the write then does.
TEST(Toolbox, ABulkSetIsTheSameAsOneSetAtATime)
{
    const std::vector<std::string> change = {"Comment=moved to the new board", "Security=55"};
    std::string one_by_one, index_one_by_one;
    {
        vtest::EditorFixture f(300);
        const std::vector<users::UserRecord> records = Records(f.UserFile("USERS.BBS"));
        for (std::uint32_t n = 0; n < records.size(); ++n)
            if (records[n].NumberOfCalls.Get() <= 300 && records[n].Security.Get() != 55 && (records[n].Attribute & users::attr1::Deleted) == 0) {
                // --force is needed for user 2, who is on line. The bulk command at the end is
                // given it too, so that both ways change the same users.
                std::vector<std::string> args = {"set", std::to_string(n), "--force"};
                args.insert(args.end(), change.begin(), change.end());
                ASSERT_EQ(Users(args).Code, 0) << n;
            }
        one_by_one = f.UserFile("USERS.BBS");
        index_one_by_one = f.UserFile("USERSIDX.BBS");
    }
    vtest::EditorFixture f(300);
    const std::string before = f.UserFile("USERS.BBS");
    std::size_t matching = 0;
    for (const users::UserRecord& u : Records(before))
        matching += u.NumberOfCalls.Get() <= 300 && (u.Attribute & users::attr1::Deleted) == 0 ? 1 : 0;  // as list --where shows them
    ASSERT_GT(matching, 50u);
    // The same command with a different last flag, so the dry run and the write can't differ in
    // their condition or their values.
    const auto bulk = [&](const std::string& flag) {
        std::vector<std::string> args = {"set", "--where", "NumberOfCalls<=300", flag};
        args.insert(args.end(), change.begin(), change.end());
        return Users(args);
    };
    // A user who is on line is skipped without making the command fail, unlike a damaged record:
    // the exit code is 0. He is named in a line of his own and again in the summary, which
    // therefore counts one less than the users that match.
    const CommandRun dry = bulk("--dry-run");
    EXPECT_EQ(dry.Code, 0) << dry.Err;
    EXPECT_NE(dry.Out.find("user 1 MARY JONES: Comment \"\" -> \"moved to the new board\"; Security 20 -> 55\n"), std::string::npos) << dry.Out;
    EXPECT_EQ(dry.Out.find("user 2 PETER BAKKER: Comment"), std::string::npos) << "the user on line is skipped";
    EXPECT_NE(dry.Out.find("user 2 PETER BAKKER: skipped: on line now (--force changes it anyway)\n"), std::string::npos) << dry.Out;
    EXPECT_NE(dry.Out.find(std::to_string(matching - 1) + " of " + std::to_string(matching) +
                           " users would change; user 2 skipped: on line now (--force changes it anyway)\n"),
              std::string::npos)
        << dry.Out;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == before) << "a dry run writes nothing";
    const CommandRun applied = bulk("--force");
    EXPECT_EQ(applied.Code, 0) << applied.Err;
    EXPECT_NE(applied.Out.find("user 2 PETER BAKKER: Comment"), std::string::npos) << "the same lines as the dry run";
    EXPECT_NE(applied.Out.find(std::to_string(matching) + " users changed\n"), std::string::npos) << applied.Out;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == one_by_one) << "byte for byte as one set at a time";
    EXPECT_TRUE(f.UserFile("USERSIDX.BBS") == index_one_by_one);
}

// Prepares users that purge has to spare, works out from the records who is left, and compares
// that with the dry run and then with the file after --apply. Marking sets a bit, so the number of
// records and the names in their places must not change.
TEST(Toolbox, PurgeMarksTheInactiveAndNoOneElse)
{
    vtest::EditorFixture f(40);
    // Recent callers, a no-kill user and a user who never called.
    ASSERT_EQ(Users({"set", "5", "LastDate=12-01-26"}).Code, 0);
    ASSERT_EQ(Users({"set", "6", "NoKill=yes"}).Code, 0);
    ASSERT_EQ(Users({"set", "7", "LastDate=00-00-00"}).Code, 0);
    const std::vector<users::UserRecord> records = Records(f.UserFile("USERS.BBS"));
    std::vector<std::uint32_t> expected;  // counted here from the records, not by the tool's rule
    // The count begins at 1, so record 0 is not expected to be marked. Also left out are the
    // deleted, those with NoKill, user 2 who is on line, user 5 with the recent call and those
    // with the date 00-00-00, which stands for no call and not for a very old one.
    for (std::uint32_t n = 1; n < records.size(); ++n) {
        const users::UserRecord& u = records[n];
        const bool deleted = (u.Attribute & users::attr1::Deleted) != 0, no_kill = (u.Attribute & users::attr1::NoKill) != 0;
        if (!deleted && !no_kill && n != 2 && u.LastDate.View() != "00-00-00" && n != 5)
            expected.push_back(n);
    }
    const std::string before = f.UserFile("USERS.BBS");
    const CommandRun dry = Users({"purge", "--inactive", "365"});
    EXPECT_EQ(dry.Code, 0) << dry.Err;
    // The second figure is one higher because user 2 is inactive as well and counts among those
    // met, but is skipped for being on line. The others that are spared don't appear in it.
    EXPECT_NE(dry.Out.find(std::to_string(expected.size()) + " of " + std::to_string(expected.size() + 1) +
                           " users would be marked deleted (no call for more than 365 days); user 2 skipped: on line now"),
              std::string::npos)
        << dry.Out;
    EXPECT_NE(dry.Out.find("user 2 PETER BAKKER: skipped: on line now"), std::string::npos) << dry.Out;
    EXPECT_TRUE(f.UserFile("USERS.BBS") == before);
    const CommandRun applied = Users({"purge", "--inactive", "365", "--apply"});
    EXPECT_EQ(applied.Code, 0) << applied.Err;
    const std::vector<users::UserRecord> after = Records(f.UserFile("USERS.BBS"));
    ASSERT_EQ(after.size(), records.size()) << "no record removed";
    for (std::uint32_t n = 0; n < after.size(); ++n) {
        // The bit must be set for the expected users and for those who had it before, and for
        // nobody else, so a purge that cleared an older mark would fail as well.
        const bool marked = std::find(expected.begin(), expected.end(), n) != expected.end();
        const bool was = (records[n].Attribute & users::attr1::Deleted) != 0;
        EXPECT_EQ((after[n].Attribute & users::attr1::Deleted) != 0, was || marked) << n;
        EXPECT_TRUE(after[n].Name.View() == records[n].Name.View()) << "the records stay where they are";
    }
    EXPECT_NE(Users({"purge", "--inactive", "0"}).Err.find("from 1 to 36500"), std::string::npos);
}

// Damages the three files in known ways and follows them through check, repair and a second check.
// What remains in the end is one fault that needs a person's decision and one note; after the
// decision the note alone is left, and it doesn't affect the exit code.
TEST(Toolbox, CheckFindsEachFaultAndRepairMendsWhatItSafelyCan)
{
    vtest::EditorFixture f(12);
    const CommandRun clean = Users({"check"});
    EXPECT_EQ(clean.Code, 0) << clean.Out << clean.Err;
    EXPECT_EQ(clean.Out, "the files are sound\n");
    // Damage of every kind.
    std::string users = f.UserFile("USERS.BBS"), index = f.UserFile("USERSIDX.BBS"), ext = f.UserFile("USERSXI.BBS");
    // Changes one byte of the name's checksum; an exclusive or with a value other than zero can't
    // give the same byte again. The new name for user 8 below also puts his index entry out of
    // step, so that one edit counts as two faults.
    index[3 * 8] ^= 0x55;                                        // user 3's entry
    users[5 * 1016 + offsetof(users::UserRecord, ExtRecordNumber)] = 99;
    users[6 * 1016 + offsetof(users::UserRecord, Location)] = static_cast<char>(200);
    users.replace(8 * 1016, 11, std::string("\x0A") + "MARY JONES");  // user 1's name, in other letters
    f.dir.Write("RA/USERS.BBS", users);
    f.dir.Write("RA/USERSIDX.BBS", index.substr(0, 10 * 8));          // two entries short
    f.dir.Write("RA/USERSXI.BBS", ext.substr(0, 11 * 200));           // one record short
    // The six faults are the short index, the short extension file, the entries of users 3 and 8,
    // the length 200 of user 6 and the shared name. User 5's number is the note. The text of each
    // finding is searched for by itself, so their order is free.
    const CommandRun found = Users({"check"});
    EXPECT_EQ(found.Code, 1);
    for (const std::string& says : {std::string("USERSIDX.BBS holds 10 entries for 12 users"), std::string("USERSXI.BBS holds 11 records for 12 users"),
                                    std::string("user 3: its index entry does not match its name and handle"),
                                    std::string("user 5: ExtRecordNumber is 99, not its own number (a note"), std::string("user 6: Location has length 200, more than its 25"),
                                    std::string("user 8: its index entry does not match"), std::string("user 8: the name \"MARY JONES\" is user 1's too"),
                                    std::string("6 faults found; 1 note")})
        EXPECT_NE(found.Out.find(says + ""), std::string::npos) << says << "\n" << found.Out;
    // Five of the six can be worked out from the files themselves: entries from names, missing
    // records at the ends, a length cut to its field. Which of two users should keep a name can't,
    // so it is counted as left over.
    const CommandRun repaired = Users({"check", "--repair"});
    EXPECT_EQ(repaired.Code, 0) << repaired.Err;
    EXPECT_NE(repaired.Out.find(" mended; 1 fault left for the sysop (run check to see them)\n"), std::string::npos) << repaired.Out;
    const CommandRun again = Users({"check"});
    EXPECT_EQ(again.Code, 1) << "a shared name is the sysop's to settle";
    // ExtRecordNumber is the BBS's way to the extension record: told, never changed.
    const std::string note = "user 5: ExtRecordNumber is 99, not its own number (a note: the BBS finds the extension record through it; left as it is)\n";
    EXPECT_EQ(again.Out, note + "user 8: the name \"MARY JONES\" is user 1's too (left to the sysop)\n1 fault found; 1 note\n");
    ASSERT_EQ(Users({"set", "8", "Name=Maria Jonas"}).Code, 0);  // the sysop settles it
    const CommandRun sound = Users({"check"});
    EXPECT_EQ(sound.Out, note + "the files are sound; 1 note\n");
    EXPECT_EQ(sound.Code, 0) << "a note is no fault";
    // Repair brought both files back to one entry per user, and the two sets of numbers show it:
    // 10 index entries became 12 and 11 extension records became 12.
    EXPECT_EQ(f.UserFile("USERSIDX.BBS").size(), 12u * 8);
    EXPECT_EQ(f.UserFile("USERSXI.BBS").size(), 12u * 200);
    // A torn last record is told, and left as it is.
    f.dir.Write("RA/USERS.BBS", f.UserFile("USERS.BBS") + std::string(10, 'x'));
    EXPECT_NE(Users({"check"}).Out.find("USERS.BBS ends in a torn record: 10 bytes after the last whole one"), std::string::npos);
}

// Builds up a history through set, the edit screen and passwd, reads it, then undoes entries. The
// numbers in the margin matter, since undo is called with them: inserting a save near the top
// shifts the later ones and the count of eight at the end.
TEST(Toolbox, TheHistoryTellsEverySaveAndUndoPutsOneBack)
{
    vtest::EditorFixture f(12, "2.50");
    const std::string history = f.dir.Str() + "/saves.history";
    // Sets the variable for the commands and the edit screen that run inside this process. The
    // passwd call below is a separate process and is given the same path on its command line, so
    // all saves land in one file.
    f.pc.Proc().SetEnv("VORNEX_HISTORY", history);
    ASSERT_EQ(Users({"set", "3", "Security=77", "Location=Bergen"}).Code, 0);  // #1
    ASSERT_EQ(Users({"set", "3", "Comment=moved"}).Code, 0);                   // #2
    // The edit screen saves into the same history.
    f.port.Type("E4\rCOdense\r\rY", 10);                                       // #3
    EXPECT_FALSE(f.RunList());
    const std::string run = "cd '" + f.dir.Str() + "' && printf 'hidden7\\n' | VORNEX_HISTORY='" + history + "' VORNEX_DRIVE_C='" + f.dir.Str() +
                            "' RA='C:\\RA' '" + VORNEX_BUILD_DIR + "/vornex' users passwd 3 --stdin";
    ASSERT_NE(Shell(run).find("password changed"), std::string::npos);       // #4
    const CommandRun all = Users({"history"});
    EXPECT_EQ(all.Code, 0) << all.Err;
    EXPECT_EQ(std::count(all.Out.begin(), all.Out.end(), '\n'), 4) << all.Out;
    EXPECT_NE(all.Out.find("(set): user 3 Linda Olsen: Location \"Kassel\" -> \"Bergen\"; Security 40 -> 77\n"), std::string::npos) << all.Out;
    EXPECT_NE(all.Out.find("#3 "), std::string::npos);
    EXPECT_NE(all.Out.find("(edit screen): user 4 Karl Moreau: Location \"Brno\" -> \"Odense\"\n"), std::string::npos) << all.Out;
    EXPECT_NE(all.Out.find("(passwd): user 3 Linda Olsen: password changed\n"), std::string::npos) << all.Out;
    EXPECT_EQ(Users({"history", "4"}).Out.find("user 3"), std::string::npos);
    // Never the plain text, not even as hex.
    const std::string file = f.dir.Read("saves.history");
    // These are the first nine hex digits of the password in capitals, enough to find it if the
    // record's bytes had been written to the history as they were.
    EXPECT_EQ(file.find("484944444"), std::string::npos) << "HIDDEN7 in hex";
    EXPECT_EQ(file.find("HIDDEN7"), std::string::npos);
    // Undo #1: Location and Security go back; the later Comment stays.
    const CommandRun dry = Users({"undo", "1", "--dry-run"});
    EXPECT_NE(dry.Out.find("would put back user 3 LINDA OLSEN: Location \"Bergen\" -> \"Kassel\"; Security 77 -> 40"), std::string::npos) << dry.Out;
    // Makes the field differ from what entry 1 left there, 90 instead of 77. Undo may put back a
    // field only while it still has the value that its entry stored; so Location returns to its
    // old text and Security stays at 90.
    ASSERT_EQ(Users({"set", "3", "Security=90"}).Code, 0);  // changed again since #1
    const CommandRun undone = Users({"undo", "1"});
    EXPECT_EQ(undone.Code, 0) << undone.Err;
    EXPECT_NE(undone.Err.find("undo #1: Security was changed again since; it is left as it is"), std::string::npos) << undone.Err;
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), f.Record("USERS.BBS", 1016, 3).data(), 1016);
    EXPECT_EQ(u.Location.View(), "Kassel");
    EXPECT_EQ(u.Security.Get(), 90);
    EXPECT_EQ(u.Comment.View(), "moved");
    // An entry of the edit screen is put back as one of the tool.
    EXPECT_EQ(Users({"undo", "#3"}).Code, 0);
    EXPECT_EQ(f.Record("USERS.BBS", 1016, 4).substr(offsetof(users::UserRecord, Location), 5), "\x04" "Brno");
    // A torn last entry is passed over, and the next save still lands whole.
    f.dir.Write("saves.history", f.dir.Read("saves.history") + "VXH1 12345 0 61 62 3 00ff");
    ASSERT_EQ(Users({"set", "5", "Security=11"}).Code, 0);
    const CommandRun after = Users({"history"});
    // Eight whole entries: the four from above, the set to 90, the two undos and the set of user
    // 5. The torn one is neither listed nor counted, and an undo is a save like others with an
    // entry of its own.
    EXPECT_EQ(std::count(after.Out.begin(), after.Out.end(), '\n'), 8) << after.Out;  // the undos and the sets above too
    EXPECT_NE(after.Out.find("(set): user 5 Anna Novak: Security 60 -> 11\n"), std::string::npos) << after.Out;
    EXPECT_NE(Users({"undo", "99"}).Err.find("the history has no entry #99"), std::string::npos);
}

// Gives users 3 and 4 birth dates with the same two digits and asks for those born from 2000 on
// and those born before 1910. On 2.62 the stored centuries put 1905 and 2005 into different
// answers; on 2.00 both count as 2005, so the first list has both users and the second is empty.
TEST(Toolbox, DatesAcrossTheCenturyOnEachVersion)
{
    // The same two-digit year 05: on 2.00 it is 2005 (the 100 years that end next year); on
    // 2.62 its own century says which.
    for (const std::string ra : {"2.00", "2.62"}) {
        vtest::EditorFixture f(12, ra);
        ASSERT_EQ(Users({"set", "3", ra == "2.62" ? "BirthDate=05-05-1905" : "BirthDate=05-05-05"}).Code, 0);
        ASSERT_EQ(Users({"set", "4", ra == "2.62" ? "BirthDate=05-05-2005" : "BirthDate=05-05-05"}).Code, 0);
        const std::vector<std::uint32_t> born = NumbersListed(
            Users({"list", "--deleted", "--format", "csv", "--fields", "Number,Name", "--where", "BirthDate>=2000-01-01"}).Out);
        EXPECT_EQ(born, (ra == "2.62" ? std::vector<std::uint32_t>{4} : std::vector<std::uint32_t>{3, 4})) << ra;
        const std::vector<std::uint32_t> old = NumbersListed(
            Users({"list", "--deleted", "--format", "csv", "--fields", "Number,Name", "--where", "BirthDate<1910-01-01"}).Out);
        EXPECT_EQ(old, (ra == "2.62" ? std::vector<std::uint32_t>{3} : std::vector<std::uint32_t>{})) << ra;
    }
}

}  // namespace
