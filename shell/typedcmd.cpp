// Placeholder until this unit is written.
#include "shell/commands.h"
void TypedCommand() {}
