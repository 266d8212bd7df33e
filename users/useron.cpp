#include "users/useron.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "dos/dosfile.h"
#include "dos/drive.h"
#include "dos/process.h"
#include "dos/system.h"
#include "users/userbase.h"

namespace users {

namespace {

// The open mode of the clear: read/write, deny-none sharing, as the BBS's own nodes open it.
constexpr int kReadWriteDenyNone = 0x42;

bool SameRecord(const NodeRecord& a, const NodeRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Node `node`'s record, under its lock, rewritten as `decide` says: it is given the record
// as it is now and gives what to write, or nothing (with the end) to leave it.
NodeClear ChangeNodeLocked(pc::Machine& machine, const std::string& dos_path, std::uint32_t node,
                           const std::function<std::optional<NodeRecord>(const NodeRecord& now, NodeClear::End& end)>& decide)
{
    NodeClear result;
    result.Why = NodeFileRefusal(dos_path);
    if (!result.Why.empty()) {
        result.Ended = NodeClear::End::NotWritable;
        return result;
    }
    dos::DosFile file;
    file.Open(dos_path, kUserOnRecordSize, kReadWriteDenyNone);
    // A node past the file's end (or 0) is no record: its read under the lock says so.
    const std::uint32_t n = node - 1;
    if (!RetryLock(machine, kLockWaitMs, [&] { return file.TryLockRecords(n, 1); }))
        dos::RunError(dos::LockViolation, dos::FileErrorDetail(dos::LockViolation, dos_path,
                                                               "node " + std::to_string(node) + " is locked by another program; gave up after " +
                                                                   std::to_string(kLockWaitMs / 1000) + " s"));
    // Looked at again under the lock: a link put in the file's place since the look above
    // is seen, and so is another file renamed over it.
    result.Why = NodeFileRefusal(dos_path);
    if (result.Why.empty() && !file.RecordCountWhileAtPath())
        result.Why = "replaced by another file meanwhile";
    if (!result.Why.empty()) {
        result.Ended = NodeClear::End::NotWritable;
    } else if (file.ReadRecords(n, BytesOf(result.Was)) == 0) {
        result.Ended = NodeClear::End::Gone;
    } else if (const std::optional<NodeRecord> put = decide(result.Was, result.Ended)) {
        file.WriteRecord(n, BytesOf(*put));
    }
    file.UnlockRecords(n, 1);
    file.Close();
    return result;
}

}  // namespace

std::string NodeFileRefusal(const std::string& dos_path)
{
    const dos::HostPath host = dos::MapDosPath(dos_path);
    if (host.Error != 0)
        return {};
    dos::Drive& drive = dos::RunFiles();
    const dos::EntryKind itself = drive.Look(host.Path, false).Kind;
    if (itself == dos::EntryKind::File || itself == dos::EntryKind::None)
        return {};
    // Only a link looks different through itself and through what it names (a dangling
    // one names nothing).
    if (drive.Look(host.Path, true).Kind != itself)
        return "a symbolic link, which is not followed";
    return "not a regular file";
}

NodeFile ReadNodes(const std::string& dos_path, NodeRead how)
{
    NodeFile result;
    dos::DosFile file;
    if (how == NodeRead::Listing) {
        const int error = file.TryOpen(dos_path, kUserOnRecordSize, dos::ReadDenyNone);
        if (error == dos::FileNotFound) {
            result.Missing = true;
            return result;
        }
        if (error != 0)
            file.Open(dos_path, kUserOnRecordSize, dos::ReadDenyNone);  // the error, told as every open tells it
    } else {
        file.Open(dos_path, kUserOnRecordSize, dos::ReadDenyNone);  // the BBS's file: only read
    }
    // One more record than a board has nodes: a full buffer is a file longer than a board's.
    result.Nodes.resize(kMostNodes + 1);
    const std::span<std::uint8_t> into(reinterpret_cast<std::uint8_t*>(result.Nodes.data()), result.Nodes.size() * sizeof(NodeRecord));
    const std::uint32_t got = file.ReadRecordsAtOnce(0, into);
    result.Longer = got > kMostNodes;
    result.Nodes.resize(std::min(got, kMostNodes));
    if (how == NodeRead::Listing && !result.Longer)
        result.TornBytes = static_cast<std::uint32_t>(file.SizeBytes() % kUserOnRecordSize);
    file.Close();
    return result;
}

std::optional<std::string_view> NodeUserName(const NodeRecord& node)
{
    if (node.Name.Length > decltype(node.Name)::Capacity)
        return std::nullopt;
    return node.Name.View();
}

bool NodeIsFree(const NodeRecord& node) { return node.Name.Length == 0; }

std::string NodeActivity(const NodeRecord& node)
{
    static constexpr std::array<std::string_view, 8> kDoing = {
        "browsing", "transferring files", "messages", "in a door", "chatting with the sysop", "questionnaire", "conference", "new-user logon",
    };
    if (node.Status < kDoing.size())
        return std::string(kDoing[node.Status]);
    if (node.Status == 255)
        return node.StatDesc.Str();
    return "status " + std::to_string(node.Status);
}

std::vector<std::string> NodeDamage(const NodeRecord& node)
{
    std::vector<std::string> damage;
    AddDamage(damage, "Name", node.Name);
    AddDamage(damage, "Handle", node.Handle);
    AddDamage(damage, "City", node.City);
    AddDamage(damage, "StatDesc", node.StatDesc);
    return damage;
}

NodeClear ClearNode(pc::Machine& machine, const std::string& dos_path, std::uint32_t node, const NodeRecord& seen)
{
    return ChangeNodeLocked(machine, dos_path, node, [&](const NodeRecord& now, NodeClear::End& end) -> std::optional<NodeRecord> {
        // Never over a record someone wrote since the sysop saw it: a new caller's logon.
        end = NodeIsFree(now) ? NodeClear::End::Free : !SameRecord(now, seen) ? NodeClear::End::Changed : NodeClear::End::Cleared;
        if (end != NodeClear::End::Cleared)
            return std::nullopt;
        return NodeRecord{};
    });
}

NodeClear RestoreNode(pc::Machine& machine, const std::string& dos_path, std::uint32_t node, const NodeRecord& put)
{
    return ChangeNodeLocked(machine, dos_path, node, [&](const NodeRecord& now, NodeClear::End& end) -> std::optional<NodeRecord> {
        end = NodeIsFree(now) ? NodeClear::End::Cleared : NodeClear::End::Changed;
        if (end != NodeClear::End::Cleared)
            return std::nullopt;
        return put;
    });
}

}  // namespace users
