// The README, `vornex --help` and the manual page agree: the same environment variables,
// the same BBSTYPE words (those the control file takes), the same exit codes and meanings;
// the manual page names every command, option and keyword the program has.
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "editor/startup.h"
#include "fixture.h"
#include "pty_run.h"
#include "setup/control_file.h"

namespace {

// A file that cannot be opened gives an empty string, which the ASSERT_FALSE checks in the test
// below turn into a failure.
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
    // \e has to become a backslash last: done earlier, \e- would turn into \- and then lose its
    // backslash to the replacement above.
    text = std::regex_replace(text, std::regex(R"(\\e)"), "\\");
    return text;
}

// The environment variables a document names; VORNEX_DRIVE_C and VORNEX_COM1 stand for
// their families.
std::set<std::string> Variables(const std::string& text)
{
    std::set<std::string> names;
    // There is no \b at the end, so "VORNEX_COMn" in a text still matches up to the lower-case n
    // and joins the COM family, like VORNEX_COM1. VORNEX_CONSOLE stays apart, since it begins with
    // VORNEX_CON.
    const std::regex name(R"(\bVORNEX_[A-Z0-9_]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
        std::string v = it->str();
        if (v.rfind("VORNEX_DRIVE_", 0) == 0)
            v = "VORNEX_DRIVE_";
        else if (v.rfind("VORNEX_COM", 0) == 0)
            v = "VORNEX_COMn";
        names.insert(v);
    }
    // These names count only as whole words: the RA inside RAM is not a match.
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
        // The general alternative at the end takes in words the program does not know, so a
        // document that lists one too many fails the comparison. 2AM has to be named because it
        // starts with a digit.
        const std::regex word(R"(\b(LOCAL|SYSOP|QUICK|RBBS|PCB12|PCB14|WWIV|PHOENIX|WILDCAT|DOORSYS|SPITFIRE|2AM|DOOR32|[A-Z][A-Z0-9]{2,})\b)");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it)
            words.insert(it->str(1));
        words.erase("BBSTYPE");
        // When several lines qualify, the one with the most distinct words wins, and the first of
        // equals.
        if (words.size() > best.size())
            best = words;
    }
    return best;
}

std::map<std::string, std::string> ReadmeExitCodes(const std::string& text)
{
    std::map<std::string, std::string> codes;
    // Without the heading, find gives npos and substr throws, which fails the test.
    const std::size_t start = text.find("## Exit codes");
    // Group 1 is the code with its optional "+n" and group 2 just that suffix, so the meaning is
    // group 3.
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
    // The search for the next .SH starts four characters on, past this section's own heading. If
    // this is the last section, npos minus start is longer than the rest and substr stops at the
    // end.
    std::istringstream lines(text.substr(start, text.find(".SH", start + 4) - start));
    std::string code;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".B ", 0) == 0)
            code = line.substr(3);
        else if (!code.empty() && !line.empty() && line[0] != '.') {
            codes[code] = PlainTroff(line);
            // Cleared so that only the first text line after a .B line becomes the meaning.
            code.clear();
        }
    }
    return codes;
}

