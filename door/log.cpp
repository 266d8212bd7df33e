#include "door/log.h"

#include <vector>

#include "dos/cp437.h"
#include "dos/dosfile.h"
#include "pc/machine.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"
#include "text/text.h"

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
        pc::Diagnostic("log " + setup::ExpandNode(log.Setting) + ": " + std::string(reason) + "; " + log.GoesOn + " goes on without it");
}

// `value` in at least `width` digits, zero-filled.
std::string Padded(std::int64_t value, std::size_t width)
{
    std::string digits = std::to_string(value);
    return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
}

// The machine's local date and time as the log shows them: "2026-12-22 03:23:12".
std::string Timestamp()
{
    pc::Clock& clock = pc::Pc().Time();
    const std::int64_t utc = clock.EpochSeconds();
    const std::int64_t local = utc + clock.UtcOffsetSeconds(utc);
    const pc::Date date = pc::DateOf(local);
    if (date.Year < 0 || date.Year > 9999)
        return "0000-00-00 00:00:00";  // a moment the log's form cannot show
    const std::int64_t second_of_day = local - pc::EpochDay(date) * 86400;
    return Padded(date.Year, 4) + "-" + Padded(date.Month, 2) + "-" + Padded(date.Day, 2) + " " + Padded(second_of_day / 3600, 2) + ":" +
           Padded(second_of_day / 60 % 60, 2) + ":" + Padded(second_of_day % 60, 2);
}

void Write(const std::string& text)
{
    DoorLogState& log = DoorLog();
    // Names are CP437 in the user base; the log is a Linux text file, in UTF-8. Control
    // bytes are escaped first: a value can neither forge a line nor drive a terminal.
    const std::string line =
        Timestamp() + " node " + std::to_string(setup::Caller().NodeNumber) + ": " + dos::Cp437ToUtf8(text::LogSafe(text));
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
    // Set before the path is tried, so a failed open is not repeated and later events are dropped
    // instead of queued.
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
        // A full queue keeps the first 100 events and drops the 101st and later ones.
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
    // The end line must be logged first: if the log is still closed, it is queued and this call
    // writes it.
    OpenDoorLog();  // a run that ended before the node was known still leaves its lines
}

void ReportToSysop(std::string_view text)
{
    pc::Diagnostic(text);
    LogEvent(text);
}

}  // namespace door
