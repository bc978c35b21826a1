// Placeholder until this unit is written.
#include "shell/toolslots.h"
Str ToolSlot(int) { return Str(); }
