// This file contains the list window: the 16 rows of entry lines inside the
// frame at columns 1-48, rows 4-21 (the bottom border naming the host file
// under the cursor), the cursor movement and scrolling of the navigation
// keys, the directory rows, the status rows and the prompt row.
// Globals: CursorRow, TopOffset, VisibleRows. Start-up: the main program's.
#include "shell/listwin.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_links.h"
#include "platform/dos/dos_tree.h"
#include "platform/pc/cp437.h"
#include "platform/pc/video.h"
#include "shell/filelist.h"
#include "shell/mainloop.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "util/strings.h"

int16_t CursorRow = 5;
int16_t TopOffset = 0;
int16_t VisibleRows = 0;

constexpr int FirstRow = 5;
constexpr int LastRow = 20;
constexpr int WindowRows = LastRow - FirstRow + 1;

int CursorIndex() { return CursorRow + TopOffset - 4; }

void DrawListRows() {
  FillEntryDetails(TopOffset + 1, TopOffset + VisibleRows);
  for (int k = 1; k <= VisibleRows; ++k) WriteAt(2, k + 4, TextFore, 0, FileList[k + TopOffset]);
  DrawHostNameBorder();
}

// One status row: bytes and count with underscores in front, from column 37;
// each in full while it fits its field (ten and five columns), else in K, M,
// G or T (units of 1,024), so 100,000 files read "__97K".
static void drawStatusLine(int row, int64_t bytes, int32_t count) {
  Str text = JustifyRight(SizeToText(bytes, 10), 10, '_');
  text += " In ";
  text += JustifyRight(SizeToText(count, 5), 5, '_');
  text += " Files.";
  FillRect(37, row, 80, row, 15, 0);
  WriteAt(37, row, 15, 0, text);
}

void DrawSelectedLine() { drawStatusLine(22, SelectedBytes, SelectedCount); }
void DrawSourceLine() { drawStatusLine(23, SourceFree, SourceFileCount); }
void DrawDestLine() { drawStatusLine(24, DestFree, DestFileCount); }

void DrawCommandPrompt() {
  FillRow(25, 15, 0);
  WriteAt(1, 25, 15, AccentBack, SourceDir + " >");
  PaintRect(1, 25, 80, 25, 15, AccentBack);
  SetCursorPos(SourceDir.Length() + 3, 25);
}

// A root such as A:\ keeps its backslash; any longer path loses its trailing ones.
static void trimTrailingBackslashes(Str& path) {
  if (path.Length() > 3) path = StripChar('R', '\\', path);
}

void RedrawListScreen() {
  if (EntryCount > 0) {
    FillRect(2, 5, 47, 20, 15, 0);
    FillRect(24, 2, 80, 3, 15, 0);
    FillRect(37, 22, 50, 24, 15, 0);
    VisibleRows = EntryCount < WindowRows ? EntryCount : WindowRows;
    DrawListRows();
  } else {
    VisibleRows = 0;
    DrawHostNameBorder();
  }
  DrawSelectedLine();
  DrawSourceLine();
  DrawDestLine();
  trimTrailingBackslashes(SourceDir);
  trimTrailingBackslashes(DestDir);
  WriteAt(24, 2, 15, 0, JustifyLeft(SourceDir, 55, ' '));
  WriteAt(24, 3, 15, 0, JustifyLeft(DestDir, 55, ' '));
  DrawCommandPrompt();
}

void AdjustCursor() {
  if (CursorRow > LastRow) {
    ++TopOffset;
    if (TopOffset > EntryCount - VisibleRows) TopOffset = static_cast<int16_t>(EntryCount - VisibleRows);
    CursorRow = LastRow;
    NeedRedraw = true;
  }
  if (CursorRow < FirstRow) {
    --TopOffset;
    if (TopOffset < 0) TopOffset = 0;
    CursorRow = FirstRow;
    NeedRedraw = true;
  }
}

