// `vornex nodes` as the sysop meets it, through the real program, on a USERON.BBS the test
// writes byte by byte: who is on which node in every format, a file that is short, torn,
// too long or holds control bytes, the clear of a hung node under its lock (and a second
// writer on the same record), its history entry and undo; and a base on a network file
// system, named through a drive that says so.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "cli/users_command.h"
#include "door/log.h"
#include "editor/startup.h"
#include "editor_fixture.h"
#include "fixture.h"
#include "line_caller.h"
#include "users/journal.h"
#include "users/useron.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNode = 214;

struct NodeBytes {
    std::string Name, Handle, City, StatDesc;
    std::uint16_t Baud = 0;
    std::uint8_t Status = 0, Attribute = 0, Line = 0;
};

void PutText(std::string& record, std::size_t at, const std::string& text)
{
    record[at] = static_cast<char>(text.size());
    std::memcpy(&record[at + 1], text.data(), text.size());
}

// One record by the layout's offsets, not through the program's own struct.
std::string NodeRecordBytes(const NodeBytes& n)
{
    std::string r(kNode, '\0');
    if (n.Name.empty() && n.Handle.empty() && n.City.empty() && n.Baud == 0)
        return r;
    PutText(r, 0, n.Name);
    PutText(r, 36, n.Handle);
    r[72] = static_cast<char>(n.Line);
    r[73] = static_cast<char>(n.Baud & 0xFF);
    r[74] = static_cast<char>(n.Baud >> 8);
    PutText(r, 75, n.City);
    r[101] = static_cast<char>(n.Status);
    r[102] = static_cast<char>(n.Attribute);
    PutText(r, 103, n.StatDesc);
    r[212] = 7;  // NoCalls, a byte the clear zeroes too
    return r;
}

// An open-file-description lock on bytes [start, start + length) of `fd` (length 0: to the
// end and past it), as another node's program takes it.
void LockBytes(int fd, std::size_t start, std::size_t length)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
}

struct Ran {
    int Code = -1;
    std::string Out, Err;
};

struct NodesEndToEnd : ::testing::Test {
    NodesEndToEnd()
    {
        vtest::WriteSampleBoard(dir, 12);
        WriteNodes({
            {"Alice Sky", "Ace", "Oslo", "", 33600, 3, 0x40, 1},
            {},
            {"Hidden Harry", "H\"H", "Bergen", "Upgrading", 9600, 255, 0x09, 3},
            {"Bad\x1b[2JName", "h\tx", "Tab\nCity", "", 2400, 2, 0x02, 4},
        });
    }

    void WriteNodes(const std::vector<NodeBytes>& nodes, const std::string& tail = "")
    {
        std::string file;
        for (const NodeBytes& n : nodes)
            file += NodeRecordBytes(n);
        dir.Write("RA/USERON.BBS", file + tail);
    }
    std::string Nodes() const { return dir.Read("RA/USERON.BBS"); }

    // The program with `words` (after "vornex"), its output caught; `meanwhile` runs while
    // it does.
    Ran Run(const std::vector<std::string>& words, const std::function<void()>& meanwhile = {}) const
    {
        const std::string out = dir.Str() + "/.out", err = dir.Str() + "/.err";
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            const int none = open("/dev/null", O_RDONLY);
            dup2(none, 0);
            alarm(20);  // a run that hangs fails rather than stalling the suite
            if (chdir(dir.Str().c_str()) != 0)
                _exit(126);
            std::vector<std::string> args = {(dir.Path() / "bin" / "vornex").string()};
            args.insert(args.end(), words.begin(), words.end());
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<std::string> env = {"VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                            "VORNEX_HISTORY=" + dir.Str() + "/saves.history", "VORNEX_LOG=" + dir.Str() + "/door.log"};
            std::vector<char*> envp;
            for (auto& v : env)
                envp.push_back(v.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (meanwhile)
            meanwhile();
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), vtest::FileBytes(out), vtest::FileBytes(err)};
    }
    std::string Log() const { return fs::exists(dir.Path() / "door.log") ? dir.Read("door.log") : std::string(); }

    vtest::ScratchDir dir;
};

