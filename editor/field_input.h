// The bounded line editors of the edit screen's prompts.
#pragma once

#include "dos/bytes.h"

namespace editor {


inline constexpr char kMaskCharacter = '*';

void ReadField(dos::Text& text, int maximum, bool field, bool masked);
void ReadDateField(dos::Text& text, bool field);
void ReadTimeField(dos::Text& text, bool field);
void ReadUsPhoneField(dos::Text& text, bool field);
void ReadLongField(dos::Text& text, int row, int total_maximum, bool field);

}  // namespace editor
