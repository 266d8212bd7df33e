// A layer of a caller's byte stream (telnet, UTF-8): the channel hands each codec the bytes
// on their way out and in, so that codecs stack in the order the line setting gives.
#pragma once

#include <string>
#include <string_view>

namespace host {

class LineCodec {
public:
    virtual ~LineCodec() = default;
    // The program side's bytes on their way to the caller.
    virtual std::string Out(std::string_view bytes) = 0;
    // The caller's bytes on their way to the program; what the codec owes the peer (on its
    // own layer) is appended to `replies`.
    virtual std::string In(std::string_view bytes, std::string& replies) = 0;
    // What the codec says first, on its own layer (telnet's negotiation).
    virtual std::string Opening() const { return {}; }
    // It may answer the peer: input is taken only while output has room for the answers.
    virtual bool Answers() const { return false; }
};

}  // namespace host
