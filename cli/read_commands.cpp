// list, find, show and export: the commands that only read.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/filter.h"
#include "cli/output.h"
#include "cli/tool.h"
#include "cli/user_json.h"
#include "dos/dosfile.h"
#include "text/text.h"
#include "users/field_set.h"
#include "users/user_fields.h"
#include "users/versions.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// The columns a listing shows: those --fields names, or the number and every field but
// the reserved bytes.
std::vector<Column> ListedColumns(const Tool& tool, const Options& o, std::string_view command)
{
    // The version decides which fields exist, so the base has to be open before this runs; List
    // and Find both call Open first.
    const RaVersion version = tool.Session().Version();
    if (!o.Fields.empty()) {
        // The record number has no Field behind it, so IsNumber is tested before Field is
        // followed. One unsuitable name refuses the whole command.
        for (const Column& c : o.Fields)
            if (!c.IsNumber() && !FieldOfVersion(*c.Field, version))
                throw Refusal{BadUse, std::string(command) + ": --fields: " + std::string(c.Field->Name) + " is not a field of a " +
                                          std::string(VersionName(version)) + " base"};
        return o.Fields;
    }
    // The empty Column stands for the record number and so comes first. Secret fields are left out
    // of this default along with the reserved ones; the branch for named fields tests the version
    // alone.
    std::vector<Column> columns{Column{}};
    for (const UserField& f : UserFields())
        if (f.Kind != FieldKind::Reserved && f.Kind != FieldKind::Secret && FieldOfVersion(f, version))
            columns.push_back(Column{&f});
    return columns;
}

std::string_view ColumnName(const Column& c) { return c.IsNumber() ? "Number" : c.Field->Name; }

