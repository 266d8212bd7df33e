// history and undo: the saves the history holds, field by field, and one of them put back.
#include "cli/commands.h"

#include <algorithm>
#include <cinttypes>
#include <ctime>

#include "cli/nodes_command.h"
#include "cli/output.h"
#include "cli/tool.h"
#include "text/number.h"
#include "text/text.h"
#include "users/journal.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// Local time, as 2024-03-15 18:30:00; a time that localtime_r cannot convert is shown as "?".
std::string When(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32] = "?";
    if (localtime_r(&t, &local) != nullptr)
        (void)std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// --file, else HISTORY's (or VORNEX_HISTORY's) file.
std::string PathOfHistory(const Journal& history, const Options& o)
{
    // Decided before the journal is asked, so a setting that cannot be turned into a path does not
    // matter when --file is given.
    if (!o.File.empty())
        return o.File;
    std::string error;
    std::string path = history.Path(&error);
    // Tested before the empty path: a setting that failed ends as NotFound with its reason, while
    // no setting at all is BadUse.
    if (!error.empty())
        throw Refusal{NotFound, "history " + history.Setting() + ": " + error};
    if (path.empty())
        throw Refusal{BadUse, "there is no history: set HISTORY in the control file or VORNEX_HISTORY"};
    return path;
}

// A line of the history that is no entry, named once on stderr.
std::function<void(std::uint64_t)> NameSkipped(const Io& io)
{
    // Holds `io` by reference, so the function returned must not outlive it; the callers here use
    // it up within the one read.
    return [&io](std::uint64_t at) { (void)std::fprintf(io.Err, "vornex users: entry at byte %" PRIu64 ": not an entry, skipped\n", at); };
}

// Turns a failed read into a Refusal, so that History and Undo need not test for one.
void ReadOrRefuse(const Journal& history, const std::string& path, const std::function<void(std::size_t, const HistoryEntry&)>& each,
                  const std::function<void(std::uint64_t)>& skipped)
{
    std::string error;
    if (!history.Read(path, each, error, skipped))
        throw Refusal{NotFound, "history " + path + ": " + error};
}

std::string Told(std::size_t number, const HistoryEntry& e)
{
    const std::string head = "#" + std::to_string(number) + " " + When(e.Time) + " node " + std::to_string(e.Node) + " " + e.Who + " (" + e.Command + "): ";
    // The two node kinds are told first and return: their Record is a node's number, which the
    // user line at the end would present as a user's.
    if (e.NodeCleared)
        return head + "node " + std::to_string(e.Record) + " cleared: " + text::UpperCase(e.Name) + " was on it";
    if (e.NodeRestored)
        return head + "node " + std::to_string(e.Record) + " put back: " + text::UpperCase(e.Name);
    std::string changes = DescribeChanges(e.Before, e.After);
    // A password change is known only by its flag here, so it is added to the field changes by
    // hand, after "; " when there are any.
    if (e.PasswordChanged)
        changes += changes.empty() ? "password changed" : "; password changed";
    return head + "user " + std::to_string(e.Record) + " " + e.Name + ": " + (e.Added ? "new user; " : "") + (changes.empty() ? "nothing changed" : changes);
}

// The entries of the user record n holds now, through its renames.
std::vector<std::size_t> EntriesOf(const Journal& history, const std::string& path, std::uint32_t n, const UserRecord& now, const Io& io,
                                   bool name_skipped)
{
    std::vector<std::size_t> numbers;
    std::string error;
    // The user is known by the CRC of the name the record holds now. The callers look numbers up
    // with binary_search, so the list must be in ascending order. They pass false for name_skipped
    // because they also read the file through NameSkipped, and a bad line would otherwise be named
    // twice.
    if (!history.EntriesOfUser(path, n, UserNameCrc(now.Name.View()), numbers, error, name_skipped ? NameSkipped(io) : nullptr))
        throw Refusal{NotFound, "history " + path + ": " + error};
    return numbers;
}

// ENTRY as a number: "12" or "#12".
std::size_t EntryNumber(const std::string& word)
{
    const std::string_view digits = std::string_view(word).substr(word.starts_with('#') ? 1 : 0);
    const std::optional<std::uint64_t> number = text::DecimalValue(digits);
    // Eighteen digits at most, leading zeros counted, which keeps the number well inside 64 bits.
    if (!number || digits.size() > 18)
        throw Refusal{BadUse, "undo takes the number of a history entry, as vornex users history shows it (see --help)"};
    return static_cast<std::size_t>(*number);
}

