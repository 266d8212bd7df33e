#include "dos/textfile.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "dos/dosfile.h"
#include "dos/drive.h"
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
    const Opened opened = RunFiles().Open(host.Path, Access::Read);
    if (!opened.File)
        return opened.Error;
    if (!opened.File->IsRegular())
        return dos::AccessDenied;
    // Text files of a door are small; read once, so no file stays open afterwards, and
    // never more than a megabyte.
    content_.clear();
    std::array<std::uint8_t, 4096> buffer{};
    while (content_.size() < kTextFileLimit) {
        const std::size_t want = std::min(buffer.size(), kTextFileLimit - content_.size());
        const Transfer read = opened.File->ReadAt(content_.size(), std::span(buffer).first(want));
        if (read.Error != 0) {
            content_.clear();
            return dos::ReadFault;
        }
        if (read.Done == 0)
            break;
        content_.append(reinterpret_cast<const char*>(buffer.data()), read.Done);
    }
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
