// Tests of the DOS 6 tools built into kivocmd: FIND, SORT and MORE as text
// filters, CHOICE with IF ERRORLEVEL, ATTRIB, LABEL, MEM, COPY NUL and the
// text joins of COPY, and which of a tool and its host namesake runs. Each
// table gives command lines with what they write, their exit status (the
// ERRORLEVEL they leave) and what they leave on disk.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "tests/command/kivocmd_fixture.h"

namespace {

using namespace kivocmdtest;

// One command line: the keys it gets, its exit status, its exact standard
// output (unless null) and a text its standard error must hold.
struct ToolCase {
  const char* line;
  const char* input;
  int status;
  const char* out;
  const char* err;
};

class ToolsTest : public KivocmdTest {
 protected:
  void SetUp() override {
    KivocmdTest::SetUp();
    tmp.Write("c/a.txt", "Hello world\nfoo bar\nHELLO again\nlast hello");
    tmp.Write("c/b.txt", "nothing here\nhello b\n");
    // Text after a Ctrl-Z is no part of a DOS text file.
    tmp.Write("c/z.txt", "one\ntwo\n\x1atwo after the end\n");
    tmp.Write("c/q.txt", "say \"hi\" now\nsay hi\n");
    tmp.Write("c/s.txt", "banana\nApple\ncherry\napple\nBanana\n");
    tmp.Write("c/crlf.txt", "b line\r\na line\r\n");
  }

  // The lines run as a batch file (where the DOS tools always run), with
  // echo off.
  CmdRun batch(const std::string& lines, const std::string& input = "") {
    std::string text = "@ECHO OFF\r\n";
    for (const std::string& l : linesOf(lines)) text += l + "\r\n";
    tmp.Write("c/t.bat", text);
    return run({"/C", "T.BAT"}, {}, input);
  }

