// The user base opened: where CONFIG.RA and the user files are (found as the door finds
// them), the version that wrote them, the settings their rules need (the US telephone
// form, the history), and everything done to them: read, walk, the merged and the checked
// save, append, the mends. The file check of the three files and check --repair's mend of
// the whole base are users/check.h's (CheckBase, MendBase), given a Session. The door's
// editor and `vornex users` each hold one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dosfile.h"
#include "dos/process.h"
#include "setup/control_file.h"
#include "users/journal.h"
#include "users/locate.h"
#include "users/userbase.h"
#include "users/useron.h"
#include "users/versions.h"

namespace users {

// The control file beside the program: the program's file name with its extension
// replaced by "CTL", or ".CTL" appended when it has none.
std::string ControlFileNameFor(std::string_view program_path);
// VORNEX_CTL, else the control file beside the program: one installed program can serve
// several nodes or boards.
std::string ControlFileOf(const dos::Process& process);
// The keywords of the control file the base takes (ReadControlSettings): USA, RAVERSION,
// HISTORY.
std::vector<std::string_view> SessionControlKeywords();
// The line, as the control-file reader gives it, is the "USA" line: its first three
// characters in any letter case ("USAGE 3" too; " USA" does not).
bool IsUsaLine(std::string_view line);

// What the base's rules take from the control file: USA, RAVERSION and HISTORY.
struct ControlSettings {
    bool UsPhone = false;
    std::string Version, VersionWhere;  // RAVERSION's value, and its line ("FILE line 4: ")
    std::string History;
};
// The control file `file` read once for the base's settings, each line given to `each` too
// (when there is one) for what the reader takes from it besides: the tool's LOGFILE. A
// missing file is the door's to report; the base goes on with the defaults.
ControlSettings ReadControlSettings(const std::string& file, const std::function<void(const setup::ControlLine&)>& each = {});

// How a base is opened.
struct SessionOptions {
    ControlSettings Control;  // as ReadControlSettings read them
    std::string RaVersion;    // --ra-version; wins over RAVERSION; empty: none
    // Saves take the dates' centuries as they are set (vornex users takes four-digit
    // years); otherwise a save sets them by the rule of a two-digit year (the edit screen).
    bool CenturiesSet = false;
    // Who saves and on which node, for the history (and HISTORY's %N): the door's caller
    // and node, or the tool's login on node 0.
    std::string Who;
    int Node = 0;
    // A line for the log (RAVERSION over CONFIG.RA's word), and one for the sysop (the
    // history cannot be written).
    std::function<void(const std::string&)> Note, Warn;
};

class Session {
public:
    // CONFIG.RA located and read (a missing or short one ends the program with the DOS
    // error), and the version chosen: RAVERSION (or
    // --ra-version) where it is named, else CONFIG.RA's word; a version no one has ends the
    // program as a set-up error before anything is written. `files` keep the history. The
    // base is the one `machine` finds (its process's CONFIG.RA), and the machine's clock
    // is the date of every save and rule.
    Session(pc::Machine& machine, SessionOptions options, std::unique_ptr<JournalFiles> files);

    const Location& Where() const { return where_; }
    const UserBase::Paths& Paths() const { return base_.Where(); }
    const UserBase& Files() const { return base_; }
    const SystemConfig& Config() const { return where_.Config; }
    RaVersion Version() const { return version_; }
    bool UsPhoneFormat() const { return us_phone_; }
    // Today on the machine's calendar: what a save's centuries, a --where date and a purge
    // are decided by.
    users::Today Today() const { return TodayOn(machine_.Time()); }
    // The process of the machine the base was opened on: the environment its caller reads.
    const dos::Process& Proc() const { return machine_.Proc(); }
    // Who saves, as the history names it: the tool's login or the door's caller.
    const std::string& Who() const { return options_.Who; }
    Journal& History() { return journal_; }
    const Journal& History() const { return journal_; }

