#include "cli/output.h"

#include <cerrno>
#include <cstdint>

#include "host/lines/utf8_codec.h"

namespace cli {

void Put(std::FILE* out, std::string_view text)
{
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
        throw WriteFailed{errno != 0 ? errno : EIO};
}

void PutLine(std::FILE* out, std::string_view text)
{
    Put(out, text);
    Put(out, "\n");
    if (std::fflush(out) != 0)
        throw WriteFailed{errno != 0 ? errno : EIO};
}

std::string Utf8(std::string_view cp437) { return host::Utf8Codec::Encode(cp437); }
std::string Cp437(std::string_view utf8)
{
    host::Utf8Codec codec;
    return codec.Decode(utf8);
}

std::string Shown(std::string_view cp437)
{
    std::string safe;
    safe.reserve(cp437.size());
    for (const char c : cp437) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 32 || b == 127) {
            static constexpr char kHex[] = "0123456789abcdef";
            safe += "\\x";
            safe += kHex[b >> 4];
            safe += kHex[b & 15];
        } else {
            safe += c;
        }
    }
    return Utf8(safe);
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
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace cli
