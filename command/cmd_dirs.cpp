// This file contains kivocmd's commands on directories: the drive change,
// CD and CHDIR, DIR with its switches, MD and MKDIR, RD and RMDIR.
// Globals: none. No start-up step.
#include <algorithm>
#include <cstring>

#include "command/internal.h"
#include "platform/dos/dos.h"

// a + b, held at the largest count instead of wrapping round.
static uint64_t addBytes(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

static std::string withCommas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

int CmdDrive(const std::string& word) {
  int d = DriveOf(word);
  if (RefuseUnmappedDrive(d)) return 1;
  DosSetDrive(static_cast<uint8_t>(d));
  return 0;
}

// A switch none of the command's: DOS's message, "Invalid switch - /Z".
static int invalidSwitch(const std::string& sw) {
  ErrLine("Invalid switch - /" + sw);
  return 1;
}

// True, after DOS's message, when path starts with a drive letter that
// names no mapped drive ("Q:\X", "Q:").
static bool onUnmappedDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && RefuseUnmappedDrive(DriveOf(path.substr(0, 2)));
}

int CmdCd(const std::string& rest) {
  std::string arg = Unquote(Trim(rest));
  if (!arg.empty() && arg[0] == '/') return invalidSwitch(Upper(arg.substr(1)));
  if (onUnmappedDrive(arg)) return 1;
  if (arg.empty()) {
    OutLine(CurrentDirText(DosGetDrive()));
    return 0;
  }
  int d = DriveOf(arg);
  if (d >= 0) {
    if (RefuseUnmappedDrive(d)) return 1;
    OutLine(CurrentDirText(static_cast<uint8_t>(d)));
    return 0;
  }
  // CD D:\X sets the directory of D: and leaves the current drive as it was;
  // the DOS services' change of directory also makes its drive current.
  uint8_t drive = DosGetDrive();
  if (DosChDir(DosPathArg(arg)) != DosOk) {
    ErrLine("Invalid directory");
    return 1;
  }
  if (DosGetDrive() != drive) DosSetDrive(drive);
  return 0;
}

// "MM-DD-YY  H:MMa" of a packed DOS date and time.
static std::string dirDateTime(uint32_t packed) {
  DosDateTime dt;
  DosUnpackTime(packed, dt);
  int h = dt.hour % 12;
  if (h == 0) h = 12;
  return Format("%02d-%02d-%02d  %2d:%02d%c", dt.month, dt.day, dt.year % 100, h, dt.minute,
                dt.hour < 12 ? 'a' : 'p');
}

// The switches of DIR: /W wide, /P a pause each screen, /S subdirectories
// too, /B names only, /L lower case, /A[:]attributes and /O[:]order.
struct DirOptions {
  bool wide = false, pause = false, sub = false, bare = false, lower = false;
  bool allAttrs = false;
  std::string attrs;          // letters of /A, "-" before one that must be clear
  std::string order;          // letters of /O, "-" before one that is reversed
  int lines = 0;              // lines shown since the last pause
};

struct DirEntry {
  std::string name;
  uint8_t attr;
  uint64_t size;  // the host file's whole size, 4 GiB and more included
  uint32_t time;
};

// Applies the switches of one word ("/W", "/A:H", "/O-D", "/-W"); false
// for a switch DIR does not have.
static bool dirSwitch(const std::string& sw, DirOptions& o) {
  std::string s = Upper(sw);
  if (s.empty()) return true;
  bool off = s[0] == '-';
  if (off) s.erase(0, 1);
  if (s.empty()) return true;
  if (std::strchr("WPSBLAO", s[0]) == nullptr || ((std::strchr("WPSBL", s[0]) != nullptr) && s.size() > 1)) return false;
  std::string arg = s.substr(1);
  if (!arg.empty() && arg[0] == ':') arg.erase(0, 1);
  switch (s[0]) {
    case 'W': o.wide = !off; break;
    case 'P': o.pause = !off; break;
    case 'S': o.sub = !off; break;
    case 'B': o.bare = !off; break;
    case 'L': o.lower = !off; break;
    case 'A': o.allAttrs = !off; o.attrs = off ? "" : arg; break;
    case 'O': o.order = off ? "" : (arg.empty() ? "GN" : arg); break;
    default: break;
  }
  return true;
}

