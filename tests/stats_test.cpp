// `vornex users stats`: the counts of a base written by the test, the board's own call
// records of the right and of wrong sizes, the charts as a terminal shows them, the JSON
// as jq reads it and the SVG as an XML parser reads it, and the picture's safe write.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <sstream>
#include <string>
#include <vector>

#include "cli/stats.h"
#include "editor_fixture.h"
#include "pty_run.h"
#include "shell_run.h"
#include "users/records.h"

namespace {

namespace fs = std::filesystem;

using vtest::Users;

std::string Pascal(std::string_view text, std::size_t capacity)
{
    std::string field(capacity + 1, '\0');
    field[0] = static_cast<char>(text.size());
    field.replace(1, std::min(text.size(), capacity), text.substr(0, capacity));
    return field;
}

void Put16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, std::size_t at, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A user as the test wants it.
struct UserCase {
    std::string Name;
    std::uint16_t Security;
    std::string LastDate, FirstDate;
    std::int32_t Calls;
    std::uint8_t Attribute = 0;
};

// The board's record files, from the layouts byte by byte (not from the program's structs).
std::string SysInfoBytes(std::int32_t calls, std::string_view last)
{
    std::string b(168, '\0');
    Put32(b, 0, calls);
    b.replace(4, 36, Pascal(last, 35));
    return b;
}

std::string LastCallBytes(std::uint8_t line, std::string_view name, std::string_view handle, std::string_view city, std::uint16_t baud, std::int32_t times,
                          std::string_view on, std::string_view off, std::uint8_t attribute)
{
    std::string b(118, '\0');
    b[0] = static_cast<char>(line);
    b.replace(1, 36, Pascal(name, 35));
    b.replace(37, 36, Pascal(handle, 35));
    b.replace(73, 26, Pascal(city, 25));
    Put16(b, 99, baud);
    Put32(b, 101, times);
    b.replace(105, 6, Pascal(on, 5));
    b.replace(111, 6, Pascal(off, 5));
    b[117] = static_cast<char>(attribute);
    return b;
}

std::string TimeLogBytes(std::string_view start)
{
    std::string b(71, '\0');
    b.replace(0, 9, Pascal(start, 8));
    for (std::size_t h = 0; h < 24; ++h)
        Put16(b, 9 + 2 * h, static_cast<std::uint16_t>(h * 2));
    for (std::size_t d = 0; d < 7; ++d)
        Put16(b, 57 + 2 * d, static_cast<std::uint16_t>(10 * (d + 1)));
    return b;
}

using vtest::Lines;
using vtest::Shell;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// UTF-8 characters of a line.
std::size_t Chars(std::string_view line)
{
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}


// The rows of the chart titled `title` in the text, up to the blank line after it.
std::vector<std::string> ChartRows(const std::string& text, std::string_view title)
{
    const std::vector<std::string> lines = Lines(text);
    std::vector<std::string> rows;
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(title, 0) == 0; });
    if (at == lines.end())
        return rows;
    for (++at; at != lines.end() && !at->empty(); ++at)
        rows.push_back(*at);
    return rows;
}

// The eighths of a character a bar of block characters shows.
int Eighths(std::string_view row)
{
    static const std::vector<std::pair<std::string, int>> kBlocks = {{"█", 8}, {"▏", 1}, {"▎", 2}, {"▍", 3}, {"▌", 4}, {"▋", 5}, {"▊", 6}, {"▉", 7}};
    int eighths = 0;
    for (const auto& [block, worth] : kBlocks)
        for (std::size_t at = 0; (at = row.find(block, at)) != std::string::npos; at += block.size())
            eighths += worth;
    return eighths;
}

struct StatsTest : ::testing::Test {
    StatsTest()
    {
        fixture.Clock().SetDate({2026, 6, 15});
        // 0 the sysop, called today; 1 to 8 a day of each edge; 9 deleted (never counted);
        // 10 a name with a control byte and XML's markup; 11 on line.
        const std::vector<UserCase> cases = {
            {"Sysop One", 255, "06-15-26", "01-01-95", 500, 0x10},
            {"Week Caller", 10, "06-12-26", "06-01-26", 7},
            {"Month Caller", 10, "05-26-26", "07-10-25", 7},
            {"Quarter Caller", 20, "04-16-26", "06-30-25", 3},
            {"Half Year", 20, "12-01-25", "01-01-95", 4},
            {"Year Ago", 30, "06-15-25", "01-01-95", 5},
            {"Older Caller", 30, "06-14-25", "01-01-95", 6},
            {"Never Called", 30, "00-00-00", "00-00-00", 7},
            {"Bad Date", 30, "13-45-26", "02-30-26", 8},
            {"Gone User", 99, "06-15-26", "06-10-26", 9999, 0x01},
            {"Evil\x1b<&\"Name", 30, "01-01-96", "01-01-95", 1000},
            {"On Line Now", 30, "01-02-96", "01-01-95", 11},
        };
        std::string file = fixture.UserFile("USERS.BBS");
        for (std::size_t n = 0; n < cases.size(); ++n) {
            users::UserRecord u{};
            std::memcpy(static_cast<void*>(&u), file.data() + n * 1016, 1016);
            u.Name = cases[n].Name;
            u.Security = cases[n].Security;
            u.LastDate = cases[n].LastDate;
            u.FirstDate = cases[n].FirstDate;
            u.NumberOfCalls = cases[n].Calls;
            u.Attribute = cases[n].Attribute;
            std::memcpy(file.data() + n * 1016, static_cast<const void*>(&u), 1016);
        }
        dir.Write("RA/USERS.BBS", file);
        std::string useron(2 * 214, '\0');
        useron.replace(0, 36, Pascal("On Line Now", 35));
        dir.Write("RA/USERON.BBS", useron);
        fixture.pc.Proc().SetEnv("LANG", "C.UTF-8");
        fixture.pc.Proc().SetEnv("COLUMNS", "80");
    }

