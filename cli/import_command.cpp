// import: an export set back, every change worked out and checked before the first write.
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

}  // namespace

int Import(const Options& o, const Io& io)
{
    if (o.Words.size() != 1 || o.DryRun == o.Apply)
        throw Refusal{BadUse, "import takes FILE and one of --dry-run or --apply (see --help)"};
    std::FILE* file = std::fopen(o.Words[0].c_str(), "rb");
    if (file == nullptr)
        throw Refusal{NotFound, "import: cannot open " + o.Words[0] + ": " + std::strerror(errno)};
    std::string content;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, n);
    (void)std::fclose(file);  // read only: nothing to lose
    JsonValue document;
    std::string error;
    if (!ParseJson(content, document, error))
        throw Refusal{BadUse, "import: " + o.Words[0] + " is not JSON: " + error};
    const JsonValue* users = document.Find("users");
    if (users == nullptr || users->Kind != JsonValue::Type::Array)
        throw Refusal{BadUse, "import: " + o.Words[0] + " has no \"users\" array (an export of vornex users is)"};
    OpenUserBase(o.Apply);
    const std::uint32_t count = CountAllUserRecords();

    // Every change is worked io.Out and checked before the first is written.
    struct Change {
        std::uint32_t Number;
        UserRecord Opened, Edited;
    };
    std::vector<Change> changes;
    for (const JsonValue& entry : users->Items) {
        const JsonValue* number = entry.Find("Number");
        if (entry.Kind != JsonValue::Type::Object || number == nullptr || number->Kind != JsonValue::Type::Number)
            throw Refusal{BadUse, "import: a user without its \"Number\""};
        const std::string text = number->Text;
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) >= count)
            throw Refusal{NotFound, "import: user " + text + " is not in the base (records 0 to " + std::to_string(count == 0 ? 0 : count - 1) + "); nothing was changed"};
        const auto n = static_cast<std::uint32_t>(std::stoul(text));
        const UserRecord opened = ReadUser(n);
        std::vector<std::string> assignments = {"import"};
        for (std::size_t m = 0; m < entry.Keys.size(); ++m) {
            const std::string& key = entry.Keys[m];
            const JsonValue& value = entry.Values[m];
            if (key == "Number" || key == "Ext" || key == "Password" || key == "ExtRecordNumber")
                continue;
            const UserField* field = FindUserField(key);
            if (field != nullptr && field->Kind == FieldKind::Reserved)
                continue;
            if (field == nullptr || field->Name != key)
                throw Refusal{BadUse, std::string("import: user ").append(text).append(": unknown field \"").append(key).append("\"; nothing was changed")};
            if (ValueText(value) != FieldSetText(*field, opened))
                assignments.push_back(key + "=" + Utf8(ValueText(value)));
        }
        UserRecord edited = opened;
        try {
            ApplyAssignments(assignments, 1, edited, n, o.Force);
        } catch (const Refusal& refusal) {
            throw Refusal{refusal.Code, "import: user " + text + ": " + refusal.Message};
        }
        if (std::memcmp(&opened, &edited, sizeof opened) != 0) {
            if (o.Apply)
                RefuseOnLine(n, opened, o.Force);
            changes.push_back({n, opened, edited});
        }
    }
    for (const Change& c : changes) {
        if (o.DryRun)
            PutLine(io.Out, Utf8("would change " + Who(c.Number, c.Opened) + ": " + DescribeChanges(c.Opened, c.Edited)));
        else
            Save(c.Number, c.Opened, c.Edited, io.Out);
    }
    PutLine(io.Out, std::to_string(changes.size()) + (changes.size() == 1 ? " user " : " users ") + (o.DryRun ? "would change" : "changed"));
    return Done;
}

}  // namespace cli
