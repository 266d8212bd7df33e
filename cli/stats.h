// `vornex users stats`: the user base and the board's own call records in numbers, and
// the same numbers as bar charts: on a terminal, and as one SVG picture.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "users/board_files.h"
#include "users/versions.h"

namespace cli {

class Tool;

// The days since the last call, each bucket up to and with its day count: today, a week,
// a month, three months, a year; older; never called; a date that is no date.
inline constexpr std::size_t kLastCallBuckets = 8;
inline constexpr std::array<std::string_view, kLastCallBuckets> kLastCallNames = {"today", "7 days", "30 days", "90 days", "365 days", "older", "never", "bad date"};
inline constexpr std::size_t kTopCallers = 10;
inline constexpr std::size_t kMonths = 12;

struct TopCaller {
    std::uint32_t Number;
    std::string Name;  // CP437, as stored
    std::int32_t Calls;
};

struct MonthCount {
    int Year, Month;
    std::uint32_t Users;
};

struct BaseStats {
    std::uint32_t Records = 0, Users = 0, Deleted = 0, NoKill = 0, OnLine = 0, Damaged = 0;
    std::map<std::uint16_t, std::uint32_t> BySecurity;
    std::array<std::uint32_t, kLastCallBuckets> ByLastCall{};
    std::array<MonthCount, kMonths> NewUsers{};  // the last 12 months, oldest first, this one last
    std::vector<TopCaller> Top;                  // by calls, most first; a tie by record number
    users::BoardFiles Board;
};

// The bucket of a last call `days` ago (negative: no date; a date after today counts as
// today), by the edges above.
std::size_t LastCallBucket(std::int64_t days);
// The base walked in blocks (the users not deleted in the charts) and the board's files
// read, today being `today`.
BaseStats GatherStats(const Tool& tool, users::Today today);

// One chart: a title and a bar a value.
struct Bar {
    std::string Label;  // UTF-8, escaped as list escapes a value
    std::uint64_t Value;
};
struct Chart {
    std::string Title;
    std::vector<Bar> Bars;
};
// The charts of the numbers, in the order they are shown.
std::vector<Chart> ChartsOf(const BaseStats& stats);

// What the terminal takes: its width in columns and whether it shows block characters.
struct TextLook {
    int Width = 80;
    bool Blocks = false;
};
// The characters a terminal shows for a UTF-8 text.
std::size_t Columns(std::string_view text);
// The UTF-8 text in at most `width` characters: when it is longer, cut and ended by `mark`.
std::string CutText(std::string_view text, std::size_t width, std::string_view mark);

// The summary lines, each chart as rows of bars that fit the width, and the last callers.
std::string StatsText(const BaseStats& stats, const std::vector<Chart>& charts, TextLook look);
// The numbers as one JSON object.
std::string StatsJson(const BaseStats& stats);
// The charts as one SVG picture: a title and axes each, a bar a value, its height by its
// value.
std::string StatsSvg(const BaseStats& stats, const std::vector<Chart>& charts);

}  // namespace cli
