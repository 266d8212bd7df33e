// stats: the base and the board's own call records in numbers, charts and a picture.
#include <cctype>
#include <cstdio>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/stats.h"
#include "cli/tool.h"
#include "dos/process.h"
#include "host/replace_file.h"
#include "text/number.h"

namespace cli {

using namespace users_exit;

namespace {

// The width of the charts: COLUMNS where it names one, else the terminal's, else 80.
int ChartWidth(const dos::Process& proc, std::FILE* out)
{
    const std::string columns = proc.GetEnv("COLUMNS");
    if (const std::optional<std::uint64_t> named = text::DecimalValue(columns); named && *named > 0 && *named <= 10000)
        return static_cast<int>(*named);
    const int fd = fileno(out);
    const int terminal = fd >= 0 ? host::TerminalColumns(fd) : 0;
    return terminal > 0 ? terminal : 80;
}

// The locale the environment names (LC_ALL, else LC_CTYPE, else LANG) is a UTF-8 one.
bool Utf8Locale(const dos::Process& proc)
{
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (locale = proc.GetEnv(name); !locale.empty())
            break;
    for (char& c : locale)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
}

}  // namespace

int Stats(Tool& tool, const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "stats takes no words, only options (see --help)"};
    RequireFormat("stats", o.Format, {"table", "json"});
    tool.Open(false, o.RaVersion);
    const BaseStats stats = GatherStats(tool, tool.Session().Today());
    for (const std::string& note : stats.Board.Notes)
        (void)std::fprintf(io.Err, "vornex users: stats: %s\n", Shown(note).c_str());
    for (const std::string& damage : stats.Board.Damage)
        (void)std::fprintf(io.Err, "vornex users: stats: %s; shown as far as it reads\n", Shown(damage).c_str());
    const std::vector<Chart> charts = ChartsOf(stats);
    if (!o.Svg.empty()) {
        if (const std::string why = host::ReplaceFile(o.Svg, StatsSvg(stats, charts)); !why.empty())
            throw Refusal{OutputFailed, "stats: the picture was not written to " + o.Svg + ": " + why};
    }
    Put(io.Out, o.Format == "json" ? StatsJson(stats) : StatsText(stats, charts, TextLook{ChartWidth(tool.Session().Proc(), io.Out), Utf8Locale(tool.Session().Proc())}));
    return Done;
}

}  // namespace cli
