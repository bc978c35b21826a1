// Tests of kivocmd as the file manager uses it: the built interpreter runs as
// a real child in a temporary tree mapped as drive C:, with a bin directory
// of small recording scripts on PATH, and its output, exit status, the files
// it leaves and the DOS state it hands back are checked. Its environment
// store, which a loop of SETs works on, is also run in this process.
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "platform/host/cmdhost.h"
#include "tests/command/kivocmd_fixture.h"

namespace {

using namespace kivocmdtest;

// ---- DIR -------------------------------------------------------------------

TEST_F(KivocmdTest, DirShowsHeaderEntriesAndTotals) {
  tmp.Write("c/readme.txt", "12345");
  tmp.Write("c/CMakeLists.txt", "xy");
  tmp.Make("c/sub");
  CmdRun r = runC("DIR");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = linesOf(r.out);
  const std::string stamp = R"( \d\d-\d\d-\d\d  [ \d]\d:\d\d[ap]$)";
  const struct {
    const char* what;
    std::string pattern;
  } wanted[] = {
      {"volume line", R"(^ Volume in drive C has no label$)"},
      {"directory line", R"(^ Directory of C:\\$)"},
      {"file entry, size ending in column 26", "^README   TXT {13}5" + stamp},
      {"long name under its alias", "^CMAKEL~1 TXT {13}2" + stamp},
      {"directory entry", "^SUB          <DIR>        " + stamp},
      {"file count and bytes", R"(^ {8}3 file\(s\) {14}7 bytes$)"},
      {"bytes free", R"(^ {17} +[0-9,]+ bytes free$)"},
  };
  for (const auto& w : wanted) {
    std::regex re(w.pattern);
    bool found = false;
    for (const std::string& l : lines) found = found || std::regex_search(l, re);
    EXPECT_TRUE(found) << w.what << " missing in:\n" << r.out;
  }
  // The header comes before the entries, the totals after them.
  EXPECT_LT(r.out.find(" Directory of"), r.out.find("README"));
  EXPECT_LT(r.out.find("README"), r.out.find("file(s)"));
}

TEST_F(KivocmdTest, DirOfSubdirectoryAndOfNothing) {
  tmp.Write("c/sub/a.txt", "a");
  CmdRun sub = runC("DIR SUB");
  EXPECT_NE(sub.out.find(" Directory of C:\\SUB\n"), std::string::npos) << sub.out;
  EXPECT_TRUE(std::regex_search(sub.out, std::regex(R"(\n\.            <DIR> )"))) << sub.out;
  EXPECT_TRUE(std::regex_search(sub.out, std::regex(R"(\n {8}3 file\(s\) )"))) << sub.out;

  CmdRun none = runC("DIR *.XYZ");
  EXPECT_NE(none.out.find("File not found"), std::string::npos) << none.out;
  EXPECT_NE(none.status, 0);
}

// ---- Redirection and pipes ---------------------------------------------------

TEST_F(KivocmdTest, RedirectionAndPipes) {
  const struct {
    const char* line;
    const char* stdoutWanted;  // nullptr: not checked
    const char* file;          // file under C:\ checked afterwards
    const char* fileWanted;
  } cases[] = {
      {"ECHO one > OUT.TXT", "", "out.txt", "one \n"},  // the blank before > is text, as on DOS
      {"ECHO two >> OLD.TXT", "", "old.txt", "old\ntwo \n"},
      {"ECHO new>OLD.TXT", "", "old.txt", "new\n"},
      {"SORT < IN.TXT", "a\nb\nc\n", nullptr, nullptr},
      {"TYPE IN.TXT | SORT", "a\nb\nc\n", nullptr, nullptr},
      {"ECHO X | wc -c", "3\n", nullptr, nullptr},
      {"TYPE IN.TXT | wc -l > OUT.TXT", "", "out.txt", "3\n"},
      {"ECHO one | SORT > OUT.TXT", "", "out.txt", "one \n"},
      {"TYPE IN.TXT | SORT | sort -r > OUT.TXT", "", "out.txt", "c\nb\na\n"},
      {"SORT < IN.TXT >> OLD.TXT", "", "old.txt", "old\na\nb\nc\n"},
      {"ECHO gone > NUL", "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    tmp.Write("c/in.txt", "b\nc\na\n");
    tmp.Write("c/old.txt", "old\n");
    std::remove((drive + "/out.txt").c_str());
    CmdRun r = runC(c.line);
    if (c.stdoutWanted) {
      EXPECT_EQ(r.out, c.stdoutWanted) << r.err;
    }
    if (c.file) {
      EXPECT_EQ(tmp.Read(std::string("c/") + c.file), c.fileWanted);
    }
  }
  EXPECT_FALSE(tmp.Exists("c/nul"));
}

TEST_F(KivocmdTest, RedirectionFailures) {
  tmp.Make("c/sub");
  CmdRun missing = runC("SORT < NOPE.TXT");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("File not found"), std::string::npos) << missing.err;
  CmdRun onDir = runC("ECHO x > SUB");
  EXPECT_NE(onDir.status, 0);
  EXPECT_NE(onDir.err.find("File creation error"), std::string::npos) << onDir.err;
  CmdRun noName = runC("ECHO x >");
  EXPECT_NE(noName.status, 0);
  EXPECT_NE(noName.err.find("Syntax error"), std::string::npos) << noName.err;
}

// > and >> never write through a link in the last part of the name: the
// link's target, a file elsewhere, stays as it was, and so does the link.
TEST_F(KivocmdTest, RedirectionNeverFollowsALink) {
  const std::string victim = tmp.Write("victim.txt", "victim\n");
  const std::string gone = tmp.path + "/gone.txt";
  const struct {
    const char* line;
    const char* link;
    const std::string* target;
  } cases[] = {
      {"ECHO pwned > LINK.TXT", "link.txt", &victim},
      {"ECHO pwned >> LINK.TXT", "link.txt", &victim},
      {"ECHO pwned > DANGLE.TXT", "dangle.txt", &gone},
      {"ECHO pwned >> DANGLE.TXT", "dangle.txt", &gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string link = drive + "/" + c.link;
    std::remove(link.c_str());
    ASSERT_EQ(symlink(c.target->c_str(), link.c_str()), 0);
    CmdRun r = runC(c.line);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("File creation error"), std::string::npos) << r.err;
    EXPECT_EQ(tmp.Read("victim.txt"), "victim\n");
    EXPECT_FALSE(tmp.Exists("gone.txt"));
    struct stat st;
    EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  }
}

// A neighbour who can write in the directory swaps the name for a link to a
// file of the user's elsewhere, in a loop, while > creates the file: the
// output reaches the file > created or nothing, never the link's target.
TEST_F(KivocmdTest, RedirectionRaceNeverReachesAnotherFile) {
  const std::string victim = tmp.Write("victim.txt", "victim\n");
  std::string batch;
  for (int i = 0; i < 400; ++i) batch += "ECHO pwned> OUT.TXT\n";
  tmp.Write("c/race.bat", "@ECHO OFF\n" + batch);
  std::atomic<bool> stop{false};
  std::thread racer([&] {
    const std::string link = drive + "/lnk", out = drive + "/out.txt";
    while (!stop) {
      symlink(victim.c_str(), link.c_str());
      rename(link.c_str(), out.c_str());
      unlink(out.c_str());
    }
  });
  // Each run gives the race 400 chances; a build that reopens the name
  // lost it within the first few runs.
  for (int run = 0; run < 25 && tmp.Read("victim.txt") == "victim\n"; ++run) runC("RACE");
  stop = true;
  racer.join();
  EXPECT_EQ(tmp.Read("victim.txt"), "victim\n");
}

// A FIFO (or any other entry that is no regular file) is never opened by a
// redirection, so nothing waits for a writer or reader that never comes:
// each line ends at once with DOS's message.
TEST_F(KivocmdTest, RedirectionRefusesFifosWithoutWaiting) {
  ASSERT_EQ(mkfifo((drive + "/pipe").c_str(), 0644), 0);
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"ECHO x >> PIPE", "File creation error"},
      {"ECHO x > PIPE", "File creation error"},
      {"SORT < PIPE", "Access denied"},
      {"TYPE < PIPE", "Access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);  // a child that waits is ended by the fixture's alarm
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  struct stat st;
  EXPECT_TRUE(lstat((drive + "/pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// Output that the file does not take whole (a file-size limit here, a full
// disk below) is "Insufficient disk space" and a failure of the line, for an
// internal command redirected on its own, in a pipe and with the
// interpreter's own standard output on the file.
TEST_F(KivocmdTest, OutputCutShortIsInsufficientDiskSpace) {
  tmp.Write("c/big.txt", std::string(1 << 20, 'x'));
  const char* lines[] = {"TYPE BIG.TXT > OUT.TXT", "ECHO x | TYPE BIG.TXT > OUT.TXT", "TYPE BIG.TXT"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit low = {65536, old.rlim_max};
    auto was = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    CmdRun r = runC(line);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, was);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Insufficient disk space"), std::string::npos) << r.err;
  }
}

// The same on a small file system that fills up (a tmpfs in a mount
// namespace of this test program's own; it needs root).
TEST_F(KivocmdTest, OutputToAFullDiskIsInsufficientDiskSpace) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  static bool unshared = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!unshared) GTEST_SKIP() << "no private mount namespace";
  std::string small = tmp.Make("c/small");
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "mounting a tmpfs failed";
  tmp.Write("c/big.txt", std::string(1 << 20, 'x'));
  CmdRun r = runC("TYPE BIG.TXT > SMALL\\OUT.TXT");
  struct stat st {};
  stat((small + "/out.txt").c_str(), &st);
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Insufficient disk space"), std::string::npos) << r.err;
  EXPECT_GT(st.st_size, 0);
  EXPECT_LT(st.st_size, 1 << 20);
}

// ---- Text conversion ---------------------------------------------------------

TEST_F(KivocmdTest, OutputIsUtf8) {
  tmp.Write("c/dos.txt", "\xb3\x9a\xe1\n");  // code page 437: │Ü ß
  tmp.Write("c/host.txt", "caf\xc3\xa9\n");   // UTF-8 "café"
  EXPECT_EQ(runC("TYPE DOS.TXT").out, "│Üß\n");
  EXPECT_EQ(runC("TYPE HOST.TXT").out, "café\n");
  EXPECT_EQ(runC("ECHO café").out, "café\n");
}

// DIR /S lists a link to a directory but does not enter it (one to a parent
// would lead round for ever), and a typed path over 255 characters names
// nothing rather than its first 255 characters.
TEST_F(KivocmdTest, DirSubdirectoriesAndLongPaths) {
  tmp.Write("c/build/in.txt", "x");
  ASSERT_EQ(symlink("..", (drive + "/build/Debug+Asserts").c_str()), 0);
  CmdRun r = runC("DIR /S /B");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = linesOf(r.out);
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "C:\\BUILD");
  EXPECT_EQ(lines[1].rfind("C:\\BUILD\\DEB", 0), 0u) << lines[1];  // the link, under its alias
  EXPECT_EQ(lines[2], "C:\\BUILD\\IN.TXT");

  tmp.Make("c/a");
  ASSERT_EQ(symlink("..", (drive + "/a/up").c_str()), 0);
  tmp.Write("c/ab/keep", "kept\n");
  std::string cut = "C:";
  for (int i = 0; i < 49; ++i) cut += "\\A\\UP";
  cut += "\\AB\\KEEP";
  ASSERT_EQ(cut.size(), 255u);  // names c/ab/keep
  for (const char* line : {"DEL ", "TYPE ", "DIR ", "CD "}) {
    CmdRun longer = runC(line + cut + ".TXT");
    EXPECT_NE(longer.status, 0) << line;
    EXPECT_EQ(longer.out.find("kept"), std::string::npos) << line;
  }
  EXPECT_EQ(tmp.Read("c/ab/keep"), "kept\n");
}

// ---- DOS state ----------------------------------------------------------------

TEST_F(KivocmdTest, DirectoryAndDriveChangesAreHandedBack) {
  tmp.Write("c/sub/inner.txt", "inner\n");
  std::string d = tmp.Make("d");
  std::string map = "KIVOS_DRIVES=C=" + drive + ",D=" + d;

  CmdRun cd = runC("CD SUB");
  ASSERT_EQ(cd.status, 0) << cd.err;
  ASSERT_FALSE(cd.state.empty());
  // A second interpreter started with that state in that directory is in
  // C:\SUB: the prompt, CD, a relative name and a host program's working
  // directory all follow.
  std::string sub = drive + "/sub";
  CmdRun after = runC("CD", {"KIVOS_DOSSTATE=" + cd.state}, sub);
  EXPECT_EQ(after.out, "C:\\SUB\n");
  EXPECT_EQ(runC("TYPE INNER.TXT", {"KIVOS_DOSSTATE=" + cd.state}, sub).out, "inner\n");
  runC("RECARGS", {"KIVOS_DOSSTATE=" + cd.state}, sub);
  EXPECT_EQ(tmp.Read("args.log"), drive + "/sub\n");

  CmdRun drv = runC("D:", {map});
  ASSERT_EQ(drv.status, 0) << drv.err;
  EXPECT_EQ(runC("CD", {map, "KIVOS_DOSSTATE=" + drv.state}, d).out, "D:\\\n");
  // CD of another drive's directory keeps the current drive.
  tmp.Make("d/data");
  CmdRun other = runC("CD D:\\DATA", {map});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(runC("CD", {map, "KIVOS_DOSSTATE=" + other.state}).out, "C:\\\n");
  EXPECT_EQ(runC("CD D:", {map, "KIVOS_DOSSTATE=" + other.state}).out, "D:\\DATA\n");

  // Nothing changed is still handed back; a failed CD leaves the directory.
  CmdRun bad = runC("CD NOWHERE");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("Invalid directory"), std::string::npos);
  EXPECT_EQ(runC("CD", {"KIVOS_DOSSTATE=" + bad.state}).out, "C:\\\n");
  CmdRun badDrive = runC("Q:");
  EXPECT_NE(badDrive.status, 0);
  EXPECT_NE(badDrive.err.find("Invalid drive"), std::string::npos);
}

