// The decoder follows the WHATWG Encoding Standard's UTF-8 decoder (each maximal invalid
// subpart becomes one replacement), with "?" as the replacement a PC terminal can show.
#include "host/lines/utf8_codec.h"

#include "dos/cp437.h"

namespace host {

using dos::UnicodeToCp437;

std::string Utf8Codec::Encode(std::string_view cp437) { return dos::Cp437ToUtf8(cp437); }

std::string Utf8Codec::Decode(std::string_view utf8)
{
    std::string keys;
    const auto emit = [&keys](char32_t u) {
        if (u < 0x80) {
            keys += static_cast<char>(u);
            return;
        }
        const int pc = UnicodeToCp437(u);
        keys += pc >= 127 ? static_cast<char>(pc) : '?';
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<std::uint8_t>(utf8[i]);
        if (needed_ == 0) {
            ++i;
            if (byte < 0x80) {
                emit(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed_ = 1;
                code_point_ = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lower_ = byte == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
                upper_ = byte == 0xED ? 0x9F : 0xBF;  // no surrogates
                needed_ = 2;
                code_point_ = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lower_ = byte == 0xF0 ? 0x90 : 0x80;
                upper_ = byte == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
                needed_ = 3;
                code_point_ = byte & 0x07;
            } else {
                keys += '?';  // C0, C1, F5 to FF, or a continuation byte on its own
            }
            continue;
        }
        if (byte < lower_ || byte > upper_) {
            // The sequence is cut: one "?", and this byte starts afresh.
            needed_ = 0;
            lower_ = 0x80;
            upper_ = 0xBF;
            keys += '?';
            continue;
        }
        ++i;
        lower_ = 0x80;
        upper_ = 0xBF;
        code_point_ = (code_point_ << 6) | (byte & 0x3F);
        if (--needed_ == 0)
            emit(code_point_);
    }
    return keys;
}

}  // namespace host
