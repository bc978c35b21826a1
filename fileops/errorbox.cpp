// This unit provides the error box that reports a failed copy or an
// unreadable directory, its table of six messages, and the two-tone alert beep.
// Globals: ErrorMessages, ErrorBoxFore, ErrorBoxBack. Start-up: InitErrorBox.
#include "fileops/errorbox.h"

#include "platform/pc/clock.h"
#include "platform/pc/speaker.h"
#include "tui/adapter.h"
#include "tui/windows.h"

const char* const ErrorMessages[7] = {
    "",
    "Source and Target the same",
    "Error Opening Source File",
    "Error Closing Destination File",
    "Unrecoverable Error during Copy",
    "File exists at Destination",
    "Access denied",
};

uint16_t ErrorBoxFore;
uint16_t ErrorBoxBack;

// Chooses the box colours once. White on red on a colour display; on a
// monochrome one black on light grey, the reverse video every mono display
// shows clearly apart from the normal text around it.
void InitErrorBox() {
  if (IsColorAdapter()) {
    ErrorBoxFore = 15;
    ErrorBoxBack = 4;
  } else {
    ErrorBoxFore = 0;
    ErrorBoxBack = 7;
  }
}

// 800 Hz for 150 ms, then 600 Hz for 100 ms; the speaker is silent afterwards.
void AlertBeep() {
  SpeakerTone(800);
  DelayMs(150);
  SpeakerTone(600);
  DelayMs(100);
  SpeakerOff();
}

// Beeps, shows "Error Detected - " + message n on row 18 with the key line on
// its bottom edge, waits for one key (discarded) and restores the screen.
// Numbers outside 1..6 show nothing.
void ShowErrorBox(uint8_t n) {
  if (n < 1 || n > 6) return;
  AlertBeep();
  Str text = Str("Error Detected - ") + ErrorMessages[n];
  ShowNotice(18, ErrorBoxFore, ErrorBoxBack, 6, text);
}