// The users `wanted` picks, in the chosen format; gives how many there were.
std::uint32_t WriteUsers(const Tool& tool, const Options& o, const std::function<bool(const UserRecord&)>& wanted, const Io& io)
{
    // `text` refers to the buffer inside `output`, so whatever is appended here is what MaybeFlush
    // and Flush write.
    Output output(io.Out);
    std::string& text = output.text;
    const RaVersion version = tool.Session().Version();
    // Settled before anything is appended, so that a refused --fields leaves no half-written
    // listing behind.
    const std::vector<Column> columns = ListedColumns(tool, o, io.Command);
    // A table without --fields has a fixed layout of six columns and does not use `columns`. With
    // --fields it is padded by `width`, while csv, tsv and json follow `columns` either way.
    const bool custom_table = o.Format == "table" && !o.Fields.empty();
    const std::string_view separator = o.Format == "csv" ? "," : o.Format == "tsv" ? "\t" : " ";
    // A column takes the larger of its name and its value, at least 3 and at most 35: a date field
    // with a name of 8 letters gets 10 in a 2.6x base. The comparison with 3 is made while the
    // length is still an int, before the cast to an unsigned type.
    const auto width = [version](const Column& c) {
        if (c.IsNumber())
            return std::size_t{6};
        // A 2.6x date is shown with its century: MM-DD-YYYY.
        const int shown = c.Field->Kind == FieldKind::Date && version == RaVersion::V26x ? 10 : PromptLength(*c.Field);
        return std::min<std::size_t>(35, std::max<std::size_t>(c.Field->Name.size(), static_cast<std::size_t>(std::max(shown, 3))));
    };
    if (o.Format == "table" && !custom_table) {
        // The header in the rows' own widths, so that each name stands over its column.
        text += Pad("Number", 6) + " " + Pad("Name", 35) + " " + Pad("Handle", 21) + " " + Pad("Location", 25) + " " + Pad("Sec", 5) + " Del\n";
    } else if (o.Format != "json") {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += separator;
            const std::string name(ColumnName(columns[i]));
            text += custom_table ? Pad(name, width(columns[i])) : name;
        }
        text += "\n";
    }
    std::uint32_t listed = 0;
    tool.ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        // Deleted users drop out before `wanted` is asked and before the count. For find this
        // means that a match on a deleted user alone still ends as NoMatch unless --deleted is
        // given.
        const bool deleted = (u.Attribute & attr1::Deleted) != 0;
        if ((deleted && !o.Deleted) || !wanted(u))
            return;
        ++listed;
        // The warning goes to the error stream and the row is still written, so csv or json output
        // stays readable by a script.
        if (const auto damage = RecordDamage(u, kDamageTexts))
            (void)std::fprintf(io.Err, "vornex users: record %u is damaged (%s); shown as far as it reads\n", n, damage->c_str());
        if (o.Format == "table" && !custom_table) {
            // Shown comes before Pad, because escaping can lengthen a text and the padding must
            // count what is really printed.
            text += Pad(std::to_string(n), 6) + " " + Pad(Shown(u.Name.View()), 35) + " " + Pad(Shown(u.Handle.View()), 21) + " " +
                    Pad(Shown(u.Location.View()), 25) + " " + Pad(std::to_string(u.Security.Get()), 5) + " " + (deleted ? "yes" : "no") + "\n";
        } else if (o.Format == "json") {
            text += '{';
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i > 0)
                    text += ',';
                if (columns[i].IsNumber())
                    AppendJsonNumber(text, static_cast<std::int32_t>(n));
                else
                    AppendJsonField(text, *columns[i].Field, u, version);
            }
            text += "}\n";
        } else {
            // A custom table also gets Tsv here, without effect: its cells are padded below and do
            // not go through AppendCell.
            const CellFormat format = o.Format == "csv" ? CellFormat::Csv : CellFormat::Tsv;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const Column& c = columns[i];
                if (i > 0)
                    text += separator;
                // Dates go through VersionedText because their form depends on the version of the
                // base; other kinds need only the record.
                if (custom_table)
                    text += Pad(c.IsNumber() ? std::to_string(n) : Shown(c.Field->Kind == FieldKind::Date ? VersionedText(*c.Field, u, version) : FieldText(*c.Field, u)), width(c));
                else if (c.IsNumber())
                    text += std::to_string(n);
                else
                    AppendCell(text, *c.Field, u, format, version);
            }
            text += "\n";
        }
        output.MaybeFlush();
    });
    // MaybeFlush can leave rows in the buffer, so the remainder is written before the count is
    // given back.
    output.Flush();
    return listed;
}

// Extension record i of a walk's block, as the walk read it beside the users; one gone
// since it was counted (the file cut meanwhile) ends the command with the read's own error.
const UserExtRecord& ExtOf(dos::DosFile& file, const UserBlock& block, std::uint32_t i, UserExtRecord& room)
{
    // The result points either into the block or at `room`, so it holds only until the next call
    // with the same `room`. With First 100 and five extension records in the block, i = 7 is read
    // from the file as record 107.
    if (i < block.Ext.size())
        return block.Ext[i];
    file.ReadRecord(block.First + i, BytesOf(room));
    return room;
}

}  // namespace

int List(Tool& tool, const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "list takes no words, only options (see --help)"};
    tool.Open(false, o.RaVersion);
    const std::vector<Condition> where = tool.WhereOf(o);
    // Taken once, so that a walk running past midnight judges all users by the same day.
    const Today today = tool.Session().Today();
    // The count is dropped: a listing without users still ends as Done, unlike find.
    WriteUsers(tool, o, [&](const UserRecord& u) { return MatchesAll(where, u, tool.Session().Version(), today); }, io);
    return Done;
}

int Find(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "find takes one TEXT (see --help)"};
    tool.Open(false, o.RaVersion);
    // The typed text is brought to CP437 and then folded, the same form the stored names get
    // below, so that the two compare byte for byte.
    const std::string wanted = text::SearchCase(Cp437(o.Words[0]));
    const std::vector<Condition> where = tool.WhereOf(o);
    const Today today = tool.Session().Today();
    const std::uint32_t found = WriteUsers(tool, 
        o,
        [&](const UserRecord& u) {
            // A match anywhere in the text counts. With --handle the handle is searched instead of
            // the name, not as well.
            return text::SearchCase(o.Handle ? u.Handle.View() : u.Name.View()).find(wanted) != std::string::npos &&
                   MatchesAll(where, u, tool.Session().Version(), today);
        },
        io);
    return found > 0 ? Done : NoMatch;  // as grep: a script can test for "none"
}