// Every control file the sysop is shown or given keeps its comments on lines of their own: a
// keyword takes the rest of its line, so a path would take the comment with it.
TEST(Documents, EveryExampleControlFileHasItsCommentsOnLinesOfTheirOwn)
{
    const std::string readme = ReadText(std::string(VORNEX_SOURCE_DIR) + "/README.md");
    const std::size_t control = readme.find("```\n; /opt/vornex/vornex.ctl\n");
    ASSERT_NE(control, std::string::npos);
    vtest::ScratchDir dir;
    ASSERT_EQ(std::system((std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users 2 >/dev/null").c_str()), 0);
    const std::map<std::string, std::string> files = {
        {"README.md", readme.substr(control + 4, readme.find("```", control + 4) - control - 4)},
        {"doc/vornex.ctl.sample", ReadText(std::string(VORNEX_SOURCE_DIR) + "/doc/vornex.ctl.sample")},
        {"make-sample-bbs VORNEX.CTL", ReadText(dir.Str() + "/VORNEX.CTL")},
        {"make-sample-bbs REMOTE.CTL", ReadText(dir.Str() + "/REMOTE.CTL")},
    };
    for (const auto& [name, text] : files) {
        std::istringstream lines(text);
        int number = 0, keywords = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (setup::ControlWordCount(line) == 0)
                continue;
            ++keywords;
            const setup::ControlLine read{setup::ControlWord(line, 1), setup::ControlWord(line, 2), setup::ControlRest(line), line, name, number};
            EXPECT_EQ(setup::PathValueWarning(read), "");
            EXPECT_EQ(read.Rest.find(';'), std::string::npos) << name << " line " << number << ": " << line;
        }
        EXPECT_GE(keywords, 4) << name;
    }
}

TEST(Documents, TheReadmeHelpAndManualPageAgree)
{
    const std::string readme = ReadText(std::string(VORNEX_SOURCE_DIR) + "/README.md");
    // The font escapes must go before the names are searched: in \fBVORNEX_LOG the letter B
    // touches the name, and \b would not match there.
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
    // A fixed count, so that three parsers that find nothing cannot agree on empty tables. It has
    // to change when an exit code is added.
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
    for (const std::string_view k : users::SessionControlKeywords())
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

// Each command's line in `vornex users --help` names every option its own usage lines give.
TEST(Documents, EachCommandsLineInTheUsersHelpNamesTheOptionsOfItsUsage)
{
    const std::string users_help = Help("users --help");
    const std::set<std::string> commands = Matches(users_help, R"(\n  ([a-z]+) )");
    EXPECT_GE(commands.size(), 12u);
    for (const std::string& c : commands) {
        const std::size_t at = users_help.find("\n  " + c + " ") + 1;
        const std::string line = users_help.substr(at, users_help.find('\n', at) - at);
        std::istringstream own(Help("users " + c + " --help"));
        std::string usage;
        for (std::string l; std::getline(own, l);)
            if (l.rfind("Usage: vornex users " + c + " ", 0) == 0 || l.rfind("       vornex users " + c + " ", 0) == 0)
                usage += l + "\n";
        EXPECT_NE(usage, "") << c;
        for (const std::string& o : Matches(usage, R"((--[a-z][a-z-]*[a-z]))"))
            EXPECT_TRUE(HasWord(line, o)) << "vornex users --help: the line of " << c << " leaves out " << o << ": " << line;
    }
}

// ---- Every example of the README and the manual page, run as a sysop pastes it ----

namespace {
namespace examples {

namespace fs = std::filesystem;

// The folders the examples name, mapped into a scratch folder: a machine after the quick
// start (the checkout's build/ and sample/), a BBS at /srv/bbs (a sample base), the program
// installed in /opt/vornex with the README's control file, and the log, history and console
// folders.
constexpr const char* kRoots[] = {"/srv/bbs", "/opt/vornex", "/var/log/bbs", "/var/lib/bbs", "/run/vornex", "/tmp/bbs", "/etc/vornex"};

struct Example {
    std::string Where;  // README.md line 12, for the messages
    std::string Line;
    bool NewBlock = false;  // the first line of a block: a fresh terminal in the checkout
};

// Each line of each ```sh block of the README, in order.
std::vector<Example> ReadmeExamples(const std::string& readme)
{
    std::vector<Example> found;
    std::istringstream lines(readme);
    bool in_block = false, first = false;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            in_block = !in_block && line == "```sh";
            first = in_block;
            continue;
        }
        if (in_block && !line.empty()) {
            found.push_back({"README.md line " + std::to_string(number), line, first});
            first = false;
        }
    }
    return found;
}

// The lines of the manual page's EXAMPLES, troff's escapes undone.
std::vector<Example> ManualExamples(const std::string& man)
{
    std::vector<Example> found;
    std::istringstream lines(PlainTroff(Section(man, "EXAMPLES")));
    bool in_block = false, first = true;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".nf" || line == ".fi")
            in_block = line == ".nf";
        else if (in_block && !line.empty()) {
            found.push_back({"vornex(1) EXAMPLES", line, first});
            first = false;
        }
    }
    return found;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A TCP port nobody listens on now.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        ADD_FAILURE() << "no free port";
    close(fd);
    return ntohs(address.sin_port);
}

// A telnet caller: connects to `port` (waiting for the door to listen), and presses Enter.
class TelnetCaller {
public:
    explicit TelnetCaller(int port) : port_(port) {}
    ~TelnetCaller()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    void Step()
    {
        if (fd_ < 0) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                return;
            }
            fd_ = fd;
            fcntl(fd_, F_SETFL, O_NONBLOCK);
        }
        char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, static_cast<std::size_t>(n));
        // Enter, once the door has shown something: CR NUL, as a telnet client sends it.
        if (!seen.empty())
            (void)!write(fd_, "\r\0", 2);
    }
    std::string seen;

