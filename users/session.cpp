/*
 * Opens a user base and keeps what its reads and saves share: the options, the located files, the
 * chosen version and the history journal. Settings from ReadControlSettings come in with the
 * SessionOptions, and the constructor settles the version from them, so a refused version is
 * thrown as a dos::Halt before a Session exists. The saves go to UserBase with the EditSave that
 * How builds, whose callback brings the record before and after to the journal. The two Walk
 * overloads open USERS.BBS for one pass, while WalkPage keeps its own handle between calls.
 */
#include "users/session.h"

#include <algorithm>

#include "dos/dosfile.h"
#include "dos/system.h"
#include "setup/control_file.h"
#include "text/text.h"

namespace users {

namespace {

constexpr std::string_view kUsaKeyword = "USA", kRaVersionKeyword = "RAVERSION", kHistoryKeyword = "HISTORY";

// A base whose version is not known is not opened. The message is also how the run ended
// in the log, so that the log names the file, the line and the keyword as stderr does.
[[noreturn]] void RefuseVersion(std::string message) { throw dos::Halt{setup::kSetupErrorExit, std::move(message)}; }

}  // namespace

std::string ControlFileNameFor(std::string_view program_path)
{
    const std::size_t slash = program_path.find_last_of("/\\");
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    // The search starts at the file name, so a dot in a directory is passed over: C:\RA.BBS\VORNEX
    // gives C:\RA.BBS\VORNEX.CTL. It stops at the first dot of the name, so A.B.EXE gives A.CTL.
    const std::size_t dot = program_path.find('.', name_start);
    std::string name(program_path.substr(0, dot == std::string_view::npos ? program_path.size() : dot));
    return name + ".CTL";
}

std::string ControlFileOf(const dos::Process& process)
{
    const std::string named = process.GetEnv("VORNEX_CTL");
    // A variable set to nothing counts as not set.
    return !named.empty() ? named : ControlFileNameFor(process.ProgramPath);
}

std::vector<std::string_view> SessionControlKeywords() { return {kUsaKeyword, kRaVersionKeyword, kHistoryKeyword}; }

// A line shorter than three characters is compared whole and so cannot match; substr from 0 is
// valid even on an empty line.
bool IsUsaLine(std::string_view line) { return text::UpperCase(line.substr(0, 3)) == kUsaKeyword; }

// The initializers depend on the members' order in the class: where_ must be there before base_
// takes its paths, and options_ and where_ before ChooseVersion reads them. Moving a member there
// changes what these see.
Session::Session(pc::Machine& machine, SessionOptions options, std::unique_ptr<JournalFiles> files)
    : machine_(machine),
      options_(std::move(options)),
      where_(LocateUserBase(machine.Proc())),
      base_(machine, where_.Paths()),
      version_(ChooseVersion()),
      us_phone_(options_.Control.UsPhone),
      journal_(machine, std::move(files), options_.Control.History, options_.Node, options_.Warn)
{
}

ControlSettings ReadControlSettings(const std::string& file, const std::function<void(const setup::ControlLine&)>& each)
{
    ControlSettings lines;
    setup::ReadControlLines(file, [&lines, &each](const setup::ControlLine& line) {
        // Tested on the line's text, not its keyword, so that a line which only begins with USA
        // counts too.
        if (IsUsaLine(line.Text))
            lines.UsPhone = true;
        // A later RAVERSION line replaces an earlier one, value and place together, so a refusal
        // names the line whose value was taken.
        if (line.Keyword == kRaVersionKeyword) {
            lines.Version = line.Value;
            lines.VersionWhere = line.Where() + ": ";
        }
        if (line.Keyword == kHistoryKeyword)
            lines.History = line.Rest;
        if (each)
            each(line);
    });
    return lines;
}

// Which version wrote the base: --ra-version or RAVERSION where the sysop names it, else
// CONFIG.RA's word; a word no version has ends the run before anything is written.
RaVersion Session::ChooseVersion() const
{
    const std::uint16_t word = where_.Config.VersionId.Get();
    const bool by_option = !options_.RaVersion.empty();
    const std::string& named = by_option ? options_.RaVersion : options_.Control.Version;
    // The option has no line in a file, so its refusal carries no place in front.
    const std::string named_where = by_option ? std::string() : options_.Control.VersionWhere;
    const std::optional<RaVersion> from_word = VersionOfWord(word);
    if (!named.empty()) {
        const std::optional<RaVersion> version = VersionOfName(named);
        if (!version)
            RefuseVersion(named_where + "RAVERSION " + named + ": give 2.00, 2.50 or 2.62");
        // The named version wins, and the note tells of the disagreement: RAVERSION 2.50 over a
        // word of $0260 opens the base as 2.50 and logs it. Where the two agree nothing is said.
        if ((!from_word || *from_word != *version) && options_.Note)
            options_.Note("RemoteAccess " + std::string(VersionName(*version)) + " as RAVERSION says, though CONFIG.RA's version word is " +
                          VersionWordText(word));
        return *version;
    }
    if (from_word)
        return *from_word;
    RefuseVersion("CONFIG.RA: version word " + VersionWordText(word) +
                  " is none of RemoteAccess 2.00 ($0200 to $024F), 2.50 ($0250 to $025F) or 2.6x ($0260 to $02FF); "
                  "RAVERSION in the control file (vornex users: --ra-version) names the version of a base whose word is odd");
}

void Session::Walk(std::uint32_t first, std::uint32_t end, std::uint32_t block,
                   const std::function<bool(std::uint32_t, std::span<const UserRecord>)>& each) const
{
    dos::DosFile users;
    users.Open(Paths().Users, kUserRecordSize);
    // At least one record, as an empty buffer could hold no block to move the walk on.
    std::vector<UserRecord> records(std::max<std::uint32_t>(block, 1));
    WalkRecords(users, first, end, records, each);
    users.Close();
}

void Session::Walk(std::uint32_t first, std::uint32_t end, const WalkBeside& beside, const UserBlocks& each) const
{
    dos::DosFile users;
    users.Open(Paths().Users, kUserRecordSize);
    std::vector<UserRecord> records(kWalkBlock);
    WalkRecords(users, first, end, records, beside, each);
    users.Close();
}

std::uint32_t Session::WalkPage(std::uint32_t first, std::uint32_t end, std::span<UserRecord> block, const RecordBlock& each)
{
    // The count comes from the open handle only while the path still leads to the same file;
    // without one, the file is opened and counted afresh.
    std::optional<std::uint32_t> records = pages_.IsOpen() ? pages_.RecordCountWhileAtPath() : std::nullopt;
    if (!records) {
        pages_.Open(Paths().Users, kUserRecordSize);
        records = pages_.RecordCount();
    }
    // With 100 records in the file, a page asked for up to 120 ends at 100, and the caller is
    // given 100 as the file's size.
    WalkRecords(pages_, first, std::min(end, *records), block, each);
    return *records;
}

EditSave Session::How(std::string_view command)
{
    // The command is copied into the callback, as a string_view could end before the save calls
    // it. The callback also holds this, so the EditSave must not outlive the Session.
    return {version_, options_.CenturiesSet, [this, by = SavedBy{options_.Who, std::string(command)}](std::uint32_t n, const UserRecord& before, const UserRecord& after) {
                journal_.Record(by, n, before, after);
            }};
}

UserRecord Session::SaveEdit(std::uint32_t n, const UserRecord& opened, const UserRecord& mine, const UserExtRecord& ext, std::string_view command,
                             std::vector<const UserField*>* conflicts, UserRecord* was)
{
    return base_.SaveEdit(n, opened, mine, ext, How(command), conflicts, was);
}

CheckedSave Session::SaveChecked(std::uint32_t n, const UserRecord& opened, const UserRecord& mine, const UserExtRecord& ext, std::string_view command,
                                 const StillChosen& still, std::vector<const UserField*>* conflicts)
{
    return base_.SaveChecked(n, opened, mine, ext, How(command), still, conflicts);
}

CheckedSave Session::SaveMendedTexts(std::uint32_t n, std::string_view command) { return base_.SaveMendedTexts(n, How(command)); }

std::int32_t Session::AppendEdit(const UserRecord& started, UserRecord& user, std::int32_t own_ext_number, std::string_view command)
{
    return base_.AppendEdit(started, user, own_ext_number, How(command));
}

std::optional<std::string> Session::NetworkNote() const
{
    const dos::HostPath users = dos::MapDosPath(Paths().Users);
    // A path that cannot be mapped is treated like a local one: no kind, so no note.
    const std::string kind = users.Error == 0 ? dos::RunFiles().NetworkFileSystem(users.Path) : std::string();
    if (kind.empty())
        return std::nullopt;
    // Record locks and DOS share modes of other machines' nodes pass through the server only
    // as far as its file system carries them.
    return Paths().Users + " is on a network file system (" + kind +
           "): run vornex on the machine that holds the files; the share modes of DOS nodes on other machines are not seen here";
}

}  // namespace users
