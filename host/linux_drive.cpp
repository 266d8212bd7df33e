#include "host/linux_drive.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "dos/dosfile.h"

namespace host {

int DosErrorOfErrno(int error_number)
{
    switch (error_number) {
    case ENOENT: return dos::FileNotFound;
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

class LinuxFile final : public dos::DriveFile {
public:
    LinuxFile(int fd, std::shared_ptr<std::uint64_t> calls) : fd_(fd), calls_(std::move(calls)) {}
    ~LinuxFile() override
    {
        ++*calls_;
        ::close(fd_);
    }
    LinuxFile(const LinuxFile&) = delete;
    LinuxFile& operator=(const LinuxFile&) = delete;
    LinuxFile(LinuxFile&&) = delete;
    LinuxFile& operator=(LinuxFile&&) = delete;

    dos::Transfer ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override
    {
        return Retried([&] { return ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset)); });
    }

    dos::Transfer WriteAt(std::uint64_t offset, std::span<const std::uint8_t> from) override
    {
        return Retried([&] { return ::pwrite(fd_, from.data(), from.size(), static_cast<off_t>(offset)); });
    }

    std::optional<std::uint64_t> Size() override
    {
        struct stat st {};
        ++*calls_;
        if (fstat(fd_, &st) != 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::optional<std::uint64_t> SizeWhileAt(const std::string& host_path) override
    {
        struct stat st {};
        ++*calls_;
        // No name left: removed, or another file renamed over it.
        if (fstat(fd_, &st) != 0 || st.st_nlink == 0)
            return std::nullopt;
        if (!Unchanged(st)) {
            struct stat named {};
            ++*calls_;
            if (stat(host_path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
                return std::nullopt;
            Settle(st);
        }
        return static_cast<std::uint64_t>(st.st_size);
    }

    bool IsRegular() override
    {
        struct stat st {};
        ++*calls_;
        return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }

    dos::LockResult TryLock(std::uint64_t start, std::uint64_t length) override
    {
        struct flock lock = Range(F_WRLCK, start, length);
        ++*calls_;
        if (fcntl(fd_, F_OFD_SETLK, &lock) == 0)
            return dos::LockResult::Locked;
        return errno == EAGAIN || errno == EACCES ? dos::LockResult::HeldElsewhere : dos::LockResult::NotSupported;
    }

    void Unlock(std::uint64_t start, std::uint64_t length) override
    {
        struct flock lock = Range(F_UNLCK, start, length);
        ++*calls_;
        (void)fcntl(fd_, F_OFD_SETLK, &lock);
    }

    bool Truncate(std::uint64_t size) override
    {
        ++*calls_;
        return ftruncate(fd_, static_cast<off_t>(size)) == 0;
    }

private:
    // One transfer, made again while a signal interrupts it.
    template <typename Call>
    dos::Transfer Retried(const Call& call)
    {
        for (;;) {
            ++*calls_;
            const ssize_t n = call();
            if (n >= 0)
                return {static_cast<std::size_t>(n), 0};
            if (errno != EINTR)
                return {0, DosErrorOfErrno(errno)};
        }
    }

    static struct flock Range(short type, std::uint64_t start, std::uint64_t length)
    {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(start);
        lock.l_len = static_cast<off_t>(length);
        return lock;
    }

    // A rename of the file, or a link to it, sets its status time as a write does, so
    // while that time is the one it had when the path was seen naming the file, the path
    // still does. Linux keeps that time to a clock tick, and some file systems to a second
    // or two: a time within two seconds of now may be shared by a change still to come,
    // so it is not taken as settled, and the path is looked at again the next time.
    bool Unchanged(const struct stat& st) const
    {
        return settled_ && settled_->tv_sec == st.st_ctim.tv_sec && settled_->tv_nsec == st.st_ctim.tv_nsec;
    }
    void Settle(const struct stat& st)
    {
        struct timespec now {};
        const bool old = clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec - st.st_ctim.tv_sec > 2;
        settled_ = old ? std::optional<struct timespec>(st.st_ctim) : std::nullopt;
    }

    int fd_;
    std::shared_ptr<std::uint64_t> calls_;
    std::optional<struct timespec> settled_;  // the status time the path was last seen with
};

int OpenFlags(dos::Access access)
{
    switch (access) {
    case dos::Access::Read: return O_RDONLY;
    case dos::Access::Write: return O_WRONLY;
    case dos::Access::ReadWrite: break;
    }
    return O_RDWR;
}

}  // namespace

dos::Opened LinuxDrive::Open(const std::string& host_path, dos::Access access)
{
    ++*calls_;
    // Without blocking: a FIFO in the way must not hold the program.
    const int fd = ::open(host_path.c_str(), OpenFlags(access) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        return {nullptr, DosErrorOfErrno(error), std::strerror(error)};
    }
    return {std::make_unique<LinuxFile>(fd, calls_), 0, {}};
}

dos::Entry LinuxDrive::Look(const std::string& host_path, bool follow)
{
    struct stat st {};
    ++*calls_;
    if ((follow ? stat(host_path.c_str(), &st) : lstat(host_path.c_str(), &st)) != 0)
        return {dos::EntryKind::None, std::strerror(errno)};
    if (S_ISREG(st.st_mode))
        return {dos::EntryKind::File, {}};
    return {S_ISDIR(st.st_mode) ? dos::EntryKind::Folder : dos::EntryKind::Other, {}};
}

bool LinuxDrive::List(const std::string& folder, const std::function<bool(std::string_view)>& each)
{
    ++*calls_;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return false;
    while (const dirent* entry = readdir(d)) {
        if (!each(entry->d_name))
            break;
    }
    closedir(d);
    return true;
}

std::string LinuxDrive::NetworkFileSystem(const std::string& host_path)
{
    // statfs's f_type of the network file systems (linux/magic.h; older headers lack SMB2's).
    constexpr auto kNfs = 0x6969, kSmb = 0x517B;
    constexpr auto kCifs = static_cast<long>(0xFF534D42u), kSmb2 = static_cast<long>(0xFE534D42u);
    struct statfs fs {};
    ++*calls_;
    if (::statfs(host_path.c_str(), &fs) != 0)
        return {};
    switch (static_cast<long>(fs.f_type)) {
    case kNfs: return "NFS";
    case kCifs: return "CIFS";
    case kSmb2: return "SMB2";
    case kSmb: return "SMB";
    default: return {};
    }
}

}  // namespace host
