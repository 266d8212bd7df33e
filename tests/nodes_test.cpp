// Several nodes on one user base at once: 8 processes each save their own users 1,000
// times while another appends new users. Every record must be whole afterwards, the index
// must match it, and the counts must add up.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"
#include "host/host.h"
#include "host/linux_drive.h"
#include "users/userbase.h"

namespace {

// Savers address records 0 to 2 * kNodes - 1, so kUsers has to stay twice kNodes; with fewer users
// a saver would read a record that MakeUsers never made.
constexpr int kNodes = 8;
constexpr int kSavesEach = 1000;
constexpr int kAppends = 200;
constexpr int kUsers = 16;  // two users a node

// Record 3, writer 2, round 5 gives "User 3 w2 r5". The " w" after the number matters to the final
// check: it keeps record 1 from accepting a name written for record 12.
std::string NameFor(int record, int writer, int round)
{
    return "User " + std::to_string(record) + " w" + std::to_string(writer) + " r" + std::to_string(round);
}

// A record that proves it came from one save: its name, handle and comment agree.
void Stamp(users::UserRecord& u, int record, int writer, int round)
{
    // The name changes with each round and the other two repeat it behind a letter, so a record
    // pieced together from two different saves shows up as a mismatch between the fields.
    u.Name = NameFor(record, writer, round);
    u.Handle = "h" + NameFor(record, writer, round);
    u.Comment = "c" + NameFor(record, writer, round);
    u.ExtRecordNumber = record;
}

// One node's machine (its real clock waits for locks) and the user base of `dir` on it,
// for the life of the object.
struct Node {
    explicit Node(const vtest::ScratchDir& dir)
        : base(pc, {(dir.Path() / "USERS.BBS").string(), (dir.Path() / "USERSIDX.BBS").string(),
                (dir.Path() / "USERSXI.BBS").string(), dir.Str() + "/"})
    {
        pc.Proc().FileMode = 66;
    }
    // Members are built in this order and torn down in reverse. The two scopes refer to the
    // machine and the drive, so those come first, and the base comes last because it is built on a
    // machine whose scopes are already in place.
    host::LinuxDrive drive;
    host::HostMachine pc;
    const dos::DriveScope files{pc.Dos(), drive};
    pc::MachineScope scope{pc};
    const users::UserBase base;
};

// Saves records 0 to count - 1 in order, each one at the current end of the files, so they grow
// from empty. The files must already exist, which is why callers write them empty first. The node
// ends with this function, before a caller forks.
void MakeUsers(const vtest::ScratchDir& dir, int count)
{
    const Node node(dir);
    for (int n = 0; n < count; ++n) {
        users::UserRecord u = users::NewUser(n, {});
        Stamp(u, n, 0, 0);
        node.base.Save(static_cast<std::uint32_t>(n), u, {});
    }
}

// Runs `work` in `count` child processes, each a node of its own over the files of `dir`;
// true when every child ended well.
bool InChildren(const vtest::ScratchDir& dir, int count, const std::function<void(const users::UserBase&, int)>& work)
{
    // All children are started before the first wait, so they run side by side and really compete
    // for the files.
    std::vector<pid_t> children;
    for (int child = 0; child < count; ++child) {
        const pid_t pid = fork();
        if (pid == 0) {
            int status = 0;
            try {
                // Built after the fork, so that each child opens the files itself. Descriptors
                // inherited from the parent would share one open file description, and an OFD lock
                // belongs to that description, so the children would not lock each other out.
                const Node node(dir);
                // Only the exit status gets back to the parent. A failed EXPECT in here would be
                // lost with the child, so `work` has to throw to report trouble; a DOS halt is an
                // exception too and counts the same way.
                work(node.base, child);
            } catch (...) {
                status = 1;
            }
            // _exit and not a return: the child is a copy of the whole test program and would
            // otherwise carry on with the parent's tests or flush its copied output buffers a
            // second time.
            _exit(status);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (const pid_t pid : children) {
        int status = 0;
        // Waiting comes before the look at `ok`, so the remaining children are still reaped after
        // one has failed.
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

TEST(Nodes, EightNodesSavingAndOneAppending)
{
    vtest::ScratchDir dir;
    dir.Write("USERS.BBS", "");
    dir.Write("USERSIDX.BBS", "");
    dir.Write("USERSXI.BBS", "");
    MakeUsers(dir, kUsers);
    EXPECT_TRUE(InChildren(dir, kNodes + 1, [](const users::UserBase& base, int child) {
        // Children 0 to 7 become writers 1 to 8, which save; child 8 becomes writer 9, which
        // appends. Writer 0 is left to the records MakeUsers stamped.
        const int writer = child + 1;
        if (writer <= kNodes) {
            for (int round = 1; round <= kSavesEach; ++round) {
                // Each saver alternates between two records of its own: writer 3 takes record 5 in
                // odd rounds and 4 in even ones. No two savers share a record, so the load is on
                // the shared files and not on one user.
                const int record = (writer - 1) * 2 + round % 2;
                users::UserRecord u = base.Read(static_cast<std::uint32_t>(record));
                Stamp(u, record, writer, round);
                base.Save(static_cast<std::uint32_t>(record), u, {});
            }
        } else {
            for (int round = 1; round <= kAppends; ++round) {
                // Count followed by Save works as an append only because this child is the sole
                // one adding users. With a second appender both could get the same number, and the
                // later save would overwrite the earlier; Append is for that case.
                const std::int16_t n = base.Count();
                users::UserRecord u = users::NewUser(n, {});
                Stamp(u, n, writer, round);
                base.Save(static_cast<std::uint32_t>(n), u, {});
            }
        }
    }));

    const std::string users = dir.Read("USERS.BBS");
    const std::string index = dir.Read("USERSIDX.BBS");
    const std::string ext = dir.Read("USERSXI.BBS");
    // The three files run in step, at 1016, 8 and 200 bytes a user. With 16 + 200 = 216 users they
    // must be 219456, 1728 and 43200 bytes long.
    const std::size_t count = users.size() / 1016;
    EXPECT_EQ(users.size() % 1016, 0u);
    EXPECT_EQ(count, static_cast<std::size_t>(kUsers + kAppends));
    EXPECT_EQ(index.size(), count * 8);
    EXPECT_EQ(ext.size(), count * 200);
    int whole = 0;
    for (std::size_t n = 0; n < count; ++n) {
        users::UserRecord u{};
        std::memcpy(static_cast<void*>(&u), users.data() + n * 1016, 1016);
        const std::string name = u.Name.Str();
        // Which round was saved last is not checked, only that the record number is right and that
        // the handle and comment repeat the very same name.
        const bool consistent = name.rfind("User " + std::to_string(n) + " w", 0) == 0 && u.Handle.View() == "h" + name &&
                                u.Comment.View() == "c" + name && u.ExtRecordNumber.Get() == static_cast<std::int32_t>(n);
        // An index entry is two 32-bit CRCs, the name's first and the handle's second.
        std::uint32_t crcs[2];
        std::memcpy(crcs, index.data() + n * 8, 8);
        const bool indexed = crcs[0] == users::UserNameCrc(u.Name.View()) && crcs[1] == users::UserNameCrc(u.Handle.View());
        EXPECT_TRUE(consistent) << "record " << n << ": " << name;
        EXPECT_TRUE(indexed) << "record " << n;
        if (consistent && indexed)
            ++whole;
    }
    std::printf("nodes: %d saves by %d nodes and %d appends; %zu records, %d whole and indexed\n", kNodes * kSavesEach,
                kNodes, kAppends, count, whole);
}


// Takes the record straight from the file's bytes, so the checks do not lean on the UserBase code
// they judge. `n` must lie below users.size() / 1016; nothing here checks it.
users::UserRecord RecordOf(const std::string& users, std::size_t n)
{
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), users.data() + n * 1016, 1016);
    return u;
}

TEST(Nodes, TwoEditorsInsertingAtOnceKeepEveryUser)
{
    // How the two editors interleave is up to the scheduler, so the test is repeated on a new base
    // to give a clash ten chances to show.
    constexpr int kRounds = 10, kEach = 20;
    for (int round = 0; round < kRounds; ++round) {
        vtest::ScratchDir dir;
        dir.Write("USERS.BBS", "");
        dir.Write("USERSIDX.BBS", "");
        dir.Write("USERSXI.BBS", "");
        MakeUsers(dir, 3);
        // Each editor opened its insert when the list ended at 3, as the sysops saw it.
        ASSERT_TRUE(InChildren(dir, 2, [](const users::UserBase& base, int editor_number) {
            for (int i = 0; i < kEach; ++i) {
                // The user is made for place 3 every time, though only one of the 40 can land
                // there. The ExtRecordNumber check below therefore passes only if the stored
                // record carries the number of the place it really got.
                users::UserRecord u = users::NewUser(3, {});
                u.Name = "Editor " + std::to_string(editor_number) + " user " + std::to_string(i);
                u.Handle = "h" + u.Name.Str();
                // A negative result means the user was not added; the throw turns that into a
                // failed child.
                if (base.Append(u, 3) < 0)
                    throw std::runtime_error("full");
            }
        }));
        const std::string users = dir.Read("USERS.BBS"), index = dir.Read("USERSIDX.BBS");
        // An ASSERT, because the loop below reads records 3 to 42 out of this string and must not
        // run past its end.
        ASSERT_EQ(users.size(), (3u + 2 * kEach) * 1016);
        EXPECT_EQ(index.size(), (3u + 2 * kEach) * 8);
        EXPECT_EQ(dir.Read("USERSXI.BBS").size(), (3u + 2 * kEach) * 200);
        std::set<std::string> names;
        for (std::size_t n = 3; n < 3 + 2 * kEach; ++n) {
            const users::UserRecord u = RecordOf(users, n);
            names.insert(u.Name.Str());
            EXPECT_EQ(u.ExtRecordNumber.Get(), static_cast<std::int32_t>(n)) << "the extension record pairs with its user";
            std::uint32_t crcs[2];
            std::memcpy(crcs, index.data() + n * 8, 8);
            EXPECT_EQ(crcs[0], users::UserNameCrc(u.Name.View()));
            EXPECT_EQ(crcs[1], users::UserNameCrc(u.Handle.View()));
        }
        // Together with the file size this shows that no insert replaced another: 40 places hold
        // 40 different names.
        EXPECT_EQ(names.size(), 2u * kEach) << "round " << round;
    }
}

TEST(Nodes, TheBbsRaisesTheCallsWhileTheEditorRenamesTheUser)
{
    vtest::ScratchDir dir;
    dir.Write("USERS.BBS", "");
    dir.Write("USERSIDX.BBS", "");
    dir.Write("USERSXI.BBS", "");
    MakeUsers(dir, 8);
    const Node node(dir);
    // The order is fixed, not a race: this node reads user 5, the child raises the calls and ends,
    // and only then does this node save. `opened` is out of date by that time.
    const users::UserRecord opened = node.base.Read(5);
    users::UserRecord mine = opened;
    mine.Name = "Zelda Quinn";
    // The BBS, another process, logs user 5 on while the sysop types.
    ASSERT_TRUE(InChildren(dir, 1, [](const users::UserBase& base, int) {
        // Plain Save is enough for the child, since nobody else writes between its read and its
        // save.
        users::UserRecord u = base.Read(5);
        u.NumberOfCalls = u.NumberOfCalls.Get() + 1;
        base.Save(5, u, {});
    }));
    (void)node.base.SaveChanges(5, opened, mine, {});
    const users::UserRecord u = RecordOf(dir.Read("USERS.BBS"), 5);
    EXPECT_EQ(u.Name.View(), "Zelda Quinn");
    // `opened` and `mine` hold the same old count, which tells SaveChanges that the sysop did not
    // touch it. Writing `mine` back whole would undo the BBS's change.
    EXPECT_EQ(u.NumberOfCalls.Get(), opened.NumberOfCalls.Get() + 1);
}

TEST(Nodes, TwoEditorsSavingDifferentFieldsOfOneRecord)
{
    constexpr int kSaves = 500;
    vtest::ScratchDir dir;
    dir.Write("USERS.BBS", "");
    dir.Write("USERSIDX.BBS", "");
    dir.Write("USERSXI.BBS", "");
    MakeUsers(dir, 8);
    const std::string before = dir.Read("USERS.BBS");
    ASSERT_TRUE(InChildren(dir, 2, [](const users::UserBase& base, int editor_number) {
        for (int i = 0; i < kSaves; ++i) {
            // Read anew in each round, so `opened` differs from `mine` in just the one field this
            // editor sets. The other editor may save at any moment between this read and
            // SaveChanges.
            const users::UserRecord opened = base.Read(5);
            users::UserRecord mine = opened;
            if (editor_number == 0)
                mine.Location = "Loc " + std::to_string(i);
            else
                mine.Comment = "Comment " + std::to_string(i);
            (void)base.SaveChanges(5, opened, mine, {});
        }
    }));
    const std::string users = dir.Read("USERS.BBS");
    const users::UserRecord u = RecordOf(users, 5);
    // Each editor's last text is number 499. If either one wrote back its stale copy of the
    // other's field after that, an older number would be left here.
    EXPECT_EQ(u.Location.View(), "Loc " + std::to_string(kSaves - 1));
    EXPECT_EQ(u.Comment.View(), "Comment " + std::to_string(kSaves - 1));
    // Nothing else of the record moved, and the index matches it.
    users::UserRecord expected = RecordOf(before, 5);
    // With the two edited fields carried over, all 1016 bytes have to agree, so a change to any
    // field at all is noticed, not just to those a test would think of naming.
    expected.Location = u.Location.View();
    expected.Comment = u.Comment.View();
    EXPECT_EQ(std::memcmp(&expected, &u, 1016), 0);
    EXPECT_EQ(users.substr(0, 5 * 1016), before.substr(0, 5 * 1016));
    std::uint32_t crcs[2];
    std::memcpy(crcs, dir.Read("USERSIDX.BBS").data() + 5 * 8, 8);
    EXPECT_EQ(crcs[0], users::UserNameCrc(u.Name.View()));
}

// Another process holds a write lock on `bytes` of `file` in `dir` for `held_ms` (an OFD
// lock, as dosemu2 maps a DOS record lock, or a classic POSIX lock, as DOSBox-X does);
// returns once the lock is held.
pid_t HoldLock(const vtest::ScratchDir& dir, const char* file, off_t start, off_t length, bool posix, int held_ms)
{
    // The lock must belong to another process, because a process's own POSIX locks never conflict
    // with each other. The child writes one byte into the pipe after it has the lock, and the
    // parent's read waits for that byte, so no test starts too early.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open((dir.Path() / file).c_str(), O_RDWR);
        // The braces clear l_pid as well; an OFD lock request is refused unless it is 0.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        if (fcntl(fd, posix ? F_SETLK : F_OFD_SETLK, &lock) != 0)
            _exit(3);
        (void)!write(ready[1], "x", 1);
        // The lock lasts as long as this process. It goes when the sleep is over or when EndHolder
        // kills the holder, whichever comes first.
        usleep(static_cast<useconds_t>(held_ms) * 1000);
        _exit(0);
    }
    char byte = 0;
    const bool held = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    return held ? holder : -1;
}

// `holder` must be a real process id, which callers assert first: kill with -1 would signal every
// process this user may signal. A holder that has already ended is fine, as its id stays taken
// until the waitpid here.
void EndHolder(pid_t holder)
{
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// The caller's pointer owns the folder, and the reference is good for as long as that pointer
// keeps it. The base has 8 users, so user 5 has neighbours on both sides.
vtest::ScratchDir& FreshBase(std::unique_ptr<vtest::ScratchDir>& dir)
{
    dir = std::make_unique<vtest::ScratchDir>();
    dir->Write("USERS.BBS", "");
    dir->Write("USERSIDX.BBS", "");
    dir->Write("USERSXI.BBS", "");
    MakeUsers(*dir, 8);
    return *dir;
}

TEST(Nodes, ASaveWaitsForALockHeldElsewhereAndGivesUpAfterFiveSeconds)
{
    struct Case {
        const char* file;
        off_t record_size;
        bool posix;
        int held_ms;
    };
    // A hold of 1000 ms is shorter than the save's patience and one of 7000 ms is longer. The
    // record size places the lock on user 5 in each file: byte 5080 in USERS.BBS, 40 in
    // USERSIDX.BBS and 1000 in USERSXI.BBS.
    const Case cases[] = {{"USERS.BBS", 1016, false, 1000},
                          {"USERS.BBS", 1016, false, 7000},
                          {"USERSIDX.BBS", 8, true, 1000},
                          {"USERSXI.BBS", 200, true, 7000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.posix ? "a POSIX lock on " : "an OFD lock on ") + c.file + " for " + std::to_string(c.held_ms) + " ms");
        std::unique_ptr<vtest::ScratchDir> holder_dir;
        vtest::ScratchDir& dir = FreshBase(holder_dir);
        const std::string before = dir.Read("USERS.BBS");
        // Another program locks user 5's bytes, as a DOS emulator maps a record lock.
        const pid_t holder = HoldLock(dir, c.file, 5 * c.record_size, c.record_size, c.posix, c.held_ms);
        ASSERT_GT(holder, 0);
        const Node node(dir);
        const users::UserRecord opened = node.base.Read(5);
        users::UserRecord mine = opened;
        mine.Name = "After The Lock";
        const auto start = std::chrono::steady_clock::now();
        int code = 0;
        try {
            (void)node.base.SaveChanges(5, opened, mine, {});
        } catch (const dos::Halt& halt) {
            code = halt.ExitCode;
            EXPECT_NE(halt.Message.find("lock violation"), std::string::npos) << halt.Message;
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EndHolder(holder);
        if (c.held_ms < 5000) {
            EXPECT_EQ(code, 0);
            // The holder's time began before the node was built and the user read, so the save may
            // wait a little less than held_ms.
            EXPECT_GE(waited, c.held_ms - 200);
            EXPECT_EQ(RecordOf(dir.Read("USERS.BBS"), 5).Name.View(), "After The Lock");
        } else {
            EXPECT_EQ(code, 33);
            EXPECT_GE(waited, 4900);
            // Below the 7000 ms hold, so the save ended because it gave up and not because the
            // lock was released.
            EXPECT_LT(waited, 6500);
            // This also covers the case where only USERSXI.BBS is locked: the user's own record is
            // free then, yet it may not be written before the other lock is had.
            EXPECT_EQ(dir.Read("USERS.BBS"), before) << "nothing half written";
        }
    }
}

TEST(Nodes, ASaveHoldsNoLockWhileItWaitsForAnother)
{
    // The BBS holds user 5's index entry; while the editor's save waits for it, the BBS
    // (or another node) can still lock user 5 in USERS.BBS: nothing waits in a circle.
    std::unique_ptr<vtest::ScratchDir> holder_dir;
    vtest::ScratchDir& dir = FreshBase(holder_dir);
    const pid_t holder = HoldLock(dir, "USERSIDX.BBS", 5 * 8, 8, true, 1500);
    ASSERT_GT(holder, 0);
    // The save runs in a process of its own because it blocks, while this one keeps probing the
    // lock on the user record.
    const pid_t saver = fork();
    if (saver == 0) {
        int status = 0;
        try {
            const Node node(dir);
            const users::UserRecord opened = node.base.Read(5);
            users::UserRecord mine = opened;
            mine.Comment = "saved after the wait";
            (void)node.base.SaveChanges(5, opened, mine, {});
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    // Ten looks 100 ms apart take about one second, well inside the 1500 ms hold, so they fall
    // while the save is still waiting.
    int free_rounds = 0;
    for (int round = 0; round < 10; ++round) {
        usleep(100 * 1000);
        const int fd = open((dir.Path() / "USERS.BBS").c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 5 * 1016;
        lock.l_len = 1016;
        // F_OFD_SETLK does not wait: it either gets the lock, which proves the record was free, or
        // fails at once.
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
            ++free_rounds;
        close(fd);  // lets go at once
    }
    // The save took the lock for a moment in each of its rounds; most looks find it free.
    EXPECT_GE(free_rounds, 8);
    int status = 0;
    // The saver is waited for before the holder is ended, so what lets it go on is the lock
    // running out by itself and not EndHolder's kill.
    waitpid(saver, &status, 0);
    EndHolder(holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RecordOf(dir.Read("USERS.BBS"), 5).Comment.View(), "saved after the wait");
}

TEST(Nodes, AnAppendLocksOnlyTheRecordItWrites)
{
    // A DOS emulator marks a share mode with a lock far past the end of the file.
    std::unique_ptr<vtest::ScratchDir> holder_dir;
    vtest::ScratchDir& dir = FreshBase(holder_dir);
    for (const bool posix : {false, true}) {
        SCOPED_TRACE(posix ? "POSIX" : "OFD");
        // The 10000 ms hold far outlasts the 1000 ms allowed below. An append that locked from its
        // record to the end of all offsets would run into this byte and be too slow.
        const pid_t holder = HoldLock(dir, "USERS.BBS", 0x7FFF0000, 1, posix, 10000);
        ASSERT_GT(holder, 0);
        const Node node(dir);
        users::UserRecord u = users::NewUser(8, {});
        u.Name = "Beside The Marker";
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t n = node.base.Append(u, 8);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EndHolder(holder);
        // Both passes use the same base and both ask for place 8. The second finds it taken by the
        // first and must report 9, the place it really got.
        EXPECT_EQ(n, posix ? 9 : 8);
        EXPECT_LT(took, 1000);
        EXPECT_EQ(RecordOf(dir.Read("USERS.BBS"), static_cast<std::size_t>(n)).Name.View(), "Beside The Marker");
    }
}

}  // namespace
