#include "users/board_files.h"

#include <span>
#include <string_view>

#include "dos/dosfile.h"
#include "users/records.h"

namespace users {

namespace {

// The note of a file left unread.
std::string Unread(std::string_view path, std::string_view why) { return std::string(path) + ": " + std::string(why) + "; left unread"; }

// The file `name` of the system folder opened for reading; false when there is none (not a
// fault here) or, with its note, when it cannot be opened.
bool OpenBoardFile(dos::DosFile& file, const std::string& path, std::uint16_t record_size, std::vector<std::string>& notes)
{
    const int error = file.TryOpen(path, record_size, dos::ReadDenyNone);  // the BBS's file: only read
    if (error == 0)
        return true;
    if (error == dos::FileNotFound || error == dos::PathNotFound)
        return false;
    // The open takes regular files only: a FIFO or a folder is refused as access denied.
    const bool irregular = error == dos::AccessDenied && !dos::IsPlainFile(path);
    notes.push_back(Unread(path, irregular ? "not a regular file" : dos::DosErrorText(error)));
    return false;
}

std::string SizeNote(std::uint64_t size, std::string_view wanted)
{
    return std::to_string(size) + " bytes, not " + std::string(wanted);
}

// A file of exactly one record: the record, or nothing (and a note) when its size is
// another or it could not be read whole.
template <typename Record>
std::optional<Record> ReadSingle(const std::string& path, std::vector<std::string>& notes)
{
    dos::DosFile file;
    if (!OpenBoardFile(file, path, sizeof(Record), notes))
        return std::nullopt;
    Record record{};
    const std::uint64_t size = file.SizeBytes();
    // A file that grew or shrank between the size and the read is torn: read at once, and
    // whole or not at all.
    const bool whole = size == sizeof(Record) && file.ReadRecordsAtOnce(0, BytesOf(record)) == 1;
    file.Close();
    if (!whole) {
        notes.push_back(Unread(path, SizeNote(size, std::to_string(sizeof(Record)))));
        return std::nullopt;
    }
    return record;
}

std::optional<LastCalls> ReadLastCalls(const std::string& path, std::vector<std::string>& notes)
{
    dos::DosFile file;
    if (!OpenBoardFile(file, path, sizeof(LastCallRecord), notes))
        return std::nullopt;
    const std::uint64_t size = file.SizeBytes();
    if (size % sizeof(LastCallRecord) != 0 || size / sizeof(LastCallRecord) > UINT32_MAX) {
        file.Close();
        notes.push_back(Unread(path, SizeNote(size, "a multiple of " + std::to_string(sizeof(LastCallRecord)))));
        return std::nullopt;
    }
    LastCalls calls;
    calls.Count = static_cast<std::uint32_t>(size / sizeof(LastCallRecord));
    // Only the last records are read: the file's length never sets what is held.
    const std::uint32_t first = calls.Count > kLastCallsKept ? calls.Count - kLastCallsKept : 0;
    calls.Latest.resize(calls.Count - first);
    const std::uint32_t got =
        file.ReadRecordsAtOnce(first, std::span(reinterpret_cast<std::uint8_t*>(calls.Latest.data()), calls.Latest.size() * sizeof(LastCallRecord)));
    file.Close();
    calls.Latest.resize(got);  // a file cut since its size was taken: what was there
    return calls;
}

// Each damaged text of `what`, one line each.
void NoteDamage(std::vector<std::string>& lines, const std::string& what, const std::vector<std::string>& damage)
{
    for (const std::string& text : damage)
        lines.push_back(std::string(what).append(" is damaged (").append(text).append(")"));
}

void NoteDamage(BoardFiles& files, const std::string& system_dir)
{
    if (files.SysInfo) {
        std::vector<std::string> damage;
        AddDamage(damage, "LastCaller", files.SysInfo->LastCaller);
        NoteDamage(files.Damage, system_dir + "SYSINFO.BBS", damage);
    }
    if (files.Calls) {
        const std::uint32_t count = files.Calls->Count;
        const std::uint32_t first = count > kLastCallsKept ? count - kLastCallsKept : 0;  // as they were read
        for (std::size_t i = 0; i < files.Calls->Latest.size(); ++i) {
            const LastCallRecord& c = files.Calls->Latest[i];
            std::vector<std::string> damage;
            AddDamage(damage, "Name", c.Name);
            AddDamage(damage, "Handle", c.Handle);
            AddDamage(damage, "City", c.City);
            AddDamage(damage, "LogOn", c.LogOn);
            AddDamage(damage, "LogOff", c.LogOff);
            NoteDamage(files.Damage, system_dir + "LASTCALL.BBS record " + std::to_string(first + i + 1), damage);
        }
    }
    if (files.TimeLog) {
        std::vector<std::string> damage;
        AddDamage(damage, "StartDate", files.TimeLog->StartDate);
        NoteDamage(files.Damage, system_dir + "TIMELOG.BBS", damage);
    }
}

}  // namespace

BoardFiles ReadBoardFiles(const std::string& system_dir)
{
    BoardFiles files;
    files.SysInfo = ReadSingle<SysInfoRecord>(system_dir + "SYSINFO.BBS", files.Notes);
    files.Calls = ReadLastCalls(system_dir + "LASTCALL.BBS", files.Notes);
    files.TimeLog = ReadSingle<TimeLogRecord>(system_dir + "TIMELOG.BBS", files.Notes);
    NoteDamage(files, system_dir);
    return files;
}

}  // namespace users
