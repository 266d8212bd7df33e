// The door's log: one line an event ("2026-12-22 03:23:12 node 2: saved user 5 ..."),
// appended whole so that the nodes of a BBS can share one file. VORNEX_LOG names it, else
// LOGFILE in the control file; %N in the path is the node number. Without either there
// is no log. Events before the node is known wait until the log opens. A line's date and
// time are the machine's clock's, in local time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/host_edge.h"
#include "pc/units.h"

namespace door {

struct DoorLogState {
    std::string Setting;
    bool Chosen = false;
    bool Opened = false;
    bool Failed = false;
    std::vector<std::string> Waiting;  // events before the node is known
    pc::LogFile File;  // the host's, through the machine's edge
    std::string GoesOn = "the door";
};
inline DoorLogState& DoorLog() { return pc::BoundUnit<DoorLogState>(); }

// Takes the log's setting (VORNEX_LOG wins over LOGFILE); call again once the control
// file is read.
void ChooseDoorLog();
// Opens the log once the node is known; events so far are written then.
void OpenDoorLog();
void LogEvent(std::string_view text);
// The last line of a run: how it ended and its exit code.
void LogEnd(std::string_view how, int exit_code);
// Who goes on when the log cannot be written: "the door", or "the command" for vornex users.
void SetLogGoesOn(std::string who);
// A set-up error on stderr (when that is not the caller's line) and in the log.
void ReportToSysop(std::string_view text);

}  // namespace door
