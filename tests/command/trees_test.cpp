// Tests of kivocmd's commands on whole trees, XCOPY, MOVE and DELTREE: one
// table of command lines per command, each with its answers, exit status,
// output and what it leaves on disk, errors included; then what a table
// cannot show (identities, links, other file systems, ERRORLEVEL).
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <utime.h>

#include <sched.h>

#include <csignal>

#include "tests/command/kivocmd_fixture.h"

namespace {

using namespace kivocmdtest;

// One typed line: the keys it gets on standard input, its exit status,
// texts standard output and standard error must hold, and the files it must
// leave (content, "-" for an entry that must not exist, "/" for a
// directory).
struct TreeCase {
  const char* line;
  const char* input;
  int status;
  std::string out, err;
  std::vector<std::pair<std::string, std::string>> files;
};

class TreeTable : public KivocmdTest {
 protected:
  // The tree each case starts from: two files at the root, a tree SRC with
  // a subdirectory, an empty one, a hidden file and directory and a file of
  // a long host name, a directory DST to copy into (holding an older A.TXT in DST2),
  // and two .DAT files of known dates.
  void fresh() {
    std::filesystem::remove_all(drive);
    tmp.Write("c/a.txt", "alpha\n");
    tmp.Write("c/b.txt", "beta\n");
    tmp.Write("c/src/one.txt", "one\n");
    tmp.Write("c/src/Long Name.txt", "long\n");
    tmp.Write("c/src/.hidden", "hidden\n");
    tmp.Write("c/src/.cache/in.txt", "in a hidden directory\n");
    tmp.Write("c/src/sub/two.txt", "two\n");
    std::string ro = tmp.Write("c/src/sub/ro.txt", "read-only\n");
    chmod(ro.c_str(), 0444);
    tmp.Make("c/src/empty");
    tmp.Make("c/dst");
    tmp.Write("c/dst2/a.txt", "old a\n");
    dated("c/old.dat", 2001);
    dated("c/new.dat", 2010);
  }

  // A file changed on January 1st of year, noon, local time.
  void dated(const std::string& rel, int year) {
    std::string p = tmp.Write(rel, rel + "\n");
    struct tm tm = {};
    tm.tm_year = year - 1900, tm.tm_mon = 0, tm.tm_mday = 1, tm.tm_hour = 12, tm.tm_isdst = -1;
    struct utimbuf t = {mktime(&tm), mktime(&tm)};
    utime(p.c_str(), &t);
  }

  void expectFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [file, content] : files) {
      std::string p = drive + "/" + file;
      if (content == "-")
        EXPECT_FALSE(tmp.Exists("c/" + file)) << file;
      else if (content == "/")
        EXPECT_TRUE(std::filesystem::is_directory(p)) << file;
      else
        EXPECT_EQ(tmp.Exists("c/" + file) ? tmp.Read("c/" + file) : "(missing)", content) << file;
    }
  }

  void check(const std::vector<TreeCase>& cases, const std::vector<std::string>& env = {}) {
    for (const TreeCase& c : cases) {
      SCOPED_TRACE(c.line);
      fresh();
      CmdRun r = run({"/C", c.line}, env, c.input);
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      if (!c.out.empty()) {
        EXPECT_NE(r.out.find(c.out), std::string::npos) << "stdout:\n" << r.out;
      }
      if (!c.err.empty()) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << "stderr:\n" << r.err;
      }
      expectFiles(c.files);
    }
  }
};

