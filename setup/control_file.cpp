/*
 * Reads the door's set-up from a control file and then from the command line into the shared
 * Settings() and Caller() records. ReadControlFile resets the settings and has ReadControlLines
 * cut the file into ControlLine records, which pass through PathValueWarning and ApplyKeyword.
 * Lines that ApplyKeyword disowns reach the application through the Extra fields and
 * ControlLineHook. ApplySwitches runs after the file, so a switch beats a keyword. A value that is
 * refused ends the door with the dos::Halt thrown by InvalidParameter, whereas a control file that
 * cannot be opened is reported and the defaults stand.
 */
#include "setup/control_file.h"

#include <algorithm>

#include "dos/dosfile.h"
#include "pc/machine.h"
#include "dos/textfile.h"
#include "screen/console.h"
#include "screen/video.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"
#include "text/number.h"
#include "text/text.h"

namespace setup {

namespace {

std::string_view SkipSpaces(std::string_view s) { return text::TrimLeadingBlanks(s); }

// The view must start on a word: with a leading blank the loop stops at once and only the blanks
// go, so callers run SkipSpaces first. "COMPORT 2" gives "2", and a last word gives an empty view.
std::string_view SkipWord(std::string_view s)
{
    while (!s.empty() && s.front() != ' ')
        s.remove_prefix(1);
    return SkipSpaces(s);
}

// Eighty is the capacity of ExtraKeyword, ExtraValue and ExtraRest, which take these strings in
// TakeUnknownLine.
std::string Cut80(std::string s)
{
    if (s.size() > 80)
        s.resize(80);
    return s;
}

struct BbsWord {
    std::string_view Word;
    std::uint8_t Type;
};
// QUICK and RBBS give the same type, so later code cannot tell which word was written. BbsMaint
// has no word here and is set by the /M switch.
constexpr BbsWord kBbsWords[] = {
    {"LOCAL", BbsLocal}, {"SYSOP", BbsSysop}, {"PCB12", BbsPcb12}, {"WWIV", BbsWwiv},
    {"QUICK", BbsRbbs}, {"RBBS", BbsRbbs}, {"PHOENIX", BbsPhoenix}, {"WILDCAT", BbsWildcat},
    {"PCB14", BbsPcb14}, {"DOORSYS", BbsDoorSys}, {"SPITFIRE", BbsSpitfire}, {"2AM", Bbs2am}, {"DOOR32", BbsDoor32},
};

// Every keyword the door layer reads, in the order the documents give them; a line with
// any other keyword is the application's (ControlLineHook).
constexpr std::string_view kKeywords[] = {
    "BBSTYPE", "BBSPATH",  "SYSOPFIRST", "SYSOPLAST", "BBSNAME", "COMPORT", "FORCECOM",     "INTERNAL", "LOCKBAUD", "MAXTIME",
    "STATUS",  "STATFORE", "STATBACK",   "INACTIVITY", "COLOR",  "MONO",    "COLOR1",       "QUIET",    "NODIRECT", "43LINE",
    "UTF8",    "LOGFILE",  "CONSOLE",    "READONLY",  "SOUNDBLASTER", "SBINT", "SBADDR",
};

}  // namespace

std::vector<std::string_view> ControlKeywords() { return {std::begin(kKeywords), std::end(kKeywords)}; }

std::vector<std::string_view> BbsTypeWords()
{
    std::vector<std::string_view> words;
    for (const BbsWord& word : kBbsWords)
        words.push_back(word.Word);
    return words;
}

namespace {

constexpr std::string_view kPortSpeeds = "a port speed: 0 (not locked) or more";

// What BBSTYPE, STATUS or LOCKBAUD takes.
std::string ChoicesOf(std::string_view keyword)
{
    if (keyword == "LOCKBAUD")
        return std::string(kPortSpeeds);
    // ApplyKeyword answers Invalid for BBSTYPE, STATUS and LOCKBAUD, so STATUS is what remains
    // here. Another keyword with a fixed set of words needs its own branch, or the sysop is told
    // ON OFF.
    if (keyword != "BBSTYPE")
        return "one of ON OFF";
    std::string joined = "one of";
    for (std::string_view word : BbsTypeWords())
        joined += " " + std::string(word);
    return joined;
}

// The line for the sysop of a keyword whose word is none of those it takes.
std::string InvalidChoice(const ControlLine& line)
{
    return line.Where() + ": " + line.Keyword + (line.Value.empty() ? "" : " " + line.Value) + ": Invalid parameter; " + ChoicesOf(line.Keyword);
}

// Does not return: the report, with its bells and pause, is finished before the throw, so the
// sysop can read it before the door ends.
[[noreturn]] void InvalidParameter(std::string_view told)
{
    ReportSetupError("Invalid parameter", told);
    throw dos::Halt{kSetupErrorExit, {}, "set-up error: Invalid parameter", true};
}

// NotOurs hands the line to the application; Invalid means the keyword is known but its value was
// refused and the setting left as it was.
enum class Applied { Done, NotOurs, Invalid };

// Applies one keyword of the door layer.
Applied ApplyKeyword(const ControlLine& line)
{
    const std::string& keyword = line.Keyword;
    // A new keyword needs both an entry in kKeywords and a branch below: with either one missing
    // the line ends up as NotOurs.
    if (std::find(std::begin(kKeywords), std::end(kKeywords), keyword) == std::end(kKeywords))
        return Applied::NotOurs;
    DoorSettings& s = Settings();
    // Value is one word in upper case, fit for numbers and fixed words. Paths and names take Rest,
    // which keeps letter case and inner blanks.
    const std::string& value = line.Value;
    const std::string& rest = line.Rest;
    // Parsed on demand, so a keyword that takes no number does not look at its value.
    const auto number = [&] { return text::ParseNumber(value); };
    if (keyword == "NODIRECT") s.NoDirectVideo = true;
    else if (keyword == "READONLY") s.ReadOnly = true;
    else if (keyword == "QUIET") s.Quiet = true;
    else if (keyword == "FORCECOM" || keyword == "COMPORT") Caller().ComPort = static_cast<std::uint8_t>(number());
    else if (keyword == "COLOR") s.UseColor = true;
    else if (keyword == "MONO") s.UseColor = false;
    else if (keyword == "BBSPATH") s.DropPath = rest;
    else if (keyword == "SYSOPFIRST") s.SysopFirstName = rest;
    else if (keyword == "SYSOPLAST") s.SysopLastName = rest;
    else if (keyword == "BBSNAME") s.BbsName = rest;
    else if (keyword == "BBSTYPE") {
        for (const BbsWord& word : kBbsWords) {
            if (word.Word == value) {
                s.Bbs = word.Type;
                return Applied::Done;
            }
        }
        return Applied::Invalid;
    } else if (keyword == "STATUS") {
        if (value == "ON") s.ShowStatusLine = true;
        else if (value == "OFF") s.ShowStatusLine = false;
        else return Applied::Invalid;
    }
    else if (keyword == "MAXTIME") s.MaxTime = static_cast<std::uint16_t>(number());
    else if (keyword == "INTERNAL") s.UseFossil = false;
    else if (keyword == "STATFORE") s.StatusForeground = static_cast<std::uint8_t>(number());
    else if (keyword == "STATBACK") s.StatusBackground = static_cast<std::uint8_t>(number());
    else if (keyword == "COLOR1") s.Color1 = true;
    else if (keyword == "43LINE") s.Use43Lines = true;
    else if (keyword == "SOUNDBLASTER") s.SoundBlasterPresent = true;
    else if (keyword == "SBINT") s.SoundBlasterIrq = static_cast<std::uint16_t>(number());
    else if (keyword == "SBADDR") s.SoundBlasterPort = static_cast<std::uint16_t>(number());
    else if (keyword == "LOCKBAUD") {
        // A port speed below 0 would wrap to one of four thousand million bits a second.
        if (number() < 0)
            return Applied::Invalid;
        s.LockedBaud = static_cast<std::uint32_t>(number());
    }
    else if (keyword == "LOGFILE") s.LogFile = rest;
    else if (keyword == "UTF8") s.Utf8 = true;
    else if (keyword == "INACTIVITY") s.InactivityMinutes = static_cast<std::uint16_t>(number());
    else if (keyword == "CONSOLE") s.ConsoleSocket = rest;
    else return Applied::NotOurs;
    return Applied::Done;
}

void TakeUnknownLine(const ControlLine& line)
{
    // The hook has no parameters, so the three Extra fields carry the line to it and must be
    // filled before the call. The next unknown line overwrites them.
    Settings().ExtraKeyword = line.Keyword;
    Settings().ExtraValue = line.Value;
    Settings().ExtraRest = line.Rest;
    if (ControlHooks().ControlLineHook != nullptr)
        ControlHooks().ControlLineHook();
}

}  // namespace

// Words count from 1. Past the last word the view is empty and so is the result, which
// ControlWordCount relies on.
std::string ControlWord(std::string_view line, int n)
{
    std::string_view s = SkipSpaces(line);
    for (int i = 1; i < n; ++i)
        s = SkipWord(s);
    const std::size_t end = s.find(' ');
    return text::UpperCase(s.substr(0, end));
}

std::string ControlRest(std::string_view line)
{
    return std::string(text::TrimTrailingBlanks(SkipWord(SkipSpaces(line))));
}

int ControlWordCount(std::string_view line)
{
    // A semicolon in the first or second column makes the whole line a comment. Further along it
    // is ordinary text.
    if (line.empty() || line[0] == ';' || (line.size() > 1 && line[1] == ';'))
        return 0;
    int count = 0;
    // Counting stops at three words, so 3 means three or more.
    for (int n = 1; n <= 3; ++n)
        if (!ControlWord(line, n).empty())
            ++count;
    return count;
}

// On false, words still holds those completed before the unclosed quote, so a caller should look
// at the result first.
bool ControlValueWords(std::string_view line, std::vector<std::string>& words)
{
    words.clear();
    std::string_view rest = SkipWord(SkipSpaces(line));
    while (!rest.empty()) {
        std::string word;
        bool quoted = false;
        // A quote toggles the state wherever it stands in a word, so A="x y"z becomes A=x yz. A
        // pair of quotes with nothing between them yields an empty word, which is kept.
        for (; !rest.empty() && (quoted || rest.front() != ' '); rest.remove_prefix(1)) {
            if (rest.front() == '"')
                quoted = !quoted;
            else
                word += rest.front();
        }
        if (quoted)
            return false;
        words.push_back(std::move(word));
        rest = SkipSpaces(rest);
    }
    return true;
}

// HISTORY is not in kKeywords: its line goes to the application, but it gets the same warning
// about a trailing comment.
bool IsPathKeyword(std::string_view keyword)
{
    return keyword == "BBSPATH" || keyword == "LOGFILE" || keyword == "HISTORY" || keyword == "CONSOLE";
}

std::string PathValueWarning(const ControlLine& line)
{
    if (!IsPathKeyword(line.Keyword) || line.Rest.find(" ;") == std::string::npos)
        return {};
    return line.Where() + ": " + line.Keyword + ": the value holds \" ;\": comments go on lines of their own";
}

void ReportSetupError(std::string_view message, std::string_view told)
{
    // The hook runs before the screen output and the pause, so it has the error without waiting
    // for the two seconds.
    if (ControlHooks().SetupErrorHook != nullptr)
        ControlHooks().SetupErrorHook(told.empty() ? "ERROR: " + std::string(message) : std::string(told));
    screen::ConsoleWrite("\a\a");
    screen::ConsoleWriteLine("ERROR: " + std::string(message));
    screen::ConsoleWrite("\a\a");
    screen::PauseMs(2000);
}

bool ReadControlLines(std::string_view file_name, const std::function<void(const ControlLine&)>& take)
{
    dos::DosTextFile file;
    if (file.TryOpen(file_name) != 0)
        return false;
    const dos::HostPath host = dos::MapDosPath(file_name);
    const std::string shown = host.Error == 0 ? host.Path : std::string(file_name);
    int number = 0;
    for (bool first = true; !file.Eof(); first = false) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // what an editor shows.
        ++number;
        dos::Text line = file.ReadLine();
        // A UTF-8 byte-order mark is not part of the first line, and a TAB parts words
        // as a blank does.
        if (first && line.View().substr(0, 3) == "\xEF\xBB\xBF")
            line = dos::Text(line.View().substr(3));
        std::string spaced(line.View());
        std::replace(spaced.begin(), spaced.end(), '\t', ' ');
        line = dos::Text(spaced);
        if (ControlWordCount(line.View()) == 0)
            continue;
        // Only the three parts are cut to 80 characters; Text carries the whole line, with its
        // tabs already turned into blanks.
        take(ControlLine{Cut80(ControlWord(line.View(), 1)), Cut80(ControlWord(line.View(), 2)), Cut80(ControlRest(line.View())), spaced,
                         shown, number});
    }
    file.Close();
    return true;
}

