// Arbitrary bytes as the drop file of one BBS type (FUZZ_BBS_TYPE): the reader must not
// crash, trip a sanitizer, or write a field past its capacity.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "comm/port_driver.h"
#include "fuzz_support.h"
#include "editor/run_state.h"
#include "host/linux_drive.h"
#include "pc/machine.h"
#include "screen/console.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"

namespace {

using fuzz::Check;
using fuzz::Folder;

const char* FileName(int type)
{
    switch (type) {
    case setup::BbsQbbs: return "DORINFO1.DEF";
    case setup::BbsPcb12: case setup::BbsPcb14: return "PCBOARD.SYS";
    case setup::BbsWwiv: return "CHAIN.TXT";
    case setup::BbsPhoenix: return "INFO.BBS";
    case setup::BbsWildcat: return "CALLINFO.BBS";
    case setup::BbsDoorSys: return "DOOR.SYS";
    case setup::BbsSpitfire: return "SFDOORS.DAT";
    case setup::BbsDoor32: return "DOOR32.SYS";
    default: return "JUMPER.DAT";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int type = FUZZ_BBS_TYPE;
    fuzz::WriteFile(FileName(type), data, size);
    host::LinuxDrive drive;
    pc::Machine pc(dos::Process{}, std::make_unique<pc::TestClock>());
    const dos::DriveScope files(pc.Dos(), drive);
    pc::MachineScope scope(pc);
    const editor::RunState run(pc);
    setup::Settings().DropPath = Folder();
    setup::Settings().Color1 = size > 0 && (data[0] & 1) != 0;
    // DOOR32.SYS names a descriptor: the fuzzer's own must never become the caller's line.
    pc.Proc().SetEnv("VORNEX_COM1", "tty:/dev/null");
    bool loaded = true;
    try {
        setup::LoadDropFile(type);
    } catch (const dos::Halt&) {
        // A short PCBOARD.SYS ends the door with a run-time error, as it should.
        loaded = false;
    }
    const setup::CallerInfo& c = setup::Caller();
    const setup::DoorSettings& s = setup::Settings();
    Check(c.FirstName.Length <= 30 && c.LastName.Length <= 30);
    Check(s.BbsName.Length <= 70 && s.SysopFirstName.Length <= 30 && s.SysopLastName.Length <= 30);
    if (loaded) {  // the normal form holds after every completed load
        Check(c.NodeNumber != 0);
        Check(c.AnsiGraphics == (c.GraphicsLevel >= 3));
    }
    return 0;
}
