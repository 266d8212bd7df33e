/*
 * Turns DOS paths into host paths and runs fixed-size record files on the run's drive. A name goes
 * through MapDosPath to a host path, which TryOpen opens and then has the current system remember,
 * so later opens of the same name can skip the folder searches. After that a DosFile keeps the
 * open file, its record size and its access mode, and each operation turns record numbers into
 * byte offsets from them. The checked operations consult the shared fault counter where it applies
 * and end in Fail, which closes the file before raising the run-time error.
 */
#include "dos/dosfile.h"

#include <algorithm>
#include <vector>

#include "dos/drive.h"
#include "dos/system.h"
#include "text/text.h"

namespace dos {

// Takes both DOS error codes and the run-time I/O numbers from 100 up. An unlisted number gives
// the general text, so a message never ends up without a reason. The views point at literals and
// stay valid for the whole run.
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

namespace {

std::string Join(const std::string& dir, const std::string& name)
{
    // An empty folder means a relative path that has just begun; adding "/" here would turn it
    // into an absolute one.
    if (dir.empty())
        return name;
    // Only one separator is wanted when the folder is the host root: "/" and "srv" give "/srv",
    // not "//srv".
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// The entry of `dir` named `name` in any letter case; the exact name wins.
std::string MatchComponent(Drive& drive, const std::string& dir, std::string_view name)
{
    // Looked at without following links, so a link with the exact name counts even when its target
    // is missing. This one look also spares listing the folder in the common case.
    if (drive.Look(Join(dir, std::string(name)), false).Kind != EntryKind::None)
        return std::string(name);
    // Stays as asked for when nothing matches or the folder cannot be listed; the later open then
    // reports the missing name as the caller wrote it.
    std::string found(name);
    (void)drive.List(dir.empty() ? "." : dir, [&found, name](std::string_view entry) {
        if (!text::SameLetters(entry, name))
            return true;
        found = std::string(entry);
        // Giving false ends the listing at the first match, so among names that differ only in
        // letter case the host's order decides.
        return false;
    });
    return found;
}

// A text of the host's words for a failure, or of DOS's when the host gave none.
std::string ReasonText(const std::string& reason, int code) { return reason.empty() ? std::string(DosErrorText(code)) : reason; }

// Expects the mode already masked to its low three bits: 0 reads, 1 writes, and any other value
// asks for both.
Access AccessOf(int access) { return access == 0 ? Access::Read : access == 1 ? Access::Write : Access::ReadWrite; }


}  // namespace

bool IsDosPath(std::string_view path)
{
    const char letter = text::UpperLetter(path.empty() ? '\0' : path[0]);
    return path.size() >= 2 && path[1] == ':' && letter >= 'A' && letter <= 'Z';
}

// Works in three steps: choose the root, settle ".." for drive paths, then match each component
// against the disk. With VORNEX_DRIVE_C=/srv/bbs, "C:\RA\..\USERS.BBS" becomes "RA/../USERS.BBS",
// then "USERS.BBS", and gives /srv/bbs/users.bbs if that is the name on disk. Components that do
// not exist are kept as written, so a result without an Error does not mean the file is there.
HostPath MapDosPath(std::string_view dos_path)
{
    HostPath result;
    std::string rest(dos_path);
    std::string root;
    if (IsDosPath(rest)) {
        const char letter = text::UpperLetter(rest[0]);
        const std::string variable = std::string("VORNEX_DRIVE_") + letter;
        // No bound system is treated like an unset variable: the drive counts as unmapped.
        root = CurrentSystem() != nullptr ? CurrentSystem()->Proc().GetEnv(variable) : std::string();
        if (root.empty()) {
            result.Error = dos::PathNotFound;
            result.Hint = std::string("drive ") + letter + ": is not mapped; set " + variable + " to its folder";
            return result;
        }
        rest.erase(0, 2);
        // With the separators gone, "C:RA" and "C:\RA" name the same place; there is no current
        // folder per drive.
        while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
            rest.erase(0, 1);
        // A root of "/" alone keeps its slash, since removing it would make the path relative.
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
                // A ".." with nothing left to drop is ignored, which is what holds the path at the
                // drive's root.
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
    // The bound includes rest.size() so that the last component is handled; end + 1 then passes it
    // and ends the loop. An empty rest makes one pass with an empty component, which is skipped.
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string_view component(rest.data() + start, end - start);
        if (!component.empty()) {
            // Only host paths still have these here; they go through unmatched, and ".." keeps its
            // host meaning.
            if (component == "." || component == "..")
                path = Join(path, std::string(component));
            else
                path = Join(path, MatchComponent(RunFiles(), path, component));
        }
        start = end + 1;
    }
    if (path.empty())
        path = ".";
    result.Path = path;
    return result;
}

// Follows symbolic links, so a link to a regular file counts; an unmapped drive gives false.
bool IsPlainFile(std::string_view dos_path)
{
    const HostPath host = MapDosPath(dos_path);
    return host.Error == 0 && RunFiles().Look(host.Path, true).Kind == EntryKind::File;
}

// Tries the causes from the outside in: the mapping, the entry, its kind, then a fresh open for
// reading. The text of `code` is used only when all of these succeed now, as when a file can be
// read but was refused for writing.
std::string OpenFailureText(std::string_view dos_path, int code)
{
    const HostPath host = MapDosPath(dos_path);
    if (host.Error != 0)
        return std::string(dos_path) + ": " + (host.Hint.empty() ? std::string(DosErrorText(host.Error)) : host.Hint);
    // Asked of the host again: the open's own reason is long gone, and the DOS code says less.
    Drive& drive = RunFiles();
    const Entry entry = drive.Look(host.Path, true);
    if (entry.Kind == EntryKind::None)
        return host.Path + ": " + ReasonText(entry.Reason, dos::FileNotFound);
    if (entry.Kind != EntryKind::File)
        return host.Path + ": not a regular file";
    if (const Opened opened = drive.Open(host.Path, Access::Read); !opened.File)
        return host.Path + ": " + ReasonText(opened.Reason, opened.Error);
    return host.Path + ": " + std::string(DosErrorText(code));
}

// For a drive path the brackets hold the host path, then the hint: "host path; hint". A host path
// is already shown in the message, so there the brackets hold the hint alone, and they are left
// out when there is nothing to put in them.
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
            // Drops a separator that follows another, so "/srv\\bbs" is shown as "/srv/bbs".
            if (shown == '/' && !detail.empty() && detail.back() == '/')
                continue;
            detail += shown;
        }
    }
    if (!where.empty())
        detail += " (" + where + ")";
    return detail;
}

