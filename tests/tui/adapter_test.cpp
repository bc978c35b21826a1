// Display adapter detection: every display code's description, what counts
// as a colour display, and the answer of the headless display.
#include "tui/adapter.h"

#include <gtest/gtest.h>

#include "platform/pc/headless.h"
#include "tests/support/fixture.h"

// Checks display detection from two sides: DescribeDisplayCode is called directly with every
// possible code byte, and AdapterDescription and IsColorAdapter are asked while the headless
// display is switched between colour and monochrome.
TEST(Adapter, EveryDisplayCodeHasItsDescription) {
  struct Known {
    uint8_t code;
    const char* text;
    bool color;
  } known[] = {
      {0, "No Display", false},
      {1, "Monochrome with Mono Monitor", false},
      {2, "CGA Adapter with Color Monitor", true},
      {4, "EGA Adapter with Color Monitor", true},
      {5, "EGA Adapter with Mono Monitor", false},
      {6, "PGS Adapter with Color Monitor", true},
      {7, "VGA Adapter with Analog Mono Monitor", false},
      {8, "VGA Adapter with Analog Color Monitor", true},
      {11, "MCGA Adapter with Analog Mono Monitor", false},
      {12, "MCGA Adapter with Analog Color Monitor", true},
  };
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 0; code < 256; ++code) {
    const char* want = "Unknown Monitor Type";  // 3, 9, 10 (digital colour VGA), 13..255
    for (const Known& k : known)
      if (k.code == code) want = k.text;
    Str text;
    DescribeDisplayCode(true, static_cast<uint8_t>(code), text);
    EXPECT_EQ(text.Std(), want) << "code " << code;
  }
  // A BIOS without the query.
  Str text;
  // Code 8 has a description of its own, so only the false flag can lead to the unknown text.
  DescribeDisplayCode(false, 8, text);
  EXPECT_EQ(text.Std(), "Unknown Monitor Type");
}

class AdapterDisplay : public KivoTest {
 protected:
  // The test ends on a monochrome display, and the setting is not tied to the fixture object, so
  // colour is put back for whatever runs next.
  void TearDown() override { HeadlessSetDisplay(true); }
};

TEST_F(AdapterDisplay, ColourExactlyOnAColourMonitor) {
  Str text;
  HeadlessSetDisplay(true);
  AdapterDescription(text);
  EXPECT_EQ(text.Std(), "VGA Adapter with Analog Color Monitor");
  EXPECT_TRUE(IsColorAdapter());

  HeadlessSetDisplay(false);
  AdapterDescription(text);
  EXPECT_EQ(text.Std(), "VGA Adapter with Analog Mono Monitor");
  EXPECT_FALSE(IsColorAdapter());  // asked again, not cached
}
