// Tests of the file list: the entry-line layout, the order of the sorted
// listing, the 1,000-entry table, the parent line and the directory changes,
// on real directories mapped as drive C:.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/clock.h"
#include "platform/pc/headless.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tests/platform/dos_testutil.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"
#include "tui/screen.h"

namespace {

using shelltest::SlotOf;
using shelltest::StartIn;

void setTime(const std::string& path, int year, int month, int day, int hour, int minute) {
  ASSERT_TRUE(shelltest::SetTime(path, year, month, day, hour, minute)) << path;
}

std::string text(const EntryLine& line) { return line.Std(); }

// The listed names (positions 3-15 without spaces) in table order.
// root/big with entries of every kind: files f0.txt.. of i % sizes bytes,
// directories d0.., links to d0, to f1.txt and to nothing, a FIFO and the
// hidden file .hid.
void makeMixedDirectory(TempDir& root, int files, int sizes, int dirs) {
  for (int i = 0; i < files; ++i) root.Write("big/f" + std::to_string(i) + ".txt", std::string(i % sizes, 'x'));
  for (int i = 0; i < dirs; ++i) root.Make("big/d" + std::to_string(i));
  ASSERT_EQ(symlink("d0", (root.path + "/big/ldir").c_str()), 0);
  ASSERT_EQ(symlink("f1.txt", (root.path + "/big/lfile").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root.path + "/big/lbroken").c_str()), 0);
  ASSERT_EQ(mkfifo((root.path + "/big/pipe").c_str(), 0644), 0);
  root.Write("big/.hid", "h");
}

std::vector<std::string> listedNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= EntryCount; ++i) names.push_back(EntryName(FileList[i], 3, 15).Std());
  return names;
}

using FileListTest = KivoTest;

TEST_F(FileListTest, EntryLineColumnsOfAFile) {
  TempDir root;
  std::string big = root.Write("big.dat", std::string(1234567, 'x'));
  setTime(big, 1992, 3, 5, 9, 7);
  StartIn(root, root.path);

  int slot = SlotOf("BIG.DAT");
  ASSERT_GT(slot, 0);
  std::string line = text(FileList[slot]);
  ASSERT_EQ(line.size(), 46u);
  EXPECT_EQ(line.substr(0, 2), "  ");
  EXPECT_EQ(line.substr(2, 8), "BIG     ");
  EXPECT_EQ(line.substr(10, 5), ".DAT ");
  EXPECT_EQ(line.substr(15, 9), "  1234567");
  EXPECT_EQ(line.substr(24, 2), "  ");
  EXPECT_EQ(line.substr(26, 15), "03-05-92  09:07");
  EXPECT_EQ(line.substr(41, 5), "    A");
  EXPECT_EQ(EntrySizes[slot], 1234567);
}

TEST_F(FileListTest, EntryLineOfADirectoryAndTheParentLine) {
  TempDir root;
  root.Make("work/tools.new");
  setTime(root.path + "/work/tools.new", 2001, 12, 31, 23, 59);
  setTime(root.path + "/work", 1999, 1, 2, 3, 4);
  StartIn(root, root.path + "/work");

  ASSERT_EQ(EntryCount, 2);
  std::string parent = text(FileList[1]);
  EXPECT_EQ(parent.substr(0, 2), std::string("\x18\0", 2));
  EXPECT_EQ(parent.substr(2, 22), "UP DIR       < Dir >  ");
  // The parent line carries the stamp of DOS's ".." entry, which is the
  // listed directory's own, and size 0.
  EXPECT_EQ(parent.substr(24, 22), "  01-02-99  03:04     ");
  EXPECT_EQ(EntrySizes[1], 0);

  std::string dir = text(FileList[2]);
  EXPECT_EQ(dir.substr(0, 2), std::string("\x1a\0", 2));
  EXPECT_EQ(dir.substr(2, 22), "TOOLS   .NEW < Dir >  ");
  EXPECT_EQ(dir.substr(24, 22), "  12-31-01  23:59     ");
}

