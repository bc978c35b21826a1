// The whole start-up screen of the file manager in a fixture directory, as a
// user sees it while the program waits for the first key, compared cell by
// cell (characters and attributes) with the screens kept in
// tests/shell/golden/. KIVOS_UPDATE_GOLDEN=1 writes the screens anew.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/speaker.h"
#include "platform/pc/terminal.h"
#include "shell/filelist.h"
#include "shell/mainloop.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"

namespace {

// C:\ holds WORK, the directory the program starts in.
void makeFixture(TempDir& root) {
  struct File {
    const char* name;
    size_t size;
    int year, month, day, hour, minute;
  };
  const File files[] = {
      {"work/readme", 1234, 1991, 11, 30, 17, 45},     {"work/command.com", 54645, 1994, 5, 31, 6, 22},
      {"work/kivos.exe", 1234567, 1992, 3, 5, 9, 7},   {"work/notes.txt", 0, 2023, 7, 14, 12, 0},
      {"work/autoexec.bat", 77, 1993, 1, 1, 0, 1},     {"work/.profile", 312, 2010, 10, 10, 10, 10},
  };
  for (const File& f : files) {
    std::string path = root.Write(f.name, std::string(f.size, 'k'));
    ASSERT_TRUE(shelltest::SetTime(path, f.year, f.month, f.day, f.hour, f.minute));
  }
  chmod((root.path + "/work/command.com").c_str(), 0444);
  root.Make("work/games");
  root.Make("work/old.bak");
  ASSERT_TRUE(shelltest::SetTime(root.path + "/work/games", 1995, 8, 24, 14, 30));
  ASSERT_TRUE(shelltest::SetTime(root.path + "/work/old.bak", 1990, 2, 28, 8, 15));
  // Last, as every entry made in it changes it: the parent line shows this stamp.
  ASSERT_TRUE(shelltest::SetTime(root.path + "/work", 1992, 1, 15, 11, 11));
}

std::string hex(uint8_t b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", b);
  return s;
}

// The screen as text rows, then one row of attributes (two hex digits a cell) per screen row.
std::string screenDump() {
  std::string out = "# text\n" + HeadlessScreenText() + "\n# attributes\n";
  for (int r = 1; r <= 25; ++r) {
    for (uint8_t a : HeadlessRowAttrs(r)) out += hex(a);
    out += "\n";
  }
  return out;
}

void compareWithGolden(const std::string& name, const std::vector<std::string>& params) {
  StartHeadless(params);
  TempDir root;
  makeFixture(root);
  shelltest::StartIn(root, root.path + "/work");
  // Free space is the host disk's: pin it so that the screen is the same on every machine.
  SourceFree = 123456789;
  DestFree = 123456789;
  ASSERT_TRUE(shelltest::RunUntilIdle());

  std::string actual = screenDump();
  std::string path = std::string(KIVOS_SOURCE_DIR) + "/tests/shell/golden/" + name;
  if (std::getenv("KIVOS_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << path << " (KIVOS_UPDATE_GOLDEN=1 writes it)";
  std::stringstream expected;
  expected << in.rdbuf();
  // Compare line by line so that a failure names the row.
  std::istringstream want(expected.str()), got(actual);
  std::string w, g;
  int line = 0;
  while (std::getline(want, w)) {
    ++line;
    ASSERT_TRUE(std::getline(got, g)) << name << ": screen ends early at line " << line;
    EXPECT_EQ(g, w) << name << ": line " << line << " (rows 2-26 text, 28-52 attributes)";
  }
  EXPECT_FALSE(std::getline(got, g)) << name << ": more lines than expected";
}

TEST(GoldenScreenTest, StartUpScreenInColour) { compareWithGolden("startup_colour.txt", {}); }

TEST(GoldenScreenTest, StartUpScreenWithMonochromeSwitch) { compareWithGolden("startup_mono.txt", {"/M"}); }

}  // namespace
