/*
 * Sets up a sample BBS for the editor tests and runs the editor's parts inside the test process.
 * The constructor has a separate tool write the files, points the machine's environment at them
 * and only then starts the editor. RunList turns the end of the script into a plain false, and the
 * screen helpers read back what the list drew. The free functions open a base without users and
 * catch the output of a command.
 */
#include "editor_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cli/users_command.h"

#include "editor/editor_state.h"
#include "editor/screens.h"
#include "editor/startup.h"

namespace vtest {

EditorFixture::EditorFixture(int users, const std::string& ra)
{
    const std::string tool = std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs";
    const std::string command = tool + " '" + dir.Str() + "' --users " + std::to_string(users) + " --ra " + ra + " >/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make-sample-bbs failed: " + command);
    pc.Proc().SetEnv("VORNEX_DRIVE_C", dir.Str());
    pc.Proc().SetEnv("RA", "C:\\RA");
    // With no CONFIG.RA in this folder, LocateConfig has to find one through the RA variable.
    // Removing a file that is not there is no error.
    std::filesystem::remove(dir.Path() / "CONFIG.RA");
    editor::InitEditor();
    editor::LocateConfig();
    // The editor's state is shared by the whole process, so a number left by an earlier test is
    // cleared.
    editor::Editor().CurrentUserNumber = 0;
}

bool EditorFixture::RunList()
{
    try {
        editor::RunUserList();
        return true;
    } catch (const ScriptEnded&) {
        return false;
    }
}

std::vector<int> EditorFixture::ShownNumbers()
{
    std::vector<int> numbers;
    for (int row = 3; row <= 21; ++row) {
        const std::string cell = ScreenRow(row).substr(0, 5);
        // Blank rows below the last user are skipped, since stoi throws on a cell without digits.
        if (cell.find_first_not_of(' ') == std::string::npos)
            continue;
        numbers.push_back(std::stoi(cell));
    }
    return numbers;
}

bool EditorFixture::EndOfUsersShown() { return ScreenRow(22).substr(14, 14) == " End Of Users."; }

void OpenEmptyBase()
{
    users::SystemConfig config{};
    config.VersionId = 0x0200;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // LocateConfig reads it.
    std::ofstream(std::filesystem::current_path() / "config.ra", std::ios::binary).write(reinterpret_cast<const char*>(&config), sizeof config);
    editor::LocateConfig();
}

CommandRun Users(const std::vector<std::string>& args)
{
    CommandRun run;
    char* out_text = nullptr;
    char* err_text = nullptr;
    std::size_t out_size = 0, err_size = 0;
    std::FILE* out = open_memstream(&out_text, &out_size);
    std::FILE* err = open_memstream(&err_text, &err_size);
    run.Code = cli::RunUsersCommand(args, out, err);
    // Closing the streams flushes them and settles the buffers and sizes, so it must come before
    // the copies. The buffers then belong to the caller, who frees them.
    std::fclose(out);
    std::fclose(err);
    run.Out.assign(out_text, out_size);
    run.Err.assign(err_text, err_size);
    std::free(out_text);
    std::free(err_text);
    return run;
}

}  // namespace vtest