void ReadControlFile(std::string_view file_name)
{
    // Starts from the defaults so that nothing of an earlier read survives. The port is set apart
    // because it lives in the caller record, whose own default is 0.
    Settings() = DoorSettings{};
    Caller().ComPort = 1;
    // The whole file is read before a bad line ends the door, so that its log (LOGFILE,
    // wherever it stands) and the node of /N still take the error.
    std::string invalid;
    const bool found = ReadControlLines(file_name, [&invalid](const ControlLine& line) {
        if (const std::string warning = PathValueWarning(line); !warning.empty() && ControlHooks().WarningHook != nullptr)
            ControlHooks().WarningHook(warning);
        const Applied applied = ApplyKeyword(line);
        // Only the first bad line is kept for the final message; later ones are dropped, and the
        // good lines after it still apply.
        if (applied == Applied::NotOurs)
            TakeUnknownLine(line);
        else if (applied == Applied::Invalid && invalid.empty())
            invalid = InvalidChoice(line);
    });
    // A first run without a control file goes on with the defaults.
    if (!found)
        ReportSetupError("Configuration file, " + std::string(file_name) + ", is missing!");
    // Must follow the file: with LOCKBAUD 19200 in it and /B38400 on the command line, 38400
    // stands.
    ApplySwitches();
    if (!invalid.empty())
        InvalidParameter(invalid);
}

