// This unit provides the three tool-name slots (binary editor, text editor,
// browser): 13 bytes each, a length byte 12 and 12 space-filled characters,
// placed by the link step at file offset 12798 of the kivos executable so
// that the installer can rewrite them in place.
#pragma once

#include <cstdint>

#include "util/pstr.h"

constexpr long ToolSlotsOffset = 12798;
constexpr int ToolSlotSize = 13;
constexpr int ToolSlotCount = 3;
enum { BinaryEditorSlot = 0, TextEditorSlot = 1, BrowserSlot = 2 };

// The 39-byte block itself, in its own section ".toolslots" (see toolslots.ld).
extern "C" const uint8_t ToolNameSlot[ToolSlotCount * ToolSlotSize];

// The slot's 12 characters as stored (length byte honoured, at most 12);
// a slot number outside 0..2 gives the empty text.
Str ToolSlot(int slot);