// An entry /A lets through: without /A no hidden or system entries; with
// it the letters D, H, S, R and A (each with "-" for "not") must all hold.
static bool attrsWanted(const DirOptions& o, uint8_t attr) {
  if (!o.allAttrs) return (attr & (AttrHidden | AttrSystem)) == 0;
  static const struct {
    char letter;
    uint8_t bit;
  } bits[] = {{'D', AttrDirectory}, {'H', AttrHidden}, {'S', AttrSystem}, {'R', AttrReadOnly}, {'A', AttrArchive}};
  bool negate = false;
  for (char c : o.attrs) {
    if (c == '-') {
      negate = true;
      continue;
    }
    for (const auto& b : bits)
      if (b.letter == c && ((attr & b.bit) != 0) == negate) return false;
    negate = false;
  }
  return true;
}

static std::string extOf(const std::string& n) {
  size_t dot = n.find('.');
  return dot == std::string::npos || dot == 0 ? "" : n.substr(dot + 1);
}

// Compares two entries by the letters of /O: N name, E extension, D date
// and time, S size, G directories first; "-" reverses the next one.
static bool dirBefore(const std::string& order, const DirEntry& a, const DirEntry& b) {
  bool reverse = false;
  for (char c : order) {
    if (c == '-') {
      reverse = true;
      continue;
    }
    int cmp = 0;
    switch (c) {
      case 'N': cmp = a.name.substr(0, a.name.find('.')).compare(b.name.substr(0, b.name.find('.'))); break;
      case 'E': cmp = extOf(a.name).compare(extOf(b.name)); break;
      case 'D': cmp = a.time < b.time ? -1 : a.time > b.time; break;
      case 'S': cmp = a.size < b.size ? -1 : a.size > b.size; break;
      case 'G': cmp = ((b.attr & AttrDirectory) != 0) - ((a.attr & AttrDirectory) != 0); break;
      default: break;
    }
    if (reverse) cmp = -cmp;
    reverse = false;
    if (cmp != 0) return cmp < 0;
  }
  return false;
}

// One line of DIR's output; with /P a pause after each screenful.
static void dirLine(DirOptions& o, const std::string& text, const std::string& shownDir) {
  OutLine(text);
  if (!o.pause || ++o.lines < TerminalRows() - 1) return;
  OutText("Press any key to continue . . .");
  char key;
  ReadKey(key);
  OutLine("");
  OutLine("(continuing " + shownDir + ")");
  o.lines = 1;
}

// The entries of one directory that the pattern and /A let through, in the
// order /O asks for (the directory's own order without it).
static std::vector<DirEntry> dirEntries(const std::string& spec, const DirOptions& o) {
  std::vector<DirEntry> entries;
  SearchRec rec;
  uint8_t mask = AttrDirectory | AttrHidden | AttrSystem;
  for (uint16_t err = DosFindFirst(DosPathArg(spec), mask, rec); err == DosOk; err = DosFindNext(rec)) {
    if (!attrsWanted(o, rec.attr)) continue;
    if (o.bare && (std::strcmp(rec.name, ".") == 0 || std::strcmp(rec.name, "..") == 0)) continue;
    entries.push_back({rec.name, rec.attr, rec.hostSize, rec.packedTime});
  }
  if (!o.order.empty())
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const DirEntry& a, const DirEntry& b) { return dirBefore(o.order, a, b); });
  return entries;
}