int Show(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "show takes one N or NAME (see --help)"};
    tool.Open(false, o.RaVersion);
    const std::uint32_t n = tool.ResolveUser(o.Words[0]);
    // One copy of the record serves the whole output, which is built in full before Put writes it.
    const UserRecord u = tool.ReadUser(n);
    std::string text;
    if (o.Format == "json") {
        AppendUserJson(text, static_cast<std::int32_t>(n), u, false, tool.Session().Version());
        text += '\n';
    } else {
        text += "Number: " + std::to_string(n) + "\n";
        text += "RemoteAccess: " + std::string(VersionName(tool.Session().Version())) + "\n";
        for (const UserField& f : UserFields()) {
            if (f.Kind == FieldKind::Reserved || f.Kind == FieldKind::Secret || !FieldOfVersion(f, tool.Session().Version()))
                continue;
            text += std::string(f.Name) + ": " + Shown(f.Kind == FieldKind::Date ? VersionedText(f, u, tool.Session().Version()) : FieldText(f, u)) + "\n";
        }
    }
    Put(io.Out, text);
    return Done;
}

int Export(Tool& tool, const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "export takes no words (see --help)"};
    tool.Open(false, o.RaVersion);
    dos::DosFile ext;
    // TryOpen gives 0 on success. After any other result ext_count stays 0 and each exported user
    // gets a null Ext.
    const bool has_ext = ext.TryOpen(tool.Session().Paths().Ext, kExtRecordSize) == 0;
    const std::uint32_t ext_count = has_ext ? ext.RecordCount() : 0;
    Output output(io.Out);
    std::string& text = output.text;
    text += "{\"format\":\"vornex users\",\"version\":1,\"users\":[";
    bool first = true;
    const std::vector<Condition> where = tool.WhereOf(o);
    const Today today = tool.Session().Today();
    UserExtRecord room{};
    tool.ForEachBlock({.Ext = {has_ext ? &ext : nullptr, ext_count}}, [&](const UserBlock& block) {
        for (std::uint32_t i = 0; i < block.Users.size(); ++i) {
            const std::uint32_t n = block.First + i;
            const UserRecord& u = block.Users[i];
            // The deleted flag is not tested here, unlike in WriteUsers, so deleted users are
            // exported too when the conditions let them through.
            if (!MatchesAll(where, u, tool.Session().Version(), today))
                continue;
            if (const auto damage = RecordDamage(u, kDamageTexts))
                (void)std::fprintf(io.Err, "vornex users: record %u is damaged (%s); exported as far as it reads\n", n, damage->c_str());
            // The separator goes before a user, not after, so the array has no trailing comma and
            // stays valid when nobody is picked.
            text += first ? "\n" : ",\n";
            first = false;
            AppendUserJson(text, static_cast<std::int32_t>(n), u, true, tool.Session().Version());
            // Takes off the closing brace that AppendUserJson wrote, so that Ext can follow as the
            // last member; the brace is put back below. This relies on the text ending in exactly
            // that character.
            text.pop_back();
            text += ",\"Ext\":";
            // User n belongs to extension record n. With 50 extension records, users 0 to 49 get
            // their bytes in hex and user 50 onwards gets null.
            if (n < ext_count) {
                text += '"';
                AppendHex(text, ExtOf(ext, block, i, room).Bytes);
                text += '"';
            } else {
                text += "null";
            }
            text += '}';
            output.MaybeFlush();
        }
    });
    text += "\n]}\n";
    output.Flush();
    if (has_ext)
        ext.Close();
    return Done;
}

}  // namespace cli
