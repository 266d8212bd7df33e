// Several nodes on one user base at once: 8 processes each save their own users 1,000
// times while another appends new users. Every record must be whole afterwards, the index
// must match it, and the counts must add up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editor/editor_state.h"
#include "editor/userbase.h"
#include "fixture.h"

namespace {

constexpr int kNodes = 8;
constexpr int kSavesEach = 1000;
constexpr int kAppends = 200;
constexpr int kUsers = 16;  // two users a node

std::string NameFor(int record, int writer, int round)
{
    return "User " + std::to_string(record) + " w" + std::to_string(writer) + " r" + std::to_string(round);
}

// A record that proves it came from one save: its name, handle and comment agree.
void Stamp(int record, int writer, int round)
{
    editor::UserRecord& u = editor::Editor.CurrentUser;
    u.Name = NameFor(record, writer, round);
    u.Handle = "h" + NameFor(record, writer, round);
    u.Comment = "c" + NameFor(record, writer, round);
    u.ExtRecordNumber = record;
}

void UsePaths(const vtest::ScratchDir& dir)
{
    editor::Editor.UserFilePath = (dir.Path() / "USERS.BBS").string();
    editor::Editor.IndexFilePath = (dir.Path() / "USERSIDX.BBS").string();
    editor::Editor.ExtFilePath = (dir.Path() / "USERSXI.BBS").string();
}

TEST(Nodes, EightNodesSavingAndOneAppending)
{
    vtest::ScratchDir dir;
    dir.Write("USERS.BBS", "");
    dir.Write("USERSIDX.BBS", "");
    dir.Write("USERSXI.BBS", "");
    {
        platform::Machine pc;
        platform::MachineScope scope(pc);
        pc.Proc().FileMode = 66;
        UsePaths(dir);
        for (int n = 0; n < kUsers; ++n) {
            editor::InitNewUser(static_cast<std::int16_t>(n));
            Stamp(n, 0, 0);
            editor::SaveUser(static_cast<std::int16_t>(n));
        }
    }
    std::vector<pid_t> children;
    for (int writer = 1; writer <= kNodes + 1; ++writer) {
        const pid_t pid = fork();
        if (pid == 0) {
            int status = 0;
            try {
                platform::Machine pc;
                platform::MachineScope scope(pc);
                pc.Proc().FileMode = 66;
                UsePaths(dir);
                if (writer <= kNodes) {
                    for (int round = 1; round <= kSavesEach; ++round) {
                        const int record = (writer - 1) * 2 + round % 2;
                        editor::ReadUserRecord(static_cast<std::int16_t>(record));
                        Stamp(record, writer, round);
                        editor::SaveUser(static_cast<std::int16_t>(record));
                    }
                } else {
                    for (int round = 1; round <= kAppends; ++round) {
                        const std::int16_t n = editor::CountUserRecords();
                        editor::InitNewUser(n);
                        Stamp(n, writer, round);
                        editor::SaveUser(n);
                    }
                }
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::string users = dir.Read("USERS.BBS");
    const std::string index = dir.Read("USERSIDX.BBS");
    const std::string ext = dir.Read("USERSXI.BBS");
    const std::size_t count = users.size() / 1016;
    EXPECT_EQ(users.size() % 1016, 0u);
    EXPECT_EQ(count, static_cast<std::size_t>(kUsers + kAppends));
    EXPECT_EQ(index.size(), count * 8);
    EXPECT_EQ(ext.size(), count * 200);
    int whole = 0;
    for (std::size_t n = 0; n < count; ++n) {
        editor::UserRecord u{};
        std::memcpy(static_cast<void*>(&u), users.data() + n * 1016, 1016);
        const std::string name = u.Name.Str();
        const bool consistent = name.rfind("User " + std::to_string(n) + " w", 0) == 0 && u.Handle.View() == "h" + name &&
                                u.Comment.View() == "c" + name && u.ExtRecordNumber.Get() == static_cast<std::int32_t>(n);
        std::uint32_t crcs[2];
        std::memcpy(crcs, index.data() + n * 8, 8);
        const bool indexed = crcs[0] == editor::UserNameCrc(u.Name.View()) && crcs[1] == editor::UserNameCrc(u.Handle.View());
        EXPECT_TRUE(consistent) << "record " << n << ": " << name;
        EXPECT_TRUE(indexed) << "record " << n;
        if (consistent && indexed)
            ++whole;
    }
    std::printf("nodes: %d saves by %d nodes and %d appends; %zu records, %d whole and indexed\n", kNodes * kSavesEach,
                kNodes, kAppends, count, whole);
}

}  // namespace
