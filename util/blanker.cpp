// This unit provides the screen blanker: the whole screen saved in slot 1
// and blacked out, a small framed box with the program's name, the time of
// day and "PRESS A KEY TO RETURN" moved to a random place every three
// seconds until a key is pressed, then everything put back.
// No globals of its own; start-up: InitBlanker (nothing to set).
#include "util/blanker.h"

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"
#include "util/clock.h"

// How long a box stays in one place: this many 1 ms waits, each after a key test.
static constexpr int boxWaits = 3000;

void InitBlanker() {}

// Draws the box at a random place, keeps it there for about three seconds
// (or until a key is waiting), and closes it again.
static void showBoxOnce(int width, uint8_t back, const Str& name) {
  int x = static_cast<int>(RandomBelow(55)) + 1;
  int y = static_cast<int>(RandomBelow(20)) + 1;
  OpenWindow(x, y, x + width, y + 4, 7, back, 2);
  // The span runs to x + width, the box's right border column.
  WriteCenteredIn(x + 1, x + width, y + 1, 15, back, name + " Paused");
  WriteCenteredIn(x + 1, x + width, y + 2, 15, back, TimeText());
  WriteCenteredIn(x + 1, x + width, y + 3, 15, back, Str("PRESS A KEY TO RETURN"));
  // Once a key is waiting the remaining rounds would pass without waiting.
  for (int i = 0; i < boxWaits && !BiosKeyWaiting(); ++i) DelayMs(1);
  CloseWindow();
}

void ScreenBlanker(uint8_t boxColour, const Str& name) {
  SaveScreen(1);
  uint8_t back = boxColour == 1 ? 1 : 0;
  FillRect(1, 1, 80, 25, 15, 0);
  RandomizeFromClock();
  HideCursor();
  int width = name.Length() + 7;
  if (width < 24) width = 24;
  do {
    showBoxOnce(width, back, name);
  } while (!BiosKeyWaiting());
  NormalCursor();
  // The whole key, an extended key's scan code too: left waiting, the scan
  // code would reach the main loop as a typed letter (Down as "P").
  if (BiosReadKey() == 0) (void)BiosReadKey();
  RestoreScreen(1);
  FreeScreen(1);
}
