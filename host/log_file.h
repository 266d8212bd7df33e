// A log on the host: lines appended whole, each with one write on a file opened with
// O_APPEND, so that the nodes of a BBS can share one log (and one history of saves). The
// file stays open for the run, but before each line its path is looked at again (one
// lstat against the open file's identity), so a log rotated meanwhile is followed at once,
// and never through a symbolic link. A log another local user could
// have planted or may write is not used: it must be a regular file owned by the program's
// user (or root) that neither group nor others may write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "pc/host_edge.h"
#include "text/text.h"

namespace host {

class LogFile final : public pc::HostLogFile {
public:
    LogFile() = default;
    ~LogFile() override;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens or creates (mode 0600) a regular file; false, with the reason in `error`, when
    // it cannot (a missing folder, no access, a symbolic link, not a regular file such as a
    // FIFO or a device, a file another user owns or may write).
    bool Open(const std::string& host_path, std::string& error) override;
    bool IsOpen() const override { return !path_.empty(); }  // a file at the path may be used again later
    void Close() override;
    // One line (the line end is added); false, with the reason, when it was not written
    // whole. When the file does not end in a line end (a line another run or program left
    // cut short), one is written first.
    bool Append(std::string_view line, std::string& error) override;
    // Open and Append in one opening of the file: one line to the file at `host_path`.
    static bool AppendTo(const std::string& host_path, std::string_view line, std::string& error);

private:
    // The open file when the path still names it and it may still be trusted; else the
    // file now at the path, opened afresh. -1, with the reason, when there is none to use.
    bool Current(std::uint64_t& size, std::string& error);
    bool Reopen(std::uint64_t& size, std::string& error);
    std::string path_;
    int fd_ = -1;
    std::uint64_t device_ = 0, inode_ = 0;
    uid_t self_ = 0;  // the program's effective uid
};

// A log or history read line by line in bounded memory, with the checks of the writer (a
// regular file, no symbolic link, owned by the program's user or root, writable by no one
// else); a FIFO is refused at once, never waited on.
class LogReader final : public pc::HostLogReader {
public:
    LogReader() = default;
    ~LogReader() override;
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    bool Open(const std::string& host_path, std::string& error) override;
    // The next line, without its end, and the byte of the file where it starts. A line of
    // more than `longest` bytes is passed over without being kept (TooLong, `line` empty).
    Got Next(std::string& line, std::uint64_t& at, std::size_t longest, std::string& error) override;

private:
    bool Fill(std::string& error);
    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t start_ = 0, end_ = 0;
    std::uint64_t offset_ = 0;  // of buffer_[start_] in the file
    bool eof_ = false;
};

// A value for a log line (the rule lives with the other text rules).
using text::LogSafe;

}  // namespace host
