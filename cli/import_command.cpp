// import: an export set back, every change worked out and checked before the first write.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "cli/bulk.h"
#include "cli/output.h"
#include "host/log_file.h"
#include "cli/tool.h"
#include "cli/user_json.h"
#include "dos/dosfile.h"
#include "text/number.h"
#include "text/text.h"
#include "users/field_set.h"
#include "users/user_fields.h"
#include "users/versions.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// The text `set` takes for a JSON value.
std::string ValueText(const JsonValue& v)
{
    switch (v.Kind) {
    case JsonValue::Type::String: return Cp437(v.Text);
    case JsonValue::Type::Number: return v.Text;
    case JsonValue::Type::Bool: return v.Bool ? "yes" : "no";
    default: return {};
    }
}

// Well-formed UTF-8: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i++]);
        if (lead < 0x80)
            continue;
        int more = 0;
        std::uint8_t lower = 0x80, upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            lower = lead == 0xE0 ? 0xA0 : 0x80;
            upper = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            lower = lead == 0xF0 ? 0x90 : 0x80;
            upper = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (int k = 0; k < more; ++k, ++i) {
            if (i >= text.size())
                return false;
            const auto next = static_cast<std::uint8_t>(text[i]);
            if (next < lower || next > upper)
                return false;
            lower = 0x80;
            upper = 0xBF;
        }
    }
    return true;
}

// The whole file, read into a string of exactly its size: a growing string would hold up
// to twice it.
std::string ReadWhole(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw Refusal{NotFound, "import: cannot open " + path + ": " + std::strerror(errno)};
    std::string content;
    struct stat st {};
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
        content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, n);
    (void)std::fclose(file);  // read only: nothing to lose
    return content;
}

// The change one user of the file asks for, worked out against the record as it is now.
struct Change {
    std::uint32_t Number;
    UserRecord Opened, Edited;
};

// An export being imported: its users read one at a time (an export of a whole base is
// tens of megabytes; its parsed form would be many times that), each one's change worked
// out and checked against the base of `Count` records.
class ImportFile {
public:
    ImportFile(const Tool& tool, const Options& o, const Io& io, std::string_view json)
        : tool_(tool), o_(o), io_(io), json_(json), count_(tool.Session().CountAll())
    {
    }
    std::uint32_t Count() const { return count_; }

    // Each user of the file, in order; a file that is not an export is refused.
    void Read(const std::function<void(const JsonValue&)>& each) const
    {
        JsonValue rest;
        int arrays = 0;
        std::string error;
        if (!StreamJsonArray(json_, "users", each, rest, arrays, error))
            throw Refusal{BadUse, "import: " + o_.Words[0] + " is not JSON: " + error};
        if (rest.Kind != JsonValue::Type::Object || arrays != 1)
            throw Refusal{BadUse, "import: " + o_.Words[0] + (arrays > 1 ? " has \"users\" twice" : " has no \"users\" array (an export of vornex users is)")};
    }

    // The change `entry` asks for; nothing when it asks for none, or when the record is
    // damaged: named in `damaged` at the first reading (which also marks `seen` and warns
    // of text that is not UTF-8), skipped on `bulk` at the second.
    std::optional<Change> WorkOut(const JsonValue& entry, std::vector<bool>* seen, std::vector<std::uint32_t>* damaged, BulkWrite* bulk) const
    {
        const auto [text, n] = NumberOf(entry);
        if (seen != nullptr) {
            if ((*seen)[n])
                throw Refusal{BadUse, "import: user " + text + " is in the file twice; nothing was changed"};
            (*seen)[n] = true;
        }
        RefuseKeysTwice(entry, text);
        // A damaged record is left alone (said when it is met at the write); the others go on.
        const UserRecord opened = tool_.Session().Files().Read(n);
        if (const auto damage = RecordDamage(opened, kDamageTexts)) {
            if (damaged != nullptr)
                damaged->push_back(n);
            else if (bulk != nullptr)
                bulk->SkipDamaged(n, opened, *damage);
            return std::nullopt;
        }
        RefuseAnotherUser(entry, opened, text);
        const std::vector<std::string> assignments = Assignments(entry, opened, text, seen != nullptr);
        UserRecord edited = opened;
        // What the base held once is taken back as it was, however long.
        if (const std::vector<std::string> problems = tool_.AssignFields(assignments, 1, edited, true, n); !problems.empty())
            throw Refusal{BadUse, "import: user " + text + ": " + ProblemsText(problems)};
        if (std::memcmp(&opened, &edited, sizeof opened) == 0)
            return std::nullopt;
        return Change{n, opened, edited};
    }

private:
    // The user's "Number" as written, and the record it is; refused unless it is one of the base.
    struct Numbered {
        std::string Text;
        std::uint32_t N = 0;
    };
    Numbered NumberOf(const JsonValue& entry) const
    {
        const JsonValue* number = entry.Find("Number");
        if (entry.Kind != JsonValue::Type::Object || number == nullptr || number->Kind != JsonValue::Type::Number)
            throw Refusal{BadUse, "import: a user without its \"Number\"; nothing was changed"};
        const std::string& text = number->Text;
        const std::optional<std::uint64_t> n = text::DecimalValue(text);
        if (!n || text.size() > 9 || *n >= count_)
            throw Refusal{NotFound, "import: user " + text + " is not in the base (records 0 to " + std::to_string(count_ == 0 ? 0 : count_ - 1) +
                                        "); nothing was changed"};
        return {text, static_cast<std::uint32_t>(*n)};
    }

