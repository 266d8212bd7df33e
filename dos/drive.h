// The host's files as DOS reaches them. DOS's file services (DosFile, DosTextFile,
// MapDosPath) never call the host themselves: they ask the drive of their run, which
// opens files by host path, reads and writes them at an offset, locks byte ranges, and
// looks at and lists paths, each answered in DOS's own terms (a DOS error code and, for
// a sysop's message, the host's own words).
//
// How to use it: the machine's DOS holds the drive (`dos::System::Files()`, given with a
// `DriveScope`). The program gives the Linux drive (host/linux_drive.h) in main; a test's
// fixture gives it too, and a test may bind a drive of its own over it for the scope's
// life (one that fails a chosen call). Code above dos/ that needs a file of its own
// opens it through `dos::CurrentSystem()->Files()` with the host path of
// `dos::MapDosPath`, and so stays apart from the host as dos/ is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dos {

enum class Access { Read, Write, ReadWrite };

// What a path is on the host. `None`: the host gave no entry (it does not exist, or it
// could not be looked at); `Other`: a device, a FIFO, a socket.
enum class EntryKind { None, File, Folder, Other };

struct Entry {
    EntryKind Kind = EntryKind::None;
    std::string Reason;  // for None: the host's words ("No such file or directory")
};

// One read or write: the bytes moved, or the DOS error of a call that failed (Done 0).
struct Transfer {
    std::size_t Done = 0;
    int Error = 0;
};

enum class LockResult {
    Locked,
    HeldElsewhere,  // another program holds some of the bytes
    NotSupported,   // a file system without record locks
};

// An open file of a drive; destroying it closes the file, and its locks go with it.
class DriveFile {
public:
    DriveFile() = default;
    virtual ~DriveFile() = default;
    DriveFile(const DriveFile&) = delete;
    DriveFile& operator=(const DriveFile&) = delete;
    DriveFile(DriveFile&&) = delete;
    DriveFile& operator=(DriveFile&&) = delete;

    // One read at `offset`: fewer bytes than asked at the end of the file, none past it.
    virtual Transfer ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    // One write at `offset`; fewer bytes than asked when the disk filled up.
    virtual Transfer WriteAt(std::uint64_t offset, std::span<const std::uint8_t> from) = 0;
    // The size in bytes; nothing when the host could not say.
    virtual std::optional<std::uint64_t> Size() = 0;
    // The size in bytes while `host_path` still names this open file (the same file of
    // the same device, however it was written or grown in place); nothing when a rename
    // put another file in its place, the path names none, or the host cannot say: then
    // the path is to be opened again. One look at the open file answers while its status
    // is as it was when the path was last seen naming it; the path itself is looked at
    // only after a change (a write, a rename, a link).
    virtual std::optional<std::uint64_t> SizeWhileAt(const std::string& host_path) = 0;
    // A regular file: not a folder, a device or a FIFO.
    virtual bool IsRegular() = 0;
    // A write lock on bytes [start, start + length) (length 0: to the end and past it),
    // of this open file only (another open of the same file conflicts), never waited for.
    virtual LockResult TryLock(std::uint64_t start, std::uint64_t length) = 0;
    virtual void Unlock(std::uint64_t start, std::uint64_t length) = 0;
    // The file cut back to `size` bytes; false when the host refused.
    virtual bool Truncate(std::uint64_t size) = 0;
};

struct Opened {
    std::unique_ptr<DriveFile> File;
    int Error = 0;       // the DOS error when there is no file
    std::string Reason;  // and the host's words for it
};

class Drive {
public:
    Drive() = default;
    virtual ~Drive() = default;
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;
    Drive(Drive&&) = delete;
    Drive& operator=(Drive&&) = delete;

    // An existing file, opened without waiting (a FIFO in the way does not hold the
    // program); nothing is created.
    virtual Opened Open(const std::string& host_path, Access access) = 0;
    // The path's entry; `follow` looks through a symbolic link, else at the link itself.
    virtual Entry Look(const std::string& host_path, bool follow) = 0;
    // Each name in a folder, in the host's order, until `each` gives false (so that a
    // folder of many files is never held whole); false when the folder cannot be read.
    virtual bool List(const std::string& folder, const std::function<bool(std::string_view)>& each) = 0;
    // How many host calls the drive has made, for the benchmarks.
    virtual std::uint64_t Calls() const = 0;
    // The network file system the path is on ("NFS", "CIFS", "SMB2"), or empty for a local
    // one (or one the host could not say): there the locks of DOS nodes on other machines
    // may not be seen.
    virtual std::string NetworkFileSystem(const std::string& host_path)
    {
        (void)host_path;
        return {};
    }
};

}  // namespace dos