// Lists one directory (dir ends in "\" or is empty); adds to the totals.
// True when anything was listed.
static bool dirList(const std::string& shownDir, const std::string& dir, const std::string& pattern, DirOptions& o,
                    int& count, uint64_t& bytes) {
  std::vector<DirEntry> entries = dirEntries(dir + pattern, o);
  if ((!entries.empty() || !o.sub) && !o.bare) {
    dirLine(o, " Directory of " + shownDir, shownDir);
    dirLine(o, "", shownDir);
  }
  int here = 0;
  uint64_t hereBytes = 0;
  int perRow = std::max(1, TerminalColumns() / 16), column = 0;
  std::string row;
  // The size field is 14 columns wide, as on DOS, a blank and at most 13
  // characters (up to 9,999,999,999 bytes); a directory with a larger file
  // has it wider for all its lines, so the columns stay in line.
  int sizeWidth = 14;
  for (const DirEntry& e : entries)
    if (!(e.attr & AttrDirectory)) sizeWidth = std::max(sizeWidth, 1 + static_cast<int>(withCommas(e.size).size()));
  for (const DirEntry& e : entries) {
    std::string n = o.lower ? Lower(e.name) : e.name;
    bool isDir = (e.attr & AttrDirectory) != 0;
    ++here;
    if (!isDir) hereBytes = addBytes(hereBytes, e.size);
    if (o.bare) {
      std::string path = o.sub ? JoinPath(shownDir, n) : n;
      dirLine(o, o.lower ? Lower(path) : path, shownDir);
    } else if (o.wide) {
      // Each cell 16 columns wide, as many as the width holds; the last
      // cell of a row is not padded, so no row reaches past the width.
      row += Format("%-16s", (isDir ? "[" + n + "]" : n).c_str());
      if (++column == perRow) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        dirLine(o, row, shownDir);
        row.clear();
        column = 0;
      }
    } else {
      std::string base = n.substr(0, n.find('.'));
      if (base.empty()) base = n;
      std::string ext = n == base ? "" : extOf(n);
      // "NAME     EXT" then the size field: the size ending in column 26,
      // or <DIR> from column 14.
      std::string size = isDir ? Format(" %-*s", sizeWidth - 1, "<DIR>") : Format("%*s", sizeWidth, withCommas(e.size).c_str());
      dirLine(o, Format("%-8s %-3s%s %s", base.c_str(), ext.c_str(), size.c_str(), dirDateTime(e.time).c_str()),
              shownDir);
    }
  }
  if (!row.empty()) {
    while (row.back() == ' ') row.pop_back();
    dirLine(o, row, shownDir);
  }
  if (!entries.empty() && !o.bare && o.sub) {
    dirLine(o, Format("%9d file(s) %14s bytes", here, withCommas(hereBytes).c_str()), shownDir);
    dirLine(o, "", shownDir);
  }
  count += here;
  bytes = addBytes(bytes, hereBytes);
  if (!o.sub) return !entries.empty();
  bool any = !entries.empty();
  DirOptions all;
  all.allAttrs = true;
  all.attrs = "D";
  for (const DirEntry& d : dirEntries(dir + "*.*", all)) {
    if (d.name == "." || d.name == "..") continue;
    if (Interrupted()) break;
    // A link to a directory is listed but not entered: one to a parent
    // would lead round for ever.
    if (HostIsLink(DosHostPath(DosPathArg(dir + d.name)))) continue;
    std::string sub = shownDir.back() == '\\' ? shownDir + d.name : shownDir + "\\" + d.name;
    any = dirList(sub, dir + d.name + "\\", pattern, o, count, bytes) || any;
  }
  return any;
}

