/*
 * Keeps saves of user records as lines of text in an append-only file and reads them back.
 * RecordHistory fills a HistoryEntry from the editor's state, HistoryLine turns it into
 * blank-separated fields with a checksum, and the log file appends it. ReadHistory goes the other
 * way through ParseHistoryLine and hands each whole entry to its caller. Both directions depend on
 * the same field order and on the memory layout of UserRecord.
 */
#include "editor/history.h"

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>

#include "door/log.h"
#include "dos/dosfile.h"
#include "editor/editor_state.h"
#include "host/log_file.h"
#include "pc/machine.h"
#include "setup/door_records.h"
#include "setup/drop_file.h"

namespace editor {

namespace {

// ParseHistoryLine refuses a line with another mark even when its checksum fits, so a new line
// format needs a new mark.
constexpr std::string_view kMagic = "VXH1";

// The common reflected CRC-32, worked out bit by bit without a table; the text 123456789 gives
// cbf43926.
std::uint32_t Crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Without the cast, a byte above 127 could be sign-extended where char is signed and
        // disturb the upper bits.
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// The high half of a byte comes first, so 0x2F becomes 2f. The digits are lowercase, the only
// letters FromHex accepts.
void AppendHex(std::string& out, const void* data, std::size_t size)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
}

// The length must match exactly. A bad digit halfway returns false with the earlier bytes already
// written.
bool FromHex(std::string_view hex, void* into, std::size_t size)
{
    if (hex.size() != size * 2)
        return false;
    auto* bytes = static_cast<std::uint8_t*>(into);
    for (std::size_t i = 0; i < size; ++i) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i * 2 + static_cast<std::size_t>(k)];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

// Hex keeps blanks and line ends in a text from splitting the entry: "a b" becomes 612062.
std::string HexText(std::string_view text)
{
    std::string hex;
    AppendHex(hex, text.data(), text.size());
    return hex;
}

// Takes at most 1024 digits, which is 512 bytes of text.
bool TextOfHex(std::string_view hex, std::string& text)
{
    if (hex.size() % 2 != 0 || hex.size() > 1024)
        return false;
    text.assign(hex.size() / 2, '\0');
    return FromHex(hex, text.data(), text.size());
}

// The record as the history keeps it: never the plain-text password.
users::UserRecord Kept(users::UserRecord record)
{
    // The parameter is a copy, so the caller's record keeps its password.
    record.PlainPassword = dos::PString<15>{};
    return record;
}

}  // namespace

std::string HistoryLine(const HistoryEntry& e)
{
    std::string line(kMagic);
    line += " " + std::to_string(e.Time) + " " + std::to_string(e.Node) + " " + HexText(e.Who) + " " + HexText(e.Command) + " " +
            std::to_string(e.Record) + " ";
    const users::UserRecord before = Kept(e.Before), after = Kept(e.After);
    // The raw bytes are written, so a change to the record's layout changes what an entry means.
    AppendHex(line, &before, sizeof before);
    line += ' ';
    AppendHex(line, &after, sizeof after);
    char crc[12];
    (void)std::snprintf(crc, sizeof crc, " %08x", Crc32(line));
    return line + crc;
}

// On false, e may already hold some fields of the refused line.
bool ParseHistoryLine(std::string_view line, HistoryEntry& e)
{
    // The checksum first: a torn or altered line is no entry.
    if (line.size() < 10 || line[line.size() - 9] != ' ')
        return false;
    char expected[9];
    (void)std::snprintf(expected, sizeof expected, "%08x", Crc32(line.substr(0, line.size() - 9)));
    if (line.substr(line.size() - 8) != std::string_view(expected, 8))
        return false;
    std::array<std::string_view, 8> parts;
    std::string_view rest = line.substr(0, line.size() - 9);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t blank = rest.find(' ');
        // Only the eighth part may lack a blank after it, so both too few and too many fields are
        // refused.
        if ((blank == std::string_view::npos) != (i + 1 == parts.size()))
            return false;
        parts[i] = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    if (parts[0] != kMagic)
        return false;
    // The conversions throw on text that is no number or is out of range.
    try {
        e.Time = std::stoll(std::string(parts[1]));
        e.Node = std::stoi(std::string(parts[2]));
        e.Record = static_cast<std::uint32_t>(std::stoul(std::string(parts[5])));
    } catch (const std::exception&) {
        return false;
    }
    return TextOfHex(parts[3], e.Who) && TextOfHex(parts[4], e.Command) && FromHex(parts[6], &e.Before, sizeof e.Before) &&
           FromHex(parts[7], &e.After, sizeof e.After);
}

// The environment variable wins over the control file's setting. A path that cannot be mapped is
// used as it stands.
std::string HistoryPath()
{
    const std::string environment = pc::HasPc() ? pc::Pc().Proc().GetEnv("VORNEX_HISTORY") : std::string();
    const std::string setting = setup::ExpandNode(!environment.empty() ? environment : std::string(Editor().HistorySetting.View()));
    if (setting.empty())
        return {};
    const dos::HostPath host = dos::MapDosPath(setting);
    return host.Error == 0 ? host.Path : setting;
}

void RecordHistory(std::uint32_t n, const users::UserRecord& before, const users::UserRecord& after)
{
    const std::string path = HistoryPath();
    if (path.empty())
        return;
    HistoryEntry entry;
    entry.Time = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    entry.Node = setup::Caller().NodeNumber;
    entry.Who = Editor().SaveWho.Empty() ? setup::Caller().FirstName.Str() + " " + setup::Caller().LastName.Str() : Editor().SaveWho.Str();
    entry.Command = Editor().SaveCommand.Empty() ? "edit screen" : Editor().SaveCommand.Str();
    entry.Record = n;
    entry.Before = before;
    entry.After = after;
    host::LogFile file;
    std::string error;
    // Each entry starts on a line of its own, whatever another program's cut write left.
    if (file.Open(path, error) && file.Append("\n" + HistoryLine(entry), error))
        return;
    if (!Editor().HistoryFailed) {
        // The flag keeps later failures of the same run silent.
        Editor().HistoryFailed = true;
        door::ReportToSysop("history " + path + ": " + error + "; saves go on without it");
    }
}

// Only whole entries are counted: if the second of three is torn, the callback gets numbers 1 and
// 2.
bool ReadHistory(const std::string& path, const std::function<void(std::size_t, const HistoryEntry&)>& each, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    std::size_t number = 0;
    std::string line;
    // One object serves all lines, so the callback must copy what it wants to keep.
    HistoryEntry entry;
    while (std::getline(in, line))
        if (ParseHistoryLine(line, entry))
            each(++number, entry);
    return true;
}

}  // namespace editor
