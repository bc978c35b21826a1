// Placeholder until this unit is written.
#include "shell/mainloop.h"
uint8_t KeyCode;
bool NeedRedraw;
PStr<80> InputLine;
StartDateRec StartDate;
void RunModuleStartup() {}
void MainStartup() {}
bool MainLoopPass() { return false; }
void MainLoop() {}
void ExitSequence() {}
void DrawFixedScreen() {}