// A drive list that cannot be read is reported under the interpreter's own
// name, and the default map is used.
TEST_F(KivocmdTest, BadDriveListIsReportedByKivocmd) {
  CmdRun r = runC("CD", {"KIVOS_DRIVES=nonsense"}, "/");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("kivocmd: KIVOS_DRIVES=\"nonsense\" is not a list", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "C:\\\n");
}

// A working directory that has no DOS path is never swapped for the drive's
// root: nothing runs, so DEL cannot reach a file of the same name there.
TEST_F(KivocmdTest, StartDirectoryWithoutDosPathRunsNothing) {
  std::string deep = "c";
  for (int i = 0; i < 29; ++i) deep += "/D000000" + std::to_string(i % 10);  // C:\D0000000\... is 263 long
  tmp.Make(deep);
  tmp.Make("c/gone");
  std::string outside = tmp.Make("elsewhere");
  const struct {
    const char* what;
    std::string dir;
    const char* problem;
  } cases[] = {
      {"DOS path over 255 characters", tmp.path + "/" + deep, "longer than 255 characters"},
      {"removed", ".", "no longer exists"},
      {"on no drive", outside, "on no drive"},
  };
  std::string back = std::filesystem::current_path();
  for (const auto& c : cases) {
    tmp.Write("c/victim.txt", "root\n");
    tmp.Write("elsewhere/victim.txt", "here\n");
    if (c.dir == ".") {
      // The test itself stands in the directory while it goes.
      ASSERT_EQ(chdir((drive + "/gone").c_str()), 0);
      ASSERT_EQ(rmdir((drive + "/gone").c_str()), 0);
    }
    for (const char* line : {"DEL VICTIM.TXT", "MD NEWDIR"}) {
      CmdRun r = runC(line, {}, c.dir);
      EXPECT_EQ(r.status, 1) << c.what << ": " << line;
      EXPECT_NE(r.err.find("Invalid directory"), std::string::npos) << c.what << ": " << r.err;
      EXPECT_NE(r.err.find(c.problem), std::string::npos) << c.what << ": " << r.err;
    }
    EXPECT_TRUE(tmp.Exists("c/victim.txt")) << c.what;
    EXPECT_TRUE(tmp.Exists("elsewhere/victim.txt")) << c.what;
    EXPECT_FALSE(tmp.Exists("c/newdir")) << c.what;
    ASSERT_EQ(chdir(back.c_str()), 0);
  }
}

