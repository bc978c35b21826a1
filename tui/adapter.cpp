// Placeholder until this unit is written.
#include "tui/adapter.h"
void AdapterDescription(Str& t) { t = "Unknown Monitor Type"; }
bool IsColorAdapter() { return false; }