TEST_F(NodesEndToEnd, EveryFormatShowsTheNodesOnLineAndFreeOnesOnlyWithAll)
{
    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    const Case cases[] = {
        {{"nodes", "--format", "csv"},
         "Node,Name,Handle,City,Baud,Doing,Hidden,WantsChat,DoNotDisturb,Ready\n"
         "1,Alice Sky,Ace,Oslo,33600,in a door,no,no,no,yes\n"
         "3,Hidden Harry,\"H\"\"H\",Bergen,9600,Upgrading,yes,no,yes,no\n"
         "4,Bad\\x1b[2JName,h\\x09x,Tab\\x0aCity,2400,messages,no,yes,no,no\n"},
        {{"nodes", "--format=tsv", "--all"},
         "Node\tName\tHandle\tCity\tBaud\tDoing\tHidden\tWantsChat\tDoNotDisturb\tReady\n"
         "1\tAlice Sky\tAce\tOslo\t33600\tin a door\tno\tno\tno\tyes\n"
         "2\t\t\t\t0\tfree\tno\tno\tno\tno\n"
         "3\tHidden Harry\tH\"H\tBergen\t9600\tUpgrading\tyes\tno\tyes\tno\n"
         "4\tBad\\x1b[2JName\th\\tx\tTab\\nCity\t2400\tmessages\tno\tyes\tno\tno\n"},
        {{"nodes", "--format", "json"},
         "{\"Node\":1,\"Name\":\"Alice Sky\",\"Handle\":\"Ace\",\"City\":\"Oslo\",\"Baud\":33600,\"Doing\":\"in a door\",\"Hidden\":false,"
         "\"WantsChat\":false,\"DoNotDisturb\":false,\"Ready\":true}\n"
         "{\"Node\":3,\"Name\":\"Hidden Harry\",\"Handle\":\"H\\\"H\",\"City\":\"Bergen\",\"Baud\":9600,\"Doing\":\"Upgrading\",\"Hidden\":true,"
         "\"WantsChat\":false,\"DoNotDisturb\":true,\"Ready\":false}\n"
         "{\"Node\":4,\"Name\":\"Bad\\u001b[2JName\",\"Handle\":\"h\\u0009x\",\"City\":\"Tab\\u000aCity\",\"Baud\":2400,\"Doing\":\"messages\","
         "\"Hidden\":false,\"WantsChat\":true,\"DoNotDisturb\":false,\"Ready\":false}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[1] + " " + c.words.back());
        const Ran run = Run(c.words);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, c.out);
        EXPECT_EQ(run.Err, "");
    }
    // The table: each value under its name, no control byte reaches the terminal.
    const Ran table = Run({"nodes"});
    EXPECT_EQ(table.Code, 0);
    const std::string head = table.Out.substr(0, table.Out.find('\n'));
    const std::string first = table.Out.substr(head.size() + 1, table.Out.find('\n', head.size() + 1) - head.size() - 1);
    EXPECT_EQ(first.find("Alice Sky"), head.find("Name"));
    EXPECT_EQ(first.find("in a door"), head.find("Doing"));
    EXPECT_EQ(first.find("33600"), head.find("Baud"));
    EXPECT_EQ(table.Out.find('\x1b'), std::string::npos);
    EXPECT_NE(table.Out.find("Bad\\x1b[2JName"), std::string::npos);
    EXPECT_EQ(std::count(table.Out.begin(), table.Out.end(), '\n'), 4);
}

TEST_F(NodesEndToEnd, EveryStatusIsNamedAndAnUnknownOneByItsNumber)
{
    const char* doing[] = {"browsing", "transferring files", "messages", "in a door", "chatting with the sysop", "questionnaire", "conference", "new-user logon"};
    std::vector<NodeBytes> nodes;
    for (std::uint8_t s = 0; s < 8; ++s)
        nodes.push_back({"User " + std::to_string(s), "", "", "", 1200, s, 0, 0});
    nodes.push_back({"Odd One", "", "", "Ignored", 1200, 8, 0, 0});
    WriteNodes(nodes);
    const Ran run = Run({"nodes", "--format", "csv"});
    for (std::uint8_t s = 0; s < 8; ++s)
        EXPECT_NE(run.Out.find(std::to_string(s + 1) + ",User " + std::to_string(s) + ",,,1200," + doing[s] + ","), std::string::npos) << doing[s];
    EXPECT_NE(run.Out.find("9,Odd One,,,1200,status 8,"), std::string::npos) << run.Out;
}

