// Byte-exact building blocks for on-disk records: little-endian integers of alignment 1
// and length-prefixed strings of fixed capacity, as DOS-era programs stored them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace dos {

// A little-endian integer stored as raw bytes, so records need no packing pragmas
// and read the same on any host.
template <typename T>
struct LittleEndian {
    static_assert(std::is_integral_v<T>);
    std::array<std::uint8_t, sizeof(T)> Bytes{};

    constexpr T Get() const
    {
        using U = std::make_unsigned_t<T>;
        U value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<U>(value | (static_cast<U>(Bytes[i]) << (8 * i)));
        return static_cast<T>(value);
    }
    constexpr void Set(T value)
    {
        using U = std::make_unsigned_t<T>;
        const U bits = static_cast<U>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            Bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    constexpr operator T() const { return Get(); }
    constexpr LittleEndian& operator=(T value)
    {
        Set(value);
        return *this;
    }
};

using LeU16 = LittleEndian<std::uint16_t>;
using LeI16 = LittleEndian<std::int16_t>;
using LeU32 = LittleEndian<std::uint32_t>;
using LeI32 = LittleEndian<std::int32_t>;
static_assert(sizeof(LeU32) == 4 && alignof(LeU32) == 1);

// string[N]: one length byte, then N character bytes. Only the first Length bytes count;
// the bytes after them are kept exactly as they were (they are part of the file).
template <std::size_t N>
struct PString {
    static_assert(N >= 1 && N <= 255);
    static constexpr std::size_t Capacity = N;

    std::uint8_t Length = 0;
    std::array<std::uint8_t, N> Chars{};

    constexpr PString() = default;
    constexpr PString(std::string_view text) { Assign(text); }  // NOLINT: implicit by design

    // The significant characters; a stored length beyond the capacity (a damaged record)
    // is read as the capacity, never past the field.
    std::string_view View() const
    {
        return {reinterpret_cast<const char*>(Chars.data()), Size()};
    }
    std::string Str() const { return std::string(View()); }
    constexpr std::size_t Size() const { return std::min<std::size_t>(Length, N); }
    constexpr bool Empty() const { return Size() == 0; }

    // Cut to the capacity; bytes after the new text are left alone.
    constexpr void Assign(std::string_view text)
    {
        const std::size_t n = std::min(text.size(), N);
        for (std::size_t i = 0; i < n; ++i)
            Chars[i] = static_cast<std::uint8_t>(text[i]);
        Length = static_cast<std::uint8_t>(n);
    }
    PString& operator=(std::string_view text)
    {
        Assign(text);
        return *this;
    }
    void Append(std::string_view text)
    {
        const std::size_t at = Size();
        const std::size_t n = std::min(text.size(), N - at);
        for (std::size_t i = 0; i < n; ++i)
            Chars[at + i] = static_cast<std::uint8_t>(text[i]);
        Length = static_cast<std::uint8_t>(at + n);
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }
    PString& operator+=(std::string_view text)
    {
        Append(text);
        return *this;
    }
    char operator[](std::size_t i) const { return static_cast<char>(Chars[i]); }
    char Back() const { return Empty() ? '\0' : static_cast<char>(Chars[Size() - 1]); }
    void Truncate(std::size_t size)
    {
        if (size < Size())
            Length = static_cast<std::uint8_t>(size);
    }
    friend bool operator==(const PString& a, std::string_view b) { return a.View() == b; }
};

// The run-time text type of the original design: a string of at most 255 bytes.
using Text = PString<255>;

}  // namespace dos
