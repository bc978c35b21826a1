// This unit provides the three tool-name slots (binary editor, text editor,
// browser): 13 bytes each, a length byte 12 and 12 space-filled characters,
// placed by the link step at file offset 12798 of the kivos executable so
// that the installer can rewrite them in place; and the command words a
// slot stands for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Splits text into words as a POSIX shell does, without expanding anything:
// blanks, tabs and newlines separate words, a backslash keeps the next
// character, single quotes keep everything up to the next one, double
// quotes keep everything but a backslash before $ ` " \ or a newline.
// False, with the reason in why, for a quote that is never closed.
bool SplitShellWords(const std::string& text, std::vector<std::string>& words, std::string& why);

// The words of the command a slot runs, before the file's name, in code
// page 437. A slot that holds exactly EDITOR (any case) runs $VISUAL, else
// $EDITOR; one that holds PAGER runs $PAGER (the first of them that is set
// and not blank, with any options it carries), and with none of them set
// Debian's editor or pager (in lower case, so it is found along PATH only);
// for any other name, the slot's own text, options included. False, with
// the reason in why, when the value cannot be split into words or holds a
// character code page 437 has no code for.
bool ToolWords(int slot, std::vector<std::string>& words, std::string& why);
