// This unit owns the tool-name slot block: the shipped names HEXEDIT, EDITOR
// and PAGER (the system's hex editor and Debian's alternatives for its text
// editor and pager), in the section that toolslots.ld places at file offset
// 12798 of kivos. No start-up step; the block is constant data.
#include "shell/toolslots.h"

extern "C" {
__attribute__((section(".toolslots"), used, aligned(1)))
const uint8_t ToolNameSlot[ToolSlotCount * ToolSlotSize] = {
    12, 'H', 'E', 'X', 'E', 'D', 'I', 'T', ' ', ' ', ' ', ' ', ' ',
    12, 'E', 'D', 'I', 'T', 'O', 'R', ' ', ' ', ' ', ' ', ' ', ' ',
    12, 'P', 'A', 'G', 'E', 'R', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
};
}

// The block's address, laundered through an empty asm so the compiler cannot
// fold the shipped constants into the code: the installer changes the bytes
// in the file, and the program must read what the file holds.
static const uint8_t* slotBlock() {
  const uint8_t* p = ToolNameSlot;
  asm volatile("" : "+r"(p));
  return p;
}

Str ToolSlot(int slot) {
  if (slot < 0 || slot >= ToolSlotCount) return Str();
  const uint8_t* s = slotBlock() + slot * ToolSlotSize;
  int len = s[0] > 12 ? 12 : s[0];
  return Str::FromBytes(s + 1, static_cast<size_t>(len));
}
