// Validation presets: the control file's PRESET lines, each a name and the Field=Value
// words that `vornex users validate` sets as set sets them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/control_file.h"

namespace cli {

class Tool;

struct Preset {
    std::string Name;  // as the line writes it; found in any letter case
    std::vector<std::string> Assignments;  // Field=Value, each field by its record name
    std::string Where;  // "/srv/bbs/vornex.CTL line 4"
};

// The keyword of a preset's line.
inline constexpr std::string_view kPresetKeyword = "PRESET";

// The PRESET lines, each value checked as set checks it on the tool's base: a line with no
// name or no Field=Value, a word that is not one, an unknown field, a bad value, or a name
// given twice ends the command as a set-up error naming its line, before anything is written.
std::vector<Preset> CheckPresets(const std::vector<setup::ControlLine>& lines, const Tool& tool);
// The preset named `name` in any letter case, or nullptr.
const Preset* FindPreset(const std::vector<Preset>& presets, std::string_view name);

}  // namespace cli
