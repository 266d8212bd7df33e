#include "door/log.h"

#include <vector>

#include "host/diagnostic.h"
#include "dos/dosfile.h"
#include "host/log_file.h"
#include "pc/machine.h"
#include "host/lines/utf8_codec.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"

namespace door {

void SetLogGoesOn(std::string who) { DoorLog().GoesOn = std::move(who); }

namespace {

void Warn(std::string_view reason)
{
    DoorLogState& log = DoorLog();
    if (log.Failed)
        return;
    log.Failed = true;
    if (pc::HasPc())
        host::Diagnostic("log " + setup::ExpandNode(log.Setting) + ": " + std::string(reason) + "; " + log.GoesOn + " goes on without it");
}

void Write(const std::string& text)
{
    DoorLogState& log = DoorLog();
    // Names are CP437 in the user base; the log is a Linux text file, in UTF-8. Control
    // bytes are escaped first: a value can neither forge a line nor drive a terminal.
    const std::string line = host::LogTimestamp() + " node " + std::to_string(setup::Caller().NodeNumber) + ": " +
                             host::Utf8Codec::Encode(host::LogSafe(text));
    std::string error;
    if (!log.File.Append(line, error))
        Warn(error);
}

}  // namespace

void ChooseDoorLog()
{
    DoorLogState& log = DoorLog();
    if (log.Opened || !pc::HasPc())
        return;
    const std::string environment = pc::Pc().Proc().GetEnv("VORNEX_LOG");
    log.Setting = !environment.empty() ? environment : std::string(setup::Settings().LogFile.View());
    log.Chosen = true;
}

void OpenDoorLog()
{
    DoorLogState& log = DoorLog();
    if (log.Opened)
        return;
    if (!log.Chosen)
        ChooseDoorLog();
    log.Opened = true;
    if (log.Setting.empty()) {
        log.Waiting.clear();
        return;
    }
    const dos::HostPath host = dos::MapDosPath(setup::ExpandNode(log.Setting));
    std::string error;
    if (host.Error != 0)
        Warn(host.Hint.empty() ? std::string(dos::DosErrorText(host.Error)) : host.Hint);
    else if (!log.File.Open(host.Path, error))
        Warn(error);
    if (log.File.IsOpen())
        for (const std::string& text : log.Waiting)
            Write(text);
    log.Waiting.clear();
}

void LogEvent(std::string_view text)
{
    DoorLogState& log = DoorLog();
    if (!log.Opened) {
        if (log.Waiting.size() < 100)
            log.Waiting.emplace_back(text);
        return;
    }
    if (log.File.IsOpen())
        Write(std::string(text));
}

void LogEnd(std::string_view how, int exit_code)
{
    LogEvent("end: " + std::string(how) + ", exit code " + std::to_string(exit_code));
    OpenDoorLog();  // a run that ended before the node was known still leaves its lines
}

void ReportToSysop(std::string_view text)
{
    if (pc::HasPc())
        host::Diagnostic(text);
    LogEvent(text);
}

}  // namespace door
