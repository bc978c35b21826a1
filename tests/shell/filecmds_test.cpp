// Copy (F1), delete (F2) and move (F3) of the selection on the real main
// screen, with real files in a source and a destination directory.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "fileops/copy.h"
#include "platform/dos/dos.h"
#include "platform/pc/speaker.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "tui/screen.h"
#include "util/strings.h"
#include "tests/fileops/fileops_testutil.h"
#include "tests/platform/dos_testutil.h"
#include "tests/shell/shell_support.h"

namespace {

using shelltest::SlotOf;

std::string StatusRow(int row) { return RowBytes(row, 37, 62); }

}  // namespace

class FileCmdsTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    dir.Make("src");
    dir.Make("dst");
  }
  // Starts the program in C:\SRC with C:\DST as the destination.
  void Start(const std::string& drives = "") {
    MapDrives("C=" + dir.path + drives, dir.path + "/src");
    StartHeadless();
    MainStartup();
    DestDir = "C:\\DST";
    LoadDirectory();
    RunKeys("Home");
    RecordScreensAtKeys();
  }
};

TEST_F(FileCmdsTest, CopyDeselectsWhatWasCopiedAndKeepsTheRest) {
  dir.Write("src/a.txt", "aaa");
  dir.Write("src/b.txt", "bbbb");
  dir.Write("src/c.dat", "c");
  dir.Write("dst/b.txt", "old");
  Start();
  RunKeys("+ .TXT Enter F1 n");
  EXPECT_EQ(dir.Read("dst/a.txt"), "aaa");
  EXPECT_EQ(dir.Read("dst/b.txt"), "old") << "declined";
  EXPECT_FALSE(dir.Exists("dst/c.dat")) << "not selected";
  EXPECT_EQ(FileList[SlotOf("A.TXT")].At(1), ' ');
  EXPECT_EQ(FileList[SlotOf("B.TXT")].At(1), '>');
  EXPECT_EQ(StatusRow(22), "_________4 In ____1 Files.");
  EXPECT_NE(StatusRow(24).find(" In ____2 Files."), std::string::npos) << StatusRow(24);
  EXPECT_EQ(dir.Read("src/a.txt"), "aaa");
}

TEST_F(FileCmdsTest, AutomaticAnswerHoldsForOneCommandOnly) {
  for (const char* f : {"a", "b", "c"}) {
    dir.Write(std::string("src/") + f + ".txt", std::string("new ") + f);
    dir.Write(std::string("dst/") + f + ".txt", "old");
  }
  chmod((dir.path + "/dst/b.txt").c_str(), 0444);
  Start();
  // One question, answered A: the other two are replaced without asking,
  // the read-only one included.
  RunKeys("+ .TXT Enter F1 a");
  for (const char* f : {"a", "b", "c"}) EXPECT_EQ(dir.Read(std::string("dst/") + f + ".txt"), std::string("new ") + f);
  EXPECT_EQ(SelectedCount, 0);

  // The next command asks again, for every file. The totals are those of
  // the listing, which a copy does not read again.
  for (const char* f : {"a", "b", "c"}) dir.Write(std::string("src/") + f + ".txt", std::string("NEW ") + f);
  RunKeys("+ .TXT Enter F1 n n n");
  for (const char* f : {"a", "b", "c"}) EXPECT_EQ(dir.Read(std::string("dst/") + f + ".txt"), std::string("new ") + f);
  EXPECT_EQ(SelectedCount, 3);
  EXPECT_EQ(StatusRow(22), "________15 In ____3 Files.");
}

TEST_F(FileCmdsTest, ASourceThatVanishedGivesMessageTwoAndStaysSelected) {
  dir.Write("src/a.txt", "aaa");
  dir.Write("src/b.txt", "bbbb");
  Start();
  RunKeys("+ .TXT Enter");
  std::filesystem::remove(dir.path + "/src/a.txt");  // gone after the listing was read
  RunKeys("F1 x");
  EXPECT_EQ(ErrorsShown(), std::vector<int>{2});
  EXPECT_FALSE(dir.Exists("dst/a.txt"));
  EXPECT_EQ(dir.Read("dst/b.txt"), "bbbb");
  EXPECT_EQ(FileList[SlotOf("A.TXT")].At(1), '>');
  EXPECT_EQ(StatusRow(22), "_________3 In ____1 Files.");
}

TEST_F(FileCmdsTest, CopyWithNothingSelectedOnlyRefreshesTheStatusRows) {
  dir.Write("src/a.txt", "a");
  Start();
  // Rows 23 and 24 show the disk's own free space, which other writers
  // change meanwhile: their figure is compared with what the disk says now.
  auto steady = [](int r) { return r == 22 ? StatusRow(r) : StatusRow(r).substr(10); };
  std::string rows[3] = {steady(22), steady(23), steady(24)};
  for (int r = 22; r <= 24; ++r) WriteAt(37, r, 15, 0, "garbage garbage garbage garbage");
  RunKeys("F1");
  for (int r = 22; r <= 24; ++r) EXPECT_EQ(steady(r), rows[r - 22]) << r;
  EXPECT_EQ(RowBytes(24, 37, 46), JustifyRight(SizeToText(DestFree, 10), 10, '_').Std());
  EXPECT_FALSE(dir.Exists("dst/a.txt"));
  EXPECT_TRUE(ErrorsShown().empty());
}

TEST_F(FileCmdsTest, CopyOntoTheSourceDirectoryCopiesNothing) {
  dir.Write("src/a.txt", "aaa");
  dir.Write("src/b.txt", "bbbb");
  Start();
  DestDir = SourceDir;
  RunKeys("+ .TXT Enter F1 x x");
  EXPECT_EQ(ErrorsShown(), (std::vector<int>{1, 1}));
  EXPECT_EQ(dir.Read("src/a.txt"), "aaa");
  EXPECT_EQ(dir.Read("src/b.txt"), "bbbb");
  EXPECT_EQ(SelectedCount, 2);
}

