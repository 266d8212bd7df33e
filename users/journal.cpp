/*
 * Keeps a history of saves as lines of text, one entry a line, and reads them back. A save of a
 * user, or a node's clear or restore, becomes a HistoryEntry; Append stamps it with the time, the
 * node and who did it, and HistoryLine writes it as words closed by a checksum. Read goes the
 * other way: ParseHistoryLine checks the checksum, then picks the reader by the line's first word.
 * EntriesOfUser uses Read to find which entries belong to one user, since a record can pass from
 * one user to another. A history that fails to open or write is warned of and never stops a save.
 */
#include "users/journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dos/dosfile.h"
#include "pc/machine.h"
#include "setup/drop_file.h"
#include "text/number.h"
#include "users/user_fields.h"
#include "users/userbase.h"

namespace users {

namespace {

// VXH1 entries held both whole records, the password's checksum included; they are read
// still, without it.
constexpr std::string_view kMagic = "VXH2", kOldMagic = "VXH1";
// A node's clear: its whole 214-byte record as it was.
constexpr std::string_view kNodeMagic = "VXN1";
// A node's record put back, as the line of a clear: the whole record written.
constexpr std::string_view kNodeRestoreMagic = "VXP1";

// The common CRC-32 (reflected, starting from all ones, complemented at the end), worked out bit
// by bit without a table: "123456789" gives cbf43926. Lines already written are checked with it,
// so any change here would make them unreadable.
std::uint32_t Crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

void AppendHex(std::string& out, const void* data, std::size_t size)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
}

// The length must fit exactly, and digits must be the lower case AppendHex writes. A bad digit
// halfway leaves the earlier bytes stored, so the target counts for nothing when this gives false.
bool FromHex(std::string_view hex, void* into, std::size_t size)
{
    if (hex.size() != size * 2)
        return false;
    auto* bytes = static_cast<std::uint8_t*>(into);
    for (std::size_t i = 0; i < size; ++i) {
        const std::optional<std::uint64_t> value = text::HexValue(hex.substr(i * 2, 2), text::HexLetters::Lower);
        if (!value)
            return false;
        bytes[i] = static_cast<std::uint8_t>(*value);
    }
    return true;
}

std::string HexText(std::string_view text)
{
    std::string hex;
    AppendHex(hex, text.data(), text.size());
    return hex;
}

bool TextOfHex(std::string_view hex, std::string& text)
{
    if (hex.size() % 2 != 0 || hex.size() > 1024)
        return false;
    text.assign(hex.size() / 2, '\0');
    return FromHex(hex, text.data(), text.size());
}

// A decimal word of a line into its field: a signed field's with a "-" where it has one.
template <typename Number>
bool NumberOf(std::string_view digits, Number& value)
{
    using Limits = std::numeric_limits<Number>;
    // Read in 64 bits and compared with the field's own limits before the cast, so 4294967296 for
    // a 32-bit record number is refused and does not become 0.
    if constexpr (std::is_signed_v<Number>) {
        const std::optional<std::int64_t> read = text::SignedDecimalValue(digits);
        if (!read || *read < Limits::min() || *read > Limits::max())
            return false;
        value = static_cast<Number>(*read);
    } else {
        const std::optional<std::uint64_t> read = text::DecimalValue(digits);
        if (!read || *read > Limits::max())
            return false;
        value = static_cast<Number>(*read);
    }
    return true;
}

const std::uint8_t* BytesOf(const UserRecord& u) { return reinterpret_cast<const std::uint8_t*>(&u); }
std::uint8_t* BytesOf(UserRecord& u) { return reinterpret_cast<std::uint8_t*>(&u); }

// Neither the password's checksum nor its plain text is ever kept or taken back.
bool Kept(const UserField& f) { return f.Kind != FieldKind::Password && f.Kind != FieldKind::Secret; }

// A field's bytes as an entry keeps them: a text up to its length (a damaged length byte
// with the whole field, as it was), a bit as its attribute byte's bit alone.
std::string_view FieldBytes(const UserField& f, const UserRecord& u)
{
    const auto* at = reinterpret_cast<const char*>(BytesOf(u) + f.Offset);
    // The view points at the field's own mask or at a literal, not at the record, because the
    // record's byte holds other bits too.
    if (f.Kind == FieldKind::Bit)
        return (BytesOf(u)[f.Offset] & f.Mask) != 0 ? std::string_view(reinterpret_cast<const char*>(&f.Mask), 1) : std::string_view("\0", 1);
    // The length byte plus the text: a length of 5 gives 6 bytes, and a length of 200 in a field
    // of 36 bytes gives all 36. The cast keeps 200 from turning negative where char is signed.
    if (HoldsText(f.Kind))
        return {at, std::min<std::size_t>(1u + static_cast<std::uint8_t>(*at), f.Size)};
    return {at, f.Size};
}

bool SetFieldBytes(const UserField& f, std::string_view bytes, UserRecord& u)
{
    std::uint8_t* at = BytesOf(u) + f.Offset;
    if (f.Kind == FieldKind::Bit) {
        // A value of the wrong size becomes 0xFF, which is neither 0 nor a mask of one bit, so the
        // next test refuses it.
        const auto bit = bytes.size() == 1 ? static_cast<std::uint8_t>(bytes[0]) : std::uint8_t{0xFF};
        if (bit != 0 && bit != f.Mask)
            return false;
        *at = static_cast<std::uint8_t>((*at & ~f.Mask) | bit);
        return true;
    }
    // A text may be shorter than its field but needs its length byte; any other kind must fill its
    // field exactly. Bytes behind a shorter text are not touched.
    const bool fits = HoldsText(f.Kind) ? !bytes.empty() && bytes.size() <= f.Size : bytes.size() == f.Size;
    if (!fits)
        return false;
    std::memcpy(at, bytes.data(), bytes.size());
    return true;
}

// "Security=1400:6400": the field's bytes before and after, as hex.
bool ParseChange(std::string_view word, HistoryEntry& e)
{
    // In "Security=1400:6400" the name ends at 8 and the colon is at 13, so the values are the
    // bytes 14 00 and 64 00: low byte first, 20 before and 100 after.
    const std::size_t equals = word.find('='), colon = word.find(':');
    if (equals == std::string_view::npos || colon == std::string_view::npos || colon < equals)
        return false;
    const UserField* f = FindUserField(word.substr(0, equals));
    std::string before, after;
    // The name must match the table's letter for letter, and a password field is refused even in a
    // line whose checksum is right.
    return f != nullptr && f->Name == word.substr(0, equals) && Kept(*f) && TextOfHex(word.substr(equals + 1, colon - equals - 1), before) &&
           TextOfHex(word.substr(colon + 1), after) && SetFieldBytes(*f, before, e.Before) && SetFieldBytes(*f, after, e.After);
}

// The words of a line before its checksum; false when the checksum does not match.
bool CheckedWords(std::string_view line, std::vector<std::string_view>& words)
{
    // The size is tested first, since size - 9 would wrap on a shorter line. In a line of 30
    // characters the blank is at 21 and the checksum at 22 to 29; it covers 0 to 20, without that
    // blank.
    if (line.size() < 10 || line.size() > kLongestHistoryLine || line[line.size() - 9] != ' ')
        return false;
    char expected[9];
    (void)std::snprintf(expected, sizeof expected, "%08x", Crc32(line.substr(0, line.size() - 9)));
    if (line.substr(line.size() - 8) != std::string_view(expected, 8))
        return false;
    // Two blanks in a row give an empty word. An empty Who is written as no digits at all, so "1
    // 6164" must split into "1", "" and "6164" for the words after it to keep their places.
    for (std::string_view rest = line.substr(0, line.size() - 9); !rest.empty();) {
        const std::size_t blank = rest.find(' ');
        words.push_back(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return true;
}

bool ParseOldLine(const std::vector<std::string_view>& words, HistoryEntry& e)
{
    std::int64_t time = 0;
    int node = 0;
    std::uint32_t record = 0;
    std::string who, command;
    UserRecord before{}, after{};
    if (words.size() != 8 || !NumberOf(words[1], time) || !NumberOf(words[2], node) || !NumberOf(words[5], record) || !TextOfHex(words[3], who) ||
        !TextOfHex(words[4], command) || !FromHex(words[6], &before, sizeof before) || !FromHex(words[7], &after, sizeof after))
        return false;
    // EntryOf builds a whole new entry and drops the password fields, so the time, node and names
    // are set after it. Until here `e` is untouched, and a refused line leaves it as it was.
    e = EntryOf(record, before, after);
    e.Time = time;
    e.Node = node;
    e.Who = std::move(who);
    e.Command = std::move(command);
    return true;
}

bool ParseNodeLine(const std::vector<std::string_view>& words, HistoryEntry& e)
{
    e = HistoryEntry{};
    e.NodeRestored = words[0] == kNodeRestoreMagic;
    e.NodeCleared = !e.NodeRestored;
    if (words.size() != 7 || !NumberOf(words[1], e.Time) || !NumberOf(words[2], e.Node) || !TextOfHex(words[3], e.Who) ||
        !TextOfHex(words[4], e.Command) || !NumberOf(words[5], e.Record) || e.Record == 0 || e.Record > kMostNodes ||
        !FromHex(words[6], &e.NodeBefore, sizeof e.NodeBefore))
        return false;
    e.Name = std::string(NodeUserName(e.NodeBefore).value_or(e.NodeBefore.Name.View()));
    e.NameCrc = UserNameCrc(e.Name);
    return true;
}

}  // namespace

// Copies only the fields that differ; the others stay the same in the entry's Before and After, so
// HistoryLine finds the very same fields by comparing those two. A `before` of all zero bytes
// marks an added user. The name and its checksum are taken from `after`, so a rename stands under
// the new name.
HistoryEntry EntryOf(std::uint32_t n, const UserRecord& before, const UserRecord& after)
{
    HistoryEntry e;
    e.Record = n;
    e.Name = std::string(after.Name.View());
    e.NameCrc = UserNameCrc(e.Name);
    const UserRecord none{};
    e.Added = std::memcmp(&before, &none, sizeof none) == 0;
    for (const UserField& f : UserFields()) {
        if (!FieldDiffers(f, before, after))
            continue;
        if (!Kept(f)) {
            e.PasswordChanged = !e.Added;  // a new user's first password is no change of one
            continue;
        }
        (void)SetFieldBytes(f, FieldBytes(f, before), e.Before);
        (void)SetFieldBytes(f, FieldBytes(f, after), e.After);
    }
    return e;
}

// The texts go in as hex, so a blank in a name cannot split a word. A change of Security from 20
// to 100 ends in "s Security=1400:6400" and the line's checksum; "a" stands for an added user, and
// "p" after either letter for a changed password.
std::string HistoryLine(const HistoryEntry& e)
{
    char crc[12];
    if (e.IsNodes()) {
        std::string line = std::string(e.NodeRestored ? kNodeRestoreMagic : kNodeMagic) + " " + std::to_string(e.Time) + " " + std::to_string(e.Node) + " " + HexText(e.Who) + " " +
                           HexText(e.Command) + " " + std::to_string(e.Record) + " ";
        AppendHex(line, &e.NodeBefore, sizeof e.NodeBefore);
        (void)std::snprintf(crc, sizeof crc, " %08x", Crc32(line));
        return line + crc;
    }
    std::string line(kMagic);
    (void)std::snprintf(crc, sizeof crc, "%08x", e.NameCrc);
    line += " " + std::to_string(e.Time) + " " + std::to_string(e.Node) + " " + HexText(e.Who) + " " + HexText(e.Command) + " " +
            std::to_string(e.Record) + " " + HexText(e.Name) + " " + crc + " " + (e.Added ? "a" : "s") + (e.PasswordChanged ? "p" : "");
    for (const UserField& f : UserFields())
        if (Kept(f) && FieldDiffers(f, e.Before, e.After))
            line += " " + std::string(f.Name) + "=" + HexText(FieldBytes(f, e.Before)) + ":" + HexText(FieldBytes(f, e.After));
    (void)std::snprintf(crc, sizeof crc, " %08x", Crc32(line));
    return line + crc;
}

namespace {

// The name's checksum word: eight hexadecimal digits in the lower case the writer writes
// (%08x), as every hexadecimal word of a line is read.
bool NameCrcOf(std::string_view word, std::uint32_t& crc)
{
    const std::optional<std::uint64_t> value = word.size() == 8 ? text::HexValue(word, text::HexLetters::Lower) : std::nullopt;
    if (value)
        crc = static_cast<std::uint32_t>(*value);
    return value.has_value();
}

}  // namespace

bool ParseHistoryLine(std::string_view line, HistoryEntry& e)
{
    // The checksum first: a torn or altered line is no entry.
    std::vector<std::string_view> words;
    if (!CheckedWords(line, words))
        return false;
    if (!words.empty() && words[0] == kOldMagic)
        return ParseOldLine(words, e);
    if (!words.empty() && (words[0] == kNodeMagic || words[0] == kNodeRestoreMagic))
        return ParseNodeLine(words, e);
    // Read passes the same entry for every line and ParseChange sets only the fields a line names,
    // so without this reset the changes of an earlier line would linger.
    e = HistoryEntry{};
    if (words.size() < 9 || words[0] != kMagic || !NumberOf(words[1], e.Time) || !NumberOf(words[2], e.Node) || !NumberOf(words[5], e.Record) ||
        !TextOfHex(words[3], e.Who) || !TextOfHex(words[4], e.Command) || !TextOfHex(words[6], e.Name) || !NameCrcOf(words[7], e.NameCrc))
        return false;
    const std::string_view kind = words[8];
    if (kind != "s" && kind != "sp" && kind != "a" && kind != "ap")
        return false;
    e.Added = kind[0] == 'a';
    e.PasswordChanged = kind.size() == 2;
    for (std::size_t i = 9; i < words.size(); ++i)
        if (!ParseChange(words[i], e))
            return false;
    return true;
}

Journal::Journal(pc::Machine& machine, std::unique_ptr<JournalFiles> files, std::string setting, int node, std::function<void(const std::string&)> warn)
    : machine_(machine), files_(std::move(files)), setting_(std::move(setting)), node_(node), warn_(std::move(warn))
{
}

std::string Journal::Setting() const
{
    const std::string environment = machine_.Proc().GetEnv("VORNEX_HISTORY");
    return setup::ExpandNode(!environment.empty() ? environment : setting_, node_);
}

std::string Journal::Path(std::string* error) const
{
    const std::string setting = Setting();
    if (setting.empty())
        return {};
    // A DOS path on a drive with no host folder is refused as the log refuses it, never
    // taken as a file in the current folder.
    const dos::HostPath host = dos::MapDosPath(setting);
    if (host.Error == 0)
        return host.Path;
    if (error != nullptr)
        *error = host.Hint.empty() ? std::string(dos::DosErrorText(host.Error)) : host.Hint;
    return {};
}

// The history of this run, open, or false with the reason (`error` empty: there is none).
bool Journal::OpenFile(std::string& path, std::string& error)
{
    // The setting is worked out anew at each append, so a changed one closes the old file and
    // opens the new. opened_for_ is set only after a successful open.
    const std::string setting = Setting();
    if (files_->IsOpen() && opened_for_ == setting)
        return true;
    files_->Close();
    opened_for_.clear();
    path = Path(&error);
    if (path.empty() || !files_->Open(path, error))
        return false;
    opened_for_ = setting;
    return true;
}

void Journal::Record(const SavedBy& by, std::uint32_t n, const UserRecord& before, const UserRecord& after) { Append(by, EntryOf(n, before, after)); }

namespace {

// A node's entry holds the whole record: the one cleared away, or the one put back.
HistoryEntry NodeEntry(std::uint32_t node, const NodeRecord& record, bool restored)
{
    HistoryEntry entry;
    entry.NodeCleared = !restored;
    entry.NodeRestored = restored;
    entry.Record = node;
    entry.NodeBefore = record;
    entry.Name = std::string(record.Name.View());
    return entry;
}

}  // namespace

void Journal::RecordNodeClear(const SavedBy& by, std::uint32_t node, const NodeRecord& before) { Append(by, NodeEntry(node, before, false)); }

void Journal::RecordNodeRestore(const SavedBy& by, std::uint32_t node, const NodeRecord& put) { Append(by, NodeEntry(node, put, true)); }

void Journal::Append(const SavedBy& by, HistoryEntry entry)
{
    std::string error;
    std::string path;
    const bool open = OpenFile(path, error);
    // No file and no error means that no history is set, which is nothing to warn of.
    if (!open && error.empty())
        return;
    entry.Time = machine_.Time().EpochSeconds();
    entry.Node = node_;
    entry.Who = by.Who;
    entry.Command = by.Command;
    // When the file did not open, `error` still holds OpenFile's reason for the warning below.
    if (open && files_->Append(HistoryLine(entry), error))
        return;
    // OpenFile leaves `path` empty when the file was open already, so a failed write has to look
    // it up for the warning.
    if (path.empty())
        path = Path(nullptr);
    // Only the first failure is told; later saves still try to write their entries.
    if (!failed_) {
        failed_ = true;
        if (warn_)
            warn_("history " + (path.empty() ? Setting() : path) + ": " + error + "; saves go on without it");
    }
}

// Numbers count good entries from 1, not lines: a good line, a torn one and a good one give
// entries 1 and 2 and one call of `skipped`. An empty line is passed over in silence. The entry
// handed to `each` is reused for the next line, so a caller that keeps it must copy it. Entries
// read before a failure have already been handed out.
bool Journal::Read(const std::string& path, const std::function<void(std::size_t, const HistoryEntry&)>& each, std::string& error,
                   const std::function<void(std::uint64_t)>& skipped) const
{
    const std::unique_ptr<JournalFiles::Lines> lines = files_->Read(path, error);
    if (!lines) {
        error.insert(0, "cannot read it: ");
        return false;
    }
    std::size_t number = 0;
    std::string line;
    std::uint64_t at = 0;
    HistoryEntry entry;
    for (;;) {
        const JournalFiles::Got got = lines->Next(line, at, kLongestHistoryLine, error);
        if (got == JournalFiles::Got::End)
            return true;
        if (got == JournalFiles::Got::Failed) {
            error.insert(0, "cannot read it: ");
            return false;
        }
        if (got == JournalFiles::Got::Line && ParseHistoryLine(line, entry))
            each(++number, entry);
        else if (got == JournalFiles::Got::TooLong || !line.empty())
            if (skipped)
                skipped(at);
    }
}

bool Journal::EntriesOfUser(const std::string& path, std::uint32_t n, std::uint32_t crc, std::vector<std::size_t>& numbers, std::string& error,
                            const std::function<void(std::uint64_t)>& skipped) const
{
    // Each of record n's entries as the user it was before and after; then from the last
    // back, the chain of the user there now, through each rename, to its add.
    struct Seen {
        std::size_t Number;
        std::uint32_t After, Before;
        bool Added;
    };
    std::vector<Seen> seen;
    const bool read = Read(
        path,
        [&](std::size_t number, const HistoryEntry& e) {
            // A node's entry holds the node's number in Record, which could equal a user's.
            if (e.Record != n || e.IsNodes())
                return;
            const UserField* name = FindUserField("Name");
            // An entry holds the name field only when it changed; otherwise its Before name is
            // empty and the entry's own checksum serves for both sides.
            const bool renamed = name != nullptr && FieldDiffers(*name, e.Before, e.After);
            seen.push_back({number, e.NameCrc, renamed ? UserNameCrc(e.Before.Name.View()) : e.NameCrc, e.Added});
        },
        error, skipped);
    if (!read)
        return false;
    numbers.clear();
    std::uint32_t user = crc;
    // Say entry 2 saves an earlier user of the record, 3 adds Al, 7 renames Al to Bo and 9 saves
    // Bo. Asked for Bo, the walk takes 9, then 7, which turns the search to Al, then 3, where it
    // ends; entry 2 is never reached, and the result is 3, 7, 9.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        if (it->After != user)
            continue;
        numbers.push_back(it->Number);
        // Going on past the add would take in an earlier user of the same name in this record.
        if (it->Added)
            break;
        user = it->Before;
    }
    std::reverse(numbers.begin(), numbers.end());
    return true;
}

}  // namespace users
