/*
 * Gives a test its own folder and emulated machine, and reads files and the screen back as
 * strings. ScratchDir owns a folder on the host's disk from construction to destruction; PcFixture
 * holds one and makes it the process's current directory for the test's life. The screen readers
 * ask pc::Pc(), so a machine must be in scope when they run.
 */
#include "fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vtest {

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vornex-test-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so only after this call does `pattern` name the
    // folder.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // With an error_code a failed removal is ignored; an exception leaving a destructor would end
    // the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::OpenToOthers(unsigned file_mode) const
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_))
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : file_mode);
    chmod(path_.c_str(), 0755);
    // Must follow the loop, which gave the program `file_mode` like other files: 0644 would leave
    // it unable to run.
    chmod((path_ / "bin" / "vornex").c_str(), 0755);
}

void ScratchDir::Write(std::string_view relative, std::string_view bytes) const
{
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::Read(std::string_view relative) const { return FileBytes(path_ / relative); }

std::string FileBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

namespace {
// The test clock starts on the host's date, at noon; a test may set another.
std::unique_ptr<pc::Clock> MakeClock(pc::TestClock*& raw)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    auto clock = std::make_unique<pc::TestClock>(pc::TimeOfDay{12, 0, 0, 0}, pc::DateOf(seconds.count()));
    raw = clock.get();
    return clock;
}
}  // namespace

// MakeClock sets the member `clock` while `pc` is being built, and `old_cwd` is read before the
// body changes folder.
PcFixture::PcFixture() : pc(dos::Process{}, MakeClock(clock)), files(pc.Dos(), drive), scope(pc), run(pc), old_cwd(std::filesystem::current_path())
{
    pc.Proc().ProgramPath = (dir.Path() / "vornex").string();
    std::filesystem::current_path(dir.Path());
    // Once virtual time passes three hours (10,800,000 ms), the wait itself throws, so an
    // unscripted read ends instead of hanging.
    pc.SetIdleWatch([this] {
        if (clock->MonotonicMs() > kIdleLimitMs)
            throw ScriptEnded{};
    });
}

PcFixture::~PcFixture()
{
    // Members are destroyed after this body, so the process has left the scratch folder before
    // `dir` removes it.
    std::error_code ec;
    std::filesystem::current_path(old_cwd, ec);
}

std::string ScreenRow(int row)
{
    std::string text;
    for (int c = 0; c < pc::Vga::kColumns; ++c)
        text += static_cast<char>(pc::Pc().Video().CharAt(c, row - 1));
    return text;
}

}  // namespace vtest

namespace vtest {

std::string ScreenText()
{
    std::string text;
    for (int row = 1; row <= pc::Pc().Video().Rows(); ++row)
        text += ScreenRow(row) + "\n";
    return text;
}

}  // namespace vtest
