// Placeholder until this unit is written.
#include "shell/commands.h"
void MakeDirectory() {}
void ChangeSource() {}
void ChangeDest() {}
void RenameEntry() {}
void FormatDisk() {}
