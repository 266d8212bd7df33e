#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/lines/line_codec.h"

namespace host {

// Telnet on a byte stream: commands filtered out of the input, CR LF and CR NUL folded
// into CR, byte 255 escaped on output.
class TelnetCodec final : public LineCodec {
public:
    // The negotiation the door opens with: it echoes, suppresses go-ahead, speaks binary.
    static std::string Greeting();
    // Data bytes of `input`; replies to the peer's requests are appended to `replies`.
    std::string Decode(std::string_view input, std::string& replies);
    static std::string Encode(std::string_view output);

    std::string Out(std::string_view bytes) override { return Encode(bytes); }
    std::string In(std::string_view bytes, std::string& replies) override { return Decode(bytes, replies); }
    std::string Opening() const override { return Greeting(); }
    bool Answers() const override { return true; }

private:
    enum class State { Data, Iac, Option, Sub, SubIac, AfterCr };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
};

}  // namespace host
