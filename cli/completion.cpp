#include "cli/completion.h"

#include <algorithm>

#include "cli/output.h"
#include "cli/tool.h"
#include "users/user_fields.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

std::string CommandOptions(const CommandWords& command)
{
    std::string lines;
    for (const std::string_view option : OptionNames(command.Takes))
        lines += std::string(option) + "\n";
    return lines;
}

// The fields a word takes: --where's (`where-fields`), --fields' (those and Number, the
// record number) or set's (`set-fields`: no password, no ExtRecordNumber).
std::string FieldNames(std::string_view what)
{
    std::string lines = what == "fields" ? "Number\n" : "";
    for (const UserField& f : UserFields()) {
        if (f.Kind == FieldKind::Reserved || f.Kind == FieldKind::Secret)
            continue;
        if (what == "set-fields" && (f.Kind == FieldKind::Password || f.Name == "ExtRecordNumber"))
            continue;
        lines += std::string(f.Name) + "\n";
    }
    return lines;
}

}  // namespace

int Complete(const std::vector<std::string>& args, const std::vector<CommandWords>& commands, std::FILE* out, std::FILE* err)
{
    const std::string what = args.size() > 1 ? args[1] : std::string();
    std::string lines;
    if (what == "commands" && args.size() == 2) {
        for (const CommandWords& c : commands)
            lines += std::string(c.Name) + "\n";
    } else if (what == "options" && args.size() == 3) {
        const auto found = std::find_if(commands.begin(), commands.end(), [&](const CommandWords& c) { return c.Name == args[2]; });
        if (found == commands.end()) {
            (void)std::fprintf(err, "vornex users: --complete options: unknown command \"%s\"\n", Shown(args[2]).c_str());
            return BadUse;
        }
        lines = CommandOptions(*found);
    } else if ((what == "fields" || what == "where-fields" || what == "set-fields") && args.size() == 2) {
        lines = FieldNames(what);
    } else {
        (void)std::fprintf(err, "vornex users: --complete takes commands, options COMMAND, fields, where-fields or set-fields\n");
        return BadUse;
    }
    Put(out, lines);
    return Done;
}

}  // namespace cli