// Each call counts as one operation, so a checked operation must call it exactly once or the
// numbering of a fault plan shifts. With FailAt 3 the first two calls pass, the third fails, and
// later ones pass again because the count has moved on.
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

// Uses the current system without a check, so call it only after InjectedFault gave true, which
// needs a bound system.
int DosFile::FaultCode(bool writing)
{
    switch (CurrentSystem()->Faults().Kind) {
    case FaultKind::DiskFull: return writing ? dos::DiskWrite : dos::ReadFault;
    case FaultKind::NoAccess: return dos::AccessDenied;
    default: return writing ? dos::WriteFault : dos::ReadFault;
    }
}

DosFile::~DosFile() { CloseQuietly(); }

// Closes the file held before, even if the new open then fails. The name, record size and access
// mode are stored before anything can fail, so Name() gives the path last tried.
int DosFile::TryOpen(std::string_view dos_path, std::uint16_t record_size, int file_mode)
{
    CloseQuietly();
    dos_path_ = std::string(dos_path);
    // Record counts divide by this size, so 0 is taken as 1.
    record_size_ = record_size == 0 ? 1 : record_size;
    Drive& drive = RunFiles();  // a DOS and its drive are bound from here on
    // The low three bits are the access, the higher ones the sharing mode: 0x42 gives 2, read and
    // write, and ReadDenyNone (0x40) gives 0, read only.
    access_ = (file_mode < 0 ? CurrentSystem()->Proc().FileMode : file_mode) & 0x07;
    if (InjectedFault())
        return CurrentSystem()->Faults().Kind == FaultKind::NoAccess ? dos::AccessDenied : dos::ReadFault;
    // A path resolved before is used as it was; it is looked up again only when it no
    // longer opens (a folder renamed, a file of another letter case).
    if (const std::string* cached = CurrentSystem()->ResolvedPath(dos_path); cached != nullptr) {
        if (Opened opened = drive.Open(*cached, AccessOf(access_)); opened.File) {
            file_ = std::move(opened.File);  // the file was a regular one when it was resolved
            host_path_ = *cached;
            return 0;
        }
        CurrentSystem()->ForgetResolvedPath(dos_path);
    }
    const HostPath host = MapDosPath(dos_path);
    if (host.Error != 0)
        return host.Error;
    Opened opened = drive.Open(host.Path, AccessOf(access_));
    if (!opened.File) {
        // DOS tells a missing folder from a missing file.
        const std::size_t slash = host.Path.rfind('/');
        // A slash at position 0 is left out because the parent is then the host root, and cutting
        // there would leave an empty path to look at.
        if (opened.Error == dos::FileNotFound && slash != std::string::npos && slash > 0 &&
            drive.Look(host.Path.substr(0, slash), true).Kind != EntryKind::Folder)
            return dos::PathNotFound;
        return opened.Error;
    }
    // Only regular files are taken: a FIFO or a device is no record file.
    if (!opened.File->IsRegular())
        return dos::AccessDenied;
    // Members are set and the path remembered only after the regular-file check; the cached branch
    // above relies on that and does not check again.
    file_ = std::move(opened.File);
    host_path_ = host.Path;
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
        // Without a usable context the mapping is asked again, for its advice on a drive that is
        // not mapped.
        if (hint.empty())
            hint = MapDosPath(dos_path).Hint;
        RunError(code, FileErrorDetail(code, dos_path, hint));
    }
}

