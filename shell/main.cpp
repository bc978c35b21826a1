// The file manager's program: the host options (--help, --version), the
// parameters (/M and the start directory), the platform start-up, every
// module's start-up step, the main program's start-up, and the key loop,
// which ends the program through the exit sequence on Esc.
#include <cstdio>

#include "platform/pc/terminal.h"
#include "shell/mainloop.h"
#include "util/options.h"

static const char* const HelpText =
    "Usage: kivos [/M] [DIR]\n"
    "       kivos --help | --version\n"
    "\n"
    "Kivo's, a keyboard-driven file manager with a fixed 80 x 25 screen.\n"
    "It lists DIR (a host path or a DOS path such as C:\\DOCS; the current\n"
    "directory when none is given) as DOS 8.3 names; Esc quits at once.\n"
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
    "COMSPEC (command interpreter, default kivocmd), NO_COLOR, and VISUAL,\n"
    "EDITOR and PAGER (the text editor and browser, with their options).\n"
    "See kivos(1), kivoset(1) and kivocmd(1).\n";

// The start directory among the parameters: the first one unless that is
// /M. False, after one line on standard error, when more follow it.
static bool startDirParam(int argc, char** argv) {
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (i == 1 && IsMonoSwitch(argv[i])) continue;
    if (dir && IsMonoSwitch(argv[i])) {
      std::fprintf(stderr, "kivos: %s comes before the directory (try 'kivos --help')\n", argv[i]);
      return false;
    }
    if (dir) {
      std::fprintf(stderr, "kivos: one directory at most, not '%s' too (try 'kivos --help')\n", argv[i]);
      return false;
    }
    dir = argv[i];
  }
  if (dir) PlatformSetStartDir(dir);
  return true;
}

int main(int argc, char** argv) {
  int code = HandleProgramOptions(argc, argv, argc, "kivos", HelpText);
  if (code >= 0) return code;
  if (!startDirParam(argc, argv)) return 2;
  if (!PlatformStart(PlatformMode::Terminal, argc, argv)) return 1;
  RunModuleStartup();
  MainStartup();
  MainLoop();
  PlatformExit(0);
}
