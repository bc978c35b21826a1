// Placeholder until this unit is written.
#include "shell/commands.h"
void ToggleSelection() {}
void SelectByText() {}
void DeselectByText() {}
