// defaults, presets and validate: the board's own rules from CONFIG.RA, and the control
// file's validation presets applied by checked saves.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/presets.h"
#include "cli/set_bulk.h"
#include "cli/tool.h"
#include "cli/user_json.h"
#include "text/text.h"
#include "users/board_rules.h"
#include "users/user_fields.h"
#include "users/versions.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// One value of CONFIG.RA as defaults shows it: a number, a text (CP437) or a bit; `Note`
// follows it on a terminal.
struct BoardValue {
    std::string Name;
    enum class Kind { Number, Text, Bit, FlagSets } Type;
    std::int64_t Number = 0;
    std::string Text;  // a text; the four flag sets, blank-parted
    std::string Note;
};

std::string FlagSets(const UserRecord& user)
{
    std::string sets;
    for (const char* name : {"FlagsA", "FlagsB", "FlagsC", "FlagsD"})
        sets += (sets.empty() ? "" : " ") + FieldText(*FindUserField(name), user);
    return sets;
}

// What a MinPwdLen beyond the version's longest password is taken as; empty for any other.
std::string MinPwdLenNote(const Session& base)
{
    const std::size_t least = LeastPasswordLength(base.Config(), base.Version());
    if (least == base.Config().MinPasswordLength)
        return {};
    return "more than the " + std::to_string(least) + " a password holds: taken as " + std::to_string(least);
}

// The new-user values as Insert and add give them (a new user made from CONFIG.RA), the
// fields they leave alone, the password policy and the folders.
std::vector<BoardValue> BoardValues(const Session& base)
{
    using Kind = BoardValue::Kind;
    const SystemConfig& c = base.Config();
    const UserRecord fresh = base.NewUser(0);
    constexpr std::string_view kNotApplied = "not given to a new user by Insert or add";
    std::vector<BoardValue> values = {
        {"NewSecurity", Kind::Number, fresh.Security.Get(), {}, {}},
        {"NewCredit", Kind::Number, fresh.Credit.Get(), {}, {}},
        {"NewFlags", Kind::FlagSets, 0, FlagSets(fresh), {}},
        {"NewUserGroup", Kind::Number, c.NewUserGroup, {}, std::string(kNotApplied)},
        {"NewuserLanguage", Kind::Number, fresh.Language, {}, {}},
        {"NewUserDateFormat", Kind::Number, fresh.DateFormat, {}, {}},
        {"NewuserSub", Kind::Number, c.NewUserSubscription, {}, std::string(kNotApplied)},
        {"NewUserULCredit", Kind::Number, fresh.Uploads.Get(), {}, {}},
        {"NewUserULCreditK", Kind::Number, fresh.UploadK.Get(), {}, {}},
        {"PwdExpiry", Kind::Number, c.PasswordExpiry.Get(), {}, {}},
        {"MinPwdLen", Kind::Number, c.MinPasswordLength, {}, MinPwdLenNote(base)},
    };
    // 2.00 leaves the byte free.
    if (base.Version() != RaVersion::V200)
        values.push_back({"SavePasswords", Kind::Bit, c.SavePasswords != 0 ? 1 : 0, {}, {}});
    values.push_back({"MsgBasePath", Kind::Text, 0, std::string(c.UserFilesPath.View()), {}});
    values.push_back({"SysPath", Kind::Text, 0, std::string(c.SystemPath()), {}});
    values.push_back({"SemPath", Kind::Text, 0, std::string(c.SemaphorePath.View()), {}});
    return values;
}

// What marks each value of a 2.6x CONFIG.RA, whose layout is published no further.
constexpr std::string_view kUnverified = "as 2.50; unverified on 2.6x";

std::string DefaultsJson(const std::vector<BoardValue>& values, const Session& base)
{
    std::string text = "{\"RemoteAccess\":";
    AppendJsonString(text, VersionName(base.Version()));
    for (const BoardValue& v : values) {
        text += ",";
        AppendJsonString(text, v.Name);
        text += ":";
        switch (v.Type) {
        case BoardValue::Kind::Number: text += std::to_string(v.Number); break;
        case BoardValue::Kind::Bit: text += v.Number != 0 ? "true" : "false"; break;
        case BoardValue::Kind::Text: AppendJsonString(text, v.Text); break;
        case BoardValue::Kind::FlagSets: {
            text += "[";
            for (std::size_t at = 0; at < v.Text.size(); at += 9) {
                text += at == 0 ? "" : ",";
                AppendJsonString(text, v.Text.substr(at, 8));
            }
            text += "]";
            break;
        }
        }
    }
    if (base.Version() == RaVersion::V26x) {
        text += ",\"Unverified\":";
        AppendJsonString(text, kUnverified);
    }
    return text + "}\n";
}

std::string DefaultsText(const std::vector<BoardValue>& values, const Session& base)
{
    const bool unverified = base.Version() == RaVersion::V26x;
    std::string text = "RemoteAccess: " + std::string(VersionName(base.Version())) + "\n";
    for (const BoardValue& v : values) {
        std::string shown;
        switch (v.Type) {
        case BoardValue::Kind::Number: shown = std::to_string(v.Number); break;
        case BoardValue::Kind::Bit: shown = v.Number != 0 ? "yes" : "no"; break;
        case BoardValue::Kind::Text:
        case BoardValue::Kind::FlagSets: shown = Shown(v.Text); break;
        }
        text += v.Name + ": " + shown;
        if (!v.Note.empty())
            text += " (" + v.Note + ")";
        if (unverified)
            text += " (" + std::string(kUnverified) + ")";
        text += "\n";
    }
    return text;
}

