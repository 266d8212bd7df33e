/*
 * Forwards diagnostics, log writes and log reads to the edge of the currently bound machine. Open
 * looks that edge up once; later calls use the host object it returned, whatever machine is bound
 * by then.
 */
#include "pc/host_edge.h"

#include "pc/machine.h"

namespace pc {

namespace {

// HasPc is asked first because Pc throws when no machine is bound.
HostEdge* BoundEdge() { return HasPc() ? Pc().Edge() : nullptr; }

constexpr std::string_view kNoHost = "no host to keep it on";

}  // namespace

void Diagnostic(std::string_view text, bool no_caller)
{
    if (HostEdge* edge = BoundEdge(); edge != nullptr)
        edge->Diagnostic(text, no_caller);
}

bool LogFile::Open(const std::string& host_path, std::string& error)
{
    HostEdge* edge = BoundEdge();
    // Replaces any earlier host file, even if the open below then fails.
    file_ = edge != nullptr ? edge->NewLogFile() : nullptr;
    if (!file_) {
        error = kNoHost;
        return false;
    }
    return file_->Open(host_path, error);
}

void LogFile::Close()
{
    if (file_)
        file_->Close();
}

bool LogFile::Append(std::string_view line, std::string& error)
{
    if (!file_) {
        error = "not open";
        return false;
    }
    return file_->Append(line, error);
}

bool LogReader::Open(const std::string& host_path, std::string& error)
{
    HostEdge* edge = BoundEdge();
    reader_ = edge != nullptr ? edge->NewLogReader() : nullptr;
    if (!reader_) {
        error = kNoHost;
        return false;
    }
    return reader_->Open(host_path, error);
}

LogReader::Got LogReader::Next(std::string& line, std::uint64_t& at, std::size_t longest, std::string& error)
{
    // Failed rather than End, so that an unopened reader does not pass for an empty log.
    if (!reader_) {
        error = "not open";
        return Got::Failed;
    }
    return reader_->Next(line, at, longest, error);
}

}  // namespace pc
