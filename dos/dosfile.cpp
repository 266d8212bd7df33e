#include "dos/dosfile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dos/system.h"
#include "text/text.h"

namespace dos {

std::string_view DosErrorText(int code)
{
    switch (code) {
    case dos::FileNotFound: return "file not found";
    case dos::PathNotFound: return "path not found";
    case dos::TooManyOpenFiles: return "too many open files";
    case dos::AccessDenied: return "file access denied";
    case dos::InvalidHandle: return "invalid file handle";
    case dos::WriteProtected: return "disk is write-protected";
    case dos::WriteFault: return "write fault";
    case dos::ReadFault: return "read fault";
    case dos::SharingViolation: return "sharing violation";
    case dos::LockViolation: return "lock violation";
    case dos::DiskRead: return "disk read error";
    case dos::DiskWrite: return "disk write error";
    case dos::FileNotOpen: return "file not open";
    case dos::NotOpenForInput: return "file not open for input";
    default: return "I/O error";
    }
}

int DosErrorFromErrno(int error_number, bool creating)
{
    switch (error_number) {
    case ENOENT: return creating ? dos::PathNotFound : dos::FileNotFound;
    case ENOTDIR: return dos::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return dos::AccessDenied;
    case EROFS: return dos::WriteProtected;
    case EMFILE:
    case ENFILE: return dos::TooManyOpenFiles;
    case EBADF: return dos::InvalidHandle;
    case ETXTBSY:
    case EBUSY: return dos::SharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos::DiskWrite;  // a full disk, a quota, a file-size limit
    default: return dos::AccessDenied;
    }
}

namespace {

std::uint64_t host_file_calls = 0;

std::string Join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

bool Exists(const std::string& path)
{
    ++host_file_calls;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` named `name` in any letter case; the exact name wins.
std::string MatchComponent(const std::string& dir, std::string_view name)
{
    const std::string base = dir.empty() ? "." : dir;
    if (Exists(Join(dir, std::string(name))))
        return std::string(name);
    ++host_file_calls;
    DIR* d = opendir(base.c_str());
    if (d == nullptr)
        return std::string(name);
    std::string found(name);
    while (const dirent* entry = readdir(d)) {
        if (text::SameLetters(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}


}  // namespace

HostPath MapDosPath(std::string_view dos_path)
{
    HostPath result;
    std::string rest(dos_path);
    std::string root;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        const char letter = text::UpperLetter(rest[0]);
        const std::string variable = std::string("VORNEX_DRIVE_") + letter;
        root = CurrentSystem() != nullptr ? CurrentSystem()->Proc().GetEnv(variable) : std::string();
        if (root.empty()) {
            result.Error = dos::PathNotFound;
            result.Hint = std::string("drive ") + letter + ": is not mapped; set " + variable + " to its folder";
            return result;
        }
        rest.erase(0, 2);
        while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
            rest.erase(0, 1);
        if (root.size() > 1 && root.back() == '/')
            root.pop_back();
    } else if (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) {
        root = "/";
        while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
            rest.erase(0, 1);
    }
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    if (result.Error == 0 && dos_path.size() >= 2 && dos_path[1] == ':') {
        // As on DOS, ".." stops at the root of its drive: C:\..\.. is C:\, never the
        // folders above the drive's host folder.
        std::vector<std::string> kept;
        std::size_t at = 0;
        while (at <= rest.size()) {
            std::size_t end = rest.find('/', at);
            if (end == std::string::npos)
                end = rest.size();
            const std::string component = rest.substr(at, end - at);
            if (component == "..") {
                if (!kept.empty())
                    kept.pop_back();
            } else if (!component.empty() && component != ".") {
                kept.push_back(component);
            }
            at = end + 1;
        }
        rest.clear();
        for (const std::string& component : kept)
            rest += (rest.empty() ? "" : "/") + component;
    }

    std::string path = root;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string_view component(rest.data() + start, end - start);
        if (!component.empty()) {
            if (component == "." || component == "..")
                path = Join(path, std::string(component));
            else
                path = Join(path, MatchComponent(path, component));
        }
        start = end + 1;
    }
    if (path.empty())
        path = ".";
    result.Path = path;
    return result;
}

bool IsPlainFile(std::string_view dos_path)
{
    const HostPath host = MapDosPath(dos_path);
    struct stat st {};
    return host.Error == 0 && stat(host.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string OpenFailureText(std::string_view dos_path, int code)
{
    const HostPath host = MapDosPath(dos_path);
    if (host.Error != 0)
        return std::string(dos_path) + ": " + (host.Hint.empty() ? std::string(DosErrorText(host.Error)) : host.Hint);
    // Asked of the host again: the open's errno is long gone, and the DOS code says less.
    struct stat st {};
    if (stat(host.Path.c_str(), &st) != 0)
        return host.Path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return host.Path + ": not a regular file";
    const int fd = ::open(host.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return host.Path + ": " + std::strerror(errno);
    ::close(fd);
    return host.Path + ": " + std::string(DosErrorText(code));
}

std::string FileErrorDetail(int code, std::string_view dos_path, std::string_view hint)
{
    std::string detail(DosErrorText(code));
    detail += ": ";
    const bool drive = dos_path.size() >= 2 && dos_path[1] == ':';
    std::string where(hint);
    if (drive) {
        detail += dos_path;
        // The sysop mends the host's file: which one it is, when the drive is mapped.
        if (const HostPath host = MapDosPath(dos_path); host.Error == 0)
            where = where.empty() ? host.Path : host.Path + "; " + where;
    } else {
        // A host path is shown as the host writes it: "/" only, one at a time.
        for (char c : dos_path) {
            const char shown = c == '\\' ? '/' : c;
            if (shown == '/' && !detail.empty() && detail.back() == '/')
                continue;
            detail += shown;
        }
    }
    if (!where.empty())
        detail += " (" + where + ")";
    return detail;
}

bool InjectedFault()
{
    if (CurrentSystem() == nullptr)
        return false;
    FileFaults& faults = CurrentSystem()->Faults();
    ++faults.Operations;
    if (faults.FailAt == 0 || faults.Operations != faults.FailAt)
        return false;
    faults.Fired = true;
    return true;
}

int DosFile::FaultCode(bool writing)
{
    switch (CurrentSystem()->Faults().Kind) {
    case FaultKind::DiskFull: return writing ? dos::DiskWrite : dos::ReadFault;
    case FaultKind::NoAccess: return dos::AccessDenied;
    default: return writing ? dos::WriteFault : dos::ReadFault;
    }
}

DosFile::~DosFile() { CloseQuietly(); }

int DosFile::TryOpen(std::string_view dos_path, std::uint16_t record_size, int file_mode)
{
    CloseQuietly();
    dos_path_ = std::string(dos_path);
    record_size_ = record_size == 0 ? 1 : record_size;
    const int mode = file_mode < 0 ? (CurrentSystem() != nullptr ? CurrentSystem()->Proc().FileMode : 2) : file_mode;
    access_ = mode & 0x07;
    if (InjectedFault())
        return CurrentSystem()->Faults().Kind == FaultKind::NoAccess ? dos::AccessDenied : dos::ReadFault;
    // Without blocking (a FIFO in the way), and only regular files are taken, below.
    const int flags = (access_ == 0 ? O_RDONLY : access_ == 1 ? O_WRONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    // A path resolved before is used as it was; it is looked up again only when it no
    // longer opens (a folder renamed, a file of another letter case).
    std::string* cached = CurrentSystem() != nullptr ? CurrentSystem()->ResolvedPath(dos_path) : nullptr;
    if (cached != nullptr) {
        ++host_file_calls;
        const int fd = ::open(cached->c_str(), flags);
        if (fd >= 0) {
            fd_ = fd;  // the file was a regular one when it was resolved
            return 0;
        }
        CurrentSystem()->ForgetResolvedPath(dos_path);
    }
    const HostPath host = MapDosPath(dos_path);
    if (host.Error != 0)
        return host.Error;
    ++host_file_calls;
    const int fd = ::open(host.Path.c_str(), flags);
    if (fd < 0) {
        int code = DosErrorFromErrno(errno);
        if (code == dos::FileNotFound) {
            // DOS tells a missing folder from a missing file.
            const std::size_t slash = host.Path.rfind('/');
            if (slash != std::string::npos && slash > 0) {
                struct stat st {};
                if (stat(host.Path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                    code = dos::PathNotFound;
            }
        }
        return code;
    }
    struct stat st {};
    ++host_file_calls;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return dos::AccessDenied;
    }
    fd_ = fd;
    if (CurrentSystem() != nullptr)
        CurrentSystem()->RememberResolvedPath(dos_path, host.Path);
    return 0;
}

void DosFile::Open(std::string_view dos_path, std::uint16_t record_size, int file_mode, std::string_view context)
{
    const int code = TryOpen(dos_path, record_size, file_mode);
    if (code != 0) {
        // Where the file was looked for tells only when it was not found; a file found but
        // not writable (a read-only mount) or not readable is named as it is.
        const bool missing = code == FileNotFound || code == PathNotFound;
        std::string hint(missing ? context : std::string_view());
        if (hint.empty())
            hint = MapDosPath(dos_path).Hint;
        RunError(code, FileErrorDetail(code, dos_path, hint));
    }
}

void DosFile::Fail(int code)
{
    const std::string name = dos_path_;
    CloseQuietly();
    RunError(code, FileErrorDetail(code, name));
}

std::size_t DosFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into)
{
    std::size_t done = 0;
    while (done < into.size()) {
        ++host_file_calls;
        const ssize_t n = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(dos::ReadFault);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void DosFile::BeginTransfer(bool writing)
{
    if (fd_ < 0)
        Fail(dos::FileNotOpen);
    if (writing && access_ == 0)
        Fail(dos::AccessDenied);
    if (!writing && access_ == 1)
        Fail(dos::NotOpenForInput);
    if (InjectedFault())
        Fail(FaultCode(writing));
}

void DosFile::ReadRecord(std::uint32_t record, std::span<std::uint8_t> into)
{
    BeginTransfer(false);
    if (ReadAt(static_cast<std::uint64_t>(record) * record_size_, into) < into.size())
        Fail(dos::DiskRead);
}

void DosFile::WriteRecord(std::uint32_t record, std::span<const std::uint8_t> from)
{
    BeginTransfer(true);
    const off_t offset = static_cast<off_t>(record) * record_size_;
    std::size_t done = 0;
    while (done < from.size()) {
        ++host_file_calls;
        const ssize_t n = ::pwrite(fd_, from.data() + done, from.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && static_cast<std::size_t>(n) == from.size() - done)
            return;
        const int error = n < 0 ? errno : ENOSPC;
        if (n > 0)
            done += static_cast<std::size_t>(n);
        // A short write that grew the file (an append on a full disk): the file ends where
        // the torn record began, so it holds the old records only.
        if (done > 0) {
            struct stat st {};
            ++host_file_calls;
            if (fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == static_cast<std::uint64_t>(offset) + done)
                CutBack(static_cast<std::uint64_t>(offset));
        }
        Fail(n < 0 ? DosErrorFromErrno(error) : dos::DiskWrite);
    }
}

std::uint32_t DosFile::ReadRecords(std::uint32_t first, std::span<std::uint8_t> into)
{
    BeginTransfer(false);
    return static_cast<std::uint32_t>(ReadAt(static_cast<std::uint64_t>(first) * record_size_, into) / record_size_);
}

bool DosFile::LockBytes(std::uint64_t start, std::uint64_t length)
{
    if (fd_ < 0)
        Fail(dos::FileNotOpen);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    ++host_file_calls;
    if (fcntl(fd_, F_OFD_SETLK, &lock) == 0)
        return true;
    // A file system without locks: the file is used as before.
    return errno != EAGAIN && errno != EACCES;
}

void DosFile::UnlockRecords(std::uint32_t first, std::uint32_t count)
{
    if (fd_ < 0)
        return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(RecordStart(first));
    lock.l_len = static_cast<off_t>(RecordStart(count));
    ++host_file_calls;
    (void)fcntl(fd_, F_OFD_SETLK, &lock);
}

std::uint64_t DosFile::SizeBytes()
{
    if (fd_ < 0)
        Fail(dos::FileNotOpen);
    if (InjectedFault())
        Fail(FaultCode(false));
    struct stat st {};
    ++host_file_calls;
    if (fstat(fd_, &st) != 0)
        Fail(dos::ReadFault);
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint32_t DosFile::RecordCount() { return static_cast<std::uint32_t>(SizeBytes() / record_size_); }

void DosFile::ZeroFillTo(std::uint32_t record)
{
    const std::uint64_t target = static_cast<std::uint64_t>(record) * record_size_;
    const std::uint64_t old_size = SizeBytes();
    std::uint64_t size = old_size;
    if (size >= target)
        return;
    const std::vector<std::uint8_t> zeros(4096, 0);
    while (size < target) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), target - size));
        ++host_file_calls;
        const ssize_t n = ::pwrite(fd_, zeros.data(), chunk, static_cast<off_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            CutBack(old_size);
            Fail(dos::DiskWrite);
        }
        size += static_cast<std::uint64_t>(n);
    }
}

void DosFile::CutBack(std::uint64_t size)
{
    ++host_file_calls;
    (void)!ftruncate(fd_, static_cast<off_t>(size));
}

void DosFile::Close()
{
    if (fd_ < 0)
        return;
    if (InjectedFault())
        Fail(FaultCode(true));
    CloseQuietly();
}

void DosFile::CloseQuietly()
{
    if (fd_ >= 0) {
        ++host_file_calls;
        ::close(fd_);
        fd_ = -1;
    }
}

std::uint64_t HostFileCalls() { return host_file_calls; }

}  // namespace dos
