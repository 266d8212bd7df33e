/*
 * Looks up a BbsType number in two parallel tables, one of software names and one of drop file
 * names, and gives an empty view for a number outside them.
 */
#include "setup/door_records.h"

#include <array>

namespace setup {

namespace {
// The index is the BbsType value, so both tables must keep the enum's order: entry 9 is Wildcat
// here and CALLINFO.BBS below.
constexpr std::array<std::string_view, kBbsTypeCount> kSoftwareNames = {
    "Maint", "Local", "Sysop", "QBBS", "PCBoard 12", "WWIV", "n/a",
    "RBBS 16+", "Phoenix", "Wildcat", "PCBoard 14", "DOORSYS", "Spitfire", "2am-bbs", "DOOR32"};
constexpr std::array<std::string_view, kBbsTypeCount> kDropFileNames = {
    "n/a", "n/a", "n/a", "DORINFOx.DEF", "PCBOARD.SYS", "CHAIN.TXT", "",
    "DORINFOx.DEF", "INFO.BBS", "CALLINFO.BBS", "PCBOARD.SYS", "DOOR.SYS", "SFDOORS.DAT", "JUMPER.DAT", "DOOR32.SYS"};
}  // namespace

std::string_view BbsSoftwareName(int type)
{
    return type >= 0 && type < kBbsTypeCount ? kSoftwareNames[static_cast<std::size_t>(type)] : std::string_view();
}

std::string_view BbsDropFileName(int type)
{
    return type >= 0 && type < kBbsTypeCount ? kDropFileNames[static_cast<std::size_t>(type)] : std::string_view();
}

}  // namespace setup
