// The bash completion of vornex, loaded into a real bash: each command line's words as
// readline gives them to the completion function, and the words it offers. The words come
// from the program itself, so that they are those its --help names.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "shell_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kScript = std::string(VORNEX_SOURCE_DIR) + "/doc/completion/vornex.bash";
const std::string kProgram = std::string(VORNEX_BUILD_DIR) + "/vornex";

using vtest::Lines;
using vtest::Shell;

struct Completion : ::testing::Test {
    // What the completion offers for `words` (the first one the program), the cursor in the
    // last one: bash with the file sourced, COMP_WORDS and COMP_CWORD set, the function run,
    // with `environment` (NAME='value' words) added to a bare one.
    std::vector<std::string> Offered(std::vector<std::string> words, const std::string& environment = {})
    {
        std::string script = "source '" + kScript + "' || exit 9\nCOMP_WORDS=(";
        for (const std::string& w : words)
            script += "'" + w + "' ";
        script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\nCOMP_LINE=\"${COMP_WORDS[*]}\"\nCOMP_POINT=${#COMP_LINE}\n";
        script += "_vornex\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        dir.Write("complete.sh", script);
        const auto [code, out] = Shell("cd '" + dir.Str() + "' && env -i PATH=/usr/bin:/bin HOME='" + dir.Str() + "' " + environment + " bash --norc --noprofile complete.sh 2>&1");
        EXPECT_EQ(code, 0) << out;
        std::vector<std::string> offered = Lines(out);
        offered.erase(std::remove(offered.begin(), offered.end(), ""), offered.end());
        std::sort(offered.begin(), offered.end());
        return offered;
    }
    vtest::ScratchDir dir;
};

TEST_F(Completion, TheFileRegistersItsFunctionForVornex)
{
    dir.Write("register.sh", "source '" + kScript + "' && complete -p vornex\n");
    const auto [code, out] = Shell("bash --norc --noprofile '" + dir.Str() + "/register.sh' 2>&1");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "complete -F _vornex vornex\n");
}

TEST_F(Completion, TheCommandsAreThoseTheHelpNames)
{
    // The commands of `vornex users --help`, two blanks in front of each.
    const std::string help = Shell("'" + kProgram + "' users --help").second;
    std::vector<std::string> commands = {"--help"};
    static const std::regex kCommand(R"(^  ([a-z]+) )");
    for (const std::string& line : Lines(help))
        if (std::smatch m; std::regex_search(line, m, kCommand))
            commands.push_back(m[1]);
    std::sort(commands.begin(), commands.end());
    ASSERT_GE(commands.size(), 13u);
    EXPECT_EQ(Offered({kProgram, "users", ""}), commands);
    EXPECT_EQ(Offered({kProgram, "users", "st"}), std::vector<std::string>{"stats"});
    EXPECT_EQ(Offered({kProgram, "us"}), std::vector<std::string>{"users"});
}

TEST(CompletionWords, AQuestionTheProgramDoesNotKnowIsBadUse)
{
    for (const std::string words : {"--complete", "--complete colours", "--complete commands extra", "--complete fields x", "--complete options",
                                    "--complete options nosuch"}) {
        SCOPED_TRACE(words);
        const auto [code, out] = Shell("'" + kProgram + "' users " + words + " 2>&1");
        EXPECT_EQ(code, 1);
        EXPECT_EQ(Lines(out).size(), 1u) << out;
        EXPECT_EQ(out.rfind("vornex users: --complete", 0), 0u) << out;
    }
}

struct Case {
    std::vector<std::string> Words;  // after the program
    std::vector<std::string> Offered;
};