TEST_F(NodesEndToEnd, AFileThatIsMissingTornDamagedOrTooLongIsNamedAndNeverTrusted)
{
    fs::remove(dir.Path() / "RA/USERON.BBS");
    const Ran none = Run({"nodes", "--format", "csv", "--all"});
    EXPECT_EQ(none.Code, 0) << "no USERON.BBS is no node on line";
    EXPECT_EQ(none.Out, "Node,Name,Handle,City,Baud,Doing,Hidden,WantsChat,DoNotDisturb,Ready\n");
    EXPECT_EQ(none.Err, "");

    // A torn last record: the whole ones shown, the torn one named and not read.
    WriteNodes({{"Alice Sky", "Ace", "Oslo", "", 300, 0, 0, 0}}, NodeRecordBytes({"Torn Tim", "", "", "", 300, 0, 0, 0}).substr(0, 100));
    const Ran torn = Run({"nodes", "--format", "csv"});
    EXPECT_EQ(torn.Code, 0);
    EXPECT_EQ(torn.Err, "vornex nodes: C:\\RA\\USERON.BBS ends in a torn record (100 of 214 bytes); it is not read\n");
    EXPECT_EQ(std::count(torn.Out.begin(), torn.Out.end(), '\n'), 2);
    EXPECT_EQ(torn.Out.find("Torn"), std::string::npos);

    // A length byte over its field is read as the field, never past it into the next one.
    std::string damaged = NodeRecordBytes({"Long Name", "Handle", "City", "", 300, 0, 0, 0});
    damaged[0] = static_cast<char>(200);
    damaged[75] = static_cast<char>(26);
    damaged[103] = static_cast<char>(11);
    dir.Write("RA/USERON.BBS", damaged);
    const Ran bad = Run({"nodes", "--format", "json"});
    EXPECT_EQ(bad.Code, 0);
    EXPECT_EQ(bad.Err, "vornex nodes: node 1 is damaged (Name has length 200, more than its 35); shown as far as it reads\n"
                       "vornex nodes: node 1 is damaged (City has length 26, more than its 25); shown as far as it reads\n"
                       "vornex nodes: node 1 is damaged (StatDesc has length 11, more than its 10); shown as far as it reads\n");
    std::string nuls;
    for (int i = 0; i < 26; ++i)
        nuls += "\\u0000";
    EXPECT_NE(bad.Out.find("\"Name\":\"Long Name" + nuls + "\",\"Handle\":\"Handle\""), std::string::npos) << bad.Out;

    // As many records as a board has nodes: every one read, nothing named.
    WriteNodes(std::vector<NodeBytes>(255, NodeBytes{"Caller", "", "", "", 300, 0, 0, 0}));
    const Ran full = Run({"nodes", "--format", "csv"});
    EXPECT_EQ(full.Err, "");
    EXPECT_EQ(std::count(full.Out.begin(), full.Out.end(), '\n'), 256);

    // USERON.BBS that is no file: the open's own error, never "no node on line".
    fs::remove(dir.Path() / "RA/USERON.BBS");
    fs::create_directory(dir.Path() / "RA/USERON.BBS");
    const Ran folder = Run({"nodes"});
    EXPECT_EQ(folder.Code, 5) << folder.Err;
    EXPECT_NE(folder.Err.find("USERON.BBS"), std::string::npos) << folder.Err;
    EXPECT_EQ(folder.Out, "");
    fs::remove(dir.Path() / "RA/USERON.BBS");

    // More records than a board has nodes: the first 255 are the nodes, the rest is named.
    std::vector<NodeBytes> many(300, NodeBytes{"Caller", "", "", "", 300, 0, 0, 0});
    many[254].Name = "Node Last";
    many[255].Name = "Past The End";
    WriteNodes(many);
    const Ran longer = Run({"nodes", "--format", "csv"});
    EXPECT_EQ(longer.Code, 0);
    EXPECT_EQ(longer.Err, "vornex nodes: C:\\RA\\USERON.BBS holds more than the 255 nodes a board can have; the rest is not read\n");
    EXPECT_EQ(std::count(longer.Out.begin(), longer.Out.end(), '\n'), 256);
    EXPECT_NE(longer.Out.find("255,Node Last,"), std::string::npos);
    EXPECT_EQ(longer.Out.find("Past The End"), std::string::npos);
}