void PlaceCursorOn(int index) {
  if (index > EntryCount) index = EntryCount;
  if (index < 1) index = 1;
  int row = CursorRow < FirstRow || CursorRow > LastRow ? FirstRow : CursorRow;
  int top = index - (row - 4);
  int maxTop = EntryCount > WindowRows ? EntryCount - WindowRows : 0;
  if (top > maxTop) top = maxTop;
  if (top < 0) top = 0;
  TopOffset = static_cast<int16_t>(top);
  CursorRow = static_cast<int16_t>(index - top + 4);
  NeedRedraw = true;
}

// The lowest window row that shows an entry (row 5 for an empty list): the
// cursor bar never stands on the empty rows below a short list.
static int16_t lastEntryRow() {
  int row = EntryCount - TopOffset + 4;
  if (row > LastRow) row = LastRow;
  if (row < FirstRow) row = FirstRow;
  return static_cast<int16_t>(row);
}

static void keyDown() {
  ++CursorRow;
  // Past row 20 AdjustCursor scrolls; inside the window stay on the entries.
  if (CursorRow <= LastRow && CursorRow > lastEntryRow()) --CursorRow;
}

static void keyUp() { --CursorRow; }

static void keyHome() {
  CursorRow = FirstRow;
  TopOffset = 0;
  NeedRedraw = true;
}

static void keyEnd() {
  TopOffset = static_cast<int16_t>(EntryCount - VisibleRows);
  CursorRow = lastEntryRow();
  NeedRedraw = true;
}

static void keyPgDn() {
  TopOffset = static_cast<int16_t>(TopOffset + VisibleRows);
  if (TopOffset > EntryCount - VisibleRows) {
    TopOffset = static_cast<int16_t>(EntryCount - VisibleRows);
    CursorRow = lastEntryRow();
  }
  NeedRedraw = true;
}

static void keyPgUp() {
  TopOffset = static_cast<int16_t>(TopOffset - VisibleRows);
  if (TopOffset < 0) {
    TopOffset = 0;
    CursorRow = FirstRow;
  }
  NeedRedraw = true;
}

struct NavigationKey {
  uint8_t code;
  void (*action)();
};

static const NavigationKey navigationKeys[] = {
    {KeyDown, keyDown}, {KeyUp, keyUp},     {KeyHome, keyHome},
    {KeyEnd, keyEnd},   {KeyPgDn, keyPgDn}, {KeyPgUp, keyPgUp},
};

void NavigateKey(uint8_t keyCode) {
  for (const NavigationKey& k : navigationKeys)
    if (k.code == keyCode) {
      k.action();
      return;
    }
}

// The listed directory, held open for the border while it is listed (the
// directory of the listing's device and inode, never one put in its place
// later), and what the border learnt of the entries under the cursor: an
// entry of a known identity that is no link stays none (a file's kind never
// changes), so moving the cursor over it again looks at nothing. A link is
// looked at each time, so one removed or replaced never shows its target.
namespace {
enum class LinkKnown : uint8_t { Unknown, NotLink, Link };
struct LearntEntry {
  uint64_t dev = 0, ino = 0, born = 0;
  std::string name;
  LinkKnown kind = LinkKnown::Unknown;
};
}  // namespace
static struct {
  std::string host;
  uint64_t dev = 0, ino = 0;
  DosTreeDir dir;
  LearntEntry learnt[MaxEntries + 1];
} border;

// The held listed directory; null when the listing found none or it cannot
// be opened as that directory now. Another listing closes the one held.
static const DosTreeDir* listedDir() {
  if (border.host != ListedHostDir || border.dev != ListedDirDev || border.ino != ListedDirIno) {
    DosTreeClose(border.dir);
    for (LearntEntry& l : border.learnt) l = LearntEntry();
    border.host = ListedHostDir;
    border.dev = ListedDirDev;
    border.ino = ListedDirIno;
  }
  if (border.dir.fd < 0 && ListedDirIno != 0 &&
      DosTreeOpenHost(ListedHostDir, ListedDirDev, ListedDirIno, border.dir) != DosOk)
    return nullptr;
  return border.dir.fd >= 0 ? &border.dir : nullptr;
}

