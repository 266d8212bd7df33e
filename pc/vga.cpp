#include "pc/vga.h"

#include <algorithm>
#include <cstring>

namespace pc {

Vga::Vga() { SetMode(3); }

void Vga::Put(int column0, int row0, std::uint8_t ch, std::uint8_t attr)
{
    if (column0 < 0 || column0 >= kColumns || row0 < 0 || row0 >= kMaxRows)
        return;
    const std::size_t at = Offset(column0, row0);
    memory_[at] = ch;
    memory_[at + 1] = attr;
    ++generation_;
}

void Vga::SetCursor(int column0, int row0)
{
    cursor_column_ = std::clamp(column0, 0, kColumns - 1);
    cursor_row_ = std::clamp(row0, 0, rows_ - 1);
    ++generation_;
}

void Vga::SetMode(std::uint8_t mode)
{
    // Every text mode is shown as 80-column colour text; the 8x8 font (AX=1112h) gives 50 rows.
    mode_ = mode;
    rows_ = 25;
    font_height_ = 16;
    cursor_start_ = 14;
    cursor_end_ = 15;
    for (std::size_t i = 0; i < memory_.size(); i += 2) {
        memory_[i] = ' ';
        memory_[i + 1] = 0x07;
    }
    cursor_column_ = 0;
    cursor_row_ = 0;
    ++generation_;
}

void Vga::Teletype(std::uint8_t ch)
{
    switch (ch) {
    case 7:
        return;
    case 8:
        if (cursor_column_ > 0)
            --cursor_column_;
        break;
    case 10:
        ++cursor_row_;
        break;
    case 13:
        cursor_column_ = 0;
        break;
    default:
        memory_[Offset(cursor_column_, cursor_row_)] = ch;
        if (++cursor_column_ >= kColumns) {
            cursor_column_ = 0;
            ++cursor_row_;
        }
    }
    if (cursor_row_ >= rows_) {
        std::memmove(memory_.data(), memory_.data() + Offset(0, 1), Offset(0, rows_ - 1));
        for (int c = 0; c < kColumns; ++c)
            memory_[Offset(c, rows_ - 1)] = ' ';
        cursor_row_ = rows_ - 1;
    }
    ++generation_;
}

void Vga::Int10(Registers& r)
{
    switch (r.AH()) {
    case 0x00:
        SetMode(r.AL() & 0x7F);
        break;
    case 0x01:
        cursor_start_ = r.CH();
        cursor_end_ = r.CL();
        ++generation_;
        break;
    case 0x02:
        SetCursor(r.DL(), r.DH());
        break;
    case 0x03:
        r.SetDH(static_cast<std::uint8_t>(cursor_row_));
        r.SetDL(static_cast<std::uint8_t>(cursor_column_));
        r.SetCH(cursor_start_);
        r.SetCL(cursor_end_);
        break;
    case 0x09: {
        // Write CX copies of AL with attribute BL at the cursor; the cursor stays.
        std::size_t at = Offset(cursor_column_, cursor_row_);
        const std::size_t end = Offset(0, rows_);
        for (std::uint16_t i = 0; i < r.CX && at < end; ++i, at += 2) {
            memory_[at] = r.AL();
            memory_[at + 1] = r.BL();
        }
        ++generation_;
        break;
    }
    case 0x0E:
        Teletype(r.AL());
        break;
    case 0x0F:
        r.SetAL(mode_);
        r.SetAH(kColumns);
        r.SetBH(0);
        break;
    case 0x11:
        if (r.AL() == 0x12 || r.AL() == 0x02) {  // load the 8x8 font: 50 rows on a VGA
            rows_ = 50;
            font_height_ = 8;
            cursor_start_ = 6;
            cursor_end_ = 7;
            cursor_row_ = std::min(cursor_row_, rows_ - 1);
            ++generation_;
        } else if (r.AL() == 0x14 || r.AL() == 0x04) {  // the 8x16 font: back to 25 rows
            rows_ = 25;
            font_height_ = 16;
            cursor_row_ = std::min(cursor_row_, rows_ - 1);
            ++generation_;
        } else if (r.AL() == 0x30) {  // font information
            r.CX = static_cast<std::uint16_t>(font_height_);
            r.SetDL(static_cast<std::uint8_t>(rows_ - 1));
            r.ES = 0xC000;
            r.BP = 0;
        }
        break;
    case 0x12:
        if (r.BL() == 0x10) {
            r.SetBH(0);     // colour display
            r.SetBL(3);     // 256K of video memory
            r.CX = 0x0009;  // feature bits and switch settings of a VGA
        }
        break;
    default:
        break;
    }
}

void Vga::Int11(Registers& r)
{
    // Bit 0: a floppy drive; bits 5-4 = 10b: initial video mode 80x25 colour.
    r.AX = 0x0021;
}

}  // namespace pc
