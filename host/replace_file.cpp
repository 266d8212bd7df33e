#include "host/replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

std::string Errno(int error) { return std::strerror(error); }

// Why the file at `path` may not be replaced, or empty: a link, no regular file, a file
// another user owns or may write. None at the path may be made.
std::string Refused(const std::string& path, mode_t& mode)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : Errno(errno);
    if (S_ISLNK(st.st_mode))
        return "a symbolic link, which is not followed";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return "owned by uid " + std::to_string(st.st_uid) + ", not by this program's user or root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by group or others";
    mode = st.st_mode & 0777;
    return {};
}

// Every byte of `bytes` to `fd`; empty, or why not.
std::string WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? Errno(errno) : "the disk took nothing (full?)";
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The mode a new file gets, as the shell's > gives it: 0666 less the umask.
mode_t NewFileMode()
{
    const mode_t mask = umask(022);
    (void)umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string ReplaceFile(const std::string& path, std::string_view bytes)
{
    mode_t mode = NewFileMode();
    if (std::string why = Refused(path, mode); !why.empty())
        return why;
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Errno(errno);
    std::string why = WriteAll(fd, bytes);
    if (why.empty() && fchmod(fd, mode) != 0)
        why = Errno(errno);
    if (why.empty() && fsync(fd) != 0)
        why = Errno(errno);
    if (close(fd) != 0 && why.empty())
        why = Errno(errno);
    // The path is judged again just before the rename: what was put there meanwhile is
    // never replaced unseen.
    mode_t again = mode;
    if (why.empty())
        why = Refused(path, again);
    if (why.empty() && rename(temporary.c_str(), path.c_str()) != 0)
        why = Errno(errno);
    if (!why.empty())
        (void)unlink(temporary.c_str());
    return why;
}

int TerminalColumns(int fd)
{
    winsize size{};
    if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

}  // namespace host