TEST_F(Completion, OptionsFieldsAndValuesAreOffered)
{
    const std::vector<Case> cases = {
        {{"users", "stats", "--"}, {"--format", "--help", "--ra-version", "--svg"}},
        {{"users", "purge", "--"}, {"--apply", "--force", "--help", "--inactive", "--ra-version"}},
        {{"users", "list", "--d"}, {"--deleted"}},
        {{"users", "set", "5", "Secu"}, {"Security="}},
        {{"users", "add", "Someone", "Sex"}, {"Sex="}},
        // set takes no password and no ExtRecordNumber; --fields takes Number.
        {{"users", "set", "5", "Pass"}, {}},
        {{"users", "set", "5", "ExtRec"}, {}},
        {{"users", "list", "--fields", "Num"}, {"Number", "NumberOfCalls"}},
        {{"users", "list", "--fields", "Name,Secu"}, {"Name,Security"}},
        {{"users", "list", "--where", "Numb"}, {"NumberOfCalls"}},
        {{"users", "list", "--where", "Secu"}, {"Security"}},
        {{"users", "list", "--format", "j"}, {"json"}},
        {{"users", "list", "--format", ""}, {"csv", "json", "table", "tsv"}},
        {{"users", "show", "--ra-version", "2."}, {"2.00", "2.50", "2.62"}},
        {{"users", "purge", "--inactive", ""}, {}},
        {{"users", "stats", "--svg", "pic"}, {"picture.svg"}},
        {{"users", "import", "exp"}, {"export.json"}},
        {{"users", "show", "An"}, {}},
        {{"--attach", "/nowhere/"}, {}},
        {{"no"}, {"nodes"}},
        {{"nodes", ""}, {"--all", "--format", "--help", "clear"}},
        {{"nodes", "--format", "t"}, {"table", "tsv"}},
        {{"nodes", "--all", ""}, {"--all", "--format", "--help"}},
        {{"nodes", "clear", "3", "--"}, {"--dry-run", "--help"}},
    };
    dir.Write("picture.svg", "");
    dir.Write("export.json", "");
    for (const Case& c : cases) {
        std::vector<std::string> words = {kProgram};
        words.insert(words.end(), c.Words.begin(), c.Words.end());
        SCOPED_TRACE(testing::PrintToString(c.Words));
        EXPECT_EQ(Offered(words), c.Offered);
    }
    // Every field --where offers starts with what was typed, and LastDate is one of them.
    const std::vector<std::string> last = Offered({kProgram, "users", "list", "--where", "Last"});
    EXPECT_NE(std::find(last.begin(), last.end(), "LastDate"), last.end());
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](const std::string& f) { return f.rfind("Last", 0) == 0; }));
}

TEST_F(Completion, PresetNamesComeFromThePresetsCommand)
{
    // A board whose control file holds two presets.
    ASSERT_EQ(std::system((std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "/bbs' --users 5 >/dev/null").c_str()), 0);
    dir.Write("board.ctl", "PRESET NEWUSER Security=20\nPRESET Trusted Security=100 FlagsA=X-------\n");
    const std::string board = "VORNEX_DRIVE_C='" + dir.Str() + "/bbs' RA='C:\\RA' VORNEX_CTL='" + dir.Str() + "/board.ctl'";
    const std::vector<std::string> both = {"NEWUSER", "Trusted"};
    EXPECT_EQ(Offered({kProgram, "users", "validate", "5", ""}, board), both);
    EXPECT_EQ(Offered({kProgram, "users", "validate", "--dry-run", "Anna", "T"}, board), std::vector<std::string>{"Trusted"});
    EXPECT_EQ(Offered({kProgram, "users", "validate", "--where", "Security<20", "N"}, board), std::vector<std::string>{"NEWUSER"});
    // Not for the user's word, nor after the preset.
    EXPECT_EQ(Offered({kProgram, "users", "validate", "N"}, board), std::vector<std::string>{});
    EXPECT_EQ(Offered({kProgram, "users", "validate", "5", "NEWUSER", ""}, board), std::vector<std::string>{});
    EXPECT_EQ(Offered({kProgram, "users", "validate", "--where", "Security<20", "NEWUSER", ""}, board), std::vector<std::string>{});
    // No board to read them from: none, quietly.
    EXPECT_EQ(Offered({kProgram, "users", "validate", "5", ""}), std::vector<std::string>{});
}

TEST_F(Completion, TheInstallPutsTheFileWhereBashCompletionLooks)
{
    const auto [code, out] = Shell("cmake --install '" + std::string(VORNEX_BUILD_DIR) + "' --prefix '" + dir.Str() + "/prefix' 2>&1");
    ASSERT_EQ(code, 0) << out;
    const fs::path installed = dir.Path() / "prefix/share/bash-completion/completions/vornex";
    ASSERT_TRUE(fs::exists(installed)) << out;
    std::ifstream a(installed), b(kScript);
    const std::string got((std::istreambuf_iterator<char>(a)), {}), want((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(got, want);
}

}  // namespace
