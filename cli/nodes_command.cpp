/*
 * Lists who is on which node of the board, clears one node's record, and undoes such a clear or an
 * earlier undo of one. The listing reads USERON.BBS and writes rows to the output, with its
 * warnings on the error stream. A clear reads the node first, then hands the record it saw to the
 * session, which writes only if the node still holds it. Each change made goes into the history,
 * then the log, then the output. Undo works from the history entry's copy of the record, and its
 * own change becomes a new entry that can be undone in turn.
 */
#include "cli/nodes_command.h"

#include "cli/output.h"
#include "cli/rows.h"
#include "door/log.h"
#include "text/number.h"
#include "text/text.h"
#include "users/useron.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

constexpr std::string_view kProgram = "vornex nodes";

constexpr std::string_view kUsage =
    "Usage: vornex nodes [--format table|csv|tsv|json] [--all]\n"
    "       vornex nodes clear N [--dry-run]\n"
    "Who is on which node of the board, from USERON.BBS in the system folder CONFIG.RA names:\n"
    "one row a node (the node, the user's name, handle, city and speed, what the user does,\n"
    "and the node's hidden, wants-chat, do-not-disturb and ready bits); free nodes only with\n"
    "--all. Control bytes in texts are written as \\xNN (JSON: \\u00NN), as list writes them.\n"
    "No USERON.BBS is no node on line.\n"
    "clear N empties node N's record (214 zero bytes) under its lock, for a node a crash left\n"
    "behind: the line names who was on it; logged, and in the history, so that vornex users\n"
    "undo puts it back while the node is still free and no later entry cleared or put it\n"
    "back. A free node, one past USERON.BBS's end, or a USERON.BBS that is a symbolic link\n"
    "or no regular file, is refused (exit code 1); a node written meanwhile (a new logon) is\n"
    "left as it is.\n"
    "--dry-run tells what would be cleared.\n";

// The columns of a node's row, in order; a table's widths are the fields' own.
std::vector<RowColumn> NodeColumns()
{
    // The order must be that of the cells NodeRow returns, ten in both. Both are plain vectors, so
    // a column added here without its cell there still compiles.
    return {
        {"Node", 4}, {"Name", 35}, {"Handle", 21}, {"City", 25}, {"Baud", 6}, {"Doing", 23},
        {"Hidden", 6}, {"WantsChat", 9}, {"DoNotDisturb", 12}, {"Ready", 5},
    };
}

std::string NodesPath(const Tool& tool) { return tool.Session().NodesPath(); }

std::vector<RowCell> NodeRow(std::uint32_t number, const NodeRecord& node)
{
    // A bit is on when its mask leaves anything of Attribute, so the cell does not depend on which
    // bit the mask is.
    const auto bit = [&node](std::uint8_t mask) { return BitCell((node.Attribute & mask) != 0); };
    return {NumberCell(number),
            TextCell(node.Name.View()),
            TextCell(node.Handle.View()),
            TextCell(node.City.View()),
            NumberCell(node.Baud.Get()),
            TextCell(NodeIsFree(node) ? "free" : NodeActivity(node)),
            bit(node_attr::Hidden),
            bit(node_attr::WantsChat),
            bit(node_attr::DoNotDisturb),
            bit(node_attr::Ready)};
}

// What a reading of USERON.BBS did not trust, named once each.
void TellFileFaults(const NodeFile& file, const std::string& path, std::FILE* err)
{
    // Both warnings go to the error stream, so a csv or json listing on the output stays readable
    // by a script. They are separate tests, and neither ends the command: the nodes that were read
    // are still used.
    if (file.Longer)
        (void)std::fprintf(err, "vornex nodes: %s holds more than the %u nodes a board can have; the rest is not read\n", Shown(path).c_str(), kMostNodes);
    // Records are 214 bytes, so a file of 500 bytes holds two whole ones (428 bytes) and would be
    // told as torn with 72 of 214.
    if (file.TornBytes != 0)
        (void)std::fprintf(err, "vornex nodes: %s ends in a torn record (%u of %u bytes); it is not read\n", Shown(path).c_str(), file.TornBytes,
                           static_cast<unsigned>(kUserOnRecordSize));
}

int ListNodes(Tool& tool, const Options& o, const Io& io)
{
    // A mistyped command word lands here too: anything but "clear" as the first word is run as a
    // listing.
    if (!o.Words.empty())
        throw Refusal{BadUse, "nodes takes no words but clear N (see --help)"};
    tool.Open(false, o.RaVersion);
    const std::string path = NodesPath(tool);
    const NodeFile file = ReadNodes(path, NodeRead::Listing);
    TellFileFaults(file, path, io.Err);
    RowWriter rows(io.Out, o.Format, NodeColumns());
    // A node's number is its record's place in the file, counted from 1: Nodes[0] is node 1. Free
    // nodes that are skipped still count, so the numbers shown can have gaps.
    for (std::uint32_t k = 0; k < file.Nodes.size(); ++k) {
        const NodeRecord& node = file.Nodes[k];
        // Skipped before the damage check, so a free node's damage is told only with --all.
        if (NodeIsFree(node) && !o.All)
            continue;
        // One line for each damage found; the row is written all the same.
        for (const std::string& damage : NodeDamage(node))
            (void)std::fprintf(io.Err, "vornex nodes: node %u is damaged (%s); shown as far as it reads\n", k + 1, damage.c_str());
        rows.Row(NodeRow(k + 1, node));
    }
    rows.End();
    return Done;
}