  void check(const std::vector<ToolCase>& cases, bool inBatch) {
    for (const ToolCase& c : cases) {
      SCOPED_TRACE(c.line);
      CmdRun r = inBatch ? batch(c.line, c.input) : run({"/C", c.line}, {}, c.input);
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      if (c.out) {
        EXPECT_EQ(r.out, c.out);
      }
      if (*c.err)
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      else
        EXPECT_EQ(r.err, "");
    }
  }
};

TEST_F(ToolsTest, Find) {
  tmp.Write("c/uni/u.txt", "un été\nÉTÉ\nete\n÷ ×\n× alone\n");
  check({
      {"FIND \"hello\" A.TXT", "", 0, "\n---------- A.TXT\nlast hello\n", ""},
      {"FIND /I \"hello\" A.TXT", "", 0, "\n---------- A.TXT\nHello world\nHELLO again\nlast hello\n", ""},
      {"find /i \"HELLO\" a.txt", "", 0, "\n---------- A.TXT\nHello world\nHELLO again\nlast hello\n", ""},
      // /I folds the accented letters of code page 437 too, not the rest.
      {"FIND /I \"ÉTÉ\" UNI\\U.TXT", "", 0, "\n---------- UNI\\U.TXT\nun été\nÉTÉ\n", ""},
      {"FIND /I \"÷\" UNI\\U.TXT", "", 0, "\n---------- UNI\\U.TXT\n÷ ×\n", ""},
      {"FIND /C /I \"hello\" A.TXT", "", 0, "\n---------- A.TXT: 3\n", ""},
      {"FIND /V /N \"hello\" A.TXT", "", 0, "\n---------- A.TXT\n[1]Hello world\n[2]foo bar\n[3]HELLO again\n", ""},
      {"FIND /N \"o\" B.TXT", "", 0, "\n---------- B.TXT\n[1]nothing here\n[2]hello b\n", ""},
      {"FIND \"hello\" /C A.TXT B.TXT", "", 0, "\n---------- A.TXT: 1\n\n---------- B.TXT: 1\n", ""},
      {"FIND \"hello\" ?.TXT", "", 0, nullptr, ""},
      // The classic line count: every line lacks the empty string.
      {"FIND /V /C \"\" A.TXT", "", 0, "\n---------- A.TXT: 4\n", ""},
      {"FIND \"\" A.TXT", "", 1, "\n---------- A.TXT\n", ""},
      {"FIND \"zzz\" A.TXT", "", 1, "\n---------- A.TXT\n", ""},
      {"FIND \"two\" Z.TXT", "", 0, "\n---------- Z.TXT\ntwo\n", ""},
      // "" inside the string is one double quote.
      {"FIND \"\"\"hi\"\"\" Q.TXT", "", 0, "\n---------- Q.TXT\nsay \"hi\" now\n", ""},
      {"FIND \"line\" CRLF.TXT", "", 0, "\n---------- CRLF.TXT\nb line\r\na line\r\n", ""},
      // Standard input: no header, and /C shows the count alone.
      {"FIND \"ell\"", "hello\nwell\nnone\n", 0, "hello\nwell\n", ""},
      {"FIND /C \"ell\"", "hello\nwell\nnone\n", 0, "2\n", ""},
      {"TYPE A.TXT | FIND /C \"o\"", "", 0, "3\n", ""},
      // Errors: exit status 2.
      {"FIND \"x\" NONE.TXT", "", 2, "", "File not found - NONE.TXT"},
      {"FIND \"hello\" A.TXT NONE.TXT", "", 2, "\n---------- A.TXT\nlast hello\n", "File not found - NONE.TXT"},
      {"FIND hello A.TXT", "", 2, "", "Parameter format not correct"},
      {"FIND /C", "", 2, "", "Required parameter missing"},
      {"FIND /Z \"x\" A.TXT", "", 2, "", "Invalid switch - /Z"},
      {"FIND \"x\" A.TXT /Q", "", 2, "", "Invalid switch - /Q"},
  }, true);
  // A pattern takes the files a listing shows: a FIFO beside them is
  // neither opened nor an error.
  tmp.Write("c/sub/in.txt", "x marks\n");
  mkfifo((drive + "/sub/pipe").c_str(), 0644);
  check({{"FIND \"x\" SUB\\*.*", "", 0, "\n---------- SUB\\IN.TXT\nx marks\n", ""}}, true);
}

// Text far larger than one block, read from a file and through a pipe (also
// one written in small pieces, so that a line comes in many reads): no line
// is lost, doubled or cut where one block or read ends and the next begins,
// and a line longer than a block is one line.
TEST_F(ToolsTest, FindOverManyBlocks) {
  std::string rows;
  char row[16];
  for (int i = 0; i < 300000; ++i) {
    std::snprintf(row, sizeof row, "row %06d\n", i);
    rows += row;
  }
  std::string longLine = std::string(3 << 20, 'y') + "needle\n";
  tmp.Write("c/rows.txt", rows + longLine + "row end\n");
  script("dribble", "exec dd if=rows.txt bs=4096 status=none\n");
  const std::string found = "[300001]" + longLine;
  check({
      {"dribble | FIND /C \"row\"", "", 0, "300001\n", ""},
      {"dribble | FIND /N \"needle\"", "", 0, found.c_str(), ""},
      {"dribble | FIND /N \"row end\"", "", 0, "[300002]row end\n", ""},
      {"FIND /C \"row\" ROWS.TXT", "", 0, "\n---------- ROWS.TXT: 300001\n", ""},
      {"TYPE ROWS.TXT | FIND /C \"row\"", "", 0, "300001\n", ""},
      {"FIND /N \"row 299999\" ROWS.TXT", "", 0, "\n---------- ROWS.TXT\n[300000]row 299999\n", ""},
      {"FIND /N \"row end\" ROWS.TXT", "", 0, "\n---------- ROWS.TXT\n[300002]row end\n", ""},
      {"FIND /C \"needle\" ROWS.TXT", "", 0, "\n---------- ROWS.TXT: 1\n", ""},
      {"FIND /V /C \"row\" ROWS.TXT", "", 0, "\n---------- ROWS.TXT: 1\n", ""},
  }, true);
  // Every line that holds the string, each once: those of 7 at the end.
  CmdRun r = batch("FIND \"7 \" ROWS.TXT");
  EXPECT_EQ(r.status, 1);
  r = batch("FIND \"7\" ROWS.TXT");
  size_t expected = 0;
  for (const std::string& l : linesOf(rows))
    if (l.find('7') != std::string::npos) ++expected;
  EXPECT_EQ(linesOf(r.out).size(), expected + 2);  // the blank line and the header
}

TEST_F(ToolsTest, Sort) {
  check({
      // Upper and lower case sort together; equal lines keep their order.
      {"SORT S.TXT", "", 0, "Apple\napple\nbanana\nBanana\ncherry\n", ""},
      {"SORT < S.TXT", "", 0, "Apple\napple\nbanana\nBanana\ncherry\n", ""},
      {"SORT /R S.TXT", "", 0, "cherry\nbanana\nBanana\nApple\napple\n", ""},
      {"SORT /+2 < S.TXT", "", 0, "banana\nBanana\ncherry\nApple\napple\n", ""},
      {"TYPE S.TXT | SORT /R /+3", "", 0, "Apple\napple\nbanana\nBanana\ncherry\n", ""},
      // A line shorter than the column sorts first.
      {"SORT /+4", "abcd\nab\nabca\n", 0, "ab\nabca\nabcd\n", ""},
      // Only letters fold, to upper case: "[" and "{" come after them.
      {"SORT", "{a\n[b\nzz\n", 0, "zz\n[b\n{a\n", ""},
      {"SORT < Z.TXT", "", 0, "one\ntwo\n", ""},
      {"SORT CRLF.TXT", "", 0, "a line\r\nb line\r\n", ""},
      {"SORT", "", 0, "", ""},
      {"SORT /X S.TXT", "", 1, "", "Invalid switch - /X"},
      {"SORT /+0 S.TXT", "", 1, "", "Invalid switch - /+0"},
      {"SORT NONE.TXT", "", 1, "", "File not found - NONE.TXT"},
      {"SORT S.TXT A.TXT", "", 1, "", "Too many parameters - A.TXT"},
  }, true);
}

// Lines that share their first eight characters (and more) are told apart
// by the rest, without regard to case, and by length; the order is the
// one a plain stable sort on upper-cased lines gives.
TEST_F(ToolsTest, SortBeyondTheFirstCharacters) {
  std::vector<std::string> lines;
  uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    std::string l = "commonprefix";
    seed = seed * 1103515245u + 12345u;
    size_t n = (seed >> 16) % 6;
    for (size_t k = 0; k < n; ++k) {
      seed = seed * 1103515245u + 12345u;
      l.push_back("aAbB_z"[(seed >> 16) % 6]);
    }
    lines.push_back(l);
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  tmp.Write("c/p.txt", text);
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::string> want = lines;
  std::stable_sort(want.begin(), want.end(), [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
  std::string expected;
  for (const std::string& l : want) expected += l + "\n";
  EXPECT_EQ(batch("SORT P.TXT").out, expected);
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) { return upper(a) > upper(b); });
  expected.clear();
  for (const std::string& l : lines) expected += l + "\n";
  EXPECT_EQ(batch("SORT /R P.TXT").out, expected);
}

// MORE into a file or a pipe copies its text: no page prompt, no key read.
TEST_F(ToolsTest, MoreCopiesIntoAFile) {
  check({
      {"MORE < A.TXT", "", 0, "Hello world\nfoo bar\nHELLO again\nlast hello\n", ""},
      {"TYPE B.TXT | MORE", "", 0, "nothing here\nhello b\n", ""},
      {"MORE B.TXT", "", 0, "nothing here\nhello b\n", ""},
      {"MORE < Z.TXT", "", 0, "one\ntwo\n", ""},
      {"MORE /X", "", 1, "", "Invalid switch - /X"},
  }, true);
}

// The pipes of DOS batch files: a count of the lines that hold a text, and
// a version check through FIND's exit status alone.
TEST_F(ToolsTest, FindInPipes) {
  check({
      {"DIR /B | FIND /C \"TXT\"", "", 0, "6\n", ""},
      {"DIR /B | FIND /C \"NOPE\"", "", 1, "0\n", ""},
      {"VER | FIND \"6.22\" > NUL", "", 0, "", ""},
      {"VER | FIND \"9.99\" > NUL", "", 1, "", ""},
  }, false);
  CmdRun r = batch("VER | FIND \"6.22\" > NUL\nIF ERRORLEVEL 1 ECHO old\nIF NOT ERRORLEVEL 1 ECHO new\n"
                   "VER | FIND \"9.99\" > NUL\nIF ERRORLEVEL 1 ECHO not 9.99\n"
                   "FIND \"zzz\" A.TXT > NUL\nIF ERRORLEVEL 2 ECHO error\nIF ERRORLEVEL 1 ECHO none\n");
  EXPECT_EQ(r.out, "new\nnot 9.99\nnone\n");
}

TEST_F(ToolsTest, Choice) {
  check({
      {"CHOICE /C:ABC Pick one", "b", 2, "Pick one [A,B,C]?B\n", ""},
      {"CHOICE", "y", 1, "[Y,N]?Y\n", ""},
      {"choice /c:ync", "c", 3, "[Y,N,C]?C\n", ""},
      {"CHOICE /N /C:12 Go", "2", 2, "Go2\n", ""},
      {"CHOICE \"Go on\"", "n", 2, "Go on [Y,N]?N\n", ""},
      // Other keys ring the bell and are not taken.
      {"CHOICE /C:YN", "x\nn", 2, "[Y,N]?\a\aN\n", ""},
      // /S tells upper from lower case.
      {"CHOICE /S /C:aA", "A", 2, "[a,A]?A\n", ""},
      {"CHOICE /S /C:aA", "Ba", 1, "[a,A]?\aa\n", ""},
      // No key at all: the time out's key, or none (0) without one.
      {"CHOICE /C:YN /T:N,05", "", 2, "[Y,N]?N\n", ""},
      {"CHOICE /C:YN /T:y,00", "", 1, "[Y,N]?Y\n", ""},
      {"CHOICE", "", 0, "[Y,N]?\n", ""},
      {"CHOICE", "\x03y", 0, "[Y,N]?\n", ""},
      // Errors: 255.
      {"CHOICE /T:Q,05", "", 255, "", "Timeout default not in specified (or default) choices."},
      {"CHOICE /T:N", "", 255, "", "Incorrect timeout syntax"},
      {"CHOICE /T:N,123", "", 255, "", "Incorrect timeout syntax"},
      {"CHOICE /C", "", 255, "", "Invalid choice switch syntax"},
      {"CHOICE /Z", "", 255, "", "Invalid switch - /Z"},
  }, false);
}

// A menu on CHOICE and an IF ERRORLEVEL ladder, driven by piped keys.
TEST_F(ToolsTest, ChoiceMenu) {
  const char* menu =
      ":MENU\nECHO 1 copy 2 type 3 quit\nCHOICE /C:123 /N Choose:\n"
      "IF ERRORLEVEL 3 GOTO END\nIF ERRORLEVEL 2 GOTO TYPE\nIF ERRORLEVEL 1 GOTO COPY\nECHO no choice\nGOTO END\n"
      ":COPY\nECHO copying\nGOTO MENU\n:TYPE\nTYPE B.TXT\nGOTO MENU\n:END\nECHO bye\n";
  const struct {
    const char* keys;
    const char* out;
  } cases[] = {
      {"3", "1 copy 2 type 3 quit\nChoose:3\nbye\n"},
      {"12x3",
       "1 copy 2 type 3 quit\nChoose:1\ncopying\n1 copy 2 type 3 quit\nChoose:2\nnothing here\nhello b\n"
       "1 copy 2 type 3 quit\nChoose:\a3\nbye\n"},
      {"1", "1 copy 2 type 3 quit\nChoose:1\ncopying\n1 copy 2 type 3 quit\nChoose:\nno choice\nbye\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    CmdRun r = batch(menu, c.keys);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// ATTRIB's listing, sorted (the search gives the directory's own order).
static std::vector<std::string> sortedLines(const std::string& out) {
  std::vector<std::string> l = linesOf(out);
  std::sort(l.begin(), l.end());
  return l;
}

TEST_F(ToolsTest, AttribShows) {
  std::string ro = tmp.Write("c/r.txt", "read only\n");
  chmod(ro.c_str(), 0444);
  tmp.Write("c/.hidden", "dot file\n");
  tmp.Write("c/sub/s.txt", "in sub\n");
  mkfifo((drive + "/sub/pipe").c_str(), 0644);
  // A link back up: /S goes through each directory once.
  symlink("..", (drive + "/sub/up").c_str());
  CmdRun r = runC("ATTRIB *.TXT");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sortedLines(r.out),
            (std::vector<std::string>{"A          C:\\A.TXT", "A          C:\\B.TXT", "A          C:\\CRLF.TXT",
                                      "A          C:\\Q.TXT", "A          C:\\S.TXT", "A          C:\\Z.TXT",
                                      "A    R     C:\\R.TXT"}));
  r = runC("ATTRIB SUB");
  EXPECT_EQ(r.out, "           C:\\SUB\n");
  r = runC("ATTRIB SUB\\*.*");
  EXPECT_EQ(sortedLines(r.out), (std::vector<std::string>{"   S       C:\\SUB\\PIPE", "A          C:\\SUB\\S.TXT"}));
  r = runC("ATTRIB /S S.TXT");
  EXPECT_EQ(sortedLines(r.out), (std::vector<std::string>{"A          C:\\S.TXT", "A          C:\\SUB\\S.TXT"}));
  r = runC("ATTRIB /S");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(linesOf(r.out).size(), 10u) << r.out;  // 8 files in C:\, 2 in SUB, none twice
  EXPECT_NE(r.out.find("A   H      C:\\"), std::string::npos) << r.out;
}

TEST_F(ToolsTest, AttribChanges) {
  std::string ro = tmp.Write("c/r.txt", "read only\n");
  chmod(ro.c_str(), 0444);
  tmp.Write("c/.hidden", "dot file\n");
  auto writable = [&](const char* name) {
    struct stat st {};
    stat((drive + "/" + name).c_str(), &st);
    return (st.st_mode & 0222) != 0;
  };
  check({
      {"ATTRIB +R A.TXT", "", 0, "", ""},
      {"ATTRIB A.TXT", "", 0, "A    R     C:\\A.TXT\n", ""},
      {"ATTRIB -R A.TXT", "", 0, "", ""},
      {"ATTRIB -r r.txt", "", 0, "", ""},
      {"ATTRIB +R +A B.TXT", "", 0, "", ""},
      {"ATTRIB -R+A B.TXT", "", 0, "", ""},
      // What the host cannot hold: a hidden name without its dot in front,
      // a regular file that is no archive.
      {"ATTRIB +H A.TXT", "", 1, "", "Access denied - C:\\A.TXT"},
      {"ATTRIB -A A.TXT", "", 1, "", "Access denied - C:\\A.TXT"},
      {"ATTRIB NONE.TXT", "", 1, "", "File not found - NONE.TXT"},
      {"ATTRIB +Q A.TXT", "", 1, "", "Parameter format not correct - +Q"},
      {"ATTRIB /X", "", 1, "", "Invalid switch - /X"},
      {"ATTRIB A.TXT B.TXT", "", 1, "", "Too many parameters - B.TXT"},
  }, false);
  EXPECT_TRUE(writable("a.txt"));
  EXPECT_TRUE(writable("r.txt"));
  EXPECT_TRUE(writable("b.txt"));
  EXPECT_TRUE(writable(".hidden"));
  // A hidden file is changed only by a command that names hidden too.
  CmdRun r = runC("ATTRIB +R *.*");
  EXPECT_NE(r.out.find("Not resetting hidden file C:\\"), std::string::npos) << r.out;
  EXPECT_FALSE(writable("a.txt"));
  EXPECT_TRUE(writable(".hidden"));
  r = runC("ATTRIB +R +H *.*");
  EXPECT_TRUE(!writable(".hidden"));
  EXPECT_EQ(r.status, 1);  // the other files cannot be hidden
  // ATTRIB's status is the ERRORLEVEL.
  EXPECT_EQ(batch("ATTRIB +H B.TXT\nIF ERRORLEVEL 1 ECHO failed\nATTRIB B.TXT > NUL\nIF NOT ERRORLEVEL 1 ECHO fine\n").out,
            "failed\nfine\n");
}

TEST_F(ToolsTest, Label) {
  const std::string shown = " Volume in drive C has no label\n Volume Serial Number is ";
  const std::string ask = "Volume label (11 characters, ENTER for none)? ";
  CmdRun r = run({"/C", "LABEL"}, {}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.size(), shown.size() + 10 + ask.size()) << r.out;
  EXPECT_EQ(r.out.substr(0, shown.size()), shown);
  EXPECT_TRUE(std::regex_match(r.out.substr(shown.size(), 10), std::regex("[0-9A-F]{4}-[0-9A-F]{4}\n"))) << r.out;
  EXPECT_EQ(r.out.substr(shown.size() + 10), ask);
  EXPECT_EQ(run({"/C", "LABEL"}, {}, "\n").out, r.out) << "the serial number stays";
  check({
      {"LABEL", "WORK\n", 1, nullptr, "Access denied"},
      {"LABEL C:WORK", "", 1, "", "Access denied"},
      {"LABEL", "A*B\nTHIS IS TOO LONG\n\n", 0, nullptr, "Invalid characters in volume label"},
      {"LABEL Q:", "", 1, "", "Invalid drive specification"},
      {"LABEL /X", "", 1, "", "Invalid switch - /X"},
  }, false);
  r = run({"/C", "LABEL"}, {}, "A*B\n\n");
  EXPECT_EQ(r.out.find(ask), r.out.rfind(ask) - ask.size()) << "asked again:\n" << r.out;
}

// MEM's summary: every row's total is its used and free parts, extended
// memory is held at what XMS can address, and the rows add up.
TEST_F(ToolsTest, Mem) {
  CmdRun r = runC("MEM");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = linesOf(r.out);
  ASSERT_GE(lines.size(), 15u) << r.out;
  auto figures = [](const std::string& line) {
    std::vector<uint64_t> n;
    std::string digits;
    for (char c : line + " ") {
      if (std::isdigit(static_cast<unsigned char>(c))) {
        digits.push_back(c);
      } else if (c != ',' && !digits.empty()) {
        n.push_back(std::stoull(digits));
        digits.clear();
      }
    }
    return n;
  };
  std::map<std::string, std::vector<uint64_t>> rows;
  for (const std::string& l : lines)
    for (const char* name : {"Conventional", "Upper", "Reserved", "Extended (XMS)", "Total memory", "Total under 1 MB"})
      if (l.compare(0, std::strlen(name), name) == 0) rows[name] = figures(l.substr(std::strlen(name)));
  ASSERT_EQ(rows.size(), 6u) << r.out;
  for (const auto& [name, n] : rows) {
    ASSERT_EQ(n.size(), 3u) << name;
    EXPECT_EQ(n[0], n[1] + n[2]) << name;
  }
  EXPECT_EQ(rows["Conventional"][0], 640u);
  EXPECT_LE(rows["Extended (XMS)"][0], 4u * 1024 * 1024 - 1024);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(rows["Total memory"][k], rows["Conventional"][k] + rows["Upper"][k] + rows["Reserved"][k] +
                                           rows["Extended (XMS)"][k]);
  EXPECT_NE(r.out.find("Largest executable program size       600K (614,400 bytes)\n"), std::string::npos) << r.out;
  check({{"MEM /C", "", 1, "", "Invalid switch - /C"}}, false);
}

// COPY NUL makes an empty file; joins are text by default, each source
// taken up to its Ctrl-Z and the result ended with one; /A and /B change
// that for the names they follow or come before.
TEST_F(ToolsTest, CopyNulAndTextJoins) {
  const struct {
    const char* line;
    const char* input;
    int status;
    std::vector<std::pair<std::string, std::string>> files;  // "-": none
  } cases[] = {
      {"COPY NUL EMPTY.TXT", "", 0, {{"empty.txt", ""}}},
      {"COPY NUL B.TXT /Y", "", 0, {{"b.txt", ""}}},
      {"COPY NUL B.TXT", "n", 1, {{"b.txt", "nothing here\nhello b\n"}}},
      {"COPY NUL B.TXT", "y", 0, {{"b.txt", ""}}},
      {"COPY Z.TXT+B.TXT J.TXT", "", 0, {{"j.txt", "one\ntwo\nnothing here\nhello b\n\x1a"}}},
      {"COPY /B Z.TXT+B.TXT J.TXT", "", 0, {{"j.txt", "one\ntwo\n\x1atwo after the end\nnothing here\nhello b\n"}}},
      {"COPY Z.TXT/B+B.TXT J.TXT", "", 0, {{"j.txt", "one\ntwo\n\x1atwo after the end\nnothing here\nhello b\n"}}},
      {"COPY Z.TXT+B.TXT J.TXT /B", "", 0, {{"j.txt", "one\ntwo\nnothing here\nhello b\n"}}},
      // Onto the first source: it keeps its text up to its Ctrl-Z.
      {"COPY Z.TXT+B.TXT", "", 0, {{"z.txt", "one\ntwo\nnothing here\nhello b\n\x1a"}}},
      // A single copy is binary unless /A says otherwise.
      {"COPY Z.TXT C.TXT", "", 0, {{"c.txt", "one\ntwo\n\x1atwo after the end\n"}}},
      {"COPY /A Z.TXT C.TXT", "", 0, {{"c.txt", "one\ntwo\n\x1a"}}},
      {"COPY Z.TXT /A C.TXT /B", "", 0, {{"c.txt", "one\ntwo\n"}}},
      {"COPY B.TXT C.TXT /A", "", 0, {{"c.txt", "nothing here\nhello b\n\x1a"}}},
      {"COPY /V /A Z.TXT C.TXT /B", "", 0, {{"c.txt", "one\ntwo\n"}}},
      {"COPY A.TXT C.TXT /Z", "", 1, {{"c.txt", "-"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::remove((drive + "/j.txt").c_str());
    std::remove((drive + "/c.txt").c_str());
    tmp.Write("c/b.txt", "nothing here\nhello b\n");
    tmp.Write("c/z.txt", "one\ntwo\n\x1atwo after the end\n");
    CmdRun r = run({"/C", c.line}, {}, c.input);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const auto& [file, content] : c.files) {
      if (content == "-")
        EXPECT_FALSE(tmp.Exists("c/" + file)) << file;
      else
        EXPECT_EQ(tmp.Exists("c/" + file) ? tmp.Read("c/" + file) : "(missing)", content) << file;
    }
  }
  EXPECT_NE(runC("COPY A.TXT C.TXT /Z").err.find("Invalid switch - /Z"), std::string::npos);
}

// Typed the host's way at the prompt, find, sort and more are the host
// programs; in a batch file, or with a quoted string or DOS switches, the
// DOS tools.
TEST_F(ToolsTest, HostNamesakes) {
  const struct {
    const char* line;
    bool inBatch;
    int status;
    const char* out;
    const char* err;  // standard error must hold it; with no out, standard output
  } cases[] = {
      {"find . -name s.txt", false, 0, "./s.txt\n", ""},
      {"sort -r s.txt", false, 0, "cherry\nbanana\napple\nBanana\nApple\n", ""},
      // The host's more names the file it shows when its output is no
      // terminal; DOS's MORE never does.
      {"more s.txt", false, 0, nullptr, "::::::::::::::\ns.txt\n"},
      {"sort s.txt", true, 0, "Apple\napple\nbanana\nBanana\ncherry\n", ""},
      {"find . -name s.txt", true, 2, "", "Parameter format not correct"},
      {"find \"cherry\" s.txt", false, 0, "\n---------- S.TXT\ncherry\n", ""},
      {"sort /r s.txt", false, 0, "cherry\nbanana\nBanana\nApple\napple\n", ""},
      // Named with .EXE, where no such program file is, the DOS tool.
      {"SORT.EXE /R S.TXT", true, 0, "cherry\nbanana\nBanana\nApple\napple\n", ""},
      {"FIND.EXE \"cherry\" S.TXT", true, 0, "\n---------- S.TXT\ncherry\n", ""},
      {"CHOICE.COM /T:N,00", true, 2, "[Y,N]?N\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CmdRun r = c.inBatch ? batch(c.line) : run({"/C", c.line}, {"LC_ALL=C"});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.out)
      EXPECT_EQ(r.out, c.out);
    else
      EXPECT_NE(r.out.find(c.err), std::string::npos) << r.out;
    if (*c.err && c.out) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  // A program file of that name, here along PATH, runs in its place.
  script("find.exe", "echo own find \"$@\"\n");
  EXPECT_EQ(batch("FIND.EXE \"x\" S.TXT").out, "own find x s.txt\n");  // the file as its host path
  std::remove((bin + "/find.exe").c_str());
  // The host's find gets its words as typed, a pattern in double or single
  // quotes unexpanded (single quotes group as a shell's do).
  const std::vector<std::string> txt{"./a.txt", "./b.txt", "./crlf.txt", "./q.txt", "./s.txt", "./z.txt"};
  for (const char* line : {"find . -name \"*.txt\"", "find . -name '*.txt'"}) {
    SCOPED_TRACE(line);
    CmdRun r = runC(line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sortedLines(r.out), txt);
  }
}

}  // namespace
