// The README, `vornex --help` and the manual page agree: the same environment variables,
// the same BBSTYPE words (those the control file takes), the same exit codes and meanings;
// the manual page names every command, option and keyword the program has.
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "editor/startup.h"
#include "setup/control_file.h"

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What `vornex ARGUMENTS` writes on stdout.
std::string Help(const std::string& arguments = "--help")
{
    std::string out;
    if (std::FILE* pipe = popen((std::string(VORNEX_BUILD_DIR) + "/vornex " + arguments).c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Troff's escapes out of the manual page's text: \- is -, \e is \, \fB and the like go.
std::string PlainTroff(std::string text)
{
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\e)"), "\\");
    return text;
}

// The environment variables a document names; VORNEX_DRIVE_C and VORNEX_COM1 stand for
// their families.
std::set<std::string> Variables(const std::string& text)
{
    std::set<std::string> names;
    const std::regex name(R"(\bVORNEX_[A-Z0-9_]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
        std::string v = it->str();
        if (v.rfind("VORNEX_DRIVE_", 0) == 0)
            v = "VORNEX_DRIVE_";
        else if (v.rfind("VORNEX_COM", 0) == 0)
            v = "VORNEX_COMn";
        names.insert(v);
    }
    for (const char* other : {"RA", "COMSPEC", "SHELL"})
        if (std::regex_search(text, std::regex(std::string(R"((^|[^A-Za-z_])\b)") + other + R"(\b([^A-Za-z_]|$))")))
            names.insert(other);
    return names;
}

// The words after "BBSTYPE" on the line that lists them all.
std::set<std::string> BbsWords(const std::string& text)
{
    std::set<std::string> best;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("DOORSYS") == std::string::npos || line.find("SPITFIRE") == std::string::npos)
            continue;
        std::set<std::string> words;
        const std::regex word(R"(\b(LOCAL|SYSOP|QUICK|RBBS|PCB12|PCB14|WWIV|PHOENIX|WILDCAT|DOORSYS|SPITFIRE|2AM|DOOR32|[A-Z][A-Z0-9]{2,})\b)");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it)
            words.insert(it->str(1));
        words.erase("BBSTYPE");
        if (words.size() > best.size())
            best = words;
    }
    return best;
}

std::map<std::string, std::string> ReadmeExitCodes(const std::string& text)
{
    std::map<std::string, std::string> codes;
    const std::size_t start = text.find("## Exit codes");
    const std::regex row(R"(^\| ([0-9]+(\+n)?|128\+n) \| (.*) \|$)");
    std::istringstream lines(text.substr(start));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            codes[m[1]] = m[3];
        if (line.rfind("## Layout", 0) == 0)
            break;
    }
    return codes;
}

std::map<std::string, std::string> HelpExitCodes(const std::string& text)
{
    std::map<std::string, std::string> codes;
    const std::regex row(R"(^  ([0-9]+(\+n)?) +(.*)$)");
    std::istringstream lines(text.substr(text.find("Exit codes:")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            codes[m[1]] = m[3];
    }
    return codes;
}

std::map<std::string, std::string> ManExitCodes(const std::string& text)
{
    std::map<std::string, std::string> codes;
    const std::size_t start = text.find(".SH EXIT STATUS");
    std::istringstream lines(text.substr(start, text.find(".SH", start + 4) - start));
    std::string code;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".B ", 0) == 0)
            code = line.substr(3);
        else if (!code.empty() && !line.empty() && line[0] != '.') {
            codes[code] = PlainTroff(line);
            code.clear();
        }
    }
    return codes;
}

TEST(Documents, TheReadmeHelpAndManualPageAgree)
{
    const std::string readme = ReadText(std::string(VORNEX_SOURCE_DIR) + "/README.md");
    const std::string man = PlainTroff(ReadText(std::string(VORNEX_SOURCE_DIR) + "/doc/vornex.1"));
    const std::string help = Help();
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(help.empty());

    // Every variable the program reads, in all three.
    const std::set<std::string> expected = {"RA", "COMSPEC", "SHELL", "VORNEX_DRIVE_", "VORNEX_COMn", "VORNEX_CTL",
                                            "VORNEX_HEADLESS", "VORNEX_LOG", "VORNEX_CONSOLE", "VORNEX_HISTORY"};
    EXPECT_EQ(Variables(readme), expected);
    EXPECT_EQ(Variables(help), expected);
    EXPECT_EQ(Variables(man), expected);
    // VORNEX_COM1 to VORNEX_COM4 with every line form and suffix.
    for (const std::string& doc : {readme, help, man})
        for (const char* form : {"VORNEX_COM4", "stdio", "fd:", "tty:", "listen:", "connect:", "+telnet", "+utf8"})
            EXPECT_NE(doc.find(form), std::string::npos) << form;

    // The BBSTYPE words the control file takes.
    std::set<std::string> words;
    for (const std::string_view w : setup::BbsTypeWords())
        words.insert(std::string(w));
    EXPECT_EQ(BbsWords(readme), words);
    EXPECT_EQ(BbsWords(help), words);
    EXPECT_EQ(BbsWords(man), words);

    // The exit codes, word for word as the README's table.
    const auto table = ReadmeExitCodes(readme);
    EXPECT_EQ(table.size(), 11u);
    EXPECT_EQ(HelpExitCodes(help), table);
    EXPECT_EQ(ManExitCodes(man), table);
}

