#include "host/log_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

LogFile::~LogFile() = default;

int LogFile::OpenFile(std::string& error) const
{
    struct stat existing {};
    if (lstat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = S_ISLNK(existing.st_mode) ? "a symbolic link, which the log does not follow" : "not a regular file";
        return -1;
    }
    // Without blocking: a FIFO put there meanwhile must not hold the door up; and never
    // through a link planted in a shared folder.
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errno == ELOOP ? "a symbolic link, which the log does not follow" : std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "not a regular file";
        return -1;
    }
    return fd;
}

bool LogFile::Open(const std::string& host_path, std::string& error)
{
    path_ = host_path;
    const int fd = OpenFile(error);
    if (fd < 0) {
        path_.clear();
        return false;
    }
    close(fd);
    return true;
}

bool LogFile::Append(std::string_view line, std::string& error)
{
    if (path_.empty()) {
        error = "not open";
        return false;
    }
    const int fd = OpenFile(error);
    if (fd < 0)
        return false;
    std::string whole;
    if (cut_short_)
        whole += '\n';  // the line before was cut: this one must not be glued to it
    whole += line;
    whole += '\n';
    ssize_t n = 0;
    do
        n = write(fd, whole.data(), whole.size());
    while (n < 0 && errno == EINTR);
    const int write_error = errno;
    close(fd);
    if (n == static_cast<ssize_t>(whole.size())) {
        cut_short_ = false;
        return true;
    }
    // Nothing written leaves the file as it was; a part leaves a line without its end.
    if (n > 0)
        cut_short_ = true;
    error = n < 0 ? std::strerror(write_error) : "the line was cut short (disk full?)";
    return false;
}

std::string LogSafe(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) {
            static constexpr char kHex[] = "0123456789abcdef";
            safe += "\\x";
            safe += kHex[b >> 4];
            safe += kHex[b & 15];
        } else {
            safe += c;
        }
    }
    return safe;
}

std::string LogTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return "0000-00-00 00:00:00";  // a time of day that cannot be shown
    return text;
}

}  // namespace host