    // jq's answer to `filter` over the JSON of stats (compact, one line).
    std::string Jq(const std::string& json, const std::string& filter)
    {
        dir.Write("stats.json", json);
        return Shell("jq -c " + Quoted(filter) + " " + Quoted(dir.Str() + "/stats.json")).second;
    }

    vtest::EditorFixture fixture{12};
    const vtest::ScratchDir& dir = fixture.dir;
};

TEST_F(StatsTest, TheNumbersAreTheBasesAsJqReadsThem)
{
    const vtest::CommandRun run = Users({"stats", "--format", "json"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(Shell("jq -e . >/dev/null <<'EOF'\n" + run.Out + "EOF\n").first, 0) << run.Out;
    EXPECT_EQ(Jq(run.Out, "[.Records,.Users,.Deleted,.NoKill,.OnLine,.Damaged]"), "[12,11,1,1,1,0]\n");
    EXPECT_EQ(Jq(run.Out, "[.BySecurity[]|[.Security,.Users]]"), "[[10,2],[20,2],[30,6],[255,1]]\n");
    EXPECT_EQ(Jq(run.Out, "[.ByLastCall[]|[.LastCall,.Users]]"),
              R"([["today",1],["7 days",1],["30 days",1],["90 days",1],["365 days",2],["older",3],["never",1],["bad date",1]])"
              "\n");
    // The last 12 months, this one last: the first and the last of the window, a day
    // outside it (06-30-25) and an impossible date (02-30-26) not counted.
    EXPECT_EQ(Jq(run.Out, "[.NewUsers[0],.NewUsers[11]]"), R"([{"Month":"2025-07","Users":1},{"Month":"2026-06","Users":1}])" "\n");
    EXPECT_EQ(Jq(run.Out, "[.NewUsers[].Users]|add,length"), "2\n12\n");
    // Most calls first, a tie by record number, ten of them; the deleted user is not one.
    EXPECT_EQ(Jq(run.Out, "[.TopCallers[]|[.Number,.Calls]]"), "[[10,1000],[0,500],[11,11],[8,8],[1,7],[2,7],[7,7],[6,6],[5,5],[4,4]]\n");
    EXPECT_EQ(Jq(run.Out, ".TopCallers[0].Name"), "\"Evil\\u001b<&\\\"Name\"\n");
    // No board files: none read, none named.
    EXPECT_EQ(Jq(run.Out, "[.SysInfo,.LastCalls,.TimeLog,.Unread]"), "[null,null,null,[]]\n");
}

TEST_F(StatsTest, EachChartFitsTheWidthWithBarsByTheirValues)
{
    for (const int width : {1, 20, 33, 80, 200}) {
        for (const bool utf8 : {true, false}) {
            SCOPED_TRACE(std::to_string(width) + (utf8 ? " UTF-8" : " C"));
            fixture.pc.Proc().SetEnv("COLUMNS", std::to_string(width));
            fixture.pc.Proc().SetEnv("LANG", utf8 ? "C.UTF-8" : "C");
            const vtest::CommandRun run = Users({"stats"});
            ASSERT_EQ(run.Code, 0) << run.Err;
            // Every chart's title and rows (the summary lines above them are no chart).
            const std::vector<std::string> lines = Lines(run.Out);
            const auto first_chart = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Users by security", 0) == 0; });
            ASSERT_NE(first_chart, lines.end());
            for (auto line = first_chart; line != lines.end(); ++line)
                EXPECT_LE(Chars(*line), static_cast<std::size_t>(std::max(width, 20))) << *line;
            EXPECT_EQ(run.Out.find(utf8 ? "#" : "█"), std::string::npos);
            EXPECT_NE(run.Out.find(utf8 ? "█" : "#"), std::string::npos);
            // Labels of 8 characters ("365 days"), values of one digit: the bar has the rest.
            const std::vector<std::string> rows = ChartRows(run.Out, "Users by their last");
            ASSERT_EQ(rows.size(), 8u);
            const int room = std::max(width, 20) - 8 - 1 - 2;
            // Each row is the label, its bar and its value in the whole width: the bars of a
            // chart start in one column and the values end in one.
            for (const std::string& row : rows)
                EXPECT_EQ(Chars(row), static_cast<std::size_t>(std::max(width, 20))) << row;
            for (const std::string& row : ChartRows(run.Out, "The ten most"))
                EXPECT_EQ(Chars(row), static_cast<std::size_t>(std::max(width, 20))) << row;
            const std::vector<int> values = {1, 1, 1, 1, 2, 3, 1, 1};
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const int eighths = utf8 ? Eighths(rows[i]) : 8 * static_cast<int>(std::count(rows[i].begin(), rows[i].end(), '#'));
                EXPECT_EQ(rows[i].back() - '0', values[i]) << rows[i];
                if (utf8)
                    EXPECT_EQ(eighths, values[i] * room * 8 / 3) << rows[i];
                else
                    EXPECT_EQ(eighths / 8, values[i] * room / 3) << rows[i];
            }
        }
    }
}

TEST_F(StatsTest, ACOLUMNSThatIsNoWidthGivesWayToTheDefault)
{
    // Not a terminal here: 80 columns unless COLUMNS names a width.
    for (const char* columns : {"0", "-5", "12x", "", "99999", "10001", " 100", "+100", "100 ", "\t100"}) {
        SCOPED_TRACE(columns);
        fixture.pc.Proc().SetEnv("COLUMNS", columns);
        const vtest::CommandRun run = Users({"stats"});
        const std::vector<std::string> rows = ChartRows(run.Out, "Users by their last");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(Chars(rows[0]), 80u);
    }
    // Zeros before the digits are digits; a width below the charts' least is that least.
    for (const auto& [columns, chars] : {std::pair{"0100", 100u}, std::pair{"1", 20u}}) {
        SCOPED_TRACE(columns);
        fixture.pc.Proc().SetEnv("COLUMNS", columns);
        const std::vector<std::string> rows = ChartRows(Users({"stats"}).Out, "Users by their last");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(Chars(rows[0]), chars);
    }
}

TEST_F(StatsTest, TheTextNamesTheCountsAndEscapesNames)
{
    const vtest::CommandRun run = Users({"stats"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out).front(), "Users: 11 of 12 records (deleted 1, no-kill 1, on line 1)");
    const std::vector<std::string> top = ChartRows(run.Out, "The ten most frequent callers");
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top[0].rfind("Evil\\x1b<&\"Name (10) ", 0), 0u) << top[0];
    EXPECT_EQ(run.Out.find('\x1b'), std::string::npos);
    EXPECT_EQ(ChartRows(run.Out, "New users a month").size(), 12u);
    EXPECT_EQ(ChartRows(run.Out, "Users by security level").size(), 4u);
    // No TIMELOG.BBS: no charts of it.
    EXPECT_EQ(run.Out.find("Calls by hour"), std::string::npos);
}