private:
    int port_;
    int fd_ = -1;
};

class Machine {
public:
    Machine()
    {
        const std::string build = VORNEX_BUILD_DIR;
        const fs::path root = dir_.Path();
        for (const char* folder : {"repo/build", "opt/vornex", "bin", "var/log/bbs", "var/lib/bbs", "run/vornex", "home", "tmp", "state"})
            fs::create_directories(root / folder);
        fs::permissions(root / "run/vornex", fs::perms::owner_all);
        for (const char* to : {"repo/build", "opt/vornex", "bin"}) {
            fs::copy_file(build + "/vornex", root / to / "vornex");
            fs::copy_file(build + "/make-sample-bbs", root / to / "make-sample-bbs");
        }
        // What the quick start leaves: sample/ and the sample's control file beside the program.
        EXPECT_EQ(std::system(("'" + build + "/make-sample-bbs' '" + Str("repo/sample") + "' --users 40 >/dev/null").c_str()), 0);
        fs::copy_file(root / "repo/sample/VORNEX.CTL", root / "repo/build/vornex.CTL");
        // The BBS: a sample base on drive C: at /srv/bbs.
        EXPECT_EQ(std::system(("'" + build + "/make-sample-bbs' '" + Str("srv/bbs") + "' --users 40 >/dev/null").c_str()), 0);
        port_ = FreePort();
        environment_ = {"PATH=" + Str("bin") + ":/usr/local/bin:/usr/bin:/bin", "HOME=" + Str("home"), "TERM=xterm", "LANG=C.UTF-8"};
    }

    std::string Str(const std::string& relative) const { return (dir_.Path() / relative).string(); }

    // A text of the documents with its folders and port mapped into the scratch machine.
    std::string Mapped(std::string text) const
    {
        for (const char* from : kRoots)
            text = Replaced(text, from, Str(std::string(from).substr(1)));
        text = Replaced(text, "127.0.0.1:2323", "127.0.0.1:" + std::to_string(port_));
        return Replaced(text, "127.0.0.1 2323", "127.0.0.1 " + std::to_string(port_));
    }

    void InstallControlFile(const std::string& text) const { dir_.Write("opt/vornex/vornex.ctl", Mapped(text)); }

    // A fresh terminal in the checkout.
    void NewTerminal() const
    {
        dir_.Write("state/cwd", Str("repo"));
        dir_.Write("state/env", "");
    }

    // `line` in bash, in the folder and with the exports the lines before it left.
    std::string Script(const std::string& line) const
    {
        const std::string state = Str("state");
        return "cd \"$(cat '" + state + "/cwd')\" && . '" + state + "/env' && {\n" + Mapped(line) + "\n}; rc=$?; pwd > '" + state +
               "/cwd'; export -p > '" + state + "/env'; exit $rc";
    }

