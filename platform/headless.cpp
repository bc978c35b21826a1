// Placeholder until this unit is written.
#include "platform/headless.h"
void HeadlessPushKey(uint8_t, uint8_t) {}
void HeadlessPushTerminalBytes(const std::string&) {}
size_t HeadlessKeysLeft() { return 0; }
void HeadlessClearKeys() {}
void HeadlessOnStarve(void (*)()) {}
std::string HeadlessScreenText() { return ""; }
std::string HeadlessRowText(int) { return ""; }
std::vector<uint8_t> HeadlessRowAttrs(int) { return std::vector<uint8_t>(80); }
void HeadlessSetDisplay(bool) {}
