// This file contains kivocmd's start-up and its two ways of running: with
// /C it runs the one command line after it and ends with that command's exit
// status; without, it prompts with the current directory until EXIT or the
// end of the input. Globals: none of its own. Start-up: the DOS services,
// then the state handed in by the program that started it.
#include "command/kivocmd.h"
#include "platform/dos/dos.h"

// The command line after "/C" (or "/K" for a run that goes on prompting):
// the rest of the arguments joined by blanks, so `kivocmd /C DIR /W` and
// `kivocmd "/C" "DIR /W"` run the same line. False when there is no switch.
static bool commandArgument(int argc, char** argv, std::string& line, bool& stay) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    char letter = a.size() >= 2 && a[0] == '/' ? static_cast<char>(a[1] & ~0x20) : 0;
    if (letter != 'C' && letter != 'K') continue;
    stay = letter == 'K';
    line = a.substr(2);
    for (int j = i + 1; j < argc; ++j) {
      if (!line.empty()) line += ' ';
      line += argv[j];
    }
    line = FromHost(line);
    return true;
  }
  return false;
}

// Prompts and runs lines until EXIT or the end of the input; Ctrl-C at the
// prompt gives a fresh prompt.
static void interactive() {
  while (!ExitRequested) {
    // ECHO OFF typed at the prompt hides the prompt too.
    if (EchoOn) {
      OutLine("");
      OutText(PromptText());
    }
    std::string line;
    if (!EditInputLine(line)) {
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
  InstallInterruptHandler();
  KeepConsole();
  DosStart();
  std::string state;
  if (EnvGet("KIVOS_DOSSTATE", state) && !state.empty()) DosStateImport(state);
  TakeStateFd();

  std::string line;
  bool stay = false;
  int status = 0;
  if (commandArgument(argc, argv, line, stay)) {
    status = RunLine(line);
    if (stay && !ExitRequested) interactive();
    if (ExitRequested) status = ExitCode;
  } else {
    interactive();
    status = ExitRequested ? ExitCode : LastStatus;
  }
  OutFlush();
  WriteStateBack();
  HostExit(status);
}