TEST_F(NodesEndToEnd, ClearZeroesTheRecordLogsItAndUndoPutsItBackWhileTheNodeIsFree)
{
    const std::string before = Nodes();
    const Ran dry = Run({"nodes", "clear", "3", "--dry-run"});
    EXPECT_EQ(dry.Code, 0) << dry.Err;
    EXPECT_EQ(dry.Out, "would clear node 3: HIDDEN HARRY (Upgrading) is on it\n");
    EXPECT_EQ(Nodes(), before);

    const Ran cleared = Run({"nodes", "clear", "3"});
    EXPECT_EQ(cleared.Code, 0) << cleared.Err;
    EXPECT_EQ(cleared.Out, "cleared node 3: HIDDEN HARRY (Upgrading) was on it\n");
    EXPECT_EQ(Nodes(), before.substr(0, 2 * kNode) + std::string(kNode, '\0') + before.substr(3 * kNode));
    EXPECT_NE(Log().find(": vornex nodes clear by "), std::string::npos) << Log();
    EXPECT_NE(Log().find(": cleared node 3: HIDDEN HARRY (Upgrading) was on it\n"), std::string::npos) << Log();

    const Ran history = Run({"users", "history"});
    EXPECT_EQ(history.Code, 0) << history.Err;
    EXPECT_NE(history.Out.find("#1 "), std::string::npos);
    EXPECT_NE(history.Out.find(" (nodes clear): node 3 cleared: HIDDEN HARRY was on it\n"), std::string::npos) << history.Out;
    // A node's entry is no user's: the history of user 3 does not hold it.
    const Ran of_user = Run({"users", "history", "3"});
    EXPECT_EQ(of_user.Out.find("node 3 cleared"), std::string::npos) << of_user.Out;

    const std::string cleared_file = Nodes();
    // The file cut to two nodes since: nothing to put back into.
    dir.Write("RA/USERON.BBS", before.substr(0, 2 * kNode));
    const Ran cut = Run({"users", "undo", "1"});
    EXPECT_EQ(cut.Code, 1);
    EXPECT_EQ(cut.Err, "vornex users: undo #1: node 3 is past the end of C:\\RA\\USERON.BBS now; nothing was changed\n");
    EXPECT_EQ(Nodes(), before.substr(0, 2 * kNode));

    // Someone on the node now: the undo leaves them there and names them.
    dir.Write("RA/USERON.BBS", before);
    const Ran taken = Run({"users", "undo", "1"});
    EXPECT_EQ(taken.Code, 1);
    EXPECT_EQ(taken.Err, "vornex users: undo #1: node 3 is not free: HIDDEN HARRY (Upgrading) is on it now; nothing was changed\n");
    EXPECT_EQ(Nodes(), before);
    dir.Write("RA/USERON.BBS", cleared_file);

    const Ran dry_undo = Run({"users", "undo", "1", "--dry-run"});
    EXPECT_EQ(dry_undo.Out, "would put back node 3: HIDDEN HARRY (Upgrading)\n");
    EXPECT_EQ(Nodes(), cleared_file);
    const Ran undo = Run({"users", "undo", "1"});
    EXPECT_EQ(undo.Code, 0) << undo.Err;
    EXPECT_EQ(undo.Out, "put back node 3: HIDDEN HARRY (Upgrading)\n");
    EXPECT_EQ(Nodes(), before) << "every byte back, NoCalls too";
}