TEST_F(TreeTable, Xcopy) {
  const std::string question = "specify a file name\nor directory name on the target\n(F = file, D = directory)?";
  check({
      {"XCOPY A.TXT DST", "", 0, "Reading source file(s)...\nA.TXT\n        1 File(s) copied", "",
       {{"dst/a.txt", "alpha\n"}, {"a.txt", "alpha\n"}}},
      // A destination that is not there: the question, answered D, F, and
      // again after a key that is neither.
      {"XCOPY A.TXT NEW", "d", 0, "Does NEW " + question + "D\nReading source file(s)...\nA.TXT\n", "",
       {{"new/a.txt", "alpha\n"}}},
      {"XCOPY A.TXT NEW.TXT", "f", 0, "Does NEW.TXT " + question + "F\n", "", {{"new.txt", "alpha\n"}}},
      {"XCOPY A.TXT NEW", "xd", 0, question + "\nDoes NEW " + question + "D", "", {{"new/a.txt", "alpha\n"}}},
      {"XCOPY A.TXT NEW\\DEEP\\", "", 0, "1 File(s) copied", "", {{"new/deep/a.txt", "alpha\n"}}},
      // Onto a file that is there: no question of its kind, the one before
      // it is replaced.
      {"XCOPY A.TXT B.TXT", "y", 0, "Reading source file(s)...\nOverwrite C:\\B.TXT (Yes/No/All)?Y\nA.TXT\n", "",
       {{"b.txt", "alpha\n"}}},
      {"XCOPY A.TXT B.TXT", "n", 0, "0 File(s) copied", "", {{"b.txt", "beta\n"}}},
      {"XCOPY A.TXT A.TXT", "", 4, "", "File cannot be copied onto itself", {{"a.txt", "alpha\n"}}},
      // A destination name with wildcards makes each copy's name.
      {"XCOPY *.TXT DST\\*.BAK", "", 0, "2 File(s) copied", "", {{"dst/a.bak", "alpha\n"}, {"dst/b.bak", "beta\n"}}},
      {"XCOPY SRC\\*.TXT DST\\*.BAK /S", "", 4, "", "Invalid path", {{"dst/one.bak", "-"}}},
      // Without /S only the directory's own files; /S the tree but its
      // empty directories and hidden files; /E the empty ones too. Long
      // host names are kept.
      {"XCOPY SRC DST", "", 0, "SRC\\ONE.TXT\n", "",
       {{"dst/one.txt", "one\n"}, {"dst/Long Name.txt", "long\n"}, {"dst/sub", "-"}, {"dst/.hidden", "-"}}},
      {"XCOPY SRC DST /S", "", 0, "SRC\\SUB\\TWO.TXT\n", "",
       {{"dst/one.txt", "one\n"},
        {"dst/sub/two.txt", "two\n"},
        {"dst/sub/ro.txt", "read-only\n"},
        {"dst/empty", "-"},
        {"dst/.hidden", "-"},
        {"dst/.cache", "-"}}},
      {"XCOPY SRC DST /S", "", 0, "        4 File(s) copied", "", {}},
      {"XCOPY SRC DST /S /E", "", 0, "4 File(s) copied", "", {{"dst/empty", "/"}, {"dst/sub/two.txt", "two\n"}}},
      {"XCOPY SRC\\T*.TXT DST /S", "", 0, "1 File(s) copied", "", {{"dst/sub/two.txt", "two\n"}, {"dst/one.txt", "-"}}},
      // The overwrite question, and /Y.
      {"XCOPY A.TXT DST2", "n", 0, "Overwrite C:\\DST2\\A.TXT (Yes/No/All)?N\n", "", {{"dst2/a.txt", "old a\n"}}},
      {"XCOPY A.TXT DST2", "y", 0, "Overwrite C:\\DST2\\A.TXT (Yes/No/All)?Y\n", "", {{"dst2/a.txt", "alpha\n"}}},
      {"XCOPY A.TXT DST2 /Y", "", 0, "1 File(s) copied", "", {{"dst2/a.txt", "alpha\n"}}},
      {"XCOPY A.TXT DST2 /Y /-Y", "n", 0, "(Yes/No/All)?N", "", {{"dst2/a.txt", "old a\n"}}},
      // /P asks for each file.
      {"XCOPY A.TXT DST /P", "y", 0, "A.TXT (Y/N)?Y\n        1 File(s) copied", "", {{"dst/a.txt", "alpha\n"}}},
      {"XCOPY A.TXT DST /P", "n", 0, "A.TXT (Y/N)?N\n        0 File(s) copied", "", {{"dst/a.txt", "-"}}},
      // /D:date: files changed on or after that day.
      {"XCOPY *.DAT DST /D:06-01-2005", "", 0, "NEW.DAT\n        1 File(s) copied", "",
       {{"dst/new.dat", "c/new.dat\n"}, {"dst/old.dat", "-"}}},
      {"XCOPY *.DAT DST /D:6/1/05", "", 0, "1 File(s) copied", "", {{"dst/new.dat", "c/new.dat\n"}, {"dst/old.dat", "-"}}},
      {"XCOPY *.DAT DST /D:1-1-2001", "", 0, "2 File(s) copied", "", {}},
      {"XCOPY *.DAT DST /D:1-1-2011", "", 1, "0 File(s) copied", "File not found - *.DAT", {{"dst/new.dat", "-"}}},
      {"XCOPY *.DAT DST /D:13-01-2005", "", 4, "", "Invalid date", {{"dst/new.dat", "-"}}},
      {"XCOPY *.DAT DST /D:2-30-2005", "", 4, "", "Invalid date", {}},
      // /A and /M: the files with the archive attribute, which every
      // regular file has here.
      {"XCOPY *.TXT DST /A", "", 0, "2 File(s) copied", "", {{"dst/a.txt", "alpha\n"}, {"dst/b.txt", "beta\n"}}},
      {"XCOPY *.TXT DST /M", "", 0, "2 File(s) copied", "", {{"dst/a.txt", "alpha\n"}, {"a.txt", "alpha\n"}}},
      {"XCOPY A.TXT DST /V", "", 0, "1 File(s) copied", "", {{"dst/a.txt", "alpha\n"}}},
      // The errors.
      {"XCOPY NONE.TXT DST", "", 1, "        0 File(s) copied", "File not found - NONE.TXT", {}},
      {"XCOPY NODIR\\*.* DST", "", 1, "0 File(s) copied", "File not found - NODIR\\*.*", {}},
      {"XCOPY", "", 4, "", "Invalid number of parameters", {}},
      {"XCOPY A.TXT DST B.TXT", "", 4, "", "Invalid number of parameters", {{"dst/a.txt", "-"}}},
      {"XCOPY A.TXT DST /Z", "", 4, "", "Invalid switch - /Z", {{"dst/a.txt", "-"}}},
      {"XCOPY A.TXT NUL", "", 4, "", "Cannot XCOPY to a reserved device", {}},
      {"XCOPY CON DST", "", 4, "", "Cannot XCOPY from a reserved device", {}},
      {"XCOPY A.TXT .", "", 4, "", "File cannot be copied onto itself", {{"a.txt", "alpha\n"}}},
      {"XCOPY SRC SRC\\SUB\\IN /S", "", 4, "", "Cannot perform a cyclic copy", {{"src/sub/in", "-"}}},
      // The end of the input at the question copies nothing.
      {"XCOPY A.TXT NEW", "", 4, "", "", {{"new", "-"}}},
  });
}

