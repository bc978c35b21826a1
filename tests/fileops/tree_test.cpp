// The tree engine on real trees: what a copy keeps (content, modes, times,
// links, hard links, holes) and what it skips (FIFOs), a tree into itself, a
// directory swapped for a link mid-walk, a move within and across file
// systems (a full one included), the overwrite question, the stop check,
// deleting a tree, and the depth bound.
#include "fileops/tree.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_tree.h"
#include "shell/filelist.h"
#include "shell/mainloop.h"
#include "tests/fileops/fileops_testutil.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
  return s;
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Every entry below root as "relpath" -> kind letter and the size and a
// hash of the content (files), the target (links): what two trees must
// agree on.
std::map<std::string, std::string> Listing(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    auto s = it->symlink_status();
    if (fs::is_symlink(s)) {
      out[rel] = "L" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(s)) {
      out[rel] = "D";
    } else if (fs::is_regular_file(s)) {
      std::ifstream f(it->path(), std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(f), {});
      out[rel] = "F" + std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
    } else {
      out[rel] = "O";
    }
  }
  return out;
}

// Names left in a directory that start with a dot and end in ".kvt": the
// hidden files a replacement is written to first.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.size() > 4 && n[0] == '.' && n.substr(n.size() - 4) == ".kvt") out.push_back(n);
  }
  return out;
}

void SetTimes(const std::string& path, time_t when) {
  timeval tv[2] = {{when, 0}, {when, 0}};
  lutimes(path.c_str(), tv);
}

struct Reports {
  std::vector<std::pair<TreeEvent, std::string>> seen;
  void Attach(TreeJob& job) {
    job.onReport = [this](TreeEvent e, const TreeItem& it, uint16_t) { seen.emplace_back(e, it.relPath); };
  }
  int Count(TreeEvent e) const {
    int n = 0;
    for (auto& s : seen) n += s.first == e;
    return n;
  }
};

class TreeTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    dir.Make("src");
    dir.Make("dst");
    dir.Make("outside");
    MapDrives("C=" + dir.path, dir.path);
    StartHeadless();
  }
  void TearDown() override {
    DosTestBeforeTreeOpen(nullptr);
    DosTestBeforeChange(nullptr);
  }
  std::string P(const std::string& rel) const { return dir.path + "/" + rel; }
  // A tree with a subdirectory of its own mode and time, a symbolic link to
  // outside the tree, a hard-linked pair, a FIFO, a sparse file and an
  // executable.
  void MakeRichTree() {
    dir.Write("outside/target.txt", "outside");
    dir.Write("src/top.txt", "top");
    dir.Write("src/sub/deep/leaf.bin", Bytes(70000, 3));
    dir.Write("src/sub/run.sh", "#!/bin/sh\n");
    chmod(P("src/sub/run.sh").c_str(), 0751);
    chmod(P("src/top.txt").c_str(), 0640);
    symlink((dir.path + "/outside/target.txt").c_str(), P("src/sub/out.lnk").c_str());
    symlink("../top.txt", P("src/sub/rel.lnk").c_str());
    dir.Write("src/pair1", "linked");
    link(P("src/pair1").c_str(), P("src/sub/pair2").c_str());
    mkfifo(P("src/sub/pipe").c_str(), 0600);
    int fd = open(P("src/sparse.img").c_str(), O_CREAT | O_WRONLY, 0644);
    pwrite(fd, "head", 4, 0);
    pwrite(fd, "tail", 4, 64 << 20);
    close(fd);
    chmod(P("src/sub/deep").c_str(), 0750);
    SetTimes(P("src/sub/deep/leaf.bin"), 800000000);
    SetTimes(P("src/sub/deep"), 900000000);
    SetTimes(P("src/sub"), 950000000);
  }
};

}  // namespace