// The state handed to a child counts only in the directory it names: a
// kivocmd started later elsewhere with it in its environment acts where it
// is. Host programs never receive it; the interpreter itself does.
TEST_F(KivocmdTest, HandedStateBelongsToItsDirectory) {
  tmp.Write("c/e/victim.txt", "e\n");
  tmp.Write("c/other/victim.txt", "other\n");
  CmdRun cd = runC("CD E");
  ASSERT_EQ(cd.status, 0) << cd.err;
  std::string handed = "KIVOS_DOSSTATE=" + cd.state;
  EXPECT_EQ(runC("CD", {handed}, drive + "/other").out, "C:\\OTHER\n");
  EXPECT_EQ(runC("DEL VICTIM.TXT", {handed}, drive + "/other").status, 0);
  EXPECT_FALSE(tmp.Exists("c/other/victim.txt"));
  EXPECT_EQ(tmp.Read("c/e/victim.txt"), "e\n");

  script("recstate", "printf '%s\\n' \"${KIVOS_DOSSTATE-none}\" >\"$ARGLOG\"\n");
  runC("RECSTATE", {handed}, drive + "/e");
  EXPECT_EQ(tmp.Read("args.log"), "none\n");
  tmp.Make("d/data");
  std::string map = "KIVOS_DRIVES=C=" + drive + ",D=" + tmp.path + "/d";
  std::string self = std::string(KIVOS_BIN_DIR) + "/command/kivocmd";
  tmp.Write("c/nest.bat", "@ECHO OFF\r\nCD D:\\DATA\r\n" + self + " /C \"CD D:\"\r\n");
  CmdRun nested = runC("NEST", {map});
  EXPECT_EQ(nested.out, "D:\\DATA\n") << nested.err;
}

