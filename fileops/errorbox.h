// This unit provides the error box and its five messages, and the two-tone
// alert beep. Globals: ErrorMessages, ErrorBoxFore, ErrorBoxBack.
// Start-up: InitErrorBox.
#pragma once

#include <cstdint>

#include "util/pstr.h"

extern const char* const ErrorMessages[6];  // 1..5
extern uint16_t ErrorBoxFore;
extern uint16_t ErrorBoxBack;

void InitErrorBox();
void AlertBeep();
void ShowErrorBox(uint8_t n);
