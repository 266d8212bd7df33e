// The drive of DOS on Linux: host paths opened with open(2), read and written with
// pread/pwrite, record locks as open-file-description locks (which also meet the classic
// POSIX locks of another program on the same bytes), and host errors in DOS's terms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"

namespace host {

// The DOS error of a host errno.
int DosErrorOfErrno(int error_number);

class LinuxDrive final : public dos::Drive {
public:
    dos::Opened Open(const std::string& host_path, dos::Access access) override;
    dos::Entry Look(const std::string& host_path, bool follow) override;
    bool List(const std::string& folder, const std::function<bool(std::string_view)>& each) override;
    std::uint64_t Calls() const override { return *calls_; }
    std::string NetworkFileSystem(const std::string& host_path) override;

private:
    // Shared with the files, which may outlive a drive bound for a scope.
    std::shared_ptr<std::uint64_t> calls_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace host