TEST_F(TreeTable, XcopyTakesYFromCopycmd) {
  check({{"XCOPY A.TXT DST2", "", 0, "1 File(s) copied", "", {{"dst2/a.txt", "alpha\n"}}},
         {"XCOPY A.TXT DST2 /-Y", "n", 0, "Overwrite C:\\DST2\\A.TXT (Yes/No/All)?N", "", {{"dst2/a.txt", "old a\n"}}}},
        {"COPYCMD=/Y"});
}

TEST_F(TreeTable, Move) {
  check({
      {"MOVE A.TXT DST", "", 0, "c:\\a.txt => c:\\dst\\a.txt [ok]\n", "", {{"a.txt", "-"}, {"dst/a.txt", "alpha\n"}}},
      {"MOVE A.TXT NEW.TXT", "", 0, "c:\\a.txt => c:\\new.txt [ok]\n", "", {{"a.txt", "-"}, {"new.txt", "alpha\n"}}},
      {"MOVE *.TXT DST", "", 0, "c:\\b.txt => c:\\dst\\b.txt [ok]", "",
       {{"a.txt", "-"}, {"b.txt", "-"}, {"dst/a.txt", "alpha\n"}, {"dst/b.txt", "beta\n"}}},
      {"MOVE A.TXT,B.TXT DST", "", 0, "", "", {{"a.txt", "-"}, {"dst/a.txt", "alpha\n"}, {"dst/b.txt", "beta\n"}}},
      {"MOVE SRC\\LONGNA~1.TXT DST", "", 0, "c:\\src\\longna~1.txt => c:\\dst\\longna~1.txt [ok]", "",
       {{"dst/Long Name.txt", "long\n"}, {"src/Long Name.txt", "-"}}},
      // Over a file that is there: the question and its answers, and /Y.
      {"MOVE A.TXT DST2", "n", 0, "Overwrite C:\\DST2\\A.TXT (Yes/No/All)?N\n", "",
       {{"a.txt", "alpha\n"}, {"dst2/a.txt", "old a\n"}}},
      {"MOVE A.TXT DST2", "y", 0, "(Yes/No/All)?Y\nc:\\a.txt => c:\\dst2\\a.txt [ok]", "",
       {{"a.txt", "-"}, {"dst2/a.txt", "alpha\n"}}},
      {"MOVE /Y A.TXT DST2", "", 0, "c:\\a.txt => c:\\dst2\\a.txt [ok]", "", {{"a.txt", "-"}, {"dst2/a.txt", "alpha\n"}}},
      // A read-only file only after All (or /Y).
      {"MOVE B.TXT SRC\\SUB\\RO.TXT", "y", 1, "", "Cannot move B.TXT - Permission denied",
       {{"b.txt", "beta\n"}, {"src/sub/ro.txt", "read-only\n"}}},
      {"MOVE B.TXT SRC\\SUB\\RO.TXT", "a", 0, "", "", {{"b.txt", "-"}, {"src/sub/ro.txt", "beta\n"}}},
      // A directory: renamed, or moved into a directory.
      {"MOVE SRC NEWDIR", "", 0, "c:\\src => c:\\newdir [ok]\n", "",
       {{"src", "-"}, {"newdir/one.txt", "one\n"}, {"newdir/sub/two.txt", "two\n"}, {"newdir/.hidden", "hidden\n"}}},
      {"MOVE SRC DST", "", 0, "c:\\src => c:\\dst\\src [ok]\n", "", {{"src", "-"}, {"dst/src/sub/two.txt", "two\n"}}},
      // The errors.
      {"MOVE NONE.TXT DST", "", 1, "", "Cannot move NONE.TXT - No such file or directory", {}},
      {"MOVE NONE.TXT A.TXT DST", "", 1, "c:\\a.txt => c:\\dst\\a.txt [ok]", "Cannot move NONE.TXT",
       {{"dst/a.txt", "alpha\n"}}},
      {"MOVE *.TXT NEW.TXT", "", 1, "", "Cannot move multiple files to a single file",
       {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"new.txt", "-"}}},
      {"MOVE SRC SRC\\SUB\\IN", "", 1, "", "Cannot move SRC - Invalid argument", {{"src/one.txt", "one\n"}, {"src/sub/in", "-"}}},
      {"MOVE A.TXT A.TXT", "", 1, "", "File cannot be copied onto itself", {{"a.txt", "alpha\n"}}},
      {"MOVE A.TXT", "", 1, "", "Required parameter missing", {{"a.txt", "alpha\n"}}},
      {"MOVE /Z A.TXT DST", "", 1, "", "Invalid switch - /Z", {{"a.txt", "alpha\n"}, {"dst/a.txt", "-"}}},
  });
}