// The put-back of a clear is an entry of its own, named as a user's undo is, and its undo
// clears the node again as a clear would; an entry that a later one of the same node
// followed is no longer the node's to undo.
TEST_F(NodesEndToEnd, APutBackIsInTheHistoryAndAnEntryANewerOneOfItsNodeFollowedIsNotUndone)
{
    const std::string before = Nodes();
    ASSERT_EQ(Run({"nodes", "clear", "3"}).Code, 0);
    ASSERT_EQ(Run({"users", "undo", "1"}).Code, 0);
    const Ran history = Run({"users", "history"});
    EXPECT_NE(history.Out.find(" (undo #1): node 3 put back: HIDDEN HARRY\n"), std::string::npos) << history.Out;
    EXPECT_NE(Log().find(": put back node 3: HIDDEN HARRY (Upgrading)\n"), std::string::npos) << Log();

    const Ran stale = Run({"users", "undo", "1"});
    EXPECT_EQ(stale.Code, 1);
    EXPECT_EQ(stale.Err, "vornex users: undo #1: node 3 was put back since, by entry #2; nothing was changed\n");
    EXPECT_EQ(Nodes(), before);

    EXPECT_EQ(Run({"users", "undo", "2", "--dry-run"}).Out, "would clear node 3: HIDDEN HARRY (Upgrading)\n");
    EXPECT_EQ(Nodes(), before);
    const Ran again = Run({"users", "undo", "2"});
    EXPECT_EQ(again.Code, 0) << again.Err;
    EXPECT_EQ(again.Out, "cleared node 3: HIDDEN HARRY (Upgrading) was on it\n");
    EXPECT_EQ(Nodes(), before.substr(0, 2 * kNode) + std::string(kNode, '\0') + before.substr(3 * kNode));
    EXPECT_NE(Run({"users", "history"}).Out.find(" (undo #2): node 3 cleared: HIDDEN HARRY was on it\n"), std::string::npos);
    const Ran older = Run({"users", "undo", "2"});
    EXPECT_EQ(older.Err, "vornex users: undo #2: node 3 was cleared again since, by entry #3; nothing was changed\n");

    // An older clear of a node that another caller hung on since: that caller stays.
    const std::string b_file = before.substr(0, 2 * kNode) + NodeRecordBytes({"Bob Stone", "", "Rome", "", 1200, 0, 0, 0}) + before.substr(3 * kNode);
    dir.Write("RA/USERON.BBS", b_file);
    ASSERT_EQ(Run({"nodes", "clear", "3"}).Code, 0);
    const Ran a_back = Run({"users", "undo", "3"});
    EXPECT_EQ(a_back.Code, 1);
    EXPECT_EQ(a_back.Err, "vornex users: undo #3: node 3 was cleared again since, by entry #4; nothing was changed\n");
    EXPECT_EQ(Nodes(), before.substr(0, 2 * kNode) + std::string(kNode, '\0') + before.substr(3 * kNode));
    // Another node's entries are no later entry of this one.
    ASSERT_EQ(Run({"nodes", "clear", "1"}).Code, 0);
    EXPECT_EQ(Run({"users", "undo", "4"}).Out, "put back node 3: BOB STONE (browsing)\n");

    // A put-back node someone else is on by now is not cleared by its undo.
    dir.Write("RA/USERON.BBS", before);
    const Ran taken = Run({"users", "undo", "6"});
    EXPECT_EQ(taken.Code, 1);
    EXPECT_EQ(taken.Err, "vornex users: undo #6: node 3 was written since: HIDDEN HARRY (Upgrading) is on it now; nothing was changed\n");
    EXPECT_EQ(Nodes(), before);
}