TEST_F(StatsTest, TheBoardsFilesOfTheirSizesAreRead)
{
    dir.Write("RA/SYSINFO.BBS", SysInfoBytes(12345, "Zed\aBell"));
    std::string calls;
    for (int i = 0; i < 25; ++i)
        calls += LastCallBytes(static_cast<std::uint8_t>(i % 3 + 1), "Caller " + std::to_string(i), i == 20 ? "" : "H" + std::to_string(i), "Leeds", 28800, 100 + i,
                               "10:00", "10:30", i == 24 ? 1 : 0);
    // Record 20's city claims 200 characters: never read past its 25.
    calls[20 * 118 + 73] = static_cast<char>(200);
    dir.Write("RA/LASTCALL.BBS", calls);
    dir.Write("RA/TIMELOG.BBS", TimeLogBytes("01-01-26"));
    const vtest::CommandRun json = Users({"stats", "--format", "json"});
    ASSERT_EQ(json.Code, 0) << json.Err;
    EXPECT_EQ(json.Err, "vornex users: stats: C:\\RA\\LASTCALL.BBS record 21 is damaged (City has length 200, more than its 25); shown as far as it reads\n");
    EXPECT_EQ(Jq(json.Out, ".SysInfo"), R"({"TotalCalls":12345,"LastCaller":"Zed\u0007Bell"})" "\n");
    EXPECT_EQ(Jq(json.Out, "[.LastCalls.Count,(.LastCalls.Latest|length),.LastCalls.Latest[0].Name,.LastCalls.Latest[9].Hidden,.LastCalls.Latest[8].Hidden]"),
              R"([25,10,"Caller 15",true,false])" "\n");
    EXPECT_EQ(Jq(json.Out, ".LastCalls.Latest[5]|[.Line,.Handle,(.City|length),.Baud,.Times,.LogOn,.LogOff]"), R"([3,"",25,28800,120,"10:00","10:30"])" "\n");
    EXPECT_EQ(Jq(json.Out, "[.TimeLog.StartDate,.TimeLog.ByHour[23],(.TimeLog.ByHour|length),.TimeLog.ByWeekday]"), R"(["01-01-26",46,24,[10,20,30,40,50,60,70]])" "\n");

    const vtest::CommandRun text = Users({"stats"});
    ASSERT_EQ(text.Code, 0) << text.Err;
    EXPECT_NE(text.Out.find("Calls in all: 12345; the last caller: Zed\\x07Bell (SYSINFO.BBS)\n"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("The last callers (LASTCALL.BBS, 25 calls; the last 10)\n"), std::string::npos);
    EXPECT_NE(text.Out.find("  line 1  10:00-10:30  Caller 24 (H24), Leeds, 28800 baud, call 124, hidden\n"), std::string::npos);
    EXPECT_EQ(ChartRows(text.Out, "Calls by hour (TIMELOG.BBS, since 01-01-26)").size(), 24u);
    const std::vector<std::string> days = ChartRows(text.Out, "Calls by weekday");
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days[0].substr(0, 4), "Sun ");
    EXPECT_EQ(days[6].substr(days[6].size() - 3), " 70");
}

// A file of another size than its layout's is named, left unread, and the others are read.
struct WrongSize {
    const char* File;
    std::size_t Size;
    const char* Told;  // "" when the size is one the layout allows
};

class BoardFileSizes : public StatsTest, public ::testing::WithParamInterface<WrongSize> {};