TEST_F(TreeTable, Deltree) {
  check({
      {"DELTREE SRC", "n", 0, "Delete directory \"SRC\" and all its subdirectories? [yn] N\n", "",
       {{"src/one.txt", "one\n"}}},
      // The whole tree goes, read-only and hidden files included.
      {"DELTREE SRC", "y", 0, "Delete directory \"SRC\" and all its subdirectories? [yn] Y\nDeleting SRC...\n", "",
       {{"src", "-"}, {"a.txt", "alpha\n"}}},
      {"DELTREE /Y SRC", "", 0, "Deleting SRC...\n", "", {{"src", "-"}}},
      {"DELTREE /Y SRC\\SUB A.TXT", "", 0, "Deleting SRC\\SUB...\nDeleting A.TXT...\n", "",
       {{"src/sub", "-"}, {"a.txt", "-"}, {"src/one.txt", "one\n"}}},
      {"DELTREE A.TXT", "y", 0, "Delete file \"A.TXT\"? [yn] Y\nDeleting A.TXT...", "", {{"a.txt", "-"}}},
      {"DELTREE A.TXT", "n", 0, "Delete file \"A.TXT\"? [yn] N\n", "", {{"a.txt", "alpha\n"}}},
      // A pattern: every entry it matches, directories and hidden ones too.
      {"DELTREE /Y *.TXT", "", 0, "Deleting A.TXT...\n", "", {{"a.txt", "-"}, {"b.txt", "-"}, {"src/one.txt", "one\n"}}},
      {"DELTREE /Y SRC\\*.*", "", 0, "Deleting SRC\\SUB...", "",
       {{"src", "/"}, {"src/sub", "-"}, {"src/.hidden", "-"}, {"src/empty", "-"}, {"src/one.txt", "-"}}},
      // The end of the input at the question deletes nothing.
      {"DELTREE SRC", "", 0, "", "", {{"src/one.txt", "one\n"}}},
      {"DELTREE /Y NONE", "", 0, "", "", {{"a.txt", "alpha\n"}}},
      {"DELTREE", "", 1, "", "Required parameter missing", {}},
      {"DELTREE /Z SRC", "", 1, "", "Invalid switch - /Z", {{"src/one.txt", "one\n"}}},
  });
}