    int RunShell(const std::string& line, std::string& output) const
    {
        dir_.Write("state/script", Script(line));
        std::string env;
        for (const std::string& e : environment_)
            env += "'" + e + "' ";
        const int status = std::system(("env -i " + env + "bash '" + Str("state/script") + "' </dev/null >'" + Str("state/out") + "' 2>&1").c_str());
        output = dir_.Read("state/out");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    // `line` in a terminal of its own, with `step` called every 200 ms (the keys a sysop or
    // caller types) until it ends or 20 seconds pass.
    int RunInTerminal(const std::string& line, const std::function<void(vtest::PtyRun&)>& step, std::string& output) const
    {
        vtest::PtyRun run("/bin/bash", Str("repo"), environment_, {"-c", Script(line)});
        int code = -1;
        for (int i = 0; i < 100 && code < 0; ++i) {
            step(run);
            code = run.Wait(200);
        }
        output = run.raw;
        return code;
    }

    int Port() const { return port_; }
    const std::vector<std::string>& Environment() const { return environment_; }

private:
    vtest::ScratchDir dir_;
    int port_ = 0;
    std::vector<std::string> environment_;
};

// Runs one example the way it is meant: a door with keys at its terminal (or from a telnet
// caller), the console attached to a door this test starts, a password typed twice, and
// the rest as plain commands that end with exit code 0 (or 1 where the line says so).
void RunExample(const Machine& m, const Example& e, const std::string& next)
{
    const std::string& line = e.Line;
    const std::string command = line.substr(0, line.find(" #"));  // what it runs, without its comment
    std::string output;
    int code = 0;
    static const std::regex kListen(R"(VORNEX_COM1=listen:127\.0\.0\.1:2323)");
    static const std::regex kDoor(R"((^|[\s/])vornex( +/[A-Z]| *(#|$)))");
    if (std::regex_search(line, kListen)) {
        TelnetCaller caller(m.Port());
        code = m.RunInTerminal(line, [&](vtest::PtyRun&) { caller.Step(); }, output);
        EXPECT_NE(caller.seen.find("Brought to you by"), std::string::npos) << e.Where << ": " << line << "\n" << output;
        if (next.rfind("telnet ", 0) == 0) {
            EXPECT_NE(next.find("127.0.0.1 2323"), std::string::npos) << "the telnet line after " << e.Where << " calls another port";
        }
    } else if (line.find("--attach") != std::string::npos) {
        // A door waiting for its console there, as a headless node does.
        static const std::regex kPath(R"(--attach (\S+))");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(line, found, kPath)) << line;
        const std::string socket_path = m.Mapped(found[1]);
        std::vector<std::string> env = m.Environment();
        env.insert(env.end(), {"VORNEX_HEADLESS=1", "VORNEX_CONSOLE=" + socket_path, "VORNEX_DRIVE_C=" + m.Str("srv/bbs"), "RA=C:\\RA",
                               "VORNEX_CTL=" + m.Str("srv/bbs/VORNEX.CTL")});
        vtest::PtyRun door(m.Str("opt/vornex/vornex"), m.Str("srv/bbs"), env, {"/S"});
        for (int i = 0; i < 50 && !fs::exists(socket_path); ++i)
            door.Wait(100);
        code = m.RunInTerminal(line, [](vtest::PtyRun& run) { run.Type("\r"); }, output);
        EXPECT_NE(output.find("Brought to you by"), std::string::npos) << e.Where << ": " << line << "\n" << output;
        EXPECT_EQ(door.Wait(5000), 0) << "the door " << e.Where << " attached to";
    } else if (command.find("users passwd") != std::string::npos && command.find("--stdin") == std::string::npos) {
        // Each answer once its prompt shows: keys typed while the tool turns echo off may be
        // flushed with the terminal's input, and a password cut so differs from its repeat.
        int typed = 0;
        code = m.RunInTerminal(line, [&typed](vtest::PtyRun& run) {
            static constexpr std::string_view kPrompts[] = {"New password for", "Again, to be sure:"};
            if (typed < 2 && run.WaitFor(kPrompts[typed], 200)) {
                run.Type("Secret7\r");
                ++typed;
            }
        }, output);
        EXPECT_EQ(typed, 2) << e.Where << ": both prompts of " << line << "\n" << output;
    } else if (std::regex_search(command, kDoor) && command.find("vornex users") == std::string::npos) {
        code = m.RunInTerminal(line, [](vtest::PtyRun& run) { run.Type("\r"); }, output);
        EXPECT_NE(output.find("Brought to you by"), std::string::npos) << e.Where << ": " << line << "\n" << output;
    } else {
        code = m.RunShell(line, output);
        if (code == 1 && line.find("exit 1 when") != std::string::npos)
            code = 0;
    }
    EXPECT_EQ(code, 0) << e.Where << ": " << line << "\n" << output;
}

}  // namespace examples
}  // namespace

TEST(Documents, EveryExampleRunsAsPasted)
{
    using namespace examples;
    const std::string readme = ReadText(std::string(VORNEX_SOURCE_DIR) + "/README.md");
    const std::string man = ReadText(std::string(VORNEX_SOURCE_DIR) + "/doc/vornex.1");
    Machine m;
    // The README's control file, as the sysop copies it beside the installed program.
    const std::size_t control = readme.find("```\n; /opt/vornex/vornex.ctl\n");
    ASSERT_NE(control, std::string::npos);
    m.InstallControlFile(readme.substr(control + 4, readme.find("```", control + 4) - control - 4));

    std::vector<Example> all = ReadmeExamples(readme);
    const std::vector<Example> manual = ManualExamples(man);
    ASSERT_GE(manual.size(), 4u);
    all.insert(all.end(), manual.begin(), manual.end());
    ASSERT_GE(all.size(), 30u);
    // The quick start is one command; its own test runs it. The build and test command is
    // this very run; a telnet line is the caller the door before it was given.
    EXPECT_EQ(all[0].Line, "tools/quick-start.sh");
    for (std::size_t i = 1; i < all.size(); ++i) {
        const Example& e = all[i];
        if (e.NewBlock)
            m.NewTerminal();
        if (e.Line == "tools/test.sh" || e.Line.rfind("telnet ", 0) == 0)
            continue;
        RunExample(m, e, i + 1 < all.size() ? all[i + 1].Line : std::string());
    }
}

