// The control file with the site's settings, and the command-line switches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/units.h"

namespace setup {

// The word splitting of control-file lines: only the space separates words.
std::string ControlWord(std::string_view line, int n);
std::string ControlRest(std::string_view line);
int ControlWordCount(std::string_view line);
// The words after a line's keyword as written, letter case kept, for a keyword that takes a
// list of words (PRESET): only blanks part them, and blanks between double quotes stay in
// the word, the quotes left out (Comment="new caller"). False for a quote never closed.
bool ControlValueWords(std::string_view line, std::vector<std::string>& words);

// An application's procedures, none by default: for the lines the door layer does not know;
// told of every set-up error as it is shown, with the line for the sysop (the door's log and
// stderr); and told of a line that is read but looks wrong.
struct ControlFileHooks {
    void (*ControlLineHook)() = nullptr;
    void (*SetupErrorHook)(std::string_view told) = nullptr;
    void (*WarningHook)(std::string_view told) = nullptr;
};
inline ControlFileHooks& ControlHooks() { return pc::BoundUnit<ControlFileHooks>(); }

// The exit code of a door that could not be set up to run.
inline constexpr int kSetupErrorExit = 1;

// One line of the control file: its keyword (upper case, as read), the word after it, and
// all that follows the keyword, each at most 80 characters; the whole line as read; and
// where it stands, for messages.
struct ControlLine {
    std::string Keyword, Value, Rest;
    std::string Text;
    std::string File;  // the host path of the control file
    int Number = 0;    // from 1, every line counted
    // "/srv/bbs/vornex.CTL line 4", the start of every message about the line.
    std::string Where() const { return File + " line " + std::to_string(Number); }
};
// The keywords whose value is a path: a comment after one is taken as part of the path.
bool IsPathKeyword(std::string_view keyword);
// The warning for a path value that holds " ;" (a comment on the keyword's line), or empty.
std::string PathValueWarning(const ControlLine& line);
// The lines of a control file as the door reads them (a UTF-8 byte-order mark skipped, a TAB
// parting words as a blank does), blank lines left out; false when it cannot be opened.
bool ReadControlLines(std::string_view file_name, const std::function<void(const ControlLine&)>& take);
void ReadControlFile(std::string_view file_name);
// The command-line switches /B /L /M /N /P /S; called by ReadControlFile.
void ApplySwitches();
// Two bells, "ERROR: " and the message, two bells, and a 2-second pause, locally; the
// SetupErrorHook gets `told` (where, and what to do), else "ERROR: " and the message.
void ReportSetupError(std::string_view message, std::string_view told = {});
// The keywords the door layer reads (the application reads its own through
// ControlLineHook or ReadControlLines).
std::vector<std::string_view> ControlKeywords();
// The words BBSTYPE takes, in the order the documents list them.
std::vector<std::string_view> BbsTypeWords();

}  // namespace setup