TEST_F(FileListTest, AttributeLetters) {
  struct Case {
    uint8_t attr;
    const char* letters;
  };
  const Case cases[] = {
      {0x00, "    "}, {AttrArchive, "   A"}, {AttrReadOnly | AttrArchive, "  RA"},
      {AttrHidden, "H   "}, {AttrSystem, " S  "}, {0x27, "HSRA"},
      {AttrDirectory | AttrHidden, "H   "},
  };
  for (const Case& c : cases) {
    EntryLine line = FormatEntryLine("                        ", "", c.attr, 2024, 1, 2, 3, 4);
    EXPECT_EQ(line.Std().substr(42), c.letters) << int(c.attr);
  }
  // A given attribute text is used as it is, whatever the byte says.
  EXPECT_EQ(FormatEntryLine("                        ", "    ", 0x27, 2024, 1, 2, 3, 4).Std().substr(42), "    ");
}

TEST_F(FileListTest, HiddenSystemAndReadOnlyEntriesAreListedWithTheirLetters) {
  TempDir root;
  root.Write(".hidden", "h");
  root.Write("ro.txt", "r");
  chmod((root.path + "/ro.txt").c_str(), 0444);
  root.Make(".cache");
  ASSERT_EQ(mkfifo((root.path + "/pipe").c_str(), 0644), 0);
  StartIn(root, root.path);

  std::set<std::string> attrs;
  for (int i = 1; i <= EntryCount; ++i) attrs.insert(text(FileList[i]).substr(42));
  EXPECT_EQ(EntryCount, 4);
  EXPECT_TRUE(attrs.count("H  A")) << "hidden file";
  EXPECT_TRUE(attrs.count("  RA")) << "read-only file";
  EXPECT_TRUE(attrs.count("H   ")) << "hidden directory";
  EXPECT_TRUE(attrs.count(" S  ")) << "system entry";
}

TEST_F(FileListTest, SortByExtensionThenNameWithParentAndDirectoriesFirst) {
  TempDir root;
  root.Make("sub/zed");
  root.Make("sub/x.txt");
  for (const char* f : {"a.txt", "b", "read.me", "c.bat", "abcdefgh.txt", "abcdefab.txt"}) root.Write(std::string("sub/") + f, "1");
  StartIn(root, root.path + "/sub");

  std::vector<std::string> names = listedNames();
  ASSERT_EQ(names.size(), 9u);
  // No extension first (parent line, directory, file), then .BAT, .ME, .TXT
  // with its directory ahead of the files.
  const struct {
    const char* name;
    uint8_t marker;
  } head[] = {{"UPDIR", MarkParent}, {"ZED", MarkDirectory}, {"B", MarkFile},       {"C.BAT", MarkFile},
              {"READ.ME", MarkFile}, {"X.TXT", MarkDirectory}, {"A.TXT", MarkFile}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(names[i], head[i].name) << "slot " << i + 1;
    EXPECT_EQ(FileList[i + 1].At(1), head[i].marker) << "slot " << i + 1;
  }
  // The two long names share one key: only six letters of a name count.
  std::set<std::string> last(names.begin() + 7, names.end());
  EXPECT_EQ(last, (std::set<std::string>{"ABCDEFGH.TXT", "ABCDEFAB.TXT"}));
  EXPECT_EQ(NameKey(8), NameKey(9));
  EXPECT_EQ(ExtensionKey(5), Str(".ME "));
  EXPECT_EQ(ExtensionKey(1), Str(""));
}

TEST_F(FileListTest, PartitionSortLeavesEqualKeysInItsOwnOrder) {
  // Hand-worked runs of the partition exchange sort over three slots; the
  // second letter of each name is beyond the key, so "AX" and "AY" are equal.
  struct Case {
    std::vector<std::string> before, after;
  };
  const Case cases[] = {
      {{"B", "AX", "AY"}, {"AY", "AX", "B"}},
      {{"AX", "AY", "B"}, {"AY", "AX", "B"}},
      {{"C", "B", "A"}, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      // Positions 3-8 hold the name; a name key sees only its first 6 characters.
      Str line = "  ";
      line += c.before[i].substr(0, 1).c_str();
      line += "     ";
      line += c.before[i].substr(1).c_str();
      FileList[i + 1] = EntryLine(line);
      EntrySizes[i + 1] = i;
    }
    QuickSortEntries(1, 3, NameKey);
    for (int i = 0; i < 3; ++i) {
      std::string got = EntryName(FileList[i + 1], 3, 15).Std();
      EXPECT_EQ(got, c.after[i]) << "slot " << i + 1 << " of " << c.before[0] << c.before[1] << c.before[2];
    }
    // Sizes travel with their lines.
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        if (c.before[k] == c.after[i]) {
          EXPECT_EQ(EntrySizes[i + 1], k);
        }
  }
}

