// Drives and directories: the drive map and its start-up, change directory
// with the drive rules, a current directory per drive that the host working
// directory follows, full-path expansion, and the directory cache (read
// once while unchanged, read again when another process changes it, kept
// in step with this process's own changes).
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/platform/dos_testutil.h"

namespace {

std::string HostCwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Two drives, C: and D:, each a directory tree of its own.
class DosDrivesTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string c, d;
  void SetUp() override {
    c = tmp.Make("c");
    d = tmp.Make("d");
    tmp.Make("c/sub/deep");
    tmp.Make("c/Long Directory");
    tmp.Make("d/data");
    MapDrives("C=" + c + ",D=" + d, c);
  }
  void TearDown() override {
    if (chdir("/") != 0) ADD_FAILURE() << "cannot leave " << tmp.path;
  }
};

TEST_F(DosDrivesTest, StartUpDriveFollowsTheWorkingDirectory) {
  EXPECT_EQ(DosGetDrive(), 2);
  EXPECT_EQ(CurDir(), "");
  // The drive whose directory holds the working directory most closely.
  MapDrives("C=" + tmp.path + ",D=" + d, d + "/data");
  EXPECT_EQ(DosGetDrive(), 3);
  EXPECT_EQ(CurDir(), "DATA");
  EXPECT_EQ(CurDir(3), "");  // C: starts at its root
  // A long host directory as the start-up directory: its short name.
  MapDrives("C=" + c, c + "/Long Directory");
  std::string alias = ShortNamesOf("C:\\")["Long Directory"];
  ASSERT_FALSE(alias.empty());
  EXPECT_EQ(CurDir(), alias);
  EXPECT_EQ(HostCwd(), c + "/Long Directory");
}

TEST_F(DosDrivesTest, MalformedDriveMapGivesOneLineAndTheDefault) {
  for (const char* bad : {"C", "C=relative/dir", "C=/tmp,C=/usr", "1=/tmp", "C=/tmp,", "C:/tmp", "C=/tmp\nD=/usr",
                          "C=/no/such/directory"}) {
    SCOPED_TRACE(bad);
    fflush(stderr);
    testing::internal::CaptureStderr();
    MapDrives(bad, c);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("KIVOS_DRIVES"), std::string::npos) << err;
    // The default map: C: is the host root, and the working directory is
    // found on it.
    EXPECT_EQ(DosGetDrive(), 2);
    EXPECT_EQ(DosHostPath(Str("C:\\")), "/");
    EXPECT_EQ(DosDiskFree(4), -1);
  }
  testing::internal::CaptureStderr();
  MapDrives("c=" + c + ",d=" + d, c);  // lower-case letters are fine
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(DosHostPath(Str("D:\\")), d);
}

// The refused value is shown on one line of characters a terminal shows:
// every control character, C1 ones written in UTF-8 among them, and every
// byte that is not UTF-8 are a '?'; other characters stay.
TEST_F(DosDrivesTest, MalformedDriveMapIsShownWithoutControlCharacters) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"C=/tmp\x1b[2J\a", "C=/tmp?[2J?"},
      {"C=\xc2\x9b" "31m,D=\xc2\x85x\x7f", "C=?31m,D=?x?"},  // CSI and NEL in UTF-8, DEL
      {"C=\x9b\xff\xc3", "C=???"},                         // no UTF-8
      {"C=caf\xc3\xa9 \xe2\x94\x82", "C=caf\xc3\xa9 \xe2\x94\x82"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    fflush(stderr);
    testing::internal::CaptureStderr();
    MapDrives(k.value, c);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("KIVOS_DRIVES=\"") + k.shown + "\" is not a list"), std::string::npos) << err;
  }
}

