/*
 * Checks how the editor finds its control file and its CONFIG.RA at startup, and which folders and
 * settings follow from them. The fixture tests write files into a scratch folder, set the emulated
 * process's environment, call InitEditor or LocateConfig, and then read the outcome from the
 * shared Editor() and Base() state. A failed start arrives as a dos::Halt exception, which the
 * fixture turns into an exit code that the tests can compare.
 */
#include <gtest/gtest.h>

#include "editor/editor_state.h"
#include "editor/startup.h"
#include "fixture.h"

using editor::Editor;

namespace {

// Gives the record's raw memory as file content. The length is passed explicitly because the
// zeroed fields hold NUL bytes, at which a plain C string would end.
std::string ConfigBytes(std::string_view user_dir, std::string_view system_dir)
{
    users::SystemConfig config{};
    config.UserFilesPath = user_dir;
    config.SetSystemPath(system_dir);
    return std::string(reinterpret_cast<const char*>(&config), sizeof config);
}

struct StartupTest : ::testing::Test, vtest::PcFixture {
    // Puts drive C: on the scratch folder, so that a file written as RA/CONFIG.RA is found as
    // C:\RA\CONFIG.RA.
    StartupTest() { pc.Proc().SetEnv("VORNEX_DRIVE_C", dir.Str()); }
    // Returns 0 when LocateConfig comes back normally. The message is written only on a halt, so
    // after a success it still holds its earlier text.
    int LocateExitCode(std::string* message = nullptr)
    {
        try {
            editor::LocateConfig();
        } catch (const dos::Halt& halt) {
            if (message != nullptr)
                *message = halt.Message;
            return halt.ExitCode;
        }
        return 0;
    }
};

TEST(ControlFileName, TheExtensionOfTheFileNameBecomesCtl)
{
    EXPECT_EQ(users::ControlFileNameFor("/opt/bbs/vornex"), "/opt/bbs/vornex.CTL");
    // The dot of a folder name starts no extension: bbs.2 stays whole and .CTL is appended to
    // vornex.
    EXPECT_EQ(users::ControlFileNameFor("/home/sysop/bbs.2/vornex"), "/home/sysop/bbs.2/vornex.CTL");
    EXPECT_EQ(users::ControlFileNameFor("C:\\BBS.2\\EDIT.EXE"), "C:\\BBS.2\\EDIT.CTL");
    EXPECT_EQ(users::ControlFileNameFor("C:\\DOORS\\EDIT.EXE"), "C:\\DOORS\\EDIT.CTL");
}

TEST_F(StartupTest, VornexCtlNamesTheControlFile)
{
    pc.Proc().ProgramPath = "/opt/vornex/vornex";
    editor::InitEditor();
    EXPECT_EQ(Editor().ControlFileName.View(), "/opt/vornex/vornex.CTL");
    // The variable's path is taken as it stands, its lower-case extension included, and wins over
    // the name made from ProgramPath.
    pc.Proc().SetEnv("VORNEX_CTL", "/etc/vornex/board2.ctl");
    editor::InitEditor();
    EXPECT_EQ(Editor().ControlFileName.View(), "/etc/vornex/board2.ctl");
}

TEST_F(StartupTest, TheUsaLine)
{
    // A line counts when its first three characters are USA in either case, so "USAGE 3" does,
    // while a leading blank or "US A" does not.
    const struct {
        const char* file;
        bool us;
    } rows[] = {
        {"USA\r\n", true},
        {"usa\r\n", true},
        {"BBSTYPE LOCAL\r\nUSAGE 3\r\n", true},
        {" USA\r\n", false},
        {"\tUSA\r\n", false},
        {"US\r\nXUSA\r\n", false},
        {"\xEF\xBB\xBFUSA\r\n", true},  // behind a byte-order mark
        {"\xEF\xBB\xBFusage 3\n", true},
        {"\xEF\xBB\xBF USA\r\n", false},
        {"; USA\r\nUS A\r\n", false},
        {"", false},
    };
    dir.Write("CONFIG.RA", ConfigBytes("C:\\", "C:\\"));
    editor::InitEditor();
    // InitEditor ran once, so each LocateConfig must read the control file afresh: the fourth row
    // has to turn the third row's true back to false.
    for (const auto& row : rows) {
        dir.Write("vornex.ctl", row.file);
        ASSERT_EQ(LocateExitCode(), 0) << row.file;
        EXPECT_EQ(editor::Base().UsPhoneFormat(), row.us) << row.file;
    }
    std::filesystem::remove(dir.Path() / "vornex.ctl");
    ASSERT_EQ(LocateExitCode(), 0);  // no control file: the default stands
    EXPECT_FALSE(editor::Base().UsPhoneFormat());
}

TEST_F(StartupTest, ConfigInTheCurrentFolderWinsOverRa)
{
    // Both folders hold a valid config with different paths, so the paths read back tell which one
    // was used.
    dir.Write("CONFIG.RA", ConfigBytes("C:\\HERE\\", "C:\\SYS"));
    dir.Write("RA/CONFIG.RA", ConfigBytes("C:\\THERE\\", ""));
    pc.Proc().SetEnv("RA", "C:\\RA");
    ASSERT_EQ(LocateExitCode(), 0);
    EXPECT_EQ(editor::Base().Where().ConfigDir.View(), "");
    EXPECT_EQ(editor::Base().Where().SystemDir.View(), "C:\\SYS\\");
    EXPECT_EQ(editor::Base().Where().UserFilesDir.View(), "C:\\HERE\\");
    EXPECT_EQ(editor::Base().Paths().Users, "C:\\HERE\\USERS.BBS");
}

TEST_F(StartupTest, RaNamesTheFolderWithOrWithoutItsBackslash)
{
    dir.Write("RA/CONFIG.RA", ConfigBytes("C:\\RA\\", ""));
    for (const char* value : {"C:\\RA", "C:\\RA\\"}) {
        // Replaces the whole environment, hence the repeated drive setting. RA stands twice, and
        // C:\NONE holds no config, so success shows that the later entry counts.
        pc.Proc().Environment = {"VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\NONE", std::string("RA=") + value};
        ASSERT_EQ(LocateExitCode(), 0) << value;
        EXPECT_EQ(editor::Base().Where().ConfigDir.View(), "C:\\RA\\");
        // An empty system folder in CONFIG.RA means the folder of CONFIG.RA.
        EXPECT_EQ(editor::Base().Where().SystemDir.View(), "C:\\RA\\");
    }
}

TEST_F(StartupTest, AnEmptySystemFolderInTheCurrentFolderIsTheRoot)
{
    // The config's own folder is empty text here, so the system folder becomes a lone backslash,
    // while the empty user folder leaves USERS.BBS without a path.
    dir.Write("config.ra", ConfigBytes("", ""));
    ASSERT_EQ(LocateExitCode(), 0);
    EXPECT_EQ(editor::Base().Where().SystemDir.View(), "\\");
    EXPECT_EQ(editor::Base().Paths().Users, "USERS.BBS");
}

TEST_F(StartupTest, AMissingConfigEndsWithTwoAndNamesThePlacesTried)
{
    dir.Write("RA/CONFIG.RA", ConfigBytes("C:\\RA\\", ""));
    pc.Proc().SetEnv("ra", "C:\\RA");  // lower case is not the variable
    std::string message;
    EXPECT_EQ(LocateExitCode(&message), 2);
    EXPECT_NE(message.find("file not found: config.ra"), std::string::npos) << message;
    EXPECT_NE(message.find("current folder"), std::string::npos) << message;

    // With RA set but no config there, the exit code is 3 instead of 2 and the message names that
    // folder too.
    pc.Proc().SetEnv("RA", "C:\\ELSEWHERE");
    EXPECT_EQ(LocateExitCode(&message), 3);
    EXPECT_NE(message.find("C:\\ELSEWHERE\\config.ra"), std::string::npos) << message;
    EXPECT_NE(message.find("RA=C:\\ELSEWHERE\\"), std::string::npos) << message;
}

TEST_F(StartupTest, AShortConfigEndsWith100)
{
    // The file exists but is cut to its first 6330 bytes, which gives a code different from the 2
    // and 3 of a missing one.
    dir.Write("CONFIG.RA", ConfigBytes("C:\\RA\\", "").substr(0, 6330));
    EXPECT_EQ(LocateExitCode(), 100);
}

}  // namespace