// A directory moved on one file system is renamed: the same inode, its
// content untouched.
TEST_F(TreeTable, MoveOfADirectoryIsOneRename) {
  fresh();
  struct stat before {}, after {}, fileBefore {}, fileAfter {};
  ASSERT_EQ(stat((drive + "/src").c_str(), &before), 0);
  ASSERT_EQ(stat((drive + "/src/sub/two.txt").c_str(), &fileBefore), 0);
  CmdRun r = runC("MOVE SRC DST\\MOVED");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(stat((drive + "/dst/moved").c_str(), &after), 0);
  ASSERT_EQ(stat((drive + "/dst/moved/sub/two.txt").c_str(), &fileAfter), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(fileBefore.st_ino, fileAfter.st_ino);
  EXPECT_FALSE(tmp.Exists("c/src"));
}

// DELTREE of a link to a directory removes the link, never what it leads
// to; a directory that holds the current directory is neither deleted nor
// moved.
TEST_F(TreeTable, DeltreeKeepsWhatLinksLeadToAndTheCurrentDirectory) {
  fresh();
  ASSERT_EQ(symlink("src", (drive + "/link").c_str()), 0);
  CmdRun r = runC("DELTREE /Y LINK");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::is_symlink(drive + "/link"));
  EXPECT_EQ(tmp.Read("c/src/sub/two.txt"), "two\n");

  r = runC("DELTREE /Y C:\\SRC", {}, drive + "/src/sub");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Attempt to remove current directory - C:\\SRC"), std::string::npos) << r.err;
  EXPECT_EQ(tmp.Read("c/src/sub/two.txt"), "two\n");

  r = runC("MOVE C:\\SRC C:\\DST", {}, drive + "/src/sub");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot move C:\\SRC - Permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(tmp.Read("c/src/sub/two.txt"), "two\n");
}

