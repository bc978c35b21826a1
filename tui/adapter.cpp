// This file contains display adapter detection (see adapter.h): the
// display combination code turned into its description. No globals, no
// start-up step; every call asks the BIOS again.
#include "tui/adapter.h"

#include "platform/pc/video.h"

struct AdapterName {
  uint8_t code;
  const char* text;
};

// Active display codes of the BIOS display combination query (HelpPC, INT 10h
// function 1Ah); codes not listed are unknown.
static const AdapterName adapterNames[] = {
    {0, "No Display"},
    {1, "Monochrome with Mono Monitor"},
    {2, "CGA Adapter with Color Monitor"},
    {4, "EGA Adapter with Color Monitor"},
    {5, "EGA Adapter with Mono Monitor"},
    {6, "PGS Adapter with Color Monitor"},
    {7, "VGA Adapter with Analog Mono Monitor"},
    {8, "VGA Adapter with Analog Color Monitor"},
    {11, "MCGA Adapter with Analog Mono Monitor"},
    {12, "MCGA Adapter with Analog Color Monitor"},
};

void DescribeDisplayCode(bool answered, uint8_t code, Str& text) {
  text = "Unknown Monitor Type";
  if (!answered) return;
  for (const AdapterName& a : adapterNames)
    if (a.code == code) text = a.text;
}

void AdapterDescription(Str& text) {
  uint8_t code = 0;
  bool answered = BiosDisplayCombination(code);
  DescribeDisplayCode(answered, code, text);
}

bool IsColorAdapter() {
  Str text;
  AdapterDescription(text);
  return text.Find("Color") != 0;
}