std::string PresetChanges(const Preset& p)
{
    std::string changes;
    // As a PRESET line writes it: a value with blanks in double quotes.
    for (const std::string& a : p.Assignments) {
        const std::size_t equals = a.find('=');
        const bool blanks = a.find(' ') != std::string::npos;
        changes += (changes.empty() ? "" : " ") + (blanks ? a.substr(0, equals + 1) + "\"" + a.substr(equals + 1) + "\"" : a);
    }
    return changes;
}

std::string PresetRow(const Preset& p, const Options& o, std::size_t width)
{
    if (o.Format == "json") {
        std::string row = "{\"Name\":";
        AppendJsonString(row, Cp437(p.Name));
        row += ",\"Changes\":{";
        for (std::size_t i = 0; i < p.Assignments.size(); ++i) {
            const std::string& a = p.Assignments[i];
            const std::size_t equals = a.find('=');
            row += i == 0 ? "" : ",";
            AppendJsonString(row, a.substr(0, equals));
            row += ":";
            AppendJsonString(row, Cp437(a.substr(equals + 1)));
        }
        return row + "}}\n";
    }
    const std::string name = Shown(Cp437(p.Name)), changes = Shown(Cp437(PresetChanges(p)));
    if (o.Format == "csv")
        return CsvCell(name) + "," + CsvCell(changes) + "\n";
    if (o.Format == "tsv")
        return TsvCell(name) + "\t" + TsvCell(changes) + "\n";
    std::string padded = name;
    padded.resize(std::max(padded.size(), width), ' ');
    return padded + " " + changes + "\n";
}

// The refusal of a preset the control file does not have, naming those it has.
Refusal NoSuchPreset(const std::vector<Preset>& presets, const std::string& name)
{
    if (presets.empty())
        return {BadUse, "validate: no preset \"" + name + "\": the control file has none (PRESET NAME Field=Value ... lines)"};
    std::string known;
    for (const Preset& p : presets)
        known += (known.empty() ? "" : ", ") + Shown(Cp437(p.Name));
    return {BadUse, "validate: no preset \"" + name + "\"; the control file has " + known};
}

// validate N|NAME: that one record, while it holds the user it held when it was chosen. A
// user on line is refused as set N refuses one, not skipped as by a --where.
SetChoice OneUserChoice(const Tool& tool, const std::string& which, const std::string& command, bool force)
{
    const std::uint32_t chosen = tool.ResolveUser(which);
    const UserRecord as_chosen = tool.Session().Read(chosen);
    tool.RefuseOnLine(chosen, as_chosen, force);
    SetChoice choice;
    choice.Command = command + " " + which;
    choice.Picked = [chosen](std::uint32_t n, const UserRecord&) { return n == chosen; };
    choice.Still = [name = text::UpperCase(as_chosen.Name.View())](const UserRecord& now) -> std::string {
        if (text::UpperCase(now.Name.View()) != name)
            return "the record holds \"" + std::string(now.Name.View()) + "\" now";
        return {};
    };
    return choice;
}

}  // namespace

int Defaults(Tool& tool, const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "defaults takes no words, only options (see --help)"};
    RequireFormat("defaults", o.Format, {"table", "json"});
    tool.Open(false, o.RaVersion);
    const std::vector<BoardValue> values = BoardValues(tool.Session());
    Put(io.Out, o.Format == "json" ? DefaultsJson(values, tool.Session()) : DefaultsText(values, tool.Session()));
    return Done;
}

int Presets(Tool& tool, const Options& o, const Io& io)
{
    if (!o.Words.empty())
        throw Refusal{BadUse, "presets takes no words, only options (see --help)"};
    tool.Open(false, o.RaVersion);
    std::size_t width = 4;
    for (const Preset& p : tool.Presets())
        width = std::max(width, Shown(Cp437(p.Name)).size());
    std::string text;
    if (o.Format == "table") {
        text = "Name";
        text.resize(width, ' ');
        text += " Changes\n";
    } else if (o.Format != "json") {
        text = o.Format == "csv" ? "Name,Changes\n" : "Name\tChanges\n";
    }
    for (const Preset& p : tool.Presets())
        text += PresetRow(p, o, width);
    Put(io.Out, text);
    return Done;
}

int Validate(Tool& tool, const Options& o, const Io& io)
{
    const std::size_t words = o.Where.empty() ? 2 : 1;
    if (o.Words.size() != words)
        throw Refusal{BadUse, o.Where.empty() ? "validate takes N or NAME and a PRESET (see --help)" : "validate --where takes one PRESET (see --help)"};
    tool.Open(!o.DryRun, o.RaVersion);
    const std::string& name = o.Words.back();
    const Preset* preset = FindPreset(tool.Presets(), name);
    if (preset == nullptr)
        throw NoSuchPreset(tool.Presets(), name);
    Options set = o;
    set.Words = preset->Assignments;
    const std::string command = "validate " + preset->Name;
    const SetChoice choice = o.Where.empty() ? OneUserChoice(tool, o.Words.front(), command, o.Force) : WhereChoice(tool, o, command);
    return SetChosen(tool, set, io, choice, "validate");
}

}  // namespace cli
