// Tests of Enter on an entry: going up and into directories (listed from
// the top), and the open menu with its tools, run through a recording
// command interpreter so that the exact command lines can be checked.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/runner.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tests/shell/openentry_support.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"

namespace {

using opentest::CursorTo;
using opentest::RecordingComSpec;
using shelltest::RunUntilIdle;
using Commands = std::vector<std::string>;

// A root with enough files that a directory low in the list needs scrolling,
// the directories OLD.DIR, LONGNAME.EXT and SUB, and the files the menu
// tests open.
void makeTree(TempDir& root) {
  for (int i = 0; i < 30; ++i) root.Write("f" + std::to_string(i) + ".aaa", "");
  root.Make("old.dir");
  root.Make("longname.ext");
  root.Make("gone");
  root.Make("sub/inner");
  root.Write("sub/in.txt", "x");
  root.Write("letter.txt", "dear");
  root.Write("readme.doc", "doc");
  chmod(root.Write("game.exe", "#!/bin/sh\necho game\n").c_str(), 0755);
}

// Row n (1-based) of a screen text.
std::string lineOf(const std::string& screen, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = screen.find('\n', start) + 1;
  return screen.substr(start, screen.find('\n', start) - start);
}

// Row n of the screen with the free-space figure of rows 23 and 24 (columns
// 37-46) masked: the disk's own, which a tool that writes changes.
std::string steadyRow(const std::string& screen, int n) {
  std::string row = lineOf(screen, n);
  if ((n == 23 || n == 24) && row.size() >= 46) row.replace(36, 10, 10, '#');
  return row;
}

class OpenEntryTest : public KivoTest {
 protected:
  TempDir root;
  void SetUp() override {
    KivoTest::SetUp();
    makeTree(root);
    // The shipped tools as they run without the user's own choice.
    for (const char* var : {"VISUAL", "EDITOR", "PAGER"}) unsetenv(var);
  }
};

TEST_F(OpenEntryTest, DirectoriesAreEnteredAndListedFromTheTop) {
  struct Case {
    const char* startIn;  // host directory below the root
    const char* entry;    // the line the cursor is put on (UPDIR: the parent line)
    const char* source;   // the source directory afterwards
    const char* listed;   // an entry the new listing holds
  };
  const Case cases[] = {
      {"sub", "UPDIR", "C:\\", "OLD.DIR"},
      {"", "OLD.DIR", "C:\\OLD.DIR", "UPDIR"},
      {"", "LONGNAME.EXT", "C:\\LONGNAME.EXT", "UPDIR"},
      {"", "SUB", "C:\\SUB", "IN.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.startIn) + " / " + c.entry);
    StartHeadless();
    shelltest::StartIn(root, root.path + "/" + c.startIn);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(CursorTo(c.entry));
    PushKeys("Enter");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(SourceDir.Std(), c.source);
    EXPECT_EQ(CurrentDirectory().Std(), c.source);
    EXPECT_EQ(TopOffset, 0);
    EXPECT_EQ(CursorRow, 5);
    EXPECT_GT(shelltest::SlotOf(c.listed), 0);
  }
}

TEST_F(OpenEntryTest, ADirectoryThatCannotBeEnteredRelistsTheCurrentOne) {
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(CursorTo("GONE"));
  std::filesystem::remove(root.path + "/gone");
  PushKeys("Enter");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(SourceDir.Std(), "C:\\");
  EXPECT_EQ(TopOffset, 0);
  EXPECT_EQ(CursorRow, 5);
  EXPECT_EQ(shelltest::SlotOf("GONE"), 0);  // the listing was read again
}

TEST_F(OpenEntryTest, MenuRunsTheToolNamedInItsSlot) {
  struct Case {
    const char* entry;
    const char* keys;  // after Enter; Space answers the pause of EXECUTE
    Commands commands;
  };
  const std::vector<Case> cases = {
      {"LETTER.TXT", "Esc", {}},                                  // EXIT is pre-selected
      {"LETTER.TXT", "Enter", {}},
      {"LETTER.TXT", "Right Enter Esc", {"editor LETTER.TXT"}},   // TEXT is pre-selected
      {"LETTER.TXT", "Right Enter Left Enter", {"hexedit LETTER.TXT"}},  // a bare name in lower case
      {"LETTER.TXT", "Left Left Enter", {"pager LETTER.TXT"}},
      {"README.DOC", "Left Esc Space", {}},  // EXECUTE on a document: says why, waits for a key
      {"GAME.EXE", "Left Enter Space", {".\\GAME.EXE"}},  // named with its directory
      {"GAME.EXE", "E Enter", {}},                                // letters do not pick
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " + " + c.keys);
    StartHeadless();
    RecordingComSpec comspec;
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
    std::string before = ScreenText();
    ASSERT_TRUE(CursorTo(c.entry));
    PushKeys(std::string("Enter ") + c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(comspec.Commands(), c.commands);
    EXPECT_TRUE(ShowHeader);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_EQ(SourceDir.Std(), "C:\\");
    // The main screen is back: the list frame and the status rows.
    for (int row : {2, 3, 4, 21, 22, 23, 24})
      EXPECT_EQ(steadyRow(ScreenText(), row), steadyRow(before, row)) << "row " << row;
  }
}

TEST_F(OpenEntryTest, AToolNeverOpensAnotherFileThanTheOneListed) {
  // After the listing, letter.txt goes and Letter.txt comes: the name
  // LETTER.TXT now stands for another host file, which no tool may open.
  // A file written anew under the listed name is still that name's file.
  struct Case {
    const char* change;
    Commands commands;
  };
  for (const Case& c : {Case{"twin", {}}, Case{"rewritten", {"pager LETTER.TXT"}}}) {
    SCOPED_TRACE(c.change);
    StartHeadless();
    RecordingComSpec comspec;
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(CursorTo("LETTER.TXT"));
    std::filesystem::remove(root.path + "/letter.txt");
    root.Write(std::string(c.change) == "twin" ? "Letter.txt" : "letter.txt", "another");
    PushKeys("Enter Left Left Enter");
    ASSERT_TRUE(RunUntilIdle());
    if (c.commands.empty()) {
      EXPECT_NE(RowText(19).find("Error Opening Source File"), std::string::npos) << RowText(19);
      PushKeys("x");
      ASSERT_TRUE(RunUntilIdle());
    }
    EXPECT_EQ(comspec.Commands(), c.commands);
    std::filesystem::remove(root.path + "/Letter.txt");
    root.Write("letter.txt", "dear");
  }
}

TEST_F(OpenEntryTest, SelectedDirectoryOpensTheMenu) {
  RecordingComSpec comspec;
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(CursorTo("OLD.DIR"));
  int slot = CursorIndex();
  PushKeys("Space");  // selects it; the cursor moves on
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_EQ(FileList[slot].At(1), MarkSelected);
  ASSERT_TRUE(CursorTo("OLD.DIR"));
  PushKeys("Enter Left Left Enter");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(comspec.Commands(), Commands{"pager OLD.DIR"});
  EXPECT_EQ(SourceDir.Std(), "C:\\");
}

TEST_F(OpenEntryTest, ExecuteIgnoresWhatAnEarlierPromptLeftBehind) {
  RecordingComSpec comspec;
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  PushKeys("F5 Enter");  // an empty answer: the same directory again
  ASSERT_TRUE(RunUntilIdle());
  InputLine = "STALE TEXT";
  ASSERT_TRUE(CursorTo("GAME.EXE"));
  PushKeys("Enter Left Enter Space");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(comspec.Commands(), Commands{".\\GAME.EXE"});
}

// The real command interpreter, with host programs hexedit, editor and pager first on PATH
// that write their name and arguments to a log, and game.exe in the listed
// directory doing the same: the whole way from the menu to the program.
class OpenWithInterpreterTest : public OpenEntryTest {
 protected:
  TempDir bin;
  std::string log;
  std::string oldPath;
  void SetUp() override {
    OpenEntryTest::SetUp();
    log = bin.path + "/run.log";
    const std::string body = "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\") $*\" >> '" + log + "'\necho ran\n";
    for (const char* tool : {"hexedit", "editor", "pager"}) chmod(bin.Write(tool, body).c_str(), 0755);
    chmod(root.Write("game.exe", body).c_str(), 0755);
    const char* path = std::getenv("PATH");
    oldPath = path ? path : "";
    setenv("PATH", (bin.path + ":" + oldPath).c_str(), 1);
    setenv("COMSPEC", KIVOS_BIN_DIR "/command/kivocmd", 1);
    for (const char* var : userTools) unsetenv(var);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("COMSPEC");
    for (const char* var : userTools) unsetenv(var);
  }
  // The variables that name the user's own editor and pager.
  static constexpr const char* userTools[] = {"VISUAL", "EDITOR", "PAGER"};
  Commands runs() const { return opentest::LogLines(log); }
};

TEST_F(OpenWithInterpreterTest, ToolsAndProgramsReceiveWhatTheMenuNames) {
  struct Case {
    const char* entry;
    const char* keys;  // after Enter
    Commands runs;
  };
  const std::vector<Case> cases = {
      {"LETTER.TXT", "Right Enter Esc", {"editor letter.txt"}},  // EDIT, then Esc takes TEXT
      {"LETTER.TXT", "Right Enter Left Enter", {"hexedit letter.txt"}},
      {"LETTER.TXT", "Left Left Enter", {"pager letter.txt"}},
      {"LETTER.TXT", "Esc", {}},
      {"README.DOC", "Left Enter Space", {}},
      {"GAME.EXE", "Left Enter Space", {"game.exe "}},  // no arguments
      // A name that looks like an option reaches the tool as a path.
      {"-C", "Left Left Enter", {"pager ./-c"}},
      {"-C", "Right Enter Esc", {"editor ./-c"}},
      {"-C", "Right Enter Left Enter", {"hexedit ./-c"}},
  };
  root.Write("-c", "not an option");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " + " + c.keys);
    StartHeadless();
    std::filesystem::remove(log);
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(CursorTo(c.entry));
    std::string before = ScreenText();
    PushKeys(std::string("Enter ") + c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    // The main screen is back: the list frame, the status and prompt rows.
    for (int row : {2, 3, 4, 21, 22, 23, 24, 25})
      EXPECT_EQ(steadyRow(ScreenText(), row), steadyRow(before, row)) << "row " << row;
  }
}

TEST_F(OpenWithInterpreterTest, ExecuteRunsTheProgramInAPopUpWindowAndWaitsForAKey) {
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(CursorTo("GAME.EXE"));
  PushKeys("Enter Left Enter");
  ASSERT_TRUE(RunUntilIdle());  // waits in the pause after the program ended
  EXPECT_EQ(runs(), Commands{"game.exe "});
  // The window covers rows 2-25 in a single-line frame, the program's output
  // inside it, the executing caption on its top border, the pause on the bottom.
  EXPECT_EQ(CharAt(1, 2), 0xDA);
  EXPECT_EQ(CharAt(80, 25), 0xD9);
  EXPECT_NE(ScreenText().find("ran"), std::string::npos);
  EXPECT_NE(RowText(2).find("GAME.EXE"), std::string::npos) << RowText(2);
  EXPECT_NE(RowText(25).find("PAUSED  - Press a key"), std::string::npos) << RowText(25);
}

// After a tool ran the list is read again: the entry shows the size the tool
// left, and the cursor bar stays on it though the list scrolled to reach it.
TEST_F(OpenWithInterpreterTest, ListReadAgainWithTheCursorStillOnTheEntry) {
  chmod(bin.Write("editor", "#!/bin/sh\nprintf 'and more\\n' >> \"$1\"\n").c_str(), 0755);
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(CursorTo("LETTER.TXT"));
  int index = CursorIndex();
  int16_t row = CursorRow, top = TopOffset;
  ASSERT_EQ(EntrySizes[index], 4);
  PushKeys("Enter Right Enter Esc");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(root.Read("letter.txt"), "dearand more\n");
  EXPECT_EQ(EntryName(FileList[CursorIndex()], 3, 15).Std(), "LETTER.TXT");
  EXPECT_EQ(EntrySizes[CursorIndex()], 13) << "the listing was read again";
  EXPECT_EQ(CursorRow, row);
  EXPECT_EQ(TopOffset, top);
}


// A tool's program is looked up along PATH, as Linux programs are: a batch
// file of the shipped name HEXEDIT in the browsed directory never stands in
// for it.
TEST_F(OpenWithInterpreterTest, ABatchFileBesideTheFileNeverStandsInForATool) {
  root.Write("hexedit.bat", "@ECHO x > BATRAN.TXT\r\n");
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(CursorTo("LETTER.TXT"));
  PushKeys("Enter Right Enter Left Enter");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(runs(), Commands{"hexedit letter.txt"});
  EXPECT_FALSE(std::filesystem::exists(root.path + "/batran.txt"));
}

// The names of the selected entries, in list order.
std::vector<std::string> selectedNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= EntryCount; ++i)
    if (FileList[i].At(1) == MarkSelected) names.push_back(EntryName(FileList[i], 3, 15).Std());
  return names;
}

