// Small services on the PC's video hardware and files: file existence, adapter type,
// the cursor, saving and restoring the text screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/units.h"

namespace screen {

inline constexpr int AdapterMono = 0;
inline constexpr int AdapterColour = 1;
inline constexpr int AdapterEgaMono = 2;
inline constexpr int AdapterEgaColour = 3;

inline constexpr std::size_t kScreenSaveBytes = 4000;
// With the 8x8 font the screen has 50 rows: all of them are kept.
inline constexpr std::size_t kScreenSaveMaxBytes = 8000;

struct ScreenSaveState {
    std::array<std::uint8_t, kScreenSaveMaxBytes> ScreenSaveBuffer{};
    std::size_t SavedBytes = kScreenSaveBytes;
    int SavedCursorColumn = 1;
    int SavedCursorRow = 1;
};
inline ScreenSaveState& ScreenSave() { return pc::BoundUnit<ScreenSaveState>(); }

bool FileExists(std::string_view name);
bool IsEgaOrBetter();
int AdapterType();
int CharacterHeight();
void HideCursor();
void ShowCursor();
std::uint16_t ScreenSegment();
void SaveScreen();
void RestoreScreen();

}  // namespace screen