TEST_F(FileCmdsTest, DeleteAnsweredNoChangesNothing) {
  dir.Write("src/a.txt", "a");
  Start();
  // The answer starts as N; Esc does not leave the question.
  for (const char* answer : {"n", "Enter", "Esc Esc Enter"}) {
    SCOPED_TRACE(answer);
    RunKeys(std::string("+ .TXT Enter F2 ") + answer);
    EXPECT_TRUE(dir.Exists("src/a.txt"));
    EXPECT_EQ(SelectedCount, 1);
  }
  RunKeys("F2 Esc y");
  EXPECT_FALSE(dir.Exists("src/a.txt")) << "after Esc the question was still open";
}

TEST_F(FileCmdsTest, DeleteRemovesFilesAndEmptyDirectoriesOnly) {
  dir.Write("src/a.txt", "a");
  dir.Write("src/b.txt", "b");
  dir.Write("src/keep.dat", "k");
  dir.Make("src/empty");
  dir.Write("src/full/inside.txt", "i");
  Start();
  RunKeys("Down Down + .TXT Enter + EMPTY Enter + FULL Enter");
  ASSERT_EQ(SelectedCount, 4);
  RunKeys("F2 y");
  EXPECT_FALSE(dir.Exists("src/a.txt"));
  EXPECT_FALSE(dir.Exists("src/b.txt"));
  EXPECT_FALSE(dir.Exists("src/empty"));
  EXPECT_EQ(dir.Read("src/keep.dat"), "k");
  EXPECT_EQ(dir.Read("src/full/inside.txt"), "i") << "a directory that is not empty stays";
  EXPECT_EQ(FileList[SlotOf("FULL")].At(1), 26) << "and shows unselected in the new listing";
  EXPECT_EQ(CursorRow, 5);
  EXPECT_EQ(TopOffset, 0);
  EXPECT_EQ(SelectedCount, 0);
  EXPECT_EQ(StatusRow(22), "_________0 In ____0 Files.");
}

TEST_F(FileCmdsTest, DeleteRemovesReadOnlyHiddenAndSystemFiles) {
  dir.Write("src/ro.txt", "r");
  chmod((dir.path + "/src/ro.txt").c_str(), 0444);
  dir.Write("src/.hidden", "h");
  ASSERT_EQ(mkfifo((dir.path + "/src/pipe").c_str(), 0644), 0);
  Start();
  RunKeys("+ * Enter F2 y");
  EXPECT_FALSE(dir.Exists("src/ro.txt"));
  EXPECT_FALSE(dir.Exists("src/.hidden"));
  EXPECT_FALSE(dir.Exists("src/pipe"));
  EXPECT_EQ(EntryCount, 1) << "only the parent line is left";
}

TEST_F(FileCmdsTest, MoveRemovesTheSourceOnlyAfterASuccessfulCopy) {
  dir.Write("src/a.txt", "aaa");
  dir.Write("src/b.txt", "bbbb");
  dir.Write("dst/b.txt", "old");
  Start();
  RunKeys("+ .TXT Enter F3 y n");
  EXPECT_FALSE(dir.Exists("src/a.txt"));
  EXPECT_EQ(dir.Read("dst/a.txt"), "aaa");
  EXPECT_EQ(dir.Read("src/b.txt"), "bbbb") << "declined overwrite keeps the source";
  EXPECT_EQ(dir.Read("dst/b.txt"), "old");
  EXPECT_EQ(SlotOf("A.TXT"), 0) << "the list was read again";
  EXPECT_EQ(SelectedCount, 0);
}

TEST_F(FileCmdsTest, MoveAnsweredNoStillReadsTheListAgain) {
  dir.Write("src/a.txt", "aaa");
  dir.Write("src/b.txt", "bbbb");
  Start();
  RunKeys("+ .TXT Enter Down Down F3 n");
  EXPECT_EQ(dir.Read("src/a.txt"), "aaa");
  EXPECT_FALSE(dir.Exists("dst/a.txt"));
  EXPECT_EQ(SelectedCount, 0);
  EXPECT_EQ(FileList[SlotOf("A.TXT")].At(1), ' ');
  EXPECT_EQ(CursorRow, 5);
  EXPECT_EQ(StatusRow(22), "_________0 In ____0 Files.");
}

TEST_F(FileCmdsTest, MoveOntoTheSameFileDeletesNothing) {
  dir.Write("src/a.bin", "precious");
  ASSERT_EQ(symlink((dir.path + "/src/a.bin").c_str(), (dir.path + "/dst/a.bin").c_str()), 0);
  Start();
  RunKeys("+ .BIN Enter F3 y x");
  EXPECT_EQ(ErrorsShown(), std::vector<int>{1});
  EXPECT_EQ(dir.Read("src/a.bin"), "precious");
}

TEST_F(FileCmdsTest, MoveOntoAFullDiskKeepsTheSource) {
  SmallDisk disk(dir.path + "/dst", "64k");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  std::string data(300000, 'm');
  dir.Write("src/big.bin", data);
  Start(",D=" + dir.path + "/dst");
  DestDir = "D:\\";
  RunKeys("+ .BIN Enter F3 y x");
  EXPECT_EQ(ErrorsShown(), std::vector<int>{4});
  EXPECT_EQ(dir.Read("src/big.bin"), data);
  EXPECT_NE(SlotOf("BIG.BIN"), 0);
}

TEST_F(FileCmdsTest, EscAtTheOverwriteQuestionKeepsTheFile) {
  // Esc cancels the question as N does, for a copy and for a move: the file
  // at the destination and the source stay, no box comes, and a copy
  // declined stays selected as one answered N.
  struct Case {
    const char* keys;
    bool staysSelected;
  };
  for (const Case& c : {Case{"+ .TXT Enter F1 Esc", true}, Case{"+ .TXT Enter F3 y Esc", false}}) {
    SCOPED_TRACE(c.keys);
    dir.Write("src/b.txt", "new");
    dir.Write("dst/b.txt", "old");
    Start();
    RunKeys(c.keys);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_TRUE(ErrorsShown().empty());
    EXPECT_EQ(dir.Read("dst/b.txt"), "old");
    EXPECT_EQ(dir.Read("src/b.txt"), "new");
    EXPECT_EQ(FileList[SlotOf("B.TXT")].At(1) == '>', c.staysSelected);
  }
}

