// UTF-8 on a caller's line: the door's CP437 bytes go out as UTF-8, with the mapping the
// local screen uses, and each UTF-8 character typed comes in as one CP437 key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/lines/line_codec.h"

namespace host {

class Utf8Codec final : public LineCodec {
public:
    // The door's bytes for the caller: control codes (below 32) as they are, every other
    // byte as the UTF-8 of its CP437 glyph.
    static std::string Encode(std::string_view cp437);
    // The caller's bytes as keys: ASCII as it is, a character CP437 has as its byte (when
    // that is 127 or above: no glyph turns into a control key), anything else "?". An
    // invalid or cut sequence costs one "?" and never takes the byte that follows it; a
    // sequence split between two reads is decoded whole.
    std::string Decode(std::string_view utf8);

    std::string Out(std::string_view bytes) override { return Encode(bytes); }
    std::string In(std::string_view bytes, std::string& replies) override
    {
        (void)replies;
        return Decode(bytes);
    }

private:
    char32_t code_point_ = 0;
    int needed_ = 0;      // continuation bytes still to come
    std::uint8_t lower_ = 0x80, upper_ = 0xBF;  // the range the next continuation byte must be in
};

}  // namespace host
