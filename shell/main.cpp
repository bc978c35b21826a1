// The file manager's program: platform start-up, every module's start-up
// step, the main program's start-up, and the key loop, which ends the
// program through the exit sequence on Esc.
#include "platform/pc/terminal.h"
#include "shell/mainloop.h"

int main(int argc, char** argv) {
  if (!PlatformStart(PlatformMode::Terminal, argc, argv)) return 1;
  RunModuleStartup();
  MainStartup();
  MainLoop();
  PlatformExit(0);
}