// The host names in a directory, sorted, hidden ones included.
static std::vector<std::string> hostNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileCmdsTest, AMoveOntoAnExistingFileReplacesItInOneStepOrNotAtAll) {
  // Within one file system the source is renamed over the old file (its
  // inode arrives); across file systems onto a disk that fills up, the old
  // file and the source both stay as they were and nothing else is left.
  dir.Write("src/a.bin", "payload");
  dir.Write("dst/a.bin", "old");
  struct stat before {};
  ASSERT_EQ(stat((dir.path + "/src/a.bin").c_str(), &before), 0);
  Start();
  RunKeys("+ .BIN Enter F3 y y");
  EXPECT_TRUE(ErrorsShown().empty());
  struct stat after {};
  ASSERT_EQ(stat((dir.path + "/dst/a.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(hostNames(dir.path + "/src"), std::vector<std::string>{});
  EXPECT_EQ(hostNames(dir.path + "/dst"), std::vector<std::string>{"a.bin"});

  SmallDisk disk(dir.path + "/dst", "64k");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  std::string data(300000, 'm'), old(20000, 'o');
  dir.Write("src/big.bin", data);
  dir.Write("dst/big.bin", old);
  Start(",D=" + dir.path + "/dst");
  DestDir = "D:\\";
  RunKeys("+ .BIN Enter F3 y y x");
  EXPECT_EQ(ErrorsShown(), std::vector<int>{4});
  EXPECT_TRUE(dir.Read("src/big.bin") == data);
  EXPECT_TRUE(dir.Read("dst/big.bin") == old);
  EXPECT_EQ(hostNames(dir.path + "/dst"), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(FileList[SlotOf("BIG.BIN")].At(1), '>') << "the move failed: still selected";
}

// Row n (1-based) of a frame's text.
static std::string frameRow(const std::string& frame, int row) {
  size_t from = 0;
  for (int r = 1; r < row; ++r) from = frame.find('\n', from) + 1;
  return frame.substr(from, frame.find('\n', from) - from);
}

TEST_F(FileCmdsTest, ALongDeleteShowsItsWindowAndTheCountDownAsItGoes) {
  // The directory's table either stays cached between the deletes or is
  // read again at each one (on its own that depends on how long ago the
  // directory changed, so on the machine's speed): each way must show the
  // deletes as they go.
  for (DosTableTrust trust : {DosTrustAlways, DosTrustNever}) {
    SCOPED_TRACE(trust == DosTrustAlways ? "cached" : "read again");
    for (const char* f : {"a", "b", "c"}) dir.Write(std::string("src/") + f + ".txt", f);
    Start();
    DosTestTableTrust(trust);
    DosInvalidateCache();
    RunKeys("+ .TXT Enter");
    std::vector<std::string> frames;
    HeadlessLogFrames(&frames);
    DosTestSlowDisk(40);  // every file service call outlasts a frame
    RunKeys("F2 y");
    HeadlessLogFrames(nullptr);
    // What the frames showed while the deletes ran: the entry in the window
    // and the selection count on row 22, each change once.
    std::vector<std::string> shown;
    for (const std::string& f : frames) {
      std::string window = frameRow(f, 11);
      size_t at = window.find("Deleting: > ");
      if (at == std::string::npos) continue;
      std::string row22 = frameRow(f, 22);
      size_t in = row22.find(" In ");
      ASSERT_NE(in, std::string::npos) << row22;
      std::string step = window.substr(at + 12, 1) + row22.substr(in + 4, 5);
      if (shown.empty() || shown.back() != step) shown.push_back(step);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"A____3", "B____2", "C____1"}));
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(frameRow(frames.back(), 10).find("Loading Directory"), std::string::npos)
        << "then the listing read again shows";
    EXPECT_FALSE(dir.Exists("src/a.txt") || dir.Exists("src/b.txt") || dir.Exists("src/c.txt"));
  }
}

TEST_F(FileCmdsTest, TheTreeWindowShowsEachFileByTheShortNamesOfItsOwnDirectories) {
  // Files in three directories of a tree, one below the other, each
  // directory of a long name: every file outlasts a frame, so each is shown
  // on rows 9 and 11, from the source and at the destination, with the
  // short names of the directories it is in.
  dir.Write("src/tree/top file.txt", "t");
  dir.Write("src/tree/Long Directory One/inner file.txt", "i");
  dir.Write("src/tree/Long Directory One/Long Directory Two/deep file.txt", "d");
  Start();
  std::vector<std::string> frames;
  HeadlessLogFrames(&frames);
  DosTestSlowDisk(40);
  RunKeys("+ TREE Enter F1");
  DosTestSlowDisk(0);
  HeadlessLogFrames(nullptr);
  ASSERT_TRUE(dir.Exists("dst/tree/Long Directory One/Long Directory Two/deep file.txt"));
  auto pathOn = [](const std::string& frame, int row) {
    std::string text = frameRow(frame, row);
    size_t from = text.find("C:\\");
    return from == std::string::npos ? std::string() : text.substr(from, text.find(' ', from) - from);
  };
  std::set<std::pair<std::string, std::string>> shown;
  for (const std::string& f : frames)
    if (frameRow(f, 8).find(" Copying ") != std::string::npos && !pathOn(f, 9).empty() && !pathOn(f, 11).empty())
      shown.insert({pathOn(f, 9), pathOn(f, 11)});
  const std::set<std::pair<std::string, std::string>> files = {
      {"C:\\SRC\\TREE", "C:\\DST\\TREE"},
      {"C:\\SRC\\TREE\\TOPFIL~1.TXT", "C:\\DST\\TREE\\TOPFIL~1.TXT"},
      {"C:\\SRC\\TREE\\LONGDI~1\\INNERF~1.TXT", "C:\\DST\\TREE\\LONGDI~1\\INNERF~1.TXT"},
      {"C:\\SRC\\TREE\\LONGDI~1\\LONGDI~1\\DEEPFI~1.TXT", "C:\\DST\\TREE\\LONGDI~1\\LONGDI~1\\DEEPFI~1.TXT"},
  };
  EXPECT_EQ(shown, files);
}

// The short name the listing shows for a host file.
static std::string ShownName(const std::string& host) {
  for (int i = 1; i <= EntryCount; ++i)
    if (EntryIds[i].name == host) return EntryName(FileList[i], 3, 14).Std();
  return "";
}

TEST_F(FileCmdsTest, CommandsActOnTheSelectedFilesWhateverTheirShortNamesBecome) {
  // Three names whose short names clash: the smallest holds the ~1 alias,
  // and once it is gone another one takes that alias. Selecting the first
  // and the third and deleting must delete those two, not the second.
  struct Case {
    const char* keys;
    bool moved;
  };
  for (const Case& c : {Case{"F2 y", false}, Case{"F3 y", true}}) {
    SCOPED_TRACE(c.keys);
    for (const char* d : {"/src", "/dst"})
      for (const auto& e : std::filesystem::directory_iterator(dir.path + d)) std::filesystem::remove(e.path());
    std::vector<std::string> trio = ClashingNames("report ", 3);
    for (const std::string& n : trio) dir.Write("src/" + n, n);
    Start();
    for (size_t k : {size_t{0}, size_t{2}}) {
      std::string shown = ShownName(trio[k]);
      ASSERT_FALSE(shown.empty()) << trio[k];
      RunKeys("+ " + shown.substr(0, 7) + " Enter");  // the field takes 8 characters
    }
    ASSERT_EQ(SelectedCount, 2);
    RunKeys(c.keys);
    EXPECT_TRUE(ErrorsShown().empty());
    EXPECT_FALSE(dir.Exists("src/" + trio[0]));
    EXPECT_FALSE(dir.Exists("src/" + trio[2]));
    EXPECT_EQ(dir.Read("src/" + trio[1]), trio[1]) << "the unselected file stays";
    EXPECT_EQ(dir.Exists("dst/" + trio[0]), c.moved);
    EXPECT_EQ(dir.Exists("dst/" + trio[2]), c.moved);
    EXPECT_FALSE(dir.Exists("dst/" + trio[1]));
    if (c.moved) {
      EXPECT_EQ(dir.Read("dst/" + trio[2]), trio[2]);
    }
  }
}

TEST_F(FileCmdsTest, ADeleteTheSystemRefusesIsReportedAndTheFileStaysListed) {
  // An immutable file: unlink is refused even for root.
  dir.Write("src/a.txt", "stays");
  dir.Write("src/b.txt", "goes");
  int fd = open((dir.path + "/src/a.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  struct Unlock {
    int fd;
    ~Unlock() {
      int f = 0;
      if (ioctl(fd, FS_IOC_GETFLAGS, &f) == 0) {
        f &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &f);
      }
      close(fd);
    }
  } unlock{fd};
  if (!immutable) GTEST_SKIP() << "the file system here keeps no immutable flag";
  Start();
  RunKeys("+ .TXT Enter F2 y x");
  EXPECT_EQ(ErrorsShown(), std::vector<int>{6});
  EXPECT_EQ(dir.Read("src/a.txt"), "stays");
  EXPECT_FALSE(dir.Exists("src/b.txt"));
  EXPECT_GT(SlotOf("A.TXT"), 0) << "listed again, as it is still there";
}

TEST_F(FileCmdsTest, AnEntryWhoseFileWasReplacedIsReportedAndLeftAlone) {
  dir.Write("src/a.txt", "listed");
  dir.Write("src/b.txt", "b");
  Start();
  RunKeys("+ .TXT Enter");
  // Another program puts a new file under the listed name.
  std::filesystem::remove(dir.path + "/src/a.txt");
  dir.Write("src/a.txt", "newer, never listed");
  for (const char* keys : {"F1 x", "F3 y x"}) {
    SCOPED_TRACE(keys);
    KeyShots.clear();
    RunKeys(std::string("+ .TXT Enter ") + keys);
    EXPECT_EQ(ErrorsShown(), std::vector<int>{2});
    EXPECT_FALSE(dir.Exists("dst/a.txt"));
    EXPECT_EQ(dir.Read("src/a.txt"), "newer, never listed");
    // The new listing knows the new file: replace it once more.
    std::filesystem::remove(dir.path + "/src/a.txt");
    dir.Write("src/a.txt", "newer, never listed");
    if (dir.Exists("dst/b.txt")) std::filesystem::remove(dir.path + "/dst/b.txt");
  }
  KeyShots.clear();
  RunKeys("+ .TXT Enter F2 y x");
  EXPECT_EQ(ErrorsShown(), std::vector<int>{2});
  EXPECT_EQ(dir.Read("src/a.txt"), "newer, never listed");
}

TEST_F(FileCmdsTest, DeletingOrRenamingALinkNeverChangesItsTarget) {
  // A read-only file outside every drive, and a link to it on the drive.
  // Deleting the link removes the link; renaming it renames the link. The
  // target is never touched, not even for a moment: a watch on it sees no
  // attribute change (a mode cleared and set back would end where it began).
  struct Case {
    const char* keys;
    const char* after;  // the link's name afterwards, "" when it is gone
  } cases[] = {
      {"+ LINK Enter F2 y", ""},
      {"Down Right Alt-D OTHER.TXT Enter", "other.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir outside;
    outside.Write("target.txt", "not yours");
    ASSERT_EQ(chmod((outside.path + "/target.txt").c_str(), 0444), 0);
    ASSERT_EQ(symlink((outside.path + "/target.txt").c_str(), (dir.path + "/src/link.txt").c_str()), 0);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (outside.path + "/target.txt").c_str(), IN_ATTRIB), 0);
    Start();
    RunKeys(c.keys);
    struct stat st {};
    EXPECT_NE(lstat((dir.path + "/src/link.txt").c_str(), &st), 0) << "no link of the old name";
    if (*c.after) {
      ASSERT_EQ(lstat((dir.path + "/src/" + c.after).c_str(), &st), 0) << ScreenText();
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself has the new name";
    }
    ASSERT_EQ(stat((outside.path + "/target.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u) << "its target keeps its mode";
    EXPECT_EQ(outside.Read("target.txt"), "not yours");
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the target's attributes were changed meanwhile";
    close(watch);
    if (*c.after) unlink((dir.path + "/src/" + c.after).c_str());
  }
}

TEST_F(FileCmdsTest, MoveWithinOneFileSystemRenamesTheFile) {
  // The very file arrives: same inode, mode, times and hard links.
  dir.Write("src/a.bin", "payload");
  ASSERT_EQ(chmod((dir.path + "/src/a.bin").c_str(), 0751), 0);
  ASSERT_EQ(link((dir.path + "/src/a.bin").c_str(), (dir.path + "/keep.bin").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat((dir.path + "/src/a.bin").c_str(), &before), 0);
  Start();
  RunKeys("+ .BIN Enter F3 y");
  EXPECT_TRUE(ErrorsShown().empty());
  EXPECT_FALSE(dir.Exists("src/a.bin"));
  struct stat after {};
  ASSERT_EQ(stat((dir.path + "/dst/a.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

static std::string MoveSeamDir;
static void UnlinkMovedCopy() { unlink((MoveSeamDir + "/dst/big.bin").c_str()); }

TEST_F(FileCmdsTest, MoveAcrossFileSystemsKeepsTheSourceWhenTheCopyIsGone) {
  // The destination is a file system of its own, so the move copies; the
  // copy is unlinked while it is written: the verify pass finds it gone and
  // the source stays. Then a short read: the same.
  SmallDisk disk(dir.path + "/dst", "8m");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  std::string data(300000, 'm');
  dir.Write("src/big.bin", data);
  Start(",D=" + dir.path + "/dst");
  DestDir = "D:\\";
  MoveSeamDir = dir.path;
  DosTestAfterWrite(UnlinkMovedCopy);
  RunKeys("+ .BIN Enter F3 y x");
  EXPECT_EQ(ErrorsShown(), std::vector<int>{4});
  EXPECT_EQ(dir.Read("src/big.bin"), data);
  KeyShots.clear();
  DosTestEndReadAt(64000);
  RunKeys("+ .BIN Enter F3 y x");
  EXPECT_EQ(ErrorsShown(), std::vector<int>{4});
  EXPECT_EQ(dir.Read("src/big.bin"), data);
  // Unhindered, it moves, with no question: neither failed copy left a file.
  KeyShots.clear();
  RunKeys("+ .BIN Enter F3 y");
  EXPECT_TRUE(ErrorsShown().empty());
  EXPECT_FALSE(dir.Exists("src/big.bin"));
  EXPECT_EQ(dir.Read("dst/big.bin"), data);
}

TEST_F(FileCmdsTest, AMoveOfALinkAcrossFileSystemsKeepsItALink) {
  // The destination is a file system of its own, so no rename can take the
  // link: it arrives as a link of the same target (one to a file, one to
  // nothing, one over an old file after the question), and only then is the
  // source link gone; a directory in the way keeps it where it was. What
  // the link leads to is never changed or moved.
  SmallDisk disk(dir.path + "/dst", "64k");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  dir.Write("src/notes.txt", "notes");
  dir.Write("dst/old.lnk", "an old file");
  dir.Make("dst/in_way.lnk");
  struct Case {
    const char* link;
    const char* target;
    const char* keys;
    std::vector<int> errors;  // none: the link moved
  } cases[] = {
      {"to_notes.lnk", "notes.txt", "+ .LNK Enter F3 y", {}},
      {"nowhere.lnk", "/no/such/target", "+ .LNK Enter F3 y", {}},
      {"old.lnk", "notes.txt", "+ .LNK Enter F3 y y", {}},
      {"in_way.lnk", "notes.txt", "+ .LNK Enter F3 y y x", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_EQ(symlink(c.target, (dir.path + "/src/" + c.link).c_str()), 0);
    Start(",D=" + dir.path + "/dst");
    DestDir = "D:\\";
    KeyShots.clear();
    RunKeys(c.keys);
    EXPECT_EQ(ErrorsShown(), c.errors);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    bool moved = c.errors.empty();
    std::string arrived = dir.path + "/dst/" + c.link, left = dir.path + "/src/" + c.link;
    EXPECT_EQ(std::filesystem::is_symlink(arrived), moved) << "arrived as a file";
    EXPECT_EQ(std::filesystem::is_symlink(left), !moved) << "the source link";
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink(moved ? arrived : left, ec).string(), c.target);
    EXPECT_EQ(dir.Read("src/notes.txt"), "notes");
    for (const std::string& n : hostNames(dir.path + "/dst")) EXPECT_NE(n[0], '.') << "a hidden name is left: " << n;
    if (!moved) unlink(left.c_str());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path + "/dst/in_way.lnk"));
}

TEST_F(FileCmdsTest, ALinkToADirectoryIsCopiedAndMovedAsTheLinkItself) {
  // A selected link to a directory is listed as a directory, but it is no
  // tree: F1 and F3 take the link itself (its target text), on one file
  // system and across two, and what it leads to is never walked, copied
  // or moved. A link already at the destination is replaced after the
  // question.
  struct Case {
    const char* keys;
    bool acrossDisks, move, existing;
  } cases[] = {
      {"+ .LNK Enter F1", false, false, false},
      {"+ .LNK Enter F1 y", false, false, true},
      {"+ .LNK Enter F3 y", false, true, false},
      {"+ .LNK Enter F1", true, false, false},
      {"+ .LNK Enter F3 y", true, true, false},
  };
  dir.Make("photos");
  dir.Write("photos/a.jpg", "jpeg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + std::string(c.acrossDisks ? " across" : " one file system"));
    std::unique_ptr<SmallDisk> disk;
    if (c.acrossDisks) {
      disk = std::make_unique<SmallDisk>(dir.path + "/dst", "64k");
      if (!disk->mounted) GTEST_SKIP() << disk->why;
    }
    std::string left = dir.path + "/src/photos.lnk", arrived = dir.path + "/dst/photos.lnk";
    ASSERT_EQ(symlink("../photos", left.c_str()), 0);
    if (c.existing) {
      ASSERT_EQ(symlink("elsewhere", arrived.c_str()), 0);
    }
    Start(c.acrossDisks ? ",D=" + dir.path + "/dst" : "");
    if (c.acrossDisks) DestDir = "D:\\";
    RunKeys(c.keys);
    EXPECT_EQ(ErrorsShown(), std::vector<int>{});
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_symlink(arrived)) << "not copied as a link";
    EXPECT_EQ(std::filesystem::read_symlink(arrived, ec).string(), "../photos");
    EXPECT_EQ(std::filesystem::is_symlink(left), !c.move) << "the source link";
    EXPECT_EQ(dir.Read("photos/a.jpg"), "jpeg");
    for (const std::string& n : hostNames(dir.path + "/dst"))
      EXPECT_EQ(n, "photos.lnk") << "something else arrived at the destination";
    unlink(arrived.c_str());
    unlink(left.c_str());
    disk.reset();
  }
}

static void PutTheirsAtTheDestination() {
  FILE* f = fopen((MoveSeamDir + "/dst/b.txt").c_str(), "w");
  fputs("theirs", f);
  fclose(f);
}

TEST_F(FileCmdsTest, AFileThatTakesTheNameJustBeforeTheCreateIsAskedAbout) {
  // The destination held no b.txt when the copy looked, and one comes just
  // before the create: the create never replaces it, the question comes as
  // for any file there, and only the answer Y replaces it. Without an
  // answer the question waits on the screen.
  dir.Write("src/b.txt", "ours");
  for (const char* answer : {"", "n", "y"}) {
    SCOPED_TRACE(answer);
    std::filesystem::remove(dir.path + "/dst/b.txt");
    Start();
    RunKeys("+ .TXT Enter");
    MoveSeamDir = dir.path;
    DosTestBeforeCreate(PutTheirsAtTheDestination);
    ClearToneLog();
    PushKeys(answer);
    bool ended = RunUntilStarved(CopySelection);
    EXPECT_EQ(ended, *answer != 0);
    if (!ended) {
      EXPECT_NE(RowText(17).find("FILE : B.TXT EXISTS AT DESTINATION"), std::string::npos) << RowText(17);
    }
    EXPECT_FALSE(ToneLog().empty()) << "the question beeps";
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_TRUE(ErrorsShown().empty());
    EXPECT_EQ(dir.Read("dst/b.txt"), *answer == 'y' ? "ours" : "theirs");
  }
}

static void SwapALinkInForTheDestination() {
  rename((MoveSeamDir + "/dst").c_str(), (MoveSeamDir + "/dst.moved").c_str());
  symlink((MoveSeamDir + "/elsewhere").c_str(), (MoveSeamDir + "/dst").c_str());
}

TEST_F(FileCmdsTest, ALinkSwappedInForTheDestinationNeverTakesTheCopies) {
  // While the first of two copies is written, the destination directory is
  // moved away and a link to another directory takes its name: both copies
  // go on into the directory the command started on, and are verified there.
  dir.Write("src/a.txt", "aaa");
  dir.Write("src/b.txt", "bbb");
  dir.Make("elsewhere");
  Start();
  MoveSeamDir = dir.path;
  DosTestAfterWrite(SwapALinkInForTheDestination);
  RunKeys("+ .TXT Enter F1");
  EXPECT_TRUE(ErrorsShown().empty());
  EXPECT_EQ(dir.Read("dst.moved/a.txt"), "aaa");
  EXPECT_EQ(dir.Read("dst.moved/b.txt"), "bbb");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path + "/elsewhere"));
}

static void ReplaceMovedSource() {
  std::string other = MoveSeamDir + "/src/other.bin";
  FILE* f = fopen(other.c_str(), "w");
  fputs("newer", f);
  fclose(f);
  rename(other.c_str(), (MoveSeamDir + "/src/big.bin").c_str());
}

TEST_F(FileCmdsTest, MoveAcrossFileSystemsNeverDeletesAFileThatReplacedTheSource) {
  // Another file takes the source's name while the move copies it: with the
  // verify pass the copy fails, without it the copy stands; either way the
  // new file, which was never copied, stays.
  SmallDisk disk(dir.path + "/dst", "8m");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  std::string data(300000, 'm');
  for (bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verified" : "not verified");
    dir.Write("src/big.bin", data);
    std::filesystem::remove(dir.path + "/dst/big.bin");
    Start(",D=" + dir.path + "/dst");
    DestDir = "D:\\";
    VerifyCopies = verify;
    MoveSeamDir = dir.path;
    KeyShots.clear();
    DosTestAfterWrite(ReplaceMovedSource);
    RunKeys(verify ? "+ .BIN Enter F3 y x" : "+ .BIN Enter F3 y");
    EXPECT_EQ(ErrorsShown(), verify ? std::vector<int>{4} : std::vector<int>{});
    EXPECT_EQ(dir.Read("src/big.bin"), "newer");
    if (!verify) {
      EXPECT_EQ(dir.Read("dst/big.bin"), data);
    }
  }
}

TEST_F(FileCmdsTest, EntriesOfADirectoryNear255CharactersAreTheirOwnFiles) {
  // C:\SRC, 26 directories of eight characters and one of seven: a DOS
  // path of 248 characters, so "\REPORT.TXT" would pass 255. Cut there, it
  // would name "report" instead: F1, F3 and F2 must act on report.txt.
  std::string rel = "src";
  for (int i = 0; i < 26; ++i) rel += "/d234567" + std::to_string(i % 10);
  rel += "/abcdefg";
  dir.Write(rel + "/report.txt", "the report");
  dir.Write(rel + "/report", "something else");
  dir.Make("dst");
  MapDrives("C=" + dir.path, dir.path + "/" + rel);
  StartHeadless();
  MainStartup();
  ASSERT_EQ(SourceDir.Length(), 248) << SourceDir.Std();
  DestDir = "C:\\DST";
  LoadDirectory();
  RunKeys("Home");
  RecordScreensAtKeys();
  RunKeys("+ .TXT Enter F1");
  EXPECT_TRUE(ErrorsShown().empty());
  EXPECT_EQ(dir.Read("dst/report.txt"), "the report");
  EXPECT_FALSE(dir.Exists("dst/report"));
  std::filesystem::remove(dir.path + "/dst/report.txt");
  RunKeys("+ .TXT Enter F3 y");
  EXPECT_EQ(dir.Read("dst/report.txt"), "the report");
  EXPECT_FALSE(dir.Exists(rel + "/report.txt"));
  EXPECT_EQ(dir.Read(rel + "/report"), "something else");
  dir.Write(rel + "/report.txt", "again");
  LoadDirectory();
  RunKeys("+ .TXT Enter F2 y");
  EXPECT_FALSE(dir.Exists(rel + "/report.txt"));
  EXPECT_EQ(dir.Read(rel + "/report"), "something else");
}

TEST_F(FileCmdsTest, SparseFilesOfThreeAndFiveGiBAreCountedAndCopied) {
  // Sizes and totals past 2 and 4 GiB: the lines show the sizes, the
  // selection row their sum, and the copies have the whole length.
  const int64_t three = int64_t{3} << 30, five = int64_t{5} << 30;
  for (const auto& [name, size] : {std::pair<const char*, int64_t>{"three.img", three}, {"five.img", five}}) {
    std::string path = dir.Write(std::string("src/") + name, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
  }
  Start();
  EXPECT_EQ(EntrySizes[SlotOf("THREE.IMG")], three);
  EXPECT_EQ(EntrySizes[SlotOf("FIVE.IMG")], five);
  // Nine columns: 3 GiB is 3,221,225,472 bytes, shown as 3145728K.
  EXPECT_EQ(FileList[SlotOf("THREE.IMG")].Sub(16, 9).Std(), " 3145728K");
  EXPECT_EQ(FileList[SlotOf("FIVE.IMG")].Sub(16, 9).Std(), " 5242880K");
  RunKeys("+ .IMG Enter");
  EXPECT_EQ(SelectedBytes, three + five);
  EXPECT_EQ(StatusRow(22), "8589934592 In ____2 Files.");
  RunKeys("F1");
  EXPECT_TRUE(ErrorsShown().empty());
  struct stat st {};
  ASSERT_EQ(stat((dir.path + "/dst/three.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, three);
  ASSERT_EQ(stat((dir.path + "/dst/five.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, five);
  EXPECT_LT(st.st_blocks * 512, int64_t{1} << 20) << "the holes stay holes";
  EXPECT_EQ(SelectedCount, 0);
}

TEST_F(FileCmdsTest, ARenamedEntryIsStillItsFileForTheNextCommand) {
  dir.Write("src/old.txt", "kept under a new name");
  Start();
  RunKeys("Down Right Alt-D NEW.TXT Enter");
  ASSERT_TRUE(dir.Exists("src/new.txt")) << ScreenText();
  RunKeys("+ NEW Enter F1");
  EXPECT_TRUE(ErrorsShown().empty());
  EXPECT_EQ(dir.Read("dst/new.txt"), "kept under a new name");
}

TEST_F(FileCmdsTest, ACopyFoundDifferentStaysSelectedAndTheRestGoesOn) {
  // The first of four copies is written with one byte flipped: its message
  // 4 comes over its own progress window and before anything about a later
  // file (here the question about d.txt, whose answer N then keeps d.txt;
  // were the question first, it would take the box's key and replace it).
  // The other copies are made all the same; the entries copied whole are
  // deselected, the others stay selected.
  for (bool question : {true, false}) {
    SCOPED_TRACE(question ? "a question follows" : "nothing follows");
    std::filesystem::remove_all(dir.path + "/dst");
    dir.Make("dst");
    for (const char* f : {"a", "b", "c", "d"}) dir.Write(std::string("src/") + f + ".txt", std::string(3, *f));
    if (question) dir.Write("dst/d.txt", "old");
    Start();
    RunKeys("+ .TXT Enter");
    KeyShots.clear();
    DosTestCorruptNextWrite();
    RunKeys(question ? "F1 x n" : "F1 x");
    // A screen at F1's key and at the error box's (the question reads its
    // key without one).
    ASSERT_EQ(KeyShots.size(), 2u);
    const Shot& error = KeyShots[1];
    EXPECT_EQ(ErrorShown(error), 4);
    EXPECT_NE(error.Row(8).find(" Copying "), std::string::npos);
    EXPECT_NE(error.Row(9).find("C:\\SRC\\A.TXT"), std::string::npos) << error.Row(9);
    EXPECT_NE(error.Row(11).find("C:\\DST\\A.TXT"), std::string::npos) << error.Row(11);
    EXPECT_EQ(error.Cols(12, 30, 49), std::string(20, '\xDB'));
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_NE(dir.Read("dst/a.txt"), "aaa");
    EXPECT_EQ(dir.Read("dst/b.txt"), "bbb");
    EXPECT_EQ(dir.Read("dst/c.txt"), "ccc");
    EXPECT_EQ(dir.Read("dst/d.txt"), question ? "old" : "ddd");
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) {
      bool kept = name[0] == 'A' || (question && name[0] == 'D');
      EXPECT_EQ(FileList[SlotOf(name)].At(1), kept ? '>' : ' ') << name;
    }
    EXPECT_EQ(SelectedCount, question ? 2 : 1);
  }
}

TEST_F(FileCmdsTest, CopyOrMoveOfWhatIsNoFileLeavesTheSameNamedDestinationAlone) {
  // A selected FIFO, with a file of its name at the destination: F1 and F3
  // give message 2 before any question; a directory, whose tree would go
  // there, gives message 5 (a file is there). The destination's file stays
  // as it was.
  struct Case {
    const char* keys;
    const char* name;
    int message;
  };
  const Case cases[] = {{"F1 x", "box", 5}, {"F3 y x", "box", 5}, {"F1 x", "pipe", 2}, {"F3 y x", "pipe", 2}};
  dir.Make("src/box");
  ASSERT_EQ(mkfifo((dir.path + "/src/pipe").c_str(), 0644), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " of " + c.name);
    dir.Write(std::string("dst/") + c.name, "keep");
    Start();
    RunKeys(std::string("+ ") + (c.name[0] == 'b' ? "BOX" : "PIPE") + " Enter");
    KeyShots.clear();
    RunKeys(c.keys);
    EXPECT_EQ(ErrorsShown(), std::vector<int>{c.message});
    EXPECT_EQ(HeadlessKeysLeft(), 0u) << "no question took a key";
    std::string dest = dir.path + "/dst/" + c.name;
    ASSERT_TRUE(std::filesystem::is_regular_file(dest)) << "nothing took the destination's place";
    EXPECT_EQ(dir.Read(std::string("dst/") + c.name), "keep");
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/src/box"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path + "/src/pipe"));
}

TEST_F(FileCmdsTest, AMoveWhoseSourceCannotBeDeletedSaysSoAndKeepsItSelected) {
  // The source directory is sticky: user 65534 may delete its own b.txt
  // there, not root's a.txt. F3 of both moves b.txt; a.txt, copied but not
  // deleted, gives "Access denied" and stays listed and selected, and the
  // status rows count what is where.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file another user cannot delete";
  chmod(dir.path.c_str(), 0755);
  chmod((dir.path + "/src").c_str(), 01777);
  chmod((dir.path + "/dst").c_str(), 0777);
  dir.Write("src/a.txt", std::string(1234, 'a'));
  ASSERT_EQ(chown(dir.Write("src/b.txt", "bb").c_str(), 65534, 65534), 0);
  ChildResult child = RunChild([&] {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      return std::string("skip: cannot become user 65534");
    Start();
    RunKeys("+ .TXT Enter F3 y x");
    std::string out = "boxes";
    for (int n : ErrorsShown()) out += " " + std::to_string(n);
    out += "\nA.TXT " + std::string(SlotOf("A.TXT") ? FileList[SlotOf("A.TXT")].Sub(1, 1).Std() : "gone");
    out += "\nB.TXT " + std::string(SlotOf("B.TXT") ? "listed" : "gone");
    out += "\n" + StatusRow(22) + "\n" + StatusRow(23).substr(10) + "\n" + StatusRow(24).substr(10) + "\n";
    return out;
  });
  ASSERT_TRUE(child.finished);
  if (child.out.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.out.substr(6);
  EXPECT_EQ(child.out,
            "boxes 6\n"
            "A.TXT >\n"
            "B.TXT gone\n"
            "______1234 In ____1 Files.\n"
            " In ____1 Files.\n"
            " In ____2 Files.\n");
  EXPECT_EQ(dir.Read("src/a.txt"), std::string(1234, 'a'));
  EXPECT_EQ(dir.Read("dst/a.txt"), std::string(1234, 'a')) << "the verified copy stays";
  EXPECT_FALSE(dir.Exists("src/b.txt"));
  EXPECT_EQ(dir.Read("dst/b.txt"), "bb");
}

// F1 of many files into a directory whose short names clash, and F2 of
// many files of such a directory, each read the directory about once in
// all (the reading the command ends with), not once per file; the files
// are copied and deleted all the same.
TEST_F(FileCmdsTest, CopyAndDeleteOfManyFilesReadTheirDirectoryOnce) {
  const int count = 40;
  // A pair of case twins makes the names of both directories clash.
  for (const char* side : {"src/", "dst/"})
    for (const char* twin : {"Twin.txt", "twin.txt"}) dir.Write(std::string(side) + twin, "t");
  for (int i = 0; i < count; ++i) dir.Write("src/file number " + std::to_string(i) + ".dat", std::to_string(i));
  usleep(50000);  // the directories' last change lies back, so their tables are kept
  Start();
  RunKeys("+ .DAT Enter");
  ASSERT_EQ(SelectedCount, count);
  uint64_t reads = DosDirectoryReads();
  RunKeys("F1");
  EXPECT_LE(DosDirectoryReads() - reads, 2u) << "F1 of " << count << " files";
  EXPECT_EQ(SelectedCount, 0);
  for (int i = 0; i < count; ++i) EXPECT_EQ(dir.Read("dst/file number " + std::to_string(i) + ".dat"), std::to_string(i));
  RunKeys("+ .DAT Enter");
  ASSERT_EQ(SelectedCount, count);
  reads = DosDirectoryReads();
  RunKeys("F2 y");
  EXPECT_LE(DosDirectoryReads() - reads, 2u) << "F2 of " << count << " files";
  for (int i = 0; i < count; ++i) EXPECT_FALSE(dir.Exists("src/file number " + std::to_string(i) + ".dat")) << i;
  EXPECT_EQ(EntryCount, 3) << "the parent line and the twins";
  EXPECT_TRUE(ErrorsShown().empty());
}
