// DOS's files through a drive that fails where a test wants: what the host answers
// (a short write, a read error, a file system without locks, a refusal in the host's
// words) and what DOS makes of it (the DOS error, the file cut back, the resolved path).
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <gtest/gtest.h>

#include "dos/dosfile.h"
#include "dos/system.h"
#include "dos/textfile.h"
#include "fixture.h"

namespace {

// What the faulty drive does differently from the real one below it; each field unset
// passes the call through.
struct Plan {
    std::optional<std::size_t> write_short_by;  // the next write moves this many bytes fewer
    std::optional<int> write_error;             // the next write fails with this DOS error
    bool read_fails = false;
    std::optional<dos::LockResult> lock;
    bool not_regular = false;
    std::optional<dos::Opened> refuse_open;  // Open answers this (File empty)
    std::optional<dos::Entry> look;          // Look answers this
    int opens = 0, looks = 0, lists = 0;
};

class FaultyFile final : public dos::DriveFile {
public:
    FaultyFile(std::unique_ptr<dos::DriveFile> real, Plan& plan) : real_(std::move(real)), plan_(plan) {}
    dos::Transfer ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override
    {
        return plan_.read_fails ? dos::Transfer{0, dos::ReadFault} : real_->ReadAt(offset, into);
    }
    dos::Transfer WriteAt(std::uint64_t offset, std::span<const std::uint8_t> from) override
    {
        if (const std::optional<int> error = std::exchange(plan_.write_error, std::nullopt))
            return {0, *error};
        if (const std::optional<std::size_t> fewer = std::exchange(plan_.write_short_by, std::nullopt))
            return real_->WriteAt(offset, from.first(from.size() - *fewer));
        return real_->WriteAt(offset, from);
    }
    std::optional<std::uint64_t> Size() override { return real_->Size(); }
    std::optional<std::uint64_t> SizeWhileAt(const std::string& host_path) override { return real_->SizeWhileAt(host_path); }
    bool IsRegular() override { return !plan_.not_regular && real_->IsRegular(); }
    dos::LockResult TryLock(std::uint64_t start, std::uint64_t length) override
    {
        return plan_.lock ? *plan_.lock : real_->TryLock(start, length);
    }
    void Unlock(std::uint64_t start, std::uint64_t length) override { real_->Unlock(start, length); }
    bool Truncate(std::uint64_t size) override { return real_->Truncate(size); }

private:
    std::unique_ptr<dos::DriveFile> real_;
    Plan& plan_;
};

class FaultyDrive final : public dos::Drive {
public:
    FaultyDrive(dos::Drive& real, Plan& plan) : real_(real), plan_(plan) {}
    dos::Opened Open(const std::string& host_path, dos::Access access) override
    {
        ++plan_.opens;
        if (plan_.refuse_open)
            return {nullptr, plan_.refuse_open->Error, plan_.refuse_open->Reason};
        dos::Opened opened = real_.Open(host_path, access);
        if (opened.File)
            opened.File = std::make_unique<FaultyFile>(std::move(opened.File), plan_);
        return opened;
    }
    dos::Entry Look(const std::string& host_path, bool follow) override
    {
        ++plan_.looks;
        return plan_.look ? *plan_.look : real_.Look(host_path, follow);
    }
    bool List(const std::string& folder, const std::function<bool(std::string_view)>& each) override
    {
        ++plan_.lists;
        return real_.List(folder, each);
    }
    std::uint64_t Calls() const override { return real_.Calls(); }

private:
    dos::Drive& real_;
    Plan& plan_;
};

struct DriveTest : ::testing::Test, vtest::PcFixture {
    DriveTest() { pc.Proc().SetEnv("VORNEX_DRIVE_C", dir.Str()); }
    Plan plan;
    FaultyDrive faulty{drive, plan};
    dos::DriveScope faulty_files{pc.Dos(), faulty};
};

// The exit code of the run-time error `body` ends with (0: none) and its message.
int HaltOf(const std::function<void()>& body, std::string* message = nullptr)
{
    try {
        body();
    } catch (const dos::Halt& halt) {
        if (message != nullptr)
            *message = halt.Message;
        return halt.ExitCode;
    }
    return 0;
}

const std::string kTwoRecords = std::string(4, 'a') + std::string(4, 'b');

TEST_F(DriveTest, AWriteThatComesBackShortIsADiskWriteErrorAndATornAppendIsCutBack)
{
    const std::array<std::uint8_t, 4> record{'n', 'e', 'w', '!'};
    const struct {
        const char* what;
        std::uint32_t record;
        std::optional<std::size_t> short_by;
        std::optional<int> error;
        int code;
        std::string after;  // the file's bytes after the failure
    } rows[] = {
        {"an append torn by a full disk", 2, 1, {}, dos::DiskWrite, kTwoRecords},
        {"an append of no byte at all", 2, 4, {}, dos::DiskWrite, kTwoRecords},
        {"a record inside the file torn", 0, 2, {}, dos::DiskWrite, "neaa" + std::string(4, 'b')},
        {"a write the host refused", 2, {}, dos::WriteProtected, dos::WriteProtected, kTwoRecords},
    };
    for (const auto& row : rows) {
        dir.Write("USERS.BBS", kTwoRecords);
        dos::DosFile file;
        ASSERT_EQ(file.TryOpen("C:\\USERS.BBS", 4), 0) << row.what;
        plan.write_short_by = row.short_by;
        plan.write_error = row.error;
        std::string message;
        EXPECT_EQ(HaltOf([&] { file.WriteRecord(row.record, record); }, &message), row.code) << row.what;
        EXPECT_NE(message.find("C:\\USERS.BBS"), std::string::npos) << message;
        EXPECT_FALSE(file.IsOpen()) << row.what;
        EXPECT_EQ(dir.Read("USERS.BBS"), row.after) << row.what;
    }
    // A whole write is no failure.
    dos::DosFile file;
    ASSERT_EQ(file.TryOpen("C:\\USERS.BBS", 4), 0);
    EXPECT_EQ(HaltOf([&] { file.WriteRecord(2, record); }), 0);
    EXPECT_EQ(dir.Read("USERS.BBS"), kTwoRecords + "new!");
}

TEST_F(DriveTest, AReadTheHostFailsIsAReadFaultForRecordsAndTextFiles)
{
    dir.Write("USERS.BBS", kTwoRecords);
    dir.Write("DOOR.SYS", "COM1:\r\n");
    plan.read_fails = true;
    dos::DosFile file;
    ASSERT_EQ(file.TryOpen("C:\\USERS.BBS", 4), 0);
    std::array<std::uint8_t, 4> into{};
    EXPECT_EQ(HaltOf([&] { file.ReadRecord(1, into); }), dos::ReadFault);
    dos::DosTextFile text;
    EXPECT_EQ(text.TryOpen("C:\\DOOR.SYS"), dos::ReadFault);
    EXPECT_FALSE(text.IsOpen());
    plan.read_fails = false;
    ASSERT_EQ(text.TryOpen("C:\\DOOR.SYS"), 0);
    EXPECT_EQ(text.ReadLine().View(), "COM1:");
}

TEST_F(DriveTest, ALockIsRefusedOnlyWhenAnotherProgramHoldsIt)
{
    dir.Write("USERS.BBS", kTwoRecords);
    dos::DosFile file;
    ASSERT_EQ(file.TryOpen("C:\\USERS.BBS", 4), 0);
    plan.lock = dos::LockResult::HeldElsewhere;
    EXPECT_FALSE(file.TryLockRecords(1, 1));
    // A file system without record locks: the file is used as it would be without them.
    plan.lock = dos::LockResult::NotSupported;
    EXPECT_TRUE(file.TryLockRecords(1, 1));
    plan.lock = std::nullopt;
    EXPECT_TRUE(file.TryLockRecords(1, 1));
    // The real lock is on this open file: a second open of it meets it.
    dos::DosFile other;
    ASSERT_EQ(other.TryOpen("C:\\USERS.BBS", 4), 0);
    EXPECT_FALSE(other.TryLockRecords(1, 1));
    EXPECT_TRUE(other.TryLockRecords(0, 1));
    file.UnlockRecords(1, 1);
    EXPECT_TRUE(other.TryLockRecords(1, 1));
}

TEST_F(DriveTest, OnlyARegularFileOpensAndARefusalIsToldInTheHostsWords)
{
    dir.Write("USERS.BBS", kTwoRecords);
    dos::DosFile file;
    plan.not_regular = true;
    EXPECT_EQ(file.TryOpen("C:\\USERS.BBS", 4), dos::AccessDenied);
    EXPECT_FALSE(file.IsOpen());
    dos::DosTextFile text;
    EXPECT_EQ(text.TryOpen("C:\\USERS.BBS"), dos::AccessDenied);
    plan.not_regular = false;

    plan.refuse_open = dos::Opened{nullptr, dos::AccessDenied, "Operation not permitted"};
    EXPECT_EQ(file.TryOpen("C:\\USERS.BBS", 4), dos::AccessDenied);
    EXPECT_EQ(dos::OpenFailureText("C:\\USERS.BBS", dos::AccessDenied), dir.Str() + "/USERS.BBS: Operation not permitted");
    plan.refuse_open = std::nullopt;
    // The host could not look at the path at all: its words again.
    plan.look = dos::Entry{dos::EntryKind::None, "Input/output error"};
    EXPECT_EQ(dos::OpenFailureText(dir.Str() + "/USERS.BBS", dos::ReadFault), dir.Str() + "/USERS.BBS: Input/output error");
    plan.look = dos::Entry{dos::EntryKind::Other, {}};
    EXPECT_EQ(dos::OpenFailureText(dir.Str() + "/USERS.BBS", dos::ReadFault), dir.Str() + "/USERS.BBS: not a regular file");
    EXPECT_FALSE(dos::IsPlainFile(dir.Str() + "/USERS.BBS"));
    plan.look = std::nullopt;
    EXPECT_TRUE(dos::IsPlainFile(dir.Str() + "/USERS.BBS"));
    // Opened and a file: the DOS error is all there is to say.
    EXPECT_EQ(dos::OpenFailureText(dir.Str() + "/USERS.BBS", dos::ReadFault), dir.Str() + "/USERS.BBS: read fault");
}

TEST_F(DriveTest, ATransferTheOpenModeDoesNotAllowIsRefused)
{
    dir.Write("USERS.BBS", kTwoRecords);
    std::array<std::uint8_t, 8> into{};
    const std::array<std::uint8_t, 4> record{'n', 'e', 'w', '!'};
    const struct {
        const char* what;
        int file_mode;  // -1: the file is not open
        std::function<void(dos::DosFile&)> transfer;
        int code;
    } rows[] = {
        {"a record read from a file opened for writing only", 1, [&](dos::DosFile& f) { f.ReadRecord(0, std::span(into).first(4)); }, dos::NotOpenForInput},
        {"records read from a file opened for writing only", 1, [&](dos::DosFile& f) { (void)f.ReadRecords(0, into); }, dos::NotOpenForInput},
        {"a record written to a file opened for reading only", 0, [&](dos::DosFile& f) { f.WriteRecord(0, record); }, dos::AccessDenied},
        {"records read from a file not open", -1, [&](dos::DosFile& f) { (void)f.ReadRecords(0, into); }, dos::FileNotOpen},
        {"the size of a file not open", -1, [](dos::DosFile& f) { (void)f.SizeBytes(); }, dos::FileNotOpen},
        {"a lock on a file not open", -1, [](dos::DosFile& f) { (void)f.TryLockRecords(0, 1); }, dos::FileNotOpen},
    };
    for (const auto& row : rows) {
        dos::DosFile file;
        if (row.file_mode >= 0) {
            ASSERT_EQ(file.TryOpen("C:\\USERS.BBS", 4, row.file_mode), 0) << row.what;
        }
        EXPECT_EQ(HaltOf([&] { row.transfer(file); }), row.code) << row.what;
    }
    EXPECT_EQ(dir.Read("USERS.BBS"), kTwoRecords);
    // Allowed, the same calls go through.
    dos::DosFile file;
    ASSERT_EQ(file.TryOpen("C:\\USERS.BBS", 4, 2), 0);
    EXPECT_EQ(file.ReadRecords(0, into), 2u);
    EXPECT_EQ(std::string(into.begin(), into.end()), kTwoRecords);
    EXPECT_EQ(file.SizeBytes(), 8u);
    EXPECT_EQ(file.RecordCount(), 2u);
}

TEST_F(DriveTest, AMissingFileInAMissingFolderIsAPathNotFound)
{
    dos::DosFile file;
    EXPECT_EQ(file.TryOpen("C:\\USERS.BBS", 4), dos::FileNotFound);
    EXPECT_EQ(file.TryOpen("C:\\RA\\USERS.BBS", 4), dos::PathNotFound);
    dir.Write("RA", "a file, not a folder");
    EXPECT_EQ(file.TryOpen("C:\\RA\\USERS.BBS", 4), dos::PathNotFound);
    // A host path relative to the current folder, below a folder of one letter.
    EXPECT_EQ(file.TryOpen("r\\USERS.BBS", 4), dos::PathNotFound);
    EXPECT_EQ(file.TryOpen("USERS.BBS", 4), dos::FileNotFound);
}

TEST_F(DriveTest, APathResolvedOnceIsOpenedWithoutLookingAgainUntilItNoLongerOpens)
{
    dir.Write("Ra/users.bbs", kTwoRecords);
    dos::DosFile file;
    ASSERT_EQ(file.TryOpen("C:\\RA\\USERS.BBS", 4), 0);
    EXPECT_GT(plan.looks + plan.lists, 0);
    plan = {};
    ASSERT_EQ(file.TryOpen("C:\\RA\\USERS.BBS", 4), 0);
    EXPECT_EQ(plan.opens, 1);
    EXPECT_EQ(plan.looks + plan.lists, 0);
    // Renamed by the sysop: the cached path fails to open, and the name is looked up afresh.
    std::filesystem::rename(dir.Path() / "Ra" / "users.bbs", dir.Path() / "Ra" / "Users.Bbs");
    plan = {};
    ASSERT_EQ(file.TryOpen("C:\\RA\\USERS.BBS", 4), 0);
    EXPECT_EQ(plan.opens, 2);
    EXPECT_GT(plan.lists, 0);
    std::array<std::uint8_t, 4> into{};
    file.ReadRecord(1, into);
    EXPECT_EQ(std::string(into.begin(), into.end()), "bbbb");
}

TEST(DriveOfRun, AFileOfADosGivenNoDriveIsRefusedAtOnce)
{
    dos::System system;
    const dos::SystemScope scope(system);
    dos::DosFile file;
    EXPECT_THROW((void)file.TryOpen("/etc/hostname", 1), std::logic_error);
    EXPECT_THROW((void)dos::MapDosPath("/etc/hostname"), std::logic_error);
    // A drive letter that is not mapped needs no drive to say so.
    EXPECT_EQ(dos::MapDosPath("C:\\RA").Error, dos::PathNotFound);
}

}  // namespace
