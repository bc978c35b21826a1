// This file contains kivocmd's start-up and its two ways of running: with
// /C it runs the one command line after it and ends with that command's exit
// status; without, it prompts with the current directory until EXIT or the
// end of the input. Globals: none of its own. Start-up: the DOS services,
// then the state handed in by the program that started it.
#include "command/internal.h"
#include "command/kivocmd.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_mounts.h"
#include "util/options.h"

static const char* const HelpText =
    "Usage: kivocmd [/C command | /K command]\n"
    "       kivocmd --help | --version\n"
    "\n"
    "Kivo's command interpreter: DOS commands on the Linux file system,\n"
    "through the drives of KIVOS_DRIVES (default C: = /).\n"
    "\n"
    "  /C command  run the command line and exit with its status\n"
    "  /K command  run the command line, then keep prompting\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Without /C it prompts (C:\\DIR>) until EXIT. Internal commands include\n"
    "DIR, CD, COPY, DEL, REN, MD, RD, TYPE, ECHO, SET, PATH, PROMPT, VER, VOL,\n"
    "CLS, IF, GOTO, FOR, CALL, SHIFT and PAUSE; any other name runs the\n"
    "program of that name found along PATH, then in the current directory.\n"
    "No command line is ever passed to a host shell. See kivocmd(1).\n";

// Index of the first "/C" or "/K" argument (any case), or argc when there
// is none.
static int switchIndex(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char letter = argv[i][0] == '/' ? static_cast<char>(argv[i][1] & ~0x20) : 0;
    if (letter == 'C' || letter == 'K') return i;
  }
  return argc;
}

// The command line after "/C" (or "/K" for a run that goes on prompting),
// which stands at argv[at]: the rest of the arguments joined by blanks, so
// `kivocmd /C DIR /W` and `kivocmd "/C" "DIR /W"` run the same line. False
// when there is no switch (at == argc).
static bool commandArgument(int argc, char** argv, int at, std::string& line, bool& stay) {
  if (at >= argc) return false;
  std::string a = argv[at];
  stay = (a[1] & ~0x20) == 'K';
  line = a.substr(2);
  for (int j = at + 1; j < argc; ++j) {
    if (!line.empty()) line += ' ';
    line += argv[j];
  }
  line = FromHost(line);
  return true;
}

// The column a prompt leaves the cursor in: the characters after its last
// line end, less one for each backspace ($H), escape sequences ($E[...)
// taking none.
static size_t promptColumn(const std::string& prompt) {
  size_t column = 0;
  for (size_t i = 0; i < prompt.size(); ++i) {
    char c = prompt[i];
    if (c == '\n' || c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\x1b') {
      // CSI: parameters up to the final letter.
      if (i + 1 < prompt.size() && prompt[i + 1] == '[') {
        i += 2;
        while (i < prompt.size() && !(prompt[i] >= '@' && prompt[i] <= '~')) ++i;
      }
    } else {
      ++column;
    }
  }
  return column;
}

// Prompts and runs lines until EXIT or the end of the input; Ctrl-C at the
// prompt gives a fresh prompt.
static void interactive() {
  while (!ExitRequested) {
    // ECHO OFF typed at the prompt hides the prompt too.
    size_t column = 0;
    if (EchoOn) {
      std::string prompt = PromptText();
      OutLine("");
      OutText(prompt);
      column = promptColumn(prompt);
    }
    std::string line;
    if (!EditInputLine(line, column)) {
      if (!Interrupted()) break;
      ClearInterrupt();
      OutLine("^C");
      continue;
    }
    RunLine(line);
    ClearInterrupt();
  }
  OutLine("");
}

int main(int argc, char** argv) {
  // Options are read only before the switch: what follows is the command.
  int at = switchIndex(argc, argv);
  int code = HandleProgramOptions(argc, argv, at, "kivocmd", HelpText);
  if (code >= 0) return code;
  InstallInterruptHandler();
  KeepConsole();
  InstallDriveHooks();
  DosStart();
  // The state of the program that started this one, when it started it in
  // the directory the state names; it is handed on to no other program.
  std::string state;
  if (EnvGet("KIVOS_DOSSTATE", state) && !state.empty()) DosStateImportHere(state);
  EnvUnset("KIVOS_DOSSTATE");
  TakeStateFd();
  // COMSPEC names the command interpreter for the programs started from
  // here (%COMSPEC% /C X): this one, when the environment names none.
  std::string comspec;
  if (!EnvGet("COMSPEC", comspec) || comspec.empty()) EnvSet("COMSPEC", HostOwnProgram());
  // No command runs anywhere but in the directory it was started in.
  if (*DosStartProblem()) {
    ErrLine(std::string("Invalid directory - the working directory cannot be used: ") + DosStartProblem());
    HostExit(1);
  }

  std::string line;
  bool stay = false;
  int status = 0;
  if (commandArgument(argc, argv, at, line, stay)) {
    status = RunLine(line);
    if (stay && !ExitRequested) interactive();
    if (ExitRequested) status = ExitCode;
  } else {
    interactive();
    status = ExitRequested ? ExitCode : LastStatus;
  }
  OutFlush();
  WriteStateBack();
  // The drives mounted for this run are given up (and unmounted when no
  // other program holds them).
  DosMountReleaseAll();
  HostExit(status);
}
