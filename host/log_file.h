// A log on the host: lines appended whole, each with one write on a file opened with
// O_APPEND, so that the nodes of a BBS can share one log. The file is opened by its path
// for every line (lines are few), so a log rotated meanwhile is followed at once, and never
// through a symbolic link.
#pragma once

#include <string>
#include <string_view>

namespace host {

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens or creates (mode 0600) a regular file; false, with the reason in `error`, when
    // it cannot (a missing folder, no access, a symbolic link, not a regular file such as a
    // FIFO or a device).
    bool Open(const std::string& host_path, std::string& error);
    bool IsOpen() const { return !path_.empty(); }
    void Close() { path_.clear(); }
    // One line (the line end is added); false, with the reason, when it was not written
    // whole. After a line the disk took only in part, the next one starts on a line of its own.
    bool Append(std::string_view line, std::string& error);

private:
    int OpenFile(std::string& error) const;
    std::string path_;
    bool cut_short_ = false;
};

// A value for a log line: every byte below 32 and 127 as \xNN, so that no value from a
// drop file, a caller or the disk can start a line of its own or reach a terminal that
// shows the log.
std::string LogSafe(std::string_view text);

// The local date and time as the log shows them: "2026-12-22 03:23:12".
std::string LogTimestamp();

}  // namespace host
