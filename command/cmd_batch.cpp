// This file contains kivocmd's commands of batch control: ECHO, REM, PAUSE,
// SHIFT and EXIT (GOTO, IF, FOR and CALL, which walk the batch stack, are in
// batch.cpp). Globals: none. No start-up step.
#include <cstdlib>

#include "command/internal.h"

int CmdEcho(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    OutLine(EchoOn ? "ECHO is on" : "ECHO is off");
    return 0;
  }
  if (Upper(t) == "ON" || Upper(t) == "OFF") {
    EchoOn = Upper(t) == "ON";
    return 0;
  }
  // The first character after ECHO separates it from the text ("ECHO." is
  // an empty line); trailing blanks are dropped.
  std::string text = rest.substr(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  OutLine(text);
  return 0;
}

int CmdRem(const std::string&) { return 0; }

int CmdExit(const std::string& rest) {
  std::string t = Trim(rest);
  ExitRequested = true;
  ExitCode = t.empty() ? 0 : std::atoi(t.c_str());
  return ExitCode;
}

// PAUSE goes on at any key; Ctrl-C is left to the batch file's question.
int CmdPause(const std::string&) {
  OutText("Press any key to continue . . .");
  char key;
  ReadKey(key);
  OutLine("");
  return 0;
}

int CmdShift(const std::string&) {
  BatchShift();
  return 0;
}
