// Placeholder until this unit is written.
#include "platform/keyboard.h"
uint8_t BiosReadKey() { return 27; }
bool BiosKeyWaiting() { return true; }
void DecodeTerminalBytes(std::string&, bool, std::vector<BiosKey>&) {}
