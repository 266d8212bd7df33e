// The drop-file readers of the supported BBS types; each fills the caller facts from its
// file under DropPath, or ends the door through AbortSetup when the file cannot be opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/textfile.h"
#include "text/number.h"

namespace setup {

using text::ParseNumber;

void ReadDorinfo();     // BbsQbbs, BbsRbbs
void ReadPcboard12();   // BbsPcb12
void ReadPcboard14();   // BbsPcb14
void ReadDoorSys();     // BbsDoorSys
void ReadChainTxt();    // BbsWwiv
void ReadCallinfo();    // BbsWildcat
void ReadInfoBbs();     // BbsPhoenix
void ReadSfdoors();     // BbsSpitfire
void ReadJumper();      // Bbs2am
void ReadDoor32();      // BbsDoor32

// The end of the door for a drop file that cannot be opened: `message` on the local screen,
// and with it the file's host path and why on stderr and in the log.
[[noreturn]] void AbortUnopened(std::string_view message, std::string_view dos_path, int code);

// A Microsoft Binary Format single-precision number (as old BASIC wrote it).
double MbfToDouble(const std::uint8_t bytes[4]);

// What the text readers share: the file under DropPath, its announcement, its abort
// message, and its lines from 1 on (a missing line reads as empty).
class DropLines {
public:
    DropLines(std::string_view file_name, std::string_view announcement, std::string_view abort_message);
    ~DropLines() { file_.Close(); }
    std::string Line(int number);  // lines are read in order; earlier ones are skipped
    std::int32_t Number(int number);
    // "/srv/bbs/node1/DOOR32.SYS line 2", for a message about a line that cannot be used.
    std::string Where(int number) const;

private:
    dos::DosTextFile file_;
    std::string path_;
    int read_ = 0;
};

// The fourth character of a line as a one-digit number, 0 when there is none.
std::uint8_t FourthDigit(std::string_view line);
std::string Trimmed(std::string_view line);

}  // namespace setup