std::string EntryIs(std::size_t number, const HistoryEntry& e)
{
    return "entry " + std::to_string(number) + " is user " + std::to_string(e.Record) + " " + text::UpperCase(e.Name);
}

// The record as the undo of `e` leaves it: an added user marked deleted, name and every
// field kept; otherwise each field the entry changed as it was before, where nobody
// changed it since (those go to `kept`). A password is never put back.
UserRecord PutBack(const HistoryEntry& e, const UserRecord& now, std::vector<std::string>& kept)
{
    // Starts from the record as it is now, not from e.Before, so that later changes to other
    // fields survive the undo.
    UserRecord edited = now;
    if (e.Added) {
        // Sets the one bit and leaves the rest of the attribute byte alone.
        edited.Attribute = static_cast<std::uint8_t>(edited.Attribute | attr1::Deleted);
        return edited;
    }
    for (const UserField& f : UserFields()) {
        if (f.Kind == FieldKind::Password || f.Kind == FieldKind::Secret || !FieldDiffers(f, e.Before, e.After))
            continue;
        // Three values decide. If the entry took Security from 10 to 20 and it is still 20, it
        // goes back to 10; if it is 30 by now, it stays 30 and the field's name goes to `kept`.
        if (FieldDiffers(f, now, e.After)) {
            kept.emplace_back(f.Name);
            continue;
        }
        CopyField(f, e.Before, edited);
    }
    return edited;
}

}  // namespace

// With a user named, the history is gone through twice: once to gather the numbers of that user's
// entries, once to print the entries with those numbers. Without one, each entry is printed.
int History(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.size() > 1)
        throw Refusal{BadUse, "history takes at most one N or NAME (see --help)"};
    tool.Open(false, o.RaVersion);
    const std::string path = PathOfHistory(tool.Session().History(), o);
    const bool one = !o.Words.empty();
    std::vector<std::size_t> wanted;
    if (one) {
        const std::uint32_t n = tool.ResolveUser(o.Words[0]);
        wanted = EntriesOf(tool.Session().History(), path, n, tool.ReadUser(n), io, false);
    }
    std::size_t shown = 0;
    Output output(io.Out);
    ReadOrRefuse(
        tool.Session().History(), path,
        [&](std::size_t number, const HistoryEntry& e) {
            if (one && !std::binary_search(wanted.begin(), wanted.end(), number))
                return;
            output.text += Shown(Told(number, e)) + "\n";
            output.MaybeFlush();
            ++shown;
        },
        NameSkipped(io));
    output.Flush();
    // An empty history is a good answer when no user was named; a named user without entries gives
    // NoMatch.
    return shown > 0 || !one ? Done : NoMatch;
}

