// KIVOSET, the tool-name installer: finds the file manager's executable
// (host name "kivos") in the current directory, then beside KIVOSET's own
// executable, then along PATH, checks that it carries the tool-name slot
// block in the form KIVOSET writes it, shows the three tool names stored in
// its slots, asks for new ones and writes them: as a new file renamed over
// the old one (so a running kivos keeps its file and nothing ever sees a
// half-written one), or, for a file with more than one hard link, in place
// in one write, so that every link goes on naming the same file. Globals:
// the file's bytes, its stamp and the names; start-up: the console in
// stream mode (standard input and output).
//
// The search and the file access work on the host file system directly:
// PATH holds host directories, and the executable may live anywhere (a
// build tree, /usr/local/bin) whether or not a DOS drive maps it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/host/filereplace.h"
#include "platform/pc/console.h"
#include "shell/toolslots.h"
#include "util/options.h"
#include "util/strings.h"

namespace fs = std::filesystem;

// The characters of one slot, after its length byte.
static constexpr int nameSize = ToolSlotSize - 1;

// The texts of each tool's question, in slot order.
struct ToolTexts {
  const char* heading;
  const char* hint1;
  const char* hint2;
  const char* label;
  const char* prompt;
};
static const ToolTexts toolTexts[ToolSlotCount] = {
    {"BINARY EDITOR installation",
     "(Possible choices are DEBUG, NU, Etc.. Editor must reside in current",
     "or accessible thru the PATH statement)", "Current Binary Editor:",
     "Enter Name of BINARY EDITOR you wish to Install: "},
    {"TEXT EDITOR installation", "(Possible choices are EDLIN, NE, OMNI, Q, Etc.. Editor must",
     "reside in current directory, or accessible thru the PATH statement)", "Current Text Editor:",
     "Enter Name of TEXT EDITOR you wish to Install: "},
    {"\"BROWSER\" installation", "(Possible choices are TYPE, BROWSE, LIST, Etc.. \"Browser\" must",
     "reside in current directory, or accessible thru the PATH statement)", "Current BROWSER:",
     "Enter Name of BROWSER you wish to Install: "},
};
static const char* const summaryLabels[ToolSlotCount] = {"BINARY EDITOR : ", "TEXT EDITOR   : ", "BROWSE        : "};

// The executable's bytes as read, and what its file was then.
static std::string executable;
static HostFileStamp executableStamp;
static Str currentNames[ToolSlotCount];
static Str newNames[ToolSlotCount];

// The fatal error report: the DOS error number on the console and as the
// exit code. Bytes already written stay written.
[[noreturn]] static void runtimeError(uint16_t code) {
  if (code == 0) code = DosErrGeneralFailure;
  std::string text = "Runtime error " + std::to_string(code);
  ConsoleRestoreStartAttr();
  ConsoleWriteLn(Str(text));
  if (ConsoleLastError() != 0) std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(code);
}

static void checkConsole() {
  uint16_t err = ConsoleLastError();
  if (err != 0) runtimeError(err);
}
static void writeLn(const Str& text) {
  ConsoleWriteLn(text);
  checkConsole();
}
static void writeText(const Str& text) {
  ConsoleWrite(text);
  checkConsole();
}
// 24 empty lines: earlier output scrolls off the top of the screen.
static void blankScreen() {
  for (int i = 0; i < 24; ++i) writeLn(Str());
}
static void dashLine() { writeLn(RepeatChar(76, '-')); }