TEST_P(BoardFileSizes, AFileOfAnotherSizeIsNamedAndLeftUnread)
{
    const WrongSize& c = GetParam();
    dir.Write("RA/SYSINFO.BBS", SysInfoBytes(7, "Someone"));
    dir.Write("RA/LASTCALL.BBS", LastCallBytes(1, "A", "B", "C", 2400, 1, "01:00", "02:00", 0));
    dir.Write("RA/TIMELOG.BBS", TimeLogBytes("02-02-26"));
    std::string bytes(c.Size, '\x1b');  // control bytes throughout
    dir.Write(std::string("RA/") + c.File, bytes);
    const vtest::CommandRun run = Users({"stats", "--format", "json"});
    EXPECT_EQ(run.Code, 0);
    const std::string key = std::string(c.File) == "SYSINFO.BBS" ? ".SysInfo" : std::string(c.File) == "LASTCALL.BBS" ? ".LastCalls" : ".TimeLog";
    if (*c.Told == '\0') {
        // Read: its texts of length 27 (ESC) are named as damaged, none left unread.
        EXPECT_EQ(run.Err.find("left unread"), std::string::npos) << run.Err;
        EXPECT_NE(Jq(run.Out, key), "null\n");
        return;
    }
    EXPECT_EQ(run.Err, std::string("vornex users: stats: C:\\RA\\") + c.File + ": " + std::to_string(c.Size) + " bytes, not " + c.Told + "; left unread\n");
    EXPECT_EQ(Jq(run.Out, key), "null\n");
    EXPECT_EQ(Jq(run.Out, ".Unread|length"), "1\n");
    // The other two are read as ever.
    EXPECT_EQ(Jq(run.Out, "[.SysInfo,.LastCalls,.TimeLog]|map(select(. != null))|length"), "2\n");
}

INSTANTIATE_TEST_SUITE_P(Stats, BoardFileSizes,
                         ::testing::Values(WrongSize{"SYSINFO.BBS", 0, "168"}, WrongSize{"SYSINFO.BBS", 167, "168"}, WrongSize{"SYSINFO.BBS", 169, "168"},
                                           WrongSize{"TIMELOG.BBS", 70, "71"}, WrongSize{"TIMELOG.BBS", 72, "71"},
                                           WrongSize{"LASTCALL.BBS", 117, "a multiple of 118"}, WrongSize{"LASTCALL.BBS", 2 * 118 + 5, "a multiple of 118"},
                                           WrongSize{"LASTCALL.BBS", 0, ""}, WrongSize{"LASTCALL.BBS", 3 * 118, ""}));

TEST_F(StatsTest, AHugeLastCallFileIsCountedAndOnlyItsEndIsRead)
{
    // A million records, a sparse file: only the last ten are read.
    const fs::path path = dir.Path() / "RA/LASTCALL.BBS";
    std::ofstream(path).close();
    fs::resize_file(path, 118ull * 1000000);
    std::string last = LastCallBytes(2, "The Last One", "", "York", 9600, 7, "23:00", "23:59", 0);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(118ll * 999999);
    file.write(last.data(), static_cast<std::streamsize>(last.size()));
    file.close();
    const vtest::CommandRun run = Users({"stats", "--format", "json"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Jq(run.Out, "[.LastCalls.Count,(.LastCalls.Latest|length),.LastCalls.Latest[9].Name]"), R"([1000000,10,"The Last One"])" "\n");
}

// The lines python prints when it runs `script` on the file at `path`.
std::vector<std::string> PythonLines(const std::string& script, const std::string& path)
{
    const std::string script_path = path + ".py";
    std::ofstream(script_path) << script;
    const auto [code, out] = Shell("python3 " + Quoted(script_path) + " " + Quoted(path));
    fs::remove(script_path);
    EXPECT_EQ(code, 0) << out;
    return Lines(out);
}

// The picture's charts as python's XML parser reads them: one line a chart ("CHART title
// bars"), one a bar ("label|value|length"), its length its height, or its width where the
// chart's bars lie across (all of the same height).
std::vector<std::string> SvgBars(const std::string& path)
{
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "ns = '{http://www.w3.org/2000/svg}'\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "for g in root.iter(ns + 'g'):\n"
        "    bars = g.findall(ns + 'rect')\n"
        "    print('CHART', g.find(ns + 'text').text, len(bars), len(g.findall(ns + 'line')))\n"
        "    across = len(bars) > 1 and len(set(r.get('height') for r in bars)) == 1 and len(set(r.get('x') for r in bars)) == 1\n"
        "    for r in bars:\n"
        "        label, value = r.find(ns + 'title').text.rsplit(': ', 1)\n"
        "        print(label + '|' + value + '|' + r.get('width' if across else 'height'))\n";
    return PythonLines(script, path);
}

TEST_F(StatsTest, ThePictureHoldsEveryChartWithBarsAsHighAsTheirValues)
{
    dir.Write("RA/TIMELOG.BBS", TimeLogBytes("01-01-26"));
    const std::string path = dir.Str() + "/stats.svg";
    const vtest::CommandRun run = Users({"stats", "--svg", path});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Out.find("Users by security level\n"), std::string::npos);  // the charts on stdout too
    const std::vector<std::string> lines = SvgBars(path);
    std::map<std::string, std::vector<std::pair<double, double>>> charts;
    std::map<std::string, std::string> labels;
    std::string chart;
    for (const std::string& line : lines) {
        if (line.rfind("CHART ", 0) == 0) {
            chart = line.substr(6, line.rfind(' ', line.rfind(' ') - 1) - 6);
            EXPECT_EQ(line.substr(line.rfind(' ') + 1), "2") << "two axes: " << line;
            charts[chart];
            continue;
        }
        const std::size_t bar = line.find('|'), second = line.rfind('|');
        charts[chart].emplace_back(std::stod(line.substr(bar + 1, second - bar - 1)), std::stod(line.substr(second + 1)));
        labels[chart] += line.substr(0, bar) + ";";
    }
    ASSERT_EQ(charts.size(), 6u) << testing::PrintToString(lines);
    const std::map<std::string, std::size_t> counts = {{"Users by security level", 4},
                                                       {"Users by their last call (days ago, up to)", 8},
                                                       {"New users a month (FirstDate)", 12},
                                                       {"The ten most frequent callers (calls)", 10},
                                                       {"Calls by hour (TIMELOG.BBS, since 01-01-26)", 24},
                                                       {"Calls by weekday (TIMELOG.BBS, since 01-01-26)", 7}};
    for (const auto& [title, bars] : charts) {
        SCOPED_TRACE(title);
        ASSERT_EQ(counts.count(title), 1u);
        EXPECT_EQ(bars.size(), counts.at(title));
        double most = 0, longest = 0;
        for (const auto& [value, length] : bars) {
            most = std::max(most, value);
            longest = std::max(longest, length);
        }
        // Up, the largest is 200 px high; across, as long as the room beside the names.
        const double full = title == "The ten most frequent callers (calls)" ? longest : 200.0;
        for (const auto& [value, length] : bars)
            EXPECT_NEAR(length, value > 0 ? std::max(full * value / most, 1.0) : 0.0, 0.006) << value;
    }
    // The name's markup is text in the picture, its control byte as list shows it.
    EXPECT_EQ(labels["The ten most frequent callers (calls)"].rfind("Evil\\x1b<&\"Name (10);Sysop One (0);", 0), 0u);
    EXPECT_EQ(labels["Calls by weekday (TIMELOG.BBS, since 01-01-26)"], "Sun;Mon;Tue;Wed;Thu;Fri;Sat;");
    // A new picture's mode is what the shell's > would give it.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0666 & ~mask));
}