// Every match of `pattern`'s first group in `text`.
std::set<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::set<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.insert(it->str(1));
    return found;
}

// A manual-page section's text, from its .SH line to the next.
std::string Section(const std::string& man, const std::string& name)
{
    const std::size_t start = man.find(".SH " + name + "\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = man.find("\n.SH ", start + 1);
    return man.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool HasWord(const std::string& text, const std::string& word)
{
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_-])" + std::regex_replace(word, std::regex(R"([.?/|+])"), R"(\$&)") +
                                              "($|[^A-Za-z0-9_-])"));
}

TEST(Documents, TheManualPageNamesEveryCommandOptionAndKeyword)
{
    const std::string raw = ReadText(std::string(VORNEX_SOURCE_DIR) + "/doc/vornex.1");
    const std::string man = PlainTroff(raw);
    const std::string help = Help();
    const std::string users_help = Help("users --help");
    ASSERT_FALSE(man.empty());
    ASSERT_NE(help.find("/R"), std::string::npos);

    // The door's switches and options, as its --help gives them, each in OPTIONS.
    const std::string options = PlainTroff(Section(raw, "OPTIONS"));
    std::set<std::string> switches = Matches(help, R"((?:^|\n) +(\?|/[A-Z?]|--[a-z][a-z-]*))");
    switches.merge(Matches(help, R"(\n +\? or (/\?))"));
    EXPECT_GE(switches.size(), 12u);
    for (const std::string& s : switches)
        EXPECT_TRUE(HasWord(options, s)) << "vornex " << s << " is not in the manual page's OPTIONS";

    // The commands of `vornex users`, each set in bold as the head of its entry, and every
    // option of its help and of each command's own.
    const std::set<std::string> commands = Matches(users_help, R"(\n  ([a-z]+) )");
    EXPECT_GE(commands.size(), 12u);
    const std::string users = Section(raw, "USERS");
    std::string helps = users_help;
    for (const std::string& c : commands) {
        EXPECT_TRUE(std::regex_search(users, std::regex(R"((^|\n)\\fB)" + c + R"(\b)"))) << "vornex users " << c << " has no entry in USERS";
        const std::string own = Help("users " + c + " --help");
        EXPECT_NE(own.find("Usage: vornex users " + c), std::string::npos) << c;
        helps += own;
    }
    const std::set<std::string> users_options = Matches(helps, R"((--[a-z][a-z-]*[a-z]))");
    EXPECT_GE(users_options.size(), 14u);
    for (const std::string& o : users_options)
        EXPECT_TRUE(HasWord(PlainTroff(users), o)) << "vornex users " << o << " is not in the manual page's USERS";
    // The formats --format takes.
    for (const std::string& list : Matches(helps, R"(--format ([a-z|]+))"))
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t bar = std::min(list.find('|', at), list.size());
            EXPECT_TRUE(HasWord(PlainTroff(users), list.substr(at, bar - at))) << "--format " << list.substr(at, bar - at);
            at = bar + 1;
        }
    EXPECT_TRUE(HasWord(PlainTroff(users), "--format tsv"));

    // Every keyword the control file's readers take, the door layer's and the editor's.
    const std::string control = PlainTroff(Section(raw, "CONTROL FILE"));
    std::vector<std::string_view> keywords = setup::ControlKeywords();
    for (const std::string_view k : editor::EditorControlKeywords())
        keywords.push_back(k);
    EXPECT_GE(keywords.size(), 30u);
    for (const std::string_view k : keywords)
        EXPECT_TRUE(HasWord(control, std::string(k))) << k << " is not in the manual page's CONTROL FILE";

    // The README's table of DOS emulators, row by row, in a section of its own.
    const std::string readme = ReadText(std::string(VORNEX_SOURCE_DIR) + "/README.md");
    const std::string emulators = PlainTroff(Section(raw, "BESIDE A BBS IN A DOS EMULATOR"));
    const std::size_t table = readme.find("| The BBS runs in |");
    ASSERT_NE(table, std::string::npos);
    std::istringstream rows(readme.substr(table));
    int seen = 0;
    for (std::string row; std::getline(rows, row) && row.rfind('|', 0) == 0;) {
        const std::string first = std::regex_replace(row.substr(2, row.find(" |", 2) - 2), std::regex("`"), "");
        if (first == "The BBS runs in" || first.find("---") != std::string::npos)
            continue;
        ++seen;
        EXPECT_NE(emulators.find(first), std::string::npos) << first;
    }
    EXPECT_EQ(seen, 3);
    for (const char* name : {"dosemu2", "DOSBox-X", "dosbox-staging"})
        EXPECT_NE(emulators.find(name), std::string::npos) << name;
}

}  // namespace
