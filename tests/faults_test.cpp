// Every file operation of a whole editing session fails once, in turn: the session must
// end with the run-time error, and each user file must be as before or hold the whole
// record that was being written.
#include <gtest/gtest.h>

#include "editor/editor_state.h"
#include "editor/screens.h"
#include "editor_fixture.h"
#include "dos/dosfile.h"

namespace {

// List a page, search, edit and save user 3, insert and save a new user, leave.
constexpr const char* kSession = "N" "SHmodem\r\r" "E3\rAChanged Name\r\rY" "IANew Person\r\rY" "\r";

struct Files {
    std::string users, index, ext;
    bool operator==(const Files&) const = default;
};

Files Read(const vtest::EditorFixture& f)
{
    return {f.UserFile("USERS.BBS"), f.UserFile("USERSIDX.BBS"), f.UserFile("USERSXI.BBS")};
}

// `base` with record n (of `size` bytes) taken from `full`.
std::string WithRecord(const std::string& base, const std::string& full, int n, int size)
{
    std::string result = base;
    result.replace(static_cast<std::size_t>(n) * size, size, full.substr(static_cast<std::size_t>(n) * size, size));
    return result;
}

TEST(Faults, EveryFileOperationOfASessionFailsInTurn)
{
    // A clean run: how many operations, and the files at the end.
    Files initial, final;
    std::uint64_t operations = 0;
    {
        vtest::EditorFixture f(12);
        initial = Read(f);
        f.pc.Faults() = {};
        f.port.Type(kSession, 10);
        ASSERT_TRUE(f.RunList());
        operations = f.pc.Faults().Operations;
        final = Read(f);
    }
    ASSERT_EQ(final.users.size(), initial.users.size() + 1016);
    // What each file may hold after a failure: before the session, after the first save,
    // after the second.
    const std::vector<std::string> users_ok = {initial.users, WithRecord(initial.users, final.users, 3, 1016), final.users};
    const std::vector<std::string> index_ok = {initial.index, WithRecord(initial.index, final.index, 3, 8), final.index};
    const std::vector<std::string> ext_ok = {initial.ext, final.ext};

    int tried = 0, held = 0;
    for (std::uint64_t k = 1; k <= operations; ++k) {
        vtest::EditorFixture f(12);
        const dos::FaultKind kinds[] = {dos::FaultKind::DiskFull, dos::FaultKind::IoError, dos::FaultKind::NoAccess};
        f.pc.Faults() = {};
        f.pc.Faults().FailAt = k;
        f.pc.Faults().Kind = kinds[k % 3];
        f.port.Type(kSession, 10);
        int code = -1;
        try {
            editor::RunUserList();
        } catch (const dos::Halt& halt) {
            code = halt.ExitCode;
        } catch (const vtest::ScriptEnded&) {
        }
        ++tried;
        const Files after = Read(f);
        const bool ended_with_error = f.pc.Faults().Fired && (code == 5 || code == 29 || code == 30 || code == 101);
        const bool files_ok = std::find(users_ok.begin(), users_ok.end(), after.users) != users_ok.end() &&
                              std::find(index_ok.begin(), index_ok.end(), after.index) != index_ok.end() &&
                              std::find(ext_ok.begin(), ext_ok.end(), after.ext) != ext_ok.end();
        EXPECT_TRUE(ended_with_error) << "operation " << k << " exit " << code;
        EXPECT_TRUE(files_ok) << "operation " << k;
        if (ended_with_error && files_ok)
            ++held;
    }
    std::printf("injected failures: %d tried, %d held\n", tried, held);
    EXPECT_GT(tried, 50);
}

}  // namespace
