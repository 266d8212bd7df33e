// The rule under every bulk write of `vornex users` (set --where, purge, import, and undo
// and check --repair): each chosen user's write is a checked save, which writes only while
// what chose the user still holds of the record as it is under its locks; a user it no
// longer chooses is skipped and said why; the last line tells what was written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "cli/tool.h"
#include "users/userbase.h"

namespace cli {

// Why a user chosen for a bulk write was left as it is.
struct BulkSkip {
    std::uint32_t Number = 0;
    std::string Why;
    bool Fault = false;  // a damaged or gone record: the run did not do all it was asked
};

// The names of the chosen users as the choice read them, by record number.
using ChosenNames = std::map<std::uint32_t, std::string>;

// One bulk command's writes. `name` is its word ("set", "purge"); `done` says what a write
// did to a user for the last line ("changed", "marked deleted"); `chosen` are the users
// the command will write, in order, so that a run stopped on the way can name the rest.
class BulkWrite {
public:
    BulkWrite(Tool& tool, const Io& io, std::string_view name, std::string_view done, std::vector<std::uint32_t> chosen);

    // The checked save of user n, the change from `opened` to `edited`: under the record's
    // locks `still` is asked of the record as it is then (empty: it still holds). Written,
    // logged and said in a line starting with `said` ("saved "), or skipped and said why.
    // Gives whether it was written.
    bool Save(std::uint32_t n, const users::UserRecord& opened, const users::UserRecord& edited, const users::StillChosen& still, std::string_view said = "saved ");
    // A chosen user left as it is without a write: by the rule (`fault` false, its line on
    // the output) or for a fault (on stderr, and the exit code is not 0).
    void Skip(std::uint32_t n, const users::UserRecord& user, std::string_view why, bool fault);
    // A chosen user whose record is damaged (`damage` says how): a fault, for check to mend.
    void SkipDamaged(std::uint32_t n, const users::UserRecord& user, std::string_view damage);
    // SkipDamaged when the record as a walk read it is damaged; gives whether it was.
    bool SkipIfDamaged(std::uint32_t n, const users::UserRecord& user);
    // After the writes: each chosen user they never came to (the base ended before it: it
    // shrank since the choice) is skipped as a record gone at its save is, named as `names`
    // has it.
    void SkipUnreached(const ChosenNames& names);
    // A user a dry run would write: its line, counted as written.
    void Would(std::string_view line);
    // `writes` run; when it stops on the way (a lock held too long, a full disk, a
    // signal), a line on stderr says which of the chosen users were written and which
    // not, before the stop goes on.
    void Run(const std::function<void()>& writes);
    // Run over a walk of the base: `write` is given each chosen user it reaches (the chosen
    // in ascending order) whose record is not damaged; a damaged one is skipped for check.
    void RunChosen(const std::function<void(std::uint32_t n, const users::UserRecord& user)>& write);
    // The last line: how many of the chosen users were written (`what` says of what, as
    // "(no call for more than 30 days)"), and the skips; the exit code: 0 when each one
    // was written or skipped by the rule, 1 when a fault kept one from its write.
    int Finish(std::string_view what = {});

    std::size_t Written() const { return written_; }

private:
    Tool& tool_;
    Io io_;
    std::string name_, done_;
    std::vector<std::uint32_t> chosen_;
    std::vector<bool> ended_;  // by the place in `chosen_`: written or skipped
    std::size_t written_ = 0;
    bool dry_run_ = false;  // its lines are what would be written
    std::vector<BulkSkip> skips_;
    // The command's output, its kind judged once for the run: a written user's line goes
    // out at once; a dry run touches no user, and its lines go out in large pieces.
    Output out_;
    void Ended(std::uint32_t n);
};

// The skip of a user who is on line, unless `force`: a BBS that holds the user in memory
// writes its own copy back when the caller leaves. USERON.BBS is read at each ask, unless
// `names` holds what a dry run read of it once.
std::string OnLineNow(const Tool& tool, const users::UserRecord& now, bool force, const std::vector<std::string>* names = nullptr);
// The names of the users on line now, for a dry run's asks.
std::vector<std::string> OnLineNames(const Tool& tool);

// The on-line check of a bulk command: a dry run reads USERON.BBS once, a write asks it at
// each user, under the record's locks.
class OnLineCheck {
public:
    OnLineCheck(const Tool& tool, bool dry_run)
        : tool_(tool), dry_run_(dry_run), names_(dry_run ? OnLineNames(tool) : std::vector<std::string>{})
    {
    }
    // OnLineNow's skip of the user as `now` holds it.
    std::string Skip(const users::UserRecord& now, bool force) const { return OnLineNow(tool_, now, force, dry_run_ ? &names_ : nullptr); }

private:
    const Tool& tool_;
    bool dry_run_;
    std::vector<std::string> names_;
};

}  // namespace cli
