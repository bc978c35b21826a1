// Tests of the list window through the real key loop: cursor movement,
// scrolling and paging over lists of 40, 5 and no entries, where the cursor
// bar stands on the screen, the status rows and the prompt row.
#include <sys/statvfs.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"
#include "tui/screen.h"

namespace {

using shelltest::RunUntilIdle;

// A root directory of n files F00.TXT ... (so slot k holds F<k-1>.TXT).
void startWithFiles(TempDir& root, int n) {
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.txt", i);
    root.Write(name, "");
  }
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
}

// The cursor bar is on exactly one window row, and that row is `row`. Rows
// with an entry are in TextFore on black; the empty rows below a short list
// keep the white on black of the cleared window.
void expectBarOn(int row) {
  for (int r = 5; r <= 20; ++r) {
    uint8_t want = r == row ? 0x70 : r - 4 <= VisibleRows ? TextFore : 0x0F;
    EXPECT_EQ(AttrAt(2, r), want) << "row " << r;
    EXPECT_EQ(AttrAt(47, r), want) << "row " << r;
  }
}

struct Step {
  const char* keys;
  int top, row;
};

void runSteps(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    PushKeys(s.keys);
    ASSERT_TRUE(RunUntilIdle()) << s.keys;
    EXPECT_EQ(TopOffset, s.top) << "after " << s.keys;
    EXPECT_EQ(CursorRow, s.row) << "after " << s.keys;
    expectBarOn(s.row);
    // Window row 5 shows the slot after TopOffset; the rows are whole lines.
    if (EntryCount > 0) {
      EXPECT_EQ(RowBytes(5, 2, 47), FileList[TopOffset + 1].Std()) << "after " << s.keys;
    }
  }
}

using ListWindowTest = KivoTest;

TEST_F(ListWindowTest, PagingAndScrollingFortyEntries) {
  TempDir root;
  startWithFiles(root, 40);
  ASSERT_EQ(EntryCount, 40);
  EXPECT_EQ(VisibleRows, 16);
  expectBarOn(5);
  runSteps({
      {"PgDn", 16, 5},
      {"PgDn", 24, 20},  // at the end of the list: cursor to the last row
      {"PgUp", 8, 20},
      {"PgUp", 0, 5},
      {"End", 24, 20},
      {"Home", 0, 5},
      {"Down Down Down", 0, 8},
      {"Up Up Up Up", 0, 5},  // Up on row 5 at the top stays
      {"Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down", 0, 20},
      {"Down", 1, 20},  // past the bottom row: scroll by one
      {"End Down", 24, 20},  // at the end nothing moves
      {"Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up", 24, 5},
      {"Up", 23, 5},
  });
  EXPECT_EQ(CursorIndex(), 24);
  EXPECT_EQ(RowBytes(20, 2, 47), FileList[39].Std());
}

TEST_F(ListWindowTest, CursorStaysOnTheEntriesOfAShortList) {
  TempDir root;
  startWithFiles(root, 5);
  EXPECT_EQ(VisibleRows, 5);
  runSteps({
      {"Down Down Down Down Down Down Down Down Down", 0, 9},
      {"Home", 0, 5},
      {"End", 0, 9},
      {"PgUp", 0, 5},
      {"PgDn", 0, 9},
  });
  EXPECT_EQ(CursorIndex(), EntryCount);
}

TEST_F(ListWindowTest, EmptyListKeepsTheCursorOnTheFirstRow) {
  TempDir root;
  startWithFiles(root, 0);
  EXPECT_EQ(EntryCount, 0);
  runSteps({{"End", 0, 5}, {"PgDn", 0, 5}, {"PgUp", 0, 5}, {"Down", 0, 5}, {"Up", 0, 5}});
  for (int r = 5; r <= 20; ++r) EXPECT_EQ(RowBytes(r, 2, 47), std::string(46, ' ')) << r;
}

