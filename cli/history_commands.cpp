// history and undo: the saves the history holds, field by field, and one of them put back.
#include "cli/commands.h"

#include <ctime>

#include "cli/output.h"
#include "cli/tool.h"
#include "editor/history.h"
#include "editor/user_base.h"
#include "text/text.h"

namespace cli {

namespace {

// Local time of the host, as in 2024-03-15 14:05:09; the "?" stays when the time cannot be
// converted.
std::string When(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32] = "?";
    if (localtime_r(&t, &local) != nullptr)
        (void)std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Refuses an empty path here, so History and Undo go on only with a file to read.
std::string PathOfHistory()
{
    std::string path = editor::HistoryPath();
    if (path.empty())
        throw Refusal{BadUse, "there is no history: set HISTORY in the control file or VORNEX_HISTORY"};
    return path;
}

// The changes are worked out from the two records the entry holds, not from the base; after a
// rename the line shows the new name.
std::string Told(std::size_t number, const editor::HistoryEntry& e)
{
    const std::string changes = DescribeChanges(e.Before, e.After);
    return "#" + std::to_string(number) + " " + When(e.Time) + " node " + std::to_string(e.Node) + " " + e.Who + " (" + e.Command + "): user " +
           std::to_string(e.Record) + " " + std::string(e.After.Name.View()) + ": " + (changes.empty() ? "nothing changed" : changes);
}

}  // namespace

int History(const Options& o, const Io& io)
{
    if (o.Words.size() > 1)
        throw Refusal{BadUse, "history takes at most one N or NAME (see --help)"};
    OpenUserBase(false, o.RaVersion);
    const std::string path = PathOfHistory();
    const bool one = !o.Words.empty();
    // The 0 is only a filler: `one` decides whether to filter, because 0 is a record number too.
    const std::uint32_t wanted = one ? ResolveUser(o.Words[0]) : 0;
    std::string error;
    std::size_t shown = 0;
    Output output(io.Out);
    // The number comes from ReadHistory, not from `shown`, so a list for one user still gives the
    // numbers that undo takes.
    if (!editor::ReadHistory(
            path,
            [&](std::size_t number, const editor::HistoryEntry& e) {
                if (one && e.Record != wanted)
                    return;
                output.text += Shown(Told(number, e)) + "\n";
                output.MaybeFlush();
                ++shown;
            },
            error))
        throw Refusal{NotFound, "history " + path + ": " + error};
    output.Flush();
    // NoMatch only when a user was named and has no entry; an empty history listed whole is Done.
    return shown > 0 || !one ? Done : NoMatch;
}

// Compares three states of each field: before the entry, after it, and now. Only a field that
// still holds the entry's result goes back, so later work on the same user survives.
int Undo(const Options& o, const Io& io)
{
    if (o.Words.size() != 1 || o.Words[0].empty() || o.Words[0].find_first_not_of("#0123456789") != std::string::npos)
        throw Refusal{BadUse, "undo takes the number of a history entry, as vornex users history shows it (see --help)"};
    OpenUserBase(!o.DryRun, o.RaVersion);
    const std::string path = PathOfHistory();
    // Both #12 and 12 give 12.
    const std::size_t wanted = std::stoul(o.Words[0].substr(o.Words[0][0] == '#' ? 1 : 0));
    editor::HistoryEntry entry;
    bool found = false;
    std::string error;
    if (!editor::ReadHistory(
            path,
            [&](std::size_t number, const editor::HistoryEntry& e) {
                if (number == wanted) {
                    // Copied, since it is used after the reading has ended.
                    entry = e;
                    found = true;
                }
            },
            error))
        throw Refusal{NotFound, "history " + path + ": " + error};
    if (!found)
        throw Refusal{NotFound, "undo: the history has no entry #" + std::to_string(wanted)};
    const std::uint32_t n = entry.Record;
    const UserRecord now = ReadUser(n);
    // The fields the entry changed go back to what they were, where nobody changed them
    // since; a field changed again since is named and left as it is.
    UserRecord edited = now;
    std::vector<std::string> kept;
    for (const UserField& f : UserFields()) {
        // Secret fields are passed over without a word, so undo neither restores nor names them.
        if (f.Kind == FieldKind::Secret || !FieldDiffers(f, entry.Before, entry.After))
            continue;
        // If the entry took Security from 20 to 50 and it is still 50, it goes back to 20; if it
        // is 60 by now, it stays 60 and is named.
        if (FieldDiffers(f, now, entry.After)) {
            kept.emplace_back(f.Name);
            continue;
        }
        CopyField(f, entry.Before, edited);
    }
    for (const std::string& name : kept)
        (void)std::fprintf(io.Err, "vornex users: undo #%zu: %s was changed again since; it is left as it is\n", wanted, name.c_str());
    // Also the way out when each changed field was changed again: BadUse then tells a script that
    // nothing was undone. If at least one field goes back, the result is Done even with others
    // kept.
    if (std::memcmp(&now, &edited, sizeof now) == 0) {
        PutLine(io.Out, Shown(Who(n, now)) + ": nothing to put back");
        return kept.empty() ? Done : BadUse;
    }
    const std::string command = "undo #" + std::to_string(wanted);
    if (o.DryRun) {
        PutLine(io.Out, Shown("would put back " + Who(n, now) + ": " + DescribeChanges(now, edited)));
        return Done;
    }
    // After the dry run has returned, so a preview does not depend on it, and before Save, so that
    // a refusal leaves the record untouched.
    RefuseOnLine(n, now, o.Force);
    const Io logged{io.Out, io.Err, command};
    Save(n, now, edited, logged, "put back ");
    return Done;
}

}  // namespace cli