// N as a node number a board can have.
std::uint32_t NodeNumberOf(const std::string& word)
{
    // The empty word needs its own test, as the search for a non-digit finds none in it. A sign, a
    // blank or a letter is refused here, before any conversion.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        throw Refusal{BadUse, "clear takes a node number N, not \"" + word + "\" (see --help)"};
    // Leading zeros are digits (007 is node 7); a number past 64 bits is past the range too.
    const std::uint64_t n = text::DecimalValue(word).value_or(kMostNodes + 1);
    // Both ends are checked before the narrowing below, so the cast cannot lose digits, and
    // callers may subtract 1 for an index.
    if (n < 1 || n > kMostNodes)
        throw Refusal{BadUse, "node " + word + " is out of range: a board's nodes are 1 to " + std::to_string(kMostNodes)};
    return static_cast<std::uint32_t>(n);
}

// Control bytes in the name are kept as they are, so text for the terminal goes through Shown,
// here or with the whole line.
std::string WhoIsOn(const NodeRecord& node) { return text::UpperCase(node.Name.View()) + " (" + NodeActivity(node) + ")"; }

// The refusal of a USERON.BBS that is not to be written, `why` (none when empty).
void RefuseUnwritable(const std::string& prefix, const std::string& path, const std::string& why, std::string_view nothing)
{
    // Returning means there is no objection, so a caller can pass on the reason it got without
    // testing it first.
    if (!why.empty())
        throw Refusal{BadUse, prefix + ": " + Shown(path) + " is " + why + "; " + std::string(nothing)};
}

std::string NodeLogPrefix(const Tool& tool, std::string_view command) { return ProgramLogPrefix("vornex", tool.Session().Who(), command); }

int ClearNodeOf(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "clear takes one node number N (see --help)"};
    // Judged before the tool is opened, so a bad number is refused without a file being read.
    const std::uint32_t node = NodeNumberOf(o.Words[0]);
    // The user files are only read: the clear's one write is to USERON.BBS, opened for it.
    tool.Open(false, o.RaVersion);
    const std::string path = NodesPath(tool);
    const std::string named = "node " + std::to_string(node);
    // Before its reading too: what a link leads to is no one's node to show.
    RefuseUnwritable(named, path, NodeFileRefusal(path), "nothing was cleared");
    const NodeFile file = ReadNodes(path, NodeRead::Listing);
    TellFileFaults(file, path, io.Err);
    // A number the board could have may still be past this file's end. An empty file gets its own
    // words, as "nodes 1 to 0" would make no sense.
    if (node > file.Nodes.size())
        throw Refusal{BadUse, named + " is out of range: " + Shown(path) +
                                  (file.Nodes.empty() ? std::string(" holds no node") : " holds nodes 1 to " + std::to_string(file.Nodes.size()))};
    const NodeRecord& seen = file.Nodes[node - 1];
    if (NodeIsFree(seen))
        throw Refusal{BadUse, named + " is free; nothing was cleared"};
    // Comes after the checks above, so a dry run refuses a free or out-of-range node just as the
    // real run does.
    if (o.DryRun) {
        PutLine(io.Out, Shown("would clear " + named + ": " + WhoIsOn(seen) + " is on it"));
        return Done;
    }
    StopIfSignalled();
    // The record seen goes along as the one expected: a user who logs on between the reading and
    // this call ends it as Changed, and done.Was then names that user.
    const NodeClear done = tool.Session().ClearNode(node, seen);
    switch (done.Ended) {
    case NodeClear::End::Free: throw Refusal{BadUse, named + " is free by now; nothing was cleared"};
    case NodeClear::End::Changed: throw Refusal{BadUse, named + " was written meanwhile: " + Shown(WhoIsOn(done.Was)) + " is on it now; nothing was cleared"};
    case NodeClear::End::Gone: throw Refusal{BadUse, named + " is gone: " + Shown(path) + " was cut meanwhile; nothing was cleared"};
    case NodeClear::End::NotWritable: RefuseUnwritable(named, path, done.Why, "nothing was cleared"); break;
    case NodeClear::End::Cleared: break;
    }
    // History first, then the log, then the output: PutLine throws when the line cannot be
    // written, and by then the clear can already be undone.
    tool.Session().History().RecordNodeClear(SavedBy{tool.Session().Who(), "nodes clear"}, node, done.Was);
    door::OpenDoorLog();
    door::LogEvent(NodeLogPrefix(tool, "nodes clear") + "cleared " + named + ": " + WhoIsOn(done.Was) + " was on it");
    PutLine(io.Out, Shown("cleared " + named + ": " + WhoIsOn(done.Was) + " was on it"));
    return Done;
}