TEST_F(TreeTest, CopyKeepsContentModesTimesLinksHardLinksAndHolesAndSkipsTheFifo) {
  MakeRichTree();
  TreeJob job;
  Reports reports;
  reports.Attach(job);
  TreeCount count;
  ASSERT_EQ(TreeCountTree(Str("C:\\SRC"), job, count), DosOk);
  EXPECT_EQ(count.files, 6u);
  EXPECT_EQ(count.links, 2u);
  EXPECT_EQ(count.others, 1u);
  EXPECT_EQ(count.dirs, 2u);
  job.total = count;
  std::vector<std::string> started;
  TreeProgress last;
  job.onFileStart = [&](const TreeItem& item, const TreeProgress&) { started.push_back(item.relPath); };
  job.onProgress = [&](const TreeItem&, const TreeProgress& p) { last = p; };
  TreeResult r = TreeCopy(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
  EXPECT_EQ(r.code, TreePartial) << "the FIFO is left out";
  EXPECT_EQ(reports.seen, (std::vector<std::pair<TreeEvent, std::string>>{{TreeSkippedSpecial, "sub/pipe"}}));
  // Every file counted is started, the pair's second name (made a name of
  // the first one's copy) too, and the progress ends at the totals.
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"pair1", "sparse.img", "sub/deep/leaf.bin", "sub/pair2", "sub/run.sh",
                                               "top.txt"}));
  EXPECT_EQ(last.filesDone, count.files);
  EXPECT_EQ(last.bytesDone, count.bytes);

  auto want = Listing(P("src"));
  want.erase("sub/pipe");
  EXPECT_EQ(Listing(P("dst/src")), want);
  // Hard links stay one file; links are links, not what they lead to.
  EXPECT_EQ(Lstat(P("dst/src/pair1")).st_ino, Lstat(P("dst/src/sub/pair2")).st_ino);
  EXPECT_NE(Lstat(P("dst/src/pair1")).st_ino, Lstat(P("src/pair1")).st_ino);
  EXPECT_TRUE(S_ISLNK(Lstat(P("dst/src/sub/out.lnk")).st_mode));
  // The hole stays a hole.
  EXPECT_LT(Lstat(P("dst/src/sparse.img")).st_blocks * 512, 1 << 20);
  // Modes of files and directories, times of directories (set after their
  // content was written) and of files.
  for (const char* rel : {"top.txt", "sub/run.sh", "sub/deep", "sub", "sub/deep/leaf.bin"}) {
    struct stat s = Lstat(P(std::string("src/") + rel)), d = Lstat(P(std::string("dst/src/") + rel));
    EXPECT_EQ(s.st_mode & 07777, d.st_mode & 07777) << rel;
    EXPECT_EQ(s.st_mtime, d.st_mtime) << rel;
  }
  EXPECT_EQ(dir.Read("outside/target.txt"), "outside");
}

TEST_F(TreeTest, ATreeIntoItselfOrBelowItselfWritesNothing) {
  dir.Write("src/a.txt", "a");
  dir.Make("src/sub");
  // A link outside the tree that leads into it: the check goes by identity,
  // not by the names of the path.
  symlink(P("src/sub").c_str(), P("into").c_str());
  struct Case {
    const char* dest;
  } cases[] = {{"C:\\SRC"}, {"C:\\SRC\\NEW"}, {"C:\\SRC\\SUB\\NEW"}, {"C:\\INTO\\NEW"}};
  for (const Case& c : cases) {
    auto before = Listing(P("src"));
    EXPECT_TRUE(TreeInside(Str("C:\\SRC"), Str(c.dest))) << c.dest;
    TreeJob job;
    EXPECT_EQ(TreeCopy(Str("C:\\SRC"), Str(c.dest), job).code, TreeIntoItself) << c.dest;
    EXPECT_EQ(TreeMove(Str("C:\\SRC"), Str(c.dest), job).code, TreeIntoItself) << c.dest;
    EXPECT_EQ(Listing(P("src")), before) << c.dest;
  }
  EXPECT_FALSE(TreeInside(Str("C:\\SRC"), Str("C:\\DST\\SRC")));
}

