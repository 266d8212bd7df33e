// A log on the host: lines appended whole, each with one write on a file opened with
// O_APPEND, so that the nodes of a BBS can share one log.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens or creates a regular file; false, with the reason in `error`, when it cannot
    // (a missing folder, no access, not a regular file such as a FIFO or a device).
    bool Open(const std::string& host_path, std::string& error);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // One line (the line end is added); false, with the reason, when it was not written whole.
    bool Append(std::string_view line, std::string& error);

private:
    int fd_ = -1;
};

// The local date and time as the log shows them: "2026-12-22 03:23:12".
std::string LogTimestamp();

}  // namespace platform
