// The headless test fixture: starts the platform without a terminal, runs
// the program's start-up steps in their real order, and offers helpers to
// push keys by name, read the screen back as text and attributes, read the
// tone log, and map temporary directories as drives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/pc/video.h"

// Platform in headless mode (fresh screen, empty key script, virtual clock
// at 1992-03-05 09:07:00, empty tone log) with the program parameters params
// on a colour or monochrome display, then every module's start-up step in the
// program's order. Does not run the main program's own start-up.
void StartHeadless(const std::vector<std::string>& params = {}, bool colourDisplay = true);

// Keys by name, separated by spaces: "Enter", "Esc", "Space", "Tab",
// "Backspace", "F1".."F12", "Shift-F1", "Ctrl-F1", "Alt-F1", "Up", "Down",
// "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "Shift-Tab",
// "Alt-A".."Alt-Z", "Alt-1".."Alt-0", "Ctrl-Left", ...; any other word is
// typed character by character.
void PushKeys(const std::string& names);
// Types the text exactly, one key per character (code page 437 bytes).
void TypeText(const std::string& text);
// The BIOS key (character, scan code) of a key name; false when unknown.
bool KeyByName(const std::string& name, uint8_t& ch, uint8_t& scan);

std::string ScreenText();             // 25 lines of UTF-8
std::string RowText(int row);         // 1-based, UTF-8
uint8_t CharAt(int col, int row);     // 1-based, code page 437
uint8_t AttrAt(int col, int row);
// The code page 437 bytes of columns from..to of a row.
std::string RowBytes(int row, int from = 1, int to = 80);

// The whole screen and the cursor, to show that something put them back.
struct ScreenShot {
  VideoCell cells[VideoRows][VideoCols];
  uint8_t col, row, start, end;
  // The code page 437 bytes of columns from..to of a row (1-based), as RowBytes.
  std::string RowBytes(int row, int from, int to) const;
};
ScreenShot TakeScreenShot();
bool SameScreen(const ScreenShot& a, const ScreenShot& b);

// A temporary directory tree removed at the end of the test.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string Make(const std::string& rel);                           // a directory
  std::string Write(const std::string& rel, const std::string& data);  // a file
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;
};

// A local date and time (month 1-12) as the host's seconds since 1970,
// daylight saving time as the time zone has it on that day.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second = 0);

// Maps drives ("C=/tmp/a,D=/tmp/b") and makes hostDir the working directory,
// then restarts the DOS services so the current drive follows it.
void MapDrives(const std::string& map, const std::string& hostDir);

class KivoTest : public ::testing::Test {
 protected:
  void SetUp() override { StartHeadless(); }
};
