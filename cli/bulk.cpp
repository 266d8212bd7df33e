#include "cli/bulk.h"

#include <algorithm>

#include "cli/output.h"
#include "door/log.h"

namespace cli {

using namespace users;
using namespace users_exit;

BulkWrite::BulkWrite(Tool& tool, const Io& io, std::string_view name, std::string_view done, std::vector<std::uint32_t> chosen)
    : tool_(tool), io_(io), name_(name), done_(done), chosen_(std::move(chosen)), out_(io.Out)
{
    const std::uint32_t last = chosen_.empty() ? 0 : *std::max_element(chosen_.begin(), chosen_.end());
    ended_.assign(static_cast<std::size_t>(last) + 1, false);
}

void BulkWrite::Ended(std::uint32_t n)
{
    if (n < ended_.size())
        ended_[n] = true;
}

bool BulkWrite::Save(std::uint32_t n, const UserRecord& opened, const UserRecord& edited, const users::StillChosen& still, std::string_view said)
{
    StopIfSignalled();
    std::vector<const UserField*> conflicts;
    // The checked save mends the record's index entry under its own locks: no second round.
    const CheckedSave saved = tool_.Session().SaveChecked(n, opened, edited, UserExtRecord{}, io_.Command, still, &conflicts);
    if (!saved.Repairs.empty())
        door::OpenDoorLog();
    for (const std::string& repair : saved.Repairs)
        door::LogEvent(repair);
    switch (saved.Ended) {
    case CheckedSave::End::Written:
        // Counted before it is told: an output that cannot take the line does not unwrite it.
        ++written_;
        Ended(n);
        out_.PutLine(tool_.LogSaved(n, saved.Was, saved.Written, conflicts, io_.Command, said));
        return true;
    case CheckedSave::End::Skipped: Skip(n, saved.Was, saved.Why, false); break;
    case CheckedSave::End::Damaged: SkipDamaged(n, saved.Was, saved.Why); break;
    case CheckedSave::End::Gone: Skip(n, opened, saved.Why, true); break;
    }
    return false;
}

void BulkWrite::SkipDamaged(std::uint32_t n, const UserRecord& user, std::string_view damage)
{
    Skip(n, user, "a damaged record (" + std::string(damage) + "), see check", true);
}

bool BulkWrite::SkipIfDamaged(std::uint32_t n, const UserRecord& user)
{
    const std::optional<std::string> damage = users::RecordDamage(user, kDamageTexts);
    if (damage)
        SkipDamaged(n, user, *damage);
    return damage.has_value();
}

void BulkWrite::RunChosen(const std::function<void(std::uint32_t n, const UserRecord& user)>& write)
{
    Run([&] {
        tool_.ForEachUser([&](std::uint32_t n, const UserRecord& u) {
            if (std::binary_search(chosen_.begin(), chosen_.end(), n) && !SkipIfDamaged(n, u))
                write(n, u);
        });
    });
}

void BulkWrite::Skip(std::uint32_t n, const UserRecord& user, std::string_view why, bool fault)
{
    Ended(n);
    skips_.push_back({n, std::string(why), fault});
    const std::string line = Who(n, user) + ": skipped: " + std::string(why);
    out_.Flush();  // in the order of the users
    if (fault)
        (void)std::fprintf(io_.Err, "vornex users: %s\n", Shown(line).c_str());
    else
        out_.PutLine(Shown(line));
}

void BulkWrite::SkipUnreached(const ChosenNames& names)
{
    for (const std::uint32_t n : chosen_) {
        if (ended_[n])
            continue;
        UserRecord as_chosen{};
        if (const auto name = names.find(n); name != names.end())
            as_chosen.Name = name->second;
        Skip(n, as_chosen, "record " + std::to_string(n) + " is no longer in the base", true);
    }
}

void BulkWrite::Would(std::string_view line)
{
    out_.text.append(line).append("\n");
    out_.MaybeFlush();
    ++written_;
    dry_run_ = true;
}

void BulkWrite::Run(const std::function<void()>& writes)
{
    try {
        writes();
        out_.Flush();
    } catch (...) {
        if (dry_run_)
            throw;  // it wrote no user: nothing to finish
        // The same command run again finishes it: what was written already is chosen no
        // more, or differs no more.
        std::string rest;
        std::size_t left = 0;
        for (const std::uint32_t n : chosen_)
            if (!ended_[n] && left++ < 10)
                rest += (rest.empty() ? "" : ", ") + std::to_string(n);
        (void)std::fprintf(io_.Err, "vornex users: %s stopped: %zu of %zu users written, user%s %s%s not; run the same %s again to finish\n",
                           name_.c_str(), written_, chosen_.size(), left == 1 ? "" : "s", rest.c_str(), left > 10 ? ", ..." : "", name_.c_str());
        throw;
    }
}

int BulkWrite::Finish(std::string_view what)
{
    const std::size_t chosen = written_ + skips_.size();
    std::string line = skips_.empty() ? std::to_string(written_) : std::to_string(written_) + " of " + std::to_string(chosen);
    line += (chosen == 1 ? " user " : " users ") + done_;
    if (!what.empty())
        line += " " + std::string(what);
    // The first skips by name, the reason as short as the user's own line has it long.
    constexpr std::size_t kNamed = 3;
    for (std::size_t i = 0; i < std::min(skips_.size(), kNamed); ++i) {
        const BulkSkip& s = skips_[i];
        const std::string why = s.Why.rfind("a damaged record", 0) == 0 ? std::string("a damaged record, see check") : s.Why;
        line += "; user " + std::to_string(s.Number) + " skipped: " + why;
    }
    if (skips_.size() > kNamed)
        line += "; " + std::to_string(skips_.size() - kNamed) + " more skipped (see above)";
    out_.PutLine(Shown(line));
    const bool faults = std::any_of(skips_.begin(), skips_.end(), [](const BulkSkip& s) { return s.Fault; });
    return faults ? BadUse : Done;
}

std::string OnLineNow(const Tool& tool, const UserRecord& now, bool force, const std::vector<std::string>* names)
{
    if (force || now.Name.Empty())
        return {};
    const bool on_line = names != nullptr ? std::find(names->begin(), names->end(), now.Name.View()) != names->end() : tool.Session().IsOnLine(now.Name.View());
    return on_line ? "on line now (--force changes it anyway)" : std::string();
}

std::vector<std::string> OnLineNames(const Tool& tool) { return tool.Session().Files().OnLineNames(); }

}  // namespace cli