// The undo of a put-back node: its record cleared again, only while it is the record the
// entry wrote (a clear's own check), in the history as a clear.
int ClearPutBackNode(Tool& tool, const Options& o, const Io& io, const std::string& undo, const HistoryEntry& entry)
{
    const std::string named = "node " + std::to_string(entry.Record);
    if (o.DryRun) {
        PutLine(io.Out, Shown("would clear " + named + ": " + WhoIsOn(entry.NodeBefore)));
        return Done;
    }
    StopIfSignalled();
    // For a put-back entry, NodeBefore is the record that was put back, so it serves as the record
    // expected on the node.
    const NodeClear done = tool.Session().ClearNode(entry.Record, entry.NodeBefore);
    switch (done.Ended) {
    case NodeClear::End::Free: throw Refusal{BadUse, undo + ": " + named + " is free by now; nothing was changed"};
    case NodeClear::End::Changed:
        throw Refusal{BadUse, undo + ": " + named + " was written since: " + Shown(WhoIsOn(done.Was)) + " is on it now; nothing was changed"};
    case NodeClear::End::Gone: throw Refusal{BadUse, undo + ": " + named + " is past the end of " + Shown(NodesPath(tool)) + " now; nothing was changed"};
    case NodeClear::End::NotWritable: RefuseUnwritable(undo, NodesPath(tool), done.Why, "nothing was changed"); break;
    case NodeClear::End::Cleared: break;
    }
    tool.Session().History().RecordNodeClear(SavedBy{tool.Session().Who(), undo}, entry.Record, done.Was);
    door::OpenDoorLog();
    door::LogEvent(tool.LogPrefix(undo) + "cleared " + named + ": " + WhoIsOn(done.Was) + " was on it");
    PutLine(io.Out, Shown("cleared " + named + ": " + WhoIsOn(done.Was) + " was on it"));
    return Done;
}

}  // namespace

int RunNodesCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    // The test for no words comes first, as args[0] must not be read from an empty list.
    const bool clear = !args.empty() && args[0] == "clear";
    return RunToolCommand(kProgram, clear ? "clear" : "", out, err, [&] {
        std::vector<std::string> words = args;
        if (!clear)
            words.insert(words.begin(), "");  // the listing has no command word: its refusals are "vornex nodes: ..."
        // Each form takes only its own options: --dry-run belongs to clear, --format and --all to
        // the listing.
        const Options o = ParseOptions(words, clear ? OptionSet(Option::DryRun) : Option::Format | Option::All);
        if (o.Help) {
            Put(out, kUsage);
            return Done;
        }
        Tool tool;
        const Io io{out, err, clear ? "nodes clear" : "nodes"};
        return clear ? ClearNodeOf(tool, o, io) : ListNodes(tool, o, io);
    });
}

int UndoNodeEntry(Tool& tool, const Options& o, const Io& io, std::size_t number, const HistoryEntry& entry, const LaterNodeEntry& later)
{
    const std::string named = "node " + std::to_string(entry.Record);
    const std::string undo = "undo #" + std::to_string(number);
    // Tested before the dry run and both kinds of undo. Say entry #5 cleared node 3 and its undo
    // became entry #6: undoing #5 again is refused naming #6, while undoing #6 clears the node
    // once more.
    if (later.Number != 0)
        throw Refusal{BadUse, undo + ": " + named + " was " + (later.PutBack ? "put back" : "cleared again") + " since, by entry #" +
                                  std::to_string(later.Number) + "; nothing was changed"};
    if (entry.NodeRestored)
        return ClearPutBackNode(tool, o, io, undo, entry);
    // Answered from the entry alone; whether the node is still free is found out only by the real
    // run.
    if (o.DryRun) {
        PutLine(io.Out, Shown("would put back " + named + ": " + WhoIsOn(entry.NodeBefore)));
        return Done;
    }
    StopIfSignalled();
    const NodeClear done = tool.Session().RestoreNode(entry.Record, entry.NodeBefore);
    // Changed here means that someone is on the node, not that a record differs from an expected
    // one, as it does for a clear.
    if (done.Ended == NodeClear::End::Changed)
        throw Refusal{BadUse, undo + ": " + named + " is not free: " + Shown(WhoIsOn(done.Was)) + " is on it now; nothing was changed"};
    if (done.Ended == NodeClear::End::Gone)
        throw Refusal{BadUse, undo + ": " + named + " is past the end of " + Shown(NodesPath(tool)) + " now; nothing was changed"};
    if (done.Ended == NodeClear::End::NotWritable)
        RefuseUnwritable(undo, NodesPath(tool), done.Why, "nothing was changed");
    // The record kept is the one just written, since undoing this new entry compares the node with
    // it before clearing.
    tool.Session().History().RecordNodeRestore(SavedBy{tool.Session().Who(), undo}, entry.Record, entry.NodeBefore);
    door::OpenDoorLog();
    door::LogEvent(tool.LogPrefix(undo) + "put back " + named + ": " + WhoIsOn(entry.NodeBefore));
    PutLine(io.Out, Shown("put back " + named + ": " + WhoIsOn(entry.NodeBefore)));
    return Done;
}

}  // namespace cli
