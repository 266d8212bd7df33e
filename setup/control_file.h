// The control file with the site's settings, and the command-line switches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/unit_data.h"

namespace setup {

// The word splitting of control-file lines: only the space separates words.
std::string ControlWord(std::string_view line, int n);
std::string ControlRest(std::string_view line);
int ControlWordCount(std::string_view line);

// An application's procedures, none by default: for the lines the door layer does not know,
// and told of every set-up error as it is shown (the door's log and stderr).
struct ControlFileHooks {
    void (*ControlLineHook)() = nullptr;
    void (*SetupErrorHook)(std::string_view message) = nullptr;
};
inline ControlFileHooks& ControlHooks() { return dos::UnitData<ControlFileHooks>::Current(); }

// One line of the control file: its keyword (upper case, as read), the word after it, and
// all that follows the keyword; each at most 80 characters.
struct ControlLine {
    std::string Keyword, Value, Rest;
};
// The lines of a control file as the door reads them (a UTF-8 byte-order mark skipped, a TAB
// parting words as a blank does), blank lines left out; false when it cannot be opened.
bool ReadControlLines(std::string_view file_name, const std::function<void(const ControlLine&)>& take);
void ReadControlFile(std::string_view file_name);
// The command-line switches /B /L /M /N /P /S; called by ReadControlFile.
void ApplySwitches();
// Two bells, "ERROR: " and the message, two bells, and a 2-second pause, locally.
void ReportSetupError(std::string_view message);
// The keywords the door layer reads (the application reads its own through
// ControlLineHook or ReadControlLines).
std::vector<std::string_view> ControlKeywords();
// The words BBSTYPE takes, in the order the documents list them.
std::vector<std::string_view> BbsTypeWords();

}  // namespace setup
