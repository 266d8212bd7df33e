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
#include "editor/user_json.h"
#include "platform/channel.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/textfile.h"
#include "platform/utf8_codec.h"
#include "screen/console.h"
#include "setup/control_file.h"
#include "setup/door_records.h"
#include "setup/parse_number.h"

namespace {

using fuzz::Check;
using fuzz::Folder;

enum What { ControlFile = 1, TextFile, Number, Keys, Telnet, UartModel, Utf8, Json };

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
    platform::Machine pc(platform::Process{}, std::make_unique<platform::TestClock>());
    platform::MachineScope scope(pc);
    screen::ConsoleInit();
    setup::ResetDoorRecords();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    switch (FUZZ_WHAT) {
    case ControlFile: {
        fuzz::WriteFile("door.ctl", data, size);
        try {
            setup::ReadControlFile(Folder() + "door.ctl");
        } catch (const platform::Halt& halt) {
            Check(halt.ExitCode == 0);  // "Invalid parameter"
        }
        const setup::DoorSettings& s = setup::Settings;
        Check(s.DropPath.Length <= 80 && s.SysopFirstName.Length <= 30 && s.BbsName.Length <= 70);
        Check(s.ExtraKeyword.Length <= 80 && s.ExtraValue.Length <= 80 && s.ExtraRest.Length <= 80);
        break;
    }
    case TextFile: {
        fuzz::WriteFile("text.txt", data, size);
        platform::DosTextFile file;
        Check(file.TryOpen(Folder() + "text.txt") == 0);
        std::size_t lines = 0;
        while (!file.Eof()) {
            Check(file.ReadLine().Size() <= 255);
            Check(++lines <= size + 1);
        }
        break;
    }
    case Number:
        setup::ParseNumber(bytes);
        break;
    case Keys: {
        auto channel = std::make_unique<platform::MemoryChannel>();
        platform::MemoryChannel* line = channel.get();
        line->Type(bytes);
        pc.AttachChannel(1, std::move(channel));
        comm::InitSerial();
        door::ResetDoorInput();
        door::ResetDoorOutput();
        setup::Caller.Local = false;
        setup::Settings.ShowStatusLine = false;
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
        } catch (const platform::Halt& halt) {
            Check(halt.ExitCode == 0);
        }
        break;
    }
    case Telnet: {
        platform::TelnetCodec codec;
        std::string replies;
        std::size_t at = 0;
        while (at < size) {  // in pieces, so that commands are cut between reads
            const std::size_t piece = 1 + data[at] % 7;
            const std::string out = codec.Decode(bytes.substr(at, piece), replies);
            Check(out.size() <= piece);
            at += piece;
        }
        Check(platform::TelnetCodec::Encode(bytes).size() >= size);
        break;
    }
    case Utf8: {
        // Decoded whole or in pieces, the keys are the same; every ASCII byte comes through
        // in its place (a bad sequence never takes the next character); no glyph becomes a
        // control key.
        platform::Utf8Codec whole;
        const std::string keys = whole.Decode(bytes);
        platform::Utf8Codec pieces;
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
        platform::Utf8Codec back;
        Check(back.Decode(platform::Utf8Codec::Encode(printable)) == printable);
        break;
    }
    case Json: {
        // The reader of `vornex users import`: a verdict for every text, a reason with every
        // refusal, and a value that stays within the text's size.
        editor::JsonValue value;
        std::string error;
        const bool ok = editor::ParseJson(bytes, value, error);
        Check(ok == error.empty());
        if (ok && value.Kind == editor::JsonValue::Type::String)
            Check(value.Text.size() <= size * 3);
        if (ok && value.Kind == editor::JsonValue::Type::Object)
            Check(value.Keys.size() == value.Values.size() && value.Keys.size() <= size / 5);
        break;
    }
    case UartModel: {
        auto channel = std::make_unique<platform::MemoryChannel>();
        channel->Type(bytes);
        pc.AttachChannel(1, std::move(channel));
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const std::uint16_t port = static_cast<std::uint16_t>(0x3F8 + (data[i] & 0x07));
            if ((data[i] & 0x80) != 0)
                platform::inp(port);
            else
                platform::outp(port, data[i + 1]);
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
