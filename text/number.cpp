/*
 * Reads integers from text under rules of differing strictness, without exceptions. For signed
 * texts Scan does the work: it checks the syntax and gathers sign, base and magnitude in a
 * Scanned, and IsNumber, NumberValue and ParseNumber differ in which sizes they accept and what
 * they return. DecimalValue has its own loop for bare digits, and SignedDecimalValue puts a sign
 * in front of it. HexDigitValue serves both HexValue and Scan.
 */
#include "text/number.h"

namespace text {

int HexDigitValue(char c, HexLetters letters)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (letters == HexLetters::Any && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint64_t> HexValue(std::string_view digits, HexLetters letters)
{
    // Sixteen digits of four bits fill 64 bits exactly, so this length check is the only overflow
    // guard the shift below needs.
    if (digits.empty() || digits.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c, letters);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

namespace {

constexpr std::uint64_t kMostWide = 0x7FFFFFFFFFFFFFFFull;

struct Scanned {
    bool Negative = false;
    bool Hex = false;
    bool Beyond = false;  // more than kMostWide: Magnitude is not the value
    std::uint64_t Magnitude = 0;
};

int DigitValue(char c, bool hex)
{
    if (hex)
        return HexDigitValue(c);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// The text by the rule; nothing when it does not follow it.
std::optional<Scanned> Scan(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    Scanned s;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        s.Negative = text[i] == '-';
        ++i;
    }
    s.Hex = i < text.size() && text[i] == '$';
    if (s.Hex)
        ++i;
    // Stops a text that is empty or all blanks, and a sign or "$" with nothing after it.
    if (i >= text.size())
        return std::nullopt;
    const std::uint64_t base = s.Hex ? 16 : 10;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], s.Hex);
        if (digit < 0)
            return std::nullopt;
        // Tested before multiplying, so the product cannot wrap: at magnitude 922337203685477580 a
        // decimal 7 still fits, while an 8 sets Beyond. The loop then goes on, because a bad
        // character further along must still reject the text.
        if (s.Magnitude > (kMostWide - static_cast<std::uint64_t>(digit)) / base)
            s.Beyond = true;
        if (!s.Beyond)
            s.Magnitude = s.Magnitude * base + static_cast<std::uint64_t>(digit);
    }
    return s;
}

}  // namespace

bool IsNumber(std::string_view text) { return Scan(text).has_value(); }

std::optional<std::int64_t> NumberValue(std::string_view text)
{
    const std::optional<Scanned> s = Scan(text);
    if (!s || s->Beyond)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(s->Magnitude);
    // Scan holds the magnitude to 2^63-1, so this negation cannot overflow.
    return s->Negative ? -value : value;
}

std::int32_t ParseNumber(std::string_view text)
{
    const std::optional<Scanned> s = Scan(text);
    if (!s || s->Beyond || s->Magnitude > 0xFFFFFFFFull)
        return 0;
    const std::uint64_t value = s->Magnitude;
    if (s->Hex) {
        // Hexadecimal digits give the 32-bit pattern ($FFFFFFFF is -1).
        const auto bits = static_cast<std::uint32_t>(value);
        // Unsigned negation wraps modulo 2^32: "-$1" becomes $FFFFFFFF, which is -1.
        return static_cast<std::int32_t>(s->Negative ? 0u - bits : bits);
    }
    // Negated in 64 bits, since 2147483648 has no positive int32: "-2147483648" is accepted, while
    // the same digits without the minus give 0.
    if (s->Negative)
        return value > 0x80000000ull ? 0 : static_cast<std::int32_t>(0 - static_cast<std::int64_t>(value));
    return value > 0x7FFFFFFFull ? 0 : static_cast<std::int32_t>(value);
}

std::optional<std::uint64_t> DecimalValue(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::int64_t> SignedDecimalValue(std::string_view text)
{
    const bool negative = text.starts_with('-');
    // A lone "-" leaves an empty text, which DecimalValue refuses.
    const std::optional<std::uint64_t> magnitude = DecimalValue(negative ? text.substr(1) : text);
    constexpr auto kMost = static_cast<std::uint64_t>(INT64_MAX);
    if (!magnitude || *magnitude > kMost + (negative ? 1 : 0))
        return std::nullopt;
    // Negated in 64-bit two's complement: -2^63 too, whose magnitude no int64 holds.
    return negative ? static_cast<std::int64_t>(0 - *magnitude) : static_cast<std::int64_t>(*magnitude);
}

}  // namespace text
