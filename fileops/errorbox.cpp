// Placeholder until this unit is written.
#include "fileops/errorbox.h"
const char* const ErrorMessages[6] = {"", "", "", "", "", ""};
uint16_t ErrorBoxFore = 15;
uint16_t ErrorBoxBack = 0;
void InitErrorBox() {}
void AlertBeep() {}
void ShowErrorBox(uint8_t) {}
