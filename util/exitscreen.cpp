// This file contains the exit screen: the farewell lines written through the
// console at the top of the wiped screen, greeting, request and the project's
// address. No globals, no start-up step.
#include "util/exitscreen.h"

#include "platform/pc/console.h"

// Where to report the project's faults: README.md says how, in its section
// "Reporting problems" (the project names no tracker of its own); each line
// keeps the indent of 18 spaces.
static const char* const AddressLines[3] = {
    "                  The Kivo's project",
    "                  Report faults as README.md says in its",
    "                  section \"Reporting problems\"",
};

void ExitScreen(int row, uint8_t greetingFore, uint8_t textFore, uint8_t addressFore, uint8_t background,
                const Str& productText) {
  ConsoleSetFore(greetingFore);
  ConsoleSetBack(background);
  ConsoleGotoXY(1, row);
  if (!productText.Empty()) {
    ConsoleWriteLn("   Thank You For Using " + productText);
    ConsoleWriteLn("");
  } else {
    ConsoleWriteLn("");
  }
  ConsoleSetFore(textFore);
  ConsoleSetBack(background);
  ConsoleWriteLn("   If You Find This Program Useful, Please Consider a Small Donation,");
  ConsoleWriteLn("   Or If You Have Any Bug Reports, Write To:");
  ConsoleSetFore(addressFore);
  ConsoleWriteLn("");
  for (const char* line : AddressLines) ConsoleWriteLn(line);
}
