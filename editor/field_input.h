// The bounded line editors of the edit screen's prompts.
#pragma once

#include "platform/bytes.h"

namespace editor {

inline constexpr char kMaskCharacter = '*';

void ReadField(platform::Text& text, int maximum, bool field, bool masked);
void ReadDateField(platform::Text& text, bool field);
void ReadTimeField(platform::Text& text, bool field);
void ReadUsPhoneField(platform::Text& text, bool field);
void ReadLongField(platform::Text& text, int row, int total_maximum, bool field);

}  // namespace editor