// Finds the entry, makes sure the record still holds the user it was about, works out the record
// to write and saves it under a second check. Entries about nodes leave early for UndoNodeEntry.
int Undo(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "undo takes the number of a history entry, as vornex users history shows it (see --help)"};
    // Read before the base is opened, so a word that is no number is refused without touching it.
    const std::size_t wanted = EntryNumber(o.Words[0]);
    // Opened for writing unless this is a dry run.
    tool.Open(!o.DryRun, o.RaVersion);
    const std::string path = PathOfHistory(tool.Session().History(), o);
    HistoryEntry entry;
    bool found = false;
    LaterNodeEntry later;
    ReadOrRefuse(
        tool.Session().History(), path,
        [&](std::size_t number, const HistoryEntry& e) {
            if (number == wanted) {
                entry = e;
                found = true;
            } else if (found && later.Number == 0 && entry.IsNodes() && e.IsNodes() && e.Record == entry.Record) {
                // Keeps the first later entry about the same node: Number stays 0 until one is
                // found, and `found` keeps out the entries before the wanted one.
                later = {number, e.NodeRestored};
            }
        },
        NameSkipped(io));
    if (!found)
        throw Refusal{NotFound, "undo: the history has no entry #" + std::to_string(wanted)};
    // Must come before the record checks below, which take entry.Record for a user's number.
    if (entry.IsNodes())
        return UndoNodeEntry(tool, o, io, wanted, entry, later);
    const std::uint32_t n = entry.Record;
    if (n >= tool.Session().CountAll())
        throw Refusal{BadUse, EntryIs(wanted, entry) + "; record " + std::to_string(n) + " is no longer in the base; nothing was changed"};
    const UserRecord now = tool.ReadUser(n);
    // Only the user the entry recorded: a record that holds another user now (a base packed
    // since) is left alone.
    const std::vector<std::size_t> ours = EntriesOf(tool.Session().History(), path, n, now, io, false);
    const std::string holds = "record " + std::to_string(n) + " now holds " + text::UpperCase(now.Name.View());
    // Being in the list means the entry belongs to the user here now, even under an older name.
    if (!std::binary_search(ours.begin(), ours.end(), wanted))
        throw Refusal{BadUse, EntryIs(wanted, entry) + "; " + holds + "; nothing was changed"};
    std::vector<std::string> kept;
    const UserRecord edited = PutBack(entry, now, kept);
    for (const std::string& name : kept)
        (void)std::fprintf(io.Err, "vornex users: undo #%zu: %s was changed again since; it is left as it is\n", wanted, name.c_str());
    // `edited` began as a copy of `now`, so equal bytes mean that there is nothing to write.
    const bool same = std::memcmp(&now, &edited, sizeof now) == 0;
    if (entry.PasswordChanged) {
        // With nothing to write and no field held back, the undo is refused outright; otherwise
        // this is only a note and the other fields go on.
        if (same && kept.empty())
            throw Refusal{BadUse, "undo #" + std::to_string(wanted) + ": password changes are not undone; set a new one with passwd"};
        (void)std::fprintf(io.Err, "vornex users: undo #%zu: password changes are not undone; set a new one with passwd\n", wanted);
    }
    if (same) {
        PutLine(io.Out, Shown(Who(n, now)) + ": nothing to put back");
        // Done when the record already is as the undo would leave it, such as an added user
        // already marked deleted; BadUse when the fields to put back were all changed since.
        return kept.empty() ? Done : BadUse;
    }
    // An entry is no licence to write a damaged record (a length byte over its field).
    if (const std::optional<std::string> damage = RecordDamage(edited, kDamageTexts))
        throw Refusal{BadUse, "undo #" + std::to_string(wanted) + " would write " + *damage + "; nothing was changed"};
    // Placed after the checks on the entry and the record, so a dry run meets the same refusals,
    // but before the on-line check, which does not stop it.
    if (o.DryRun) {
        PutLine(io.Out, Shown("would put back " + Who(n, now) + ": " + DescribeChanges(now, edited)));
        return Done;
    }
    // The refusal and the signal check come first, so that a stop here happens before anything is
    // mended or saved.
    tool.RefuseOnLine(n, now, o.Force);
    StopIfSignalled();
    tool.MendBeforeWriting(n);
    const std::string command = "undo #" + std::to_string(wanted);
    std::vector<const UserField*> conflicts;
    // Taken from `now` and not from `edited`, whose name may be the older one being put back. The
    // check given to SaveChecked compares it with the record found at the save and returns an
    // empty string when the user is the same, else the reason.
    const std::uint32_t user = UserNameCrc(now.Name.View());
    const CheckedSave saved = tool.Session().SaveChecked(
        n, now, edited, UserExtRecord{}, command, [&](const UserRecord& there) { return UserNameCrc(there.Name.View()) == user ? std::string() : "record " + std::to_string(n) + " now holds " + text::UpperCase(there.Name.View()); },
        &conflicts);
    if (saved.Ended == CheckedSave::End::Damaged)
        throw Refusal{BadUse, "user " + std::to_string(n) + ": " + saved.Why + ", a damaged record, see check; nothing was changed"};
    if (!saved.Saved())
        throw Refusal{BadUse, EntryIs(wanted, entry) + "; " + saved.Why + "; nothing was changed"};
    // Tells what the save itself reports as the old and the written record, not `now` and
    // `edited`, which were worked out earlier.
    tool.TellSaved(n, saved.Was, saved.Written, conflicts, {io.Out, io.Err, command}, "put back ");
    return Done;
}

}  // namespace cli
