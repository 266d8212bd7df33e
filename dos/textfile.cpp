#include "dos/textfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dosfile.h"
#include "dos/system.h"
#include "dos/process.h"

namespace dos {

int DosTextFile::TryOpen(std::string_view dos_path)
{
    Close();
    dos_path_ = std::string(dos_path);
    const HostPath host = MapDosPath(dos_path);
    if (host.Error != 0)
        return host.Error;
    if (InjectedFault())
        return CurrentSystem()->Faults().Kind == FaultKind::NoAccess ? dos::AccessDenied : dos::ReadFault;
    // Without blocking (a FIFO must not hold the door), and regular files only: a link to
    // a device such as /dev/zero is not a text file.
    const int fd = ::open(host.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return DosErrorFromErrno(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return dos::AccessDenied;
    }
    // Text files of a door are small; read once, so no file stays open afterwards, and
    // never more than a megabyte.
    content_.clear();
    char buffer[4096];
    while (content_.size() < kTextFileLimit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, kTextFileLimit - content_.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            content_.clear();
            return dos::ReadFault;
        }
        if (n == 0)
            break;
        content_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Code 26 ends a DOS text file.
    if (const std::size_t eof = content_.find('\x1A'); eof != std::string::npos)
        content_.resize(eof);
    position_ = 0;
    open_ = true;
    return 0;
}

void DosTextFile::Open(std::string_view dos_path)
{
    const int code = TryOpen(dos_path);
    if (code != 0)
        RunError(code, FileErrorDetail(code, dos_path, MapDosPath(dos_path).Hint));
}

bool DosTextFile::Eof() const { return !open_ || position_ >= content_.size(); }

Text DosTextFile::ReadLine()
{
    if (!open_)
        RunError(dos::NotOpenForInput, FileErrorDetail(dos::NotOpenForInput, dos_path_));
    Text line;
    std::size_t end = position_;
    while (end < content_.size() && content_[end] != '\r' && content_[end] != '\n')
        ++end;
    line.Assign(std::string_view(content_).substr(position_, end - position_));
    position_ = end;
    if (position_ < content_.size()) {
        if (content_[position_] == '\r' && position_ + 1 < content_.size() && content_[position_ + 1] == '\n')
            position_ += 2;
        else
            ++position_;
    }
    return line;
}

void DosTextFile::Close()
{
    open_ = false;
    content_.clear();
    position_ = 0;
}

}  // namespace dos