TEST_F(FileListTest, TheDirectorySortIsTheExtensionSortThenANameSortOfEachGroup) {
  // A full table of names drawn from few letters, so that keys repeat and
  // the exchange sort's handling of equal keys decides the order: the
  // directory sort must leave exactly what sorting by extension and then
  // each group of one extension by name (each a sort of its own) leaves.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  EntryLine lines[MaxEntries + 1];
  for (int k = 1; k <= MaxEntries; ++k) {
    std::string name(1 + next(8), 'A');
    for (char& c : name) c = static_cast<char>('A' + next(3));
    std::string ext = next(4) ? "." + std::string(1 + next(3), static_cast<char>('X' + next(2))) : "";
    std::string line = "  " + name + std::string(8 - name.size(), ' ') + ext;
    line += std::string(46 - line.size(), ' ');
    line.replace(20, 4, std::to_string(1000 + k));  // tells equal names apart
    lines[k] = EntryLine(Str(line.c_str()));
  }
  EntryCount = MaxEntries;
  for (int k = 1; k <= MaxEntries; ++k) FileList[k] = lines[k];
  SortDirectory();
  std::vector<std::string> sorted;
  for (int k = 1; k <= MaxEntries; ++k) sorted.push_back(text(FileList[k]));

  for (int k = 1; k <= MaxEntries; ++k) FileList[k] = lines[k];
  QuickSortEntries(1, MaxEntries, ExtensionKey);
  int start = 1;
  for (int k = 2; k <= MaxEntries + 1; ++k)
    if (k > MaxEntries || !(ExtensionKey(k) == ExtensionKey(start))) {
      QuickSortEntries(start, k - 1, NameKey);
      start = k;
    }
  std::vector<std::string> reference;
  for (int k = 1; k <= MaxEntries; ++k) reference.push_back(text(FileList[k]));
  EXPECT_EQ(sorted, reference);
}

TEST_F(FileListTest, AFullTableKeepsTheLastEntryDeliveredInSlot1000) {
  TempDir root;
  for (int i = 0; i < 1200; ++i) root.Write("f" + std::to_string(i) + ".dat", "");
  // The order the directory search delivers the entries in.
  MapDrives("C=" + root.path, root.path);
  std::vector<std::string> delivered;
  SearchRec rec;
  for (uint16_t e = DosFindFirst("*.*", 0x37, rec); e == DosOk; e = DosFindNext(rec)) delivered.push_back(rec.name);
  ASSERT_EQ(delivered.size(), 1200u);

  StartIn(root, root.path);
  ASSERT_EQ(EntryCount, 1000);
  // The file counts cover the whole directory, not only the table.
  EXPECT_EQ(SourceFileCount, 1200);
  EXPECT_EQ(DestFileCount, 1200);
  std::set<std::string> expected(delivered.begin(), delivered.begin() + 999);
  expected.insert(delivered.back());
  std::vector<std::string> names = listedNames();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  // Sorted: .DAT files in name-key order.
  for (int i = 2; i <= EntryCount; ++i) EXPECT_FALSE(NameKey(i) < NameKey(i - 1)) << i;
}

