// The numbers of `vornex users stats` as a terminal, a script and a browser see them.
#include <algorithm>
#include <cstdio>

#include "cli/output.h"
#include "cli/stats.h"
#include "cli/user_json.h"
#include "text/text.h"

namespace cli {

using namespace users;
using text::TrimTrailingBlanks;

namespace {

// Indexed by the position in BusyPerDay, so the order matters: entry 0 is Sunday.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The security levels a chart shows one bar each; more are the largest and one of the rest.
constexpr std::size_t kLevelBars = 32;

// Pads on the left so that hours and months line up and sort as text: 7 gives "07", 12 stays "12".
std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string MonthName(const MonthCount& m) { return std::to_string(m.Year) + "-" + TwoDigits(m.Month); }
// Call counts come in signed. A plain cast would turn -1 into 18446744073709551615, and that one
// bar would set the scale for the whole chart.
std::uint64_t NotBelowZero(std::int64_t n) { return n < 0 ? 0 : static_cast<std::uint64_t>(n); }

// Up to 32 levels get a bar each, in the order BySecurity yields them. From 33 on, the 31 with the
// most users keep their own bar and the others share a last one: 40 levels give 31 bars plus one
// that sums 9.
Chart SecurityChart(const BaseStats& stats)
{
    Chart chart{"Users by security level", {}};
    std::vector<std::pair<std::uint16_t, std::uint32_t>> levels(stats.BySecurity.begin(), stats.BySecurity.end());
    std::uint64_t rest = 0;
    const bool grouped = levels.size() > kLevelBars;
    if (grouped) {
        // The levels most users have, then in the order of the levels.
        std::stable_sort(levels.begin(), levels.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        // Summed before the resize below, which throws these entries away.
        for (std::size_t i = kLevelBars - 1; i < levels.size(); ++i)
            rest += levels[i].second;
        levels.resize(kLevelBars - 1);
        // Pairs compare by their first member, so this puts the kept levels back in ascending
        // order.
        std::sort(levels.begin(), levels.end());
    }
    for (const auto& [level, users] : levels)
        chart.Bars.push_back({std::to_string(level), users});
    if (grouped)
        chart.Bars.push_back({"other levels", rest});
    return chart;
}

Chart LastCallChart(const BaseStats& stats)
{
    Chart chart{"Users by their last call (days ago, up to)", {}};
    for (std::size_t i = 0; i < kLastCallBuckets; ++i)
        if (i + 1 < kLastCallBuckets || stats.ByLastCall[i] > 0)  // a bad date only where there is one
            chart.Bars.push_back({std::string(kLastCallNames[i]), stats.ByLastCall[i]});
    return chart;
}

Chart NewUsersChart(const BaseStats& stats)
{
    Chart chart{"New users a month (FirstDate)", {}};
    for (const MonthCount& m : stats.NewUsers)
        chart.Bars.push_back({MonthName(m), m.Users});
    return chart;
}

// The record number in the label tells apart callers whose names look the same.
Chart TopChart(const BaseStats& stats)
{
    Chart chart{"The ten most frequent callers (calls)", {}};
    for (const TopCaller& t : stats.Top)
        chart.Bars.push_back({Shown(t.Name) + " (" + std::to_string(t.Number) + ")", NotBelowZero(t.Calls)});
    return chart;
}

// Adds either both charts, hours first, or nothing when the board has no time log.
void AddTimeLogCharts(const BaseStats& stats, std::vector<Chart>& charts)
{
    if (!stats.Board.TimeLog)
        return;
    const TimeLogRecord& log = *stats.Board.TimeLog;
    const std::string since = " (TIMELOG.BBS, since " + Shown(log.StartDate.View()) + ")";
    Chart hours{"Calls by hour" + since, {}};
    for (std::size_t h = 0; h < log.BusyPerHour.size(); ++h)
        hours.Bars.push_back({TwoDigits(static_cast<int>(h)), log.BusyPerHour[h].Get()});
    Chart days{"Calls by weekday" + since, {}};
    for (std::size_t d = 0; d < log.BusyPerDay.size(); ++d)
        days.Bars.push_back({std::string(kWeekdays[d]), log.BusyPerDay[d].Get()});
    charts.push_back(std::move(hours));
    charts.push_back(std::move(days));
}


// The text in at most `width` characters: cut, its last one a "~", when it is longer.
std::string Cut(std::string_view text, std::size_t width) { return CutText(text, width, "~"); }

// The text in exactly `width` characters: cut, or padded with blanks.
std::string Fit(std::string_view text, std::size_t width)
{
    // Padding is counted in characters, not bytes, so labels with accented letters still align.
    // The inner min keeps the unsigned subtraction from wrapping.
    std::string out = Cut(text, width);
    out.append(width - std::min(width, Columns(out)), ' ');
    return out;
}

// A bar of `eighths` eighths of a character: blocks, or # for each whole character (one
// at least for a value that is not 0).
std::string BarText(std::uint64_t eighths, bool blocks, bool nonzero)
{
    // The index is the number of eighths left over after the whole blocks; entry 0 is empty
    // because nothing is left over.
    static constexpr std::array<std::string_view, 8> kParts = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    // A small value beside a very large one rounds down to 0 eighths; it still gets a sliver, so
    // that it differs from a true zero.
    if (nonzero && eighths == 0)
        eighths = 1;
    std::string bar;
    if (!blocks) {
        // Partial characters are dropped here: 12 eighths give one "#".
        bar.assign(std::max<std::uint64_t>(eighths / 8, nonzero ? 1 : 0), '#');
        return bar;
    }
    for (std::uint64_t i = 0; i < eighths / 8; ++i)
        bar += "█";
    // With 21 eighths the loop adds two full blocks, and the remaining 5 pick "▋".
    bar += kParts[eighths % 8];
    return bar;
}

// Two passes over the bars: the first measures the widest label, the longest number and the
// largest value, the second writes lines scaled to them. Each chart therefore has its own scale.
void AppendChartText(std::string& out, const Chart& chart, TextLook look)
{
    // Clamped while still signed; a negative width cast first would become an enormous one.
    const std::size_t width = static_cast<std::size_t>(std::clamp(look.Width, 20, 1000));
    std::size_t label = 1, digits = 1;
    std::uint64_t most = 0;
    for (const Bar& b : chart.Bars) {
        label = std::max(label, Columns(b.Label));
        digits = std::max(digits, std::to_string(b.Value).size());
        most = std::max(most, b.Value);
    }
    // A long label gets at most half of the line; Fit cuts it to that.
    label = std::min(label, width / 2);
    // label, blank, bar, blank, value: the bar takes what is left.
    const std::size_t room = width - label - digits - 2;
    out += Cut(chart.Title, width) + "\n";
    for (const Bar& b : chart.Bars) {
        // The largest value fills the room. With room 40 and a largest value of 200, a value of 50
        // gives 50 * 320 / 200 = 80 eighths, ten blocks. Floating point avoids overflow in the
        // product, and the test for 0 avoids a division by zero when every bar is empty.
        const std::uint64_t eighths = most == 0 ? 0 : static_cast<std::uint64_t>(static_cast<long double>(b.Value) * static_cast<long double>(room * 8) / static_cast<long double>(most));
        const std::string bar = BarText(eighths, look.Blocks, b.Value > 0);
        // The bar is padded by its columns, since a block takes three bytes, and the number is
        // aligned to the right.
        out += Fit(b.Label, label) + " " + bar + std::string(room - Columns(bar), ' ') + " " + std::string(digits - std::to_string(b.Value).size(), ' ') +
               std::to_string(b.Value) + "\n";
    }
    out += "\n";
}

// A line of the summary in `look`'s width: a list broken after its ", " and "; " onto
// lines of its own (indented), and a part still wider (a long name) cut with an ellipsis.
std::string Wrapped(std::string_view line, TextLook look)
{
    const std::size_t width = static_cast<std::size_t>(std::clamp(look.Width, 20, 1000));
    const std::string_view mark = look.Blocks ? "…" : "~";
    if (Columns(line) <= width)
        return std::string(line) + "\n";
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start < line.size();) {
        // npos is the largest size_t, so min picks the nearer separator and yields npos only when
        // neither is left.
        std::size_t end = std::min(line.find(", ", start), line.find("; ", start));
        // The separator stays with the part before it, so a broken line ends in its comma or
        // semicolon.
        end = end == std::string_view::npos ? line.size() : end + 2;
        parts.push_back(line.substr(start, end - start));
        start = end;
    }
    std::string out, current;
    const auto put = [&] { out += CutText(TrimTrailingBlanks(current), width, mark) + "\n"; };
    for (const std::string_view part : parts) {
        // Measured without the trailing blank, which put() trims anyway, so a part that fits
        // exactly is not pushed to the next line. The check for empty prevents a blank first line
        // when the first part alone is too wide.
        if (!current.empty() && Columns(TrimTrailingBlanks(current + std::string(part))) > width) {
            put();
            current = "    ";
        }
        current += part;
    }
    put();
    return out;
}

// The ", " between the items is also where Wrapped can break the line on a narrow terminal.
std::string CallerText(const LastCallRecord& c)
{
    std::string line = "  line " + std::to_string(c.Line) + "  " + Shown(c.LogOn.View()) + "-" + Shown(c.LogOff.View()) + "  " + Shown(c.Name.View());
    if (!c.Handle.Empty())
        line += " (" + Shown(c.Handle.View()) + ")";
    line += ", " + Shown(c.City.View()) + ", " + std::to_string(c.Baud.Get()) + " baud, call " + std::to_string(c.Times.Get());
    if ((c.Attribute & kLastCallHidden) != 0)
        line += ", hidden";
    return line;
}

}  // namespace

// Counts the bytes that do not continue a UTF-8 character, so "é", two bytes, is one column.
// Double-width and combining characters count as one each too.
std::size_t Columns(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The mark's columns come out of the width: "abcdef" in 4 with "~" gives "abc~". Text that fits is
// returned whole, without a mark.
std::string CutText(std::string_view text, std::size_t width, std::string_view mark)
{
    if (Columns(text) <= width)
        return std::string(text);
    const std::size_t keep = width - std::min(width, Columns(mark));
    std::string out;
    std::size_t shown = 0;
    for (const char c : text) {
        // Only a character's first byte is counted, and the loop stops only there, so a multi-byte
        // character is never split.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++shown > keep)
            break;
        out += c;
    }
    // A mark wider than the whole width is left out.
    return out + std::string(mark.substr(0, width < Columns(mark) ? 0 : mark.size()));
}

// The order here is the order in which StatsText prints the charts it is handed.
std::vector<Chart> ChartsOf(const BaseStats& stats)
{
    std::vector<Chart> charts = {SecurityChart(stats), LastCallChart(stats), NewUsersChart(stats), TopChart(stats)};
    AddTimeLogCharts(stats, charts);
    return charts;
}

// Text and bars share the look's width. Lines on damage, SYSINFO.BBS and the last callers appear
// only when there is something to show.
std::string StatsText(const BaseStats& stats, const std::vector<Chart>& charts, TextLook look)
{
    std::string out = Wrapped("Users: " + std::to_string(stats.Users) + " of " + std::to_string(stats.Records) + " records (deleted " +
                                  std::to_string(stats.Deleted) + ", no-kill " + std::to_string(stats.NoKill) + ", on line " + std::to_string(stats.OnLine) + ")",
                              look);
    if (stats.Damaged > 0)
        out += Wrapped("Damaged records: " + std::to_string(stats.Damaged) + " (counted as far as they read; see check)", look);
    if (stats.Board.SysInfo)
        out += Wrapped("Calls in all: " + std::to_string(stats.Board.SysInfo->TotalCalls.Get()) + "; the last caller: " +
                           Shown(stats.Board.SysInfo->LastCaller.View()) + " (SYSINFO.BBS)",
                       look);
    out += "\n";
    for (const Chart& chart : charts)
        AppendChartText(out, chart, look);
    if (stats.Board.Calls) {
        const LastCalls& calls = *stats.Board.Calls;
        // Count can exceed the entries kept in Latest; the heading then gives both, as "50 calls;
        // the last 10".
        out += Wrapped("The last callers (LASTCALL.BBS, " + std::to_string(calls.Count) + (calls.Count == 1 ? " call" : " calls") +
                           (calls.Count > calls.Latest.size() ? "; the last " + std::to_string(calls.Latest.size()) : std::string()) + ")",
                       look);
        for (const LastCallRecord& c : calls.Latest)
            out += Wrapped(CallerText(c), look);
    }
    return out;
}

}  // namespace cli
