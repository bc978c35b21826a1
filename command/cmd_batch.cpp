// This file contains kivocmd's commands of batch control: ECHO, REM, PAUSE,
// SHIFT, EXIT and CHOICE (GOTO, IF, FOR and CALL, which walk the batch
// stack, are in batch.cpp). Globals: none. No start-up step.
#include <algorithm>
#include <chrono>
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
  // an empty line); trailing blanks stay, as on DOS.
  OutLine(rest.substr(1));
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

// ---- CHOICE ---------------------------------------------------------------------

// What CHOICE was asked: its keys, whether they are told apart by case, the
// prompt, and the key taken after the time out (0: none).
struct ChoiceAsk {
  std::string keys = "YN";
  bool caseSensitive = false, bare = false;
  char timeoutKey = 0;
  int timeoutSeconds = 0;
  std::string text;
};

// The status of CHOICE when what it was given is wrong.
constexpr int ChoiceError = 255;

// One switch of CHOICE ("C:YN", "N", "T:Y,5"), in the case it was typed;
// false after the message for one that is wrong.
static bool choiceSwitch(const std::string& s, ChoiceAsk& ask) {
  char letter = static_cast<char>(s.empty() ? 0 : s[0] & ~0x20);
  std::string value = s.size() > 1 && s[1] == ':' ? s.substr(2) : s.substr(s.empty() ? 0 : 1);
  switch (letter) {
    case 'C':
      if (value.empty()) {
        ErrLine("Invalid choice switch syntax. Expected form: /C[:]choices");
        return false;
      }
      ask.keys = value;
      return true;
    case 'N':
    case 'S':
      if (s.size() != 1) break;
      (letter == 'N' ? ask.bare : ask.caseSensitive) = true;
      return true;
    case 'T': {
      bool digits = value.size() >= 3 && value.size() <= 4 && value[1] == ',' &&
                    value.find_first_not_of("0123456789", 2) == std::string::npos;
      if (!digits) {
        ErrLine("Incorrect timeout syntax.  Expected form Tc,nn or T:c,nn");
        return false;
      }
      ask.timeoutKey = value[0];
      ask.timeoutSeconds = std::atoi(value.c_str() + 2);
      return true;
    }
    default: break;
  }
  ErrLine("Invalid switch - /" + s);
  return false;
}

// The position (1-based) of key among the keys; 0 when it is none of them.
static int choiceOf(const ChoiceAsk& ask, char key) {
  for (size_t i = 0; i < ask.keys.size(); ++i) {
    char k = ask.keys[i];
    if (k == key || (!ask.caseSensitive && Upper(std::string(1, k)) == Upper(std::string(1, key))))
      return static_cast<int>(i + 1);
  }
  return 0;
}

// Waits for one of the keys, from a terminal key by key or from whatever
// standard input is (piped keys): its position, the time out's key when the
// time runs out or the input ends, 0 on Ctrl-C or at the end of the input
// without a time out. Other keys ring the bell.
static int awaitChoice(const ChoiceAsk& ask) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(ask.timeoutSeconds);
  bool raw = HostRawInput(true);
  int picked = 0;
  for (;;) {
    int wait = -1;
    if (ask.timeoutKey) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::max<long long>(left, 0));
    }
    int c = HostReadByte(wait);
    if (c == -1 || (c == -2 && !Interrupted() && ask.timeoutKey)) {
      picked = choiceOf(ask, ask.timeoutKey);
      break;
    }
    if (c < 0 || c == 3) break;
    if (c == 0x1b) {
      // The rest of a key's sequence (an arrow sends three bytes) goes too.
      while (HostReadByte(30) >= 0) {
      }
    }
    picked = choiceOf(ask, static_cast<char>(c));
    if (picked) break;
    OutRaw("\a");
  }
  if (raw) HostRawInput(false);
  OutLine(picked ? std::string(1, ask.keys[static_cast<size_t>(picked - 1)]) : "");
  return picked;
}

static int choiceTool(const std::string& rest) {
  ChoiceAsk ask;
  size_t at = SkipBlanks(rest);
  // The switches come first; the prompt is the rest of the line.
  while (at != std::string::npos && rest[at] == '/') {
    size_t end = FindBlank(rest, at);
    std::string word = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (size_t k = 0; k < word.size();) {
      size_t next = word.find('/', k + 1);
      std::string s = word.substr(k + 1, next == std::string::npos ? std::string::npos : next - k - 1);
      if (!choiceSwitch(s, ask)) return ChoiceError;
      k = next == std::string::npos ? word.size() : next;
    }
    at = end == std::string::npos ? end : SkipBlanks(rest, end);
  }
  ask.text = at == std::string::npos ? "" : Trim(rest.substr(at));
  if (ask.text.size() >= 2 && ask.text.front() == '"' && ask.text.back() == '"')
    ask.text = ask.text.substr(1, ask.text.size() - 2);
  if (!ask.caseSensitive) ask.keys = Upper(ask.keys);
  if (ask.timeoutKey && !choiceOf(ask, ask.timeoutKey)) {
    ErrLine("Timeout default not in specified (or default) choices.");
    return ChoiceError;
  }
  std::string prompt = ask.text;
  if (!ask.bare) {
    if (!prompt.empty()) prompt += ' ';
    prompt += '[';
    for (size_t i = 0; i < ask.keys.size(); ++i) prompt += (i ? "," : "") + std::string(1, ask.keys[i]);
    prompt += "]?";
  }
  OutText(prompt);
  return awaitChoice(ask);
}

int CmdChoice(const std::string& given) {
  std::string rest = given;
  int status = 0;
  if (RunInPlaceOfTool("CHOICE", rest, status)) return status;
  return ProgramExit(choiceTool(rest));
}