TEST_F(StatsTest, ThePictureIsWrittenInPlaceOfAnOwnFileAndNeverOverAnotherOne)
{
    const std::string path = dir.Str() + "/stats.svg";
    // An own file is replaced whole, its mode kept, nothing left beside it.
    dir.Write("stats.svg", "old");
    fs::permissions(path, fs::perms(0600));
    ASSERT_EQ(Users({"stats", "--svg", path}).Code, 0);
    EXPECT_EQ(dir.Read("stats.svg").rfind("<?xml", 0), 0u);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));

    dir.Write("target", "theirs");
    const std::string link = dir.Str() + "/link.svg";
    fs::create_symlink(dir.Path() / "target", link);
    dir.Write("shared.svg", "shared");
    fs::permissions(dir.Path() / "shared.svg", fs::perms(0664));
    fs::create_directory(dir.Path() / "folder.svg");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {link, "a symbolic link, which is not followed"},
        {dir.Str() + "/shared.svg", "writable by group or others"},
        {dir.Str() + "/folder.svg", "not a regular file"},
        {dir.Str() + "/no/such/folder.svg", "No such file or directory"},
    };
    for (const auto& [to, why] : refused) {
        SCOPED_TRACE(to);
        const vtest::CommandRun run = Users({"stats", "--svg", to});
        EXPECT_EQ(run.Code, 74);
        EXPECT_EQ(run.Err, "vornex users: stats: the picture was not written to " + to + ": " + why + "\n");
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(dir.Read("target"), "theirs");
    EXPECT_EQ(dir.Read("shared.svg"), "shared");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.find(".svg.") != std::string::npos; }), 0)
        << testing::PrintToString(left);
}

