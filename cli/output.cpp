#include "cli/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "host/lines/utf8_codec.h"
#include "host/log_file.h"
#include "host/signals.h"
#include "users/field_set.h"
#include "users/versions.h"

namespace cli {

using namespace users;

namespace {

// Waits until `fd` takes bytes, or a signal is noted: the signals' wake-up is in the same
// poll, so a reader that never reads cannot hold a SIGTERM off. Room is taken before a
// signal: a line that can go out still goes.
void WaitForRoom(int fd)
{
    for (;;) {
        std::array<pollfd, 2> wait{};
        wait[0] = {fd, POLLOUT, 0};
        wait[1] = {host::SignalWakeFd(), POLLIN, 0};
        const nfds_t count = wait[1].fd >= 0 ? 2 : 1;
        if (poll(wait.data(), count, -1) < 0) {
            if (errno != EINTR)
                throw WriteFailed{errno};
        } else if (wait[0].revents != 0) {
            return;  // room, or an error the write itself reports
        } else if (!host::SignalPending()) {
            host::DrainSignalWake();  // a signal already acted on
            continue;
        }
        if (host::SignalPending())
            throw WriteFailed{EINTR, host::TakePendingSignal()};
    }
}

// All of `text` to `fd`. To a pipe, a socket or a terminal, in pieces that the room poll
// saw fit without blocking, so that no write sleeps past a signal.
void WriteAll(int fd, std::string_view text, bool may_block)
{
    while (!text.empty()) {
        if (may_block)
            WaitForRoom(fd);
        const std::size_t piece = may_block ? std::min<std::size_t>(text.size(), PIPE_BUF) : text.size();
        const ssize_t wrote = write(fd, text.data(), piece);
        if (wrote > 0)
            text.remove_prefix(static_cast<std::size_t>(wrote));
        else if (wrote == 0)
            throw WriteFailed{EIO};
        else if (errno != EINTR && errno != EAGAIN)
            throw WriteFailed{errno};
    }
}

OutputKind KindOf(std::FILE* out)
{
    const int fd = fileno(out);
    if (fd < 0)
        return OutputKind::InMemory;
    struct stat about {};
    if (fstat(fd, &about) != 0)
        return OutputKind::MayWait;
    // The null device takes every write at once, as a file does: a bulk run from cron
    // with its output thrown away waits for room at no line.
    const bool null_device = S_ISCHR(about.st_mode) && about.st_rdev == makedev(1, 3);
    return S_ISREG(about.st_mode) || S_ISBLK(about.st_mode) || null_device ? OutputKind::TakesAll : OutputKind::MayWait;
}

void PutAs(std::FILE* out, OutputKind kind, std::string_view text)
{
    if (text.empty())
        return;
    if (kind == OutputKind::InMemory) {
        // stdio's own checked write.
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
            throw WriteFailed{errno != 0 ? errno : EIO};
        return;
    }
    // Straight to the descriptor: stdio drops what it held when a write is cut, and could
    // not tell which bytes got out. Whatever stdio holds goes first.
    if (std::fflush(out) != 0)
        throw WriteFailed{errno != 0 ? errno : EIO};
    WriteAll(fileno(out), text, kind == OutputKind::MayWait);
}

void PutLineAs(std::FILE* out, OutputKind kind, std::string_view text)
{
    try {
        PutAs(out, kind, std::string(text) + "\n");
        if (std::fflush(out) != 0)
            throw WriteFailed{errno != 0 ? errno : EIO};
    } catch (WriteFailed& failed) {
        // Cut by a signal or by a write error (a full disk): either way it did not get out.
        failed.Unwritten = text;
        throw;
    }
}

}  // namespace

void Put(std::FILE* out, std::string_view text)
{
    if (!text.empty())
        PutAs(out, KindOf(out), text);
}

void PutLine(std::FILE* out, std::string_view text) { PutLineAs(out, KindOf(out), text); }

Output::Output(std::FILE* file) : file_(file), kind_(KindOf(file)) { text.reserve(1 << 20); }

void Output::Put(std::string_view bytes) const { PutAs(file_, kind_, bytes); }

void Output::PutLine(std::string_view line)
{
    Flush();  // in the order they were given
    PutLineAs(file_, kind_, line);
}

std::string Utf8(std::string_view cp437) { return host::Utf8Codec::Encode(cp437); }
std::string Cp437(std::string_view utf8)
{
    // A new codec for each call, so no state passes from one text to the next.
    host::Utf8Codec codec;
    return codec.Decode(utf8);
}

// LogSafe must come first: it works on single CP437 bytes, which the encoding turns into sequences
// of several.
std::string Shown(std::string_view cp437) { return Utf8(host::LogSafe(cp437)); }

namespace {

// The UTF-8 of each CP437 byte as a terminal shows it: control bytes as \xNN.
struct ShownBytes {
    std::array<std::string, 256> Text;
    ShownBytes()
    {
        // An int, because an 8-bit counter would wrap at 255 and never end the loop.
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            Text[static_cast<std::size_t>(b)] = Shown(std::string_view(&c, 1));
        }
    }
};

const ShownBytes& Glyphs()
{
    static const ShownBytes glyphs;  // built at the first use, so nothing runs before main
    return glyphs;
}

void AppendText(std::string& out, std::string_view cp437, CellFormat format)
{
    const ShownBytes& glyphs = Glyphs();
    // Marks where this cell begins, so that starting over leaves the earlier cells of the row
    // alone.
    const std::size_t start = out.size();
    // Written unquoted at first: a CSV cell is quoted only when a comma or a quote turns up,
    // and is then written again from its start.
    bool quoted = false;
    for (std::size_t i = 0; i < cp437.size(); ++i) {
        const char c = cp437[i];
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 32 && b < 127) {
            if (format == CellFormat::Csv && (c == ',' || c == '"') && !quoted) {
                out.resize(start);
                out += '"';
                quoted = true;
                // The loop's ++i wraps this to 0. For a,b the "a" is dropped at the comma, an
                // opening quote is written and the text runs again; `quoted` prevents a second
                // restart.
                i = static_cast<std::size_t>(-1);
                continue;
            }
            if (c == '"' && quoted)
                out += '"';
            else if (c == '\\' && format == CellFormat::Tsv)
                out += '\\';
            out += c;
        } else if (format == CellFormat::Tsv && (c == '\t' || c == '\n' || c == '\r')) {
            // In CSV these bytes come from the table as \xNN, so no raw line break gets into a
            // cell and only commas and quotes call for quoting.
            out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        } else {
            out += glyphs.Text[b];
        }
    }
    if (quoted)
        out += '"';
}

}  // namespace

