// Tests of kivocmd's batch files: batch files of the kind people write
// (argument loops, backups, ERRORLEVEL ladders, CALL chains) run to their
// end with DOS's output, then the rules of GOTO, IF, FOR, SHIFT, CALL, the
// echo of lines and Ctrl-C one by one.
#include "tests/command/kivocmd_fixture.h"

namespace {

using namespace kivocmdtest;

// Runs the batch interpreter on small scripts and checks what it prints, what it reports as errors
// and which status it returns. A test writes its files under c/, which the interpreter sees as the
// root of drive C, then starts a run with one command or with text fed to standard input, and
// compares the result. Rules with many variants sit in tables of cases, where SCOPED_TRACE makes a
// failure name the case it came from. Whole scripts come first, single rules after them.
class BatchTest : public KivocmdTest {
 protected:
  void SetUp() override {
    KivocmdTest::SetUp();
    // Sends Ctrl-C's signal to the interpreter that started it.
    script("ctrlc", "kill -INT $PPID\nsleep 0.2\n");
  }
  // The text is written as given, so callers supply the \r\n endings and double the percent signs
  // themselves. Writing the same name again replaces the script, which the case loops rely on when
  // they reuse t.bat.
  void bat(const std::string& name, const std::string& text) { tmp.Write("c/" + name, text); }
};

TEST_F(BatchTest, ArgumentLoopWithShiftAndGoto) {
  bat("args.bat",
      "@ECHO OFF\r\n"
      "REM Lists every argument: ARGS word [word ...]\r\n"
      ":next\r\n"
      "IF \"%1\"==\"\" GOTO done\r\n"
      "ECHO Argument: %1\r\n"
      "SHIFT\r\n"
      "GOTO NEXT\r\n"
      ":DONE\r\n"
      "ECHO All done.\r\n");
  CmdRun r = runC("ARGS one two three four five six seven eight nine ten eleven");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want;
  for (const char* a : {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven"})
    want += std::string("Argument: ") + a + "\n";
  EXPECT_EQ(r.out, want + "All done.\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(BatchTest, ForOverTextFilesCopiesToABackup) {
  tmp.Write("c/notes.txt", "notes\n");
  tmp.Write("c/todo.txt", "todo\n");
  tmp.Write("c/keep.doc", "doc\n");
  // NUL is found in any directory that exists, so testing BACKUP\NUL asks whether the directory is
  // there. COPY's own message goes to NUL, which leaves the "Saved" lines as the only expected
  // output; a copied KEEP.DOC would add "wrong" to them.
  bat("backup.bat",
      "@ECHO OFF\r\n"
      "IF NOT EXIST BACKUP\\NUL MD BACKUP\r\n"
      "FOR %%F IN (*.TXT) DO COPY %%F BACKUP\\%%F > NUL\r\n"
      "FOR %%F IN (*.TXT) DO IF EXIST BACKUP\\%%F ECHO Saved %%F\r\n"
      "IF EXIST BACKUP\\KEEP.DOC ECHO wrong\r\n");
  CmdRun r = runC("BACKUP");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tmp.Read("c/backup/notes.txt"), "notes\n");
  EXPECT_EQ(tmp.Read("c/backup/todo.txt"), "todo\n");
  EXPECT_FALSE(tmp.Exists("c/backup/keep.doc"));
  // The directory's order, names as DOS shows them.
  std::vector<std::string> lines = linesOf(r.out);
  // Sorted because the order in which the host lists a directory is not fixed.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Saved NOTES.TXT", "Saved TODO.TXT"}));
  // A second run finds the backup directory and replaces the copies
  // without a question, as in every batch file.
  tmp.Write("c/notes.txt", "newer\n");
  // BACKUP now names both a directory and the batch file, and the command must still run the batch
  // file.
  EXPECT_EQ(runC("BACKUP").status, 0);
  EXPECT_EQ(tmp.Read("c/backup/notes.txt"), "newer\n");
}

TEST_F(BatchTest, ErrorlevelLadderAfterAHostProgram) {
  bat("ladder.bat",
      "@ECHO OFF\r\n"
      "EXITWITH %1\r\n"
      "IF ERRORLEVEL 4 GOTO FATAL\r\n"
      "IF ERRORLEVEL 2 GOTO WARN\r\n"
      "IF NOT ERRORLEVEL 1 ECHO Clean\r\n"
      "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO Minor\r\n"
      "GOTO END\r\n"
      ":WARN\r\n"
      "ECHO Warnings\r\n"
      "GOTO END\r\n"
      ":FATAL\r\n"
      "ECHO Fatal error\r\n"
      ":END\r\n"
      "ECHO Ready\r\n");
  const struct {
    const char* code;
    const char* out;
  } cases[] = {{"0", "Clean\nReady\n"},
               {"1", "Minor\nReady\n"},
               {"3", "Warnings\nReady\n"},
               {"4", "Fatal error\nReady\n"},
               {"200", "Fatal error\nReady\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    CmdRun r = runC(std::string("LADDER ") + c.code);
    EXPECT_EQ(r.out, c.out) << r.err;
  }
  // A called batch file leaves the ERRORLEVEL of its last program, which
  // is also the status of the run.
  bat("sets.bat", "@EXITWITH 2\r\n@ECHO set\r\n");
  bat("caller.bat", "@ECHO OFF\r\nCALL SETS\r\nIF ERRORLEVEL 2 ECHO two after CALL\r\n");
  CmdRun called = runC("CALLER");
  EXPECT_EQ(called.out, "set\ntwo after CALL\n");
  EXPECT_EQ(called.status, 2);
  // A program that is not found leaves ERRORLEVEL as it was, as on DOS, so
  // a ladder after it takes the branch of the program before.
  bat("missing.bat",
      "@ECHO OFF\r\nEXITWITH 2\r\nNOSUCHTOOL\r\nIF ERRORLEVEL 3 ECHO wrong\r\nIF ERRORLEVEL 2 ECHO still 2\r\n"
      "EXITWITH 0\r\nNOSUCHTOOL\r\nIF NOT ERRORLEVEL 1 ECHO still 0\r\n");
  CmdRun missing = runC("MISSING");
  EXPECT_EQ(missing.out, "still 2\nstill 0\n");
  EXPECT_EQ(missing.err, "Bad command or file name\nBad command or file name\n");
  // Internal commands leave ERRORLEVEL as the last program set it.
  bat("keep.bat", "@ECHO OFF\r\nEXITWITH 3\r\nTYPE NONE.TXT\r\nECHO x > NUL\r\nIF ERRORLEVEL 3 ECHO still 3\r\n");
  EXPECT_EQ(runC("KEEP").out, "still 3\n");
}

TEST_F(BatchTest, CallChainReturnsAndChainingDoesNot) {
  // Each batch file has its own parameters: STEP1 gets "alpha" and "extra", yet %1 in MAIN is
  // unchanged when CALL returns. STEP3 is started without CALL, so it replaces MAIN and the last
  // line is not reached.
  bat("main.bat",
      "@ECHO OFF\r\n"
      "ECHO main starts with %1\r\n"
      "CALL STEP1 %1 extra\r\n"
      "ECHO main again, %%1 is still %1\r\n"
      "STEP3\r\n"
      "ECHO never shown\r\n");
  bat("step1.bat", "@ECHO step1 got %1 and %2\r\n@CALL STEP2\r\n@ECHO step1 ends\r\n");
  bat("step2.bat", "@ECHO step2 runs\r\n");
  bat("step3.bat", "@ECHO step3 takes over\r\n");
  CmdRun r = runC("MAIN alpha");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "main starts with alpha\n"
            "step1 got alpha and extra\n"
            "step2 runs\n"
            "step1 ends\n"
            "main again, %1 is still alpha\n"
            "step3 takes over\n");
}

TEST_F(BatchTest, LinesAreEchoedAfterExpansion) {
  // Echo is on at the start, so a line is shown after a blank line and the prompt, with its
  // parameters and variables already filled in. The @ hides only its own line. ECHO OFF is itself
  // still shown, because echo is on when it is read.
  bat("show.bat", "ECHO %1 and %GREETING%\r\n@ECHO quiet\r\nECHO OFF\r\nECHO off now\r\n");
  CmdRun r = runC("SHOW first", {"GREETING=hello"});
  EXPECT_EQ(r.out,
            "\nC:\\>ECHO first and hello\nfirst and hello\n"
            "quiet\n"
            "\nC:\\>ECHO OFF\noff now\n");
}

TEST_F(BatchTest, EchoOffEndsWithTheBatchFile) {
  bat("quiet.bat", "@ECHO OFF\r\nECHO inside\r\n");
  // The commands come from standard input, as if typed, so the interpreter is still there after
  // QUIET ends and can be asked for its echo state.
  CmdRun r = run({}, {}, "QUIET\nECHO\nEXIT\n");
  EXPECT_NE(r.out.find("inside\n\nC:\\>ECHO is on\n"), std::string::npos) << r.out;
  // ECHO OFF typed at the prompt hides the prompt.
  CmdRun p = run({}, {}, "ECHO OFF\nECHO one\nECHO two\nEXIT\n");
  // The one prompt in the output was printed before ECHO OFF was read.
  EXPECT_EQ(p.out, "\nC:\\>one\ntwo\n\n");
}

TEST_F(BatchTest, GotoAndLabels) {
  // LONGLABEL2 has no label of its own but reaches :LONGLABEL1, since both are LONGLABE in their
  // first eight characters. A colon in front of the GOTO target is accepted. A missing label ends
  // the batch file, so NOWHERE prints nothing but the error.
  bat("labels.bat",
      "@ECHO OFF\r\n"
      "GOTO %1\r\n"
      ":Mixed\r\n"
      "ECHO at mixed\r\n"
      "GOTO :end\r\n"
      ":LONGLABEL1\r\n"
      "ECHO at long\r\n"
      ":end\r\n");
  const struct {
    const char* arg;
    const char* out;
    const char* err;
  } cases[] = {
      {"MIXED", "at mixed\n", ""},
      {"mixed", "at mixed\n", ""},
      {":MiXeD", "at mixed\n", ""},
      {"LONGLABEL2", "at long\n", ""},  // eight characters count
      {"NOWHERE", "", "Label not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    CmdRun r = runC(std::string("LABELS ") + c.arg);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(BatchTest, IfForms) {
  tmp.Write("c/here.txt", "x");
  tmp.Make("c/dir");
  // The script is run with "one two", so %3 is empty. Unquoted, IF %3==x becomes IF ==x and is a
  // syntax error, while the quoted form compares two empty strings. A directory does not count as
  // existing by its bare name, only through its NUL.
  const struct {
    const char* line;  // a batch file's line
    const char* out;
    const char* err;
  } cases[] = {
      {"IF \"%3\"==\"\" ECHO empty", "empty\n", ""},
      {"IF %2==two ECHO equal", "equal\n", ""},
      {"IF %2 == two ECHO blanks around", "blanks around\n", ""},
      {"IF %2==TWO ECHO case", "", ""},
      {"IF NOT %2==TWO ECHO differs", "differs\n", ""},
      {"IF EXIST HERE.TXT ECHO file", "file\n", ""},
      {"IF EXIST here.txt ECHO any case", "any case\n", ""},
      {"IF EXIST H*.TXT ECHO pattern", "pattern\n", ""},
      {"IF EXIST DIR ECHO no", "", ""},
      {"IF EXIST DIR\\NUL ECHO directory", "directory\n", ""},
      {"IF NOT EXIST GONE.TXT ECHO gone", "gone\n", ""},
      {"IF %3==x ECHO no", "", "Syntax error\n"},
      {"IF ERRORLEVEL X ECHO no", "", "Syntax error\n"},
      {"IF EXIST HERE.TXT", "", "Syntax error\n"},
      {"IF %2==two", "", "Syntax error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    bat("t.bat", std::string("@ECHO OFF\r\n") + c.line + "\r\n");
    CmdRun r = runC("T one two");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(BatchTest, IfErrorlevelComparesTheNumberAsWritten) {
  // After an exit status of 3, only the numbers up to 3 are reached, however
  // many digits they are written with; none wraps round to a small one.
  bat("t.bat",
      "@ECHO OFF\r\nEXITWITH 3\r\n"
      "IF ERRORLEVEL 0003 ECHO 0003\r\n"
      "IF ERRORLEVEL 4 ECHO 4\r\n"
      "IF ERRORLEVEL 2147483648 ECHO 2147483648\r\n"
      "IF ERRORLEVEL 4294967296 ECHO 4294967296\r\n"
      "IF ERRORLEVEL 99999999999999999999 ECHO 99999999999999999999\r\n"
      "IF NOT ERRORLEVEL 4294967299 ECHO below 4294967299\r\n");
  CmdRun r = runC("T");
  EXPECT_EQ(r.out, "0003\nbelow 4294967299\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(BatchTest, ForForms) {
  tmp.Write("c/one.txt", "1");
  tmp.Write("c/two.txt", "2");
  tmp.Write("c/sub/three.txt", "3");
  const struct {
    const char* line;
    std::vector<std::string> out;  // lines, in any order
    const char* err;
  } cases[] = {
      {"FOR %%X IN (a b,c;d) DO ECHO [%%X]", {"[a]", "[b]", "[c]", "[d]"}, ""},
      {"FOR %%X IN (*.TXT NOFILE.*) DO ECHO %%X", {"ONE.TXT", "TWO.TXT"}, ""},
      {"FOR %%X IN (SUB\\*.TXT) DO ECHO %%X", {"THREE.TXT"}, ""},  // the name, as DOS gives it
      {"for %%x in (o*.txt literal) do echo %%x", {"ONE.TXT", "literal"}, ""},
      {"FOR %%X IN (1 2) DO FOR %%Y IN (a) DO ECHO no", {}, "FOR cannot be nested\n"},
      {"FOR %%X (a) DO ECHO no", {}, "Syntax error\n"},
      {"FOR %%X IN (a) ECHO no", {}, "Syntax error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    bat("t.bat", std::string("@ECHO OFF\r\n") + c.line + "\r\n");
    CmdRun r = runC("T");
    std::vector<std::string> lines = linesOf(r.out), want = c.out;
    std::sort(lines.begin(), lines.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want);
    EXPECT_EQ(r.err, c.err);
  }
  // At the prompt the variable has one %.
  EXPECT_EQ(runC("FOR %C IN (x y) DO @ECHO %C").out, "x\ny\n");
}

TEST_F(BatchTest, CtrlCAsksWhetherToEnd) {
  bat("long.bat", "@ECHO OFF\r\nECHO before\r\nCTRLC\r\nECHO after\r\n");
  // The keys are the answer on standard input. In "xN" the x is neither answer and is passed over
  // until N arrives; with no input at all the batch job ends as if Y had been given.
  const struct {
    const char* keys;
    bool goesOn;
  } cases[] = {{"n", true}, {"y", false}, {"xN", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    CmdRun r = run({"/C", "LONG"}, {}, c.keys);
    // Only the text up to the question is compared, so what follows the answer is left open here.
    EXPECT_NE(r.out.find("before\n^C\nTerminate batch job (Y/N)? "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("after") != std::string::npos, c.goesOn) << r.out;
  }
  // Y ends the batch files that called this one too.
  bat("outer.bat", "@ECHO OFF\r\nCALL LONG\r\nECHO outer goes on\r\n");
  EXPECT_EQ(run({"/C", "OUTER"}, {}, "y").out.find("outer goes on"), std::string::npos);
}

TEST_F(BatchTest, PercentSignsAndParameters) {
  // A doubled percent sign gives one, %0 is the name as typed without its extension, and both the
  // missing %9 and the unset variable become empty. The last % has no partner and is dropped, so
  // "50%" prints as 50.
  bat("pct.bat", "@ECHO 100%% sure, %0 has %1 and %9.\r\n@ECHO %UNSET%gone and 50%\r\n");
  EXPECT_EQ(runC("PCT x").out, "100% sure, PCT has x and .\ngone and 50\n");
}

// What a batch file sees where it differed from DOS 6.22 in small ways:
// each case is a batch file, run in C:\ with NOTES.TXT and SUB there.
TEST_F(BatchTest, SmallDifferencesFromDos) {
  bat("quiet.bat", "@ECHO OFF\r\n");
  bat("jump.bat", "@GOTO go\r\n:go\r\n@ECHO in %1\r\n");
  const struct {
    const char* lines;
    const char* out;
    const char* err;
  } cases[] = {
      // A called batch file's ECHO OFF stays its own.
      {"ECHO before\r\nCALL QUIET\r\nECHO after\r\n",
       "\nC:\\>ECHO before\nbefore\n\nC:\\>CALL QUIET\n\nC:\\>ECHO after\nafter\n", ""},
      // ECHO keeps the blanks at the end of its text.
      {"@ECHO a  \r\n@ECHO.\r\n", "a  \n\n", ""},
      // With ECHO ON each step of a FOR is shown, unless it starts with @.
      {"@FOR %%X IN (a b) DO ECHO %%X\r\n@FOR %%X IN (c) DO @ECHO %%X\r\n",
       "\nC:\\>ECHO a\na\n\nC:\\>ECHO b\nb\nc\n", ""},
      // A GOTO run by FOR leaves the loop.
      {"@ECHO OFF\r\nFOR %%X IN (one two three) DO GOTO %%X\r\n:one\r\nECHO at one\r\nGOTO end\r\n"
       ":two\r\nECHO at two\r\n:end\r\n",
       "at one\n", ""},
      // A GOTO inside a batch file the FOR calls is that file's own.
      {"@FOR %%X IN (a b c) DO @CALL JUMP %%X\r\n", "in a\nin b\nin c\n", ""},
      // "DIR .TXT" is "DIR *.TXT".
      {"@DIR /B .TXT\r\n", "NOTES.TXT\n", ""},
      // Switches a command does not have, and drives that are not mapped.
      {"@DIR /Z\r\n", "", "Invalid switch - /Z\n"},
      {"@DIR /B/Q NOTES.TXT\r\n", "", "Invalid switch - /Q\n"},
      {"@MD /Z\r\n@RD /Z\r\n@CD /Z\r\n", "", "Invalid switch - /Z\nInvalid switch - /Z\nInvalid switch - /Z\n"},
      {"@CD Q:\\\r\n@DIR Q:\r\n@DIR Q:\\SUB\r\n", "",
       "Invalid drive specification\nInvalid drive specification\nInvalid drive specification\n"},
  };
  tmp.Write("c/notes.txt", "n");
  tmp.Make("c/sub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    bat("t.bat", c.lines);
    CmdRun r = runC("T");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // REM lines take their redirections: REM > X makes an empty file, and a
  // REM piped into a program gives it no input.
  bat("t.bat", "@REM > EMPTY.TXT\r\n@REM | wc -c\r\n");
  CmdRun r = runC("T");
  EXPECT_EQ(r.out, "0\n") << r.err;
  EXPECT_EQ(tmp.Read("c/empty.txt"), "");
}

// Commands inside commands (IF, LH, CALL, FOR) nest up to a limit, beyond
// which DOS's kind of message ends the line instead of the stack: 15,000
// of them on one batch line (about 120 KB) end with the message, and the
// interpreter needs no more memory for such a line than for a short one
// (it runs here in 64 MiB of address space, where taking memory with the
// square of the line's length does not fit). Nesting as deep as a script
// needs, and a long line of plain text, still run.
TEST_F(BatchTest, NestingIsLimitedAndLongLinesTakeLinearMemory) {
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own shadow memory needs far more
  memoryLimit = 64 << 20;
#endif
  const struct {
    const char* each;  // a command that runs the rest of the line
    int times;
    bool runs;  // the ECHO at the end runs
  } cases[] = {
      {"IF 1==1 ", 15000, false},          {"LH ", 15000, false},
      {"CALL ", 15000, false},             {"IF NOT EXIST NONE.TXT LH /S ", 15000, false},
      {"IF 1==1 ", 100, true},             {"IF NOT EXIST NONE.TXT CALL LH ", 40, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.each) + " x " + std::to_string(c.times));
    std::string line;
    for (int i = 0; i < c.times; ++i) line += c.each;
    bat("deep.bat", "@" + line + "ECHO deep\r\n@ECHO after\r\n");
    CmdRun r = runC("DEEP");
    EXPECT_LT(r.status, 128) << "the interpreter died";
    EXPECT_EQ(r.out, c.runs ? "deep\nafter\n" : "after\n");
    EXPECT_EQ(r.err, c.runs ? "" : "Commands nested too deeply\n");
  }
  const std::string text(100 * 1024, 'a');
  bat("long.bat", "@ECHO " + text + "\r\n");
  CmdRun r = runC("LONG");
  EXPECT_EQ(r.out, text + "\n");
}

}  // namespace
