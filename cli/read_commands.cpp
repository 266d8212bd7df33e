// list, find, show and export: the commands that only read.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/output.h"
#include "cli/tool.h"
#include "cli/user_json.h"
#include "dos/dosfile.h"
#include "editor/user_base.h"
#include "text/text.h"
#include "users/field_set.h"
#include "users/user_fields.h"

namespace cli {

namespace {

void WriteUsers(const Options& o, const std::function<bool(const UserRecord&)>& wanted, const Io& io)
{
    Output output(io.Out);
    std::string& text = output.text;
    if (o.Format == "table") {
        text += "Number Name                               Handle                Location                  Sec   Del\n";
    } else if (o.Format == "csv") {
        text += "Number";
        for (const UserField& f : UserFields())
            if (f.Kind != FieldKind::Reserved)
                text += "," + std::string(f.Name);
        text += "\n";
    }
    ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        const bool deleted = (u.Attribute & attr1::Deleted) != 0;
        if ((deleted && !o.Deleted) || !wanted(u))
            return;
        if (const auto damage = Damage(u))
            (void)std::fprintf(io.Err, "vornex users: record %u is damaged (%s); shown as far as it reads\n", n, damage->c_str());
        if (o.Format == "json") {
            AppendUserJson(text, static_cast<std::int32_t>(n), u, false);
            text += '\n';
        } else if (o.Format == "csv") {
            text += std::to_string(n);
            for (const UserField& f : UserFields())
                if (f.Kind != FieldKind::Reserved)
                    text += "," + CsvCell(Utf8(FieldSetText(f, u)));
            text += "\n";
        } else {
            const auto pad = [](std::string s, std::size_t width) {
                // Padded by characters, which are wider than bytes in UTF-8.
                std::size_t shown = 0;
                for (const char byte : s)
                    shown += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
                if (shown < width)
                    s.append(width - shown, ' ');
                return s;
            };
            text += pad(std::to_string(n), 6) + " " + pad(Utf8(u.Name.View()), 35) + " " + pad(Utf8(u.Handle.View()), 21) + " " +
                    pad(Utf8(u.Location.View()), 25) + " " + pad(std::to_string(u.Security.Get()), 5) + " " + (deleted ? "yes" : "no") + "\n";
        }
        output.MaybeFlush();
    });
    output.Flush();
}

}  // namespace

int List(const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "list takes no words, only options (see --help)"};
    OpenUserBase(false);
    WriteUsers(o, [](const UserRecord&) { return true; }, io);
    return Done;
}

int Find(const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "find takes one TEXT (see --help)"};
    OpenUserBase(false);
    const std::string wanted = text::UpperCase(Cp437(o.Words[0]));
    WriteUsers(
        o,
        [&](const UserRecord& u) {
            return text::UpperCase(o.Handle ? u.Handle.View() : u.Name.View()).find(wanted) != std::string::npos;
        },
        io);
    return Done;
}

int Show(const Options& o, const Io& io)
{
    if (o.Words.size() != 1)
        throw Refusal{BadUse, "show takes one N or NAME (see --help)"};
    OpenUserBase(false);
    const std::uint32_t n = ResolveUser(o.Words[0]);
    const UserRecord u = ReadUser(n);
    std::string text;
    if (o.Format == "json") {
        AppendUserJson(text, static_cast<std::int32_t>(n), u, false);
        text += '\n';
    } else {
        text += "Number: " + std::to_string(n) + "\n";
        for (const UserField& f : UserFields()) {
            if (f.Kind == FieldKind::Reserved)
                continue;
            const std::string_view label = f.Kind == FieldKind::Bit ? f.Label : f.Name;
            text += std::string(label) + ": " + Utf8(FieldText(f, u)) + "\n";
        }
    }
    Put(io.Out, text);
    return Done;
}

int Export(const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "export takes no words (see --help)"};
    OpenUserBase(false);
    dos::DosFile ext;
    const bool has_ext = ext.TryOpen(Editor.ExtFilePath.View(), kExtRecordSize) == 0;
    const std::uint32_t ext_count = has_ext ? ext.RecordCount() : 0;
    Output output(io.Out);
    std::string& text = output.text;
    text += "{\"format\":\"vornex users\",\"version\":1,\"users\":[";
    bool first = true;
    ForEachUser([&](std::uint32_t n, const UserRecord& u) {
        if (const auto damage = Damage(u))
            (void)std::fprintf(io.Err, "vornex users: record %u is damaged (%s); exported as far as it reads\n", n, damage->c_str());
        text += first ? "\n" : ",\n";
        first = false;
        AppendUserJson(text, static_cast<std::int32_t>(n), u, true);
        text.pop_back();
        text += ",\"Ext\":";
        if (n < ext_count) {
            UserExtRecord record{};
            ext.ReadRecord(n, BytesOf(record));
            static constexpr char kHex[] = "0123456789abcdef";
            text += '"';
            for (const std::uint8_t b : record.Bytes) {
                text += kHex[b >> 4];
                text += kHex[b & 15];
            }
            text += '"';
        } else {
            text += "null";
        }
        text += '}';
        output.MaybeFlush();
    });
    text += "\n]}\n";
    output.Flush();
    if (has_ext)
        ext.Close();
    return Done;
}

}  // namespace cli
