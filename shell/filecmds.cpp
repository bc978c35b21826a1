// Placeholder until this unit is written.
#include "shell/commands.h"
void CopySelection() {}
void DeleteSelection() {}
void MoveSelection() {}
