// USERON.BBS, the BBS's file of who is on which node: record k is node k + 1. The one
// reader of it (the on-line check of the door and of vornex users, and vornex nodes), and
// the one write the program makes to it: a hung node's record cleared under its lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/bytes.h"
#include "pc/machine.h"
#include "users/records.h"

namespace users {

// The node numbers a board can have: the door's node number is a byte, 1 to 255.
inline constexpr std::uint32_t kMostNodes = 255;

struct NodeRecord {
    PString<35> Name;  // empty: the node is free
    PString<35> Handle;
    std::uint8_t Line;
    LeU16 Baud;
    PString<25> City;
    std::uint8_t Status;     // what the user does (NodeActivity)
    std::uint8_t Attribute;  // node_attr bits
    PString<10> StatDesc;    // the text of status 255
    std::array<std::uint8_t, 98> Reserved114;
    LeU16 NoCalls;
};
static_assert(sizeof(NodeRecord) == kUserOnRecordSize);
static_assert(offsetof(NodeRecord, Handle) == 36 && offsetof(NodeRecord, Line) == 72 && offsetof(NodeRecord, Baud) == 73);
static_assert(offsetof(NodeRecord, City) == 75 && offsetof(NodeRecord, Status) == 101 && offsetof(NodeRecord, Attribute) == 102);
static_assert(offsetof(NodeRecord, StatDesc) == 103 && offsetof(NodeRecord, NoCalls) == 212);

// Bits of NodeRecord::Attribute.
namespace node_attr {
inline constexpr std::uint8_t Hidden = 0x01, WantsChat = 0x02, DoNotDisturb = 0x08, Ready = 0x40;
}

// USERON.BBS as one reading found it.
struct NodeFile {
    bool Missing = false;            // there is no USERON.BBS (only when the reader may say so)
    std::vector<NodeRecord> Nodes;   // node k + 1 at k, at most kMostNodes
    bool Longer = false;             // the file holds more than kMostNodes records: the rest is not read
    std::uint32_t TornBytes = 0;     // the bytes of a last record that is not whole (only when the size was asked)
};

// How much of USERON.BBS a reading asks of the host.
enum class NodeRead {
    Names,     // the on-line check: a missing file ends the program (file not found), no size asked
    Listing,   // vornex nodes: a missing file is no node on line; the size asked for a torn tail
};

// USERON.BBS at `dos_path`, taken into one buffer of kMostNodes + 1 records until a read
// comes back short: a board's file is one read, and a file of megabytes costs no more than
// the nodes a board can have. A file that cannot be read ends the program with its error.
NodeFile ReadNodes(const std::string& dos_path, NodeRead how);

// The user's name on a node, or nothing where the length byte is over the field (a damaged
// record, whose name is no one's).
std::optional<std::string_view> NodeUserName(const NodeRecord& node);
bool NodeIsFree(const NodeRecord& node);
// What the user on the node does: "browsing", "in a door", ..., the StatDesc text of
// status 255, "status N" for a status the BBS does not name.
std::string NodeActivity(const NodeRecord& node);
// The texts of the record whose length byte is over their field: "Name 40 > 35", one each.
std::vector<std::string> NodeDamage(const NodeRecord& node);

// How a clear of a node ended.
struct NodeClear {
    enum class End { Cleared, Free, Changed, Gone, NotWritable };
    End Ended = End::Cleared;
    NodeRecord Was{};  // the record under the lock, just before the write
    std::string Why;   // NotWritable: what the path is ("a symbolic link, which is not followed")
};

// Why USERON.BBS at `dos_path` is not to be written: a symbolic link (which could lead the
// write to any file the program may write, another user's) or not a regular file; empty
// when it may, or when there is nothing at the path (its open names that).
std::string NodeFileRefusal(const std::string& dos_path);

// Node `node` (1 and up) zero-filled under a lock on its 214 bytes, waited for as a user
// record's save waits, in `machine`'s event wait (a lock held past it ends the program with
// the lock violation): only
// while the record under the lock is still `seen`, the record the sysop chose to clear.
// A node free by then, changed since, or gone past the file's end is left as it is, and
// so is a file that NodeFileRefusal refuses, before the open or under the lock.
NodeClear ClearNode(pc::Machine& machine, const std::string& dos_path, std::uint32_t node, const NodeRecord& seen);
// The record `put` written back to node `node` under the same lock, only while the node is
// free (all zero): the undo of a clear. Changed (with Was the record there) when someone
// is on it now.
NodeClear RestoreNode(pc::Machine& machine, const std::string& dos_path, std::uint32_t node, const NodeRecord& put);

}  // namespace users