TEST_F(KivocmdTest, PromptFollowsTheDirectoryUntilExit) {
  tmp.Make("c/sub");
  CmdRun r = run({}, {}, "CD SUB\nEXIT 4\nECHO never\n");
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("C:\\>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("C:\\SUB>"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("never"), std::string::npos);
  EXPECT_EQ(runC("CD", {"KIVOS_DOSSTATE=" + r.state}, drive + "/sub").out, "C:\\SUB\n");
}

// ---- Batch files ----------------------------------------------------------------

TEST_F(KivocmdTest, BatchFileGetsItsParameters) {
  tmp.Write("c/Notes.txt", "n");
  tmp.Write("c/go.bat",
            "@ECHO OFF\r\nREM parameters\r\nECHO name=%0 first=%1 second=%2 none=%5.\r\nRECARGS %1 %2\r\n");
  CmdRun r = runC("GO Alpha NOTES.TXT");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "name=GO first=Alpha second=NOTES.TXT none=.\n");
  // The parameters reach a program run by the batch file like typed ones.
  EXPECT_EQ(tmp.Read("args.log"), "Alpha\nNotes.txt\n" + drive + "\n");
}

TEST_F(KivocmdTest, BatchFileEchoesLinesWhenEchoIsOn) {
  tmp.Write("c/two.bat", "ECHO hi\n");
  CmdRun r = runC("TWO");
  EXPECT_NE(r.out.find("C:\\>ECHO hi\nhi\n"), std::string::npos) << r.out;
}