// The target of the listed entry of slot index, a symbolic link still the
// entry listed (id, its identity known): true with target set.
static bool knownLinkTarget(int index, const EntryIdentity& id, std::string& target) {
  LearntEntry& l = border.learnt[index];
  if (l.kind != LinkKnown::Unknown && (l.dev != id.dev || l.ino != id.ino || l.born != id.born || l.name != id.name))
    l = LearntEntry();
  const DosTreeDir* dir = listedDir();  // first: another listing forgets what was learnt
  if (l.kind == LinkKnown::NotLink) return false;
  if (dir && l.kind == LinkKnown::Unknown) {
    DosTreeStat st;
    if (DosTreeStatAt(*dir, id.name, st) != DosOk || st.dev != id.dev || st.ino != id.ino ||
        (id.born && st.born && st.born != id.born))
      return false;  // gone or replaced: nothing learnt of the entry listed
    l.dev = id.dev;
    l.ino = id.ino;
    l.born = id.born;
    l.name = id.name;
    l.kind = st.kind == DosTreeLink ? LinkKnown::Link : LinkKnown::NotLink;
    if (l.kind == LinkKnown::NotLink) return false;
  }
  DosTreeStat expect;
  expect.dev = id.dev;
  expect.ino = id.ino;
  expect.born = id.born;
  if (dir && DosTreeReadLink(*dir, id.name, expect, target) == DosOk) return true;
  // Not held, or a link whose size tells nothing of its target (as under
  // /proc): read through the link's own descriptor in the listed directory.
  DosFileRef ref;
  ref.dir = ListedHostDir;
  ref.name = id.name;
  ref.dev = id.dev;
  ref.ino = id.ino;
  ref.born = id.born;
  ref.known = true;
  ref.dirDev = ListedDirDev;
  ref.dirIno = ListedDirIno;
  return DosRefLinkTarget(ref, target) == DosOk;
}

// What the bottom border names for the entry under the cursor, in UTF-8:
// its host name when its short name is an alias (more than the host name in
// capitals), and for a symbolic link "name -> target"; empty otherwise.
static std::string cursorHostText() {
  int index = CursorIndex();
  if (index < 1 || index > EntryCount) return "";
  const EntryLine& line = FileList[index];
  if (line.Length() == 0 || line.At(1) == MarkBlanked || IsParentLine(line)) return "";
  Str shortName = EntryName(line, 3, 15);
  // The listed entry's own host name: no lookup of its short name, which in
  // a huge directory would build a whole index to draw one border.
  const EntryIdentity& id = EntryIds[index];
  std::string host = id.name.empty() ? Cp437TextToUtf8(DosHostName(shortName).View()) : id.name;
  if (!id.name.empty()) {
    std::string target;
    if (!id.pending && id.ino != 0) {
      if (knownLinkTarget(index, id, target)) return host + " -> " + target;
    } else {
      // An entry not looked at (or found gone): the link of its name in the
      // listed directory, whatever its identity.
      DosFileRef ref;
      ref.dir = ListedHostDir;
      ref.name = id.name;
      ref.dirDev = ListedDirDev;
      ref.dirIno = ListedDirIno;
      if (DosRefLinkTarget(ref, target) == DosOk) return host + " -> " + target;
    }
  }
  return UpperCaseCountry(Str(Utf8ToCp437(host))) == shortName ? "" : host;
}

void DrawHostNameBorder() {
  constexpr int firstCol = 3, lastCol = 46;
  constexpr int room = lastCol - firstCol + 1;
  WriteAt(2, 21, 15, 0, JustifyLeft(Str(), 46, 0xC4));
  std::string text = cursorHostText();
  if (text.empty()) return;
  // Cut to the border's width in the terminal's columns (a wide character
  // takes two); VideoPutText shows no control character of a name or target.
  if (VideoTextWidth(text) > room) text = VideoTextLeft(text, room - 3) + "...";
  VideoPutText(21 - 1, firstCol - 1, lastCol - 1, text, MakeAttr(15, 0));
}