TEST_F(FileListTest, ALargeMixedDirectoryListsAndCountsAsEveryEntryWereLookedAt) {
  // 5,000 entries of every kind in a subdirectory (so slot 1 is the parent
  // line): files of several sizes, directories, links to a directory, to a
  // file and to nothing, a FIFO and a hidden file. Past the full table the
  // listing counts by the directory's own types; what it shows and counts
  // must be what a search that looks at every entry delivers.
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(makeMixedDirectory(root, 4990, 7, 5));
  MapDrives("C=" + root.path, root.path + "/big");
  std::vector<SearchRec> delivered;
  int files = 0;
  SearchRec rec;
  for (uint16_t e = DosFindFirst("*.*", 0x37, rec); e == DosOk; e = DosFindNext(rec)) {
    if (std::string(rec.name) == "." || std::string(rec.name) == "..") continue;
    delivered.push_back(rec);
    files += !(rec.attr & AttrDirectory);
  }
  ASSERT_EQ(delivered.size(), 5000u);
  ASSERT_EQ(files, 4994) << "the files, the link to a file, the broken link, the FIFO and the hidden file";

  DosInvalidateCache();
  StartIn(root, root.path + "/big");
  ASSERT_EQ(EntryCount, 1000);
  EXPECT_EQ(SourceFileCount, files);
  EXPECT_EQ(DestFileCount, files);
  EXPECT_EQ(CountFiles(), files);
  std::set<std::string> expected{"UPDIR"};
  for (size_t i = 0; i < 998; ++i) expected.insert(delivered[i].name);
  expected.insert(delivered.back().name);
  std::vector<std::string> names = listedNames();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  // The last entry found, in slot 1000 before the sort, exactly as a search
  // that looked at it gives it.
  const SearchRec& last = delivered.back();
  int slot = SlotOf(last.name);
  ASSERT_GT(slot, 0);
  EXPECT_EQ(EntrySizes[slot], static_cast<int64_t>(last.hostSize));
  EXPECT_EQ(FileList[slot].At(1), (last.attr & AttrDirectory) ? 26 : ' ');
  EXPECT_EQ(EntryIds[slot].name, std::string(last.host));
  EXPECT_EQ(EntryIds[slot].ino, last.ino);
  DosDateTime dt;
  DosUnpackTime(last.packedTime, dt);
  char date[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%02d", dt.month, dt.day, dt.year % 100);
  EXPECT_EQ(FileList[slot].Sub(27, 8).Std(), date);
}

// The listing as LoadDirectory leaves it: every slot's line, size and identity.
struct Listing {
  std::vector<std::string> lines;
  std::vector<int64_t> sizes;
  std::vector<std::string> ids;
};

Listing snapshot() {
  Listing l;
  for (int i = 1; i <= EntryCount; ++i) {
    l.lines.push_back(text(FileList[i]));
    l.sizes.push_back(EntrySizes[i]);
    const EntryIdentity& id = EntryIds[i];
    l.ids.push_back(id.name + "/" + std::to_string(id.dev) + "/" + std::to_string(id.ino) + "/" +
                    std::to_string(id.born));
  }
  return l;
}

// Lists with the details left for later, and back to listing in full at the end.
struct DeferredListing {
  DeferredListing() { DeferEntryDetails = true; }
  ~DeferredListing() {
    FillAllEntryDetails();
    DeferEntryDetails = false;
  }
};

TEST_F(FileListTest, AListingWhoseDetailsComeLaterEndsAsOneThatLookedAtEveryEntry) {
  // 1,200 entries of every kind: a full table, a slot 1000 taken by the last
  // entry found, and enough waiting entries to be looked at by several
  // threads. The names, the order and the counts are there at once; the
  // rows drawn get their details before they are drawn; after the rest are
  // looked at, the table is exactly the one a full listing gives.
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(makeMixedDirectory(root, 1190, 5, 4));
  root.Write("big/ro.txt", "r");
  ASSERT_EQ(chmod((root.path + "/big/ro.txt").c_str(), 0444), 0);
  setTime(root.path + "/big/f7.txt", 2001, 2, 3, 4, 5);
  StartIn(root, root.path + "/big");
  ASSERT_EQ(EntryCount, 1000);
  Listing full = snapshot();
  int16_t files = SourceFileCount;

  DosInvalidateCache();
  DeferredListing deferred;
  LoadDirectory();
  ASSERT_EQ(EntryCount, 1000);
  EXPECT_EQ(SourceFileCount, files);
  Listing brief = snapshot();
  EXPECT_NE(brief.lines, full.lines) << "nothing was left for later";
  for (size_t i = 0; i < full.lines.size(); ++i)
    EXPECT_EQ(brief.lines[i].substr(0, 15), full.lines[i].substr(0, 15)) << "slot " << i + 1;

  RedrawListScreen();
  Listing drawn = snapshot();
  for (int k = 1; k <= VisibleRows; ++k) {
    EXPECT_EQ(drawn.lines[k - 1], full.lines[k - 1]) << "row " << k;
    EXPECT_EQ(drawn.ids[k - 1], full.ids[k - 1]) << "row " << k;
  }
  EXPECT_NE(drawn.lines, full.lines) << "the rows off the screen were looked at as well";

  FillAllEntryDetails();
  Listing after = snapshot();
  EXPECT_EQ(after.lines, full.lines);
  EXPECT_EQ(after.sizes, full.sizes);
  EXPECT_EQ(after.ids, full.ids);
}

TEST_F(FileListTest, AnEntryGoneOrReplacedBeforeItIsLookedAtIsNoFileCommandsCanReach) {
  TempDir root;
  for (int i = 0; i < 40; ++i) root.Write("d/f" + std::to_string(100 + i) + ".txt", "data");
  StartIn(root, root.path + "/d");
  DeferredListing deferred;
  LoadDirectory();
  // Two entries off the screen, still waiting: one deleted, one replaced by
  // a directory of the same name.
  int gone = SlotOf("F138.TXT"), replaced = SlotOf("F139.TXT");
  ASSERT_GT(gone, 20);
  ASSERT_GT(replaced, 20);
  ASSERT_TRUE(EntryIds[gone].pending && EntryIds[replaced].pending);
  ASSERT_EQ(unlink((root.path + "/d/f138.txt").c_str()), 0);
  ASSERT_EQ(unlink((root.path + "/d/f139.txt").c_str()), 0);
  root.Make("d/f139.txt");
  FillAllEntryDetails();
  for (int slot : {gone, replaced}) {
    EXPECT_EQ(EntryName(FileList[slot], 3, 15).Std(), slot == gone ? "F138.TXT" : "F139.TXT");
    EXPECT_EQ(FileList[slot].Sub(16, 30).Std(), std::string(30, ' ')) << "no size or date for slot " << slot;
    DosFileRef ref;
    ASSERT_TRUE(EntryRef(slot, ref));
    EXPECT_NE(DosRefCheck(ref), DosOk) << "slot " << slot << " reaches a file";
  }
  // The rest were looked at as usual.
  int kept = SlotOf("F137.TXT");
  EXPECT_EQ(EntrySizes[kept], 4);
  DosFileRef ref;
  ASSERT_TRUE(EntryRef(kept, ref));
  EXPECT_EQ(DosRefCheck(ref), DosOk);
}

TEST_F(FileListTest, ASelectionKeptOverANewListingLooksOnlyAtTheEntriesOfItsNames) {
  // Three entries off the screen looked at and selected, then the directory
  // listed again: the ones that are still the same file stay selected at
  // their sizes, the one another file took the name of does not, and an
  // entry neither selected nor drawn still waits.
  TempDir root;
  for (int i = 0; i < 40; ++i) root.Write("d/f" + std::to_string(100 + i) + ".txt", std::string(i + 1, 'x'));
  StartIn(root, root.path + "/d");
  DeferredListing deferred;
  LoadDirectory();
  for (const char* name : {"F110.TXT", "F130.TXT", "F135.TXT"}) {
    int slot = SlotOf(name);
    ASSERT_GT(slot, 0) << name;
    ASSERT_TRUE(EntryIds[slot].pending) << name;
    FillEntryDetails(slot, slot);
    FileList[slot].At(1) = MarkSelected;
  }
  root.Write("d/new.tmp", "replaced");
  ASSERT_EQ(rename((root.path + "/d/new.tmp").c_str(), (root.path + "/d/f135.txt").c_str()), 0);
  LoadDirectoryKeepingSelection();
  std::vector<std::string> selected;
  for (int i = 1; i <= EntryCount; ++i)
    if (FileList[i].At(1) == MarkSelected) selected.push_back(EntryName(FileList[i], 3, 15).Std());
  EXPECT_EQ(selected, (std::vector<std::string>{"F110.TXT", "F130.TXT"}));
  EXPECT_EQ(SelectedCount, 2);
  EXPECT_EQ(SelectedBytes, 11 + 31);
  EXPECT_TRUE(EntryIds[SlotOf("F120.TXT")].pending) << "an entry no selection names was looked at";
  EXPECT_FALSE(EntryIds[SlotOf("F135.TXT")].pending);
}

TEST_F(FileListTest, AKeyTypedBeforeTheFirstWaitActsOnEntriesLookedAtInFull) {
  // "+" with "*" selects every entry and adds up their sizes: the entries
  // off the screen must have been looked at before the key's command runs,
  // though the program never waited for a key.
  TempDir root;
  for (int i = 0; i < 30; ++i) root.Write("d/f" + std::to_string(i) + ".txt", std::string(10 + i, 'x'));
  StartIn(root, root.path + "/d");
  DeferredListing deferred;
  LoadDirectory();
  RedrawListScreen();
  PushKeys("+ * Enter");
  ASSERT_TRUE(shelltest::RunUntilIdle());
  int64_t expected = 0;
  for (int i = 0; i < 30; ++i) expected += 10 + i;
  EXPECT_EQ(SelectedCount, EntryCount) << "every line, the parent line too";
  EXPECT_EQ(SelectedBytes, expected);
}

TEST_F(FileListTest, ALongDirectoryReadShowsLoadingThenSortingAtMost30FramesASecond) {
  TempDir root;
  for (int i = 0; i < 40; ++i) root.Write("big/f" + std::to_string(i) + ".dat", "");
  StartIn(root, root.path);
  ASSERT_EQ(DosChDir("BIG"), DosOk);
  SourceDir = CurrentDirectory();
  std::vector<std::string> frames;
  HeadlessLogFrames(&frames);
  // The table either stays cached after the first read or is read again at
  // each use (on its own that depends on the machine's speed): the frames
  // must be the same each way.
  struct Case {
    uint32_t ms;
    DosTableTrust trust;
  };
  for (const Case& c :
       {Case{40, DosTrustAlways}, Case{5, DosTrustAlways}, Case{40, DosTrustNever}, Case{5, DosTrustNever}}) {
    const uint32_t ms = c.ms;
    SCOPED_TRACE(std::to_string(ms) + (c.trust == DosTrustAlways ? " ms, cached" : " ms, read again"));
    frames.clear();
    DosTestTableTrust(c.trust);
    DosInvalidateCache();
    DosTestSlowDisk(ms);
    uint64_t t0 = PlatformMillis();
    LoadDirectory();
    uint64_t took = PlatformMillis() - t0;
    ASSERT_GE(frames.size(), 2u);
    EXPECT_LE(frames.size(), took / 34 + 1) << "never more than 30 frames a second";
    std::vector<std::string> texts;
    for (const std::string& f : frames) {
      for (const char* t : {"Loading Directory", "Sorting Directory"})
        if (f.find(t) != std::string::npos && (texts.empty() || texts.back() != t)) texts.push_back(t);
    }
    if (ms == 40) {
      EXPECT_EQ(texts, (std::vector<std::string>{"Loading Directory", "Sorting Directory"}));
    } else {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.front(), "Loading Directory");
    }
  }
  HeadlessLogFrames(nullptr);
  EXPECT_EQ(EntryCount, 41);
}

