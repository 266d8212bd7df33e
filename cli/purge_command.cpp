// purge: the users who have not called for a while, marked deleted (never removed).
#include "cli/commands.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cli/filter.h"
#include "cli/output.h"
#include "cli/tool.h"
#include "editor/user_base.h"
#include "users/field_set.h"

namespace cli {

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

}  // namespace

// Works in two passes: the first collects record numbers, the second reads each of those users
// again and marks or lists them. Without --apply nothing is saved and the same lines serve as a
// preview.
int Purge(const Options& o, const Io& io)
{
    if (!o.Words.empty() || o.Inactive.empty())
        throw Refusal{BadUse, "purge takes --inactive DAYS (see --help)"};
    char* end = nullptr;
    const long days = std::strtol(o.Inactive.c_str(), &end, 10);
    // The test of *end refuses "30x"; a number too large for long comes back as the largest long
    // and fails the upper limit.
    if (end == o.Inactive.c_str() || *end != '\0' || days < 1 || days > 36500)
        throw Refusal{BadUse, "purge: --inactive takes a number of days from 1 to 36500, not " + o.Inactive};
    OpenUserBase(o.Apply, o.RaVersion);
    const Today today = HostToday();
    const std::int64_t before = DaysBefore(today, days);
    const UserField* last_date = FindUserField("LastDate");
    // The record numbers stay: other parts of a BBS find users by them.
    std::vector<std::uint32_t> inactive;
    ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        const std::int64_t called = RecordDate(*last_date, u, Editor().Version, today);
        // A user with no readable date has 0, which is below any limit, so it must be ruled out by
        // itself. The limit day still counts as active: 30 days before 2024-03-31 is 20240301, and
        // a call on that day keeps the user.
        if (n == 0 || (u.Attribute & attr1::Deleted) != 0 || (u.Attribute & attr1::NoKill) != 0 || called == 0 || called >= before)
            return;
        inactive.push_back(n);
    });
    std::size_t marked = 0, on_line = 0;
    const std::string command = "purge --inactive " + o.Inactive;
    const Io logged{io.Out, io.Err, command};
    for (const std::uint32_t n : inactive) {
        // Read afresh, so that the save does not start from a copy as old as the first pass.
        const UserRecord opened = ReadUser(n);
        const std::string line = Who(n, opened) + ": last call " + std::string(opened.LastDate.View());
        // Skips just this user, so one caller on line does not stop the whole purge; --force marks
        // them too.
        if (!o.Force && !opened.Name.Empty() && IsUserOnLine(opened.Name.View())) {
            ++on_line;
            (void)std::fprintf(io.Err, "vornex users: %s is on line now: skipped; the command goes on\n", Shown(Who(n, opened)).c_str());
            continue;
        }
        // Counted before the test of Apply, so a preview and a real run total the same way.
        ++marked;
        if (!o.Apply) {
            PutLine(io.Out, Shown(line));
            continue;
        }
        UserRecord edited = opened;
        // Sets one bit and keeps the other attributes; the cast is there because | yields an int.
        edited.Attribute = static_cast<std::uint8_t>(edited.Attribute | attr1::Deleted);
        Save(n, opened, edited, logged, "marked deleted ");
    }
    PutLine(io.Out, std::to_string(marked) + (marked == 1 ? " user " : " users ") + (o.Apply ? "marked deleted" : "would be marked deleted") +
                        " (no call for more than " + std::to_string(days) + " days)" +
                        (on_line == 0 ? "" : ", " + std::to_string(on_line) + " on line skipped"));
    return Done;
}

}  // namespace cli
