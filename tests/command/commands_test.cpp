// Tests of kivocmd's internal commands as typed at the prompt: one table of
// command lines per command, each with what it writes, what it answers with
// and what it leaves on disk, errors included.
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <utime.h>

#include <algorithm>
#include <csignal>

#include "tests/command/kivocmd_fixture.h"

namespace {

using namespace kivocmdtest;

// One typed line: the keys it gets on standard input, whether it succeeds,
// texts standard output and standard error must hold, and the files it must
// leave (content, or "-" for a file that must not exist, "*" for any).
struct LineCase {
  const char* line;
  const char* input;
  bool ok;
  std::string out, err;
  std::vector<std::pair<std::string, std::string>> files;
};

// The file an open descriptor of process pid is.
static std::string fdPath(pid_t pid, long fd) {
  char buf[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// True when the file is path itself or, with beside, a hidden file in
// path's directory (a copy written there to replace path).
static bool isWritten(const std::string& file, const std::string& path, bool beside) {
  if (file == path) return true;
  std::string dir = path.substr(0, path.rfind('/') + 1) + ".";
  return beside && file.compare(0, dir.size(), dir) == 0;
}

// Drives the traced process pid from its start, system call by system
// call, until its writes calls that write data to the file path (or with
// beside, to a hidden file beside it) have returned; then act(pid, file)
// runs, file being the one written, and the process goes on untraced
// (sent tells that it came to that). The wait status when it ended
// before, else -1.
static int afterWrites(pid_t pid, const std::string& path, bool beside, int writes, bool& sent,
                       const std::function<void(pid_t, const std::string&)>& act) {
  std::string file;
  bool toFile = false;
  return TraceUntil(pid, [&](pid_t, const struct __ptrace_syscall_info& info) {
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      long nr = static_cast<long>(info.entry.nr);
      long fd = nr == SYS_copy_file_range ? static_cast<long>(info.entry.args[2])
                : nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev ? static_cast<long>(info.entry.args[0])
                                                                          : -1;
      file = fd >= 0 ? fdPath(pid, fd) : "";
      toFile = fd >= 0 && isWritten(file, path, beside);
      return false;
    }
    if (info.op != PTRACE_SYSCALL_INFO_EXIT || !toFile || --writes != 0) return false;
    act(pid, file);
    sent = true;
    return true;
  });
}

// afterWrites, then SIGINT.
static int interruptAfterWrites(pid_t pid, const std::string& path, int writes, bool& sent, bool beside = false) {
  return afterWrites(pid, path, beside, writes, sent, [](pid_t p, const std::string&) { kill(p, SIGINT); });
}

class CommandTable : public KivocmdTest {
 protected:
  // The tree each case starts from.
  void fresh() {
    std::filesystem::remove_all(drive);
    tmp.Write("c/a.txt", "alpha\n");
    tmp.Write("c/b.txt", "beta\n");
    tmp.Write("c/sub/inner.txt", "inner\n");
    tmp.Make("c/empty");
    // A source with a date of its own, 2001-02-03 04:05:06 local time.
    std::string old = tmp.Write("c/old.dat", "old\n");
    struct tm tm = {};
    tm.tm_year = 101, tm.tm_mon = 1, tm.tm_mday = 3, tm.tm_hour = 4, tm.tm_min = 5, tm.tm_sec = 6;
    tm.tm_isdst = -1;
    struct utimbuf t = {mktime(&tm), mktime(&tm)};
    utime(old.c_str(), &t);
  }

  void check(const std::vector<LineCase>& cases, const std::vector<std::string>& env = {}) {
    for (const LineCase& c : cases) {
      SCOPED_TRACE(c.line);
      fresh();
      CmdRun r = run({"/C", c.line}, env, c.input);
      EXPECT_EQ(r.status == 0, c.ok) << r.out << r.err;
      if (!c.out.empty()) {
        EXPECT_NE(r.out.find(c.out), std::string::npos) << "stdout:\n" << r.out;
      }
      if (!c.err.empty()) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << "stderr:\n" << r.err;
      }
      for (const auto& [file, content] : c.files) {
        if (content == "-")
          EXPECT_FALSE(tmp.Exists("c/" + file)) << file;
        else if (content == "*")
          EXPECT_TRUE(tmp.Exists("c/" + file)) << file;
        else
          EXPECT_EQ(tmp.Exists("c/" + file) ? tmp.Read("c/" + file) : "(missing)", content) << file;
      }
    }
  }
};

TEST_F(CommandTable, Copy) {
  check({
      // The question before a file is replaced, and its three answers.
      {"COPY A.TXT B.TXT", "y", true, "Overwrite C:\\B.TXT (Yes/No/All)?Y\n        1 file(s) copied", "",
       {{"b.txt", "alpha\n"}}},
      {"COPY A.TXT B.TXT", "n", true, "Overwrite C:\\B.TXT (Yes/No/All)?N\n        0 file(s) copied", "",
       {{"b.txt", "beta\n"}}},
      {"COPY A.TXT B.TXT", "", true, "0 file(s) copied", "", {{"b.txt", "beta\n"}}},
      {"COPY A.TXT B.TXT", "xY", true, "(Yes/No/All)?\nOverwrite C:\\B.TXT (Yes/No/All)?Y", "", {{"b.txt", "alpha\n"}}},
      // Esc is no answer: the question comes again.
      {"COPY A.TXT B.TXT", "\x1bn", true, "(Yes/No/All)?\nOverwrite C:\\B.TXT (Yes/No/All)?N", "", {{"b.txt", "beta\n"}}},
      {"COPY /V A.TXT B.TXT", "y", true, "1 file(s) copied", "", {{"b.txt", "alpha\n"}}},
      {"COPY *.TXT SUB", "", true, "2 file(s) copied", "", {{"sub/a.txt", "alpha\n"}, {"sub/b.txt", "beta\n"}}},
      {"COPY /Y A.TXT B.TXT", "", true, "        1 file(s) copied", "", {{"b.txt", "alpha\n"}}},
      {"COPY A.TXT B.TXT /Y", "", true, "1 file(s) copied", "", {{"b.txt", "alpha\n"}}},
      // Joining: A+B C, and A+B onto A itself, as text: the result ends
      // with one Ctrl-Z.
      {"COPY A.TXT+B.TXT C.TXT", "", true, "A.TXT\nB.TXT\n        1 file(s) copied", "", {{"c.txt", "alpha\nbeta\n\x1a"}}},
      {"COPY A.TXT + B.TXT", "", true, "1 file(s) copied", "", {{"a.txt", "alpha\nbeta\n\x1a"}, {"b.txt", "beta\n"}}},
      {"COPY A.TXT+NONE.TXT C.TXT", "", true, "1 file(s) copied", "", {{"c.txt", "alpha\n\x1a"}}},
      {"COPY /Y A.TXT+B.TXT OLD.DAT", "", true, "1 file(s) copied", "", {{"old.dat", "alpha\nbeta\n\x1a"}}},
      {"COPY A.TXT+B.TXT OLD.DAT", "n", false, "(Yes/No/All)?N\n        0 file(s) copied", "", {{"old.dat", "old\n"}}},
      // Joined onto one of the sources: the first keeps its content, a later
      // one has lost it by then (DOS's warning); the file was written either way.
      {"COPY B.TXT+A.TXT B.TXT", "", true, "B.TXT\nA.TXT\n        1 file(s) copied", "", {{"b.txt", "beta\nalpha\n\x1a"}}},
      {"COPY /Y A.TXT+B.TXT B.TXT", "", true, "A.TXT\nB.TXT\n        1 file(s) copied",
       "Content of destination lost before copy", {{"b.txt", "alpha\n\x1a"}}},
      {"COPY B?.TXT B.TXT", "", false, "0 file(s) copied", "File cannot be copied onto itself", {{"b.txt", "beta\n"}}},
      // COPY CON: the lines up to Ctrl-Z.
      {"COPY CON NEW.TXT", "line one\nline two\n\x1a\nnot this\n", true, "        1 file(s) copied", "",
       {{"new.txt", "line one\nline two\n"}}},
      {"COPY A.TXT CON", "", true, "alpha\n        1 file(s) copied", "", {}},
      {"COPY A.TXT NUL", "", true, "1 file(s) copied", "", {{"nul", "-"}}},
      {"COPY A.TXT PRN", "", false, "0 file(s) copied", "Write fault error writing device PRN", {{"prn", "-"}}},
      {"COPY A.TXT SUB\\LPT1.DOC", "", false, "0 file(s) copied", "Write fault error writing device LPT1\n", {}},
      // A new name is cut to 8.3.
      {"COPY A.TXT LONGFILENAME.TEXT", "", true, "1 file(s) copied", "", {{"longfile.tex", "alpha\n"}}},
      {"COPY NONE.TXT C.TXT", "", false, "0 file(s) copied", "File not found - NONE.TXT", {{"c.txt", "-"}}},
      {"COPY", "", false, "", "Required parameter missing", {}},
      {"COPY A.TXT B.TXT C.TXT", "", false, "", "Too many parameters - C.TXT", {{"b.txt", "beta\n"}}},
      {"COPY A.TXT A.TXT", "", false, "", "File cannot be copied onto itself", {{"a.txt", "alpha\n"}}},
  });
}

// A wildcard onto one of the files it finds joins them, in the order the
// search gives them: the report says what happened to the file, whichever
// order that is.
TEST_F(CommandTable, CopyWildcardOntoOneOfItsFiles) {
  fresh();
  CmdRun r = runC("COPY /Y *.TXT B.TXT");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("        1 file(s) copied"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("onto itself"), std::string::npos) << r.err;
  bool destinationFirst = r.out.find("B.TXT") < r.out.find("A.TXT");
  EXPECT_EQ(tmp.Read("c/b.txt"), destinationFirst ? "beta\nalpha\n\x1a" : "alpha\n\x1a") << r.out;
  EXPECT_EQ(r.err, destinationFirst ? "" : "Content of destination lost before copy\n");
}

TEST_F(CommandTable, CopyAllAnswersEveryQuestion) {
  fresh();
  tmp.Write("c/sub/a.txt", "old a\n");
  tmp.Write("c/sub/b.txt", "old b\n");
  CmdRun r = run({"/C", "COPY SUB\\?.TXT"}, {}, "a");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tmp.Read("c/a.txt"), "old a\n");
  EXPECT_EQ(tmp.Read("c/b.txt"), "old b\n");
  // One question, answered for both files.
  EXPECT_EQ(r.out.find("Overwrite"), r.out.rfind("Overwrite")) << r.out;
  EXPECT_NE(r.out.find("(Yes/No/All)?A\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("        2 file(s) copied"), std::string::npos) << r.out;
}

// Host files named like devices (con, nul, aux, prn.txt) are files when the
// search found them: a copy of them lands in files of their names, is
// counted, and asks before it replaces one. Only a typed name is a device.
TEST_F(CommandTable, CopyOfHostFilesNamedLikeDevices) {
  const struct {
    const char* line;
    const char* input;
    std::string out;  // standard output must hold it
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"COPY /Y DEV\\*.* SUB", "", "        4 file(s) copied",
       {{"sub/con", "con data\n"}, {"sub/nul", "nul data\n"}, {"sub/aux", "aux data\n"}, {"sub/prn.txt", "prn data\n"}}},
      {"COPY DEV\\*.* SUB\\*.BAK", "", "4 file(s) copied", {{"sub/con.bak", "con data\n"}, {"sub/prn.bak", "prn data\n"}}},
      {"COPY DEV\\NUL+DEV\\AUX SUB", "", "1 file(s) copied", {{"sub/nul", "nul data\naux data\n\x1a"}}},
      // An existing file of such a name is asked for, and kept on No.
      {"COPY DEV\\*.* OLD", "nnnn", "Overwrite C:\\OLD\\CON (Yes/No/All)?N", {{"old/con", "kept\n"}}},
      {"COPY DEV\\*.* OLD", "a", "4 file(s) copied", {{"old/con", "con data\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove_all(drive);
    for (const char* name : {"con", "nul", "aux"}) tmp.Write(std::string("c/dev/") + name, std::string(name) + " data\n");
    tmp.Write("c/dev/prn.txt", "prn data\n");
    tmp.Make("c/sub");
    tmp.Write("c/old/con", "kept\n");
    CmdRun r = run({"/C", c.line}, {}, c.input);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" data"), std::string::npos) << "a file went to the console:\n" << r.out;
    EXPECT_EQ(r.err, "");
    for (const auto& [file, content] : c.files)
      EXPECT_EQ(tmp.Exists("c/" + file) ? tmp.Read("c/" + file) : "(missing)", content) << file;
  }
}

TEST_F(CommandTable, CopyAsksAsCopycmdSays) {
  // COPYCMD=/Y: no question; the command's /-Y brings it back.
  check({{"COPY A.TXT B.TXT", "", true, "1 file(s) copied", "", {{"b.txt", "alpha\n"}}},
         {"COPY /-Y A.TXT B.TXT", "n", true, "(Yes/No/All)?N", "", {{"b.txt", "beta\n"}}}},
        {"COPYCMD=/Y"});
}

TEST_F(CommandTable, CopyKeepsTheSourceDate) {
  fresh();
  ASSERT_EQ(runC("COPY OLD.DAT SUB").status, 0);
  struct stat from, to;
  ASSERT_EQ(stat((drive + "/old.dat").c_str(), &from), 0);
  ASSERT_EQ(stat((drive + "/sub/old.dat").c_str(), &to), 0);
  EXPECT_EQ(to.st_mtime, from.st_mtime);
  // DIR shows it with the source's date too.
  EXPECT_NE(runC("DIR SUB\\OLD.DAT").out.find("02-03-01   4:05a"), std::string::npos);
}

TEST_F(CommandTable, CopyKeepsTheSourceModes) {
  // The permission bits within the umask, as cp keeps them: an executable
  // stays one, set-id bits go, and a copy is never read-only for its owner.
  mode_t mask = umask(022);
  umask(mask);
  const struct {
    mode_t source, copy;
  } cases[] = {{0755, 0755}, {0640, 0640}, {04755, 0755}, {0444, 0644}, {0700, 0700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    fresh();
    ASSERT_EQ(chmod((drive + "/a.txt").c_str(), c.source), 0);
    ASSERT_EQ(runC("COPY A.TXT SUB").status, 0);
    struct stat st;
    ASSERT_EQ(stat((drive + "/sub/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, (c.copy & ~mask) | 0200);
  }
}

// A sparse file is copied with its holes: data at the start, two islands
// far apart and a hole up to the end give a copy of the same bytes that
// takes about as little disk as the source.
TEST_F(CommandTable, CopyKeepsTheHolesOfASparseFile) {
  fresh();
  std::string source = drive + "/sparse.img";
  int fd = open(source.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
  ASSERT_EQ(pwrite(fd, "middle", 6, 9 << 20), 6);
  ASSERT_EQ(pwrite(fd, "late", 4, 17 << 20), 4);
  ASSERT_EQ(ftruncate(fd, 24 << 20), 0);
  close(fd);
  struct stat from, to;
  ASSERT_EQ(stat(source.c_str(), &from), 0);
  if (from.st_blocks * 512 >= (1 << 20)) GTEST_SKIP() << "this file system keeps no holes";
  CmdRun r = runC("COPY SPARSE.IMG COPY.IMG");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(stat((drive + "/copy.img").c_str(), &to), 0);
  EXPECT_EQ(to.st_size, from.st_size);
  EXPECT_LT(to.st_blocks * 512, 1 << 20) << "the holes were written as zeros";
  EXPECT_TRUE(tmp.Read("c/copy.img") == tmp.Read("c/sparse.img"));
}

// The names in a directory, sorted, hidden ones included.
static std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A copy cut short half way (here by a file-size limit far below the
// source's size): a new file is removed again, a file the copy or join was
// to replace (the join's first source too) is as it was, byte for byte,
// and the source stays whole; no other file is left.
TEST_F(CommandTable, ACopyCutShortLosesNothingButItsOwnPart) {
  const std::string big(1 << 20, 'x');
  const struct {
    const char* line;
    const char* file;  // the destination
    const char* kept;  // it existed and keeps this content
  } cases[] = {{"COPY BIG.DAT NEW.DAT", "c/new.dat", nullptr},
               {"COPY A.TXT+BIG.DAT NEW.DAT", "c/new.dat", nullptr},
               {"COPY A.TXT+BIG.DAT", "c/a.txt", "alpha\n"},
               {"COPY /Y A.TXT+BIG.DAT OLD.DAT", "c/old.dat", "old\n"},
               {"COPY /Y BIG.DAT A.TXT", "c/a.txt", "alpha\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fresh();
    tmp.Write("c/big.dat", big);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit low = {65536, old.rlim_max};
    auto was = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    std::vector<std::string> before = namesIn(drive);
    CmdRun r = runC(c.line);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, was);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.err.find("Insufficient disk space"), std::string::npos) << r.err;
    EXPECT_TRUE(tmp.Read("c/big.dat") == big);
    if (!c.kept)
      EXPECT_FALSE(tmp.Exists(c.file));
    else
      EXPECT_EQ(tmp.Read(c.file), c.kept);
    EXPECT_EQ(namesIn(drive), before);
  }
}

// Ctrl-C in the middle of a COPY stops it at the next block: a file the
// COPY made is removed, a file it was to replace (a join's first source
// too) stays as it was, and the line fails. The interpreter runs traced, and its signal comes right
// after its n-th write of data to the destination.
TEST_F(CommandTable, CtrlCStopsACopyBetweenBlocks) {
  const std::string big(24 << 20, 'x');  // more than one block of any kind
  const struct {
    const char* line;
    const char* file;  // the destination, under C:
    int writes;        // the writes to it before Ctrl-C
    const char* left;  // its content afterwards, "-" for none
  } cases[] = {
      {"COPY BIG.DAT NEW.DAT", "new.dat", 1, "-"},
      {"COPY A.TXT+BIG.DAT", "a.txt", 1, "alpha\n"},
      {"COPY A.TXT+BIG.DAT JOIN.DAT", "join.dat", 2, "-"},
      {"COPY /Y A.TXT+BIG.DAT OLD.DAT", "old.dat", 2, "old\n"},
      {"COPY /Y BIG.DAT A.TXT", "a.txt", 1, "alpha\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fresh();
    tmp.Write("c/big.dat", big);
    const std::string dest = std::filesystem::canonical(drive).string() + "/" + c.file;
    bool sent = false;
    std::vector<std::string> before = namesIn(drive);
    tracer = [&](pid_t pid) { return interruptAfterWrites(pid, dest, c.writes, sent, true); };
    CmdRun r = runC(c.line);
    tracer = nullptr;
    ASSERT_TRUE(sent) << "no write to " << dest << " seen";
    EXPECT_EQ(namesIn(drive), before) << "no other file is left";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    if (std::string(c.left) == "-")
      EXPECT_FALSE(tmp.Exists(std::string("c/") + c.file));
    else
      EXPECT_TRUE(tmp.Read(std::string("c/") + c.file) == c.left)
          << tmp.Read(std::string("c/") + c.file).size() << " bytes";
    EXPECT_TRUE(tmp.Read("c/big.dat") == big);
  }
}

// Flips the first byte of the file written, from outside, as a failing
// disk might: the comparison of /V finds it.
static void flipFirstByte(pid_t, const std::string& file) {
  int fd = open(file.c_str(), O_RDWR);
  char c = 0;
  if (fd >= 0 && pread(fd, &c, 1, 0) == 1) {
    c = static_cast<char>(c ^ 0xFF);
    pwrite(fd, &c, 1, 0);
  }
  if (fd >= 0) close(fd);
}

// Drives the traced process pid until it enters a rename, the first of
// them; then act runs before the rename does, and the process goes on.
static int atTheRename(pid_t pid, bool& sent, const std::function<void()>& act) {
  return TraceUntil(pid, [&](pid_t, const struct __ptrace_syscall_info& info) {
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return false;
    long nr = static_cast<long>(info.entry.nr);
    if (nr != SYS_renameat2 && nr != SYS_renameat && nr != SYS_rename) return false;
    act();
    sent = true;
    return true;
  });
}

// COPY onto a file that is there, and a join onto it (onto its first
// source too), writes the new content beside it and renames it over the
// file only once it is whole (and, with /V, the same as the source): a
// copy found different, or another file put in the old one's place right
// before the rename, leaves the name as it was and no other file. An
// unhindered copy replaces the file in one step.
TEST_F(CommandTable, ACopyOntoAFileReplacesItOnlyWhenWholeAndInPlace) {
  const std::string big(3 << 20, 'x');
  const std::string path = std::filesystem::weakly_canonical(drive).string() + "/a.txt";
  enum What { Unhindered, Differs, Intruder };
  const struct {
    What what;
    const char* line;
    bool ok;
    const char* err;
    std::string left;  // a.txt afterwards
  } cases[] = {
      {Unhindered, "COPY /Y BIG.DAT A.TXT", true, "", big},
      {Differs, "COPY /Y /V BIG.DAT A.TXT", false, "Data error writing C:\\A.TXT", "alpha\n"},
      {Intruder, "COPY /Y BIG.DAT A.TXT", false, "File creation error", "theirs\n"},
      {Unhindered, "COPY /Y B.TXT+BIG.DAT A.TXT", true, "", "beta\n" + big + "\x1a"},
      {Intruder, "COPY /Y B.TXT+BIG.DAT A.TXT", false, "File creation error", "theirs\n"},
      {Unhindered, "COPY A.TXT+BIG.DAT", true, "", "alpha\n" + big + "\x1a"},
      {Intruder, "COPY A.TXT+BIG.DAT", false, "File creation error", "theirs\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fresh();
    tmp.Write("c/big.dat", big);
    std::vector<std::string> before = namesIn(drive);
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    bool sent = false;
    if (c.what == Differs)
      tracer = [&](pid_t pid) { return afterWrites(pid, path, true, 1, sent, flipFirstByte); };
    if (c.what == Intruder)
      tracer = [&](pid_t pid) {
        return atTheRename(pid, sent, [&] {
          std::string theirs = tmp.Write("theirs.txt", "theirs\n");
          rename(theirs.c_str(), path.c_str());
        });
      };
    CmdRun r = runC(c.line);
    tracer = nullptr;
    EXPECT_EQ(sent, c.what != Unhindered);
    EXPECT_EQ(r.status == 0, c.ok) << r.out << r.err;
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_TRUE(tmp.Read("c/a.txt") == c.left) << tmp.Read("c/a.txt").size() << " bytes";
    EXPECT_EQ(namesIn(drive), before) << "no other file is left";
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    if (c.what == Differs) {
      EXPECT_EQ(now.st_ino, old.st_ino) << "the very file stays";
    }
  }
}

TEST_F(CommandTable, Del) {
  check({
      {"DEL A.TXT", "", true, "", "", {{"a.txt", "-"}, {"b.txt", "beta\n"}}},
      // More than one name deletes nothing.
      {"DEL A.TXT B.TXT", "", false, "", "Too many parameters - B.TXT", {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}},
      // /P asks for each file.
      {"DEL ?.TXT /P", "nn", true, "C:\\A.TXT,    Delete (Y/N)?N\n", "", {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}},
      {"DEL A.TXT /P", "xy", true, "C:\\A.TXT,    Delete (Y/N)?\nC:\\A.TXT,    Delete (Y/N)?Y\n", "",
       {{"a.txt", "-"}}},
      {"DEL /P *.*", "", true, "Delete (Y/N)?", "", {{"a.txt", "alpha\n"}}},
      {"DEL SUB", "y\n", true, "All files in directory will be deleted!", "", {{"sub/inner.txt", "-"}}},
      {"DEL NONE.TXT", "", false, "", "File not found", {}},
      {"DEL", "", false, "", "Required parameter missing", {}},
  });
}

// The last part of the path a stat call of the traced process pid looks at
// (statx, newfstatat); empty for any other call.
static std::string statted(pid_t pid, const struct __ptrace_syscall_info& info) {
  long nr = static_cast<long>(info.entry.nr);
  if (nr != SYS_statx && nr != SYS_newfstatat) return "";
  char buf[4096];
  struct iovec local = {buf, sizeof buf - 1}, remote = {reinterpret_cast<void*>(info.entry.args[1]), sizeof buf - 1};
  ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  std::string path = n > 0 ? std::string(buf, strnlen(buf, static_cast<size_t>(n))) : "";
  return path.substr(path.rfind('/') + 1);
}

// Drives the traced process pid until it enters its first rename, counting
// its looks at the entry name (stat calls) on the way; at the look numbered
// at (from 1; 0: none), act runs before the call does and the process goes
// on untraced. looks takes the count.
static int atALook(pid_t pid, const std::string& name, int at, int& looks, const std::function<void()>& act) {
  looks = 0;
  return TraceUntil(pid, [&](pid_t p, const struct __ptrace_syscall_info& info) {
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return false;
    long nr = static_cast<long>(info.entry.nr);
    if (nr == SYS_renameat2 || nr == SYS_renameat || nr == SYS_rename) return true;
    if (statted(p, info) != name || ++looks != at) return false;
    act();
    return true;
  });
}

// REN renames the entry its listing found and no other: with the old one
// moved aside and another entry of its name put in its place at the last
// look REN takes at the name before it renames (the look that checks it),
// the newcomer keeps its name, nothing takes the new name, and the line
// fails with DOS's message. A file and a directory alike.
TEST_F(CommandTable, RenRenamesOnlyTheEntryItListed) {
  const struct {
    const char* line;
    const char* name;  // the entry renamed, under C:
    bool directory;
  } cases[] = {{"REN A.TXT NEW.TXT", "a.txt", false}, {"REN EMPTY NEW", "empty", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fresh();
    int looks = 0;
    tracer = [&](pid_t pid) { return atALook(pid, c.name, 0, looks, [] {}); };
    CmdRun dry = runC(c.line);
    tracer = nullptr;
    ASSERT_EQ(dry.status, 0) << dry.err;
    ASSERT_GT(looks, 0) << "no look at the name before the rename";
    fresh();
    const std::string path = drive + "/" + c.name, aside = drive + "/aside";
    int seen = 0;
    tracer = [&](pid_t pid) {
      return atALook(pid, c.name, looks, seen, [&] {
        rename(path.c_str(), aside.c_str());
        if (c.directory)
          mkdir(path.c_str(), 0755);
        else
          tmp.Write(std::string("c/") + c.name, "newcomer\n");
      });
    };
    CmdRun r = runC(c.line);
    tracer = nullptr;
    ASSERT_EQ(seen, looks) << "the last look never came";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Duplicate file name or file not found"), std::string::npos) << r.err;
    EXPECT_TRUE(tmp.Exists(std::string("c/") + c.name)) << "the newcomer was renamed";
    EXPECT_FALSE(tmp.Exists(c.directory ? "c/new" : "c/new.txt"));
    EXPECT_TRUE(tmp.Exists("c/aside"));
    if (!c.directory) {
      EXPECT_EQ(tmp.Read("c/a.txt"), "newcomer\n");
    }
  }
}

TEST_F(CommandTable, DirectoriesAndNames) {
  check({
      // New names are cut to 8.3, so the cut name then finds them.
      {"MD PROJECTS2024", "", true, "", "", {{"projects/", "*"}, {"projects2024", "-"}}},
      {"ECHO x>LONGFILENAME.TEXT", "", true, "", "", {{"longfile.tex", "x\n"}}},
      {"REN A.TXT VERYLONGNAME.TXT", "", true, "", "", {{"verylong.txt", "alpha\n"}, {"a.txt", "-"}}},
      {"REN A.TXT B.TXT C.TXT", "", false, "", "Too many parameters - C.TXT", {{"a.txt", "alpha\n"}}},
      {"MD SUB", "", false, "", "Unable to create directory", {}},
      // Device names under any extension, and names DOS cannot give an entry.
      {"MD CON", "", false, "", "Unable to create directory", {{"con", "-"}}},
      {"MD nul.txt", "", false, "", "Unable to create directory", {{"nul.txt", "-"}}},
      {"MD SUB\\LPT1.DOC", "", false, "", "Unable to create directory", {{"sub/lpt1.doc", "-"}}},
      {"MD \"QUO TED\"", "", false, "", "Unable to create directory", {{"quo ted", "-"}}},
      {"MD C,D", "", false, "", "Unable to create directory", {{"c,d", "-"}}},
      {"MD ...", "", false, "", "Unable to create directory", {{"...", "-"}}},
      {"MD A$B{1}", "", true, "", "", {{"a$b{1}/", "*"}}},
      {"REN A.TXT ...", "", false, "", "Duplicate file name or file not found", {{"a.txt", "alpha\n"}, {"...", "-"}}},
      {"REN A.TXT AUX.TXT", "", false, "", "Duplicate file name or file not found", {{"a.txt", "alpha\n"}}},
      {"REN ?.TXT *.BAK", "", true, "", "", {{"a.bak", "alpha\n"}, {"b.bak", "beta\n"}}},
      {"RD EMPTY", "", true, "", "", {{"empty", "-"}}},
      {"RD SUB", "", false, "", "Invalid path, not directory,\nor directory not empty", {{"sub/inner.txt", "inner\n"}}},
      {"RD", "", false, "", "Required parameter missing", {}},
      {"Q:", "", false, "", "Invalid drive specification", {}},
      {"CD Q:", "", false, "", "Invalid drive specification", {}},
  });
  fresh();
  CmdRun md = runC("MD PROJECTS2024");
  CmdRun cd = runC("CD PROJECTS", {"KIVOS_DOSSTATE=" + md.state});
  EXPECT_EQ(cd.status, 0) << cd.err;
  // The current directory cannot be removed.
  CmdRun in = runC("CD SUB");
  tmp.Write("c/sub/inner.txt", "inner\n");
  CmdRun rd = runC("RD \\SUB", {"KIVOS_DOSSTATE=" + in.state}, drive + "/sub");
  EXPECT_NE(rd.err.find("Attempt to remove current directory - \\SUB"), std::string::npos) << rd.err;
}

TEST_F(CommandTable, Devices) {
  check({
      {"ECHO hi > CON", "", true, "hi \n", "", {{"con", "-"}}},
      {"ECHO hi > con.txt", "", true, "hi \n", "", {{"con.txt", "-"}}},
      {"ECHO hi > SUB\\NUL", "", true, "", "", {{"sub/nul", "-"}}},
      {"ECHO hi > PRN", "", false, "", "Write fault error writing device PRN", {{"prn", "-"}}},
      {"ECHO hi > LPT1", "", false, "", "Write fault error writing device LPT1", {{"lpt1", "-"}}},
      {"ECHO hi > COM2:", "", false, "", "Write fault error writing device COM2", {{"com2", "-"}}},
      {"SORT < AUX", "", false, "", "Read fault error reading device AUX", {}},
      {"TYPE NUL", "", true, "", "", {}},
  });
}

TEST_F(CommandTable, TypeStopsAtCtrlZ) {
  check({{"TYPE A.TXT", "", true, "alpha\n", "", {}}});
  tmp.Write("c/z.txt", "shown\n\x1ahidden\n");
  CmdRun r = runC("TYPE Z.TXT");
  EXPECT_EQ(r.out, "shown\n");
}

TEST_F(CommandTable, SettingsAndInformation) {
  check({
      {"VOL", "", true, "\n Volume in drive C has no label\n", "", {}},
      {"VOL Q:", "", false, "", "Invalid drive specification", {}},
      {"BREAK", "", true, "BREAK is off\n", "", {}},
      {"BREAK ON", "", true, "", "", {}},
      {"BREAK MAYBE", "", false, "", "Must specify ON or OFF", {}},
      {"VERIFY", "", true, "VERIFY is off\n", "", {}},
      {"CHCP", "", true, "Active code page: 437\n", "", {}},
      {"CHCP 437", "", true, "", "", {}},
      {"CHCP 850", "", false, "", "Invalid code page", {}},
      {"CTTY CON", "", true, "", "", {}},
      {"CTTY COM1", "", false, "", "Invalid device", {}},
      {"LH ECHO loaded", "", true, "loaded\n", "", {}},
      {"LOADHIGH /L:1 ECHO loaded", "", true, "loaded\n", "", {}},
      {"DATE", "\n", true, "Current date is ", "", {}},
      {"DATE", "13-45-99\n\n", true, "Enter new date (mm-dd-yy): ", "Invalid date", {}},
      {"DATE 12-24-26", "", false, "", "Access denied", {}},
      {"TIME", "\n", true, "Current time is ", "", {}},
      {"TIME 25:00", "\n", true, "Enter new time: ", "Invalid time", {}},
      {"PAUSE", "x", true, "Press any key to continue . . .\n", "", {}},
  });
  // The date and time lines have DOS's form.
  EXPECT_TRUE(std::regex_search(runC("DATE").out, std::regex(R"(^Current date is \w{3} \d\d-\d\d-\d{4}\n)")));
  EXPECT_TRUE(std::regex_search(runC("TIME").out, std::regex(R"(^Current time is [ 1]\d:\d\d:\d\d\.\d\d[ap]\n)")));
}

TEST_F(CommandTable, PauseTakesOneKeyOnly) {
  // The key after PAUSE is its own; the next line still runs.
  CmdRun r = run({}, {}, "PAUSE\nxECHO after\nEXIT\n");
  EXPECT_NE(r.out.find("Press any key to continue . . .\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("after\n"), std::string::npos) << r.out;
}

TEST_F(CommandTable, EnvironmentShownTheDosWay) {
  fresh();
  tmp.Make("c/bin");
  CmdRun path = runC("PATH", {"PATH=" + drive + "/bin:" + drive + "/sub:/usr/bin"});
  EXPECT_EQ(path.out, "PATH=C:\\BIN;C:\\SUB;/usr/bin\n");
  CmdRun set = runC("SET", {"KIVOS_SECRET=1"});
  EXPECT_EQ(set.out.find("KIVOS_"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("PATH="), std::string::npos);
  // PROMPT with its $ codes; PROMPT alone the usual one again.
  CmdRun prompt = run({}, {}, "PROMPT $N$G$$ \nCD SUB\nPROMPT [$P]$_$Q\nPROMPT\nEXIT\n");
  EXPECT_NE(prompt.out.find("\nC>$ "), std::string::npos) << prompt.out;
  EXPECT_NE(prompt.out.find("\n[C:\\SUB]\n="), std::string::npos) << prompt.out;
  EXPECT_NE(prompt.out.find("\nC:\\SUB>"), std::string::npos) << prompt.out;
}

// Files of 4 GiB and more (sparse, so they take no disk) show their whole
// size, sort by it and add up to the whole total; a size too long for the
// usual field widens it for every line of its directory.
TEST_F(CommandTable, DirShowsSizesOfFourGiBAndMore) {
  fresh();
  const struct {
    const char* name;
    off_t size;
  } files[] = {{"c/big/five.bin", 5368709120}, {"c/big/three.bin", 3221225472}, {"c/big/four.bin", 4294967296},
               {"c/wide/huge.bin", 99999999999}, {"c/wide/five.bin", 5368709120}};
  for (const auto& f : files) {
    tmp.Write(f.name, "");
    ASSERT_EQ(truncate((tmp.path + "/" + f.name).c_str(), f.size), 0);
  }
  const struct {
    const char* line;
    std::vector<std::string> lines;  // standard output must hold each
  } cases[] = {
      {"DIR BIG", {"FIVE     BIN 5,368,709,120 ", "FOUR     BIN 4,294,967,296 ", "THREE    BIN 3,221,225,472 ",
                   "        5 file(s) 12,884,901,888 bytes\n"}},
      {"DIR WIDE", {"HUGE     BIN 99,999,999,999 ", "FIVE     BIN  5,368,709,120 ", ".            <DIR>          ",
                    "        4 file(s) 105,368,709,119 bytes\n                    2,"}},
      {"DIR /B /OS BIG", {"THREE.BIN\nFOUR.BIN\nFIVE.BIN\n"}},
      {"DIR /S *.BIN", {"Total files listed:\n        5 file(s) 118,253,611,007 bytes\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& l : c.lines) EXPECT_NE(r.out.find(l), std::string::npos) << l << "\nin:\n" << r.out;
  }
}

// The environment grows by at most 32,768 bytes: a batch file that keeps
// doubling a variable ends up with one of 16,384 characters (the last
// doubling that fit) and DOS's message, and a variable that does not fit is
// left unset until room is made.
TEST_F(CommandTable, EnvironmentHasLimitedRoom) {
  fresh();
  std::string big(20000, 'y');
  tmp.Write("c/double.bat", "@ECHO OFF\nSET A=x\n:again\nIF \"%1\"==\"\" GOTO done\nSET A=%A%%A%\nSHIFT\nGOTO again\n"
                            ":done\nECHO %A%\nSET A=\nSET X=" + big + "\nSET Y=" + big +
                            "\nIF \"%Y%\"==\"\" ECHO no room for Y\nSET X=\nSET Y=" + big +
                            "\nIF \"%Y%\"==\"" + big + "\" ECHO Y set\n");
  std::string args;
  for (int i = 0; i < 24; ++i) args += " x";  // 2^24 characters without a limit
  CmdRun r = runC("DOUBLE" + args);
  EXPECT_EQ(r.out, std::string(16384, 'x') + "\nno room for Y\nY set\n");
  EXPECT_NE(r.err.find("Out of environment space\n"), std::string::npos);
}

TEST_F(CommandTable, DirSwitches) {
  fresh();
  tmp.Write("c/zz.log", "1234567890");
  tmp.Write("c/sub/deep.log", "12");
  const struct {
    const char* line;
    std::string out;  // the whole of standard output
  } cases[] = {
      {"DIR /B /ON *.TXT", "A.TXT\nB.TXT\n"},
      {"DIR /B /L /ON *.TXT", "a.txt\nb.txt\n"},
      {"DIR /B /O-N *.TXT", "B.TXT\nA.TXT\n"},
      {"DIR /B /OS", "EMPTY\nSUB\nOLD.DAT\nB.TXT\nA.TXT\nZZ.LOG\n"},
      {"DIR /B /OGEN", "EMPTY\nSUB\nOLD.DAT\nZZ.LOG\nA.TXT\nB.TXT\n"},
      {"DIR /B /AD /ON", "EMPTY\nSUB\n"},
      {"DIR /B /A-D /ON", "A.TXT\nB.TXT\nOLD.DAT\nZZ.LOG\n"},
      {"DIR /B /S *.LOG", "C:\\ZZ.LOG\nC:\\SUB\\DEEP.LOG\n"},
      {"DIR *.LOG /S",
       "\n Volume in drive C has no label\n Directory of C:\\\n\nZZ       LOG            10 "},
      {"DIR /W /OGN",
       "\n Volume in drive C has no label\n Directory of C:\\\n\n[EMPTY]         [SUB]           A.TXT"
       "           B.TXT           OLD.DAT\nZZ.LOG\n        6 file(s)             25 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
  }
  CmdRun sub = runC("DIR /S *.LOG");
  EXPECT_NE(sub.out.find(" Directory of C:\\SUB\n\nDEEP     LOG             2 "), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("Total files listed:\n        2 file(s)             12 bytes\n"), std::string::npos) << sub.out;
  // DIRCMD gives the usual switches.
  EXPECT_EQ(runC("DIR *.TXT", {"DIRCMD=/B /L /ON"}).out, "a.txt\nb.txt\n");
  // /W keeps each row inside the width; /P waits after a screenful.
  for (int i = 0; i < 40; ++i) tmp.Write("c/f" + std::to_string(i) + ".txt", "x");
  for (const std::string& l : linesOf(runC("DIR /W").out)) EXPECT_LE(l.size(), 79u) << l;
  CmdRun paged = run({"/C", "DIR /P"}, {}, "xx");
  EXPECT_NE(paged.out.find("Press any key to continue . . .\n(continuing C:\\)\n"), std::string::npos) << paged.out;
}

}  // namespace