// USERON.BBS is the BBS user's file, and the clear often runs as root: a link there could
// lead its write to any file, so a link (or anything but a regular file) is never written
// through, nor read to be shown, nor written by the undo.
TEST_F(NodesEndToEnd, AUseronThatIsALinkOrNoRegularFileIsNeverClearedNorRestored)
{
    const std::string before = Nodes();
    dir.Write("victim", before);
    const fs::path useron = dir.Path() / "RA/USERON.BBS";
    fs::remove(useron);
    fs::create_symlink(dir.Path() / "victim", useron);
    const std::string refused = "vornex nodes: node 1: C:\\RA\\USERON.BBS is a symbolic link, which is not followed; nothing was cleared\n";
    for (const std::vector<std::string>& words : {std::vector<std::string>{"nodes", "clear", "1"}, {"nodes", "clear", "1", "--dry-run"}}) {
        const Ran run = Run(words);
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(run.Err, refused);
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(dir.Read("victim"), before);
    EXPECT_FALSE(fs::exists(dir.Path() / "saves.history"));
    fs::remove(useron);
    fs::create_directory(useron);
    const Ran folder = Run({"nodes", "clear", "1"});
    EXPECT_EQ(folder.Code, 1);
    EXPECT_EQ(folder.Err, "vornex nodes: node 1: C:\\RA\\USERON.BBS is not a regular file; nothing was cleared\n");
    fs::remove(useron);

    // The undo's write is the same: a clear, then a link in the file's place.
    dir.Write("RA/USERON.BBS", before);
    ASSERT_EQ(Run({"nodes", "clear", "1"}).Code, 0);
    const std::string zeroed = Nodes();
    dir.Write("victim", zeroed);
    fs::remove(useron);
    fs::create_symlink(dir.Path() / "victim", useron);
    const Ran undo = Run({"users", "undo", "1"});
    EXPECT_EQ(undo.Code, 1);
    EXPECT_EQ(undo.Err, "vornex users: undo #1: C:\\RA\\USERON.BBS is a symbolic link, which is not followed; nothing was changed\n");
    EXPECT_EQ(dir.Read("victim"), zeroed);
}

TEST_F(NodesEndToEnd, AFreeNodeOrANodeOutOfRangeIsRefusedWithExitCodeOne)
{
    const std::string before = Nodes();
    struct Case {
        std::string node, err;
    };
    const Case cases[] = {
        {"2", "vornex nodes: node 2 is free; nothing was cleared\n"},
        {"5", "vornex nodes: node 5 is out of range: C:\\RA\\USERON.BBS holds nodes 1 to 4\n"},
        {"0", "vornex nodes: node 0 is out of range: a board's nodes are 1 to 255\n"},
        {"256", "vornex nodes: node 256 is out of range: a board's nodes are 1 to 255\n"},
        {"99999999999999999999", "vornex nodes: node 99999999999999999999 is out of range: a board's nodes are 1 to 255\n"},
        {"000", "vornex nodes: node 000 is out of range: a board's nodes are 1 to 255\n"},
        {"0256", "vornex nodes: node 0256 is out of range: a board's nodes are 1 to 255\n"},
        {"0002", "vornex nodes: node 2 is free; nothing was cleared\n"},
        {"-1", "vornex nodes: clear takes a node number N, not \"-1\" (see --help)\n"},
        {"x", "vornex nodes: clear takes a node number N, not \"x\" (see --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        const Ran run = Run({"nodes", "clear", c.node});
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(run.Err, c.err);
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(Nodes(), before);
    EXPECT_EQ(Run({"nodes", "clear"}).Code, 1);
    // Leading zeros are the number they are.
    EXPECT_EQ(Run({"nodes", "clear", "00001", "--dry-run"}).Out, "would clear node 1: ALICE SKY (in a door) is on it\n");
    // The listing's refusals have the program's name in front once; the clear's name it.
    for (const auto& [words, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"nodes", "--format", "xml"}, "vornex nodes: --format takes table, csv, tsv or json, not xml\n"},
             {{"nodes", "--bogus"}, "vornex nodes: unknown option --bogus (see --help)\n"},
             {{"nodes", "--format"}, "vornex nodes: --format needs table, csv, tsv or json\n"},
             {{"nodes", "clear", "1", "--all"}, "vornex nodes: clear: --all is not an option of this command (see --help)\n"},
         }) {
        const Ran run = Run(words);
        EXPECT_EQ(run.Code, 1) << words[1];
        EXPECT_EQ(run.Err, err);
    }
    // The last node a board can have is one, of a file torn after it (named, not read).
    std::vector<NodeBytes> board(255, NodeBytes{"Caller", "", "", "", 300, 0, 0, 0});
    board.back().Name = "Last Node";
    WriteNodes(board, "torn");
    const Ran last = Run({"nodes", "clear", "255"});
    EXPECT_EQ(last.Code, 0) << last.Err;
    EXPECT_EQ(last.Out, "cleared node 255: LAST NODE (browsing) was on it\n");
    EXPECT_EQ(last.Err, "vornex nodes: C:\\RA\\USERON.BBS ends in a torn record (4 of 214 bytes); it is not read\n");
    EXPECT_EQ(Run({"nodes", "--dry-run"}).Code, 1) << "the listing takes no --dry-run";
    fs::remove(dir.Path() / "RA/USERON.BBS");
    const Ran none = Run({"nodes", "clear", "1"});
    EXPECT_EQ(none.Code, 1);
    EXPECT_EQ(none.Err, "vornex nodes: node 1 is out of range: C:\\RA\\USERON.BBS holds no node\n");
}

// A second writer holds node 1's record (a caller logging on there) while the clear waits for
// it: the clear waits as a user's save waits, then finds the record it was asked to clear
// written meanwhile and leaves it; a writer that lets go without a change is waited for and
// the node cleared.
TEST_F(NodesEndToEnd, ClearWaitsForASecondWriterAndNeverZeroesWhatItJustWrote)
{
    const std::string path = (dir.Path() / "RA/USERON.BBS").string();
    for (const bool changes : {true, false}) {
        SCOPED_TRACE(changes ? "the writer logs a new caller on" : "the writer lets go unchanged");
        WriteNodes({{"Alice Sky", "Ace", "Oslo", "", 33600, 3, 0x40, 1}, {"Bob Other", "", "", "", 2400, 0, 0, 2}});
        const std::string before = Nodes();
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        LockBytes(fd, 0, kNode);
        const std::string newcomer = NodeRecordBytes({"Carol New", "", "Rome", "", 14400, 7, 0, 1});
        const auto started = std::chrono::steady_clock::now();
        const Ran run = Run({"nodes", "clear", "1"}, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the clear waits at the lock by now
            if (changes) {
                EXPECT_EQ(pwrite(fd, newcomer.data(), newcomer.size(), 0), static_cast<ssize_t>(kNode));
            }
            close(fd);
        });
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(600));
        if (changes) {
            EXPECT_EQ(run.Code, 1);
            EXPECT_EQ(run.Err, "vornex nodes: node 1 was written meanwhile: CAROL NEW (new-user logon) is on it now; nothing was cleared\n");
            EXPECT_EQ(Nodes(), newcomer + before.substr(kNode));
        } else {
            EXPECT_EQ(run.Code, 0) << run.Err;
            EXPECT_EQ(run.Out, "cleared node 1: ALICE SKY (in a door) was on it\n");
            EXPECT_EQ(Nodes(), std::string(kNode, '\0') + before.substr(kNode));
        }
    }
}