TEST_F(KivocmdTest, BatchFileThatCallsItselfEnds) {
  tmp.Write("c/loop.bat", "@ECHO OFF\nCALL LOOP\n");
  CmdRun r = runC("LOOP");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("nested too deeply"), std::string::npos) << r.err;
}

TEST_F(KivocmdTest, SetVariablesReachBatchFilesAndPrograms) {
  // SHOW prints the variable as a batch file sees it; SHOWENV records what a
  // host program finds in its environment.
  tmp.Write("c/show.bat", "@ECHO greeting=%GREETING% mixed=%Greeting% none=%NOPE%. pct=100%%\r\n");
  script("showenv", "printf '%s\\n' \"${GREETING-unset}\" >\"$ARGLOG\"\n");
  const struct {
    const char* input;  // lines typed at the prompt, before EXIT
    const char* out;    // a line standard output must hold
    const char* env;    // what SHOWENV recorded, when run
  } cases[] = {
      {"SET GREETING=Hello World\nSHOW\n", "greeting=Hello World mixed=Hello World none=. pct=100%\n", nullptr},
      {"set greeting=lower\nSET\n", "\nGREETING=lower\n", nullptr},
      {"SET GREETING=one\nSET GREETING=\nSHOW\n", "greeting= mixed= none=.", nullptr},
      {"SET GREETING=Caf\xc3\xa9 Noir\nSHOWENV\n", nullptr, "Caf\xc3\xa9 Noir\n"},
      {"SET GREETING=x\nSET GREETING=\nSHOWENV\n", nullptr, "unset\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CmdRun r = run({}, {}, std::string(c.input) + "EXIT\n");
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.out) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.env) {
      EXPECT_EQ(tmp.Read("args.log"), c.env);
    }
  }
  // The value reaches a program run by the batch file, split into words.
  tmp.Write("c/pass.bat", "@RECARGS %GREETING%\r\n");
  run({}, {}, "SET GREETING=Two Words\nPASS\nEXIT\n");
  EXPECT_EQ(tmp.Read("args.log"), "Two\nWords\n" + drive + "\n");
}