void AppendCell(std::string& out, const UserField& f, const UserRecord& u, CellFormat format, RaVersion version)
{
    switch (f.Kind) {
    case FieldKind::Unsigned:
    case FieldKind::Signed: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, FieldNumber(f, u)).ptr;
        out.append(digits, end);
        return;
    }
    case FieldKind::Bit:
        out += (reinterpret_cast<const std::uint8_t*>(&u)[f.Offset] & f.Mask) != 0 ? "yes" : "no";
        return;
    case FieldKind::Date:
        if (version == RaVersion::V26x) {
            AppendText(out, VersionedText(f, u, version), format);
            return;
        }
        [[fallthrough]];
    case FieldKind::Text:
    case FieldKind::Time:
    case FieldKind::Phone: {
        const std::uint8_t* at = reinterpret_cast<const std::uint8_t*>(&u) + f.Offset;
        AppendText(out, std::string_view(reinterpret_cast<const char*>(at + 1), std::min<std::size_t>(at[0], f.Size - 1u)), format);
        return;
    }
    default:
        AppendText(out, FieldText(f, u), format);
        return;
    }
}

std::string TsvCell(std::string_view text)
{
    std::string cell;
    cell.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t': cell += "\\t"; break;
        case '\n': cell += "\\n"; break;
        case '\r': cell += "\\r"; break;
        // Doubled so that a backslash followed by t in the text stays distinct from a TAB.
        case '\\': cell += "\\\\"; break;
        default: cell += c; break;
        }
    }
    return cell;
}

std::string CsvCell(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    // Quotes inside are doubled: 5" disk becomes "5"" disk".
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Pad(std::string s, std::size_t width)
{
    std::size_t shown = 0;
    for (const char byte : s)
        shown += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    if (shown < width)
        s.append(width - shown, ' ');
    return s;
}

}  // namespace cli
