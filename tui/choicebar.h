// This unit provides the choice bar: one of a few options shown side by side
// (or one under another) in a prompt box, picked with the cursor keys and
// confirmed with a terminator key. No globals of its own; start-up: none
// beyond InitWidgets.
#pragma once

#include <cstdint>

#include "util/pstr.h"

void ChoiceBar(int col, int row, const Str& label, const Str& options, uint8_t& choice);