// A batch loop of SETs changes the interpreter's own copy of the
// environment, which is handed on when the next program starts: the
// changes waiting for that take memory by the names changed, not by the
// turns of the loop, both for one name set over and over and for names
// each set and removed again. What is handed on is the last state.
TEST(KivocmdEnvironment, ALoopOfSetsTakesNoMemoryPerTurn) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator keeps no figures for mallinfo2";
#endif
  auto inUse = [] {
    struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
  };
  const int turns = 200000;
  const struct {
    const char* what;
    std::function<void(int)> turn;
    std::string left;  // the entries of the names used that environ holds afterwards
  } cases[] = {
      {"one name", [](int i) { EnvSet("KIVOTEST_LOOP", std::to_string(i)); },
       "KIVOTEST_LOOP=" + std::to_string(turns - 1) + "\n"},
      {"names set and removed",
       [](int i) {
         EnvSet("KIVOTEST_" + std::to_string(i), "x");
         EnvUnset("KIVOTEST_" + std::to_string(i));
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvList();
    long before = inUse();
    for (int i = 0; i < turns; ++i) c.turn(i);
    EXPECT_LT(inUse() - before, 256 << 10);
    std::string left;
    for (const std::string& e : EnvList())
      if (e.rfind("KIVOTEST_", 0) == 0) left += e + "\n";
    EXPECT_EQ(left, c.left);
    EnvUnset("KIVOTEST_LOOP");
    EnvList();
  }
}

TEST_F(KivocmdTest, PercentSignsOutsideBatchFilesStayAsTyped) {
  tmp.Write("c/a%b%c.txt", "percent\n");
  EXPECT_EQ(runC("TYPE A%B%C.TXT").out, "percent\n");
  EXPECT_EQ(runC("ECHO %PATH%").out, "%PATH%\n");
}

// ---- External programs ------------------------------------------------------------

TEST_F(KivocmdTest, HostProgramsAreFoundAndGetHostArguments) {
  tmp.Write("c/Notes.md", "x");
  tmp.Write("c/readme", "lower");
  tmp.Write("c/README", "upper");
  tmp.Write("c/sub/Report.txt", "x");
  tmp.Make("c/Mixed Dir");
  const struct {
    const char* line;
    std::string args;  // one a line, before the working directory
  } cases[] = {
      {"RECARGS HELLO World", "HELLO\nWorld\n"},
      {"RECARGS -lS printf %s MiXeD", "-lS\nprintf\n%s\nMiXeD\n"},
      {"RECARGS \"bin:x\" -m \"Fix it\"", "bin:x\n-m\nFix it\n"},
      {"recargs NOTES.MD", "Notes.md\n"},
      {"ReCaRgS.EXE SUB\\REPORT.TXT", "sub/Report.txt\n"},
      {"RECARGS.COM C:\\SUB /X", drive + "/sub\n/X\n"},
      {"RECARGS \"Keep Case\"", "Keep Case\n"},
      {"RECARGS SUB\\NEW.TXT", "SUB\\NEW.TXT\n"},
      {"RECARGS MIX*", "Mixed Dir\n"},  // one argument, blank and all
      {"RECARGS *.MD *.NONE", "Notes.md\n*.NONE\n"},
      {"RECARGS notes.md Notes.md readme README", "Notes.md\nNotes.md\nreadme\nREADME\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tmp.Read("args.log"), c.args + drive + "\n");
  }
}

// What a directory holds never changes a typed option, and a file whose
// name starts with "-" reaches a program as a path it cannot take for one.
TEST_F(KivocmdTest, OptionsStayAsTypedAndFilesNeverBecomeOptions) {
  for (const char* f : {"c/-r", "c/-s", "c/-c", "c/-Long name.txt"}) tmp.Write(f, "x");
  const struct {
    const char* line;
    std::string args;
  } cases[] = {
      {"RECARGS -S -R -C", "-S\n-R\n-C\n"},
      {"RECARGS -? --HELP", "-?\n--HELP\n"},
      {"RECARGS .\\-C", "./-c\n"},
      {"RECARGS *.TXT", "./-Long name.txt\n"},
      {"RECARGS C:\\-S", drive + "/-s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tmp.Read("args.log"), c.args + drive + "\n");
  }
  // A program named with its directory gets that path as its name.
  script("recname", "printf '%s\\n' \"$0\" >\"$ARGLOG\"\n");
  for (const std::string& dir : {bin + "/", bin + "/../bin/"}) {
    EXPECT_EQ(runC(dir + "recname").status, 0) << dir;
    EXPECT_EQ(tmp.Read("args.log"), dir + "recname\n");
  }
}

TEST_F(KivocmdTest, HostToolsReachHostFilesByTheirHostNames) {
  tmp.Write("c/File.txt", "first\nsecond\n");
  tmp.Write("c/sub/notes.txt", "noted\n");
  tmp.Write("c/Listed.dat", "12345");
  // ls -l's long-format line for Listed.dat: mode, links, owner, group, size.
  const std::string lsLine = R"((^|\n)-rw\S* +\d+ +\S+ +\S+ +5 .* Listed\.dat\n)";
  const struct {
    const char* line;
    std::string pattern;  // on standard output
  } cases[] = {
      {"LS -l", lsLine},
      {"ls -l LISTED.DAT", R"(^-rw\S* +\d+ +\S+ +\S+ +5 .* Listed\.dat\n$)"},
      {"LS", R"((^|\n)File\.txt\n)"},
      {"CAT FILE.TXT", "^first\nsecond\n$"},
      {"CAT file.txt", "^first\nsecond\n$"},
      {"CAT C:\\SUB\\NOTES.TXT FILE.TXT", "^noted\nfirst\nsecond\n$"},
      {"WC -l FILE.TXT", "^2 File\\.txt\n$"},
      {"head -n 1 SUB\\NOTES.TXT", "^noted\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(c.pattern))) << r.out;
  }
}

TEST_F(KivocmdTest, ShellCharactersAreNotInterpreted) {
  const struct {
    const char* line;
    std::string args;  // what RECARGS received, one a line
  } cases[] = {
      {"RECARGS $(id)", "$(id)\n"},
      {"RECARGS $(ID) `ID`", "$(ID)\n`ID`\n"},
      {"RECARGS \"$(id)\"", "$(id)\n"},
      {"RECARGS $(TOUCH PWNED)", "$(TOUCH\nPWNED)\n"},
      {"RECARGS `TOUCH PWNED`", "`TOUCH\nPWNED`\n"},
      {"RECARGS ;TOUCH PWNED", ";TOUCH\nPWNED\n"},
      {"RECARGS && TOUCH PWNED", "&&\nTOUCH\nPWNED\n"},
      {"RECARGS 'X' $HOME ${PATH} *", "'X'\n$HOME\n${PATH}\n*\n"},
      {"RECARGS \"$(touch pwned)\"", "$(touch pwned)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tmp.Read("args.log"), c.args + drive + "\n");
    EXPECT_EQ((r.out + r.err + tmp.Read("args.log")).find("uid="), std::string::npos);
    EXPECT_FALSE(tmp.Exists("c/pwned"));
    EXPECT_FALSE(tmp.Exists("c/PWNED"));
  }
  // ECHO writes the text as it is.
  EXPECT_EQ(runC("ECHO $(id) `id` $HOME").out, "$(id) `id` $HOME\n");
}

TEST_F(KivocmdTest, SearchOrderPathThenCurrentDirectory) {
  // What the current directory holds never shadows a program on PATH for a
  // name typed the Linux way: an executable ls and a recargs.bat there stay
  // unused for the lower-case names. Named with a directory, with their
  // extension, in upper case or by CALL (the DOS way, where the current
  // directory's .BAT comes first), or when PATH has nothing of the name,
  // they run; within one directory a .BAT comes before a host program of the
  // bare name.
  script("both", "echo from path\n");
  tmp.Write("c/both.bat", "@ECHO both batch\n");
  tmp.Write("c/recargs.bat", "@ECHO from batch\n");
  tmp.Write("c/ls", "#!/bin/sh\necho shadowing ls\n");
  tmp.Write("c/Tool", "#!/bin/sh\necho local tool\n");
  tmp.Write("c/tool.bat", "@ECHO tool batch\n");
  tmp.Write("c/only.bat", "@ECHO only here\n");
  tmp.Write("c/Long Program Name", "#!/bin/sh\necho long name\n");
  for (const char* f : {"c/ls", "c/Tool", "c/Long Program Name"}) chmod((tmp.path + "/" + f).c_str(), 0755);
  const struct {
    const char* line;
    std::string out;
  } cases[] = {
      {"both", "from path\n"},
      {"BOTH", "both batch\n"},
      {"call both", "both batch\n"},
      {"both.bat", "both batch\n"},
      {".\\BOTH", "both batch\n"},
      {"./both.bat", "both batch\n"},
      {"C:\\BOTH.BAT", "both batch\n"},
      {"recargs", ""},  // the recording script on PATH, which prints nothing
      {"RECARGS", "from batch\n"},
      {".\\RECARGS", "from batch\n"},
      {"ONLY", "only here\n"},
      {"TOOL", "tool batch\n"},
      {"./Tool", "tool batch\n"},  // the .BAT first in that directory too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  CmdRun ls = runC("ls");
  EXPECT_EQ(ls.out.find("shadowing"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("recargs.bat"), std::string::npos) << ls.out;  // the real ls listed the directory
  EXPECT_EQ(runC(".\\LS").out, "shadowing ls\n");
  EXPECT_EQ(runC("./ls").out, "shadowing ls\n");
  // The 8.3 alias of a long name runs the file, bare and with its directory.
  std::smatch alias;
  std::string listing = runC("DIR").out;
  ASSERT_TRUE(std::regex_search(listing, alias, std::regex("LONGPR~1"))) << listing;
  EXPECT_EQ(runC(alias.str()).out, "long name\n");
  EXPECT_EQ(runC(".\\" + alias.str()).out, "long name\n");
}

TEST_F(KivocmdTest, TildeWordsNameTheHomeDirectory) {
  // A command and unquoted arguments of "~" or "~/..." start at HOME; a
  // quoted one, or a tilde anywhere else, stays as typed.
  std::string home = tmp.Make("home");
  std::string tool = tmp.Write("home/tool", "#!/bin/sh\nexec \"" + bin + "/recargs\" \"$@\"\n");
  chmod(tool.c_str(), 0755);
  CmdRun r = runC("~/tool ~ ~/a x~ ~b \"~/q\"", {"HOME=" + home});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tmp.Read("args.log"), home + "\n" + home + "/a\nx~\n~b\n~/q\n" + drive + "\n");
}

TEST_F(KivocmdTest, UnknownCommandsAreReported) {
  tmp.Write("c/plain.txt", "not a program");  // no execute permission
  tmp.Make("c/sub");
  const char* lines[] = {"NOSUCH", "NOSUCH.EXE arg", "PLAIN.TXT", "SUB", "C:\\SUB\\NOSUCH", "\"\""};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    CmdRun r = runC(line);
    EXPECT_NE(r.err.find("Bad command or file name"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 127) << "a command that cannot be started exits as a shell's does";
  }
}

TEST_F(KivocmdTest, ExitStatusOfTheCommand) {
  tmp.Write("c/a.txt", "a");
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"/C", "EXITWITH 0"}, 0},
      {{"/C", "EXITWITH 7"}, 7},
      {{"/C", "EXIT 3"}, 3},
      {{"/C", "ECHO fine"}, 0},
      {{"/C", "TYPE A.TXT"}, 0},
      {{"/C", "TYPE NOPE.TXT"}, 1},
      {{"/C", "EXITWITH 0 | EXITWITH 5"}, 5},
      {{"/C", "EXITWITH", "9"}, 9},  // the words after /C form the line
      {{"/c", "exitwith 6"}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run(c.args).status, c.status);
  }
}

// ---- File commands ------------------------------------------------------------------

TEST_F(KivocmdTest, FileCommandsChangeTheTree) {
  const struct {
    const char* line;
    bool ok;
    std::vector<std::string> present, absent;
    std::string out = "";  // a text standard output must hold, when given
  } cases[] = {
      {"COPY A.TXT B.TXT", true, {"a.txt", "b.txt"}, {}, "        1 file(s) copied\n"},
      {"COPY *.TXT SUB", true, {"sub/a.txt", "sub/Keep.TXT", "old.bak"}, {"sub/old.bak"},
       "        2 file(s) copied\n"},
      {"COPY *.TXT SUB", true, {}, {}, "A.TXT\n"},  // each source named
      {"COPY *.TXT *.OLD", true, {"a.old", "keep.old", "a.txt"}, {"old.old"}, "2 file(s) copied"},
      {"COPY SUB\\*.BAK", true, {"inner.bak", "sub/inner.bak"}, {}, "1 file(s) copied"},
      {"COPY *.XYZ SUB", false, {}, {}, "0 file(s) copied"},
      {"REN A.TXT C.TXT", true, {"c.txt"}, {"a.txt"}},
      {"REN *.BAK *.SAV", true, {"old.sav", "sub/inner.bak"}, {"old.bak"}},
      {"REN A.TXT KEEP.TXT", false, {"a.txt", "Keep.TXT"}, {}},
      {"DEL A.TXT", true, {"Keep.TXT"}, {"a.txt"}},
      {"DEL *.BAK", true, {"a.txt", "Keep.TXT", "sub/inner.bak"}, {"old.bak"}},
      {"DEL SUB\\*.BAK", true, {"old.bak"}, {"sub/inner.bak"}},
      {"DEL ?.TXT", true, {"Keep.TXT", "old.bak"}, {"a.txt"}},
      {"ERASE *.TXT", true, {"sub", "old.bak"}, {"a.txt", "Keep.TXT"}},
      {"DEL *.XYZ", false, {"a.txt", "old.bak"}, {}},
      {"MD NEWDIR", true, {"newdir"}, {}},
      {"RD SUB", false, {"sub/inner.bak"}, {}},  // not empty
      {"RD EMPTY", true, {}, {"empty"}},
      {"RD NOPE", false, {"sub"}, {}},
      {"DEL NOPE.TXT", false, {"a.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove_all(drive);
    tmp.Write("c/a.txt", "alpha");
    tmp.Write("c/Keep.TXT", "keep");
    tmp.Write("c/old.bak", "old");
    tmp.Write("c/sub/inner.bak", "inner");
    tmp.Make("c/empty");
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status == 0, c.ok) << r.out << r.err;
    for (const std::string& p : c.present) EXPECT_TRUE(tmp.Exists("c/" + p)) << p;
    for (const std::string& p : c.absent) EXPECT_FALSE(tmp.Exists("c/" + p)) << p;
    if (!c.out.empty()) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(tmp.Read("c/a.txt"), "alpha");
}

TEST_F(KivocmdTest, DeleteAllAsksFirst) {
  const struct {
    const char* answer;
    bool deleted;
  } cases[] = {{"N\n", false}, {"", false}, {"y\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    tmp.Write("c/a.txt", "a");
    CmdRun r = run({"/C", "DEL *.*"}, {}, c.answer);
    EXPECT_NE(r.out.find("Are you sure (Y/N)?"), std::string::npos) << r.out;
    EXPECT_EQ(tmp.Exists("c/a.txt"), !c.deleted);
  }
}

TEST_F(KivocmdTest, CopyKeepsContentAndRefusesItself) {
  tmp.Write("c/a.txt", std::string(70000, 'x') + "end");
  CmdRun r = runC("COPY A.TXT B.TXT");
  EXPECT_EQ(r.out, "        1 file(s) copied\n");
  EXPECT_EQ(tmp.Read("c/b.txt"), tmp.Read("c/a.txt"));
  CmdRun self = runC("COPY A.TXT A.TXT");
  EXPECT_NE(self.status, 0);
  EXPECT_NE(self.err.find("File cannot be copied onto itself"), std::string::npos) << self.err;
  EXPECT_EQ(tmp.Read("c/a.txt").size(), 70003u);
}

}  // namespace