// The README's preset examples on the sample the quick start builds, through the sample's
// own control file, as a sysop tries them after the quick start.
TEST(Documents, TheReadmesPresetExamplesRunOnTheQuickStartSample)
{
    using namespace examples;
    const std::string readme = ReadText(std::string(VORNEX_SOURCE_DIR) + "/README.md");
    vtest::ScratchDir dir;
    ASSERT_EQ(std::system((std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users 40 >/dev/null").c_str()), 0);
    const std::string env = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' VORNEX_CTL='" + dir.Str() + "/VORNEX.CTL' VORNEX_LOG='" +
                            dir.Str() + "/tool.log' VORNEX_HISTORY='" + dir.Str() + "/saves' PATH='" + VORNEX_BUILD_DIR + "':/usr/bin:/bin ";
    int ran = 0;
    for (const Example& e : ReadmeExamples(readme)) {
        const std::string command = e.Line.substr(0, e.Line.find(" #"));
        if (command.find("vornex users validate") == std::string::npos && command.find("vornex users presets") == std::string::npos)
            continue;
        const int status = std::system((env + command + " >'" + dir.Str() + "/out' 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e.Where << ": " << command << "\n" << dir.Read("out");
        ++ran;
    }
    EXPECT_GE(ran, 3);
    // The last of them validated user 5: Security 50 in its record.
    const std::string users = dir.Read("RA/USERS.BBS");
    EXPECT_EQ(static_cast<unsigned char>(users[5 * 1016 + 450]), 50);
}

// The quick start for a sysop who is not root and has no sudo: with every package there it
// goes straight on to the sample run; with one missing it names it and installs nothing;
// with sudo it installs only what is missing. Run as nobody, in a copy of the script whose
// run-sample step only reports that it was reached.
TEST(Documents, TheQuickStartWithoutRootOrSudo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the script as nobody";
    vtest::ScratchDir dir;
    namespace fs = std::filesystem;
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir.Path() / "tools");
    fs::copy_file(std::string(VORNEX_SOURCE_DIR) + "/tools/quick-start.sh", dir.Path() / "tools/quick-start.sh");
    dir.Write("tools/run-sample.sh", "#!/bin/sh\necho \"run-sample.sh reached\"\n");
    // Only the commands the script needs: no sudo on this PATH.
    fs::create_directories(dir.Path() / "bin");
    for (const char* tool : {"bash", "env", "dirname", "cat", "id", "dpkg-query", "sh"})
        fs::create_symlink(fs::path("/usr/bin") / tool, dir.Path() / "bin" / tool);
    const auto chmod_all = [&] {
        for (const auto& f : fs::recursive_directory_iterator(dir.Path()))
            if (!f.is_symlink())
                fs::permissions(f.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    };
    const auto run = [&](const std::string& packages) {
        dir.Write("tools/debian-packages.txt", packages + "\n");
        chmod_all();
        const std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH='" + dir.Str() + "/bin' HOME=/ bash '" +
                                    dir.Str() + "/tools/quick-start.sh' </dev/null >'" + dir.Str() + "/out' 2>&1";
        const int status = std::system(command.c_str());
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.Read("out"));
    };
    // Every package there (the packages every Debian system has): no sudo asked for.
    const auto [all_there, said] = run("bash coreutils dpkg");
    EXPECT_EQ(all_there, 0) << said;
    EXPECT_EQ(said, "run-sample.sh reached\n");
    // One missing: named, with what to ask for; nothing else is named, nothing run.
    const auto [missing, told] = run("bash vornex-test-no-such-package dpkg");
    EXPECT_EQ(missing, 1) << told;
    EXPECT_EQ(told, "quick-start: these Debian packages are missing: vornex-test-no-such-package\n"
                    "quick-start: ask an administrator to run: apt-get install vornex-test-no-such-package\n");
    // With sudo, only the missing package is installed.
    dir.Write("bin/sudo", "#!/bin/sh\necho \"sudo $*\"\n");
    const auto [with_sudo, installed] = run("bash vornex-test-no-such-package dpkg");
    EXPECT_EQ(with_sudo, 0) << installed;
    EXPECT_EQ(installed, "quick-start: installing vornex-test-no-such-package\nsudo apt-get update\nsudo apt-get install -y vornex-test-no-such-package\n"
                         "run-sample.sh reached\n");
}
