// Telnet (RFC 854, 855, 856, 857, 858) on a caller's byte stream.
#include "host/lines/telnet_codec.h"

namespace host {

namespace {
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;
}  // namespace

std::string TelnetCodec::Greeting()
{
    const std::uint8_t bytes[] = {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead,
                                  kIac, kWill, kBinary, kIac, kDo, kBinary};
    // The length is passed because kBinary is a zero byte, which would end a C string early.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Runs a state machine one byte at a time. `state_` and `verb_` outlive the call, so a command or
// a CR LF split between two reads is still recognised; each connection therefore needs its own
// codec object.
std::string TelnetCodec::Decode(std::string_view input, std::string& replies)
{
    std::string data;
    for (char c : input) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (state_) {
        case State::AfterCr:
            state_ = State::Data;
            if (b == '\n' || b == 0)
                break;  // CR LF and CR NUL are one CR
            // Any other byte after a CR is handled as ordinary input, so an IAC there still starts
            // a command and a second CR is a second Enter.
            [[fallthrough]];
        case State::Data:
            if (b == kIac) {
                state_ = State::Iac;
            } else if (b == '\n') {
                data += '\r';  // a lone LF is Enter: some clients send LF alone
            } else {
                data += c;
                if (b == '\r')
                    state_ = State::AfterCr;
            }
            break;
        case State::Iac:
            if (b == kIac) {
                // A doubled 255 is one data byte, the reverse of `Encode`.
                data += c;
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                state_ = State::Sub;
            } else {
                state_ = State::Data;  // a two-byte command: NOP, GA, AYT and the like
            }
            break;
        case State::Option: {
            // These are the options `Greeting` offers, so a DO for one is taken as agreement and
            // gets no answer; answering agreements could set both ends replying forever. Others
            // are refused: DO 24 brings IAC WONT 24. WONT and DONT need no reply.
            const bool ours = b == kBinary || b == kEcho || b == kSuppressGoAhead;
            if (verb_ == kDo && !ours)
                replies += std::string{static_cast<char>(kIac), static_cast<char>(kWont), c};
            else if (verb_ == kWill && b != kBinary && b != kSuppressGoAhead)
                replies += std::string{static_cast<char>(kIac), static_cast<char>(kDont), c};
            state_ = State::Data;
            break;
        }
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            break;
        case State::SubIac:
            // Subnegotiation contents are dropped up to IAC SE. An IAC followed by anything else,
            // a doubled one included, stays inside the block.
            state_ = b == kSe ? State::Data : State::Sub;
            break;
        }
    }
    return data;
}

std::string TelnetCodec::Encode(std::string_view output)
{
    std::string encoded;
    encoded.reserve(output.size());
    for (char c : output) {
        encoded += c;
        // The peer would read a lone 255 as the start of a command: 65 255 66 goes out as 65 255
        // 255 66.
        if (static_cast<std::uint8_t>(c) == kIac)
            encoded += c;
    }
    return encoded;
}

}  // namespace host