TEST_F(FileListTest, RootHasNoParentLineAndEmptyDirectoriesGiveEmptyLists) {
  TempDir root;
  root.Make("empty");
  StartIn(root, root.path + "/empty");
  EXPECT_EQ(EntryCount, 1);
  EXPECT_EQ(EntryName(FileList[1], 3, 8), Str("UPDIR"));
  EXPECT_TRUE(HasParentDirectory());
  EXPECT_EQ(CurrentDirectory(), Str("C:\\EMPTY"));

  TempDir bare;
  StartIn(bare, bare.path);
  EXPECT_EQ(EntryCount, 0);
  EXPECT_FALSE(HasParentDirectory());
  EXPECT_EQ(SourceDir, Str("C:\\"));
}

TEST_F(FileListTest, SizesBeyondNineDigitsShowInKilobytes) {
  TempDir root;
  std::string huge = root.Write("huge.img", "");
  std::filesystem::resize_file(huge, 1500000000);  // sparse
  StartIn(root, root.path);
  ASSERT_EQ(EntryCount, 1);
  EXPECT_EQ(text(FileList[1]).substr(15, 9), " 1464843K");
  EXPECT_EQ(EntrySizes[1], 1500000000);
}

TEST_F(FileListTest, ChangeDirOrStayKeepsTheCurrentDirectoryOnFailure) {
  TempDir root;
  root.Make("one/two");
  MapDrives("C=" + root.path, root.path + "/one");
  struct Case {
    const char* path;
    const char* result;
    const char* currentAfter;
  };
  const Case cases[] = {
      {"C:\\ONE\\TWO", "C:\\ONE\\TWO", "C:\\ONE\\TWO"},
      {"C:\\NOWHERE", "C:\\ONE\\TWO", "C:\\ONE\\TWO"},
      {"Q:\\", "C:\\ONE\\TWO", "C:\\ONE\\TWO"},  // a drive that is not mapped
      {"C:\\", "C:\\", "C:\\"},
      {"ONE", "ONE", "C:\\ONE"},  // relative: given back unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangeDirOrStay(c.path), Str(c.result)) << c.path;
    EXPECT_EQ(CurrentDirectory(), Str(c.currentAfter)) << c.path;
  }
}

