// A libFuzzer target for the list window's bottom border, which names the
// entry under the cursor: its real host name when its short name is an
// alias, a link's target after it. The input's first byte says what the
// entry is (bit 0: a symbolic link, bit 1: a directory, else a file); the
// rest, up to a NUL, is its host name (cut at a '/', at most 255 bytes),
// and what follows the NUL a link's target. The entry is made in a listed
// directory of a temporary drive, the directory listed and the border
// drawn through the file manager's own calls. It checks that
//   - only the border's cells between its corners change, its first and
//     last stay the line, and a character kept behind a cell is never a
//     control character, a wide one lying whole on the border;
//   - the frame the presenter sends holds no control character outside its
//     own escape sequences;
//   - the text functions agree: the start VideoTextLeft gives is a start of
//     the text in whole characters no wider than asked, and VideoPutText
//     writes as many cells as VideoTextWidth counts.
// Built by scripts/fuzz.sh with clang (-fsanitize=fuzzer,address,undefined).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/fuzz/frame_check.h"
#include "platform/pc/headless.h"
#include "platform/pc/terminal.h"
#include "platform/pc/video.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"

namespace {

std::string listed;   // the host directory listed
std::string frames;   // what the presenter sends
constexpr int borderRow = 20, firstCol = 1, lastCol = 46;  // 0-based, the line between the corners

VideoCell before[VideoRows][VideoCols];
VideoText charsBefore[VideoRows][VideoCols];

[[noreturn]] void waitsForAKey() { std::abort(); }

void removeEntry(const std::string& name) {
  if (unlinkat(AT_FDCWD, (listed + "/" + name).c_str(), 0) != 0) rmdir((listed + "/" + name).c_str());
}

// The text functions on one text: the cut and the count of cells.
void checkText(const std::string& text) {
  for (int columns : {0, 1, 41, 44}) {
    std::string left = VideoTextLeft(text, columns);
    if (text.compare(0, left.size(), left) != 0 || VideoTextWidth(left) > columns) std::abort();
  }
  int width = VideoTextWidth(text);
  if (width < 0 || width > static_cast<int>(text.size()) * 2) std::abort();
  // On a scratch row wide enough for it: as many cells as counted.
  if (width <= VideoCols) {
    VideoCell row[VideoCols];
    VideoText chars[VideoCols];
    std::memcpy(row, VideoMemory[0], sizeof row);
    std::memcpy(chars, VideoChars[0], sizeof chars);
    if (VideoPutText(0, 0, VideoCols - 1, text, 0x07) != width) std::abort();
    std::memcpy(VideoMemory[0], row, sizeof row);
    std::memcpy(VideoChars[0], chars, sizeof chars);
  }
}

void checkBorder() {
  for (int r = 0; r < VideoRows; ++r)
    for (int c = 0; c < VideoCols; ++c) {
      bool border = r == borderRow && c >= firstCol && c <= lastCol;
      if (!border && (std::memcmp(&VideoMemory[r][c], &before[r][c], sizeof(VideoCell)) != 0 ||
                      std::memcmp(&VideoChars[r][c], &charsBefore[r][c], sizeof(VideoText)) != 0))
        std::abort();
    }
  if (VideoMemory[borderRow][firstCol].ch != 0xC4 || VideoMemory[borderRow][lastCol].ch != 0xC4) std::abort();
  for (int c = firstCol; c <= lastCol; ++c) {
    const VideoText* t = VideoCharsAt(borderRow, c);
    if (!t) continue;
    for (int i = 0; i < VideoMaxChars && t->chars[i]; ++i)
      if (fuzzframe::ControlChar(t->chars[i])) std::abort();
    if (t->width == 1) continue;
    int other = t->width == 2 ? c + 1 : c - 1;
    if (t->width > 2 || other <= firstCol || other >= lastCol) std::abort();
  }
  frames.clear();
  PresentScreen();
  fuzzframe::CheckFrame(frames);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kivos-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  std::string root = tmpl;
  listed = root + "/listed";
  mkdir(listed.c_str(), 0755);
  setenv("KIVOS_DRIVES", ("C=" + root).c_str(), 1);
  if (chdir(listed.c_str()) != 0) std::abort();
  std::setlocale(LC_ALL, "C.UTF-8");
  static char name[] = "kivos";
  static char* argv[] = {name, nullptr};
  PlatformStart(PlatformMode::Headless, 1, argv);
  HeadlessOnStarve(waitsForAKey);
  RunModuleStartup();
  SourceDir = CurrentDirectory();
  DestDir = SourceDir;
  if (!PresenterAttachSink("xterm-256color", 80, 25, &frames)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = in.find('\0');
  std::string name = in.substr(0, std::min(nul, in.find('/'))).substr(0, 255);
  std::string target = nul == std::string::npos ? std::string() : in.substr(nul + 1, 4095);
  target = target.substr(0, target.find('\0'));
  if (name.empty() || name == "." || name == "..") return 0;
  bool link = data[0] & 1;
  if (link && target.empty()) target = name;

  bool made = link ? symlink(target.c_str(), (listed + "/" + name).c_str()) == 0
                   : (data[0] & 2) ? mkdir((listed + "/" + name).c_str(), 0755) == 0
                                   : close(open((listed + "/" + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644)) == 0;
  if (!made) std::abort();
  checkText(name);
  checkText(name + " -> " + target);
  LoadDirectory();
  int slot = 0;
  for (int i = 1; i <= EntryCount; ++i)
    if (EntryIds[i].name == name) slot = i;
  if (slot == 0) std::abort();
  PlaceCursorOn(slot);
  std::memcpy(before, VideoMemory, sizeof before);
  std::memcpy(charsBefore, VideoChars, sizeof charsBefore);
  DrawHostNameBorder();
  checkBorder();
  removeEntry(name);
  return 0;
}