// Each status row (selection total, source and destination free space) shows
// its figure in full while it fits ten columns, and its count of files while
// it fits five, else each in K, M, G, T (1024s).
TEST_F(ListWindowTest, StatusRows) {
  struct Case {
    int64_t bytes;
    int32_t count;
    const char* text;
  };
  const Case cases[] = {
      {1234, 3, "______1234 In ____3 Files."},
      {0, 0, "_________0 In ____0 Files."},
      {2147483647, 32767, "2147483647 In 32767 Files."},
      {2147483648, 1, "2147483648 In ____1 Files."},
      {9999999999, 1, "9999999999 In ____1 Files."},
      {10000000000, 1, "__9765625K In ____1 Files."},
      {243739705344, 9, "238027056K In ____9 Files."},  // 227 GB free
      {10239999999999, 9, "__9765624M In ____9 Files."},
      {INT64_MAX, 9, "__8388607T In ____9 Files."},
      {-1, 0, "________-1 In ____0 Files."},
      {INT32_MIN, -32768, "-214748364 In -3276 Files."},  // longer numbers keep their first characters
      // Counts past 32,767 are the real count: 100,000 files in a directory.
      {1, 32768, "_________1 In 32768 Files."},
      {1, 99999, "_________1 In 99999 Files."},
      {1, 100000, "_________1 In __97K Files."},
      {1, INT32_MAX, "_________1 In 2047M Files."},
  };
  struct Row {
    int row;
    int64_t& bytes;
    int32_t& count;
    void (*draw)();
  };
  const Row rows[] = {{22, SelectedBytes, SelectedCount, DrawSelectedLine},
                      {23, SourceFree, SourceFileCount, DrawSourceLine},
                      {24, DestFree, DestFileCount, DrawDestLine}};
  for (const Row& r : rows)
    for (const Case& c : cases) {
      WriteAt(37, r.row, 7, 0, Str(std::string(44, 'x')));
      r.bytes = c.bytes;
      r.count = c.count;
      r.draw();
      std::string want = c.text;
      want.resize(44, ' ');
      EXPECT_EQ(RowBytes(r.row, 37, 80), want) << "row " << r.row;
      EXPECT_EQ(AttrAt(37, r.row), 0x0F);
      EXPECT_EQ(AttrAt(80, r.row), 0x0F);
    }
}

// The source and destination rows show the free space of the disk itself:
// the figure statvfs gives, not one held to 31 bits.
TEST_F(ListWindowTest, FreeSpaceRowsShowTheDisksFigure) {
  TempDir root;
  startWithFiles(root, 2);
  struct statvfs vfs;
  ASSERT_EQ(statvfs(root.path.c_str(), &vfs), 0);
  double want = static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
  for (int row : {23, 24}) {
    std::string text = RowBytes(row, 37, 46);
    size_t digits = text.find_first_of("0123456789");
    ASSERT_NE(digits, std::string::npos) << text;
    double shown = std::strtod(text.c_str() + digits, nullptr);
    const char* units = "KMGT";
    const char* unit = std::strchr(units, text.back());
    if (unit) shown *= std::pow(1024.0, static_cast<double>(unit - units + 1));
    // Other processes write meanwhile, and a K, M... figure is cut down.
    EXPECT_NEAR(shown, want, want / 1000 + (1 << 20)) << "row " << row << ": " << text;
  }
}

TEST_F(ListWindowTest, DirectoryRowsAndPromptRow) {
  struct Case {
    const char* source;
    const char* stored;
  };
  const Case cases[] = {
      {"C:\\UTIL\\", "C:\\UTIL"},
      {"C:\\UTIL", "C:\\UTIL"},
      {"A:\\", "A:\\"},
      {"C:\\A\\\\\\", "C:\\A"},
  };
  AccentBack = 4;
  for (const Case& c : cases) {
    SourceDir = c.source;
    DestDir = c.source;
    EntryCount = 0;
    RedrawListScreen();
    EXPECT_EQ(SourceDir, Str(c.stored)) << c.source;
    EXPECT_EQ(DestDir, Str(c.stored)) << c.source;
    std::string shown = std::string(c.stored);
    EXPECT_EQ(RowBytes(2, 24, 78), shown + std::string(55 - shown.size(), ' ')) << c.source;
    EXPECT_EQ(RowBytes(25, 1, static_cast<int>(shown.size()) + 2), shown + " >");
    uint8_t col, row, start, end;
    GetCursor(col, row, start, end);
    EXPECT_EQ(col, shown.size() + 3) << c.source;
    EXPECT_EQ(row, 25);
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(AttrAt(x, 25), 0x4F) << x;
  }
}

TEST_F(ListWindowTest, EscEndsTheLoopAtOnceAndUnknownKeysChangeNothing) {
  TempDir root;
  startWithFiles(root, 20);
  PushKeys("Down");
  ASSERT_TRUE(RunUntilIdle());
  // Everything but the running clock on row 19: text and attributes.
  auto screen = [] {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; ++r) {
      std::string attrs;
      for (int c = 1; c <= 80; ++c) attrs.push_back(static_cast<char>(AttrAt(c, r)));
      rows.push_back((r == 19 ? RowBytes(r, 1, 59) : RowBytes(r)) + attrs);
    }
    return rows;
  };
  std::vector<std::string> before = screen();

  PushKeys("7 Left Ins Del F8 F12 Alt-X");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(screen(), before);
  EXPECT_EQ(KeyCode, 173);  // Alt-X is no key of the table

  PushKeys("Esc Down");
  EXPECT_FALSE(RunUntilIdle());
  EXPECT_EQ(CursorRow, 6);
}

}  // namespace