// Free space is the disk's own figure in full, past 2 GiB too: of private
// tmpfs mounts of known sizes (as root), and of the test's own disk.
TEST_F(DosDrivesTest, FreeSpaceIsTheFullFigure) {
  std::string small = tmp.Make("small"), big = tmp.Make("big"), huge = tmp.Make("huge");
  if (geteuid() == 0) {
    ChildResult child = RunChild([&] {
      if (unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip: private mounts: ") + std::strerror(errno);
      const struct {
        const std::string& dir;
        const char* size;
      } mounts[] = {{small, "size=64k"}, {big, "size=5g"}, {huge, "size=3t"}};
      for (const auto& m : mounts)
        if (mount("tmpfs", m.dir.c_str(), "tmpfs", 0, m.size) != 0)
          return std::string("skip: mount tmpfs: ") + std::strerror(errno);
      MapDrives("C=" + small + ",D=" + big + ",E=" + huge, small);
      std::string out;
      for (uint8_t drive = 3; drive <= 6; ++drive) out += std::to_string(DosDiskFree(drive)) + " ";
      return out;
    });
    ASSERT_TRUE(child.finished);
    if (child.out.rfind("skip: ", 0) != 0) {
      EXPECT_EQ(child.out, "65536 5368709120 3298534883328 -1 ");
    }
  }
  MapDrives("C=" + c, c);
  struct statvfs vfs;
  ASSERT_EQ(statvfs(c.c_str(), &vfs), 0);
  int64_t want = static_cast<int64_t>(vfs.f_bavail * vfs.f_frsize);
  int64_t got = DosDiskFree(3);
  // Other processes write meanwhile: within a MiB of what statvfs said.
  EXPECT_LE(std::llabs(got - want), 1 << 20) << got << " vs " << want;
}

TEST_F(DosDrivesTest, ChangeDirectoryWithDriveRules) {
  struct Step {
    const char* path;
    uint16_t rc;
    uint8_t drive;       // the current drive afterwards
    const char* curC;    // current directories afterwards
    const char* curD;
  } steps[] = {
      {"SUB", DosOk, 2, "SUB", ""},
      {"deep", DosOk, 2, "SUB\\DEEP", ""},             // relative, lower case
      {"..", DosOk, 2, "SUB", ""},
      {"D:", DosOk, 3, "SUB", ""},                     // a drive alone changes the drive
      {"DATA", DosOk, 3, "SUB", "DATA"},
      {"C:", DosOk, 2, "SUB", "DATA"},                 // each drive kept its directory
      {"Q:", DosErrInvalidDrive, 2, "SUB", "DATA"},    // not mapped: the drive stays
      {"Q:\\X", DosErrInvalidDrive, 2, "SUB", "DATA"},
      {"D:\\", DosOk, 3, "SUB", ""},                   // drive and directory
      {"C:\\NOPE", DosErrPathNotFound, 3, "SUB", ""},  // a failed change leaves the drive too
      {"\\", DosOk, 3, "SUB", ""},
      {"C:DEEP", DosOk, 2, "SUB\\DEEP", ""},           // relative to C:'s own directory
      {"\\SUB\\.\\DEEP\\..\\..", DosOk, 2, "", ""},
      {"..", DosErrPathNotFound, 2, "", ""},           // no parent of a root
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    EXPECT_EQ(DosChDir(Str(s.path)), s.rc);
    EXPECT_EQ(DosGetDrive(), s.drive);
    EXPECT_EQ(CurDir(3), s.curC);
    EXPECT_EQ(CurDir(4), s.curD);
    // The host working directory is always the current drive's directory.
    std::string cur = CurDir();
    std::string host = DosHostPath(Str(std::string(1, static_cast<char>('A' + s.drive)) + ":\\" + cur));
    EXPECT_EQ(HostCwd(), host);
  }
  EXPECT_EQ(CurDir(17), "error 15");
  // Renaming never moves an entry from one drive to another.
  EXPECT_EQ(DosRename(Str("C:\\SUB\\DEEP"), Str("D:\\DEEP")), DosErrNotSameDevice);
  // A drive change by number: unmapped drives are ignored.
  DosSetDrive(16);
  EXPECT_EQ(DosGetDrive(), 2);
  DosSetDrive(3);
  EXPECT_EQ(DosGetDrive(), 3);
  EXPECT_EQ(HostCwd(), d);
}

TEST_F(DosDrivesTest, FullPathExpansion) {
  ASSERT_EQ(DosChDir(Str("C:\\SUB\\DEEP")), DosOk);
  ASSERT_EQ(DosChDir(Str("D:\\DATA")), DosOk);
  ASSERT_EQ(DosChDir(Str("C:")), DosOk);
  struct Case {
    const char* path;
    uint16_t rc;
    const char* full;
  } cases[] = {
      {"x.txt", DosOk, "C:\\SUB\\DEEP\\X.TXT"},
      {".", DosOk, "C:\\SUB\\DEEP"},
      {"..", DosOk, "C:\\SUB"},
      {"..\\..\\a.b", DosOk, "C:\\A.B"},
      {".\\new\\..\\file", DosOk, "C:\\SUB\\DEEP\\FILE"},
      {"\\foo\\.\\bar\\..\\baz", DosOk, "C:\\FOO\\BAZ"},
      {"c:/unix/slashes", DosOk, "C:\\UNIX\\SLASHES"},
      {"\\", DosOk, "C:\\"},
      {"d:name", DosOk, "D:\\DATA\\NAME"},      // D:'s own current directory
      {"D:\\", DosOk, "D:\\"},
      {"d:..", DosOk, "D:\\"},
      {"C:\\a\\\\b\\", DosOk, "C:\\A\\B"},      // empty parts dropped
      {"..\\..\\..", DosErrPathNotFound, "C:\\"},
      {"Q:x", DosErrInvalidDrive, ""},
  };
  for (const Case& c : cases) {
    Str full;
    EXPECT_EQ(DosFullPath(Str(c.path), full), c.rc) << c.path;
    EXPECT_EQ(full.Std(), c.full) << c.path;
  }
  // A path longer than 255 characters cannot be entered.
  std::string rel;
  while (rel.size() < 250) rel += "ABCDEFGH\\";
  Str full;
  EXPECT_EQ(DosFullPath(Str("\\" + rel), full), DosOk);
  EXPECT_EQ(DosFullPath(Str(rel), full), DosErrPathNotFound);  // below C:\SUB\DEEP
  EXPECT_EQ(DosChDir(Str(rel)), DosErrPathNotFound);
}

// A link to a parent makes paths of any length: no directory a path passes
// through may have a DOS path over 255 characters, aliases counted.
TEST_F(DosDrivesTest, NoDirectoryOnAPathIsLongerThan255Characters) {
  tmp.Make("c/a");
  ASSERT_EQ(symlink("..", (c + "/a/Up and away").c_str()), 0);
  std::string up = ShortNamesOf("C:\\A\\")["Up and away"];
  ASSERT_FALSE(up.empty());
  std::string deep = "C:";
  while (deep.size() < 200) deep += "\\A\\" + up;
  ASSERT_EQ(DosChDir(Str(deep)), DosOk);
  std::string step = "A\\" + up + "\\", rel;
  while (deep.size() + rel.size() + step.size() <= 255) rel += step;
  SearchRec rec;
  EXPECT_EQ(DosFindFirst(Str(rel + "*.*"), AttrDirectory, rec), DosOk);  // C:\...\rel is 255 at most
  EXPECT_EQ(DosFindFirst(Str(rel + step + "*.*"), AttrDirectory, rec), DosErrPathNotFound);
  EXPECT_EQ(DosHostPath(Str(rel + step + "X")), "");
  EXPECT_EQ(DosChDir(Str(rel + step)), DosErrPathNotFound);
}

TEST_F(DosDrivesTest, StateHandedToAChildAndBack) {
  tmp.Make("c/we;ird=%dir");
  std::string odd = ShortNamesOf("C:\\")["we;ird=%dir"];
  ASSERT_EQ(DosChDir(Str("C:\\" + odd)), DosOk);
  ASSERT_EQ(DosChDir(Str("D:\\DATA")), DosOk);
  std::string state = DosStateExport();
  ASSERT_EQ(DosChDir(Str("D:\\")), DosOk);
  ASSERT_EQ(DosChDir(Str("C:\\SUB")), DosOk);
  // Malformed states change nothing.
  for (const char* bad : {"", "2;D", "1;D", "1;D;D=/x=a", "1;Q;C=/x==", "1;D;D=%zz=="}) {
    DosStateImport(bad);
    EXPECT_EQ(DosGetDrive(), 2) << bad;
    EXPECT_EQ(CurDir(), "SUB") << bad;
  }
  DosStateImport(state);
  EXPECT_EQ(DosGetDrive(), 3);
  EXPECT_EQ(CurDir(3), odd);
  EXPECT_EQ(CurDir(4), "DATA");
  EXPECT_EQ(HostCwd(), d + "/data");
  EXPECT_EQ(DosChDir(Str("C:")), DosOk);
  EXPECT_EQ(HostCwd(), c + "/we;ird=%dir");
}

// Directory reads while nothing changes, and after a change by this process
// and by another one.
TEST_F(DosTest, DirectoryCacheReadsOnceAndSeesChanges) {
  for (int i = 0; i < 200; ++i) tmp.Write("dir/file" + std::to_string(i) + ".txt", "");
  tmp.Write("dir/A Long Name.txt", "");
  // The directory's last change must lie further back than the clock's tick
  // before its table can be trusted.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> first = FindAll("C:\\DIR\\*.*", 0x37);
  ASSERT_EQ(first.size(), 203u);
  uint64_t reads = DosDirectoryReads();
  EXPECT_EQ(FindAll("C:\\DIR\\*.*", 0x37), first);
  uint16_t attr, h;
  for (const std::string& n : first) {
    if (n == "." || n == "..") continue;
    ASSERT_EQ(DosGetAttr(Str("C:\\DIR\\" + n), attr), DosOk) << n;
    ASSERT_EQ(DosOpen(Str("C:\\DIR\\" + n), 0, h), DosOk) << n;
    DosClose(h);
  }
  EXPECT_EQ(DosDirectoryReads(), reads) << "an unchanged directory was read again";

  // Another process adds one file and removes another: both are seen.
  ChildResult child = RunChild([&] {
    std::FILE* f = std::fopen((tmp.path + "/dir/added.txt").c_str(), "w");
    if (f) std::fclose(f);
    std::remove((tmp.path + "/dir/file7.txt").c_str());
    return std::string("done");
  });
  ASSERT_TRUE(child.finished);
  std::vector<std::string> after = FindAll("C:\\DIR\\*.*", 0x37);
  EXPECT_EQ(after.size(), 203u);
  EXPECT_NE(std::find(after.begin(), after.end(), "ADDED.TXT"), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), "FILE7.TXT"), after.end());
  EXPECT_EQ(DosGetAttr(Str("C:\\DIR\\FILE7.TXT"), attr), DosErrFileNotFound);

  // Changes through these services are seen at once, without a further read
  // once the directory is old.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  FindAll("C:\\DIR\\*.*", 0x37);
  reads = DosDirectoryReads();
  ASSERT_EQ(DosCreate(Str("C:\\DIR\\MINE.TXT"), 0, h), DosOk);
  DosClose(h);
  ASSERT_EQ(DosDelete(Str("C:\\DIR\\FILE8.TXT")), DosOk);
  ASSERT_EQ(DosRename(Str("C:\\DIR\\FILE9.TXT"), Str("C:\\DIR\\RENAMED.TXT")), DosOk);
  after = FindAll("C:\\DIR\\*.*", 0x37);
  EXPECT_NE(std::find(after.begin(), after.end(), "MINE.TXT"), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), "FILE8.TXT"), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), "RENAMED.TXT"), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), "FILE9.TXT"), after.end());
  EXPECT_TRUE(tmp.Exists("dir/renamed.txt"));
  // Each is found by its short name and by its exact host name.
  auto shortNameOf = [](const std::string& host) {
    DosFileRef ref;
    bool exists = false;
    if (DosRefIn(Str("C:\\DIR"), host, ref, exists) != DosOk || !exists) return std::string("missing");
    return DosRefShortName(ref).Std();
  };
  EXPECT_EQ(DosGetAttr(Str("C:\\DIR\\MINE.TXT"), attr), DosOk);
  EXPECT_EQ(DosGetAttr(Str("C:\\DIR\\RENAMED.TXT"), attr), DosOk);
  EXPECT_EQ(shortNameOf("mine.txt"), "MINE.TXT");
  EXPECT_EQ(shortNameOf("renamed.txt"), "RENAMED.TXT");
  EXPECT_EQ(DosDirectoryReads(), reads);

  // A name deleted and made again is found by its short name and its host
  // name, and still without a further read.
  ASSERT_EQ(DosCreate(Str("C:\\DIR\\FILE8.TXT"), 0, h), DosOk);
  DosClose(h);
  EXPECT_EQ(DosGetAttr(Str("C:\\DIR\\FILE8.TXT"), attr), DosOk);
  EXPECT_EQ(shortNameOf("file8.txt"), "FILE8.TXT");
  EXPECT_FALSE(DosRefNameFree(tmp.path + "/dir", "file8.txt", Str("FILE8.TXT")));
  EXPECT_TRUE(DosRefNameFree(tmp.path + "/dir", "file10000.txt", Str("FILE1000.TXT")));
  EXPECT_EQ(DosDirectoryReads(), reads);
}

