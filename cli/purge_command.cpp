// purge: the users who have not called for a while, marked deleted (never removed).
#include "cli/commands.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cli/bulk.h"
#include "cli/filter.h"
#include "cli/output.h"
#include "cli/tool.h"
#include "text/number.h"
#include "users/field_set.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// YYYYMMDD of `days` before today, by the calendar.
std::int64_t DaysBefore(Today today, long days)
{
    using namespace std::chrono;
    // Counted in days, so month lengths and leap years come out right: one day before 2024-03-01
    // is 20240229.
    const sys_days now = year_month_day{year{today.Year}, month{static_cast<unsigned>(today.Month)}, day{static_cast<unsigned>(today.Day)}};
    const year_month_day then{now - std::chrono::days{days}};
    return std::int64_t{static_cast<int>(then.year())} * 10000 + std::int64_t{static_cast<unsigned>(then.month())} * 100 +
           static_cast<unsigned>(then.day());
}

// The digits of DAYS: as the tool always took it, blanks and one "+" may come before them.
std::string_view DaysDigits(std::string_view word)
{
    const std::size_t start = word.find_first_not_of(" \t\n\v\f\r");
    word.remove_prefix(start == std::string_view::npos ? word.size() : start);
    if (word.starts_with('+'))
        word.remove_prefix(1);
    return word;
}

}  // namespace

int Purge(Tool& tool, const Options& o, const Io& io)
{
    if (!o.Words.empty() || o.Inactive.empty())
        throw Refusal{BadUse, "purge takes --inactive DAYS (see --help)"};
    const std::optional<std::uint64_t> days = text::DecimalValue(DaysDigits(o.Inactive));
    if (!days || *days < 1 || *days > 36500)
        throw Refusal{BadUse, "purge: --inactive takes a number of days from 1 to 36500, not " + o.Inactive};
    tool.Open(o.Apply, o.RaVersion);
    const Today today = tool.Session().Today();
    const std::int64_t before = DaysBefore(today, static_cast<long>(*days));
    const UserField* last_date = FindUserField("LastDate");
    // Purge's rule, asked of each record as the walk finds it and again under its locks
    // at the write: empty while it holds, otherwise what no longer does.
    const auto rule = [&](const UserRecord& u) -> std::string {
        if ((u.Attribute & attr1::Deleted) != 0)
            return "Deleted is now yes";
        if ((u.Attribute & attr1::NoKill) != 0)
            return "NoKill is now yes";
        if (const std::int64_t called = RecordDate(*last_date, u, tool.Session().Version(), today); called == 0 || called >= before)
            return "LastDate is now " + std::string(u.LastDate.View());
        return {};
    };
    // The record numbers stay: other parts of a BBS find users by them.
    std::vector<std::uint32_t> inactive;
    ChosenNames names;
    tool.ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        if (n != 0 && rule(u).empty()) {
            inactive.push_back(n);
            names.emplace(n, u.Name.View());
        }
    });
    const std::string command = "purge --inactive " + o.Inactive;
    const Io logged{io.Out, io.Err, command};
    const OnLineCheck on_line(tool, !o.Apply);
    BulkWrite bulk(tool, logged, "purge", o.Apply ? "marked deleted" : "would be marked deleted", inactive);
    const users::StillChosen still = [&](const UserRecord& now) {
        const std::string why = rule(now);
        return why.empty() ? on_line.Skip(now, o.Force) : why;
    };
    bulk.RunChosen([&](std::uint32_t n, const UserRecord& u) {
        if (!o.Apply) {
            if (const std::string why = still(u); !why.empty())
                bulk.Skip(n, u, why, false);
            else
                bulk.Would(Shown(Who(n, u) + ": last call " + std::string(u.LastDate.View())));
            return;
        }
        UserRecord edited = u;
        edited.Attribute = static_cast<std::uint8_t>(edited.Attribute | attr1::Deleted);
        bulk.Save(n, u, edited, still, "marked deleted ");
    });
    if (o.Apply)
        bulk.SkipUnreached(names);
    return bulk.Finish("(no call for more than " + std::to_string(*days) + " days)");
}

}  // namespace cli
