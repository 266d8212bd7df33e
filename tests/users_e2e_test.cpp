// `vornex users` as scripts run it: output that cannot be written fails with a message and
// exit code 74; a reader that goes away (| head) ends the command quietly.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <chrono>
#include <thread>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <optional>
#include <algorithm>

#include "fixture.h"
#include "users/records.h"
#include "line_caller.h"
#include "pty_run.h"
#include "users/userbase.h"

namespace {

namespace fs = std::filesystem;

// Result of one finished command. Code holds the exit status, or 128 plus the signal number when a
// signal killed it, so an exit with 143 and a death by SIGTERM give the same Code; Exited tells
// them apart.
struct ToolRun {
    int Code = -1;
    bool Exited = false;  // by its own exit, not killed by a signal
    std::string Out, Err;
};

struct UsersEndToEnd : ::testing::Test {
    UsersEndToEnd() { vtest::WriteSampleBoard(dir, 2000); }

    // The tool with stdout on `out_fd` (a pipe of ours when -1), stderr captured; `reader`
    // reads the pipe as a script would, and may close it early.
    ToolRun Run(const std::vector<std::string>& words, int out_fd = -1, std::size_t read_at_most = SIZE_MAX, const passwd* as = nullptr,
                const std::function<void(pid_t)>& meanwhile = {}, int in_fd = -1)
    {
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            if (in_fd >= 0)
                dup2(in_fd, 0);
            dup2(out_fd >= 0 ? out_fd : out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            if (out_fd == kNoStdout) {
                close(1);
                alarm(10);  // a run that hangs is ended, and fails, rather than stalling the suite
            }
            if (as != nullptr && (setgid(as->pw_gid) != 0 || setuid(as->pw_uid) != 0))
                _exit(125);
            if (chdir(dir.Str().c_str()) != 0)
                _exit(126);
            std::vector<std::string> args = {program.string(), "users"};
            args.insert(args.end(), words.begin(), words.end());
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<std::string> env = {"VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
            std::vector<char*> envp;
            for (auto& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        if (in_fd >= 0)
            close(in_fd);
        if (meanwhile)
            meanwhile(pid);
        ToolRun run;
        char buffer[4096];
        for (ssize_t n; run.Out.size() < read_at_most && (n = read(out[0], buffer, sizeof buffer)) > 0;)
            run.Out.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);  // the reader goes, as head does
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
            run.Err.append(buffer, static_cast<std::size_t>(n));
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        run.Exited = WIFEXITED(status);
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    // As out_fd: the tool is started with descriptor 1 closed.
    static constexpr int kNoStdout = -2;
    // Must stay declared before program, whose initialiser calls dir.Path().
    vtest::ScratchDir dir;
    fs::path program = dir.Path() / "bin" / "vornex";
};

TEST_F(UsersEndToEnd, AClosedStdoutFailsAtOnceAndSaysSo)
{
    // Started with stdout closed (`>&-`), the tool once had its own self-pipe on descriptor 1
    // and waited for ever to write to it; now every write fails and is named.
    const std::vector<std::vector<std::string>> commands = {{"list", "--fields", "Name,Security"}, {"show", "3"}, {"export"}, {"--help"}};
    for (const auto& words : commands) {
        SCOPED_TRACE(words[0]);
        const ToolRun run = Run(words, kNoStdout);
        EXPECT_TRUE(run.Exited);
        EXPECT_EQ(run.Code, 74);
        EXPECT_EQ(run.Err, "vornex: cannot write the output: Bad file descriptor\n");
    }
    // A save is done and logged; only its report cannot be given.
    const ToolRun set = Run({"set", "3", "Security=77"}, kNoStdout);
    EXPECT_EQ(set.Code, 74);
    EXPECT_EQ(Run({"show", "3"}).Out.find("Security: 77\n") != std::string::npos, true);
}

TEST_F(UsersEndToEnd, OutputThatCannotBeWrittenFailsAndSaysSo)
{
    // Opening /dev/full works, but every write to it fails with ENOSPC, which gives the "No space
    // left on device" text expected below.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"export"}, {"list"}, {"list", "--format", "csv"}, {"list", "--format", "json"}, {"show", "3"}, {"find", "a"}, {"--help"}, {"set", "--help"}};
    for (const auto& words : commands) {
        SCOPED_TRACE(words[0] + (words.size() > 1 ? " " + words[1] : ""));
        const ToolRun run = Run(words, full);
        EXPECT_EQ(run.Code, 74);
        // The whole of stderr is compared, so a second message or a repeated one fails the test
        // too.
        EXPECT_EQ(run.Err, "vornex: cannot write the output: No space left on device\n");
    }
    close(full);
    // A save whose report cannot be written still says so (the save itself is done).
    const ToolRun set = Run({"set", "3", "Security=77"}, open("/dev/full", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(set.Code, 74);
}

TEST_F(UsersEndToEnd, AReaderThatGoesEndsTheCommandQuietly)
{
    for (const char* format : {"table", "csv", "json"}) {
        SCOPED_TRACE(format);
        // The pipe is closed after the first read that reaches 100 bytes, so the command's later
        // writes meet a pipe without a reader.
        const ToolRun run = Run({"list", "--format", format}, -1, 100);
        EXPECT_EQ(run.Code, 128 + SIGPIPE);
        EXPECT_EQ(run.Err, "");
    }
    // The same board read to the end, to show that the early stop above came from the reader: 2000
    // users and one header make 2001 lines.
    const ToolRun whole = Run({"list", "--deleted"});
    EXPECT_EQ(whole.Code, 0);
    EXPECT_EQ(std::count(whole.Out.begin(), whole.Out.end(), '\n'), 2001) << "a header and every user";
}

TEST_F(UsersEndToEnd, ADryRunWhoseReaderGoesEndsQuietlyAndClaimsNoWrites)
{
    // A dry run writes no user: a reader that goes ends it as it ends list, with no word of
    // users written or a run to finish.
    const std::string before = dir.Read("RA/USERS.BBS");
    const std::vector<std::vector<std::string>> commands = {
        {"purge", "--inactive", "1"}, {"set", "--where", "Security<256", "Comment=x", "--dry-run"}};
    for (const auto& words : commands) {
        SCOPED_TRACE(words[0]);
        const ToolRun run = Run(words, -1, 100);
        EXPECT_EQ(run.Code, 128 + SIGPIPE);
        EXPECT_EQ(run.Err, "");
    }
    EXPECT_EQ(dir.Read("RA/USERS.BBS"), before);
}

TEST_F(UsersEndToEnd, TheToolReadsTheControlFileAsTheDoorDoes)
{
    // A byte-order mark and TABs, which the door takes: the LOGFILE line must not be lost.
    dir.Write("bin/VORNEX.CTL", "\xEF\xBB\xBF" "LOGFILE\t" + dir.Str() + "/vornex.log\r\n\tBBSTYPE\tLOCAL\r\n");
    const ToolRun run = Run({"set", "3", "Security=77"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    ASSERT_TRUE(fs::exists(dir.Path() / "vornex.log"));
    // The blank after the number matters: without it, "saved user 30" would match as well.
    EXPECT_NE(dir.Read("vornex.log").find("saved user 3 "), std::string::npos) << dir.Read("vornex.log");
}

TEST_F(UsersEndToEnd, ACommentAfterAPathInTheControlFileIsWarnedAbout)
{
    const std::string ctl = dir.Str() + "/bin/VORNEX.CTL";
    dir.Write("bin/VORNEX.CTL", "BBSTYPE LOCAL\r\nLOGFILE " + dir.Str() + "/vornex.log ; the log\r\n");
    const ToolRun run = Run({"show", "3"});
    EXPECT_EQ(run.Code, 0);
    EXPECT_NE(run.Out.find("Name: Linda Olsen"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err, "vornex: " + ctl + " line 2: LOGFILE: the value holds \" ;\": comments go on lines of their own\n");
}

TEST_F(UsersEndToEnd, CommandsThatReadOpenEveryFileForReadingOnly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // A base another user may only read: folders 0755, files 0444.
    dir.OpenToOthers(0444);
    const ToolRun exported = Run({"export"}, -1, SIZE_MAX, nobody);
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    dir.Write("export.json", exported.Out);
    chmod((dir.Path() / "export.json").c_str(), 0444);
    const std::vector<std::vector<std::string>> reads = {
        {"list"}, {"list", "--format", "csv"}, {"show", "3"}, {"find", "a"}, {"import", "export.json", "--dry-run"}};
    for (const auto& words : reads) {
        SCOPED_TRACE(words[0]);
        const ToolRun run = Run(words, -1, SIZE_MAX, nobody);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
    }
    // A command that writes is refused, naming the cause.
    const ToolRun set = Run({"set", "3", "Security=77"}, -1, SIZE_MAX, nobody);
    EXPECT_EQ(set.Code, 5) << set.Err;
    EXPECT_NE(set.Err.find("access denied"), std::string::npos) << set.Err;
}

TEST_F(UsersEndToEnd, TheBbssOwnFilesAreOnlyReadAndErrorsNameTheHostFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The sysop may change the user files but not the BBS's CONFIG.RA and USERON.BBS.
    dir.OpenToOthers(0666);
    for (const char* name : {"RA/CONFIG.RA", "RA/USERON.BBS"})
        chmod((dir.Path() / name).c_str(), 0444);
    const ToolRun set = Run({"set", "3", "Security=77"}, -1, SIZE_MAX, nobody);
    EXPECT_EQ(set.Code, 0) << set.Err;
    EXPECT_EQ(set.Err, "");
    const std::string users = dir.Read("RA/USERS.BBS");
    ASSERT_GE(users.size(), 4u * users::kUserRecordSize);
    EXPECT_EQ(static_cast<unsigned char>(users[3 * users::kUserRecordSize + 450]), 77);
    // A file the sysop may not write is named by its DOS path and its host path.
    chmod((dir.Path() / "RA" / "USERS.BBS").c_str(), 0444);
    const ToolRun refused = Run({"set", "3", "Security=78"}, -1, SIZE_MAX, nobody);
    EXPECT_EQ(refused.Code, 5) << refused.Err;
    EXPECT_NE(refused.Err.find("file access denied: C:\\RA\\"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find(" (" + dir.Str() + "/RA/USERS.BBS"), std::string::npos) << refused.Err;
}

TEST_F(UsersEndToEnd, CommandsThatReadWorkOnAReadOnlyMount)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a bind mount";
    // The export is made and stored before the mount turns read-only, as afterwards nothing can be
    // written into the folder.
    const ToolRun exported = Run({"export"});
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    dir.Write("export.json", exported.Out);
    const std::string where = dir.Str();
    // The folder is bound onto itself to become a mount of its own. Read-only takes a second call,
    // since Linux ignores MS_RDONLY while making a plain bind mount.
    if (mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mounts here: " << std::strerror(errno);
    // Declared right after the first mount, so a skip or a failed ASSERT further down still
    // unmounts. As a local it goes before the fixture's dir does, and MNT_DETACH lets it go even
    // if something still uses the mount.
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{where};
    if (mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "no read-only remount here: " << std::strerror(errno);
    // Root is exempt from file modes but not from a read-only mount, so this check proves the
    // setup works even though the test runs as root.
    ASSERT_NE(access((where + "/RA/USERS.BBS").c_str(), W_OK), 0) << "the mount is read-only";
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"list"}, {"show", "3"}, {"find", "a"}, {"export"}, {"import", "export.json", "--dry-run"}}) {
        const ToolRun run = Run(words);
        EXPECT_EQ(run.Code, 0) << words[0] << ": " << run.Err;
        EXPECT_EQ(run.Err, "") << words[0];
    }
    // A command that writes is refused with the real cause: the file is there, the disk
    // takes no writes; no word of where CONFIG.RA was looked for.
    const ToolRun set = Run({"set", "3", "Security=77"});
    EXPECT_EQ(set.Code, 5) << set.Err;
    EXPECT_NE(set.Err.find("write-protected"), std::string::npos) << set.Err;
    EXPECT_EQ(set.Err.find("looked for"), std::string::npos) << set.Err;
}

// Another program's lock on record n of USERS.BBS, held while the object lives (a classic
// POSIX lock, as a BBS under a DOS emulator takes one).
class RecordLock {
public:
    // Opened for writing because a POSIX write lock needs a writable descriptor. A forked child
    // does not inherit the lock, so the command started by Run meets it as a foreign one.
    RecordLock(const fs::path& file, std::uint32_t n) : fd_(open(file.c_str(), O_RDWR | O_CLOEXEC))
    {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // Records are 1016 bytes each and counted from 0: record 10 covers bytes 10160 to 11175,
        // and its neighbours stay free.
        lock.l_start = static_cast<off_t>(n) * 1016;
        lock.l_len = 1016;
        // F_SETLK does not wait: if the range is already locked elsewhere, the test fails here at
        // once.
        EXPECT_EQ(fcntl(fd_, F_SETLK, &lock), 0);
    }
    // Closing the descriptor releases the lock. POSIX drops a process's locks on a file when it
    // closes any descriptor of that file, so a test must not open and close USERS.BBS itself while
    // the command still has to meet the lock.
    ~RecordLock() { close(fd_); }
    // A copy would close the same descriptor a second time.
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    int fd_;
};

TEST_F(UsersEndToEnd, ASignalEndsALockWaitAtOnceAndNothingIsWritten)
{
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    const std::string before = vtest::FileBytes(users);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        RecordLock held(users, 10);
        const auto start = std::chrono::steady_clock::now();
        // Record 10 is locked, so the command has to wait. The 400 ms give it time to start and
        // reach that wait before the signal arrives; they count in the measured time as well.
        const ToolRun run = Run({"set", "10", "Security=5"}, -1, SIZE_MAX, nullptr, [sig](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            kill(pid, sig);
        });
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(run.Exited) << "the command's own end, not death by the signal";
        // SIGTERM gives 143, SIGINT 130 and SIGHUP 129, the numbers a death by signal would give
        // too, which is why Exited is checked separately.
        EXPECT_EQ(run.Code, 128 + sig);
        EXPECT_NE(run.Err.find("Stopped by " + std::string(sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP")), std::string::npos) << run.Err;
        EXPECT_LT(took, 3000) << "the lock wait gives up after 5 s; the signal must end it before";
        // Compared only after the command has ended, since reading the file in this process may
        // release the lock.
        EXPECT_TRUE(vtest::FileBytes(users) == before);
    }
}

TEST_F(UsersEndToEnd, ASignalEndsACommandWhoseOutputIsStuckAndNoSavedUserIsLost)
{
    // stdout a pipe nobody reads: the command fills it, waits on it, and is sent a signal.
    dir.Write("bin/VORNEX.CTL", "LOGFILE " + dir.Str() + "/vornex.log\r\n");
    const auto users_named = [](const std::string& text, std::string_view marker) {
        std::set<std::size_t> named;
        static const std::regex user_number("(^|[ :])user ([0-9]+) ");
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line) && !lines.eof();)
            if (std::smatch m; line.find(marker) != std::string::npos && std::regex_search(line, m, user_number))
                named.insert(std::stoul(m[2]));
        return named;
    };
    // Each run gives the users it changes a Security of its own.
    const std::pair<int, std::uint16_t> runs[] = {{SIGTERM, 65535}, {SIGHUP, 65534}};
    for (const auto& [sig, security] : runs) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(dir.Path() / "vornex.log");
        int stuck[2];
        ASSERT_EQ(pipe2(stuck, O_CLOEXEC), 0);
        const std::string value = std::to_string(security);
        const ToolRun run = Run({"set", "--where", "Security!=" + value, "Security=" + value}, stuck[1], SIZE_MAX, nullptr, [&](pid_t pid) {
            // Until the pipe is full and stays so: the command is waiting on it.
            int held = 0, before = -1;
            for (int i = 0; i < 200 && (held < 60000 || held != before); ++i) {
                before = held;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ioctl(stuck[0], FIONREAD, &held);
            }
            kill(pid, sig);
        });
        close(stuck[1]);
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = read(stuck[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        close(stuck[0]);
        EXPECT_TRUE(run.Exited);
        EXPECT_EQ(run.Code, 128 + sig) << run.Err;
        EXPECT_EQ(run.Err.find("Interrupted system call"), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("Stopped by SIG"), std::string::npos) << run.Err;
        // Every user changed on disk is on stdout, a whole line, or named in the log as not on it.
        const std::set<std::size_t> on_stdout = users_named(out, "");
        const std::set<std::size_t> not_on_it = users_named(dir.Read("vornex.log"), ": not on the output: ");
        const std::string users = dir.Read("RA/USERS.BBS");
        std::size_t changed = 0;
        for (std::size_t n = 0; (n + 1) * sizeof(users::UserRecord) <= users.size(); ++n) {
            users::UserRecord user;
            std::memcpy(&user, users.data() + n * sizeof user, sizeof user);
            if (user.Security != security)
                continue;
            ++changed;
            EXPECT_TRUE(on_stdout.contains(n) || not_on_it.contains(n)) << "user " << n;
        }
        // The users the command says it did not write are not written.
        const std::size_t listed = run.Err.find(" users written, user");
        ASSERT_NE(listed, std::string::npos) << run.Err;
        std::istringstream not_written(run.Err.substr(run.Err.find_first_of("0123456789", listed)));
        std::size_t checked = 0;
        for (std::size_t n = 0; not_written >> n; not_written.ignore(1), ++checked) {
            users::UserRecord user;
            std::memcpy(&user, users.data() + n * sizeof user, sizeof user);
            EXPECT_NE(user.Security, security) << "user " << n << " is written\n" << run.Err;
        }
        EXPECT_GT(checked, 0u) << run.Err;
        EXPECT_GT(changed, 100u) << "the pipe was full before the signal";
        EXPECT_LT(changed, 1900u) << "the signal came before the end";
        EXPECT_LE(not_on_it.size(), 1u) << "only the line the pipe could not take";
    }
}

TEST_F(UsersEndToEnd, AnOutputThatTakesNothingForAWhileIsWaitedFor)
{
    // stdout a pipe in non-blocking mode whose reader comes late: the command waits for
    // room instead of calling the output failed.
    int slow[2];
    ASSERT_EQ(pipe2(slow, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(slow[1], F_SETFL, O_NONBLOCK), 0);
    std::string out;
    const ToolRun run = Run({"list", "--format", "csv"}, slow[1], SIZE_MAX, nullptr, [&](pid_t) {
        close(slow[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char buffer[4096];
        for (ssize_t n; (n = read(slow[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        close(slow[0]);
    });
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_GT(out.size(), 65536u);
    EXPECT_TRUE(out == Run({"list", "--format", "csv"}).Out) << "the whole list";
}

TEST_F(UsersEndToEnd, AnImportStoppedByALockSaysWhereAndASecondRunFinishesIt)
{
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    const ToolRun exported = Run({"export"});
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    // Users 5 to 15 get a new security level in the file.
    std::string json = exported.Out;
    for (int n = 5; n <= 15; ++n) {
        // The comma closes the number, so the key for user 5 does not match user 50.
        const std::string key = "{\"Number\":" + std::to_string(n) + ",";
        const std::size_t at = json.find(key);
        ASSERT_NE(at, std::string::npos);
        // The search starts at the user's own key, so it finds that user's field; the value is
        // replaced up to the next comma. User 5 gets 205, user 15 gets 215.
        const std::size_t security = json.find("\"Security\":", at);
        const std::size_t end = json.find(',', security);
        json.replace(security, end - security, "\"Security\":" + std::to_string(200 + n));
    }
    dir.Write("changed.json", json);
    ToolRun first;
    {
        // The lock lives only in this block, so the second import below finds record 10 free.
        RecordLock held(users, 10);
        first = Run({"import", (dir.Path() / "changed.json").string(), "--apply"});
    }
    EXPECT_TRUE(first.Exited);
    EXPECT_EQ(first.Code, 33) << first.Err;
    // Users 5 to 9 come before the locked record and are written; 10 to 15 are not. That makes 5
    // of 11, with the rest named one by one.
    EXPECT_NE(first.Err.find("import stopped: 5 of 11 users written, users 10, 11, 12, 13, 14, 15 not; run the same import again to finish"),
              std::string::npos)
        << first.Err;
    for (int n = 5; n <= 9; ++n)
        EXPECT_NE(first.Out.find("saved user " + std::to_string(n) + " "), std::string::npos) << first.Out;
    // The import stops at the locked user instead of skipping it and going on with 11.
    EXPECT_EQ(first.Out.find("saved user 10 "), std::string::npos);
    const ToolRun second = Run({"import", (dir.Path() / "changed.json").string(), "--apply"});
    EXPECT_EQ(second.Code, 0) << second.Err;
    // Only 6, not 11: users 5 to 9 already hold the new value from the first run and do not count
    // as changed.
    EXPECT_NE(second.Out.find("6 users changed"), std::string::npos) << second.Out;
    const std::string bytes = vtest::FileBytes(users);
    for (int n = 5; n <= 15; ++n) {
        // Reads the field straight from the file's bytes, low byte first, so the check does not
        // depend on the tool's own reading. For user 15 the two bytes are 215 and 0.
        const auto* at = reinterpret_cast<const std::uint8_t*>(bytes.data()) + n * 1016 + offsetof(users::UserRecord, Security);
        EXPECT_EQ(at[0] | at[1] << 8, 200 + n) << "user " << n;
    }
}

TEST_F(UsersEndToEnd, TheSampleGeneratorKeepsARealBase)
{
    const std::string tool = std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs";
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    // The edit makes the base differ from what was generated, so the byte comparison below would
    // notice a base made afresh.
    const ToolRun changed = Run({"set", "3", "Security=77"});
    ASSERT_EQ(changed.Code, 0) << changed.Err;
    const std::string before = vtest::FileBytes(users);
    const std::string refused = tool + " '" + dir.Str() + "' --users 5 2>" + dir.Str() + "/err.txt";
    const int status = std::system(refused.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked before it is
    // compared with 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(dir.Read("err.txt").find("holds a user base already"), std::string::npos) << dir.Read("err.txt");
    EXPECT_TRUE(vtest::FileBytes(users) == before) << "a real base is never written over";
    EXPECT_EQ(std::system((tool + " '" + dir.Str() + "' --users 5 --force >/dev/null").c_str()), 0);
    // With --force the 2000 records are replaced, not partly overwritten: the file shrinks to 5
    // records, 5080 bytes.
    EXPECT_EQ(fs::file_size(users), 5u * 1016);
    // Folders that do not exist yet are made, parents too.
    const fs::path deep = dir.Path() / "new" / "board";
    EXPECT_EQ(std::system((tool + " '" + deep.string() + "' --users 3 >/dev/null").c_str()), 0);
    EXPECT_EQ(fs::file_size(deep / "RA" / "USERS.BBS"), 3u * 1016);
    EXPECT_TRUE(fs::exists(deep / "node1" / "door.sys") && fs::exists(deep / "REMOTE.CTL"));
    // Its dates are real dates in the record's order, MM-DD-YY, as filters and the tool read them.
    const fs::path board = dir.Path() / "dated";
    ASSERT_EQ(std::system((tool + " '" + board.string() + "' --users 40 >/dev/null").c_str()), 0);
    const std::string records = vtest::FileBytes(board / "RA" / "USERS.BBS");
    for (std::size_t n = 0; n < 40; ++n) {
        users::UserRecord u{};
        std::memcpy(static_cast<void*>(&u), records.data() + n * 1016, 1016);
        for (const std::string& date : {u.LastDate.Str(), u.FirstDate.Str(), u.BirthDate.Str()}) {
            // For 04-17-89 this takes 04 as the month and 17 as the day. Written day first, the
            // same date would give month 17 and fail. Days stop at 28, which exists in every
            // month.
            const int month = std::stoi(date.substr(0, 2)), day = std::stoi(date.substr(3, 2));
            EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 28) << "user " << n << ": " << date;
        }
    }
}

TEST_F(UsersEndToEnd, AnImportOfAWholeBaseStaysWithinTwiceItsSize)
{
#ifdef VORNEX_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory hides the program's";
#else
    const std::string tool = std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs";
    ASSERT_EQ(std::system((tool + " '" + dir.Str() + "' --users 32767 --force >/dev/null").c_str()), 0);
    const fs::path file = dir.Path() / "export.json";
    // The export goes straight to a file, so tens of megabytes do not pass through the pipe and
    // collect in run.Out.
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    const ToolRun exported = Run({"export"}, out);
    close(out);
    ASSERT_EQ(exported.Code, 0) << exported.Err;
    const auto size = static_cast<long>(fs::file_size(file));
    // The export must be large for the limit below to mean something; with a small one, the fixed
    // 16 MB allowance would hide any growth.
    ASSERT_GT(size, 50L << 20) << "an export of a whole base";
    // The peak memory of the import, as the kernel counts it for the waited-for child.
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.Str().c_str()) != 0)
            _exit(126);
        const std::string drive = "VORNEX_DRIVE_C=" + dir.Str();
        char* envp[] = {const_cast<char*>(drive.c_str()), const_cast<char*>("RA=C:\\RA"), nullptr};
        const std::string path = program.string(), input = file.string();
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("users"), const_cast<char*>("import"),
                        const_cast<char*>(input.c_str()), const_cast<char*>("--dry-run"), nullptr};
        execve(argv[0], argv, envp);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Linux counts ru_maxrss in kilobytes, so it is scaled to bytes to compare with the file size.
    const long peak = usage.ru_maxrss * 1024L;
    // Twice the export plus 16 MB for the program itself: an export of 60 MB allows a peak of 136
    // MB.
    EXPECT_LE(peak, 2 * size + (16L << 20)) << "peak " << (peak >> 20) << " MB for a " << (size >> 20) << " MB export";
#endif
}

// Reads the file anew on each call, so it shows what is on disk at that moment. Record n must
// exist; the copy is not checked against the file's length.
std::uint32_t PasswordCrcOf(const fs::path& users, std::uint32_t n)
{
    const std::string bytes = vtest::FileBytes(users);
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), bytes.data() + n * 1016, 1016);
    return u.PasswordCrc.Get();
}

TEST_F(UsersEndToEnd, APasswordAtATerminalIsAskedTwiceAndStoredOnlyWhenBothAgree)
{
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    const std::vector<std::string> env = {"VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "PATH=/usr/bin:/bin", "TERM=xterm"};
    const std::uint32_t before = PasswordCrcOf(users, 6);
    {
        vtest::PtyRun tty(program, dir.Path(), env, {"users", "passwd", "6"});
        ASSERT_TRUE(tty.WaitFor("New password for user 6"));
        tty.Type("first1\r");
        ASSERT_TRUE(tty.WaitFor("Again, to be sure:"));
        tty.Type("other2\r");
        EXPECT_EQ(tty.Wait(), 1);
        EXPECT_TRUE(tty.Shows("the two passwords differ; nothing was changed")) << tty.raw;
        EXPECT_EQ(tty.raw.find("first1"), std::string::npos) << "typed without echo";
    }
    EXPECT_EQ(PasswordCrcOf(users, 6), before);
    {
        vtest::PtyRun tty(program, dir.Path(), env, {"users", "passwd", "6"});
        ASSERT_TRUE(tty.WaitFor("New password for user 6"));
        tty.Type("same3\r");
        ASSERT_TRUE(tty.WaitFor("Again, to be sure:"));
        tty.Type("same3\r");
        EXPECT_EQ(tty.Wait(), 0);
        // The hidden line's end is a line end on the terminal, and no byte more.
        EXPECT_EQ(tty.raw.find('\0'), std::string::npos) << tty.raw;
        EXPECT_EQ(tty.raw.find("same3"), std::string::npos) << "typed without echo";
    }
    EXPECT_EQ(PasswordCrcOf(users, 6), users::UserNameCrc("SAME3"));
}

TEST_F(UsersEndToEnd, APasswordCutBySignalOrTooLongStoresNothing)
{
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    const std::uint32_t before = PasswordCrcOf(users, 6);
    // Half a line on stdin, then SIGTERM: the half is not a password.
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const ToolRun cut = Run({"passwd", "6", "--stdin"}, -1, SIZE_MAX, nullptr, [&](pid_t pid) {
        (void)!write(in[1], "half", 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGTERM);
    }, in[0]);
    close(in[1]);
    EXPECT_TRUE(cut.Exited);
    EXPECT_EQ(cut.Code, 128 + SIGTERM) << cut.Err;
    EXPECT_EQ(PasswordCrcOf(users, 6), before);
    // A control byte (a NUL, an ESC, a TAB) no logon prompt can take: refused.
    for (const std::string& line : {std::string("ab\0cd\n", 6), std::string("ab\x1b[2J\n"), std::string("ab\tcd\n")}) {
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const ToolRun run = Run({"passwd", "6", "--stdin"}, -1, SIZE_MAX, nullptr, [&](pid_t) {
            (void)!write(feed[1], line.data(), line.size());
            close(feed[1]);
        }, feed[0]);
        EXPECT_EQ(run.Code, 1) << run.Err;
        EXPECT_NE(run.Err.find("passwd: the password holds the control byte \\x"), std::string::npos) << run.Err;
        EXPECT_EQ(PasswordCrcOf(users, 6), before);
    }
    // More than the edit screen's 25 characters, and more than 1 KB on stdin: refused.
    for (const std::size_t length : {std::size_t{26}, std::size_t{5000}}) {
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const std::string line = std::string(length, 'p') + "\n";
        const ToolRun run = Run({"passwd", "6", "--stdin"}, -1, SIZE_MAX, nullptr, [&](pid_t) {
            (void)!write(feed[1], line.data(), std::min<std::size_t>(line.size(), 4096));
            close(feed[1]);
        }, feed[0]);
        EXPECT_EQ(run.Code, 1) << length;
        EXPECT_NE(run.Err.find(length == 26 ? "at most 25 characters" : "longer than 1 KB"), std::string::npos) << run.Err;
        EXPECT_EQ(PasswordCrcOf(users, 6), before);
    }
}

// Bulk writes under a second writer: the tool waits at user `locked`'s record lock, held
// by this process, which changes the record meanwhile and lets go.
struct ChangedUnderTheLock {
    const char* what;
    std::function<void(std::string& record)> change;
    std::string says;  // the skipped user's line
    bool fault;        // a damaged record: on stderr, exit code 1
};

std::string TodayMmDdYy()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    return std::strftime(text, sizeof text, "%m-%d-%y", &local) == 8 ? std::string(text) : std::string();
}

// The record's bytes at `offset` as a Pascal string.
void PutString(std::string& record, std::size_t offset, const std::string& text)
{
    record[offset] = static_cast<char>(text.size());
    record.replace(offset + 1, text.size(), text);
}

struct BulkUnderALock : UsersEndToEnd {
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    const std::string pristine = vtest::FileBytes(users);

    // The bulk command run while user `locked`'s record is held and changed by `change`.
    // An open-file-description lock, read and written through its own descriptor: a
    // classic lock would go with the first close of any descriptor of the file here.
    ToolRun RunChanging(const std::vector<std::string>& words, std::uint32_t locked, const std::function<void(std::string&)>& change)
    {
        const int fd = open(users.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(locked) * 1016;
        lock.l_len = 1016;
        EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
        return Run(words, -1, SIZE_MAX, nullptr, [&](pid_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the tool waits at the lock by now
            std::string record(1016, '\0');
            EXPECT_EQ(pread(fd, record.data(), record.size(), lock.l_start), 1016);
            change(record);
            EXPECT_EQ(pwrite(fd, record.data(), record.size(), lock.l_start), 1016);
            close(fd);  // lets go
        });
    }

    void Restore() { dir.Write("RA/USERS.BBS", pristine); }
};

TEST_F(BulkUnderALock, PurgeChecksItsRuleAgainAtEachWriteAndSkipsWhoItNoLongerHolds)
{
    // Users 5 to 9 last called in 1996; user 7 is the one changed while the purge waits.
    const std::string today = TodayMmDdYy();
    const ChangedUnderTheLock rows[] = {
        {"given NoKill", [](std::string& r) { r[offsetof(users::UserRecord, Attribute)] |= static_cast<char>(users::attr1::NoKill); },
         "user 7 CLARA LINDQVIST: skipped: NoKill is now yes", false},
        {"called today", [&](std::string& r) { PutString(r, offsetof(users::UserRecord, LastDate), today); },
         "user 7 CLARA LINDQVIST: skipped: LastDate is now " + today, false},
        {"damaged", [](std::string& r) { r[offsetof(users::UserRecord, Location)] = static_cast<char>(200); },
         "user 7 CLARA LINDQVIST: skipped: a damaged record (Location has length 200, more than its 25), see check", true},
    };
    for (const ChangedUnderTheLock& row : rows) {
        Restore();
        const ToolRun run = RunChanging({"purge", "--inactive", "365", "--apply"}, 7, row.change);
        EXPECT_EQ(run.Code, row.fault ? 1 : 0) << row.what << run.Err;
        EXPECT_NE((row.fault ? run.Err : run.Out).find(row.says), std::string::npos) << row.what << "\n" << run.Out << run.Err;
        const std::string& last = run.Out.substr(run.Out.rfind('\n', run.Out.size() - 2) + 1);
        EXPECT_EQ(last.rfind("1775 of 1777 users marked deleted (no call for more than 365 days); ", 0), 0u) << row.what << ": " << last;
        EXPECT_NE(last.find("user 7 skipped: " + std::string(row.fault ? "a damaged record, see check" : row.says.substr(row.says.find("skipped: ") + 9))),
                  std::string::npos)
            << last;
        const std::string after = vtest::FileBytes(users);
        for (const std::uint32_t n : {5u, 6u, 8u, 9u, 1999u})
            EXPECT_NE(after[n * 1016 + offsetof(users::UserRecord, Attribute)] & users::attr1::Deleted, 0) << row.what << ": user " << n << " is written";
        EXPECT_EQ(after[7 * 1016 + offsetof(users::UserRecord, Attribute)] & users::attr1::Deleted, 0) << row.what << ": user 7 is not";
    }
}

TEST_F(BulkUnderALock, SetWhereChecksItsConditionsAgainAtEachWrite)
{
    // Security<50 chooses users 10 to 14 among others; user 12 gets 200 while the set waits.
    const ToolRun run = RunChanging({"set", "--where", "Security<50", "Comment=bulk"}, 12, [](std::string& r) {
        r[offsetof(users::UserRecord, Security)] = static_cast<char>(200);
    });
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Out.find("user 12 HUGO SILVA: skipped: --where 'Security<50' no longer holds (Security is now \"200\")\n"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("user 10 "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("user 1992 "), std::string::npos) << "the users after it are written too";
    const std::string after = vtest::FileBytes(users);
    EXPECT_EQ(after.substr(10 * 1016 + offsetof(users::UserRecord, Comment), 5), "\x04" "bulk");
    EXPECT_EQ(after.substr(12 * 1016 + offsetof(users::UserRecord, Comment), 1), std::string(1, '\0'));
    EXPECT_EQ(static_cast<std::uint8_t>(after[12 * 1016 + offsetof(users::UserRecord, Security)]), 200) << "the other writer's change stays";
}

TEST_F(UsersEndToEnd, ABulkChangeThatCannotHoldForEveryUserIsRefusedBeforeTheFirstWrite)
{
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    const std::string before = vtest::FileBytes(users);
    const struct {
        std::vector<std::string> words;
        std::string says;
    } rows[] = {
        {{"set", "--where", "Location~leeds", "Name=Same Person"}, "Name: the 111 users chosen would all have the name \"SAME PERSON\"; set it one user at a time"},
        {{"set", "--where", "Location~leeds", "Handle=Crowd", "--force"}, "Handle: the 111 users chosen would all have the handle \"CROWD\"; set it one user at a time"},
        {{"set", "--where", "Number~x", "Handle=x"}, "--where: unknown field \"Number\""},
        {{"set", "--where", "Location~leeds", "Security=70000"}, "Security: 70000 is outside its range"},
        {{"set", "--where", "Name=Mary Jones", "Handle=modemman"}, "Handle: user 2 has the handle \"ModemMan\"; --force allows a second"},
        {{"set", "--where", "LastDate<2099-13-01", "Security=1"}, "--where LastDate<2099-13-01: "},
        {{"set", "--where", "LastDate<13-45-95", "Security=1"}, "--where LastDate<13-45-95: "},
        {{"set", "--where", "Name~", "Security=1"}, "--where Name~: "},
    };
    for (const auto& row : rows) {
        const ToolRun run = Run(row.words);
        EXPECT_EQ(run.Code, 1) << row.says;
        EXPECT_NE(run.Err.find(row.says), std::string::npos) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        EXPECT_EQ(run.Out, "") << row.says;
        EXPECT_TRUE(vtest::FileBytes(users) == before) << row.says;
    }
    // A name another user holds is the whole run's refusal, never one chosen user's problem.
    EXPECT_EQ(Run({"set", "--where", "Name=Mary Jones", "Handle=modemman"}).Err,
              "vornex users: Handle: user 2 has the handle \"ModemMan\"; --force allows a second; nothing was changed\n");
}

TEST_F(UsersEndToEnd, ABulkWriteStoppedByALockNamesTheUsersNotWritten)
{
    const fs::path users = dir.Path() / "RA" / "USERS.BBS";
    ToolRun run;
    {
        RecordLock held(users, 12);
        run = Run({"set", "--where", "Security<50", "Comment=bulk"});
    }
    EXPECT_TRUE(run.Exited);
    EXPECT_EQ(run.Code, 33) << run.Err;
    // Users 1, 3, 10 and 11 were written before it (2 is on line: skipped); the first ten
    // of those not written are named.
    const std::size_t at = run.Err.find("vornex users: set stopped: 4 of ");
    ASSERT_NE(at, std::string::npos) << run.Err;
    const std::string line = run.Err.substr(at, run.Err.find('\n', at) - at);
    EXPECT_NE(line.find(" users written, users 12, 20, 21, 23, 30, 32, 33, 41, 42, 43, ... not; run the same set again to finish"), std::string::npos) << line;
    EXPECT_NE(run.Out.find("user 11 GRETA TANAKA: Comment"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("user 13 "), std::string::npos) << "nothing after the stop";
}

TEST_F(BulkUnderALock, UsersPastTheEndOfABaseThatShrankMidRunAreNamedAsGone)
{
    // The base cut just past user `locked` while the tool waits at its lock: the walk reads
    // 256 records at a time, so the users chosen from 1792 on are never reached again. Each
    // is named as gone, the last line counts all the chosen, and the run does not end as done.
    const struct {
        std::vector<std::string> words, dry;
        std::string done;
    } rows[] = {
        {{"purge", "--inactive", "365", "--apply"}, {"purge", "--inactive", "365"}, "marked deleted"},
        {{"set", "--where", "Security<50", "Comment=bulk"}, {"set", "--where", "Security<50", "Comment=bulk", "--dry-run"}, "changed"},
    };
    const fs::path index = dir.Path() / "RA" / "USERSIDX.BBS";
    const std::string pristine_index = vtest::FileBytes(index);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words[0]);
        Restore();
        dir.Write("RA/USERSIDX.BBS", pristine_index);
        // The chosen users, from a dry run: their count, the last one before 1792 and the last.
        const std::string planned = Run(row.dry).Out;
        std::uint32_t locked = 0, last = 0;
        std::size_t chosen = 0;
        for (std::size_t at = 0; (at = planned.find("user ", at)) != std::string::npos; at += 5) {
            if (at != 0 && planned[at - 1] != '\n')
                continue;
            const auto n = static_cast<std::uint32_t>(std::stoul(planned.substr(at + 5)));
            ++chosen;
            last = n;
            if (n < 1792)
                locked = n;
        }
        ASSERT_GT(last, 1792u) << planned;
        const ToolRun run = RunChanging(row.words, locked, [&](std::string&) {
            EXPECT_EQ(truncate(users.c_str(), static_cast<off_t>(locked + 1) * 1016), 0);
            EXPECT_EQ(truncate(index.c_str(), static_cast<off_t>(locked + 1) * 8), 0);
        });
        EXPECT_EQ(run.Code, 1) << run.Err;
        EXPECT_NE(run.Err.find(" " + std::to_string(last) + " "), std::string::npos) << run.Err;
        // Named as the choice read it: "user N NAME", from the dry run's line.
        const std::size_t who = planned.rfind("\nuser " + std::to_string(last) + " ") + 1;
        const std::string named = planned.substr(who, planned.find(": ", who) - who);
        EXPECT_NE(run.Err.find("vornex users: " + named + ": skipped: record " + std::to_string(last) + " is no longer in the base\n"), std::string::npos)
            << named << "\n" << run.Err;
        const auto lines = [](const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); };
        const std::size_t gone = lines(run.Err);
        const std::string last_line = run.Out.substr(run.Out.rfind('\n', run.Out.size() - 2) + 1);
        EXPECT_EQ(last_line.rfind(" of " + std::to_string(chosen) + " users " + row.done), last_line.find(" of ")) << last_line;
        EXPECT_EQ(lines(run.Out) - 1 + gone, chosen) << "each chosen user is on stdout or named on stderr";
    }
}

TEST_F(UsersEndToEnd, ABulkWriteOnAFullDiskNamesTheSavedUserWhoseLineDidNotGetOut)
{
    dir.Write("bin/VORNEX.CTL", "BBSTYPE LOCAL\r\nLOGFILE " + dir.Str() + "/vornex.log\r\n");
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const ToolRun run = Run({"set", "--where", "Security<50", "Comment=bulk"}, full);
    close(full);
    EXPECT_EQ(run.Code, 74) << run.Err;
    EXPECT_NE(run.Err.find("vornex: cannot write the output: No space left on device\n"), std::string::npos) << run.Err;
    // User 1 was saved first; its line is the one the disk did not take.
    EXPECT_NE(run.Err.find("vornex users: not on the output: user 1 "), std::string::npos) << run.Err;
    EXPECT_NE(dir.Read("vornex.log").find("not on the output: user 1 "), std::string::npos) << dir.Read("vornex.log");
    const std::string after = dir.Read("RA/USERS.BBS");
    EXPECT_EQ(after.substr(1 * 1016 + offsetof(users::UserRecord, Comment), 5), "\x04" "bulk");
    EXPECT_EQ(after.substr(3 * 1016 + offsetof(users::UserRecord, Comment), 1), std::string(1, '\0')) << "the run stops at the failed line";
}

}  // namespace