TEST_F(StatsTest, APictureOwnedByAnotherUserIsNotReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the file to nobody";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    dir.Write("theirs.svg", "theirs");
    ASSERT_EQ(chown((dir.Str() + "/theirs.svg").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const vtest::CommandRun run = Users({"stats", "--svg", dir.Str() + "/theirs.svg"});
    EXPECT_EQ(run.Code, 74);
    EXPECT_NE(run.Err.find(": owned by uid " + std::to_string(nobody->pw_uid) + ", not by this program's user or root\n"), std::string::npos) << run.Err;
    EXPECT_EQ(dir.Read("theirs.svg"), "theirs");
}

TEST(StatsBuckets, EachDayCountIsInTheBucketOfItsEdge)
{
    const std::vector<std::pair<std::int64_t, std::size_t>> cases = {{-1, 7},  {0, 0},   {1, 1},   {7, 1},   {8, 2},    {30, 2},
                                                                     {31, 3},  {90, 3},  {91, 4},  {365, 4}, {366, 5}, {40000, 5}};
    for (const auto& [days, bucket] : cases)
        EXPECT_EQ(cli::LastCallBucket(days), bucket) << days << " days: " << cli::kLastCallNames[bucket];
}

TEST_F(StatsTest, ManySecurityLevelsAreTheLargestAndOneBarOfTheRest)
{
    // 48 users of 40 levels, the last eight of them twice as many: the chart shows the 31
    // largest, in the order of the levels, and one bar of the other 9; the JSON gives every
    // level.
    vtest::EditorFixture many(48);
    std::string file = many.UserFile("USERS.BBS");
    for (std::size_t n = 0; n < 48; ++n) {
        users::UserRecord u{};
        std::memcpy(static_cast<void*>(&u), file.data() + n * 1016, 1016);
        u.Security = static_cast<std::uint16_t>(1000 + (n < 40 ? n : n - 8));
        u.Attribute = 0;
        std::memcpy(file.data() + n * 1016, static_cast<const void*>(&u), 1016);
    }
    many.dir.Write("RA/USERS.BBS", file);
    many.pc.Proc().SetEnv("COLUMNS", "60");
    const vtest::CommandRun run = Users({"stats"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    const std::vector<std::string> rows = ChartRows(run.Out, "Users by security level");
    ASSERT_EQ(rows.size(), 32u) << run.Out;
    EXPECT_EQ(rows[0].substr(0, 5), "1000 ");
    EXPECT_EQ(rows[0].back(), '1');
    EXPECT_EQ(rows[22].substr(0, 5), "1022 ");
    EXPECT_EQ(rows[23].substr(0, 5), "1032 ");
    EXPECT_EQ(rows[23].back(), '2');
    EXPECT_EQ(rows[30].substr(0, 5), "1039 ");
    EXPECT_EQ(rows[31].substr(0, 13), "other levels ");
    EXPECT_EQ(rows[31].substr(rows[31].size() - 2), " 9");
    const vtest::CommandRun json = Users({"stats", "--format", "json"});
    EXPECT_EQ(Jq(json.Out, "[(.BySecurity|length),(.BySecurity|map(.Users)|add)]"), "[40,48]\n");
}

TEST_F(StatsTest, AValueFarBelowTheLargestStillShowsABar)
{
    std::string log = TimeLogBytes("01-01-26");
    Put16(log, 9, 1);       // 00: one call
    Put16(log, 11, 65535);  // 01: the most a word holds
    Put16(log, 13, 0);      // 02: none
    dir.Write("RA/TIMELOG.BBS", log);
    for (const bool utf8 : {true, false}) {
        fixture.pc.Proc().SetEnv("LANG", utf8 ? "en_GB.utf8" : "POSIX");
        const vtest::CommandRun run = Users({"stats"});
        const std::vector<std::string> hours = ChartRows(run.Out, "Calls by hour");
        ASSERT_EQ(hours.size(), 24u);
        const auto shown = [&](const std::string& row) { return utf8 ? Eighths(row) : static_cast<int>(std::count(row.begin(), row.end(), '#')); };
        EXPECT_EQ(shown(hours[0]), 1) << hours[0];
        EXPECT_EQ(shown(hours[1]), utf8 ? (80 - 2 - 5 - 2) * 8 : 80 - 2 - 5 - 2) << hours[1];
        EXPECT_EQ(shown(hours[2]), 0) << hours[2];
    }
    // In the picture too: 1 beside 65535 is a bar of a pixel, 0 none.
    const std::string path = dir.Str() + "/stats.svg";
    ASSERT_EQ(Users({"stats", "--svg", path}).Code, 0);
    const std::vector<std::string> bars = SvgBars(path);
    const auto at = std::find_if(bars.begin(), bars.end(), [](const std::string& l) { return l.rfind("CHART Calls by hour", 0) == 0; });
    ASSERT_GE(std::distance(at, bars.end()), 4);
    EXPECT_EQ(at[1], "00|1|1.00");
    EXPECT_EQ(at[2], "01|65535|200.00");
    EXPECT_EQ(at[3], "02|0|0.00");
}

// Each text of the picture as python reads it: "class|x|y|anchor|rotated|text".
std::vector<std::string> SvgTexts(const std::string& path)
{
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "ns = '{http://www.w3.org/2000/svg}'\n"
        "for t in ET.parse(sys.argv[1]).getroot().iter(ns + 'text'):\n"
        "    print('|'.join([t.get('class'), t.get('x'), t.get('y'), t.get('text-anchor') or 'start', str(t.get('transform') is not None), t.text]))\n";
    return PythonLines(script, path);
}

TEST_F(StatsTest, ThePictureKeepsEveryCallersNameInsideItAndItsChart)
{
    // A name of 35 capitals, the widest a name can be, calls the most.
    std::string file = dir.Read("RA/USERS.BBS");
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), file.data(), 1016);
    u.Name = std::string(35, 'W');
    u.NumberOfCalls = 30000;
    std::memcpy(file.data(), static_cast<const void*>(&u), 1016);
    dir.Write("RA/USERS.BBS", file);
    dir.Write("RA/TIMELOG.BBS", TimeLogBytes("01-01-26"));  // a chart after the callers'
    const std::string path = dir.Str() + "/stats.svg";
    ASSERT_EQ(Users({"stats", "--svg", path}).Code, 0);
    const std::vector<std::string> texts = SvgTexts(path);
    double chart_top = -1, next_top = -1;
    std::vector<std::vector<std::string>> callers;
    for (const std::string& line : texts) {
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, '|');)
            cells.push_back(cell);
        ASSERT_GE(cells.size(), 6u) << line;
        if (cells[0] == "title" && chart_top >= 0 && next_top < 0)
            next_top = std::stod(cells[2]);
        if (cells[0] == "title" && cells[5] == "The ten most frequent callers (calls)")
            chart_top = std::stod(cells[2]);
        if (cells[0] == "label" && chart_top >= 0 && next_top < 0)
            callers.push_back(cells);
    }
    ASSERT_EQ(callers.size(), 10u) << testing::PrintToString(texts);
    ASSERT_GT(next_top, chart_top);
    EXPECT_EQ(callers[0][5], std::string(35, 'W') + " (0)");
    for (const std::vector<std::string>& c : callers) {
        SCOPED_TRACE(c[5]);
        // Across, never turned; ending where it is anchored, 8 px a character at the most.
        EXPECT_EQ(c[3], "end");
        EXPECT_EQ(c[4], "False");
        const double x = std::stod(c[1]), y = std::stod(c[2]);
        EXPECT_GE(x - 8.0 * static_cast<double>(Chars(c[5])), 0.0);
        EXPECT_LE(x, 900.0);
        EXPECT_GT(y, chart_top);
        EXPECT_LT(y, next_top - 16);
    }
}

