// The numbers of `vornex users stats` for scripts (JSON) and for a browser (SVG).
#include <algorithm>
#include <cstdio>

#include "cli/output.h"
#include "cli/stats.h"
#include "cli/user_json.h"

namespace cli {

using namespace users;

namespace {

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
        Member(out, "Calls", std::int64_t{stats.Top[i].Calls}, false);
        out += '}';
    }
    out += "],";
}

void SysInfoJson(std::string& out, const BoardFiles& board)
{
    out += "\"SysInfo\":";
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
    std::array<char, 32> text{};
    (void)std::snprintf(text.data(), text.size(), "%.2f", value);
    return text.data();
}

// The picture's measures: each chart a panel of the same size, one under the other.
constexpr double kWidth = 900, kPanel = 330, kLeft = 70, kTop = 50, kPlot = 200, kPlotWidth = 800;

void AppendChartSvg(std::string& out, const Chart& chart, double top)
{
    std::uint64_t most = 0;
    for (const Bar& b : chart.Bars)
        most = std::max(most, b.Value);
    const double base = top + kTop + kPlot;
    out += "<g class=\"chart\">\n<text class=\"title\" x=\"" + Number(kLeft) + "\" y=\"" + Number(top + 30) + "\">" + Xml(chart.Title) + "</text>\n";
    // The axes, and the largest value at the top of the value axis.
    out += "<line class=\"axis\" x1=\"" + Number(kLeft) + "\" y1=\"" + Number(top + kTop) + "\" x2=\"" + Number(kLeft) + "\" y2=\"" + Number(base) + "\"/>\n";
    out += "<line class=\"axis\" x1=\"" + Number(kLeft) + "\" y1=\"" + Number(base) + "\" x2=\"" + Number(kLeft + kPlotWidth) + "\" y2=\"" + Number(base) + "\"/>\n";
    out += "<text class=\"scale\" x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(top + kTop + 4) + "\" text-anchor=\"end\">" + std::to_string(most) + "</text>\n";
    out += "<text class=\"scale\" x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(base + 4) + "\" text-anchor=\"end\">0</text>\n";
    const double slot = kPlotWidth / static_cast<double>(std::max<std::size_t>(chart.Bars.size(), 1));
    const bool long_labels = std::any_of(chart.Bars.begin(), chart.Bars.end(), [&](const Bar& b) { return static_cast<double>(b.Label.size()) * 7 > slot; });
    for (std::size_t i = 0; i < chart.Bars.size(); ++i) {
        const Bar& b = chart.Bars[i];
        const double height = most == 0 ? 0 : kPlot * static_cast<double>(b.Value) / static_cast<double>(most);
        const double x = kLeft + slot * static_cast<double>(i) + slot * 0.1;
        const double middle = x + slot * 0.4;
        out += "<rect class=\"bar\" x=\"" + Number(x) + "\" y=\"" + Number(base - height) + "\" width=\"" + Number(slot * 0.8) + "\" height=\"" + Number(height) +
               "\"><title>" + Xml(b.Label) + ": " + std::to_string(b.Value) + "</title></rect>\n";
        out += "<text class=\"value\" x=\"" + Number(middle) + "\" y=\"" + Number(base - height - 4) + "\" text-anchor=\"middle\">" + std::to_string(b.Value) + "</text>\n";
        const std::string at = "x=\"" + Number(middle) + "\" y=\"" + Number(base + 16) + "\"";
        out += "<text class=\"label\" " + at +
               (long_labels ? " text-anchor=\"end\" transform=\"rotate(-30 " + Number(middle) + " " + Number(base + 16) + ")\"" : " text-anchor=\"middle\"") + ">" +
               Xml(b.Label) + "</text>\n";
    }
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
    const std::vector<Chart> charts = ChartsOf(stats);
    out += "\"ByLastCall\":";
    CountsJson(out, "LastCall", charts[1], false);
    out += ",\"NewUsers\":";
    CountsJson(out, "Month", charts[2], false);
    out += ',';
    TopJson(out, stats);
    SysInfoJson(out, stats.Board);
    LastCallsJson(out, stats.Board);
    TimeLogJson(out, stats.Board);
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
    const double height = kPanel * static_cast<double>(charts.size()) + 60;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" +
                      Number(height) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<style>.title{font-size:16px;font-weight:bold}.axis{stroke:#333;stroke-width:1}.bar{fill:#4a78b5}.value,.scale{fill:#333}</style>\n";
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
