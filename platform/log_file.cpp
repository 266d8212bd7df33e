/*
 * Keeps a descriptor open for appending log lines and formats local time stamps. Open must succeed
 * before Append can write; an fd_ of -1 means closed, and Close can be repeated. Failures come
 * back as false with a text in error.
 */
#include "platform/log_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

LogFile::~LogFile() { Close(); }

void LogFile::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool LogFile::Open(const std::string& host_path, std::string& error)
{
    struct stat existing {};
    // A missing file passes, since the open below creates it.
    if (stat(host_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = "not a regular file";
        return false;
    }
    // Without blocking: a FIFO put there meanwhile must not hold the door up.
    const int fd = open(host_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Checked again on the descriptor, because the path may have come to name something else since
    // stat.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "not a regular file";
        return false;
    }
    // Drops O_NONBLOCK again; O_APPEND must be repeated or it would be cleared too.
    fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    fd_ = fd;
    return true;
}

bool LogFile::Append(std::string_view line, std::string& error)
{
    if (fd_ < 0) {
        error = "not open";
        return false;
    }
    // Joined first, so that text and line end go out in one write.
    std::string whole(line);
    whole += '\n';
    for (;;) {
        const ssize_t n = write(fd_, whole.data(), whole.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n == static_cast<ssize_t>(whole.size()))
            return true;
        error = n < 0 ? std::strerror(errno) : "the line was cut short (disk full?)";
        if (n > 0) {
            // The rest of the line, so that the next one does not start inside it.
            (void)!write(fd_, "\n", 1);
        }
        return false;
    }
}

std::string LogTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace platform
