// kivos_screendump: the file manager's own screen, headless, for the
// picture in README.md. It builds a small project directory (fixed names,
// sizes and dates), starts the real program in it with the real start-up
// steps, plays the keys given as the first argument (names as the test
// fixture reads them), and prints the screen as the golden screen tests
// keep it: "# text", 25 rows of UTF-8, "# attributes", 25 rows of two hex
// digits a cell. scripts/screenshot.py turns this into an SVG and a text.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/pc/clock.h"
#include "platform/pc/headless.h"
#include "shell/filelist.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"

namespace {

struct File {
  const char* name;  // below the root; a name ending in '/' is a directory
  size_t size;
  int year, month, day, hour, minute;
};

// C:\PROJECT, where the program starts. Directories come last, so that their
// own times are set after every entry inside them is made.
const File Files[] = {
    {"project/CMakeLists.txt", 1893, 2024, 11, 2, 9, 41},
    {"project/README.md", 14250, 2024, 11, 3, 18, 5},
    {"project/Makefile", 612, 2024, 10, 28, 14, 12},
    {"project/notes.txt", 2048, 2024, 9, 30, 8, 0},
    {"project/setup.sh", 734, 2024, 10, 1, 11, 30},
    {"project/LETTER.DOC", 31744, 1994, 6, 21, 10, 15},
    {"project/budget 2024.xlsx", 48311, 2024, 8, 19, 16, 45},
    {"project/photo.jpg", 1843200, 2024, 7, 4, 12, 0},
    {"project/.gitignore", 58, 2024, 10, 1, 11, 29},
    {"project/src/", 0, 2024, 11, 3, 17, 50},
    {"project/docs/", 0, 2024, 11, 1, 10, 20},
    {"project/", 0, 2024, 11, 3, 18, 6},
};

bool makeFixture(TempDir& root) {
  for (const File& f : Files) {
    std::string name = f.name;
    std::string path = name.back() == '/' ? root.Make(name.substr(0, name.size() - 1))
                                          : root.Write(name, std::string(f.size, 'k'));
    if (!shelltest::SetTime(path, f.year, f.month, f.day, f.hour, f.minute)) return false;
  }
  chmod((root.path + "/project/setup.sh").c_str(), 0755);
  return true;
}

void printDump() {
  std::string out = "# text\n" + HeadlessScreenText() + "\n# attributes\n";
  for (int r = 1; r <= 25; ++r) {
    for (uint8_t a : HeadlessRowAttrs(r)) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", a);
      out += hex;
    }
    out += "\n";
  }
  std::fputs(out.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string keys = argc > 1 ? argv[1] : "";
  StartHeadless(argc > 2 ? std::vector<std::string>{argv[2]} : std::vector<std::string>{});
  // The clock a little after the newest file; the date row is read once at
  // start-up, the time row then follows the virtual clock.
  HeadlessSetClock(2024, 11, 4, 10, 30, 0);
  TempDir root;
  if (!makeFixture(root)) {
    std::fprintf(stderr, "kivos_screendump: cannot date the fixture files\n");
    return 1;
  }
  shelltest::StartIn(root, root.path + "/project");
  // Free space is the host disk's: pin it, so the picture is the same on
  // every machine (a full redraw shows these figures again).
  SourceFree = 1073741824;
  DestFree = 1073741824;
  PushKeys(keys);
  if (!shelltest::RunUntilIdle()) {
    std::fprintf(stderr, "kivos_screendump: the keys ended the program\n");
    return 1;
  }
  printDump();
  return 0;
}
