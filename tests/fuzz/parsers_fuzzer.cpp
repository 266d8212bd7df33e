// Arbitrary bytes into one of the door's parsers (FUZZ_WHAT): the control file, the DOS
// text reader, ParseNumber, the key and escape-sequence reading of the door input, the
// telnet filter, the UTF-8 decoder, the UART register model, the JSON reader of import, a
// line setting, a history line, a --where expression, the console socket's protocol and
// the mapping of DOS paths. No crash, no sanitizer report, no hang.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "comm/port_driver.h"
#include "fuzz_support.h"
#include "door/input.h"
#include "door/output.h"
#include "editor/run_state.h"
#include "cli/filter.h"
#include "cli/tool.h"
#include "cli/user_json.h"
#include "dos/dosfile.h"
#include "users/journal.h"
#include "host/console/protocol.h"
#include "host/lines/channel.h"
#include "host/lines/line_setting.h"
#include "host/lines/telnet_codec.h"
#include "pc/cpu.h"
#include "host/linux_drive.h"
#include "pc/machine.h"
#include "dos/textfile.h"
#include "host/lines/utf8_codec.h"
#include "screen/console.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "text/number.h"

namespace {

using fuzz::Check;
using fuzz::Folder;

enum What { ControlFile = 1, TextFile, Number, Keys, Telnet, UartModel, Utf8, Json, LineSettings, History, Where, Console, DosPath };

std::string AsciiBesidesReplacements(std::string_view text)
{
    std::string ascii;
    for (char c : text)
        if (static_cast<std::uint8_t>(c) < 0x80 && c != '?')
            ascii += c;
    return ascii;
}

// A --where expression on each version: a condition with its field, or one refusal that
// says why; a condition matches any record without a fault.
void FuzzWhere(std::string_view bytes)
{
    const users::Today today{2027, 1, 2};
    users::UserRecord record;
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    for (const users::RaVersion version : {users::RaVersion::V200, users::RaVersion::V250, users::RaVersion::V26x}) {
        try {
            const cli::Condition condition = cli::ParseCondition(bytes, version, today);
            Check(condition.Field != nullptr);
            (void)cli::Matches(condition, record, version, today);
            (void)cli::Matches(condition, users::UserRecord{}, version, today);
        } catch (const cli::Refusal& refusal) {
            Check(!refusal.Message.empty() && refusal.Code == cli::users_exit::BadUse);
        }
    }
}

// The console socket: messages taken in pieces as reads cut them, none longer than a door
// sends; a screen shown and sent again is the same screen; keys taken in pieces are the
// keys taken whole, and each key's bytes give that key back.
void FuzzConsole(std::string_view bytes)
{
    namespace console = host::console;
    std::string inbox;
    std::size_t taken = 0;
    bool bad = false;
    for (std::size_t at = 0; at < bytes.size() && !bad;) {
        const std::size_t piece = std::min<std::size_t>(1 + static_cast<std::uint8_t>(bytes[at]) % 64, bytes.size() - at);
        inbox.append(bytes.substr(at, piece));
        at += piece;
        while (const std::optional<console::Received> message = console::TakeMessage(inbox, bad)) {
            Check(message->Payload.size() <= console::kMaxMessage);
            taken += 5 + message->Payload.size();
            std::string again = console::Message(message->Type, message->Payload);
            bool again_bad = false;
            const std::optional<console::Received> back = console::TakeMessage(again, again_bad);
            Check(back && back->Type == message->Type && back->Payload == message->Payload && again.empty());
            if (message->Type == console::kScreen) {
                pc::Vga shown;
                console::ShowScreen(shown, message->Payload);
                const std::string payload = console::ScreenPayload(shown);
                pc::Vga copy;
                console::ShowScreen(copy, payload);
                Check(console::ScreenPayload(copy) == payload);
            }
        }
    }
    Check(bad || taken + inbox.size() == bytes.size());
    std::optional<std::uint8_t> half;
    std::vector<pc::TermKey> whole;
    console::TakeKeys(bytes, half, whole);
    Check(whole.size() <= bytes.size() / 2);
    std::optional<std::uint8_t> pieces_half;
    std::vector<pc::TermKey> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += 3)
        console::TakeKeys(bytes.substr(at, 3), pieces_half, pieces);
    Check(pieces.size() == whole.size() && pieces_half == half);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        Check(pieces[i].KeyKind == whole[i].KeyKind && pieces[i].Code == whole[i].Code);
        std::optional<std::uint8_t> none;
        std::vector<pc::TermKey> one;
        console::TakeKeys(console::KeyBytes(whole[i]), none, one);
        Check(one.size() == 1 && one[0].KeyKind == whole[i].KeyKind && one[0].Code == whole[i].Code && !none);
    }
}