// "+ .TXT" selects the text files; whatever the menu then runs, every entry
// that is still the same file stays selected and the totals are those of
// the selected entries as they are now.
TEST_F(OpenWithInterpreterTest, SelectionAndTotalsSurviveOpeningAFile) {
  struct Case {
    const char* what;
    const char* tool;  // the tool written over bin/<tool>
    const char* body;  // its script after "#!/bin/sh"; $1 is the file
    const char* entry;  // the cursor's entry
    const char* keys;
    std::vector<std::string> selected;
    int64_t bytes;
  };
  const std::vector<Case> cases = {
      {"BROWSE, the pager quits", "pager", "cat \"$1\" > /dev/null", "LETTER.TXT", "Enter Left Left Enter",
       {"LETTER.TXT", "NOTES.TXT"}, 4 + 10},
      {"EDIT appends to the file", "editor", "printf 'and more\\n' >> \"$1\"", "LETTER.TXT", "Enter Right Enter Esc",
       {"LETTER.TXT", "NOTES.TXT"}, 13 + 10},
      {"EXECUTE", "pager", "", "GAME.EXE", "Enter Left Enter Space", {"LETTER.TXT", "NOTES.TXT"}, 4 + 10},
      {"the tool deletes a selected file", "pager", "rm notes.txt", "LETTER.TXT", "Enter Left Left Enter",
       {"LETTER.TXT"}, 4},
      // Saved as a new file renamed over the old one, as many editors save.
      {"the tool puts another file in its place", "pager", "printf 'new' > n.new && mv n.new notes.txt",
       "LETTER.TXT", "Enter Left Left Enter", {"LETTER.TXT"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartHeadless();
    for (const char* var : userTools) unsetenv(var);
    root.Write("letter.txt", "dear");
    root.Write("notes.txt", "0123456789");
    chmod(bin.Write(c.tool, std::string("#!/bin/sh\n") + c.body + "\n").c_str(), 0755);
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
    PushKeys("+ .TXT Enter");
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(selectedNames(), (std::vector<std::string>{"LETTER.TXT", "NOTES.TXT"}));
    ASSERT_EQ(SelectedCount, 2);
    ASSERT_EQ(SelectedBytes, 14);
    ASSERT_TRUE(CursorTo(c.entry));
    PushKeys(c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_EQ(selectedNames(), c.selected);
    EXPECT_EQ(SelectedCount, static_cast<int>(c.selected.size()));
    EXPECT_EQ(SelectedBytes, c.bytes);
    EXPECT_NE(RowText(22).find("Bytes: " + std::string(10 - std::to_string(c.bytes).size(), '_') +
                               std::to_string(c.bytes) + " In ____" + std::to_string(c.selected.size()) + " Files."),
              std::string::npos)
        << RowText(22);
  }
}

// The shipped EDITOR and PAGER run the user's own choice, options and all:
// $VISUAL before $EDITOR, then $PAGER; unset or blank, Debian's editor and
// pager. Each program records its name and every argument in brackets.
TEST_F(OpenWithInterpreterTest, EditorAndPagerFollowTheEnvironment) {
  const std::string body =
      "#!/bin/sh\nout=\"$(basename \"$0\")\"\nfor a in \"$@\"; do out=\"$out [$a]\"; done\n"
      "printf '%s\\n' \"$out\" >> '" + log + "'\n";
  for (const char* tool : {"editor", "pager", "myvisual", "myeditor", "mypager"})
    chmod(bin.Write(tool, body).c_str(), 0755);
  struct Case {
    std::vector<std::pair<const char*, std::string>> env;
    const char* keys;  // after Enter on LETTER.TXT
    Commands runs;
  };
  const std::vector<Case> cases = {
      {{}, "Right Enter Esc", {"editor [letter.txt]"}},
      {{}, "Left Left Enter", {"pager [letter.txt]"}},
      {{{"EDITOR", "myeditor"}}, "Right Enter Esc", {"myeditor [letter.txt]"}},
      {{{"EDITOR", "myeditor -n"}, {"VISUAL", "myvisual --wait 'two words'"}}, "Right Enter Esc",
       {"myvisual [--wait] [two words] [letter.txt]"}},
      {{{"VISUAL", "  "}, {"EDITOR", bin.path + "/myeditor \"+set ro\""}}, "Right Enter Esc",
       {"myeditor [+set ro] [letter.txt]"}},
      {{{"PAGER", "mypager -s"}, {"EDITOR", "myeditor"}}, "Left Left Enter", {"mypager [-s] [letter.txt]"}},
      {{{"PAGER", "mypager"}}, "Right Enter Esc", {"editor [letter.txt]"}},  // PAGER is not the editor
      {{{"EDITOR", "myeditor"}}, "Right Enter Left Enter", {}},               // nor the binary editor's
  };
  chmod(bin.Write("hexedit", "#!/bin/sh\n").c_str(), 0755);
  for (const Case& c : cases) {
    std::string trace = c.keys;
    for (const auto& [var, value] : c.env) trace += std::string(" ") + var + "=" + value;
    SCOPED_TRACE(trace);
    StartHeadless();
    std::filesystem::remove(log);
    for (const char* var : userTools) unsetenv(var);
    for (const auto& [var, value] : c.env) setenv(var, value.c_str(), 1);
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(CursorTo("LETTER.TXT"));
    PushKeys(std::string("Enter ") + c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
  }
}

// A value that cannot be split into words runs nothing: the window says why
// and waits for a key, as for a tool that is not found.
TEST_F(OpenWithInterpreterTest, AnEditorValueThatCannotBeSplitSaysWhy) {
  setenv("EDITOR", "myeditor 'unclosed", 1);
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(CursorTo("LETTER.TXT"));
  PushKeys("Enter Right Enter Esc");
  ASSERT_TRUE(RunUntilIdle());  // waits in the pause
  EXPECT_NE(ScreenText().find("Cannot start the tool EDITOR: a single quote is not closed"), std::string::npos)
      << ScreenText();
  EXPECT_NE(RowText(25).find("PAUSED  - Press a key"), std::string::npos) << RowText(25);
  EXPECT_EQ(runs(), Commands{});
  PushKeys("Space");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(RowText(25).find("PAUSED"), std::string::npos);
}

// EXECUTE runs any program the system can start, and for a file it cannot
// start shows why in the pop-up window and waits for a key.
TEST_F(OpenWithInterpreterTest, ExecuteSaysWhyAFileCannotRun) {
  struct Case {
    const char* entry;
    const char* content;
    mode_t mode;
    const char* shown;  // on the screen in the pause
    Commands runs;
  };
  const std::string recorder = "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\") ran\" >> '" + log + "'\necho ran\n";
  const std::vector<Case> cases = {
      {"NOTES.SH", "echo hi\n", 0644, "Cannot execute NOTES.SH: it is not a program (it has no execute permission)",
       {}},
      {"RUN.PY", "#!/nonexistent/python9\nprint(1)\n", 0755,
       "Cannot execute RUN.PY: its interpreter /nonexistent/python9 is not there", {}},
      {"JUNK.BIN", "\x01\x02\x03 not a program", 0755, "Exec format error", {}},
      {"SETUP.SH", recorder.c_str(), 0755, "ran", {"setup.sh ran"}},  // an executable script runs
      {"OLD.DIR", nullptr, 0, "Cannot execute OLD.DIR: it is a directory", {}},  // selected, it opens the menu
      {"FIFO.P", nullptr, 0, "Cannot execute FIFO.P: it is no regular file (a FIFO, a socket or a device)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    StartHeadless();
    std::filesystem::remove(log);
    std::string name = c.entry;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name == "fifo.p")
      ASSERT_EQ(mkfifo((root.path + "/" + name).c_str(), 0755), 0);
    else if (c.content)
      chmod(root.Write(name, c.content).c_str(), c.mode);
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(CursorTo(c.entry));
    // A directory opens the menu only when it is selected.
    PushKeys(c.content ? "Enter Left Enter" : "Space Up Enter Left Enter");
    ASSERT_TRUE(RunUntilIdle());  // waits in the pause
    EXPECT_NE(ScreenText().find(c.shown), std::string::npos) << ScreenText();
    EXPECT_NE(RowText(25).find("PAUSED  - Press a key"), std::string::npos) << RowText(25);
    EXPECT_NE(RowText(2).find("[ Executing .\\" + std::string(c.entry) + " ]"), std::string::npos) << RowText(2);
    EXPECT_EQ(runs(), c.runs);
    PushKeys("Space");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    if (name != "old.dir") std::filesystem::remove(root.path + "/" + name);
  }
}

}  // namespace