int CmdDir(const std::string& rest) {
  DirOptions o;
  std::string fileSpec;
  std::vector<std::string> switches;
  std::string env;
  if (EnvGet("DIRCMD", env)) SplitSwitches(FromHost(env), switches);
  std::vector<std::string> args = SplitSwitches(rest, switches);
  for (const std::string& s : switches)
    if (!dirSwitch(s, o)) return invalidSwitch(s);
  if (args.size() > 1) {
    ErrLine("Too many parameters - " + args[1]);
    return 1;
  }
  if (!args.empty()) fileSpec = args[0];
  if (onUnmappedDrive(fileSpec)) return 1;
  // ".TXT" stands for "*.TXT", as on DOS.
  if (fileSpec.size() > 1 && fileSpec[0] == '.' && fileSpec != ".." && fileSpec.find('\\') == std::string::npos)
    fileSpec = "*" + fileSpec;
  if (fileSpec.empty())
    fileSpec = "*.*";
  else if (IsDirectoryName(fileSpec))
    fileSpec = JoinPath(fileSpec, "*.*");
  else {
    std::string d, n;
    SplitPath(fileSpec, d, n);
    if (n.find('.') == std::string::npos && !HasWildcards(n)) fileSpec += ".*";
  }
  std::string dir, name;
  SplitPath(fileSpec, dir, name);
  std::string dirForFull = dir;
  if (dirForFull.size() > 1 && dirForFull.back() == '\\' && dirForFull[dirForFull.size() - 2] != ':')
    dirForFull.pop_back();
  Str full;
  if (DosFullPath(DosPathArg(dirForFull.empty() ? "." : dirForFull), full) != DosOk) {
    ErrLine("Invalid directory");
    return 1;
  }
  std::string shown = full.Std();
  char drive = shown.empty() ? static_cast<char>('A' + DosGetDrive()) : shown[0];
  if (!o.bare) {
    dirLine(o, "", shown);
    dirLine(o, Format(" Volume in drive %c has no label", drive), shown);
  }
  int count = 0;
  uint64_t bytes = 0;
  std::string listDir = shown.back() == '\\' ? shown : shown + "\\";
  if (!dirList(shown, listDir, name, o, count, bytes)) {
    if (!o.bare && o.sub) dirLine(o, "", shown);
    OutLine("File not found");
    return 1;
  }
  if (o.bare) return 0;
  // DIR keeps the DOS figure, held at 2,147,483,647.
  int64_t free = std::min<int64_t>(INT32_MAX, DosDiskFree(static_cast<uint8_t>((drive & ~0x20) - 'A' + 1)));
  if (o.sub) dirLine(o, "Total files listed:", shown);
  // Both figures in one column, 14 wide or as wide as the total needs.
  std::string total = withCommas(bytes), freeText = withCommas(free < 0 ? 0 : static_cast<uint64_t>(free));
  int width = static_cast<int>(std::max<size_t>(14, total.size()));
  dirLine(o, Format("%9d file(s) %*s bytes", count, width, total.c_str()), shown);
  dirLine(o, Format("%17s %*s bytes free", "", width, freeText.c_str()), shown);
  return 0;
}

static std::string oneArgument(const std::string& rest) { return Unquote(Trim(rest)); }

int CmdMd(const std::string& rest) {
  std::string arg = oneArgument(rest);
  if (!arg.empty() && arg[0] == '/') return invalidSwitch(Upper(arg.substr(1)));
  if (arg.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  std::string name = CutTo83(arg);
  if (!ValidNewName(name) || DosMkDir(DosPathArg(name)) != DosOk) {
    ErrLine("Unable to create directory");
    return 1;
  }
  return 0;
}

int CmdRd(const std::string& rest) {
  std::string arg = oneArgument(rest);
  if (!arg.empty() && arg[0] == '/') return invalidSwitch(Upper(arg.substr(1)));
  if (arg.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  Str full;
  if (DosFullPath(DosPathArg(arg), full) == DosOk && full.Length() > 3) {
    uint8_t drive0 = static_cast<uint8_t>((full.At(1) & ~0x20) - 'A');
    if (CurrentDirText(drive0) == full.Std()) {
      ErrLine("Attempt to remove current directory - " + arg);
      return 1;
    }
  }
  if (DosRmDir(DosPathArg(arg)) != DosOk) {
    ErrLine("Invalid path, not directory,\nor directory not empty");
    return 1;
  }
  return 0;
}
