// Tests of how kivocmd finds and starts programs the way DOS batch files
// expect: PATH in DOS form and its idioms, batch files before host programs
// of the same name, ERRORLEVEL after a missing command, COMMAND and
// COMSPEC, the split of batch parameters, and the shell's wildcards for
// host programs (argv as a recording program received it).
#include "tests/command/kivocmd_fixture.h"

namespace {

using namespace kivocmdtest;

class LookupTest : public KivocmdTest {
 protected:
  void bat(const std::string& name, const std::string& text) { tmp.Write("c/" + name, text); }
  // An executable script in the tree of drive C:.
  void program(const std::string& name, const std::string& body) {
    std::string p = tmp.Write("c/" + name, "#!/bin/sh\n" + body);
    chmod(p.c_str(), 0755);
  }
};

// The AUTOEXEC idioms add a directory to PATH and keep every old one: a
// host program on the old PATH and a program in C:\TOOLS both run after
// them, PATH and %PATH% show the DOS form, and a program sees the host list.
TEST_F(LookupTest, PathIdiomsKeepEveryDirectory) {
  tmp.Make("c/bin");
  program("tools/hello", "echo hello from tools\n");
  script("showpath", "printf '%s\\n' \"$PATH\" >\"$ARGLOG\"\n");
  const std::string map = "KIVOS_DRIVES=C=" + drive + ",D=" + tmp.path;
  const struct {
    const char* add;  // the line that adds C:\TOOLS
  } cases[] = {{"PATH %PATH%;C:\\TOOLS"}, {"SET PATH=%PATH%;C:\\TOOLS"}, {"path=%path%;c:\\tools"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.add);
    bat("autoexec.bat", std::string("@ECHO OFF\r\n") + c.add +
                            "\r\nECHO %PATH%\r\nRECARGS one\r\nHELLO\r\nSHOWPATH\r\n");
    CmdRun r = runC("AUTOEXEC", {map, "PATH=" + bin + ":" + drive + "/bin:/usr/bin:/bin"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "D:\\BIN;C:\\BIN;/usr/bin;/bin;C:\\TOOLS\nhello from tools\n");
    EXPECT_EQ(tmp.Read("args.log"), bin + ":" + drive + "/bin:/usr/bin:/bin:" + drive + "/tools\n");
  }
  // PATH shows what it was given in upper case; a directory no drive holds
  // and one of a long name go to a program as they were.
  tmp.Make("My Tools");
  CmdRun shown = runC("PATH", {map, "PATH=" + tmp.path + "/My Tools:/usr/bin"});
  EXPECT_EQ(shown.out, "PATH=D:\\MYTOOL~1;/usr/bin\n");
  bat("add.bat", "@PATH %PATH%;c:\\tools\r\n@D:\\BIN\\SHOWPATH\r\n");
  runC("ADD", {map, "PATH=" + tmp.path + "/My Tools:/usr/bin"});
  EXPECT_EQ(tmp.Read("args.log"), tmp.path + "/My Tools:/usr/bin:" + drive + "/tools\n");
  // A directory whose long name sorts first takes the alias meanwhile; the
  // old directory stays on PATH all the same.
  script("mkbox", "/bin/mkdir \"$1/My Toolbox\"\n/bin/sleep 1.2\n");
  bat("later.bat", "@ECHO %PATH%\r\n@MKBOX " + tmp.path + "\r\n@PATH %PATH%;C:\\TOOLS\r\n@D:\\BIN\\SHOWPATH\r\n");
  CmdRun later = runC("LATER", {map, "PATH=" + tmp.path + "/My Tools:" + bin});
  EXPECT_EQ(later.out, "D:\\MYTOOL~1;D:\\BIN\n") << later.err;
  EXPECT_EQ(tmp.Read("args.log"), tmp.path + "/My Tools:" + bin + ":" + drive + "/tools\n");
  // PATH ; clears it, and then only the current directory is searched.
  CmdRun cleared = run({}, {map}, "PATH ;\nPATH\nRECARGS\nEXIT\n");
  EXPECT_NE(cleared.out.find("No Path\n"), std::string::npos) << cleared.out;
  EXPECT_NE(cleared.err.find("Bad command or file name"), std::string::npos) << cleared.err;
}

// A DOS path on PATH names a directory as the drives stand when a program
// starts: the same PATH finds the program of another directory once the
// drive it names leads there, and that program gets it on its PATH.
TEST_F(LookupTest, ADosPathOnPathNamesTheDirectoryOfItsDriveNow) {
  for (const char* dir : {"one", "two"})
    program(std::string(dir) + "/tool", std::string("echo ") + dir + " ${PATH%%:*}\n");
  bat("twice.bat", "@ECHO OFF\r\nSUBST X: C:\\ONE\r\nPATH X:\\;%PATH%\r\nTOOL\r\nSUBST X: /D\r\n"
                   "SUBST X: C:\\TWO\r\nTOOL\r\n");
  CmdRun r = runC("TWICE", {"KIVOS_DRIVES=C=" + drive, "PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "one " + drive + "/one\ntwo " + drive + "/two\n");
}

// A batch file wins over a host program of its name where DOS would run
// it: typed with .BAT, named from a batch file or by CALL, typed in upper
// case or with a DOS switch or path; a lower-case Linux name at the prompt
// still finds the host program along PATH first.
TEST_F(LookupTest, BatchFilesBeforeTheirHostNamesakes) {
  bat("test.bat", "@IF \"%1\"==\"\" ECHO test batch\r\n@IF NOT \"%1\"==\"\" ECHO test batch %1\r\n");
  bat("install.bat", "@ECHO install batch\r\n");
  bat("sort.bat", "@ECHO sort batch\r\n");
  program("setup.exe", "echo setup exe\n");
  script("setup", "echo setup on path\n");
  bat("run.bat", "@test from-batch\r\n");
  bat("callall.bat", "@CALL install\r\n@CALL TEST.BAT called\r\n");
  const struct {
    const char* line;
    std::string out;
  } cases[] = {
      {"TEST.BAT", "test batch\n"},
      {"test.bat", "test batch\n"},
      {"TEST", "test batch\n"},
      {"CALL TEST", "test batch\n"},
      {"call test", "test batch\n"},
      {"CALL INSTALL", "install batch\n"},
      {"SORT.BAT", "sort batch\n"},
      {"sort /R", "sort batch\n"},           // a DOS switch
      {"test C:\\X", "test batch C:\\X\n"},  // a DOS path
      {"RUN", "test batch from-batch\n"},
      {"CALLALL", "install batch\ntest batch called\n"},
      {"SETUP", "setup exe\n"},
      {"setup /Q", "setup exe\n"},
      {"SETUP.EXE", "setup exe\n"},  // with its extension before the host program without it
      {"setup", "setup on path\n"},
      {"test -n x", ""},  // /usr/bin/test
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(runC("test -z x").status, 1);
  // GNU install, as typed at a Linux prompt.
  EXPECT_NE(runC("install --version").out.find("install (GNU coreutils)"), std::string::npos);
}

// COMMAND is this interpreter, and so is COMSPEC when the environment has
// none; either gets its command line with DOS wildcards as typed. A COMSPEC
// that is set stays as it is.
TEST_F(LookupTest, CommandAndComspecRunThisInterpreter) {
  tmp.Write("c/notes.txt", "n");
  const std::string self = std::string(KIVOS_BIN_DIR) + "/command/kivocmd";
  bat("viaspec.bat", "@%COMSPEC% /C ECHO via comspec *\r\n@ECHO %COMSPEC%\r\n");
  const struct {
    const char* line;
    std::vector<std::string> env;
    std::string out;
  } cases[] = {
      {"COMMAND /C ECHO inner *", {}, "inner *\n"},
      {"command.com /c dir /b *.txt", {}, "NOTES.TXT\n"},
      {"VIASPEC", {}, "via comspec *\n" + self + "\n"},
      {"VIASPEC", {"COMSPEC=" + self}, "via comspec *\n" + self + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  bat("kept.bat", "@ECHO %COMSPEC%\r\n");
  EXPECT_EQ(runC("KEPT", {"COMSPEC=/bin/sh"}).out, "/bin/sh\n");
  // The inner interpreter's status is the ERRORLEVEL.
  bat("inner.bat", "@ECHO OFF\r\nCOMMAND /C EXITWITH 4\r\nIF ERRORLEVEL 4 ECHO four\r\n");
  EXPECT_EQ(runC("INNER").out, "four\n");
}

// Parameters split at blanks, tabs, ",", ";" and "=", except inside
// double quotes.
TEST_F(LookupTest, BatchParametersSplitAsOnDos) {
  bat("t.bat", "@ECHO [%1] [%2] [%3] [%4] [%5]\r\n");
  const struct {
    const char* line;
    const char* out;
  } cases[] = {
      {"T a,b;c=d", "[a] [b] [c] [d] []\n"},
      {"T ,,a;;  ==b\tc", "[a] [b] [c] [] []\n"},
      {"T \"a,b c\" d=e", "[\"a,b c\"] [d] [e] [] []\n"},
      {"CALL T x,y", "[x] [y] [] [] []\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(runC(c.line).out, c.out);
  }
}

// A word with *, ? or [ reaches a host program as a POSIX shell expands it;
// internal commands and batch files keep DOS wildcards.
TEST_F(LookupTest, ShellWildcardsForHostPrograms) {
  for (const char* f : {"c/README.md", "c/README.txt", "c/notes.txt", "c/.hidden", "c/CMakeLists.txt", "c/sub/a.c",
                        "c/sub/b.c", "c/-r"})
    tmp.Write(f, "x");
  bat("show.bat", "@ECHO %1\r\n");
  const struct {
    const char* line;
    std::string args;  // what RECARGS received, one a line
  } cases[] = {
      {"RECARGS *", "./-r\nCMakeLists.txt\nREADME.md\nREADME.txt\nnotes.txt\nshow.bat\nsub\n"},
      {"RECARGS README*", "README.md\nREADME.txt\n"},
      {"RECARGS .*", ".\n..\n.hidden\n"},  // as glob(3) and dash give them
      {"RECARGS *.none", "*.none\n"},
      {"RECARGS sub/*.c [CR]*.??", "sub/a.c\nsub/b.c\nREADME.md\n"},
      {"RECARGS CMAKEL~1.TXT", "CMakeLists.txt\n"},
      {"RECARGS \"*\"", "*\n"},
      {"RECARGS SUB\\*.C", "sub/a.c\nsub/b.c\n"},  // a DOS path: DOS wildcards
      {"RECARGS *.MD", "README.md\n"},             // no host name matches: DOS names do
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string got = tmp.Read("args.log");
    if (std::string(c.line) == "RECARGS SUB\\*.C") {  // in the directory's order
      std::vector<std::string> lines = linesOf(got);
      std::sort(lines.begin(), lines.end() - 1);
      got.clear();
      for (const std::string& l : lines) got += l + "\n";
    }
    EXPECT_EQ(got, c.args + drive + "\n");
  }
  EXPECT_EQ(runC("ECHO *").out, "*\n");
  EXPECT_EQ(runC("SHOW *").out, "*\n");
}

// A host program typed the Linux way takes single quotes as a POSIX shell
// does: what they hold reaches it as it stands, blanks, wildcards and double
// quotes included, and is never expanded; typed the DOS way, an apostrophe
// is a character.
TEST_F(LookupTest, SingleQuotesForHostPrograms) {
  for (const char* f : {"c/notes.txt", "c/README.txt"}) tmp.Write(f, "x");
  const struct {
    const char* line;
    std::string args;  // what recargs received, one a line
  } cases[] = {
      {"recargs . -name '*.txt'", ".\n-name\n*.txt\n"},
      {"recargs 'a b' \"c d\"", "a b\nc d\n"},
      {"recargs --name='x y'z", "--name=x yz\n"},
      {"recargs '\"q\"' ''", "\"q\"\n\n"},
      {"recargs it's *.txt", "it's\nREADME.txt\nnotes.txt\n"},  // no partner: a character
      {"recargs 'README.txt", "'README.txt\n"},
      {"RECARGS 'X' *.txt", "'X'\nREADME.txt\nnotes.txt\n"},  // the DOS way
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = runC(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tmp.Read("args.log"), c.args + drive + "\n");
  }
}

}  // namespace