// In a batch file the commands ask nothing before they replace a file, and
// leave their exit status as ERRORLEVEL, as DOS's programs of these names.
TEST_F(TreeTable, BatchFilesSeeTheirErrorlevel) {
  const struct {
    const char* line;
    int level;
  } cases[] = {
      {"XCOPY A.TXT DST2", 0},     {"XCOPY NONE.TXT DST", 1}, {"XCOPY A.TXT DST /Q", 4},
      {"MOVE NONE.TXT DST", 1},    {"MOVE A.TXT DST2", 0},    {"DELTREE /Y SRC", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fresh();
    tmp.Write("c/t.bat", std::string("@ECHO OFF\r\n") + c.line +
                             "\r\nIF ERRORLEVEL 5 GOTO E5\r\nIF ERRORLEVEL 4 GOTO E4\r\nIF ERRORLEVEL 1 GOTO E1\r\n"
                             "ECHO LEVEL 0\r\nGOTO END\r\n:E5\r\nECHO LEVEL 5\r\nGOTO END\r\n:E4\r\nECHO LEVEL 4\r\n"
                             "GOTO END\r\n:E1\r\nECHO LEVEL 1\r\n:END\r\n");
    CmdRun r = runC("T.BAT");
    EXPECT_NE(r.out.find("LEVEL " + std::to_string(c.level) + "\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("Overwrite"), std::string::npos) << r.out;
  }
  EXPECT_EQ(tmp.Read("c/dst2/a.txt"), "old a\n");
}

// The path of descriptor fd of process pid.
static std::string fdPath(pid_t pid, long fd) {
  char buf[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Ctrl-C while XCOPY writes its first file: that file is finished, no
// other one is begun, and the exit status is 2.
TEST_F(TreeTable, XcopyStoppedByCtrlC) {
  fresh();
  std::string into = drive + "/dst/";
  bool sent = false;
  tracer = [&](pid_t pid) {
    bool toDest = false;
    return TraceUntil(pid, [&](pid_t p, const struct __ptrace_syscall_info& info) {
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        long nr = static_cast<long>(info.entry.nr);
        long fd = nr == SYS_copy_file_range                                   ? static_cast<long>(info.entry.args[2])
                  : nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_sendfile ? static_cast<long>(info.entry.args[0])
                                                                                : -1;
        toDest = fd >= 0 && fdPath(p, fd).compare(0, into.size(), into) == 0;
        return false;
      }
      if (info.op != PTRACE_SYSCALL_INFO_EXIT || !toDest) return false;
      kill(p, SIGINT);
      sent = true;
      return true;
    });
  };
  CmdRun r = runC("XCOPY *.TXT DST");
  ASSERT_TRUE(sent) << r.out << r.err;
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  int copied = 0;
  for (const auto& e : std::filesystem::directory_iterator(drive + "/dst")) {
    std::string name = e.path().filename();
    EXPECT_EQ(tmp.Read("c/dst/" + name), tmp.Read("c/" + name)) << name;
    ++copied;
  }
  EXPECT_EQ(copied, 1);
}

// ---- Onto another file system ---------------------------------------------

// A tmpfs of size mounted on the drive's directory rel, in a mount namespace
// of this test program's own (it needs root); "" when it could not be.
static std::string smallDisk(TempDir& tmp, const std::string& rel, const char* size) {
  if (geteuid() != 0) return "";
  static bool unshared = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!unshared) return "";
  std::string dir = tmp.Make(rel);
  std::string opts = std::string("size=") + size;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0 ? dir : "";
}

// Across file systems a file and a tree are copied, compared and only then
// removed from the source; what does not fit stays where it was, whole.
TEST_F(TreeTable, MoveOntoAnotherFileSystem) {
  fresh();
  std::string small = smallDisk(tmp, "c/small", "64k");
  if (small.empty()) GTEST_SKIP() << "no tmpfs of this test's own (needs root)";
  CmdRun r = runC("MOVE A.TXT SMALL");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tmp.Read("c/small/a.txt"), "alpha\n");
  EXPECT_FALSE(tmp.Exists("c/a.txt"));

  r = runC("MOVE SRC SMALL");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("c:\\src => c:\\small\\src [ok]"), std::string::npos) << r.out;
  EXPECT_EQ(tmp.Read("c/small/src/sub/two.txt"), "two\n");
  EXPECT_EQ(tmp.Read("c/small/src/Long Name.txt"), "long\n");
  EXPECT_FALSE(tmp.Exists("c/src"));

  std::string big(1 << 20, 'b');
  tmp.Write("c/big.dat", big);
  r = runC("MOVE BIG.DAT SMALL");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot move BIG.DAT - "), std::string::npos) << r.err;
  EXPECT_EQ(tmp.Read("c/big.dat"), big);
  EXPECT_FALSE(tmp.Exists("c/small/big.dat"));
  umount2(small.c_str(), MNT_DETACH);
}


// A link moved onto another file system arrives as a link to the same
// target, through its own name or an old file's; only then is the source
// link removed, and what it points to is never touched.
TEST_F(TreeTable, MoveOfALinkOntoAnotherFileSystemKeepsItALink) {
  fresh();
  std::string small = smallDisk(tmp, "c/small", "64k");
  if (small.empty()) GTEST_SKIP() << "no tmpfs of this test's own (needs root)";
  tmp.Write("c/small/old.lnk", "old\n");
  const struct {
    const char *line, *link, *target, *arrives;
  } cases[] = {
      {"MOVE TO_A.LNK SMALL", "to_a.lnk", "a.txt", "small/to_a.lnk"},
      {"MOVE /Y TO_B.LNK SMALL\\OLD.LNK", "to_b.lnk", "/no/such/target", "small/old.lnk"},
      {"MOVE TO_SRC SMALL", "to_src", "src", "small/to_src"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(symlink(c.target, (drive + "/" + c.link).c_str()), 0);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string arrived = drive + "/" + c.arrives;
    EXPECT_TRUE(std::filesystem::is_symlink(arrived)) << arrived;
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink(arrived, ec).string(), c.target);
    EXPECT_FALSE(std::filesystem::is_symlink(drive + "/" + c.link));
  }
  EXPECT_EQ(tmp.Read("c/a.txt"), "alpha\n");
  EXPECT_EQ(tmp.Read("c/src/sub/two.txt"), "two\n");
  umount2(small.c_str(), MNT_DETACH);
}

}  // namespace