void CreateIn(const std::string& dosDir, const std::string& host) {
  DosFileRef ref;
  bool exists = true;
  ASSERT_EQ(DosRefIn(Str(dosDir), host, ref, exists), DosOk) << host;
  ASSERT_FALSE(exists) << host;
  uint16_t h;
  ASSERT_EQ(DosRefCreate(ref, h), DosOk) << host;
  DosClose(h);
}

void DeleteIn(const std::string& dosDir, const std::string& host) {
  DosFileRef ref;
  bool exists = false;
  ASSERT_EQ(DosRefIn(Str(dosDir), host, ref, exists), DosOk) << host;
  ASSERT_TRUE(exists) << host;
  ASSERT_EQ(DosRefDelete(ref), DosOk) << host;
}

// The short names after this process's own creates and deletes are those
// a fresh read of the directory gives, and no create or delete reads it
// again, also where names clash: a new name that takes an alias from a
// byte-larger one (which moves on to its next form, and may take that from
// a third), a kept name with "~" that takes its alias from a name, a case
// twin that takes the kept name, a delete that hands a name on, a file
// deleted and made again.
TEST_F(DosTest, OwnChangesGiveTheShortNamesAFreshReadGives) {
  std::vector<std::string> crowd = ClashingNames("long name ", 4);
  // The alias that the crowd's form 1 is, as a kept host name: held, it
  // makes every alias of that name give way.
  std::string held;
  {
    tmp.Write("probe/" + crowd[0], "");
    std::map<std::string, std::string> names = ShortNamesOf("C:\\PROBE\\");
    held = names[crowd[0]];
    ASSERT_NE(held.find("~1"), std::string::npos) << held;
    std::transform(held.begin(), held.end(), held.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  }
  struct Step {
    bool create;
    std::string host;
  };
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::vector<Step> steps;
  };
  std::vector<Case> cases = {
      {"smaller names come, each takes the alias", {crowd[3]}, {{true, crowd[2]}, {true, crowd[1]}, {true, crowd[0]}}},
      {"larger names come, each moves on", {crowd[0]}, {{true, crowd[1]}, {true, crowd[2]}, {true, crowd[3]}}},
      {"the holder goes, the next one takes it", {crowd[0], crowd[1], crowd[2]}, {{false, crowd[0]}}},
      {"the holder goes and comes back", {crowd[0], crowd[1], crowd[2]}, {{false, crowd[0]}, {true, crowd[0]}}},
      {"a name goes and another comes", {crowd[0], crowd[1], crowd[2]}, {{false, crowd[1]}, {true, crowd[3]}}},
      {"a kept name with ~ takes the alias", {crowd[0], crowd[1]}, {{true, held}}},
      {"the kept name with ~ goes", {crowd[0], crowd[1], held}, {{false, held}}},
      {"case twins", {"Twin.txt"}, {{true, "twin.txt"}, {true, "TWIN.TXT"}, {false, "Twin.txt"}}},
      {"no clash", {"a.txt", "b long.txt"}, {{true, "c.txt"}, {false, "a.txt"}, {true, "a.txt"}, {true, "d long.txt"}}},
  };
  DosTestTableTrust(DosTrustAlways);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sub = "case" + std::to_string(++n);
    for (const std::string& h : c.before) tmp.Write(sub + "/" + h, "");
    std::string dos = "C:\\" + sub;
    ShortNamesOf(dos + "\\");
    uint64_t reads = DosDirectoryReads();
    for (const Step& s : c.steps) {
      if (s.create)
        CreateIn(dos, s.host);
      else
        DeleteIn(dos, s.host);
    }
    std::map<std::string, std::string> followed = ShortNamesOf(dos + "\\");
    EXPECT_EQ(DosDirectoryReads(), reads) << "the directory was read again";
    DosInvalidateCache();
    EXPECT_EQ(followed, ShortNamesOf(dos + "\\"));
  }
}

