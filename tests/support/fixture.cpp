// The headless test fixture (see fixture.h).
#include "tests/support/fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos/dos.h"
#include "platform/pc/clock.h"
#include "platform/pc/headless.h"
#include "platform/pc/speaker.h"
#include "platform/pc/terminal.h"
#include "platform/pc/video.h"
#include "shell/mainloop.h"
#include "tui/keys.h"

namespace fs = std::filesystem;

// Drives the program under test with no terminal. Start-up switches the platform to headless mode
// and sets the display, clock and tone log before RunModuleStartup, so the modules start with them
// in place. The key helpers turn words into character and scan code pairs for the scripted
// keyboard, and the screen helpers read the result back from video memory. TempDir builds host
// directories, and MapDrives points the DOS services at such directories.
void StartHeadless(const std::vector<std::string>& params, bool colourDisplay) {
  std::vector<std::string> args = params;
  args.insert(args.begin(), "kivos");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and stay
  // unchanged while argv is in use.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  PlatformStart(PlatformMode::Headless, static_cast<int>(args.size()), argv.data());
  HeadlessSetDisplay(colourDisplay);
  HeadlessSetClock(1992, 3, 5, 9, 7, 0);
  ClearToneLog();
  RunModuleStartup();
}

struct NamedKey {
  const char* name;
  uint8_t ch;
  uint8_t scan;
};

// BIOS keys of a PC keyboard (character, scan code).
static const NamedKey namedKeys[] = {
    {"Enter", 13, 0x1C}, {"Esc", 27, 0x01},      {"Space", 32, 0x39},      {"Tab", 9, 0x0F},
    {"Backspace", 8, 0x0E}, {"Shift-Tab", 0, 0x0F}, {"Up", 0, 0x48},       {"Down", 0, 0x50},
    {"Left", 0, 0x4B},   {"Right", 0, 0x4D},     {"Home", 0, 0x47},        {"End", 0, 0x4F},
    {"PgUp", 0, 0x49},   {"PgDn", 0, 0x51},      {"Ins", 0, 0x52},         {"Del", 0, 0x53},
    {"Ctrl-Left", 0, 0x73}, {"Ctrl-Right", 0, 0x74}, {"Ctrl-End", 0, 0x75}, {"Ctrl-PgDn", 0, 0x76},
    {"Ctrl-Home", 0, 0x77}, {"Ctrl-PgUp", 0, 0x84}, {"F11", 0, 0x85},      {"F12", 0, 0x86},
    {"Alt-9", 0, 0x80},  {"Alt-0", 0, 0x81},     {"Alt--", 0, 0x82},       {"Alt-=", 0, 0x83},
};

// Tries the table first, then the function keys, then Alt with a letter or with 1 to 8. ch and
// scan are written only on success, so they mean nothing after false.
bool KeyByName(const std::string& name, uint8_t& ch, uint8_t& scan) {
  for (const NamedKey& k : namedKeys)
    if (name == k.name) {
      ch = k.ch;
      scan = k.scan;
      return true;
    }
  // F1..F10 and their Shift, Ctrl and Alt forms.
  auto fkey = [&](const std::string& prefix, int base) {
    if (name.rfind(prefix + "F", 0) != 0) return false;
    std::string num = name.substr(prefix.size() + 1);
    // At most two digits get through, so stoi can neither throw nor overflow; a word such as
    // "Find" is refused here and ends up typed as text.
    if (num.empty() || num.size() > 2 || num.find_first_not_of("0123456789") != std::string::npos) return false;
    int n = std::stoi(num);
    if (n < 1 || n > 10) return false;
    ch = 0;
    // Shift-F3 gives 0x54 + 3 - 1 = 0x56.
    scan = static_cast<uint8_t>(base + n - 1);
    return true;
  };
  if (fkey("", 0x3B) || fkey("Shift-", 0x54) || fkey("Ctrl-", 0x5E) || fkey("Alt-", 0x68)) return true;
  if (name.size() == 5 && name.rfind("Alt-", 0) == 0) {
    char c = name[4];
    static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const uint8_t starts[] = {0x10, 0x1E, 0x2C};
    // Scan codes follow the rows of the keyboard, not the alphabet: Alt-D is index 2 of the second
    // row, so 0x1E + 2 = 0x20.
    for (int r = 0; r < 3; ++r)
      for (int i = 0; rows[r][i]; ++i)
        if (rows[r][i] == std::toupper(static_cast<unsigned char>(c))) {
          ch = 0;
          scan = static_cast<uint8_t>(starts[r] + i);
          return true;
        }
    if (c >= '1' && c <= '8') {
      ch = 0;
      scan = static_cast<uint8_t>(0x78 + (c - '1'));
      return true;
    }
  }
  return false;
}

// Blanks only separate words, so a space must be written as "Space". Text that happens to be a key
// name, such as "Up", has to go through TypeText.
void PushKeys(const std::string& names) {
  std::istringstream in(names);
  std::string word;
  while (in >> word) {
    uint8_t ch, scan;
    if (KeyByName(word, ch, scan))
      HeadlessPushKey(ch, scan);
    else
      TypeText(word);
  }
}

void TypeText(const std::string& text) {
  for (unsigned char c : text) HeadlessPushKey(c, 0);
}

std::string ScreenText() { return HeadlessScreenText(); }
std::string RowText(int row) { return HeadlessRowText(row); }
// Callers give the column first, but the memory is indexed by row and from 0: CharAt(10, 5) reads
// VideoMemory[4][9].
uint8_t CharAt(int col, int row) { return VideoMemory[row - 1][col - 1].ch; }
uint8_t AttrAt(int col, int row) { return VideoMemory[row - 1][col - 1].attr; }
std::string RowBytes(int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(CharAt(c, row)));
  return s;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/kivotest.XXXXXX";
  // mkdtemp writes the final name over the X's, so the template must be a writable array.
  char* p = mkdtemp(tmpl);
  path = p ? p : "/tmp";
}
TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission everywhere so that removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so links are left out to keep permissions outside the tree as
    // they are. The iterator enters a directory only on the next increment, when it has become
    // readable.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}
std::string TempDir::Make(const std::string& rel) {
  fs::create_directories(path + "/" + rel);
  return path + "/" + rel;
}
std::string TempDir::Write(const std::string& rel, const std::string& data) {
  std::string full = path + "/" + rel;
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << data;
  return full;
}
// A file that cannot be opened reads as an empty string, so use Exists to tell it from an empty
// file.
std::string TempDir::Read(const std::string& rel) const {
  std::ifstream in(path + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
bool TempDir::Exists(const std::string& rel) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path + "/" + rel, ec));
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void MapDrives(const std::string& map, const std::string& hostDir) {
  setenv("KIVOS_DRIVES", map.c_str(), 1);
  // ADD_FAILURE records the failure without leaving, so DosStart runs all the same.
  if (chdir(hostDir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << hostDir;
  DosStart();
}

ScreenShot TakeScreenShot() {
  ScreenShot s;
  std::memcpy(s.cells, VideoMemory, sizeof s.cells);
  GetCursor(s.col, s.row, s.start, s.end);
  return s;
}

std::string ScreenShot::RowBytes(int r, int from, int to) const {
  std::string s;
  for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(cells[r - 1][c - 1].ch));
  return s;
}

bool SameScreen(const ScreenShot& a, const ScreenShot& b) {
  // The cells hold characters and attributes, so a change of colour alone makes two screens
  // differ.
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.col == b.col && a.row == b.row &&
         a.start == b.start && a.end == b.end;
}