// A narrow terminal: the summary's lists go onto lines of their own, a name too long for
// one is cut with an ellipsis; nothing runs past the width, and the numbers all stay.
TEST_F(StatsTest, TheTextLinesFitANarrowTerminalToo)
{
    dir.Write("RA/SYSINFO.BBS", SysInfoBytes(12345, std::string(35, 'L')));
    dir.Write("RA/LASTCALL.BBS", LastCallBytes(4, std::string(35, 'N'), std::string(35, 'H'), "Kingston upon Hull", 28800, 77, "09:00", "09:05", 1));
    for (const bool utf8 : {true, false}) {
        fixture.pc.Proc().SetEnv("LANG", utf8 ? "C.UTF-8" : "C");
        fixture.pc.Proc().SetEnv("COLUMNS", "40");
        const vtest::CommandRun run = Users({"stats"});
        ASSERT_EQ(run.Code, 0) << run.Err;
        for (const std::string& line : Lines(run.Out))
            EXPECT_LE(Chars(line), 40u) << line;
        const std::string cut = utf8 ? "…" : "~";
        EXPECT_NE(run.Out.find("Users: 11 of 12 records (deleted 1,\n    no-kill 1, on line 1)\n"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("Calls in all: 12345;\n    the last caller: " + std::string(18, 'L') + cut + "\n"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("line 4  09:00-09:05  " + std::string(16, 'N') + cut + "\n    Kingston upon Hull, 28800 baud,\n    call 77, hidden\n"),
                  std::string::npos)
            << run.Out;
    }
    // As wide as the line, it is one line.
    fixture.pc.Proc().SetEnv("COLUMNS", "200");
    EXPECT_NE(Users({"stats"}).Out.find("  line 4  09:00-09:05  " + std::string(35, 'N') + " (" + std::string(35, 'H') + "), Kingston upon Hull, 28800 baud, call 77, hidden\n"),
              std::string::npos);
}

TEST_F(StatsTest, OneLastCallIsOneCall)
{
    dir.Write("RA/LASTCALL.BBS", LastCallBytes(1, "Only Caller", "", "Hull", 2400, 1, "09:00", "09:05", 0));
    const vtest::CommandRun run = Users({"stats"});
    EXPECT_NE(run.Out.find("The last callers (LASTCALL.BBS, 1 call)\n  line 1  09:00-09:05  Only Caller, Hull, 2400 baud, call 1\n"), std::string::npos) << run.Out;
}

// A FIFO or a folder in a board file's place is named for what it is, and the run goes on.
TEST_F(StatsTest, AFifoOrAFolderInABoardFilesPlaceIsNotARegularFile)
{
    ASSERT_EQ(mkfifo((dir.Str() + "/RA/SYSINFO.BBS").c_str(), 0600), 0);
    fs::create_directory(dir.Path() / "RA/TIMELOG.BBS");
    const vtest::CommandRun run = Users({"stats", "--format", "json"});
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Err, "vornex users: stats: C:\\RA\\SYSINFO.BBS: not a regular file; left unread\n"
                       "vornex users: stats: C:\\RA\\TIMELOG.BBS: not a regular file; left unread\n");
    EXPECT_EQ(Jq(run.Out, "[.SysInfo,.TimeLog,(.Unread|length)]"), "[null,null,2]\n");
}

// A text whose length byte says more than its field is read as the field and named, one
// line each, as nodes names a damaged node.
TEST_F(StatsTest, ADamagedTextOfABoardFileIsNamed)
{
    std::string info = SysInfoBytes(7, "Someone");
    info[4] = '\xC8';  // LastCaller: 200 of 35
    dir.Write("RA/SYSINFO.BBS", info);
    std::string second = LastCallBytes(2, "Two", "", "York", 2400, 2, "02:00", "03:00", 0);
    second[1] = '\xC8';   // Name
    second[73] = '\x63';  // City: 99 of 25
    std::string first = LastCallBytes(1, "One", "", "Hull", 2400, 1, "01:00", "02:00", 0);
    first[37] = '\x24';   // Handle: 36 of 35
    first[105] = '\x06';  // LogOn: 6 of 5
    first[111] = '\x07';  // LogOff: 7 of 5
    dir.Write("RA/LASTCALL.BBS", first + second);
    std::string log = TimeLogBytes("01-01-26");
    log[0] = '\x09';  // StartDate: 9 of 8
    dir.Write("RA/TIMELOG.BBS", log);
    const vtest::CommandRun run = Users({"stats"});
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Err, "vornex users: stats: C:\\RA\\SYSINFO.BBS is damaged (LastCaller has length 200, more than its 35); shown as far as it reads\n"
                       "vornex users: stats: C:\\RA\\LASTCALL.BBS record 1 is damaged (Handle has length 36, more than its 35); shown as far as it reads\n"
                       "vornex users: stats: C:\\RA\\LASTCALL.BBS record 1 is damaged (LogOn has length 6, more than its 5); shown as far as it reads\n"
                       "vornex users: stats: C:\\RA\\LASTCALL.BBS record 1 is damaged (LogOff has length 7, more than its 5); shown as far as it reads\n"
                       "vornex users: stats: C:\\RA\\LASTCALL.BBS record 2 is damaged (Name has length 200, more than its 35); shown as far as it reads\n"
                       "vornex users: stats: C:\\RA\\LASTCALL.BBS record 2 is damaged (City has length 99, more than its 25); shown as far as it reads\n"
                       "vornex users: stats: C:\\RA\\TIMELOG.BBS is damaged (StartDate has length 9, more than its 8); shown as far as it reads\n");
    EXPECT_NE(run.Out.find("the last caller: Someone"), std::string::npos) << run.Out;
}