    std::uint32_t CountAll() const { return base_.CountAll(); }
    std::int16_t Count() const { return base_.Count(); }
    UserRecord Read(std::uint32_t n) const { return base_.Read(n); }
    // Records from `first` up to `end` (and the end of USERS.BBS) in blocks of `block`
    // records (0 is taken as 1), each block to `each` with the number of its first record;
    // false from `each` ends the walk. USERS.BBS is opened once for the walk.
    void Walk(std::uint32_t first, std::uint32_t end, std::uint32_t block,
              const std::function<bool(std::uint32_t first, std::span<const UserRecord> records)>& each) const;
    // The same walk in blocks of kWalkBlock, with the index entries and the extension
    // records `beside` asks for read beside each block (WalkRecords).
    void Walk(std::uint32_t first, std::uint32_t end, const WalkBeside& beside, const UserBlocks& each) const;
    // A page of the editor's list or search: records from `first` up to `end` and the end
    // of USERS.BBS as it is now, walked into `block` as WalkRecords walks them; gives the
    // records the file holds. USERS.BBS stays open from page to page, opened again only
    // when its path names another file by now (a new one renamed over it), so a page asks
    // the host one look and one read; its records are read fresh every page, as another
    // node may have written them meanwhile.
    std::uint32_t WalkPage(std::uint32_t first, std::uint32_t end, std::span<UserRecord> block, const RecordBlock& each);
    // A new user of record n as the BBS's new-user settings make it.
    UserRecord NewUser(std::int32_t n) const { return users::NewUser(n, where_.Config); }

    // The saves, each told to the history as made by Who() with `command`: the merged save
    // of an edit (UserBase::SaveEdit), the checked save of a bulk write (SaveChecked), the
    // mend of a record's damaged texts (SaveMendedTexts) and the append of a new user
    // (AppendEdit).
    UserRecord SaveEdit(std::uint32_t n, const UserRecord& opened, const UserRecord& mine, const UserExtRecord& ext, std::string_view command,
                        std::vector<const UserField*>* conflicts = nullptr, UserRecord* was = nullptr);
    CheckedSave SaveChecked(std::uint32_t n, const UserRecord& opened, const UserRecord& mine, const UserExtRecord& ext, std::string_view command,
                            const StillChosen& still, std::vector<const UserField*>* conflicts = nullptr);
    CheckedSave SaveMendedTexts(std::uint32_t n, std::string_view command);
    std::int32_t AppendEdit(const UserRecord& started, UserRecord& user, std::int32_t own_ext_number, std::string_view command);
    // The index entries and extension records a crash between the writes of a save left
    // apart from USERS.BBS, mended (UserBase::MendIndexAndExt), for the whole base or record
    // n alone; a line for the log per mend. No user record changes (USERS.BBS is only
    // read: the index follows the names it holds, a missing extension record is added as
    // zeros), so the history, which keeps what a user was before a change, is not told.
    std::vector<std::string> MendIndexAndExt() { return base_.MendIndexAndExt(); }
    std::vector<std::string> MendIndexAndExtOf(std::uint32_t n) { return base_.MendIndexAndExtOf(n); }
    bool IsOnLine(std::string_view name) const { return base_.IsOnLine(name); }
    // The line that says USERS.BBS is on a network file system, with what to do about it;
    // nothing on a local one.
    std::optional<std::string> NetworkNote() const;
    // The board's USERON.BBS, and the clear of a node in it and its undo (users/useron.h),
    // their locks waited for in this machine's event wait.
    std::string NodesPath() const { return Paths().SystemDir + "USERON.BBS"; }
    NodeClear ClearNode(std::uint32_t node, const NodeRecord& seen) const { return users::ClearNode(machine_, NodesPath(), node, seen); }
    NodeClear RestoreNode(std::uint32_t node, const NodeRecord& put) const { return users::RestoreNode(machine_, NodesPath(), node, put); }

private:
    RaVersion ChooseVersion() const;
    EditSave How(std::string_view command);

    pc::Machine& machine_;
    SessionOptions options_;
    Location where_;
    UserBase base_;
    RaVersion version_;
    bool us_phone_;
    Journal journal_;
    dos::DosFile pages_;  // USERS.BBS as the last page read it
};

}  // namespace users
