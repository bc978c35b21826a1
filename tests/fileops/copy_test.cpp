// The copy engine on real files: contents, the overwrite question and its
// answers, the same file under another name, attributes, the progress bar,
// a full disk, a directory in the way, the verify pass and a vanished source.
#include "fileops/copy.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <thread>

#include "platform/dos/dos.h"
#include "shell/filelist.h"
#include "platform/pc/headless.h"
#include "platform/pc/speaker.h"
#include "tests/fileops/fileops_testutil.h"
#include "tests/platform/dos_testutil.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

std::string Pattern(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
  return s;
}

uint32_t Checksum(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

// Every allocation of this test program is counted, so a test can tell
// whether copying allocates per block.
static std::atomic<long> Allocations{0};
void* operator new(std::size_t n) {
  ++Allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The matching deletes release with free. They must be replaced too: a
// sanitizer's own operator delete would not accept memory from this new.
// GCC takes the free for a mismatch wherever it inlines one into a delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

class CopyTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    dir.Make("src");
    dir.Make("dst");
    MapDrives("C=" + dir.path, dir.path + "/src");
    StartHeadless();
    MainStartup();
    RecordScreensAtKeys();
  }
  // Copies C:\SRC\name to C:\DST\name.
  uint8_t Copy(const char* name) {
    return CopyFile(Str("C:\\SRC\\") + name, Str("C:\\DST\\") + name, "Copying");
  }
  // Copies F.BIN, answering the error box with x: the copy fails, and the
  // one key read is the error box with message 4.
  void ExpectFailedCopyWithMessageFour() {
    KeyShots.clear();
    PushKeys("x");
    EXPECT_EQ(Copy("F.BIN"), CopyFailed);
    ASSERT_EQ(KeyShots.size(), 1u);
    EXPECT_EQ(ErrorShown(KeyShots[0]), 4);
  }
};

TEST_F(CopyTest, CopiesContentsOfEverySize) {
  // Empty, one byte, exactly one block, several blocks with a short last one.
  for (size_t size : {size_t{0}, size_t{1}, size_t{32000}, size_t{100001}}) {
    SCOPED_TRACE(size);
    std::string data = Pattern(size);
    dir.Write("src/f.bin", data);
    std::filesystem::remove(dir.path + "/dst/f.bin");
    EXPECT_EQ(Copy("F.BIN"), CopyOk);
    ASSERT_TRUE(dir.Exists("dst/f.bin"));
    EXPECT_EQ(dir.Read("dst/f.bin"), data);
    EXPECT_EQ(dir.Read("src/f.bin"), data);
  }
  EXPECT_TRUE(KeyShots.empty()) << "no box waited for a key";
  EXPECT_EQ(WindowDepth, 0) << "every window is closed again";
}

TEST_F(CopyTest, NothingIsAllocatedPerBlock) {
  // One block and forty blocks, each copied three times so that the last
  // copy finds every cache warm (the first copy creates its file, the
  // second is the first to replace one there); the counts must not grow
  // with the size.
  dir.Write("src/s.bin", Pattern(1000));
  dir.Write("src/l.bin", Pattern(40 * 32000));
  AutoOverwrite = true;
  long counts[2] = {0, 0};
  const char* names[2] = {"S.BIN", "L.BIN"};
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 2; ++i) {
      // The directory cache keeps only tables read well after the last
      // change; waiting past that window makes both copies read alike
      // however slowly the machine runs (a sanitizer build, a loaded CI).
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      long before = Allocations.load();
      EXPECT_EQ(Copy(names[i]), CopyOk);
      counts[i] = Allocations.load() - before;
    }
  EXPECT_EQ(counts[1], counts[0]) << "allocations for 1 block: " << counts[0] << ", for 40 blocks: " << counts[1];
  EXPECT_EQ(dir.Read("dst/l.bin"), Pattern(40 * 32000));
}

