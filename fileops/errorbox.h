// This unit provides the error box and its six messages, and the two-tone
// alert beep. Globals: ErrorMessages, ErrorBoxFore, ErrorBoxBack.
// Start-up: InitErrorBox.
#pragma once

#include <cstdint>

#include "util/pstr.h"

extern const char* const ErrorMessages[7];  // 1..6
// Message 6, "Access denied": a directory that can be entered but not read,
// or a file whose deletion was refused. (1..5 are the copy results.)
enum : uint8_t { DirectoryUnreadable = 6, AccessDenied = 6 };
extern uint16_t ErrorBoxFore;
extern uint16_t ErrorBoxBack;

void InitErrorBox();
void AlertBeep();
void ShowErrorBox(uint8_t n);
