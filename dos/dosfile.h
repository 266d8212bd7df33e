// DOS file services on the run's drive (dos/drive.h): DOS paths (drive letters, "\", any
// letter case) mapped to host paths, record files with DOS open modes, and DOS error codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/drive.h"

namespace dos {

// DOS error codes and Pascal run-time I/O error numbers; each is also the exit code
// of the run-time error it raises.
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidHandle = 6;
inline constexpr int WriteProtected = 19;
inline constexpr int WriteFault = 29;
inline constexpr int ReadFault = 30;
inline constexpr int SharingViolation = 32;
inline constexpr int LockViolation = 33;
inline constexpr int DiskRead = 100;       // a record could not be read whole
inline constexpr int DiskWrite = 101;      // a record could not be written whole
inline constexpr int FileNotOpen = 103;
inline constexpr int NotOpenForInput = 104;

// The DOS open mode of a file that is only read: read access, deny-none sharing.
inline constexpr int ReadDenyNone = 0x40;

// The DOS text of an error number, for messages.
std::string_view DosErrorText(int code);

struct HostPath {
    std::string Path;   // the host path, each existing component in its real letter case
    int Error = 0;      // a DOS error when the path cannot be mapped at all
    std::string Hint;   // what to do about it, for the message
};

// A DOS path names its drive ("C:\BBS\NODE1": a letter in either case and a colon); any
// other is a host path.
bool IsDosPath(std::string_view path);
// Map a DOS path to the host. "C:\RA\USERS.BBS" becomes $VORNEX_DRIVE_C/RA/USERS.BBS;
// a path without a drive letter is a host path with "\" read as "/". Each component is
// matched without regard to letter case.
HostPath MapDosPath(std::string_view dos_path);

// The message of a failed operation on a path: "file not found: C:\RA\config.ra
// (/srv/bbs/RA/CONFIG.RA)"; a DOS path also names the host file it maps to.
std::string FileErrorDetail(int code, std::string_view dos_path, std::string_view hint = {});

// A file of fixed-size records, opened with the DOS open mode of the process (FileMode)
// or one given. The checked operations end the program with a run-time error on failure.
class DosFile {
public:
    DosFile() = default;
    ~DosFile();
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // Open an existing file; returns 0 or the DOS error code, and ends nothing.
    int TryOpen(std::string_view dos_path, std::uint16_t record_size, int file_mode = -1);
    // Open an existing file or end the program with the error; `context` (where it was looked
    // for) is added to the message of a file not found; otherwise the message names the path
    // and its hint.
    void Open(std::string_view dos_path, std::uint16_t record_size, int file_mode = -1, std::string_view context = {});
    bool IsOpen() const { return file_ != nullptr; }

    // Whole records only: a short read raises 100, a short write 101. A write past the
    // end is one write; when it comes back short the file is cut back to its old length,
    // so the file holds either the old records or the whole new one.
    void ReadRecord(std::uint32_t record, std::span<std::uint8_t> into);
    void WriteRecord(std::uint32_t record, std::span<const std::uint8_t> from);
    // As many whole records from `first` as fit into `into` and the file holds, in one
    // read; gives their count.
    std::uint32_t ReadRecords(std::uint32_t first, std::span<std::uint8_t> into);
    // The same in one read of the host file, which a short count ends: a regular file's
    // read comes back short only at its end, so a small file read into a large buffer
    // costs no size and no second read.
    std::uint32_t ReadRecordsAtOnce(std::uint32_t first, std::span<std::uint8_t> into);
    // Records [first, first + count) locked now with an open-file-description lock for
    // writing, held until they are unlocked or the file is closed; false when another
    // program holds any of their bytes (an OFD or a classic POSIX lock). It never waits:
    // the caller retries in its own event wait.
    bool TryLockRecords(std::uint32_t first, std::uint32_t count) { return LockBytes(RecordStart(first), RecordStart(count)); }
    void UnlockRecords(std::uint32_t first, std::uint32_t count);
    // The size in bytes and in whole records.
    std::uint64_t SizeBytes();
    std::uint32_t RecordCount();
    // The whole records of the file, when the path it was opened by still names it (the
    // drive's SizeWhileAt); nothing when that path names another file by now or none, or
    // the host cannot say, and the path is to be opened again.
    std::optional<std::uint32_t> RecordCountWhileAtPath();
    // Write zero bytes from the end of the file up to the start of `record`.
    void ZeroFillTo(std::uint32_t record);
    // A checked close: a failure ends the program. The destructor closes quietly.
    void Close();

    const std::string& Name() const { return dos_path_; }

private:
    std::uint64_t RecordStart(std::uint32_t record) const { return static_cast<std::uint64_t>(record) * record_size_; }
    [[noreturn]] void Fail(int code);
    bool LockBytes(std::uint64_t start, std::uint64_t length);
    void CloseQuietly();
    void CutBack(std::uint64_t size);
    // Bytes from `offset` until `into` is full or the file ends; a read error ends the program.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into);
    // The DOS error an injected fault of this operation gives.
    static int FaultCode(bool writing);
    // A record read or write may start: the file is open for it (else the DOS error ends the
    // program), and no injected fault stops it.
    void BeginTransfer(bool writing);

    std::unique_ptr<DriveFile> file_;
    std::uint16_t record_size_ = 128;
    int access_ = 2;
    std::string dos_path_;
    std::string host_path_;  // where the open found it
};

// The DOS path names a plain file (not a folder, a device or nothing).
bool IsPlainFile(std::string_view dos_path);
// Why an open of `dos_path` failed with `code`, for a sysop: the host path and the host's
// reason ("/srv/bbs/node1/DOOR.SYS: No such file or directory"), or the DOS path and what
// to do when it maps to no host path.
std::string OpenFailureText(std::string_view dos_path, int code);

// Fault injection for tests: the k-th file operation (open, read, write, size, close) of the
// machine fails with the chosen kind of error and does nothing else.
enum class FaultKind { DiskFull, IoError, NoAccess };
struct FileFaults {
    std::uint64_t Operations = 0;  // counted from the plan's start
    std::uint64_t FailAt = 0;      // 0: never
    FaultKind Kind = FaultKind::IoError;
    bool Fired = false;
};
// True when this operation is the one to fail.
bool InjectedFault();

// How many host calls the run's drive has made (open, read, write, stat, lock, close and
// the lookups of path components), for the benchmarks.
std::uint64_t HostFileCalls();

}  // namespace dos
