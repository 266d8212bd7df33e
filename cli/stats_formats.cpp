// The numbers of `vornex users stats` for scripts (JSON) and for a browser (SVG).
#include <algorithm>
#include <cstdio>

#include "cli/output.h"
#include "cli/stats.h"
#include "cli/user_json.h"

namespace cli {

using namespace users;

namespace {

// Two overloads keep a signed value's minus sign. Callers name the 64-bit type outright, since a
// plain std::uint32_t would convert equally well to both and not compile. The key is written
// unescaped, so it must be plain text.
void Member(std::string& out, std::string_view key, std::uint64_t value, bool comma = true)
{
    out += "\"" + std::string(key) + "\":" + std::to_string(value) + (comma ? "," : "");
}

void Member(std::string& out, std::string_view key, std::int64_t value, bool comma = true)
{
    out += "\"" + std::string(key) + "\":" + std::to_string(value) + (comma ? "," : "");
}

void TextMember(std::string& out, std::string_view key, std::string_view cp437, bool comma = true)
{
    out += "\"" + std::string(key) + "\":";
    AppendJsonString(out, cp437);
    if (comma)
        out += ',';
}

// [{"KEY":label,"Users":n},...] of a chart's bars, labels as numbers where `numbers`.
void CountsJson(std::string& out, std::string_view key, const Chart& chart, bool numbers)
{
    out += '[';
    for (std::size_t i = 0; i < chart.Bars.size(); ++i) {
        out += std::string(i > 0 ? "," : "") + "{\"" + std::string(key) + "\":";
        // A label taken as a number goes out without quotes and must already be a valid JSON
        // number. Otherwise it is turned from UTF-8 back to CP437, the form in which
        // AppendJsonString is given its texts here.
        if (numbers)
            out += chart.Bars[i].Label;
        else
            AppendJsonString(out, Cp437(chart.Bars[i].Label));
        out += ",\"Users\":" + std::to_string(chart.Bars[i].Value) + "}";
    }
    out += ']';
}

void SecurityJson(std::string& out, const BaseStats& stats)
{
    out += "\"BySecurity\":[";
    bool first = true;
    // The map gives the levels in rising order, and a level without users has no entry. The
    // closing text below brings its own comma, so another member must follow this one.
    for (const auto& [level, users] : stats.BySecurity) {
        out += std::string(first ? "" : ",") + "{\"Security\":" + std::to_string(level) + ",\"Users\":" + std::to_string(users) + "}";
        first = false;
    }
    out += "],";
}

void TopJson(std::string& out, const BaseStats& stats)
{
    out += "\"TopCallers\":[";
    for (std::size_t i = 0; i < stats.Top.size(); ++i) {
        out += i > 0 ? ",{" : "{";
        Member(out, "Number", std::uint64_t{stats.Top[i].Number});
        TextMember(out, "Name", stats.Top[i].Name);
        // The last member of the object, hence no comma after it.
        Member(out, "Calls", std::int64_t{stats.Top[i].Calls}, false);
        out += '}';
    }
    out += "],";
}

void SysInfoJson(std::string& out, const BoardFiles& board)
{
    out += "\"SysInfo\":";
    // The key is written even when there is no record, with null as its value, so a script finds
    // the same members either way.
    if (!board.SysInfo) {
        out += "null,";
        return;
    }
    out += '{';
    Member(out, "TotalCalls", std::int64_t{board.SysInfo->TotalCalls.Get()});
    TextMember(out, "LastCaller", board.SysInfo->LastCaller.View(), false);
    out += "},";
}

void LastCallsJson(std::string& out, const BoardFiles& board)
{
    out += "\"LastCalls\":";
    if (!board.Calls) {
        out += "null,";
        return;
    }
    // Count is a value of its own, not the length of Latest.
    out += "{\"Count\":" + std::to_string(board.Calls->Count) + ",\"Latest\":[";
    for (std::size_t i = 0; i < board.Calls->Latest.size(); ++i) {
        const LastCallRecord& c = board.Calls->Latest[i];
        out += i > 0 ? ",{" : "{";
        Member(out, "Line", std::uint64_t{c.Line});
        TextMember(out, "Name", c.Name.View());
        TextMember(out, "Handle", c.Handle.View());
        TextMember(out, "City", c.City.View());
        Member(out, "Baud", std::uint64_t{c.Baud.Get()});
        Member(out, "Times", std::int64_t{c.Times.Get()});
        TextMember(out, "LogOn", c.LogOn.View());
        TextMember(out, "LogOff", c.LogOff.View());
        // Hidden calls are listed and marked, not left out. The parentheses are needed because +
        // binds tighter than the conditional.
        out += std::string("\"Hidden\":") + ((c.Attribute & kLastCallHidden) != 0 ? "true" : "false") + "}";
    }
    out += "]},";
}

void TimeLogJson(std::string& out, const BoardFiles& board)
{
    out += "\"TimeLog\":";
    if (!board.TimeLog) {
        out += "null,";
        return;
    }
    // The generic parameter lets one lambda take both tables, whatever their lengths. It adds no
    // comma after the array; the caller does.
    const auto words = [&](std::string_view key, const auto& values) {
        out += "\"" + std::string(key) + "\":[";
        for (std::size_t i = 0; i < values.size(); ++i)
            out += (i > 0 ? "," : "") + std::to_string(values[i].Get());
        out += ']';
    };
    out += '{';
    TextMember(out, "StartDate", board.TimeLog->StartDate.View());
    words("ByHour", board.TimeLog->BusyPerHour);
    out += ',';
    words("ByWeekday", board.TimeLog->BusyPerDay);
    out += "},";
}

// Text for an XML document: its markup characters as references. (Control bytes never
// reach it: the labels are shown as list shows them, \xNN.)
std::string Xml(std::string_view text)
{
    std::string out;
    // Each character is looked at once, so the ampersand of a reference just written is not
    // escaped again. The bytes of a longer UTF-8 character pass through unchanged.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Number(double value)
{
    // Used for coordinates and sizes, with two decimals: 66.666 becomes 66.67. Counts go through
    // std::to_string instead and stay exact.
    std::array<char, 32> text{};
    (void)std::snprintf(text.data(), text.size(), "%.2f", value);
    return text.data();
}

// The picture's measures: each chart a panel of the same size, one under the other.
constexpr double kWidth = 900, kPanel = 330, kLeft = 70, kTop = 50, kPlot = 200, kPlotWidth = 800;
// A bar of a value that is not 0 is never thinner than this, however large the largest.
constexpr double kLeastBar = 1;
// What a character of a label may take at the most (12 px sans-serif, capitals included),
// and the widest a row's label may be before it is cut.
constexpr double kCharWidth = 8, kWidestLabel = 360;
// Rows across, a label left of its bar: for a chart of long labels and few bars.
constexpr std::size_t kMostRows = 10;

// A bar's length for `value`, `full` for the largest.
double BarLength(std::uint64_t value, std::uint64_t most, double full)
{
    // Stops a division by zero when the whole chart is empty. With most = 1000 and full = 200, a
    // value of 250 gives 50, while a value of 1 would give 0.2 and is raised to 1 so that it can
    // still be seen.
    if (value == 0 || most == 0)
        return 0;
    return std::max(kLeastBar, full * static_cast<double>(value) / static_cast<double>(most));
}

std::string Line(double x1, double y1, double x2, double y2)
{
    return "<line class=\"axis\" x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) + "\"/>\n";
}

std::string Rect(double x, double y, double width, double height, const Bar& b)
{
    // Browsers show the title element as a tooltip. It holds the full label and the exact value,
    // also where the visible label is cut or the bar is drawn at its least size.
    return "<rect class=\"bar\" x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) + "\" height=\"" + Number(height) + "\"><title>" +
           Xml(b.Label) + ": " + std::to_string(b.Value) + "</title></rect>\n";
}

// Escapes the text itself, so callers pass it raw. `y` is the baseline of the text, not its top,
// which is why callers add a few pixels to centre it on a line or bar.
std::string Label(double x, double y, std::string_view anchor, std::string_view text, std::string_view css = "label")
{
    return "<text class=\"" + std::string(css) + "\" x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + std::string(anchor) + "\">" + Xml(text) + "</text>\n";
}

// Bars up from the value axis, a label under each.
void AppendColumnsSvg(std::string& out, const Chart& chart, std::uint64_t most, double top)
{
    // In SVG y grows downwards, so the foot of the bars has the larger value. For top = 40 it is
    // 290, and a bar 50 high starts at 240.
    const double base = top + kTop + kPlot;
    out += Line(kLeft, top + kTop, kLeft, base) + Line(kLeft, base, kLeft + kPlotWidth, base);
    out += Label(kLeft - 6, top + kTop + 4, "end", std::to_string(most), "scale") + Label(kLeft - 6, base + 4, "end", "0", "scale");
    // Twelve bars get 66.67 each. A bar fills 80% of its slot with 10% free on both sides, so its
    // middle lies 0.4 of a slot from its left edge. The least divisor of 1 covers a chart without
    // bars.
    const double slot = kPlotWidth / static_cast<double>(std::max<std::size_t>(chart.Bars.size(), 1));
    const bool long_labels = std::any_of(chart.Bars.begin(), chart.Bars.end(), [&](const Bar& b) { return static_cast<double>(b.Label.size()) * 7 > slot; });
    for (std::size_t i = 0; i < chart.Bars.size(); ++i) {
        const Bar& b = chart.Bars[i];
        const double height = BarLength(b.Value, most, kPlot);
        const double x = kLeft + slot * static_cast<double>(i) + slot * 0.1;
        const double middle = x + slot * 0.4;
        out += Rect(x, base - height, slot * 0.8, height, b);
        out += Label(middle, base - height - 4, "middle", std::to_string(b.Value), "value");
        // Long labels end at this point and are turned about it, so the end stays under its bar
        // while the text slopes down to the left. Label has no way to pass a transform, so the
        // element is written out here.
        const std::string at = "x=\"" + Number(middle) + "\" y=\"" + Number(base + 16) + "\"";
        out += "<text class=\"label\" " + at +
               (long_labels ? " text-anchor=\"end\" transform=\"rotate(-30 " + Number(middle) + " " + Number(base + 16) + ")\"" : " text-anchor=\"middle\"") + ">" +
               Xml(b.Label) + "</text>\n";
    }
}

// A row a bar, its label left of it in a margin as wide as the longest label (cut, with an
// ellipsis, past the widest a margin may be): every label inside the picture and its chart.
void AppendRowsSvg(std::string& out, const Chart& chart, std::uint64_t most, double top)
{
    std::size_t longest = 1;
    for (const Bar& b : chart.Bars)
        longest = std::max(longest, Columns(b.Label));
    // The margin in whole characters: a longest label of 20 gives 20, one of 60 is held to 360 / 8
    // = 45. Later the labels are cut to this same number, so they fit the margin made for them.
    const auto chars = static_cast<std::size_t>(std::min(kWidestLabel, kCharWidth * static_cast<double>(longest)) / kCharWidth);
    // With 20 characters the axis stands at 230 and the longest bar is 580. At the limit of 45
    // characters it stands at 430, which still leaves 380 for the bars.
    const double axis = kLeft + kCharWidth * static_cast<double>(chars);
    const double full = kLeft + kPlotWidth - axis - 60;  // room for the value after the longest bar
    // Needs at least one bar, which AppendChartSvg checks before it chooses rows. With its limit
    // of ten bars a row is at least 20 high, enough for a line of 12 px text.
    const double row = kPlot / static_cast<double>(chart.Bars.size());
    const double base = top + kTop + kPlot;
    out += Line(axis, top + kTop, axis, base) + Line(axis, base, kLeft + kPlotWidth, base);
    out += Label(axis, base + 16, "middle", "0", "scale") + Label(axis + full, base + 16, "middle", std::to_string(most), "scale");
    for (std::size_t i = 0; i < chart.Bars.size(); ++i) {
        const Bar& b = chart.Bars[i];
        const double width = BarLength(b.Value, most, full);
        const double y = top + kTop + row * static_cast<double>(i);
        const double middle = y + row * 0.5 + 4;
        out += Rect(axis, y + row * 0.1, width, row * 0.8, b);
        out += Label(axis + width + 4, middle, "start", std::to_string(b.Value), "value");
        out += Label(axis - 6, middle, "end", CutText(b.Label, chars, "…"));
    }
}

void AppendChartSvg(std::string& out, const Chart& chart, double top)
{
    // Each chart is scaled to its own largest value, so bar lengths cannot be compared between
    // charts.
    std::uint64_t most = 0;
    for (const Bar& b : chart.Bars)
        most = std::max(most, b.Value);
    out += "<g class=\"chart\">\n" + Label(kLeft, top + 30, "start", chart.Title, "title");
    const double slot = kPlotWidth / static_cast<double>(std::max<std::size_t>(chart.Bars.size(), 1));
    // Reckons 7 px a character. Eight bars have slots of 100, so a label of 15 characters (105)
    // turns the chart into rows. Twelve bars with long labels exceed kMostRows and stay columns,
    // with slanted labels.
    const bool long_labels = std::any_of(chart.Bars.begin(), chart.Bars.end(), [&](const Bar& b) { return static_cast<double>(Columns(b.Label)) * 7 > slot; });
    if (long_labels && !chart.Bars.empty() && chart.Bars.size() <= kMostRows)
        AppendRowsSvg(out, chart, most, top);
    else
        AppendColumnsSvg(out, chart, most, top);
    out += "</g>\n";
}

}  // namespace

std::string StatsJson(const BaseStats& stats)
{
    std::string out = "{";
    Member(out, "Records", std::uint64_t{stats.Records});
    Member(out, "Users", std::uint64_t{stats.Users});
    Member(out, "Deleted", std::uint64_t{stats.Deleted});
    Member(out, "NoKill", std::uint64_t{stats.NoKill});
    Member(out, "OnLine", std::uint64_t{stats.OnLine});
    Member(out, "Damaged", std::uint64_t{stats.Damaged});
    SecurityJson(out, stats);
    // The charts are picked by position below, so ChartsOf must keep the last calls at index 1 and
    // the new users at index 2.
    const std::vector<Chart> charts = ChartsOf(stats);
    out += "\"ByLastCall\":";
    // CountsJson writes the bare array, so its key and the comma after it are added here; the
    // helpers for the other sections bring both themselves.
    CountsJson(out, "LastCall", charts[1], false);
    out += ",\"NewUsers\":";
    CountsJson(out, "Month", charts[2], false);
    out += ',';
    TopJson(out, stats);
    SysInfoJson(out, stats.Board);
    LastCallsJson(out, stats.Board);
    TimeLogJson(out, stats.Board);
    // The last member, so it closes the object without a comma. It carries the board's notes; the
    // damage texts are not part of the JSON.
    out += "\"Unread\":[";
    for (std::size_t i = 0; i < stats.Board.Notes.size(); ++i) {
        if (i > 0)
            out += ',';
        AppendJsonString(out, stats.Board.Notes[i]);
    }
    out += "]}\n";
    return out;
}

std::string StatsSvg(const BaseStats& stats, const std::vector<Chart>& charts)
{
    // Three charts give 1050: the panels start at 40, 370 and 700, the last ends at 1030, and 20
    // remain as a lower margin.
    const double height = kPanel * static_cast<double>(charts.size()) + 60;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" +
                      Number(height) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<style>.title{font-size:16px;font-weight:bold}.axis{stroke:#333;stroke-width:1}.bar{fill:#4a78b5}.value,.scale{fill:#333}</style>\n";
    // SVG paints in document order, so the background has to come before everything it lies under.
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text class=\"title\" x=\"" + Number(kLeft) + "\" y=\"30\">" +
           Xml("Users: " + std::to_string(stats.Users) + " of " + std::to_string(stats.Records) + " records (deleted " + std::to_string(stats.Deleted) +
               ", no-kill " + std::to_string(stats.NoKill) + ", on line " + std::to_string(stats.OnLine) + ")") +
           "</text>\n";
    for (std::size_t i = 0; i < charts.size(); ++i)
        AppendChartSvg(out, charts[i], 40 + kPanel * static_cast<double>(i));
    out += "</svg>\n";
    return out;
}

}  // namespace cli
