// The caller's byte stream behind a COM port: the line side of the emulated UART and of
// the emulated FOSSIL driver. What the host does to carry it is the host's affair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace pc {

// Output a line holds for a caller who does not read before the transmitter counts as busy
// (the UART's holding register stays full, the FOSSIL's transmit call waits).
constexpr std::size_t kLineOutputLimit = std::size_t{64} * 1024;
// Input a line takes from the host ahead of the program; past it the host's own buffers
// hold the caller back.
constexpr std::size_t kLineInputLimit = std::size_t{64} * 1024;

class Line {
public:
    virtual ~Line() = default;
    // Bytes that have arrived, without waiting; 0 when none.
    virtual std::size_t Read(std::uint8_t* into, std::size_t max) = 0;
    // Queue bytes for the caller; they leave at the next Flush or when the host wait
    // finds the line writable. A line never blocks the program.
    virtual void Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Hand the host as much of the queued output as it takes now, without waiting.
    virtual void Flush() = 0;
    // Output bytes the host has not taken yet.
    virtual std::size_t Backlog() const { return 0; }
    // The connection is up (for a modem line: DCD).
    virtual bool Carrier() = 0;
    virtual void SetDtr(bool on) { (void)on; }
    // Speed and framing of a serial line, as the UART or the FOSSIL was programmed.
    virtual void SetLineFormat(std::uint32_t bits_per_second, int data_bits, char parity, int stop_bits)
    {
        (void)bits_per_second, (void)data_bits, (void)parity, (void)stop_bits;
    }
    // An idle point of the machine, with the time of its clock: the line's own timing
    // (the once-a-millisecond look for input, the carrier's samples, the stall rule) runs
    // on it, so that no byte costs a clock reading and a test clock drives it all.
    virtual void AtIdlePoint(std::uint64_t now_ms) { (void)now_ms; }
    // A hang-up (SIGHUP, SIGTERM, the end's bound): the line is gone.
    virtual void HangUp() = 0;
    // The end of the run: queued output gets up to `drain_ms` to leave, then the line has
    // its old settings back.
    virtual void Close(std::uint32_t drain_ms) { (void)drain_ms, Flush(); }
    // How many write calls reached the host so far (for the benchmarks).
    virtual std::uint64_t HostWrites() const { return 0; }
    // How many input bytes the line has handed to the program so far.
    virtual std::uint64_t BytesDelivered() const { return 0; }
};

// A line in memory, for tests: what the caller typed and what the door sent.
class MemoryLine final : public Line {
public:
    std::size_t Read(std::uint8_t* into, std::size_t max) override;
    void Write(const std::uint8_t* bytes, std::size_t count) override { sent.append(reinterpret_cast<const char*>(bytes), count); }
    void Flush() override { ++flushes; }
    bool Carrier() override { return carrier; }
    void SetDtr(bool on) override { dtr = on; }
    void HangUp() override { carrier = false; }

    void Type(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    std::deque<char> incoming;
    std::string sent;
    bool carrier = true;
    bool dtr = true;
    int flushes = 0;
    std::size_t read_chunk = 4096;  // at most this many bytes per Read, to model a slow line
};

}  // namespace pc
