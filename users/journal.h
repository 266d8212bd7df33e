// The history of saves: with HISTORY in the control file (or VORNEX_HISTORY), every save by
// the door or by vornex users appends one entry (one line, one write under O_APPEND, so that
// the nodes of a BBS share one file): when, which node, who, the command ("edit screen" for
// the door), the record number, the user (the name as written and its checksum), whether
// it was a new user, and what changed, field by field, with a checksum. No password is in
// it in any form: a password change is only said. A torn or altered line is no entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "users/records.h"
#include "users/useron.h"

namespace users {

struct HistoryEntry {
    std::int64_t Time = 0;  // seconds since 1970
    int Node = 0;
    std::string Who, Command;
    std::uint32_t Record = 0;
    std::string Name;  // the user's name as the save wrote it
    std::uint32_t NameCrc = 0;
    bool Added = false;            // the save made a new user
    bool PasswordChanged = false;  // the only word on a password
    // The fields the save changed, before and after; every other byte is zero, and the
    // password and its plain text are always zero.
    UserRecord Before{}, After{};
    // A node's record cleared (vornex nodes clear): Record is the node's number, Name who was
    // on it, NodeBefore the whole record as it was, which the undo puts back.
    bool NodeCleared = false;
    // A node's record put back (the undo of a clear): NodeBefore is the record written, whose
    // undo clears it again.
    bool NodeRestored = false;
    NodeRecord NodeBefore{};
    bool IsNodes() const { return NodeCleared || NodeRestored; }
};

// The longest line an entry can be: every field changed, and the names at their longest.
inline constexpr std::size_t kLongestHistoryLine = std::size_t{16} * 1024;

// The history's file as the host keeps it: lines appended whole, only to a regular file
// that the program's user owns and no one else may write, and read back line by line, in
// bounded memory, with the same checks (a FIFO refused at once, never waited on). The
// host's log file does this; the journal is handed one by whoever opens the base.
class JournalFiles {
public:
    enum class Got { Line, TooLong, End, Failed };
    // One reading of a history, line by line.
    class Lines {
    public:
        virtual ~Lines() = default;
        // The next line, without its end, and the byte where it starts; a line longer than
        // `longest` is passed over unkept (TooLong).
        virtual Got Next(std::string& line, std::uint64_t& at, std::size_t longest, std::string& error) = 0;
    };
    virtual ~JournalFiles() = default;
    // The file kept open for appending: opened (or created, mode 0600), asked, closed.
    virtual bool Open(const std::string& host_path, std::string& error) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // One whole line (its end added); false, with the reason, when it was not written.
    virtual bool Append(std::string_view line, std::string& error) = 0;
    // The file at `host_path` to read; nothing, with the reason, when it cannot be read or
    // is not to be trusted.
    virtual std::unique_ptr<Lines> Read(const std::string& host_path, std::string& error) = 0;
};

// The host's log file and its reader as the journal's files: `File` and `Reader` are the
// host's (Open, IsOpen, Close, Append; Open, Next with its Got), made where the host is seen.
template <typename File, typename Reader>
class HostJournalFiles final : public JournalFiles {
public:
    bool Open(const std::string& host_path, std::string& error) override { return file_.Open(host_path, error); }
    bool IsOpen() const override { return file_.IsOpen(); }
    void Close() override { file_.Close(); }
    bool Append(std::string_view line, std::string& error) override { return file_.Append(line, error); }
    std::unique_ptr<Lines> Read(const std::string& host_path, std::string& error) override
    {
        auto lines = std::make_unique<ReaderLines>();
        if (!lines->reader.Open(host_path, error))
            return nullptr;
        return lines;
    }

private:
    struct ReaderLines final : Lines {
        Reader reader;
        Got Next(std::string& line, std::uint64_t& at, std::size_t longest, std::string& error) override
        {
            switch (reader.Next(line, at, longest, error)) {
            case Reader::Got::Line: return Got::Line;
            case Reader::Got::TooLong: return Got::TooLong;
            case Reader::Got::End: return Got::End;
            case Reader::Got::Failed: break;
            }
            return Got::Failed;
        }
    };
    File file_;
};

// Who made a save and by which command, for its entry.
struct SavedBy {
    std::string Who;
    std::string Command = "edit screen";
};

// The history of one opened base: its setting (the control file's HISTORY, unless
// VORNEX_HISTORY names another; %N the node), the file kept open for the run, and the one
// warning when it cannot be written; its machine's environment and clock (an entry's time),
// and the node that saves, named by whoever opens it (the bound machine's caller is no
// part of it).
class Journal {
public:
    // `node` is every entry's node and the setting's %N; `warn` tells the sysop (once) that
    // the history cannot be written.
    Journal(pc::Machine& machine, std::unique_ptr<JournalFiles> files, std::string setting, int node, std::function<void(const std::string&)> warn);

    // VORNEX_HISTORY or HISTORY, with the node filled in, as the sysop wrote it.
    std::string Setting() const;
    // The history's host path; empty when there is none, or when it cannot be mapped (a
    // DOS path on a drive with no host folder), with the reason in `error`.
    std::string Path(std::string* error = nullptr) const;
    // One entry for a save of record n; a history that cannot be written is told once, and
    // the program goes on.
    void Record(const SavedBy& by, std::uint32_t n, const UserRecord& before, const UserRecord& after);
    // One entry for the clear of node `node`, whose record was `before`.
    void RecordNodeClear(const SavedBy& by, std::uint32_t node, const NodeRecord& before);
    // One entry for the record `put` written back to node `node`.
    void RecordNodeRestore(const SavedBy& by, std::uint32_t node, const NodeRecord& put);
    // The whole entries of the history at `path`, numbered from 1 in the order they were
    // written; a line that is not an entry is given to `skipped` with the byte it starts at.
    // False with the reason when the file cannot be read or is not to be trusted.
    bool Read(const std::string& path, const std::function<void(std::size_t, const HistoryEntry&)>& each, std::string& error,
              const std::function<void(std::uint64_t)>& skipped = {}) const;
    // The numbers of the entries that are saves of the user record n holds now (the name
    // checksum `crc`), following renames back to the user's first entry there.
    bool EntriesOfUser(const std::string& path, std::uint32_t n, std::uint32_t crc, std::vector<std::size_t>& numbers, std::string& error,
                       const std::function<void(std::uint64_t)>& skipped = {}) const;

private:
    bool OpenFile(std::string& path, std::string& error);
    pc::Machine& machine_;
    void Append(const SavedBy& by, HistoryEntry entry);
    std::unique_ptr<JournalFiles> files_;
    std::string setting_;  // HISTORY of the control file
    int node_;
    std::function<void(const std::string&)> warn_;
    std::string opened_for_;  // the setting the open file was opened for
    bool failed_ = false;     // the sysop was told that it cannot be written
};

// The entry for a save of record n from the record before and after it (a new user's
// `before` all zero).
HistoryEntry EntryOf(std::uint32_t n, const UserRecord& before, const UserRecord& after);
// An entry as its line (without the line end), and back: false for a line that is not a
// whole entry.
std::string HistoryLine(const HistoryEntry& entry);
bool ParseHistoryLine(std::string_view line, HistoryEntry& entry);

}  // namespace users