// A file another process makes between this process's look at a directory
// and its own change there leaves the directory's stamp as the own change
// sets it. The table is read again all the same: when the command that
// holds the directory lets it go, and without a hold once the change is
// past.
TEST_F(DosTest, AChangeByAnotherProcessBesideAnOwnOneIsSeen) {
  static std::string theirs;
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    std::string sub = held ? "held" : "free";
    for (int i = 0; i < 20; ++i) tmp.Write(sub + "/file" + std::to_string(i) + ".txt", "");
    std::string host = tmp.path + "/" + sub, dos = "C:\\" + sub;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its last change lies back
    ASSERT_EQ(FindAll(dos + "\\*.*", 0x37).size(), 22u);
    uint64_t reads = DosDirectoryReads();
    if (held) {
      ASSERT_TRUE(DosHoldDir(host));
    }
    theirs = host + "/theirs.txt";
    // As another process would: through the host, not these services.
    DosTestBeforeCreate([] { close(open(theirs.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); });
    CreateIn(dos, "mine.txt");
    std::vector<std::string> now = FindAll(dos + "\\*.*", 0x37);
    EXPECT_NE(std::find(now.begin(), now.end(), "MINE.TXT"), now.end());
    EXPECT_EQ(DosDirectoryReads(), reads) << "its own change is followed without a read";
    if (held)
      DosReleaseDir(host);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    now = FindAll(dos + "\\*.*", 0x37);
    EXPECT_NE(std::find(now.begin(), now.end(), "THEIRS.TXT"), now.end());
    EXPECT_NE(std::find(now.begin(), now.end(), "MINE.TXT"), now.end());
    EXPECT_EQ(DosDirectoryReads(), reads + 1);
  }
}

}  // namespace
