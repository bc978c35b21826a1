// The file manager's program: the host options (--help, --version), the
// platform start-up, every module's start-up step, the main program's
// start-up, and the key loop, which ends the program through the exit
// sequence on Esc.
#include "platform/pc/terminal.h"
#include "shell/mainloop.h"
#include "util/options.h"

static const char* const HelpText =
    "Usage: kivos [/M]\n"
    "       kivos --help | --version\n"
    "\n"
    "Kivo's, a keyboard-driven file manager with a fixed 80 x 25 screen.\n"
    "It lists the current directory as DOS 8.3 names; Esc quits at once.\n"
    "\n"
    "  /M         monochrome colours (NO_COLOR does the same)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Keys: arrows, PgUp/PgDn, Home/End move; Space, + and - select;\n"
    "F1 copy, F2 delete, F3 move, F4 make directory, F5/F6 change the\n"
    "source/destination, F7 format, Right rename, Enter open or run,\n"
    "a letter (or '.', '/', '~') types a command, Alt-B blanks the screen.\n"
    "\n"
    "Environment: KIVOS_DRIVES (drive map, e.g. C=/,D=/mnt/data),\n"
    "COMSPEC (command interpreter, default kivocmd), NO_COLOR.\n"
    "See kivos(1), kivoset(1) and kivocmd(1).\n";

int main(int argc, char** argv) {
  int code = HandleProgramOptions(argc, argv, argc, "kivos", HelpText);
  if (code >= 0) return code;
  if (!PlatformStart(PlatformMode::Terminal, argc, argv)) return 1;
  RunModuleStartup();
  MainStartup();
  MainLoop();
  PlatformExit(0);
}