// The window row of the first entry whose line's name columns start with
// prefix, scrolled into the window; 0 when none is listed.
int rowOfEntry(const std::string& prefix) {
  for (int slot = 1; slot <= EntryCount; ++slot) {
    if (FileList[slot].Sub(3, 13).Std().compare(0, prefix.size(), prefix) != 0) continue;
    TopOffset = static_cast<int16_t>(slot > VisibleRows ? slot - VisibleRows : 0);
    CursorRow = static_cast<int16_t>(slot - TopOffset + 4);
    return CursorRow;
  }
  return 0;
}

// Row 21 with the bottom border showing text from column 3 (UTF-8, cells
// wide), the rest of it the frame's line, and the blank columns after it.
std::string borderWith(const std::string& text, int cells) {
  std::string row = "└─" + text;
  for (int i = 2 + cells; i < 47; ++i) row += "─";
  return row + "┘" + std::string(32, ' ');
}

TEST_F(ListWindowTest, BottomBorderNamesTheHostFileBehindAnAlias) {
  TempDir root;
  const std::string longName(60, 'w');
  for (const char* name : {"readme.txt", "Makefile", "CMakeLists.txt", "caf\xc3\xa9 menu.txt"}) root.Write(name, "");
  root.Write(longName, "");
  root.Make("Long Directory");
  root.Make("sub");
  const struct {
    const char* entry;  // the start of its name columns
    std::string border;
  } cases[] = {
      {"README  .TXT", borderWith("", 0)},
      {"MAKEFILE", borderWith("", 0)},  // the same name in other capitals
      {"CMA", borderWith("CMakeLists.txt", 14)},
      {"CAF", borderWith("caf\xc3\xa9 menu.txt", 13)},
      {"LON", borderWith("Long Directory", 14)},
      {"WWW", borderWith(std::string(41, 'w') + "...", 44)},
      {"SUB", borderWith("", 0)},
  };
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_GT(rowOfEntry(c.entry), 0);
    PushKeys("Ins");  // no key of the table: the pass only redraws
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(RowText(21), c.border);
  }
  // The parent line of a subdirectory.
  ASSERT_GT(rowOfEntry("SUB"), 0);
  PushKeys("Enter Home");
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(IsParentLine(FileList[CursorIndex()]));
  EXPECT_EQ(RowText(21), borderWith("", 0));
}

// The border reads a link in the directory that was listed, by identity:
// listed again, each entry shows its own target; moved away, that directory still shows its own link's target and never
// that of a link of the same name in a directory put in its place; a link
// replaced, or a file replaced by a link, shows no target.
TEST_F(ListWindowTest, BottomBorderReadsLinksOfTheListedDirectoryOnly) {
  TempDir root;
  root.Write("d/plain.txt", "p");
  ASSERT_EQ(symlink("first/target", (root.path + "/d/lnk").c_str()), 0);
  shelltest::StartIn(root, root.path + "/d");
  ASSERT_TRUE(RunUntilIdle());
  auto borderOf = [](const char* entry) {
    EXPECT_GT(rowOfEntry(entry), 0) << entry;
    DrawHostNameBorder();
    return RowText(21);
  };
  ASSERT_EQ(borderOf("LNK"), borderWith("lnk -> first/target", 19));
  ASSERT_EQ(borderOf("PLAIN"), borderWith("", 0));
  // Listed again with a link sorted before both: each slot holds another entry.
  ASSERT_EQ(symlink("x", (root.path + "/d/aaa").c_str()), 0);
  LoadDirectory();
  EXPECT_EQ(borderOf("AAA"), borderWith("aaa -> x", 8));
  EXPECT_EQ(borderOf("LNK"), borderWith("lnk -> first/target", 19));
  EXPECT_EQ(borderOf("PLAIN"), borderWith("", 0));

  ASSERT_EQ(rename((root.path + "/d").c_str(), (root.path + "/moved").c_str()), 0);
  root.Make("d");
  ASSERT_EQ(symlink("impostor", (root.path + "/d/lnk").c_str()), 0);
  ASSERT_EQ(symlink("impostor", (root.path + "/d/plain.txt").c_str()), 0);
  EXPECT_EQ(borderOf("LNK"), borderWith("lnk -> first/target", 19));
  EXPECT_EQ(borderOf("PLAIN"), borderWith("", 0));

  for (const char* name : {"lnk", "plain.txt"}) {
    std::string path = root.path + "/moved/" + name;
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink("second", path.c_str()), 0);
  }
  EXPECT_EQ(borderOf("LNK"), borderWith("", 0));
  EXPECT_EQ(borderOf("PLAIN"), borderWith("", 0));
}