TEST_F(FileListTest, DeletedCurrentDirectoryListsTheNearestOneLeft) {
  TempDir root;
  root.Write("a/keep.txt", "k");
  root.Write("a/b/gone.txt", "g");
  StartIn(root, root.path + "/a/b");
  EXPECT_EQ(SourceDir, Str("C:\\A\\B"));
  std::filesystem::remove_all(root.path + "/a/b");

  LoadDirectory();
  EXPECT_EQ(SourceDir, Str("C:\\A"));
  EXPECT_EQ(DestDir, Str("C:\\A"));
  EXPECT_EQ(CurrentDirectory(), Str("C:\\A"));
  EXPECT_GT(SlotOf("KEEP.TXT"), 0);
  EXPECT_EQ(SlotOf("GONE.TXT"), 0);
}

TEST_F(FileListTest, SourceThatCannotBeEnteredAgainKeepsListingAndSourceTogether) {
  // The destination lies elsewhere; after the source has gone, the source
  // must be the directory that was actually listed.
  TempDir root;
  root.Write("dest/d.txt", "d");
  root.Write("a/a.txt", "a");
  root.Make("a/b");
  StartIn(root, root.path + "/a/b");
  DestDir = "C:\\DEST";
  std::filesystem::remove_all(root.path + "/a/b");

  LoadDirectory();
  EXPECT_EQ(SourceDir, Str("C:\\A"));
  EXPECT_EQ(CurrentDirectory(), Str("C:\\A"));
  EXPECT_EQ(DestDir, Str("C:\\DEST"));
  EXPECT_GT(SlotOf("A.TXT"), 0);
  EXPECT_EQ(SlotOf("D.TXT"), 0);
}

