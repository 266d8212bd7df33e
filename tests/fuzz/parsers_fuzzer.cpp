// Arbitrary bytes into one of the door's parsers (FUZZ_WHAT): the control file, the DOS
// text reader, ParseNumber, the key and escape-sequence reading of the door input, the
// telnet filter, the UTF-8 decoder, the UART register model, and the JSON reader of import. No crash, no sanitizer report, no hang.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "comm/port_driver.h"
#include "fuzz_support.h"
#include "door/input.h"
#include "door/output.h"
#include "editor/run_state.h"
#include "cli/user_json.h"
#include "host/lines/channel.h"
#include "host/lines/line_setting.h"
#include "host/lines/telnet_codec.h"
#include "pc/cpu.h"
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

enum What { ControlFile = 1, TextFile, Number, Keys, Telnet, UartModel, Utf8, Json, LineSettings };

std::string AsciiBesidesReplacements(std::string_view text)
{
    std::string ascii;
    for (char c : text)
        if (static_cast<std::uint8_t>(c) < 0x80 && c != '?')
            ascii += c;
    return ascii;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pc::Machine pc(dos::Process{}, std::make_unique<pc::TestClock>());
    pc::MachineScope scope(pc);
    const editor::RunState run(pc);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    switch (FUZZ_WHAT) {
    case ControlFile: {
        fuzz::WriteFile("door.ctl", data, size);
        try {
            setup::ReadControlFile(Folder() + "door.ctl");
        } catch (const dos::Halt& halt) {
            Check(halt.ExitCode == 0);  // "Invalid parameter"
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
    default:
        std::abort();
    }
    return 0;
}
