// A read-only door on the real program: it mends nothing (not even an index entry a crash
// left stale, which a door that may write mends at its title), and it works on user files
// its user may not write, as it opens them for reading only.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixture.h"
#include "index_crc.h"
#include "pty_run.h"

namespace {

namespace fs = std::filesystem;
using vtest::PtyRun;

constexpr std::size_t kRecord = 1016;

using vtest::IndexCrc;

std::string LittleEndian32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// What the local screen shows, row by row.
std::string Text(const PtyRun& run)
{
    std::string text;
    for (int row = 1; row <= 25; ++row)
        text += run.Row(row) + "\n";
    return text;
}

struct ReadOnlyDoor : ::testing::Test {
    ReadOnlyDoor()
    {
        const std::string command = std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users 10 >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        fs::create_directories(dir.Path() / "bin");
        fs::copy_file(fs::path(VORNEX_BUILD_DIR) / "vornex", program);
        dir.Write("bin/VORNEX.CTL", "BBSTYPE LOCAL\r\nSYSOPFIRST Zovik\r\nSYSOPLAST Quane\r\n");
        environment = {"TERM=xterm", "VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + dir.Str()};
    }

    // The three user files, byte for byte.
    std::string Files() const { return dir.Read("RA/USERS.BBS") + dir.Read("RA/USERSIDX.BBS") + dir.Read("RA/USERSXI.BBS"); }
    std::string IndexEntry(std::uint32_t n) const { return dir.Read("RA/USERSIDX.BBS").substr(n * 8, 8); }
    // User n's name as USERS.BBS holds it.
    std::string Name(std::uint32_t n) const
    {
        const std::string record = dir.Read("RA/USERS.BBS").substr(n * kRecord, kRecord);
        return record.substr(1, static_cast<std::uint8_t>(record[0]));
    }
    // The index entry of user n as a crash between the writes of a rename leaves it.
    void StaleIndexEntry(std::uint32_t n) const
    {
        std::string index = dir.Read("RA/USERSIDX.BBS");
        index.replace(n * 8, 4, LittleEndian32(0xDEADBEEFu));
        dir.Write("RA/USERSIDX.BBS", index);
    }

    // A sysop's run: the title, the list, user 3's edit screen (the read-only notice when
    // read-only), and Enter at the list; `in_child` runs before the program starts.
    void Visit(const std::vector<std::string>& arguments, bool read_only, const std::function<void()>& in_child = {})
    {
        PtyRun run(program, dir.Path(), environment, arguments, 25, in_child);
        ASSERT_TRUE(run.WaitFor("Press ENTER")) << Text(run);
        run.Type("\r");
        ASSERT_TRUE(run.WaitFor("User# Name")) << Text(run);
        run.Type("e3\r");
        if (read_only) {
            ASSERT_TRUE(run.WaitFor("Read-only: nothing can be changed, Press ENTER to continue:")) << Text(run);
            EXPECT_TRUE(run.Shows("Linda Olsen"));
        } else {
            ASSERT_TRUE(run.WaitFor("Which Data to Change/Toggle?")) << Text(run);
        }
        run.Type("\r");
        ASSERT_TRUE(run.WaitFor("User# Name")) << Text(run);
        run.Type("\r");
        EXPECT_EQ(run.Wait(), 0) << Text(run);
        EXPECT_FALSE(run.Shows("Runtime error")) << Text(run);
    }

    vtest::ScratchDir dir;
    fs::path program = dir.Path() / "bin" / "vornex";
    std::vector<std::string> environment;
};

TEST_F(ReadOnlyDoor, LeavesAStaleIndexEntryAsItIs)
{
    StaleIndexEntry(5);
    const std::string before = Files();
    ASSERT_NO_FATAL_FAILURE(Visit({"/S", "/R"}, true));
    EXPECT_TRUE(Files() == before) << "a read-only door writes nothing, not even a repair";
    EXPECT_EQ(IndexEntry(5).substr(0, 4), LittleEndian32(0xDEADBEEFu));

    // The same entry is one a door that may write mends at its title.
    ASSERT_NO_FATAL_FAILURE(Visit({"/S"}, false));
    EXPECT_EQ(IndexEntry(5).substr(0, 4), LittleEndian32(IndexCrc(Name(5))));
}

TEST_F(ReadOnlyDoor, WorksOnUserFilesItsUserMayNotWrite)
{
    // Root may write any file: the door then runs as nobody, the files root's.
    std::function<void()> as_nobody;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "no user nobody";
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        dir.OpenToOthers(0644);
        as_nobody = [uid, gid] {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(125);
        };
    } else {
        for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS"})
            fs::permissions(dir.Path() / "RA" / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const std::string before = Files();
    ASSERT_NO_FATAL_FAILURE(Visit({"/S", "/R"}, true, as_nobody));
    EXPECT_TRUE(Files() == before);
}

}  // namespace