    // Each key once, found in one pass: a user may hold any number of keys.
    static void RefuseKeysTwice(const JsonValue& entry, const std::string& text)
    {
        std::unordered_set<std::string_view> keys;
        keys.reserve(entry.Keys.size());
        for (const std::string& key : entry.Keys)
            if (!keys.insert(key).second)
                throw Refusal{BadUse, "import: user " + text + " has \"" + host::LogSafe(key) + "\" twice; nothing was changed"};
    }

    // The user is the file's only where the names agree: a base packed or renumbered since
    // the export holds another user at this number.
    void RefuseAnotherUser(const JsonValue& entry, const UserRecord& opened, const std::string& text) const
    {
        const JsonValue* name = entry.Find("Name");
        if (name == nullptr || name->Kind != JsonValue::Type::String || text::SameLetters(Cp437(name->Text), opened.Name.View()) || o_.Rename)
            return;
        throw Refusal{BadUse, "import: user " + text + " is \"" + Shown(opened.Name.View()) + "\" in the base but \"" + host::LogSafe(name->Text) +
                                  "\" in the file (packed or renumbered since?); --rename takes the file's name; nothing was changed"};
    }

    // The Field=Value words of what differs from `opened`, after a first word set skips.
    std::vector<std::string> Assignments(const JsonValue& entry, const UserRecord& opened, const std::string& text, bool first_reading) const
    {
        std::vector<std::string> assignments = {"import"};
        for (std::size_t m = 0; m < entry.Keys.size(); ++m) {
            const std::string& key = entry.Keys[m];
            const JsonValue& value = entry.Values[m];
            // Reserved968: the free bytes of 2.00 as exports before the versions named them.
            if (key == "Number" || key == "Ext" || key == "Password" || key == "ExtRecordNumber" || key == "Reserved968")
                continue;
            const UserField* field = FindUserField(key);
            if (field != nullptr && (field->Kind == FieldKind::Reserved || field->Kind == FieldKind::Secret || !FieldOfVersion(*field, tool_.Session().Version())))
                continue;
            if (field == nullptr || field->Name != key)
                throw Refusal{BadUse, std::string("import: user ").append(text).append(": unknown field \"").append(host::LogSafe(key)).append("\"; nothing was changed")};
            // Told once, when the file is first read.
            if (first_reading && value.Kind == JsonValue::Type::String && !IsUtf8(value.Text))
                (void)std::fprintf(io_.Err, "vornex users: import: user %s: %s is not UTF-8; each bad byte is taken as \"?\"\n", text.c_str(), key.c_str());
            if (ValueText(value) != VersionedText(*field, opened, tool_.Session().Version()))
                assignments.push_back(key + "=" + Utf8(ValueText(value)));
        }
        return assignments;
    }

    const Tool& tool_;
    const Options& o_;
    const Io& io_;
    std::string_view json_;
    std::uint32_t count_;
};

// The users of the base the file does not hold, named (the first ten) on stderr.
void TellUsersNotInFile(const std::vector<bool>& seen, const Io& io)
{
    std::string extra;
    std::uint32_t extras = 0;
    for (std::uint32_t n = 0; n < seen.size(); ++n)
        if (!seen[n] && extras++ < 10)
            extra += (extra.empty() ? "" : ", ") + std::to_string(n);
    if (extras > 0)
        (void)std::fprintf(io.Err, "vornex users: import: %u user%s of the base not in the file (%s%s) stay as they are\n", extras,
                           extras == 1 ? "" : "s", extra.c_str(), extras > 10 ? ", ..." : "");
}

}  // namespace

// The file is read twice: first every change is worked out and checked, then, only when all
// of them are sound, they are made.
int Import(Tool& tool, const Options& o, const Io& io)
{
    if (o.Words.size() != 1 || o.DryRun == o.Apply)
        throw Refusal{BadUse, "import takes FILE and one of --dry-run or --apply (see --help)"};
    const std::string content = ReadWhole(o.Words[0]);
    // A byte-order mark, as editors on other systems write one.
    std::string_view json = content;
    if (json.substr(0, 3) == "\xEF\xBB\xBF")
        json.remove_prefix(3);
    tool.Open(o.Apply, o.RaVersion);
    const ImportFile file(tool, o, io, json);
    std::vector<bool> seen(file.Count(), false);
    std::vector<std::uint32_t> blocked, to_change;
    file.Read([&](const JsonValue& entry) {
        if (const std::optional<Change> change = file.WorkOut(entry, &seen, &blocked, nullptr)) {
            if (o.Apply)
                tool.RefuseOnLine(change->Number, change->Opened, o.Force);
            to_change.push_back(change->Number);
        }
    });
    TellUsersNotInFile(seen, io);
    std::vector<std::uint32_t> chosen = to_change;
    chosen.insert(chosen.end(), blocked.begin(), blocked.end());
    BulkWrite bulk(tool, io, "import", o.DryRun ? "would change" : "changed", chosen);
    bulk.Run([&] {
        file.Read([&](const JsonValue& entry) {
            const std::optional<Change> change = file.WorkOut(entry, nullptr, nullptr, &bulk);
            if (!change)
                return;
            if (o.DryRun) {
                bulk.Would(Shown("would change " + Who(change->Number, change->Opened) + ": " + DescribeChanges(change->Opened, change->Edited)));
                return;
            }
            // Still the user the file names: the record's name as the change was worked out
            // against it, and not on line.
            const UserRecord& opened = change->Opened;
            bulk.Save(change->Number, opened, change->Edited, [&](const UserRecord& now) -> std::string {
                if (now.Name.View() != opened.Name.View())
                    return "the name is now \"" + std::string(now.Name.View()) + "\"";
                return OnLineNow(tool, now, o.Force);
            });
        });
    });
    return bulk.Finish();
}

}  // namespace cli
