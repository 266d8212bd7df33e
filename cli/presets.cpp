#include "cli/presets.h"

#include <algorithm>

#include "cli/output.h"
#include "cli/tool.h"
#include "dos/process.h"
#include "text/text.h"
#include "users/user_fields.h"

namespace cli {

namespace {

// A bad PRESET line ends the command as any set-up error does: its file and line named.
[[noreturn]] void RefuseLine(const setup::ControlLine& line, std::string_view name, std::string_view why)
{
    const std::string preset = name.empty() ? std::string(kPresetKeyword) : std::string(kPresetKeyword) + " " + std::string(name);
    throw dos::Halt{setup::kSetupErrorExit, line.Where() + ": " + Shown(preset + ": " + std::string(why))};
}

Preset CheckPreset(const setup::ControlLine& line, const Tool& tool)
{
    std::vector<std::string> words;
    if (!setup::ControlValueWords(line.Text, words))
        RefuseLine(line, {}, "a double quote is not closed");
    if (words.empty() || words.front().find('=') != std::string::npos)
        RefuseLine(line, {}, "needs a name, then Field=Value words (PRESET VALIDATED Security=50)");
    Preset preset{words.front(), {}, line.Where()};
    if (words.size() == 1)
        RefuseLine(line, preset.Name, "needs at least one Field=Value");
    // Each value as set takes it, on a record of no user: a value is judged by its field
    // alone, never by the user it will be given to.
    users::UserRecord blank{};
    if (const std::vector<std::string> problems = tool.AssignFields(words, 1, blank, false, std::nullopt); !problems.empty())
        RefuseLine(line, preset.Name, problems.front());
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        const users::UserField* field = users::FindUserField(words[i].substr(0, equals));
        // A field given twice would have its first value silently undone by the second.
        const std::string name(field->Name);
        if (std::any_of(preset.Assignments.begin(), preset.Assignments.end(), [&](const std::string& a) { return a.compare(0, a.find('='), name) == 0; }))
            RefuseLine(line, preset.Name, name + " given twice");
        preset.Assignments.push_back(name + words[i].substr(equals));
    }
    return preset;
}

}  // namespace

std::vector<Preset> CheckPresets(const std::vector<setup::ControlLine>& lines, const Tool& tool)
{
    std::vector<Preset> presets;
    for (const setup::ControlLine& line : lines) {
        Preset preset = CheckPreset(line, tool);
        if (const Preset* earlier = FindPreset(presets, preset.Name))
            RefuseLine(line, preset.Name, "named twice (" + earlier->Where + " too)");
        presets.push_back(std::move(preset));
    }
    return presets;
}

const Preset* FindPreset(const std::vector<Preset>& presets, std::string_view name)
{
    const auto found = std::find_if(presets.begin(), presets.end(), [&](const Preset& p) { return text::SameLetters(p.Name, name); });
    return found == presets.end() ? nullptr : &*found;
}

}  // namespace cli
