// Placeholder until this unit is written.
#include "exec/runner.h"
bool ShowHeader = false;
Str PauseText;
void InitRunner() {}
void RunCommand(const Str&, int, int, int, int, int, int, bool, bool, bool) {}
Str GetComSpec() { return Str(); }
void ShowExecHeader(int, int, int, int, const Str&) {}
void PauseForKey(int) {}
