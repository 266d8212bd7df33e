// What `vornex users stats` counts: the base walked once in blocks, with memory that stays
// the same whatever it holds, and the board's own files.
#include "cli/stats.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "cli/filter.h"
#include "cli/tool.h"
#include "dos/dosfile.h"
#include "users/user_fields.h"

namespace cli {

using namespace users;

namespace {

std::chrono::sys_days DayOf(int year, int month, int day)
{
    return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)}, std::chrono::day{static_cast<unsigned>(day)}};
}

// A date field of the record as a day of the calendar: None for 00-00-00, Bad for a date
// that is none (13-45-96).
struct DateOf {
    bool None = true, Bad = false;
    int Year = 0, Month = 0, Day = 0;
};

DateOf ReadDate(const UserField& field, const UserRecord& user, RaVersion version, Today today)
{
    std::string text = VersionedText(field, user, version);
    if (text.size() == 10 && text.substr(6, 2) == "??")
        text = text.substr(0, 6) + text.substr(8, 2);  // a century that is not one: the window
    const std::int64_t date = DateNumber(text, today);
    DateOf d;
    if (date == 0)
        return d;
    d.None = false;
    d.Year = static_cast<int>(date / 10000);
    d.Month = static_cast<int>(date / 100 % 100);
    d.Day = static_cast<int>(date % 100);
    d.Bad = date < 0 || !OnTheCalendar(d.Year, d.Month, d.Day);
    return d;
}

// The names on line now, read once: a missing USERON.BBS is no one on line.
std::set<std::string> NamesOnLine(const Tool& tool)
{
    dos::DosFile probe;
    const int error = probe.TryOpen(tool.Session().Paths().SystemDir + "USERON.BBS", kUserOnRecordSize, dos::ReadDenyNone);
    if (error == dos::FileNotFound || error == dos::PathNotFound)
        return {};
    if (error == 0)
        probe.Close();
    const std::vector<std::string> names = tool.Session().Files().OnLineNames();
    return {names.begin(), names.end()};
}

// The ten who called most, kept as the walk goes: most calls first, a tie by record number.
void KeepTop(std::vector<TopCaller>& top, std::uint32_t n, const UserRecord& u)
{
    const TopCaller caller{n, std::string(u.Name.View()), u.NumberOfCalls.Get()};
    const auto before = [](const TopCaller& a, const TopCaller& b) { return a.Calls != b.Calls ? a.Calls > b.Calls : a.Number < b.Number; };
    if (top.size() == kTopCallers && !before(caller, top.back()))
        return;
    top.insert(std::upper_bound(top.begin(), top.end(), caller, before), caller);
    if (top.size() > kTopCallers)
        top.pop_back();
}

void FillMonths(BaseStats& stats, Today today)
{
    int year = today.Year, month = today.Month;
    for (std::size_t i = kMonths; i-- > 0;) {
        stats.NewUsers[i] = MonthCount{year, month, 0};
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
}

void CountNewUser(BaseStats& stats, const DateOf& first)
{
    if (first.None || first.Bad)
        return;
    for (MonthCount& m : stats.NewUsers)
        if (m.Year == first.Year && m.Month == first.Month)
            ++m.Users;
}

void CountLastCall(BaseStats& stats, const DateOf& last, std::chrono::sys_days now)
{
    if (last.None) {
        ++stats.ByLastCall[6];
    } else if (last.Bad) {
        ++stats.ByLastCall[7];
    } else {
        ++stats.ByLastCall[LastCallBucket(std::max<std::int64_t>(0, (now - DayOf(last.Year, last.Month, last.Day)).count()))];
    }
}

}  // namespace

std::size_t LastCallBucket(std::int64_t days)
{
    if (days < 0)
        return 7;
    static constexpr std::array<std::int64_t, 5> kEdges = {0, 7, 30, 90, 365};
    for (std::size_t i = 0; i < kEdges.size(); ++i)
        if (days <= kEdges[i])
            return i;
    return 5;
}

BaseStats GatherStats(const Tool& tool, Today today)
{
    BaseStats stats;
    FillMonths(stats, today);
    const std::set<std::string> on_line = NamesOnLine(tool);
    const RaVersion version = tool.Session().Version();
    const std::chrono::sys_days now = DayOf(today.Year, today.Month, today.Day);
    // Looked up once, not at each of 32,767 users.
    const UserField& last_date = *FindUserField("LastDate");
    const UserField& first_date = *FindUserField("FirstDate");
    tool.ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        ++stats.Records;
        if (RecordDamage(u, kDamageTexts))
            ++stats.Damaged;
        if ((u.Attribute & attr1::Deleted) != 0) {
            ++stats.Deleted;
            return;
        }
        ++stats.Users;
        stats.NoKill += (u.Attribute & attr1::NoKill) != 0 ? 1 : 0;
        stats.OnLine += !u.Name.Empty() && on_line.count(std::string(u.Name.View())) != 0 ? 1 : 0;
        ++stats.BySecurity[u.Security.Get()];
        CountLastCall(stats, ReadDate(last_date, u, version, today), now);
        CountNewUser(stats, ReadDate(first_date, u, version, today));
        KeepTop(stats.Top, n, u);
    });
    stats.Board = ReadBoardFiles(tool.Session().Paths().SystemDir);
    return stats;
}

}  // namespace cli
