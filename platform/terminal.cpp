// Placeholder until this unit is written.
#include "platform/terminal.h"
#include <cstdlib>
// Start-up succeeds in either mode and nothing is presented; the program counts as headless.
bool PlatformStart(PlatformMode, int, char**) { return true; }
void PlatformShutdown() {}
// std::exit runs static destructors but leaves the callers' locals undestroyed.
void PlatformExit(int code) { std::exit(code); }
bool PlatformHeadless() { return true; }
std::string PlatformParamStr(int) { return ""; }
int PlatformParamCount() { return 0; }
void PresentScreen() {}
void PresentIfDue() {}
uint64_t PresenterBytesWritten() { return 0; }
