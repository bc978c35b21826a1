// This file contains the shared --help and --version handling: a table of
// the option spellings and what each does, and the unknown-option line.
#include "util/options.h"

#include <cstdio>
#include <cstring>

namespace {

enum class Action { Help, Version };

const struct {
  const char* spelling;
  Action action;
} Options[] = {
    {"--help", Action::Help},
    {"-h", Action::Help},
    {"/?", Action::Help},
    {"--version", Action::Version},
};

}  // namespace

// Writes the text and reports whether all of it reached the stream, so a
// closed output (`kivos --help >&-`) ends with an error status, as the
// GNU tools do.
static bool emit(const char* text) { return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0; }

int HandleProgramOptions(int argc, char** argv, int last, const char* name, const char* help) {
  if (last > argc) last = argc;
  for (int i = 1; i < last; ++i) {
    const char* a = argv[i];
    for (const auto& o : Options) {
      if (std::strcmp(a, o.spelling) != 0) continue;
      bool ok = false;
      if (o.action == Action::Help) {
        ok = emit(help);
      } else {
        char line[128];
        std::snprintf(line, sizeof line, "%s (Kivo's) %s\n", name, ProgramVersion);
        ok = emit(line);
      }
      return ok ? 0 : 1;
    }
    if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "%s: unknown option '%s' (try '%s --help')\n", name, a, name);
      return 2;
    }
  }
  return -1;
}