// The file is closed first, so its locks are released before the error is raised. It does not
// return, which lets callers go on without an else after a failed check.
void DosFile::Fail(int code)
{
    const std::string name = dos_path_;
    CloseQuietly();
    RunError(code, FileErrorDetail(code, name));
}

// Repeats the drive's read because one call may move fewer bytes than asked; only a read of 0
// bytes counts as the end of the file. An empty span makes no call and gives 0.
std::size_t DosFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into)
{
    std::size_t done = 0;
    while (done < into.size()) {
        const Transfer read = file_->ReadAt(offset + done, into.subspan(done));
        if (read.Error != 0)
            Fail(dos::ReadFault);
        if (read.Done == 0)
            break;
        done += read.Done;
    }
    return done;
}

// Checks the open state and access before counting the operation, so a misuse reports its own
// error and takes no number in a fault plan.
void DosFile::BeginTransfer(bool writing)
{
    if (!file_)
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
    // The record number is widened before multiplying: record 40,000,000 of 128 bytes starts at
    // 5,120,000,000, past 32 bits. The length comes from the span, so the caller passes one
    // record's worth.
    if (ReadAt(static_cast<std::uint64_t>(record) * record_size_, into) < into.size())
        Fail(dos::DiskRead);
}

void DosFile::WriteRecord(std::uint32_t record, std::span<const std::uint8_t> from)
{
    BeginTransfer(true);
    const std::uint64_t offset = RecordStart(record);
    const Transfer written = file_->WriteAt(offset, from);
    if (written.Error == 0 && written.Done == from.size())
        return;
    // A short write that grew the file (an append on a full disk): the file ends where
    // the torn record began, so it holds the old records only.
    if (written.Done > 0) {
        // Equal sizes mean the torn bytes are the file's tail. With 128-byte records, 50 bytes of
        // record 10 end at 1280 + 50 = 1330; a file of that size is cut to 1280. A larger file was
        // being overwritten in the middle, and cutting it would lose the records after.
        if (const std::optional<std::uint64_t> size = file_->Size(); size && *size == offset + written.Done)
            CutBack(offset);
    }
    Fail(written.Error != 0 ? written.Error : dos::DiskWrite);
}