namespace {
std::string SwapRoot;
// src/sub moves aside and a link to outside takes its name.
void SwapSubForLink(const char* name) {
  if (std::string(name) != "sub") return;
  DosTestBeforeTreeOpen(nullptr);
  rename((SwapRoot + "/src/sub").c_str(), (SwapRoot + "/sub.aside").c_str());
  symlink((SwapRoot + "/outside").c_str(), (SwapRoot + "/src/sub").c_str());
}
// src/sub moves aside and the directory outside takes its name.
void SwapSubForOutside(const char* name) {
  if (std::string(name) != "sub") return;
  DosTestBeforeTreeOpen(nullptr);
  rename((SwapRoot + "/src/sub").c_str(), (SwapRoot + "/sub.aside").c_str());
  rename((SwapRoot + "/outside").c_str(), (SwapRoot + "/src/sub").c_str());
}
// The destination's sub moves aside and a link to outside takes its name.
void SwapDestSubForLink() {
  rename((SwapRoot + "/dst/src/sub").c_str(), (SwapRoot + "/dsub.aside").c_str());
  symlink((SwapRoot + "/outside").c_str(), (SwapRoot + "/dst/src/sub").c_str());
}
}  // namespace

TEST_F(TreeTest, ADirectorySwappedMidWalkLeadsNothingOutsideTheTreeIntoTheCopyOrOntoTheDisk) {
  SwapRoot = dir.path;
  struct Case {
    const char* what;
    void (*atOpen)(const char*);  // swaps as the walk opens the source's sub
    void (*atCreate)();           // swaps just before a file is made in the destination's sub
  } cases[] = {
      {"source sub swapped for a link", SwapSubForLink, nullptr},
      {"source sub swapped for another directory", SwapSubForOutside, nullptr},
      {"destination sub swapped for a link", nullptr, SwapDestSubForLink},
  };
  for (const Case& c : cases) {
    for (const char* d : {"src", "dst", "outside", "sub.aside", "dsub.aside"}) fs::remove_all(P(d));
    dir.Make("dst");
    dir.Write("outside/secret.txt", "secret");
    dir.Write("src/sub/a.txt", "a");
    auto outsideBefore = Listing(P("outside"));
    TreeJob job;
    Reports reports;
    reports.Attach(job);
    DosTestBeforeTreeOpen(c.atOpen);
    // The destination's sub is swapped when the file is to be made in it
    // (the directory was made and opened before).
    if (c.atCreate)
      job.include = [&](const TreeItem& it) {
        if (it.relPath == "sub/a.txt") DosTestBeforeChange(c.atCreate);
        return true;
      };
    TreeResult r = TreeCopy(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
    DosTestBeforeTreeOpen(nullptr);
    DosTestBeforeChange(nullptr);
    fs::path outside = Present(P("outside")) ? P("outside") : P("src/sub");
    EXPECT_EQ(Listing(outside), outsideBefore) << c.what << ": nothing written outside";
    if (c.atOpen) {
      EXPECT_FALSE(Present(P("dst/src/sub/secret.txt"))) << c.what << ": nothing read from outside";
      EXPECT_EQ(r.code, TreePartial) << c.what;
      EXPECT_EQ(reports.Count(TreeChanged), 1) << c.what;
    } else {
      EXPECT_EQ(r.code, TreeOk) << c.what;
      EXPECT_EQ(dir.Read("dsub.aside/a.txt"), "a") << c.what << ": the file went into the directory held";
    }
  }
}

TEST_F(TreeTest, AMoveWithinOneFileSystemIsOneRename) {
  dir.Write("src/sub/a.txt", "a");
  ino_t ino = Lstat(P("src")).st_ino;
  TreeJob job;
  TreeResult r = TreeMove(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
  EXPECT_EQ(r.code, TreeOk);
  EXPECT_TRUE(r.sourceGone);
  EXPECT_FALSE(Present(P("src")));
  EXPECT_EQ(Lstat(P("dst/src")).st_ino, ino);
  EXPECT_EQ(dir.Read("dst/src/sub/a.txt"), "a");
}

TEST_F(TreeTest, AMoveIntoAFullFileSystemKeepsEverySourceNotMovedWhole) {
  SmallDisk disk(P("dst"), "256k");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  // Eight files of 60 KB in two directories: about four fit.
  std::map<std::string, std::string> data;
  for (int i = 0; i < 8; ++i) {
    std::string rel = std::string(i < 4 ? "one/" : "two/") + "f" + std::to_string(i) + ".bin";
    data[rel] = Bytes(60000, static_cast<unsigned>(i));
    dir.Write("src/" + rel, data[rel]);
  }
  TreeJob job;
  Reports reports;
  reports.Attach(job);
  TreeResult r = TreeMove(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
  EXPECT_EQ(r.code, TreeDiskFull);
  EXPECT_FALSE(r.sourceGone);
  EXPECT_TRUE(Present(P("src")));
  int moved = 0;
  for (auto& [rel, bytes] : data) {
    bool atSource = Present(P("src/" + rel)), atDest = Present(P("dst/src/" + rel));
    EXPECT_NE(atSource, atDest) << rel << " is in exactly one place";
    EXPECT_EQ(dir.Read((atSource ? "src/" : "dst/src/") + rel), bytes) << rel;
    moved += atDest;
  }
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, 8);
  EXPECT_EQ(r.filesDone, static_cast<uint64_t>(moved));
  EXPECT_TRUE(Leftovers(P("dst")).empty());
}

TEST_F(TreeTest, TheOverwriteQuestionDecidesAndAFailedReplacementKeepsTheOldFile) {
  SmallDisk disk(P("dst"), "128k");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  struct Case {
    TreeAnswer answer;
    size_t size;  // of the new content; 200 KB does not fit
    bool replaced;
  } cases[] = {
      {TreeAnswerNo, 10, false},
      {TreeAnswerYes, 10, true},
      {TreeAnswerYes, 200000, false},
      {TreeAnswerAll, 10, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(P("dst/src"));
    fs::remove_all(P("src"));
    std::string old = Bytes(30000, 9), fresh = Bytes(c.size, 4);
    dir.Write("src/f.bin", fresh);
    dir.Write("dst/src/f.bin", old);
    TreeJob job;
    int asked = 0;
    job.askReplace = [&](const TreeItem& it) {
      ++asked;
      EXPECT_EQ(it.relPath, "f.bin");
      return c.answer;
    };
    TreeCopy(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dir.Read("dst/src/f.bin"), c.replaced ? fresh : old) << int(c.answer) << " " << c.size;
    EXPECT_TRUE(Leftovers(P("dst")).empty()) << int(c.answer) << " " << c.size;
  }
}

TEST_F(TreeTest, TheStopCheckEndsTheJobBetweenFilesAndAMoveKeepsWhatItDidNotMove) {
  for (int i = 0; i < 6; ++i) dir.Write("src/f" + std::to_string(i), "data" + std::to_string(i));
  dir.Make("dst/src");  // the destination exists: each file is moved on its own
  TreeJob job;
  int asked = 0;
  job.stopRequested = [&] { return ++asked > 2; };
  TreeResult r = TreeMove(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
  EXPECT_EQ(r.code, TreeStopped);
  EXPECT_EQ(r.filesDone, 2u);
  EXPECT_FALSE(r.sourceGone);
  int atSource = 0;
  for (int i = 0; i < 6; ++i) {
    std::string n = "f" + std::to_string(i);
    EXPECT_NE(Present(P("src/" + n)), Present(P("dst/src/" + n))) << n;
    atSource += Present(P("src/" + n));
  }
  EXPECT_EQ(atSource, 4);
}

TEST_F(TreeTest, DeleteRemovesTheTreeButNeverWhatALinkLeadsTo) {
  MakeRichTree();
  chmod(P("src/sub/deep").c_str(), 0500);  // no write permission: its entries still go
  TreeJob job;
  TreeResult r = TreeDelete(Str("C:\\SRC"), job);
  EXPECT_EQ(r.code, TreeOk);
  EXPECT_TRUE(r.sourceGone);
  EXPECT_FALSE(Present(P("src")));
  EXPECT_EQ(dir.Read("outside/target.txt"), "outside");
}

TEST_F(TreeTest, ATreeDeeperThanTheBoundIsReportedAndTheRestCopied) {
  std::string rel = "src";
  for (int i = 0; i <= MaxTreeDepth + 1; ++i) rel += "/d";
  fs::create_directories(P(rel));
  dir.Write("src/a.txt", "a");
  TreeJob job;
  Reports reports;
  reports.Attach(job);
  TreeResult r = TreeCopy(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
  EXPECT_EQ(r.code, TreePartial);
  EXPECT_EQ(reports.Count(TreeTooDeep), 1);
  EXPECT_EQ(dir.Read("dst/src/a.txt"), "a");
}

TEST_F(TreeTest, ACopyFoundDifferentIsRemovedAndAMoveKeepsItsSource) {
  // The first file written gets one byte flipped: the check finds it, the
  // copy goes, and a move across file systems keeps that source.
  SmallDisk disk(P("dst"), "4m");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  for (bool move : {false, true}) {
    fs::remove_all(P("src"));
    fs::remove_all(P("dst/src"));
    for (int i = 0; i < 3; ++i) dir.Write("src/f" + std::to_string(i), Bytes(50000, static_cast<unsigned>(i)));
    TreeJob job;
    Reports reports;
    reports.Attach(job);
    DosTestCorruptNextWrite();
    TreeResult r = move ? TreeMove(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job) : TreeCopy(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
    EXPECT_EQ(r.code, TreePartial) << move;
    ASSERT_EQ(reports.Count(TreeVerifyFailed), 1) << move;
    std::string bad = reports.seen[0].second;
    EXPECT_FALSE(Present(P("dst/src/" + bad))) << move << " " << bad;
    EXPECT_TRUE(Present(P("src/" + bad))) << move << " " << bad;
    EXPECT_EQ(r.filesDone, 2u) << move;
    for (int i = 0; i < 3; ++i) {
      std::string n = "f" + std::to_string(i);
      if (n == bad) continue;
      EXPECT_EQ(dir.Read("dst/src/" + n), Bytes(50000, static_cast<unsigned>(i))) << move << " " << n;
      EXPECT_EQ(Present(P("src/" + n)), !move) << move << " " << n;
    }
  }
}

TEST_F(TreeTest, AHardLinkedFileWhoseCopyIsFoundDifferentLeavesNoNameOfTheBadCopy) {
  // The first name's copy gets one byte flipped: no further name may be
  // made a name of that copy, and a move keeps the source of each name not
  // moved whole.
  SmallDisk disk(P("dst"), "4m");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  for (bool move : {false, true}) {
    fs::remove_all(P("src"));
    fs::remove_all(P("dst/src"));
    dir.Write("src/a", Bytes(50000, 7));
    fs::create_hard_link(P("src/a"), P("src/b"));
    fs::create_hard_link(P("src/a"), P("src/c"));
    TreeJob job;
    Reports reports;
    reports.Attach(job);
    DosTestCorruptNextWrite();
    TreeResult r = move ? TreeMove(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job) : TreeCopy(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
    EXPECT_EQ(r.code, TreePartial) << move;
    EXPECT_EQ(reports.Count(TreeVerifyFailed), 1) << move;
    int kept = 0;
    for (const char* n : {"a", "b", "c"}) {
      if (Present(P(std::string("dst/src/") + n)))
        EXPECT_EQ(dir.Read(std::string("dst/src/") + n), Bytes(50000, 7)) << move << " " << n;
      else
        EXPECT_TRUE(Present(P(std::string("src/") + n))) << move << " " << n;
      kept += Present(P(std::string("src/") + n));
    }
    EXPECT_GE(kept, move ? 1 : 3) << move;
  }
}

// The handles this process has open now.
size_t OpenHandles() {
  size_t n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) n += !e.path().empty();
  return n;
}

TEST_F(TreeTest, TheChecksOfManyFilesInSeveralDirectoriesAllEndAndLeaveNoHandleOpen) {
  // The checks of a directory's files share its handles: each check looks
  // in its own directory (the names repeat in each, the content differs),
  // and every handle is let go by the end of the job.
  for (int d = 0; d < 4; ++d)
    for (int i = 0; i < 40; ++i)
      dir.Write("src/d" + std::to_string(d) + "/f" + std::to_string(i), Bytes(static_cast<size_t>(i * 97), static_cast<unsigned>(d)));
  size_t before = OpenHandles();
  TreeJob job;
  Reports reports;
  reports.Attach(job);
  TreeResult r = TreeCopy(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
  EXPECT_EQ(r.code, TreeOk);
  EXPECT_TRUE(reports.seen.empty());
  EXPECT_EQ(r.filesDone, 160u);
  EXPECT_EQ(OpenHandles(), before);
  EXPECT_EQ(Listing(P("src")), Listing(P("dst/src")));
}

TEST_F(TreeTest, AMoveAcrossFileSystemsMovesEachOfManyFilesOnce) {
  // More files than checks can be under way at once.
  SmallDisk disk(P("dst"), "8m");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  for (int i = 0; i < 300; ++i) dir.Write("src/sub/f" + std::to_string(i), std::to_string(i));
  TreeJob job;
  Reports reports;
  reports.Attach(job);
  TreeResult r = TreeMove(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
  EXPECT_EQ(r.code, TreeOk);
  EXPECT_TRUE(reports.seen.empty()) << reports.seen.size() << " reports, the first " << reports.seen[0].second;
  EXPECT_TRUE(r.sourceGone);
  EXPECT_FALSE(Present(P("src")));
  EXPECT_EQ(r.filesDone, 300u);
  for (int i = 0; i < 300; i += 37) EXPECT_EQ(dir.Read("dst/src/sub/f" + std::to_string(i)), std::to_string(i));
}

TEST_F(TreeTest, AMoveAcrossFileSystemsRemovesASourceDirectoryOnlyOnceAllBelowItWasMovedWhole) {
  // The walk leaves each directory before the checks of its files have
  // ended: a directory goes only once they all found their copies the same
  // and its subdirectories went; one copy found different, or a stop,
  // keeps that file's directory and those above it, and nothing else. A
  // copy's directory gets its time after a bad copy was taken out of it.
  SmallDisk disk(P("dst"), "4m");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::vector<std::string> files = {"top.bin",  "a/f1.bin",     "a/sub/f2.bin", "a/sub/deep/f3.bin",
                                          "b/f4.bin", "b/sub/f5.bin"};
  const std::vector<std::string> dirs = {"", "a", "a/sub", "a/sub/deep", "b", "b/sub"};
  struct Case {
    const char* what;
    bool corrupt;   // the first copy written gets one byte flipped
    int stopAfter;  // the stop check says stop after this many files (0: never)
    TreeCode code;
    int moved;
  } cases[] = {
      {"every copy the same", false, 0, TreeOk, 6},
      {"one copy found different", true, 0, TreePartial, 5},
      {"stopped after three files", false, 3, TreeStopped, 3},
  };
  for (const Case& c : cases) {
    fs::remove_all(P("src"));
    fs::remove_all(P("dst/src"));
    for (size_t i = 0; i < files.size(); ++i) dir.Write("src/" + files[i], Bytes(20000, static_cast<unsigned>(i)));
    for (const std::string& d : dirs) SetTimes(P("src/" + d), 900000000);
    size_t before = OpenHandles();
    TreeJob job;
    Reports reports;
    reports.Attach(job);
    int asked = 0;
    if (c.stopAfter) job.stopRequested = [&] { return ++asked > c.stopAfter; };
    if (c.corrupt) DosTestCorruptNextWrite();
    TreeResult r = TreeMove(Str("C:\\SRC"), Str("C:\\DST\\SRC"), job);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(reports.Count(TreeVerifyFailed), c.corrupt ? 1 : 0) << c.what;
    EXPECT_EQ(reports.seen.size(), c.corrupt ? 1u : 0u) << c.what << ": nothing else is reported";
    std::vector<std::string> stayed;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& f = files[i];
      bool atSource = Present(P("src/" + f)), atDest = Present(P("dst/src/" + f));
      EXPECT_NE(atSource, atDest) << c.what << ": " << f << " is in exactly one place";
      EXPECT_EQ(dir.Read((atSource ? "src/" : "dst/src/") + f), Bytes(20000, static_cast<unsigned>(i))) << c.what << " " << f;
      if (atSource) stayed.push_back(f);
    }
    EXPECT_EQ(files.size() - stayed.size(), static_cast<size_t>(c.moved)) << c.what;
    EXPECT_EQ(r.filesDone, static_cast<uint64_t>(c.moved)) << c.what;
    // A source directory stays exactly when a file below it stayed.
    for (const std::string& d : dirs) {
      bool holds = false;
      for (const std::string& f : stayed) holds = holds || d.empty() || f.compare(0, d.size() + 1, d + "/") == 0;
      EXPECT_EQ(Present(P("src/" + d)), holds) << c.what << ": src/" << d;
      if (Present(P("dst/src/" + d))) {
        EXPECT_EQ(Lstat(P("dst/src/" + d)).st_mtime, 900000000) << c.what << ": dst/src/" << d;
      }
    }
    EXPECT_EQ(r.sourceGone, stayed.empty()) << c.what;
    EXPECT_EQ(OpenHandles(), before) << c.what;
  }
}

namespace {

// kivos over a source directory holding the directory tree, destination
// C:\DST.
class TreeKeysTest : public ::testing::Test {
 protected:
  TempDir dir;
  void Start() {
    MapDrives("C=" + dir.path, dir.path + "/src");
    StartHeadless();
    MainStartup();
    DestDir = "C:\\DST";
    LoadDirectory();
    RunKeys("Home");
    RecordScreensAtKeys();
  }
};

}  // namespace

TEST_F(TreeKeysTest, EscBetweenTwoFilesAsksStopAndYStops) {
  // Esc typed during F1 of a tree: the box asks before the next file; Y
  // stops there (nothing further is copied and the tree stays selected), N
  // lets the job go on to its end.
  struct Case {
    const char* answer;
    bool stopped;
  } cases[] = {{"y", true}, {"n", false}};
  for (const Case& c : cases) {
    fs::remove_all(dir.path + "/dst");
    dir.Make("dst");
    for (int i = 0; i < 5; ++i) dir.Write("src/tree/f" + std::to_string(i), "data");
    Start();
    RunKeys("+ TREE Enter");
    ASSERT_EQ(SelectedCount, 1);
    RunKeys(std::string("F1 Esc ") + c.answer);
    size_t copied = 0;
    if (fs::exists(dir.path + "/dst/tree"))
      for (auto& e : fs::directory_iterator(dir.path + "/dst/tree")) copied += e.is_regular_file();
    EXPECT_EQ(copied, c.stopped ? 0u : 5u) << c.answer;
    EXPECT_EQ(SelectedCount, c.stopped ? 1 : 0) << c.answer;
  }
  // The box, as it waits for the answer.
  Start();
  RunKeys("+ TREE Enter");
  PushKeys("F1 Esc");
  EXPECT_FALSE(RunUntilStarved([] {
    while (MainLoopPass()) {
    }
  }));
  EXPECT_NE(ScreenText().find("Stop? (Y/N)"), std::string::npos) << ScreenText();
}