TEST_F(CopyTest, OverwriteQuestionAnswers) {
  struct Case {
    const char* keys;
    uint8_t result;
    bool replaced;
    bool automatic;
  };
  const Case cases[] = {
      {"n", OverwriteDeclined, false, false}, {"N", OverwriteDeclined, false, false},
      {"y", CopyOk, true, false},             {"a", CopyOk, true, true},
      {"A", CopyOk, true, true},              {"Esc", OverwriteDeclined, false, false},
      {"Enter", CopyOk, true, false},         {"F5", CopyOk, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    dir.Write("src/a.txt", "new contents");
    dir.Write("dst/a.txt", "old");
    AutoOverwrite = false;
    HeadlessClearKeys();
    PushKeys(c.keys);
    EXPECT_EQ(Copy("A.TXT"), c.result);
    EXPECT_EQ(dir.Read("dst/a.txt"), c.replaced ? "new contents" : "old");
    EXPECT_EQ(AutoOverwrite, c.automatic);
    EXPECT_EQ(HeadlessKeysLeft(), 0u) << "a function key's scan code must not stay behind";
    EXPECT_TRUE(KeyShots.empty()) << "a declined overwrite shows no error box";
  }
}

TEST_F(CopyTest, OverwriteQuestionShowsTheNameAndBeeps) {
  dir.Write("src/a.txt", "new");
  dir.Write("dst/a.txt", "old");
  ClearToneLog();
  EXPECT_FALSE(RunUntilStarved([this] { Copy("A.TXT"); }));
  EXPECT_NE(RowText(17).find(" FILE : A.TXT EXISTS AT DESTINATION "), std::string::npos) << RowText(17);
  EXPECT_EQ(AttrAt(40, 17), MakeAttr(15, 4));
  EXPECT_EQ(RowBytes(18, 33, 46), "OverWrite >> _");
  EXPECT_NE(RowText(19).find(" Y - Yes      A - Automatic "), std::string::npos);
  ASSERT_EQ(ToneLog().size(), 2u);
  EXPECT_EQ(ToneLog()[0].hz, 800);
  EXPECT_EQ(dir.Read("dst/a.txt"), "old") << "nothing is replaced before the answer";
}

TEST_F(CopyTest, AutomaticOverwriteReplacesReadOnlyDestinationsWithoutAsking) {
  dir.Write("src/a.txt", "fresh");
  dir.Write("dst/a.txt", "stale");
  chmod((dir.path + "/dst/a.txt").c_str(), 0444);
  AutoOverwrite = true;
  bool done = RunUntilStarved([this] { EXPECT_EQ(Copy("A.TXT"), CopyOk); });
  EXPECT_TRUE(done) << "no question may be asked";
  EXPECT_EQ(dir.Read("dst/a.txt"), "fresh");
}

TEST_F(CopyTest, SameHostFileUnderAnotherNameIsNeverTouched) {
  std::string data = Pattern(70000);
  dir.Write("src/a.bin", data);
  uint32_t sum = Checksum(data);
  ASSERT_EQ(symlink((dir.path + "/src/a.bin").c_str(), (dir.path + "/dst/a.bin").c_str()), 0);
  ASSERT_EQ(link((dir.path + "/src/a.bin").c_str(), (dir.path + "/dst/h.bin").c_str()), 0);
  dir.Make("src/in");
  ASSERT_EQ(link((dir.path + "/src/a.bin").c_str(), (dir.path + "/src/in/o.bin").c_str()), 0);
  // D: maps onto a directory inside C:, so D:\ and C:\SRC\IN are one place.
  MapDrives("C=" + dir.path + ",D=" + dir.path + "/src/in", dir.path + "/src");
  struct Case {
    const char *source, *dest;
  };
  const Case cases[] = {
      {"C:\\SRC\\A.BIN", "C:\\SRC\\A.BIN"},           // the very same path
      {"C:\\SRC\\A.BIN", "C:\\DST\\A.BIN"},           // a symbolic link
      {"C:\\SRC\\A.BIN", "C:\\DST\\H.BIN"},           // a hard link
      {"D:\\O.BIN", "C:\\SRC\\IN\\O.BIN"},            // overlapping drives
      {"C:\\SRC\\A.BIN", "C:\\SRC\\IN\\..\\A.BIN"},   // a path through ..
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    KeyShots.clear();
    AutoOverwrite = false;
    PushKeys("x");
    EXPECT_EQ(CopyFile(c.source, c.dest, "Moving"), SameFile);
    ASSERT_EQ(KeyShots.size(), 1u) << "exactly one key read: the error box, no overwrite question";
    EXPECT_EQ(ErrorShown(KeyShots[0]), 1);
    EXPECT_EQ(Checksum(dir.Read("src/a.bin")), sum);
  }
  // Also with the automatic answer, which would otherwise truncate at once.
  AutoOverwrite = true;
  PushKeys("x");
  EXPECT_EQ(CopyFile("C:\\SRC\\A.BIN", "C:\\DST\\A.BIN", "Copying"), SameFile);
  EXPECT_EQ(Checksum(dir.Read("src/a.bin")), sum);
}

TEST_F(CopyTest, ReadOnlyAndHiddenSourcesKeepTheirAttributes) {
  dir.Write("src/ro.txt", "read only");
  chmod((dir.path + "/src/ro.txt").c_str(), 0444);
  dir.Write("src/.hid", "hidden");
  SearchRec rec{};
  std::string hidden;
  for (uint16_t e = DosFindFirst("C:\\SRC\\*.*", AttrHidden, rec); e == DosOk; e = DosFindNext(rec))
    if (rec.attr & AttrHidden) hidden = rec.name;
  ASSERT_FALSE(hidden.empty());

  EXPECT_EQ(Copy("RO.TXT"), CopyOk);
  EXPECT_EQ(Copy(hidden.c_str()), CopyOk);
  EXPECT_EQ(dir.Read("dst/ro.txt"), "read only");
  EXPECT_EQ(dir.Read("dst/.hid"), "hidden");

  uint16_t attr = 0;
  ASSERT_EQ(DosGetAttr("C:\\SRC\\RO.TXT", attr), DosOk);
  EXPECT_TRUE(attr & AttrReadOnly) << "the source is read-only again";
  ASSERT_EQ(DosGetAttr("C:\\DST\\RO.TXT", attr), DosOk);
  EXPECT_FALSE(attr & AttrReadOnly) << "the copy has the attributes of a new file";
  ASSERT_EQ(DosGetAttr(Str("C:\\SRC\\") + hidden.c_str(), attr), DosOk);
  EXPECT_TRUE(attr & AttrHidden);
}

TEST_F(CopyTest, SystemEntryCannotBeReadAndStaysAsItWas) {
  // System entries are FIFOs, sockets and devices here: they have no data to
  // copy, so the source cannot be opened.
  ASSERT_EQ(mkfifo((dir.path + "/src/pipe").c_str(), 0640), 0);
  PushKeys("x");
  EXPECT_EQ(Copy("PIPE"), SourceOpenFailed);
  ASSERT_EQ(KeyShots.size(), 1u);
  EXPECT_EQ(ErrorShown(KeyShots[0]), 2);
  struct stat st {};
  ASSERT_EQ(stat((dir.path + "/src/pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(dir.Exists("dst/pipe"));
}

TEST_F(CopyTest, ASourceThatIsNeverCopiedLeavesTheDestinationAsItWas) {
  // A directory, a FIFO and a file its reader may not read, each named like
  // a file at the destination: the source is found unusable before anything
  // is asked or deleted, with the question and with the automatic answer.
  // Message 2 is then the one key read. As root the copies run as user
  // 65534, for whom the file of mode 0 cannot be read, and who could
  // delete the destination's files.
  chmod(dir.path.c_str(), 0755);
  chmod((dir.path + "/dst").c_str(), 0777);
  dir.Make("src/tree");
  ASSERT_EQ(mkfifo((dir.path + "/src/pipe").c_str(), 0644), 0);
  std::string secret = dir.Write("src/secret", "unread");
  chmod(secret.c_str(), 0);
  for (const char* name : {"tree", "pipe", "secret"}) dir.Write(std::string("dst/") + name, "keep");
  bool root = geteuid() == 0;
  ChildResult child = RunChild([&] {
    if (root && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                 setresuid(65534, 65534, 65534) != 0))
      return std::string("skip: cannot become user 65534");
    if (access(secret.c_str(), R_OK) == 0) return std::string("skip: this user reads files whatever their mode");
    std::string out;
    for (bool automatic : {false, true})
      for (const char* name : {"TREE", "PIPE", "SECRET"}) {
        KeyShots.clear();
        HeadlessClearKeys();
        AutoOverwrite = automatic;
        PushKeys("x");
        uint8_t result = 0;
        bool ended = RunUntilStarved([&] { result = Copy(name); });
        out += std::string(name) + (automatic ? " auto" : "") + ": result " + std::to_string(result) + ", boxes";
        for (int n : ErrorsShown()) out += " " + std::to_string(n);
        out += ended ? "" : ", waits for a key";
        out += ", keys left " + std::to_string(HeadlessKeysLeft()) + "\n";
      }
    return out;
  });
  ASSERT_TRUE(child.finished);
  if (child.out.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.out.substr(6);
  std::string expected;
  for (const char* suffix : {"", " auto"})
    for (const char* name : {"TREE", "PIPE", "SECRET"})
      expected += std::string(name) + suffix + ": result 2, boxes 2, keys left 0\n";
  EXPECT_EQ(child.out, expected);
  for (const char* name : {"tree", "pipe", "secret"}) EXPECT_EQ(dir.Read(std::string("dst/") + name), "keep") << name;
  struct stat st {};
  ASSERT_EQ(stat((dir.path + "/src/pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(CopyTest, AFileThatHoldsMoreThanItsSizeSaysIsCopiedWhole) {
  // Files under /proc give 0 as their size and hold text all the same: the
  // environment, the limits and the auxiliary vector of this process, which
  // stay as they are while it runs. Each copy holds what a plain read of
  // the file gives, and the verify pass compares all of it: one byte
  // flipped on the way is found, and that copy does not stay.
  MapDrives("C=" + dir.path + ",P=/proc/self", dir.path + "/src");
  StartHeadless();
  MainStartup();
  RecordScreensAtKeys();
  ASSERT_TRUE(VerifyCopies);
  const std::pair<const char*, const char*> files[] = {{"environ", "ENVIRON"}, {"limits", "LIMITS"}, {"auxv", "AUXV"}};
  for (const auto& [name, dosName] : files) {
    SCOPED_TRACE(name);
    std::string host = std::string("/proc/self/") + name;
    struct stat st {};
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 0);
    std::ostringstream whole;
    whole << std::ifstream(host, std::ios::binary).rdbuf();
    ASSERT_FALSE(whole.str().empty());
    EXPECT_EQ(CopyFile(Str("P:\\") + dosName, Str("C:\\DST\\") + dosName, "Copying"), CopyOk);
    // Compared, not printed: the environment is no text for a test log.
    std::string copy = dir.Read(std::string("dst/") + name);
    EXPECT_EQ(copy.size(), whole.str().size());
    EXPECT_TRUE(copy == whole.str());
  }
  EXPECT_TRUE(KeyShots.empty()) << "no box";
  DosTestCorruptNextWrite();
  PushKeys("x");
  EXPECT_EQ(CopyFile("P:\\LIMITS", "C:\\DST\\LIMITS.TWO", "Copying"), CopyFailed);
  EXPECT_EQ(ErrorsShown(), std::vector<int>{4});
  EXPECT_FALSE(dir.Exists("dst/limits.two"));
}

TEST_F(CopyTest, BarCellsFollowTheFileSize) {
  struct Case {
    uint32_t size;
    std::vector<int32_t> blocks;
    int lastCell;  // the rightmost column with a cell, 29 for none
  };
  const Case cases[] = {
      {100, {100, 0}, 49},                      // exactly the 20 cells
      {39, {39, 0}, 50},                        // 39 cells, piled up at column 50
      {640000, {32000}, 29},                    // a count equal to the step waits
      {640000, {32000, 32000}, 31},             // then the remainder draws a second cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FillRect(1, 12, 80, 12, 7, 0);
    StartProgress(c.size);
    for (int32_t b : c.blocks) AdvanceProgress(b);
    for (int col = 29; col <= 51; ++col) {
      bool cell = CharAt(col, 12) == 219;
      EXPECT_EQ(cell, col >= 30 && col <= c.lastCell) << "column " << col;
      if (cell) {
        EXPECT_EQ(AttrAt(col, 12), MakeAttr(15, 0));
      }
    }
  }
}

TEST_F(CopyTest, VerifyNoticesADestinationThatDiffers) {
  // DosTestCorruptNextWrite is a test seam of the platform: the next write
  // puts one flipped byte into the file, which the verify pass, comparing
  // every byte, finds.
  dir.Write("src/one.txt", "Q");
  DosTestCorruptNextWrite();
  PushKeys("x");
  EXPECT_EQ(Copy("ONE.TXT"), CopyFailed);
  ASSERT_EQ(KeyShots.size(), 1u);
  const Shot& s = KeyShots[0];
  EXPECT_EQ(ErrorShown(s), 4);
  // The box stands over the progress window, which shows the whole bar.
  EXPECT_NE(s.Row(8).find(" Copying "), std::string::npos);
  EXPECT_NE(s.Row(9).find("C:\\SRC\\ONE.TXT"), std::string::npos);
  EXPECT_NE(s.Row(11).find("C:\\DST\\ONE.TXT"), std::string::npos);
  EXPECT_EQ(s.Cols(12, 30, 49), std::string(20, '\xDB'));
  EXPECT_FALSE(dir.Exists("dst/one.txt")) << "a copy found different does not stay";
  EXPECT_EQ(dir.Read("src/one.txt"), "Q");

  // Without the verify pass the same corruption goes unnoticed.
  VerifyCopies = false;
  DosTestCorruptNextWrite();
  EXPECT_EQ(Copy("ONE.TXT"), CopyOk);
  EXPECT_NE(dir.Read("dst/one.txt"), "Q");
}

TEST_F(CopyTest, MissingSourceAndDirectoryInTheWay) {
  dir.Make("dst/box");
  dir.Write("dst/box/inside.txt", "keep");
  dir.Write("src/box", "a file named like the directory");
  struct Case {
    const char* name;
    const char* keys;
    uint8_t result;
  };
  const Case cases[] = {
      {"GONE.TXT", "x", SourceOpenFailed},    // no question, message 2
      {"BOX", "y x", DestCreateFailed},       // question, then message 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyShots.clear();
    PushKeys(c.keys);
    EXPECT_EQ(Copy(c.name), c.result);
    ASSERT_EQ(KeyShots.size(), 1u);
    EXPECT_EQ(ErrorShown(KeyShots[0]), c.result);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
  }
  EXPECT_FALSE(dir.Exists("dst/gone.txt"));
  EXPECT_EQ(dir.Read("dst/box/inside.txt"), "keep");
}

TEST_F(CopyTest, LongPathsKeepTheProgressWindowOnScreen) {
  // Sources that do not exist, so the window stands under the error box.
  // 75 characters still fit between the frame lines (columns 1 and 79);
  // a longer path is shown cut on the left, the real path is not.
  struct Case {
    int dirs;
    const char* name;
  };
  for (const Case& c : {Case{7, "\\GONE1.TXT"}, Case{9, "\\GONE.TXT"}}) {  // 75 and 92 characters
    std::string path = "C:";
    for (int i = 0; i < c.dirs; ++i) path += "\\DIRECTRY";
    path += c.name;
    SCOPED_TRACE(path.size());
    KeyShots.clear();
    PushKeys("x");
    EXPECT_EQ(CopyFile(Str(path.c_str()), "C:\\DST\\GONE.TXT", "Copying"), SourceOpenFailed);
    ASSERT_EQ(KeyShots.size(), 1u);
    const Shot& s = KeyShots[0];
    EXPECT_EQ(s.Char(1, 8), 218) << s.Row(8);
    EXPECT_EQ(s.Char(79, 8), 191) << s.Row(8);
    std::string shown = path.size() <= 75 ? path : "..." + path.substr(path.size() - 72);
    EXPECT_NE(s.Row(9).find(shown), std::string::npos) << s.Row(9);
    EXPECT_EQ(s.Char(1, 9), 179) << "the path stays inside the frame";
    EXPECT_EQ(s.Char(79, 9), 179);
  }
}

TEST_F(CopyTest, FullDiskGivesMessageFourAndLeavesNoPartialFile) {
  SmallDisk disk(dir.path + "/dst", "64k");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  std::string data = Pattern(300000);
  dir.Write("src/big.bin", data);
  PushKeys("x");
  EXPECT_EQ(Copy("BIG.BIN"), CopyFailed);
  ASSERT_EQ(KeyShots.size(), 1u);
  EXPECT_EQ(ErrorShown(KeyShots[0]), 4);
  EXPECT_FALSE(dir.Exists("dst/big.bin")) << "the part written is removed";
  EXPECT_EQ(Checksum(dir.Read("src/big.bin")), Checksum(data));
}

TEST_F(CopyTest, FileSizeLimitActsAsAFullDisk) {
  // Works without root: a short write from the file-size limit.
  std::string data = Pattern(100000);
  dir.Write("src/big.bin", data);
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit lim = old;
  lim.rlim_cur = 40000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  PushKeys("x");
  uint8_t result = Copy("BIG.BIN");
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(result, CopyFailed);
  EXPECT_FALSE(dir.Exists("dst/big.bin")) << "the 40,000 bytes written are removed";
  EXPECT_EQ(dir.Read("src/big.bin"), data);
}

// What the destination seam does in the middle of a transfer.
static std::string SeamDir;
static void UnlinkDestination() { unlink((SeamDir + "/dst/f.bin").c_str()); }
static void ReplaceDestination() {
  std::string other = SeamDir + "/other.bin";
  FILE* f = fopen(other.c_str(), "w");
  fputs("another file", f);
  fclose(f);
  rename(other.c_str(), (SeamDir + "/dst/f.bin").c_str());
}
static void RemoveDestinationDirectory() {
  unlink((SeamDir + "/dst/f.bin").c_str());
  rmdir((SeamDir + "/dst").c_str());
}

TEST_F(CopyTest, VerifyReadsTheFileWrittenByItsPathAgain) {
  // The destination goes, is replaced by another file, or loses its
  // directory right after the data is written: the verify pass, which opens
  // both files again by their paths, finds no copy of the source.
  SeamDir = dir.path;
  const std::pair<const char*, void (*)()> cases[] = {
      {"unlinked", UnlinkDestination}, {"replaced", ReplaceDestination}, {"directory removed", RemoveDestinationDirectory}};
  std::string data = Pattern(100000);
  for (const auto& [what, hook] : cases) {
    SCOPED_TRACE(what);
    dir.Make("dst");
    dir.Write("src/f.bin", data);
    DosTestAfterWrite(hook);
    ASSERT_NO_FATAL_FAILURE(ExpectFailedCopyWithMessageFour());
    EXPECT_EQ(dir.Read("src/f.bin"), data);
    if (hook == ReplaceDestination) {
      EXPECT_EQ(dir.Read("dst/f.bin"), "another file") << "a file the copy did not create stays";
    }
    std::filesystem::remove_all(dir.path + "/dst");
  }
}

TEST_F(CopyTest, ATransferThatEndsBeforeTheSizeIsAFailedCopy) {
  // A read that gives 0 bytes before the end of a 1 MiB source (a failing
  // device): the copy has fewer bytes than the source and is no copy.
  std::string data = Pattern(1 << 20);
  dir.Write("src/f.bin", data);
  for (uint64_t at : {uint64_t{0}, uint64_t{64000}, uint64_t{128000}}) {
    SCOPED_TRACE(at);
    std::filesystem::remove(dir.path + "/dst/f.bin");
    DosTestEndReadAt(at);
    ASSERT_NO_FATAL_FAILURE(ExpectFailedCopyWithMessageFour());
    EXPECT_EQ(dir.Read("src/f.bin"), data);
    EXPECT_FALSE(dir.Exists("dst/f.bin")) << "no part of a copy stays under its name";
  }
}

static void GrowSource() {
  FILE* f = fopen((SeamDir + "/src/f.bin").c_str(), "ab");
  fputs("more", f);
  fclose(f);
}
static void ShrinkSource() { truncate((SeamDir + "/src/f.bin").c_str(), 10); }

TEST_F(CopyTest, ASourceThatChangesSizeWhileCopiedIsAFailedCopy) {
  // The source grows or shrinks right after its data is written: with the
  // verify pass and without it, the copy is not taken for one.
  SeamDir = dir.path;
  const std::pair<const char*, void (*)()> changes[] = {{"grown", GrowSource}, {"shrunk", ShrinkSource}};
  for (bool verify : {true, false})
    for (const auto& [what, hook] : changes) {
      SCOPED_TRACE(std::string(what) + (verify ? ", verified" : ", not verified"));
      dir.Write("src/f.bin", Pattern(3000));
      std::filesystem::remove(dir.path + "/dst/f.bin");
      VerifyCopies = verify;
      DosTestAfterWrite(hook);
      ASSERT_NO_FATAL_FAILURE(ExpectFailedCopyWithMessageFour());
      EXPECT_FALSE(dir.Exists("dst/f.bin")) << "what was written is no copy and goes";
    }
}

static void EndReadEarly() { DosTestEndReadAt(64000); }
static void ShrinkWhileCopied() { DosTestAfterWrite(ShrinkSource); }
static void FlipAByte() { DosTestCorruptNextWrite(); }
static void LimitTheFileSize() {
  struct rlimit lim {};
  getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = 40000;
  setrlimit(RLIMIT_FSIZE, &lim);
}

// The host names in a directory, sorted, hidden ones included.
static std::vector<std::string> HostNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The short names a DOS search of C:\DST lists, hidden entries included,
// sorted.
static std::vector<std::string> ListedNames() {
  std::vector<std::string> names;
  SearchRec rec{};
  for (uint16_t e = DosFindFirst("C:\\DST\\*.*", AttrHidden | AttrSystem, rec); e == DosOk; e = DosFindNext(rec))
    names.push_back(rec.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(CopyTest, AFailedReplacementKeepsTheOldFileAndLeavesNoOtherFile) {
  // The answer Y, then the transfer fails: the box says so (message 4
  // after the question), the file at the destination is the very file it
  // was, byte for byte, and nothing the copy wrote stays under any name,
  // neither on the disk nor in a listing. The last case is a full disk.
  SeamDir = dir.path;
  const std::pair<const char*, void (*)()> cuts[] = {{"the read ends early", EndReadEarly},
                                                     {"the source shrinks", ShrinkWhileCopied},
                                                     {"a byte differs", FlipAByte},
                                                     {"a file-size limit", LimitTheFileSize},
                                                     {"a full disk", nullptr}};
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  std::string data = Pattern(1 << 20), kept = Pattern(20000, 3);
  for (const auto& [what, cut] : cuts) {
    SCOPED_TRACE(what);
    std::unique_ptr<SmallDisk> disk;
    if (!cut) {
      disk = std::make_unique<SmallDisk>(dir.path + "/dst", "64k");
      if (!disk->mounted) GTEST_SKIP() << disk->why;
    }
    dir.Write("src/f.bin", data);
    dir.Write("dst/f.bin", kept);
    struct stat before {};
    ASSERT_EQ(stat((dir.path + "/dst/f.bin").c_str(), &before), 0);
    ASSERT_EQ(ListedNames(), (std::vector<std::string>{"F.BIN"}));
    KeyShots.clear();
    AutoOverwrite = false;
    PushKeys("y x");
    if (cut) cut();
    uint8_t result = Copy("F.BIN");
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, CopyFailed);
    EXPECT_EQ(ErrorsShown(), std::vector<int>{4});
    EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the question and the box each took their key";
    EXPECT_TRUE(dir.Read("dst/f.bin") == kept) << "the old file keeps its content";
    struct stat after {};
    ASSERT_EQ(stat((dir.path + "/dst/f.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "and is the very same file";
    EXPECT_EQ(HostNames(dir.path + "/dst"), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"F.BIN"}));
  }
}

TEST_F(CopyTest, AReplacementIsWholeUnderTheOldNameAndNothingElseIsLeft) {
  // A replaced file: the new content and the copy's mode under the old
  // host name, no other name on the disk or in the directory's listing,
  // whose table follows the replacement (no read of the directory again).
  dir.Write("src/x.sh", "#!/bin/sh\n");
  chmod((dir.path + "/src/x.sh").c_str(), 0750);
  dir.Write("dst/X.sh", "old");
  dir.Write("dst/other.txt", "other");
  DosTestTableTrust(DosTrustAlways);
  ASSERT_EQ(ListedNames(), (std::vector<std::string>{"OTHER.TXT", "X.SH"}));
  ASSERT_TRUE(FileExists("C:\\SRC\\X.SH"));
  AutoOverwrite = false;
  PushKeys("y");
  uint64_t reads = DosDirectoryReads();
  EXPECT_EQ(CopyFile("C:\\SRC\\X.SH", "C:\\DST\\X.SH", "Copying"), CopyOk);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"OTHER.TXT", "X.SH"}));
  EXPECT_EQ(DosDirectoryReads(), reads) << "the destination's table kept in step";
  DosTestTableTrust(DosTrustByAge);
  EXPECT_EQ(dir.Read("dst/X.sh"), "#!/bin/sh\n");
  EXPECT_EQ(HostNames(dir.path + "/dst"), (std::vector<std::string>{"X.sh", "other.txt"}));
  struct stat st {};
  ASSERT_EQ(stat((dir.path + "/dst/X.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u) << "the copy's mode";
  DosInvalidateCache();
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"OTHER.TXT", "X.SH"})) << "read from the disk again";
}

// What comes to the destination's name while a replacement is written.
static std::string SeamWhat;
static void PutAnotherFileThere() {
  std::string other = SeamDir + "/other.bin";
  FILE* f = fopen(other.c_str(), "w");
  fputs("another file", f);
  fclose(f);
  rename(other.c_str(), (SeamDir + "/dst/f.bin").c_str());
}
static void TakeTheOldFileAway() { unlink((SeamDir + "/dst/f.bin").c_str()); }
static void AtTheRename() {
  // The next change after the data is the rename over the old file: the
  // hook then runs after its checks, right before the system call.
  DosTestBeforeChange(SeamWhat == "another" ? PutAnotherFileThere : TakeTheOldFileAway);
}
static void DuringTheTransfer() { (SeamWhat == "another" ? PutAnotherFileThere : TakeTheOldFileAway)(); }

TEST_F(CopyTest, AFileThatTakesTheOldOnesPlaceIsNeverReplaced) {
  // After the answer Y another file takes the old one's name, while the
  // replacement is written or at the very rename: it stays, the copy failed
  // (message 4) and leaves no file. An old file that is simply gone leaves
  // its name free, and the copy takes it.
  SeamDir = dir.path;
  struct Case {
    const char* what;
    void (*when)();
    uint8_t result;
    const char* left;  // dst/f.bin afterwards
  };
  std::string data = Pattern(100000);
  const Case cases[] = {
      {"another", DuringTheTransfer, CopyFailed, "another file"},
      {"another", AtTheRename, CopyFailed, "another file"},
      {"gone", DuringTheTransfer, CopyOk, nullptr},
      {"gone", AtTheRename, CopyOk, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.when == AtTheRename ? " at the rename" : " during the transfer"));
    SeamWhat = c.what;
    dir.Write("src/f.bin", data);
    dir.Write("dst/f.bin", "old");
    KeyShots.clear();
    AutoOverwrite = false;
    PushKeys(c.result == CopyOk ? "y" : "y x");
    DosTestAfterWrite(c.when);
    uint8_t result = 0;
    ASSERT_TRUE(RunUntilStarved([&] { result = Copy("F.BIN"); })) << ScreenText();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_EQ(ErrorsShown(), c.result == CopyOk ? std::vector<int>{} : std::vector<int>{4});
    EXPECT_TRUE(dir.Read("dst/f.bin") == (c.left ? std::string(c.left) : data));
    EXPECT_EQ(HostNames(dir.path + "/dst"), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(ListedNames(), std::vector<std::string>{"F.BIN"});
  }
}

TEST_F(CopyTest, CaseTwinsAskAboutTheHostFileTheCopyWrites) {
  // FOO1.TXT keeps its 8.3 name, foo1.txt gets an alias; the destination has
  // a foo1.txt. Copying the alias writes foo1.txt there, so it asks first.
  dir.Make("src/twins");
  dir.Write("src/twins/FOO1.TXT", "upper");
  dir.Write("src/twins/foo1.txt", "lower");
  dir.Write("dst/foo1.txt", "destination's own");
  MapDrives("C=" + dir.path, dir.path + "/src/twins");
  StartHeadless();
  MainStartup();
  RecordScreensAtKeys();
  DestDir = "C:\\DST";
  LoadDirectory();
  int alias = 0;
  for (int i = 1; i <= EntryCount; ++i)
    if (EntryIds[i].name == "foo1.txt") alias = i;
  ASSERT_GT(alias, 0);
  ASSERT_NE(EntryFileName(FileList[alias]).Std(), "FOO1.TXT");
  AutoOverwrite = false;
  EXPECT_FALSE(RunUntilStarved([alias] { CopyEntry(alias, "Copying"); })) << "the question waits for a key";
  EXPECT_NE(RowText(17).find("FILE : FOO1.TXT EXISTS"), std::string::npos) << RowText(17);
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    AutoOverwrite = false;
    HeadlessClearKeys();
    PushKeys(answer);
    bool copied = CopyEntry(alias, "Copying");
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_EQ(copied, answer[0] == 'y');
    EXPECT_EQ(dir.Read("dst/foo1.txt"), copied ? "lower" : "destination's own");
  }
  // With A.TXT and a.txt both at the destination, copying a.txt asks about
  // a.txt and replaces it alone.
  dir.Write("dst/A.TXT", "other twin");
  dir.Write("dst/a.txt", "old");
  dir.Write("src/twins/a.txt", "new");
  LoadDirectory();
  int a = 0;
  for (int i = 1; i <= EntryCount; ++i)
    if (EntryIds[i].name == "a.txt") a = i;
  ASSERT_GT(a, 0);
  AutoOverwrite = false;
  HeadlessClearKeys();
  PushKeys("y");
  EXPECT_TRUE(CopyEntry(a, "Copying"));
  EXPECT_EQ(HeadlessKeysLeft(), 0u) << "one question";
  EXPECT_EQ(dir.Read("dst/a.txt"), "new");
  EXPECT_EQ(dir.Read("dst/A.TXT"), "other twin");
}

TEST_F(CopyTest, CopiesKeepThePermissionBitsWithinTheUmask) {
  struct Case {
    mode_t source, umask, copy;
  };
  const Case cases[] = {
      {0755, 022, 0755},  // an executable stays one
      {0750, 027, 0750},
      {0777, 022, 0755},  // within the umask
      {0600, 022, 0600},  // private stays private
      {0444, 022, 0644},  // a copy is never read-only: the owner may write it
      {04755, 022, 0755}, // no set-user-ID on a copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    dir.Write("src/m.bin", "#!/bin/sh\n");
    ASSERT_EQ(chmod((dir.path + "/src/m.bin").c_str(), c.source), 0);
    std::filesystem::remove(dir.path + "/dst/m.bin");
    mode_t old = umask(c.umask);
    uint8_t result = Copy("M.BIN");
    umask(old);
    EXPECT_EQ(result, CopyOk);
    struct stat st {};
    ASSERT_EQ(stat((dir.path + "/dst/m.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.copy);
    chmod((dir.path + "/src/m.bin").c_str(), 0644);
  }
}
