// This unit provides the three tool-name slots (binary editor, text editor,
// browser): 13 bytes each, a length byte 12 and 12 space-filled characters,
// placed by the link step at file offset 12798 of the kivos executable so
// that the installer can rewrite them in place.
#pragma once

#include "util/pstr.h"

constexpr long ToolSlotsOffset = 12798;
enum { BinaryEditorSlot = 0, TextEditorSlot = 1, BrowserSlot = 2 };
// The slot's 12 characters as stored.
Str ToolSlot(int slot);