// A DOS path on drive C: stays inside the drive's folder, whatever its ".." and
// separators; any path maps or names its error.
void FuzzDosPath(pc::Machine& pc, std::string_view bytes)
{
    static const std::string drive = [] {
        const std::string root = Folder() + "drive-c";
        std::filesystem::create_directories(root + "/RA/Nodes");
        std::filesystem::create_directories(root + "/ra2");
        std::ofstream(root + "/RA/USERS.BBS").put('x');
        return root;
    }();
    pc.Proc().SetEnv("VORNEX_DRIVE_C", drive);
    const dos::HostPath host = dos::MapDosPath(bytes);
    Check(host.Error != 0 || !host.Path.empty());
    Check(host.Error == 0 || !host.Hint.empty());
    const bool on_c = bytes.size() >= 2 && bytes[1] == ':' && (bytes[0] == 'C' || bytes[0] == 'c');
    if (on_c) {
        Check(host.Error == 0);
        Check(host.Path == drive || host.Path.starts_with(drive + "/"));
        Check(host.Path.find("/../") == std::string::npos && !host.Path.ends_with("/.."));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    host::LinuxDrive drive;
    pc::Machine pc(dos::Process{}, std::make_unique<pc::TestClock>());
    const dos::DriveScope files(pc.Dos(), drive);
    pc::MachineScope scope(pc);
    const editor::RunState run(pc);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    switch (FUZZ_WHAT) {
    case ControlFile: {
        fuzz::WriteFile("door.ctl", data, size);
        try {
            setup::ReadControlFile(Folder() + "door.ctl");
        } catch (const dos::Halt& halt) {
            Check(halt.ExitCode == 1);  // "Invalid parameter": a door that could not start
        }
        const setup::DoorSettings& s = setup::Settings();
        Check(s.DropPath.Length <= 80 && s.SysopFirstName.Length <= 30 && s.BbsName.Length <= 70);
        Check(s.ExtraKeyword.Length <= 80 && s.ExtraValue.Length <= 80 && s.ExtraRest.Length <= 80);
        break;
    }
    case TextFile: {
        fuzz::WriteFile("text.txt", data, size);
        dos::DosTextFile file;
        Check(file.TryOpen(Folder() + "text.txt") == 0);
        std::size_t lines = 0;
        while (!file.Eof()) {
            Check(file.ReadLine().Size() <= 255);
            Check(++lines <= size + 1);
        }
        break;
    }
    case Number:
        text::ParseNumber(bytes);
        break;
    case Keys: {
        auto channel = std::make_unique<pc::MemoryLine>();
        pc::MemoryLine* line = channel.get();
        line->Type(bytes);
        pc.AttachLine(1, std::move(channel));
        setup::Caller().Local = false;
        setup::Settings().ShowStatusLine = false;
        comm::UseFossilDriver();
        comm::OpenPort(1);
        // The line drops when the caller has typed everything: the door then ends.
        pc.SetIdleWatch([line] {
            if (line->incoming.empty())
                line->carrier = false;
        });
        try {
            for (std::size_t i = 0; i <= size; ++i) {
                const std::uint8_t key = door::DoorReadKey();
                Check(key != 0 && key != 1 && key != 14);
            }
        } catch (const dos::Halt& halt) {
            Check(halt.ExitCode == 0);
        }
        break;
    }
    case Telnet: {
        host::TelnetCodec codec;
        std::string replies;
        std::size_t at = 0;
        while (at < size) {  // in pieces, so that commands are cut between reads
            const std::size_t piece = 1 + data[at] % 7;
            const std::string out = codec.Decode(bytes.substr(at, piece), replies);
            Check(out.size() <= piece);
            at += piece;
        }
        Check(host::TelnetCodec::Encode(bytes).size() >= size);
        break;
    }
    case Utf8: {
        // Decoded whole or in pieces, the keys are the same; every ASCII byte comes through
        // in its place (a bad sequence never takes the next character); no glyph becomes a
        // control key.
        host::Utf8Codec whole;
        const std::string keys = whole.Decode(bytes);
        host::Utf8Codec pieces;
        std::string pieced;
        for (std::size_t at = 0; at < size;) {
            const std::size_t piece = 1 + data[at] % 5;
            pieced += pieces.Decode(bytes.substr(at, std::min(piece, size - at)));
            at += piece;
        }
        Check(pieced == keys);
        Check(keys.size() <= size);
        Check(AsciiBesidesReplacements(keys) == AsciiBesidesReplacements(bytes));
        for (char c : keys)
            Check(static_cast<std::uint8_t>(c) >= 127 || static_cast<std::uint8_t>(c) < 0x80);
        // The door's own bytes come back as they went out.
        std::string printable;
        for (char c : bytes)
            if (static_cast<std::uint8_t>(c) >= 32)
                printable += c;
        host::Utf8Codec back;
        Check(back.Decode(host::Utf8Codec::Encode(printable)) == printable);
        break;
    }
    case Json: {
        // The reader of `vornex users import`: a verdict for every text, a reason with every
        // refusal, and a value that stays within the text's size.
        cli::JsonValue value;
        std::string error;
        const bool ok = cli::ParseJson(bytes, value, error);
        Check(ok == error.empty());
        if (ok && value.Kind == cli::JsonValue::Type::String)
            Check(value.Text.size() <= size * 3);
        if (ok && value.Kind == cli::JsonValue::Type::Object)
            Check(value.Keys.size() == value.Values.size() && value.Keys.size() <= size / 5);
        break;
    }
    case LineSettings: {
        // The line a sysop names: a setting or a message that names it, never anything else.
        try {
            const host::LineSetting line = host::ParseLineSetting(bytes);
            Check(line.Where != host::LineSetting::Kind::Fd || line.Fd >= 0);
            Check((line.Where != host::LineSetting::Kind::Listen && line.Where != host::LineSetting::Kind::Connect) ||
                  (line.Port >= 1 && line.Port <= 65535 && line.Address.size() <= 15));
        } catch (const std::runtime_error& error) {
            // The message names the setting, with no control byte of it left raw.
            const std::string_view what = error.what();
            Check(what.size() >= std::min<std::size_t>(size, 1) && what.find(':') != std::string_view::npos);
            for (const char c : what)
                Check(static_cast<unsigned char>(c) >= 32 && c != 127);
            std::size_t plain = 0;
            while (plain < size && static_cast<unsigned char>(bytes[plain]) >= 32 && bytes[plain] != 127)
                ++plain;
            Check(what.substr(0, plain) == bytes.substr(0, plain));
        }
        break;
    }
    case UartModel: {
        auto channel = std::make_unique<pc::MemoryLine>();
        channel->Type(bytes);
        pc.AttachLine(1, std::move(channel));
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const std::uint16_t port = static_cast<std::uint16_t>(0x3F8 + (data[i] & 0x07));
            if ((data[i] & 0x80) != 0)
                pc::inp(port);
            else
                pc::outp(port, data[i + 1]);
            if ((data[i] & 0x40) != 0)
                pc.Com(1).Service();
        }
        break;
    }
    case History: {
        // A line that is an entry says the same when written again and read back.
        users::HistoryEntry entry;
        if (users::ParseHistoryLine(bytes, entry)) {
            const std::string line = users::HistoryLine(entry);
            users::HistoryEntry again;
            Check(users::ParseHistoryLine(line, again));
            Check(users::HistoryLine(again) == line);
        }
        break;
    }
    case Where:
        FuzzWhere(bytes);
        break;
    case Console:
        FuzzConsole(bytes);
        break;
    case DosPath:
        FuzzDosPath(pc, bytes);
        break;
    default:
        std::abort();
    }
    return 0;
}
