// Placeholder until this unit is written.
#include "tui/choicebar.h"
void ChoiceBar(int, int, const Str&, const Str&, uint8_t&) {}