TEST_F(FileListTest, TotalsOfSourceAndDestination) {
  TempDir root;
  root.Write("src/1.txt", "");
  root.Write("src/2.txt", "");
  root.Make("src/dir");
  root.Write("dst/3.txt", "");
  StartIn(root, root.path + "/src");
  DestDir = "C:\\DST";
  SelectedCount = 5;
  SelectedBytes = 99;
  LoadDirectory();
  EXPECT_EQ(SourceFileCount, 2);  // directories are not counted
  EXPECT_EQ(DestFileCount, 1);
  EXPECT_GT(SourceFree, 0);
  EXPECT_EQ(SelectedCount, 0);
  EXPECT_EQ(SelectedBytes, 0);
  EXPECT_EQ(CurrentDirectory(), Str("C:\\SRC"));

  // Source and destination the same directory, with a hidden file and a
  // hidden directory: both counts are what a count of the files finds.
  root.Write("src/.hidden", "");
  root.Make("src/.cache");
  DestDir = SourceDir;
  LoadDirectory();
  EXPECT_EQ(SourceFileCount, 3);
  EXPECT_EQ(DestFileCount, 3);
  EXPECT_EQ(CountFiles(), 3);
}

TEST_F(FileListTest, NameSplitting) {
  struct Case {
    const char* text;
    const char* dir;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"C:\\DOS\\README.TXT", "C:\\DOS\\", "README", ".TXT"},
      {"A:LONGFILENAME.TEXT", "A:", "LONGFILE", ".TEX"},
      {"NOEXT", "", "NOEXT", ""},
      {"..", "", "", ".."},
      {"A.B.C", "", "A", ".B.C"},
  };
  for (const Case& c : cases) {
    Str dir, name, ext;
    SplitName(c.text, dir, name, ext);
    EXPECT_EQ(dir, Str(c.dir)) << c.text;
    EXPECT_EQ(name, Str(c.name)) << c.text;
    EXPECT_EQ(ext, Str(c.ext)) << c.text;
  }
}

}  // namespace