// A folder of CONFIG.RA holding control bytes: the DOS error that names a path in it shows
// them as list shows a value, never raw on the sysop's terminal.
TEST(DosErrorEndToEnd, APathFromConfigIsEscapedInTheError)
{
    vtest::ScratchDir dir;
    ASSERT_EQ(std::system((std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users 4 >/dev/null").c_str()), 0);
    std::string config = dir.Read("RA/CONFIG.RA");
    config.replace(995, 61, Pascal("C:\\\x1b[2J\x07", 60));  // MsgBasePath
    dir.Write("RA/CONFIG.RA", config);
    const std::string command = "cd '" + dir.Str() + "' && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + VORNEX_BUILD_DIR +
                                "/vornex' users list 2>&1 >/dev/null";
    const auto [code, err] = Shell("bash -c " + Quoted(command));
    EXPECT_NE(code, 0);
    EXPECT_NE(err.find(": C:\\\\x1b[2J\\x07USERS.BBS ("), std::string::npos) << err;
    EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos) << err;
}

// The real program with a file-size limit below the picture's size: the write that fails is
// named, the old picture stays, and no temporary file is left.
TEST(StatsEndToEnd, APictureTheDiskDoesNotTakeIsNamedAndTheOldOneStays)
{
    vtest::ScratchDir dir;
    ASSERT_EQ(std::system((std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users 40 >/dev/null").c_str()), 0);
    dir.Write("out/stats.svg", "old picture");
    const std::string command = "cd '" + dir.Str() + "' && ulimit -f 4 && VORNEX_DRIVE_C='" + dir.Str() + "' RA='C:\\RA' '" + VORNEX_BUILD_DIR +
                                "/vornex' users stats --svg out/stats.svg 2>&1 >/dev/null";
    const auto [code, out] = Shell("bash -c " + Quoted(command));
    EXPECT_EQ(code, 74);
    EXPECT_EQ(out, "vornex users: stats: the picture was not written to out/stats.svg: File too large\n");
    EXPECT_EQ(dir.Read("out/stats.svg"), "old picture");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), fs::directory_iterator()), 1);
}

TEST_F(StatsTest, BadUseIsOneLine)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"stats", "5"}, "stats takes no words, only options (see --help)"},
        {{"stats", "--format", "csv"}, "stats: --format takes table or json, not csv"},
        {{"stats", "--svg"}, "stats: --svg needs the path of the picture to write"},
        {{"stats", "--svg="}, "stats: --svg needs the path of the picture to write"},
        {{"list", "--svg", "x.svg"}, "list: --svg is not an option of this command (see --help)"},
    };
    for (const auto& [words, message] : cases) {
        SCOPED_TRACE(words.back());
        const vtest::CommandRun run = Users(words);
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(run.Err, "vornex users: " + message + "\n");
        EXPECT_EQ(run.Out, "");
    }
}

// The real program on a terminal of its own: the charts as wide as the terminal, in
// block characters in a UTF-8 locale.
TEST(StatsEndToEnd, OnATerminalTheChartsFitItsWidth)
{
    vtest::ScratchDir dir;
    ASSERT_EQ(std::system((std::string(VORNEX_BUILD_DIR) + "/make-sample-bbs '" + dir.Str() + "' --users 40 >/dev/null").c_str()), 0);
    const std::vector<std::string> env = {"VORNEX_DRIVE_C=" + dir.Str(), "RA=C:\\RA", "LANG=C.UTF-8", "TERM=xterm", "PATH=/usr/bin:/bin"};
    vtest::PtyRun run(std::string(VORNEX_BUILD_DIR) + "/vornex", dir.Path(), env, {"users", "stats"});
    EXPECT_EQ(run.Wait(10000), 0);
    std::size_t widest = 0;
    for (std::string line : Lines(run.raw)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        widest = std::max(widest, Chars(line));
    }
    EXPECT_EQ(widest, 80u) << run.raw;  // the terminal's 80 columns, the widest bar's row
    EXPECT_NE(run.raw.find("█"), std::string::npos);
}

}  // namespace
