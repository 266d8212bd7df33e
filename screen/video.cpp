/*
 * Tests for a file, asks the video BIOS about the adapter, sets the cursor's shape, and saves and
 * restores the text screen. AdapterType asks afresh on each call, and both CharacterHeight and
 * ScreenSegment choose by its answer. SaveScreen must come before RestoreScreen; they share one
 * buffer, so a second save replaces the first.
 */
#include "screen/video.h"

#include "dos/dosfile.h"

#include <cstring>

#include "pc/machine.h"
#include "dos/textfile.h"
#include "screen/console.h"

namespace screen {

using pc::Pc;
using pc::Registers;

bool FileExists(std::string_view name)
{
    // A test open, which reads nothing of the file.
    dos::DosFile file;
    if (file.TryOpen(name, 1, 0x40) != 0)
        return false;
    file.Close();
    return true;
}

bool IsEgaOrBetter()
{
    Registers r;
    r.SetAH(0x12);
    r.BX = 0x0010;
    Pc().Intr(0x10, r);
    // A BIOS without this call leaves BX as it was, which marks an older adapter.
    return r.BX != 0x0010;
}

int AdapterType()
{
    if (IsEgaOrBetter()) {
        Registers r;
        r.SetAH(0x12);
        r.SetBL(0x10);
        Pc().Intr(0x10, r);
        return r.BH() == 0 ? AdapterEgaColour : AdapterEgaMono;
    }
    Registers r;
    Pc().Intr(0x11, r);
    // Bits 4 and 5 of the equipment word give the starting video mode, where 3 is monochrome.
    return ((r.AL() >> 4) & 0x03) == 3 ? AdapterMono : AdapterColour;
}

int CharacterHeight()
{
    switch (AdapterType()) {
    case AdapterColour: return 8;
    case AdapterMono: return 14;
    default: {
        Registers r;
        r.AX = 0x1130;
        r.BX = 0x0000;
        Pc().Intr(0x10, r);
        return r.CX;
    }
    }
}

void HideCursor()
{
    Registers r;
    r.SetAH(0x01);
    // Bit 5 of CH turns the cursor off.
    r.CX = 0x2000;
    Pc().Intr(0x10, r);
}

void ShowCursor()
{
    const int height = CharacterHeight();
    Registers r;
    r.SetAH(0x01);
    r.SetCH(static_cast<std::uint8_t>(height - 2));
    r.SetCL(static_cast<std::uint8_t>(height - 1));
    Pc().Intr(0x10, r);
}

std::uint16_t ScreenSegment()
{
    const int type = AdapterType();
    return (type == AdapterMono || type == AdapterEgaMono) ? pc::Vga::kMonoSegment : pc::Vga::kColourSegment;
}

namespace {
// Text video memory at a segment; only the colour segment has a screen behind it here.
std::uint8_t* SegmentMemory(std::uint16_t segment)
{
    return segment == pc::Vga::kColourSegment ? Pc().Video().Memory() : nullptr;
}
}  // namespace

void SaveScreen()
{
    // The rows the screen has now: 25 (4,000 bytes) or, with 43LINE, 50.
    ScreenSave().SavedBytes = ConsoleScreenRows() > 25 ? kScreenSaveMaxBytes : kScreenSaveBytes;
    // With a monochrome segment there is no memory to copy, and only the cursor is saved.
    if (const std::uint8_t* memory = SegmentMemory(ScreenSegment()))
        std::memcpy(ScreenSave().ScreenSaveBuffer.data(), memory, ScreenSave().SavedBytes);
    ScreenSave().SavedCursorColumn = ConsoleColumn();
    ScreenSave().SavedCursorRow = ConsoleRow();
}

void RestoreScreen()
{
    if (std::uint8_t* memory = SegmentMemory(ScreenSegment())) {
        // The length is that of the save, not of the rows the screen has now.
        std::memcpy(memory, ScreenSave().ScreenSaveBuffer.data(), ScreenSave().SavedBytes);
        Pc().Video().Touch();
    }
    // The position counts from the window's corner, so it fits only if the window is the same as
    // at the save.
    ConsoleGoto(ScreenSave().SavedCursorColumn, ScreenSave().SavedCursorRow);
}

}  // namespace screen