std::uint32_t DosFile::ReadRecords(std::uint32_t first, std::span<std::uint8_t> into)
{
    BeginTransfer(false);
    // Division drops a partial record at the end: 300 bytes of 128-byte records count as 2. Its
    // bytes are still in the buffer, so callers must go by the count.
    return static_cast<std::uint32_t>(ReadAt(static_cast<std::uint64_t>(first) * record_size_, into) / record_size_);
}

std::uint32_t DosFile::ReadRecordsAtOnce(std::uint32_t first, std::span<std::uint8_t> into)
{
    BeginTransfer(false);
    const Transfer read = file_->ReadAt(RecordStart(first), into);
    if (read.Error != 0)
        Fail(dos::ReadFault);
    return static_cast<std::uint32_t>(read.Done / record_size_);
}

// Only a lock held elsewhere gives false; NotSupported counts as success. A length of 0 reaches to
// the end of the file and beyond, so a record count of 0 does not mean "lock nothing".
bool DosFile::LockBytes(std::uint64_t start, std::uint64_t length)
{
    if (!file_)
        Fail(dos::FileNotOpen);
    // A file system without locks: the file is used as before.
    return file_->TryLock(start, length) != LockResult::HeldElsewhere;
}

// Does nothing on a closed file, whose locks went with it. The range is computed as in
// TryLockRecords, so pass the same first and count.
void DosFile::UnlockRecords(std::uint32_t first, std::uint32_t count)
{
    if (file_)
        file_->Unlock(RecordStart(first), RecordStart(count));
}

std::uint64_t DosFile::SizeBytes()
{
    if (!file_)
        Fail(dos::FileNotOpen);
    if (InjectedFault())
        Fail(FaultCode(false));
    const std::optional<std::uint64_t> size = file_->Size();
    if (!size)
        Fail(dos::ReadFault);
    return *size;
}

std::uint32_t DosFile::RecordCount() { return static_cast<std::uint32_t>(SizeBytes() / record_size_); }

// Asks about the host path found at open, not the DOS name, so no mapping is done. An empty result
// is not an error and leaves the file open.
std::optional<std::uint32_t> DosFile::RecordCountWhileAtPath()
{
    if (!file_)
        Fail(dos::FileNotOpen);
    if (InjectedFault())
        Fail(FaultCode(false));
    const std::optional<std::uint64_t> size = file_->SizeWhileAt(host_path_);
    if (!size)
        return std::nullopt;
    return static_cast<std::uint32_t>(*size / record_size_);
}

// Does nothing when the file already reaches the record. Otherwise it writes blocks of up to 4096
// zeros: from 1000 to 10,000 bytes takes 4096, 4096 and 808 when no write comes back short.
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
        const Transfer written = file_->WriteAt(size, std::span(zeros).first(chunk));
        if (written.Error != 0 || written.Done == 0) {
            // Takes back every block written so far, so a failed fill leaves the old length, not a
            // half-grown file.
            CutBack(old_size);
            Fail(dos::DiskWrite);
        }
        size += written.Done;
    }
}

// The result is dropped because callers are already about to report the failure that led here.
void DosFile::CutBack(std::uint64_t size) { (void)file_->Truncate(size); }

// Closing a file that is not open does nothing and is not counted as an operation.
void DosFile::Close()
{
    if (!file_)
        return;
    if (InjectedFault())
        Fail(FaultCode(true));
    CloseQuietly();
}

void DosFile::CloseQuietly() { file_.reset(); }

// Gives 0 when no system is bound or it has no drive, so it can be asked at any time.
std::uint64_t HostFileCalls() { return CurrentSystem() != nullptr && CurrentSystem()->HasFiles() ? CurrentSystem()->Files().Calls() : 0; }

}  // namespace dos