// A regular file (or anything but a directory) named kivos in dir.
static bool isCandidate(const fs::path& file) {
  std::error_code ec;
  fs::file_status st = fs::status(file, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// "kivos" in the current directory, then beside this program (where an
// install puts both), then in each PATH directory in order (colon-separated;
// an empty entry is the current directory). Empty when none is found.
static std::string findExecutable() {
  const fs::path name = "kivos";
  if (isCandidate(name)) return name.string();
  std::string self = HostProgramDirectory();
  if (!self.empty() && isCandidate(fs::path(self) / name)) return (fs::path(self) / name).string();
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  size_t start = 0;
  while (!list.empty() && start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    fs::path file = dir.empty() ? name : fs::path(dir) / name;
    if (isCandidate(file)) return file.string();
    start = end + 1;
  }
  return std::string();
}

// The full path of the found file; empty when it cannot be confirmed.
static std::string confirmExecutable(const std::string& found) {
  if (found.empty()) return found;
  std::error_code ec;
  fs::path full = fs::absolute(found, ec);
  if (ec || !isCandidate(full)) return std::string();
  return full.lexically_normal().string();
}

// Copies count bytes at offset of the file; false when it is shorter.
static bool readAt(long offset, uint8_t* buffer, size_t count) {
  if (executable.size() < static_cast<size_t>(offset) + count) return false;
  executable.copy(reinterpret_cast<char*>(buffer), count, static_cast<size_t>(offset));
  return true;
}

// The characters a slot holds as the installer writes them: printable
// ASCII, the blank included (names are filled with blanks to 12).
static bool slotCharacter(uint8_t c) { return c >= ' ' && c <= '~'; }

// True when the slot block is there as the installer writes it: three length
// bytes of 12, each followed by 12 slot characters. Anything else is not the
// file manager as built, and writing into it would damage an unrelated file.
static bool hasSlotBlock() {
  uint8_t block[ToolSlotSize * ToolSlotCount];
  if (!readAt(ToolSlotsOffset, block, sizeof block)) return false;
  for (int t = 0; t < ToolSlotCount; ++t) {
    if (block[t * ToolSlotSize] != nameSize) return false;
    for (int i = 1; i <= nameSize; ++i)
      if (!slotCharacter(block[t * ToolSlotSize + i])) return false;
  }
  return true;
}

// True when every character of name can stand in a slot.
static bool storable(const Str& name) {
  for (int i = 1; i <= name.Length(); ++i)
    if (!slotCharacter(name.At(i))) return false;
  return true;
}

static void readCurrentNames() {
  for (int t = 0; t < ToolSlotCount; ++t) {
    uint8_t chars[nameSize];
    if (!readAt(ToolSlotsOffset + 1 + t * ToolSlotSize, chars, nameSize)) runtimeError(DosErrGeneralFailure);
    currentNames[t] = StripChar('R', ' ', Str::FromBytes(chars, nameSize));
  }
}

static void askTool(int t) {
  const ToolTexts& tx = toolTexts[t];
  writeLn(Str(tx.heading));
  dashLine();
  writeLn(Str(tx.hint1));
  writeLn(Str(tx.hint2));
  writeLn(Str());
  writeText(Str(tx.label));
  ConsoleSetFore(0);
  ConsoleSetBack(7);
  writeText(" " + currentNames[t] + " ");
  writeLn(Str());
  ConsoleRestoreStartAttr();
  writeText(Str(tx.prompt));
  Str answer;
  uint16_t err = ConsoleReadLn(answer);
  if (err != 0) runtimeError(err);
  if (answer.Empty()) answer = currentNames[t];
  // Kept in the case it is typed in: the tool is found without regard to
  // case, and its options mean what they say only as written (less -s).
  newNames[t] = JustifyLeft(answer, nameSize, ' ');
  // Only a name of the slots' own form is written, so that the file stays
  // one this installer recognises.
  if (!storable(newNames[t])) {
    writeLn(Str());
    writeLn(Str("A tool name holds printable ASCII characters only; nothing was changed."));
    ConsoleRestoreStartAttr();
    std::exit(1);
  }
  blankScreen();
}

// The names into the slots' characters, then the file written at once: it
// holds either all old names or all new ones. A file of one link is
// replaced whole; one with other hard links is rewritten in place, since a
// new file would leave those links on the old one, in one write of the
// slot block, which lies inside the file (it neither grows nor shrinks).
static void writeNames(const std::string& target) {
  const size_t blockSize = ToolSlotSize * ToolSlotCount;
  std::string before = executable.substr(ToolSlotsOffset, blockSize);
  for (int t = 0; t < ToolSlotCount; ++t)
    for (int i = 1; i <= nameSize; ++i)
      executable[static_cast<size_t>(ToolSlotsOffset + t * ToolSlotSize + i)] = static_cast<char>(newNames[t].At(i));
  uint16_t err = executableStamp.links > 1
                     ? HostRewriteInPlace(target, ToolSlotsOffset, before,
                                          executable.substr(ToolSlotsOffset, blockSize), executableStamp)
                     : HostReplaceFile(target, executable, executableStamp);
  if (err) runtimeError(err);
}

// The file that is rewritten: the found one with its links resolved, so a
// link to the executable stays a link.
static std::string replacedFile(const std::string& full) {
  std::error_code ec;
  fs::path real = fs::canonical(full, ec);
  return ec ? full : real.string();
}

static const char* const HelpText =
    "Usage: kivoset\n"
    "       kivoset --help | --version\n"
    "\n"
    "Sets the three tools that kivos starts: the binary editor (Enter, EDIT,\n"
    "BINARY), the text editor (EDIT, TEXT) and the browser (BROWSE). The names\n"
    "are stored inside the kivos executable itself, which kivoset looks for in\n"
    "the current directory, then beside kivoset, then along PATH. It shows\n"
    "each current name and asks for a new one; Enter keeps the current name.\n"
    "Names are cut to 12 characters and stored as typed; a name may carry\n"
    "options (less -s). EDITOR and PAGER, as shipped, run $VISUAL or $EDITOR\n"
    "and $PAGER when set.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See kivoset(1).\n";

int main(int argc, char** argv) {
  int code = HandleProgramOptions(argc, argv, argc, "kivoset", HelpText);
  if (code >= 0) return code;
  ConsoleUseStream(true);
  ConsoleRestoreStartAttr();
  std::string full = confirmExecutable(findExecutable());
  if (full.empty()) {
    writeLn(Str("KIVO'S.EXE not found in current path or found on any of your other paths"));
    writeLn(Str("described with PATH=. Since this program directly modifies KIVO'S.EXE it"));
    writeLn(Str("needs to find it."));
    return 0;
  }
  blankScreen();
  std::string target = replacedFile(full);
  if (uint16_t err = HostReadReplaceable(target, executable, executableStamp)) runtimeError(err);
  if (!hasSlotBlock()) {
    writeLn(Str(full + " has no tool-name slots at offset 12798; nothing was changed."));
    ConsoleRestoreStartAttr();
    return 1;
  }
  readCurrentNames();
  for (int t = 0; t < ToolSlotCount; ++t) askTool(t);
  writeLn(Str("Installing Specified Commands into Kivo's"));
  dashLine();
  writeNames(target);
  blankScreen();
  writeLn(Str("Kivo's Installed with below parameters:"));
  dashLine();
  for (int t = 0; t < ToolSlotCount; ++t) writeLn(summaryLabels[t] + newNames[t]);
  writeLn(Str());
  ConsoleRestoreStartAttr();
  return 0;
}
