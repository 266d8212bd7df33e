// The emulated VGA: colour text video memory (the stand-in for segment B800h) and the
// video BIOS (interrupt 10h) and equipment list (interrupt 11h) answers a VGA PC gives.
#pragma once

#include <array>
#include <cstdint>

#include "pc/registers.h"

namespace pc {

class Vga {
public:
    static constexpr int kColumns = 80;
    static constexpr int kMaxRows = 50;
    static constexpr std::uint16_t kColourSegment = 0xB800;
    static constexpr std::uint16_t kMonoSegment = 0xB000;

    Vga();

    int Rows() const { return rows_; }

    // Video memory of the colour text segment: character, attribute, row after row.
    std::uint8_t* Memory() { return memory_.data(); }
    const std::uint8_t* Memory() const { return memory_.data(); }
    std::uint8_t CharAt(int column0, int row0) const { return memory_[Offset(column0, row0)]; }
    std::uint8_t AttrAt(int column0, int row0) const { return memory_[Offset(column0, row0) + 1]; }
    void Put(int column0, int row0, std::uint8_t ch, std::uint8_t attr);
    // Anyone who writes memory through Memory() says so, for the renderer.
    void Touch() { ++generation_; }
    std::uint64_t Generation() const { return generation_; }

    // Hardware cursor, 0-based, and its shape in scan lines.
    int CursorColumn() const { return cursor_column_; }
    int CursorRow() const { return cursor_row_; }
    void SetCursor(int column0, int row0);
    std::uint8_t CursorStart() const { return cursor_start_; }
    std::uint8_t CursorEnd() const { return cursor_end_; }
    bool CursorHidden() const { return (cursor_start_ & 0x20) != 0; }

    // Interrupt 10h: 00h set mode, 01h cursor shape, 02h/03h cursor position,
    // 09h write character and attribute, 0Eh teletype, 0Fh current mode, 11h fonts,
    // 12h BL=10h EGA information.
    void Int10(Registers& r);
    // Interrupt 11h: the equipment list, with an 80x25 colour initial video mode.
    static void Int11(Registers& r);

private:
    static constexpr std::size_t Offset(int column0, int row0) { return (static_cast<std::size_t>(row0) * kColumns + static_cast<std::size_t>(column0)) * 2; }
    void SetMode(std::uint8_t mode);
    void Teletype(std::uint8_t ch);

    std::array<std::uint8_t, static_cast<std::size_t>(kColumns) * kMaxRows * 2> memory_{};
    int rows_ = 25;
    int font_height_ = 16;
    std::uint8_t mode_ = 3;
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    std::uint8_t cursor_start_ = 14;
    std::uint8_t cursor_end_ = 15;
    std::uint64_t generation_ = 1;
};

}  // namespace pc