namespace {

// Row 19 of the screen each time a key is read (the error box's text row).
std::vector<std::string> rowsAtKeys;
void recordRow19(uint8_t&) { rowsAtKeys.push_back(RowText(19)); }

// A directory that can be entered but not read (mode 0711; the test runs as
// user 65534 when it runs as root): it is not shown as empty. The error box
// says "Access denied" and the directory listed before is listed again; at
// start-up, with none before, the box shows and the directory stays.
TEST_F(FileListTest, UnreadableDirectoryIsReportedNotShownEmpty) {
  TempDir root;
  chmod(root.path.c_str(), 0755);
  root.Write("locked/secret.txt", "s");
  root.Write("open.txt", "o");
  chmod((root.path + "/locked").c_str(), 0711);
  bool asRoot = geteuid() == 0;
  ChildResult child = RunChild([&] {
    if (asRoot && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                   setresuid(65534, 65534, 65534) != 0))
      return std::string("skip: cannot become user 65534");
    if (access((root.path + "/open.txt").c_str(), R_OK) != 0) return std::string("skip: cannot reach ") + root.path;
    if (access((root.path + "/locked").c_str(), R_OK) == 0) return std::string("skip: this user reads any directory");
    std::string out;
    auto note = [&](const char* what) {
      out += std::string(what) + ": " + CurrentDirectory().Std() + " " + SourceDir.Std() + " [";
      for (const std::string& n : listedNames()) out += n + " ";
      out += "] boxes:";
      for (const std::string& r : rowsAtKeys)
        out += " " + (r.find("Error") == std::string::npos ? r : r.substr(r.find("Error"), 30));
      out += "\n";
      rowsAtKeys.clear();
    };
    StartHeadless();
    KeyFilter = recordRow19;
    StartIn(root, root.path);
    note("start at the root");
    PushKeys("x");
    DosChDir("LOCKED");
    SourceDir = CurrentDirectory();
    LoadDirectory();
    note("into LOCKED");
    PushKeys("x");
    StartIn(root, root.path + "/locked");
    note("start in LOCKED");
    return out;
  });
  chmod((root.path + "/locked").c_str(), 0755);
  ASSERT_TRUE(child.finished);
  if (child.out.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.out.substr(6);
  EXPECT_EQ(child.out,
            "start at the root: C:\\ C:\\ [LOCKED OPEN.TXT ] boxes:\n"
            "into LOCKED: C:\\ C:\\ [LOCKED OPEN.TXT ] boxes: Error Detected - Access denied\n"
            "start in LOCKED: C:\\LOCKED C:\\LOCKED [UPDIR ] boxes: Error Detected - Access denied\n");
}

}  // namespace
