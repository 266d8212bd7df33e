#include "host/log_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr std::string_view kLink = "a symbolic link, which the log does not follow";

// Why a log or history found on disk is not to be trusted, or empty: another local user
// who owns it, or may write it, could read what it holds or forge what is read back.
std::string Untrusted(const struct stat& st, uid_t self = geteuid())
{
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_uid != self && st.st_uid != 0)
        return "owned by uid " + std::to_string(st.st_uid) + ", not by this program's user or root; not used";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by group or others; not used";
    return {};
}

// Opens `path` with `flags`, never through a symbolic link nor waiting on a FIFO, and
// keeps it only when it may be trusted; -1 with the reason otherwise.
int OpenTrusted(const std::string& path, int flags, std::string& error, std::uint64_t* size = nullptr)
{
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = S_ISLNK(existing.st_mode) ? std::string(kLink) : "not a regular file";
        return -1;
    }
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errno == ELOOP ? std::string(kLink) : std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0)
        error = std::strerror(errno);
    else
        error = Untrusted(st);
    if (!error.empty()) {
        close(fd);
        return -1;
    }
    if (size != nullptr)
        *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// One line at the end of the open file `fd` (left open), after a line end of its own when the file does
// not end in one (a line cut short by a full disk or a file-size limit, here or in another
// process).
bool WriteLine(int fd, std::uint64_t size, std::string_view line, std::string& error)
{
    std::string whole;
    char last = '\n';
    if (size > 0 && pread(fd, &last, 1, static_cast<off_t>(size - 1)) == 1 && last != '\n')
        whole += '\n';
    whole += line;
    whole += '\n';
    ssize_t n = 0;
    do
        n = write(fd, whole.data(), whole.size());
    while (n < 0 && errno == EINTR);
    const int write_error = errno;
    if (n == static_cast<ssize_t>(whole.size()))
        return true;
    error = n < 0 ? std::strerror(write_error) : "the line was cut short (disk full?)";
    return false;
}

}  // namespace

LogFile::~LogFile() { Close(); }

void LogFile::Close()
{
    if (fd_ >= 0)
        close(fd_);  // only appended to, each line written whole or reported: nothing left to flush
    fd_ = -1;
    path_.clear();
}

bool LogFile::Reopen(std::uint64_t& size, std::string& error)
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = OpenTrusted(path_, O_RDWR | O_APPEND | O_CREAT, error, &size);
    if (fd_ < 0)
        return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        error = std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

bool LogFile::Current(std::uint64_t& size, std::string& error)
{
    struct stat st {};
    // The path's own entry (never followed): the same file as the one held open, or one
    // made at the path since (a rotation), which is then opened and checked afresh.
    if (fd_ < 0 || lstat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)
        return Reopen(size, error);
    // The same file: its owner and mode may have changed since, and are judged again.
    error = Untrusted(st, self_);
    if (!error.empty())
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool LogFile::Open(const std::string& host_path, std::string& error)
{
    Close();
    path_ = host_path;
    self_ = geteuid();  // the run's user does not change
    std::uint64_t size = 0;
    if (!Reopen(size, error)) {
        path_.clear();
        return false;
    }
    return true;
}

bool LogFile::Append(std::string_view line, std::string& error)
{
    if (path_.empty()) {
        error = "not open";
        return false;
    }
    std::uint64_t size = 0;
    return Current(size, error) && WriteLine(fd_, size, line, error);
}

bool LogFile::AppendTo(const std::string& host_path, std::string_view line, std::string& error)
{
    LogFile file;
    return file.Open(host_path, error) && file.Append(line, error);
}

LogReader::~LogReader()
{
    if (fd_ >= 0)
        close(fd_);
}

bool LogReader::Open(const std::string& host_path, std::string& error)
{
    fd_ = OpenTrusted(host_path, O_RDONLY, error);
    if (fd_ < 0)
        return false;
    buffer_.resize(std::size_t{64} * 1024);
    return true;
}

bool LogReader::Fill(std::string& error)
{
    start_ = end_ = 0;
    if (eof_)
        return true;
    ssize_t n = 0;
    do
        n = read(fd_, buffer_.data(), buffer_.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        error = std::strerror(errno);
        return false;
    }
    eof_ = n == 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

LogReader::Got LogReader::Next(std::string& line, std::uint64_t& at, std::size_t longest, std::string& error)
{
    line.clear();
    at = offset_;
    bool too_long = false;
    for (;;) {
        const char* begin = buffer_.data() + start_;
        const char* stop = buffer_.data() + end_;
        const auto* found = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
        const char* line_end = found != nullptr ? found : stop;
        const auto have = static_cast<std::size_t>(line_end - begin);
        // A line longer than any entry is passed over without being held.
        if (!too_long && line.size() + have > longest) {
            too_long = true;
            line.clear();
            line.shrink_to_fit();
        }
        if (!too_long)
            line.append(begin, line_end);
        const std::size_t used = have + (line_end != stop ? 1 : 0);
        start_ += used;
        offset_ += used;
        if (line_end != stop)
            return too_long ? Got::TooLong : Got::Line;
        if (!Fill(error))
            return Got::Failed;
        if (start_ == end_)  // the end of the file: a last line without its line end is one too
            return too_long ? Got::TooLong : offset_ > at ? Got::Line : Got::End;
    }
}

}  // namespace host