namespace {

void ApplyDropPathSwitch(const std::string& argument)
{
    // A host path keeps its letter case; a DOS path is upper case, as DOS keeps it.
    std::string path = argument.substr(2);
    if (dos::IsDosPath(path))
        path = text::UpperCase(path);
    // A /P that names the drop file itself means its folder.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        // The test uses the name with the node filled in, while the path that gets stored keeps
        // its %N.
        if (dos::IsPlainFile(ExpandNode(path))) {
            // "C:\BBS\DOOR.SYS" is cut to "C:\BBS\", the separator kept.
            const std::size_t cut = path.find_last_of("\\/");
            path = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
        }
    }
    // DropLines joins a file name straight onto DropPath, so a separator must end it. "/srv/bbs"
    // has only forward slashes and gets another; "C:\BBS" gets a backslash.
    if (path.empty() || (path.back() != '\\' && path.back() != '/'))
        path += path.find('/') != std::string::npos && path.find('\\') == std::string::npos ? '/' : '\\';
    Settings().DropPath = path;
}

}  // namespace

void ApplySwitches()
{
    const std::string* drop_path = nullptr;
    for (const std::string& argument : pc::Pc().Proc().Arguments) {
        // The upper-case copy serves for matching and numbers. The /P case keeps a pointer to the
        // original argument, because a host path needs its letter case.
        const std::string parameter = text::UpperCase(argument);
        if (parameter.size() < 2 || parameter[0] != '/')
            continue;
        const std::string_view argument_text = std::string_view(parameter).substr(2);
        switch (parameter[1]) {
        case 'B':
            // Checked before the cast, which would turn -1 into 4294967295.
            if (text::ParseNumber(argument_text) < 0)
                InvalidParameter("switch " + argument + ": Invalid parameter; " + std::string(kPortSpeeds));
            Settings().LockedBaud = static_cast<std::uint32_t>(text::ParseNumber(argument_text));
            break;
        case 'L':
            // /L, /M and /S write the same field as BBSTYPE, so they replace the file's choice and
            // the last of them wins.
            Settings().Bbs = BbsLocal;
            break;
        case 'M':
            Settings().Bbs = BbsMaint;
            break;
        case 'N':
            Caller().NodeNumber = static_cast<std::uint8_t>(text::ParseNumber(argument_text));
            break;
        case 'P':
            drop_path = &argument;  // after every /N, wherever it stands: %N names the node
            break;
        case 'S':
            Settings().Bbs = BbsSysop;
            break;
        case 'R':
            Settings().ReadOnly = true;
            break;
        default:
            break;
        }
    }
    // With several /P switches the pointer holds the last one.
    if (drop_path != nullptr)
        ApplyDropPathSwitch(*drop_path);
}

}  // namespace setup