// A writer that keeps the record locked past the wait a save gives it: error 33, as a save's,
// and the record as the writer left it.
TEST_F(NodesEndToEnd, ALockHeldForFiveSecondsEndsTheClearWithTheLockError)
{
    const std::string before = Nodes();
    const int fd = open((dir.Path() / "RA/USERON.BBS").c_str(), O_RDWR | O_CLOEXEC);
    LockBytes(fd, 3 * kNode, kNode);
    const Ran run = Run({"nodes", "clear", "4"});
    close(fd);
    EXPECT_EQ(run.Code, 33);
    EXPECT_NE(run.Err.find("node 4 is locked by another program; gave up after 5 s"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(Nodes(), before);
}

// A lock on the bytes beside a node's record is no reason to wait: only its own 214 bytes
// are locked.
TEST_F(NodesEndToEnd, ClearLocksOnlyItsOwnNodesBytes)
{
    const std::string before = Nodes();
    const int fd = open((dir.Path() / "RA/USERON.BBS").c_str(), O_RDWR | O_CLOEXEC);
    LockBytes(fd, 2 * kNode - 1, 1);  // the last byte of node 2
    LockBytes(fd, 3 * kNode, 0);      // node 4 onwards
    const auto started = std::chrono::steady_clock::now();
    const Ran run = Run({"nodes", "clear", "3"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << "no wait";
    close(fd);
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Nodes(), before.substr(0, 2 * kNode) + std::string(kNode, '\0') + before.substr(3 * kNode));
}

// The name a node holds for the on-line check: up to its 35 characters, none past them.
TEST(NodeRecords, ANameOfTheFieldsLengthIsAUsersAndOneOverItNoOnes)
{
    users::NodeRecord node{};
    const std::string longest(35, 'N');
    node.Name = longest;
    ASSERT_EQ(node.Name.Length, 35);
    EXPECT_EQ(users::NodeUserName(node).value_or("none"), longest);
    node.Name.Length = 36;
    EXPECT_FALSE(users::NodeUserName(node).has_value());
    node.Name.Length = 0;
    EXPECT_EQ(users::NodeUserName(node).value_or("none"), "");
    EXPECT_TRUE(users::NodeIsFree(node));
}

// The on-line check of vornex users reads USERON.BBS through the same reader: the exact
// name on any node a board can have, never a name past the 255th record or one whose length
// byte runs past its field.
TEST_F(NodesEndToEnd, TheOnLineCheckOfTheToolReadsTheSameNodes)
{
    const std::string users = dir.Read("RA/USERS.BBS");
    const std::string fifth = users.substr(1016 * 5 + 1, static_cast<std::uint8_t>(users[1016 * 5]));
    struct Case {
        std::size_t node;  // where the name is, 1 and up
        bool damaged;      // its length byte over the field, the name's bytes still there
        int code;
    };
    for (const Case c : {Case{1, false, 5}, Case{255, false, 5}, Case{256, false, 0}, Case{2, true, 0}}) {
        SCOPED_TRACE("node " + std::to_string(c.node) + (c.damaged ? ", damaged" : ""));
        std::vector<NodeBytes> nodes(300, NodeBytes{"Someone Else", "", "", "", 300, 0, 0, 0});
        nodes[c.node - 1].Name = fifth;
        std::string file;
        for (const NodeBytes& n : nodes)
            file += NodeRecordBytes(n);
        if (c.damaged)
            file[(c.node - 1) * kNode] = 36;
        dir.Write("RA/USERON.BBS", file);
        const Ran set = Run({"users", "set", "5", "Security=77"});
        EXPECT_EQ(set.Code, c.code) << set.Err;
    }
}

// The history line of a clear, written and read back; altered, it is no entry.
TEST(NodeHistory, AClearsEntryKeepsTheWholeRecordAndItsChecksum)
{
    users::HistoryEntry e;
    e.NodeCleared = true;
    e.Time = 1700000000;
    e.Node = 0;
    e.Who = "sysop";
    e.Command = "nodes clear";
    e.Record = 7;
    const std::string bytes = NodeRecordBytes({"Zed Q", "zq", "Lima", "", 1200, 1, 3, 1});
    std::memcpy(static_cast<void*>(&e.NodeBefore), bytes.data(), kNode);
    const std::string line = users::HistoryLine(e);
    users::HistoryEntry back;
    ASSERT_TRUE(users::ParseHistoryLine(line, back)) << line;
    EXPECT_TRUE(back.NodeCleared);
    EXPECT_EQ(back.Record, 7u);
    EXPECT_EQ(back.Name, "Zed Q");
    EXPECT_EQ(back.Who, "sysop");
    EXPECT_EQ(back.Command, "nodes clear");
    EXPECT_EQ(std::memcmp(&back.NodeBefore, bytes.data(), kNode), 0);
    for (std::size_t at : {std::size_t{5}, line.size() / 2, line.size() - 12}) {
        std::string altered = line;
        altered[at] = altered[at] == '1' ? '2' : '1';
        EXPECT_FALSE(users::ParseHistoryLine(altered, back)) << at;
    }
    // A node number no board has is no entry either; the last one a board has is.
    e.Record = 255;
    EXPECT_TRUE(users::ParseHistoryLine(users::HistoryLine(e), back));
    e.Record = 256;
    EXPECT_FALSE(users::ParseHistoryLine(users::HistoryLine(e), back));
    e.Record = 0;
    EXPECT_FALSE(users::ParseHistoryLine(users::HistoryLine(e), back));
    // A put-back's entry is told from a clear's, its record whole.
    e.Record = 7;
    e.NodeCleared = false;
    e.NodeRestored = true;
    ASSERT_TRUE(users::ParseHistoryLine(users::HistoryLine(e), back));
    EXPECT_TRUE(back.NodeRestored);
    EXPECT_FALSE(back.NodeCleared);
    EXPECT_EQ(back.Name, "Zed Q");
    EXPECT_EQ(std::memcmp(&back.NodeBefore, bytes.data(), kNode), 0);
}

// The host's files as they are, but every path on NFS: what a board on a network share gives.
class NfsDrive final : public dos::Drive {
public:
    explicit NfsDrive(dos::Drive& real) : real_(real) {}
    dos::Opened Open(const std::string& host_path, dos::Access access) override { return real_.Open(host_path, access); }
    dos::Entry Look(const std::string& host_path, bool follow) override { return real_.Look(host_path, follow); }
    bool List(const std::string& folder, const std::function<bool(std::string_view)>& each) override { return real_.List(folder, each); }
    std::uint64_t Calls() const override { return real_.Calls(); }
    std::string NetworkFileSystem(const std::string& host_path) override
    {
        asked.push_back(host_path);
        return "NFS";
    }
    std::vector<std::string> asked;

private:
    dos::Drive& real_;
};

constexpr std::string_view kNfsNote =
    "C:\\RA\\USERS.BBS is on a network file system (NFS): run vornex on the machine that holds the files; the share modes of DOS nodes on "
    "other machines are not seen here";

TEST(NetworkBase, CheckAndTheDoorsLogNameAUserBaseOnNfsOnce)
{
    vtest::EditorFixture f(6);
    const std::string log = f.dir.Str() + "/door.log";
    f.pc.Proc().SetEnv("VORNEX_LOG", log);
    door::OpenDoorLog();
    {
        // The local file system: nothing said.
        const vtest::CommandRun local = vtest::Users({"check"});
        EXPECT_EQ(local.Out, "the files are sound\n");
    }
    NfsDrive nfs(f.drive);
    const dos::DriveScope on_nfs(f.pc.Dos(), nfs);
    const vtest::CommandRun check = vtest::Users({"check"});
    EXPECT_EQ(check.Code, 0) << "a note, no fault";
    EXPECT_EQ(check.Out, std::string(kNfsNote) + " (a note)\nthe files are sound; 1 note\n");
    ASSERT_FALSE(nfs.asked.empty());
    EXPECT_EQ(nfs.asked.front(), (f.dir.Path() / "RA" / "USERS.BBS").string());

    editor::LocateConfig();  // the door opens the base
    door::OpenDoorLog();
    const std::string text = vtest::FileBytes(log);
    std::size_t said = 0;
    for (std::size_t at = text.find(kNfsNote); at != std::string::npos; at = text.find(kNfsNote, at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << text;
}

}  // namespace
