// This unit provides the file manager's boxes for drives a mount engine
// serves: DOS's critical-error question ("Not ready reading drive E",
// "Abort, Retry, Fail?"), the password question with hidden input, and the
// report of a drive that could not be mounted; and the wait hook that keeps
// the clock rows going while a call waits. Globals: none. Start-up:
// InstallDriveBoxes.
#include "shell/drivebox.h"

#include <algorithm>
#include <string>

#include "fileops/errorbox.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_mounts.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/terminal.h"
#include "shell/mainloop.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

// The longest line of a box: with a blank on either side it fills the
// widest box, columns 1 to 79. A longer one is cut, ending in "...".
static constexpr int BoxTextMax = 75;

static Str fitted(const Str& text) {
  return text.Length() <= BoxTextMax ? text : text.Sub(1, BoxTextMax - 3) + "...";
}

// A box of two centred lines on rows 10 to 13, in the error box's colours,
// never wider than the screen.
static void openTwoLineBox(const Str& firstText, const Str& secondText) {
  Str first = fitted(firstText), second = fitted(secondText);
  int h = std::min(std::max(first.Length(), second.Length()) / 2 + 2, 37);
  OpenWindow(38 - h, 10, 42 + h, 13, ErrorBoxFore, ErrorBoxBack, 6);
  WriteCentered(11, ErrorBoxFore, ErrorBoxBack, first);
  WriteCentered(12, ErrorBoxFore, ErrorBoxBack, second);
}

// The next key, the clock rows going on while none comes.
static uint8_t keyWithClock() {
  while (!BiosKeyWaiting()) DrawClockRows();
  return ReadKeyCode();
}

// The answers by key; Esc is Abort, as Ctrl-Break would be on DOS.
static const struct {
  uint8_t key;
  DosCriticalAnswer answer;
} answers[] = {
    {'A', CriticalAbort}, {'a', CriticalAbort}, {KeyEsc, CriticalAbort}, {'R', CriticalRetry},
    {'r', CriticalRetry}, {'F', CriticalFail},  {'f', CriticalFail},
};

static DosCriticalAnswer askCritical(uint8_t drive, uint16_t error, bool writing) {
  Str what = error == DosErrWriteProtect ? "Write protect error" : "Not ready";
  what += writing ? " writing drive " : " reading drive ";
  what += Str::Char(static_cast<uint8_t>('A' + drive));
  AlertBeep();
  openTwoLineBox(what, "Abort, Retry, Fail?");
  for (;;) {
    uint8_t key = keyWithClock();
    for (const auto& a : answers)
      if (a.key == key) {
        CloseWindow();
        return a.answer;
      }
  }
}

// Hidden input: one '*' a character typed, Backspace takes one back, Enter
// gives the password, Esc declines. At most 256 characters.
static bool askPassword(const std::string& target, std::string& password) {
  password.clear();
  Str shown(target.size() > 60 ? target.substr(0, 57) + "..." : target);
  openTwoLineBox(Str("Password for ") + shown, Str(""));
  bool given = false;
  for (;;) {
    WriteCentered(12, ErrorBoxFore, ErrorBoxBack, Str(std::string(std::min<size_t>(password.size(), 40), '*')) + " ");
    uint8_t key = keyWithClock();
    if (key == KeyEnter) {
      given = true;
      break;
    }
    if (key == KeyEsc) break;
    if (key == 8) {
      if (!password.empty()) password.pop_back();
      WriteCentered(12, ErrorBoxFore, ErrorBoxBack, Str(std::string(42, ' ')));
    } else if (key >= 0x20 && key < 0x7F && password.size() < 256) {
      password.push_back(static_cast<char>(key));
    }
  }
  CloseWindow();
  if (!given) std::fill(password.begin(), password.end(), '\0');
  return given;
}

// Every 50 ms of a wait, and right after the question: the clock rows, and
// the screen shown with what changed.
static void serveWhileWaiting() {
  DrawClockRows();
  PresentScreen();
}

void InstallDriveBoxes() {
  DosSetCriticalHook(askCritical);
  DosSetPasswordHook(askPassword);
  DosSetWaitHook(serveWhileWaiting);
}

void ReportDriveProblem() {
  std::string why = DosTakeDriveProblem();
  if (why.empty()) return;
  AlertBeep();
  openTwoLineBox(Str(DosInvalidDriveText), Str(why));
  keyWithClock();
  CloseWindow();
}
