// Tests of the directory and disk commands through the key loop: F4 make
// directory, F5 and F6 change source and destination, Right rename in place
// (with the attribute dance and a rename that never replaces), F7 format
// with its questions and the DOS version test.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fileops/errorbox.h"
#include "platform/dos/dos.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tests/shell/openentry_support.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"

namespace {

using opentest::CursorTo;
using opentest::RecordingComSpec;
using shelltest::RunUntilIdle;
using shelltest::SlotOf;
using Commands = std::vector<std::string>;

class DirCommandsTest : public KivoTest {
 protected:
  TempDir root;
  void SetUp() override {
    KivoTest::SetUp();
    root.Write("readme.txt", "read me");
    root.Write("letter.txt", "dear");
    root.Make("sub");
    root.Write("sub/in.txt", "");
  }
  void start() {
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
  }
};

// Row 19 of the screen (the error box's text row) each time a key is read,
// and the message of the error box among them (empty: none showed).
std::vector<std::string> rowsAtKeys;
void recordRow19(uint8_t&) { rowsAtKeys.push_back(RowText(19)); }
std::string boxShown() {
  for (const std::string& r : rowsAtKeys)
    for (int n = 1; n <= 6; ++n)
      if (r.find(std::string("Error Detected - ") + ErrorMessages[n]) != std::string::npos) return ErrorMessages[n];
  return std::string();
}

// Runs the keys and then F10 (which does nothing on the main screen; a box
// takes it as its key) until the loop waits; box is the message of an error
// box shown meanwhile, empty when none showed. False when the loop ended.
bool runShowingBox(const std::string& keys, std::string& box) {
  rowsAtKeys.clear();
  KeyFilter = recordRow19;
  PushKeys(keys + " F10");
  bool idle = RunUntilIdle();
  KeyFilter = nullptr;
  box = boxShown();
  return idle;
}

// True when the owner may write the host file.
bool writable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

TEST_F(DirCommandsTest, MakeDirectoryAsksUntilTheNameIsValidOrEsc) {
  struct Case {
    const char* keys;
    const char* created;  // host name, or empty when nothing may be created
    const char* listed;   // its line in the new listing
    const char* box;      // the error box's message; empty: none
  };
  const Case cases[] = {
      {"F4 NEWDIR Enter", "newdir", "NEWDIR", ""},
      {"F4 Enter Esc", "", "", ""},            // empty name: asked again, then Esc
      {"F4 A Space B Enter Esc", "", "", ""},  // a space: asked again
      {"F4 Q\"R Enter Esc", "", "", ""},         // characters no DOS name holds
      {"F4 C,D Enter OK Enter", "ok", "OK", ""},
      {"F4 Enter NEXT.D Enter", "next.d", "NEXT.D", ""},  // asked again, then a good name
      {"F4 GONE Esc", "", "", ""},             // Esc with a name typed
      // Device names under any extension, and names of no 8.3 form: asked again.
      {"F4 CON Enter NUL.TXT Enter LPT1.DOC Enter aux.x Enter Esc", "", "", ""},
      {"F4 ... Enter A.B.C Enter .X Enter COM1 Enter DEV Enter", "dev", "DEV", ""},
      // A name that is taken: the directory is not made, and the box says so.
      {"F4 TWICE Enter F4 TWICE Enter", "twice", "TWICE", "Access denied"},
      // A longer name is cut to 8.3, as MD cuts it.
      {"F4 Projects2025 Enter", "projects", "PROJECTS", ""},
      {"F4 LONGNAMEX.TEXT Enter", "longname.tex", "LONGNAME.TEX", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartHeadless();
    TempDir fresh;
    shelltest::StartIn(fresh, fresh.path);
    ASSERT_TRUE(RunUntilIdle());
    std::string box;
    // The loop still runs: a trailing Esc was taken by the prompt, not by the loop.
    ASSERT_TRUE(runShowingBox(c.keys, box));
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_EQ(box, c.box);
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(fresh.path)) entries.push_back(e.path().filename());
    if (*c.created) {
      EXPECT_EQ(entries, std::vector<std::string>{c.created});
      EXPECT_GT(SlotOf(c.listed), 0);  // listed again
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
}

TEST_F(DirCommandsTest, ChangeSourceAndDestination) {
  struct Case {
    const char* keys;
    const char* source;
    const char* dest;
  };
  const Case cases[] = {
      {"F5 SUB Enter", "C:\\SUB", "C:\\"},
      {"F5 C:\\SUB\\\\ Enter", "C:\\SUB", "C:\\"},  // trailing backslashes dropped
      {"F5 SUB Enter F5 C:\\ Enter", "C:\\", "C:\\"},  // the root keeps its backslash
      {"F5 NOPE Enter", "C:\\", "C:\\"},            // missing: the same directory again
      {"F5 Esc", "C:\\", "C:\\"},
      {"F6 SUB Enter", "C:\\", "C:\\SUB"},
      {"F6 SUB Enter F6 NOPE Enter", "C:\\", "C:\\"},  // missing: the source directory
      {"F5 SUB Enter F6 .. Enter", "C:\\SUB", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartHeadless();
    start();
    ASSERT_TRUE(CursorTo("SUB"));
    PushKeys(c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(SourceDir.Std(), c.source);
    EXPECT_EQ(DestDir.Std(), c.dest);
    // Between commands the source directory is the current one.
    EXPECT_EQ(CurrentDirectory().Std(), c.source);
  }
}

TEST_F(DirCommandsTest, ChangeSourceListsFromTheTop) {
  // Files that sort after SUB, enough that the last one needs scrolling.
  for (int i = 0; i < 30; ++i) root.Write("f" + std::to_string(i) + ".aaa", "");
  start();
  ASSERT_TRUE(CursorTo("F9.AAA"));
  ASSERT_GT(TopOffset, 0);
  PushKeys("F5 NOPE Enter");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(TopOffset, 0);
  EXPECT_EQ(CursorRow, 5);
  EXPECT_GT(SlotOf("SUB"), 0);
}

TEST_F(DirCommandsTest, RenameInPlace) {
  struct Case {
    const char* keys;  // after Right on README.TXT
    const char* hostAfter;  // the host name README.TXT's data has afterwards
    const char* name;       // name and extension columns of the line
    const char* ext;
    const char* box;        // the error box's message; empty: none
  };
  const Case cases[] = {
      {"Alt-D NOTES.DOC Enter", "notes.doc", "NOTES   ", ".DOC", ""},
      {"Alt-D LETTER.TXT Enter", "readme.txt", "README  ", ".TXT", "Access denied"},  // exists: refused
      {"Alt-D Enter Esc", "readme.txt", "README  ", ".TXT", ""},          // empty: asked again
      {"Alt-D NEW Esc", "readme.txt", "README  ", ".TXT", ""},            // Esc keeps the old name
      {"Alt-D NOEXT Enter", "noext", "NOEXT   ", "    ", ""},
      // Longer parts are cut as DOS cuts them: the file gets the name the line shows.
      {"Alt-D ABCDEFGHIJK Enter", "abcdefgh", "ABCDEFGH", "    ", ""},
      {"Alt-D NOTES.DOCX Enter", "notes.doc", "NOTES   ", ".DOC", ""},
      {"Alt-D README.TXTN Enter", "readme.txt", "README  ", ".TXT", ""},  // the same name: nothing to do
      // Device names and names of no 8.3 form are asked again.
      {"Alt-D CON Enter Alt-D ... Enter Alt-D LPT1.DOC Enter Esc", "readme.txt", "README  ", ".TXT", ""},
      {"Alt-D NUL.TXT Enter Alt-D OK.TXT Enter", "ok.txt", "OK      ", ".TXT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartHeadless();
    TempDir fresh;
    fresh.Write("readme.txt", "read me");
    fresh.Write("letter.txt", "dear");
    shelltest::StartIn(fresh, fresh.path);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(CursorTo("README.TXT"));
    int slot = CursorIndex();
    EntryLine before = FileList[slot];
    std::string box;
    ASSERT_TRUE(runShowingBox(std::string("Right ") + c.keys, box));
    EXPECT_EQ(box, c.box);
    EXPECT_EQ(fresh.Read(c.hostAfter), "read me");
    EXPECT_EQ(fresh.Read("letter.txt"), "dear");
    EXPECT_EQ(EntryIds[slot].name, c.hostAfter) << "the listed entry follows its file";
    std::string line = FileList[slot].Std();
    EXPECT_EQ(line.substr(2, 8), c.name);
    EXPECT_EQ(line.substr(10, 4), c.ext);
    // Marker, size, date, time and attribute columns stay.
    EXPECT_EQ(line.substr(0, 2), before.Std().substr(0, 2));
    EXPECT_EQ(line.substr(14), before.Std().substr(14));
    EXPECT_EQ(RowBytes(CursorRow, 2, 47), line);  // the row shows it
  }
}

// A prompt ends at Enter or Esc only: typing on into a full field, or with
// the cursor on its last character, stays in the field, so no key typed for
// the prompt reaches the file list (where a letter opens the command line
// and Enter runs it).
TEST_F(DirCommandsTest, APromptEndsOnlyAtEnterSoNoKeyReachesTheList) {
  const std::string past53(53, 'A'), past61 = std::string(60, '.') + "\\";
  struct Case {
    std::string keys;
    const char* there;  // the host entry the prompt's answer leaves
    const char* source;
  };
  const Case cases[] = {
      // The 12-character name fills the field: the cursor rests on its last character.
      {"Right X Y Z Enter", "longname.txz", "C:\\"},
      {"F4 " + past53 + "XY Enter", "aaaaaaaa", "C:\\"},
      {"F5 " + past61 + "SUB Enter", "longname.txt", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartHeadless();
    RecordingComSpec comspec;
    TempDir fresh;
    fresh.Write("longname.txt", "long");
    shelltest::StartIn(fresh, fresh.path);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(CursorTo("LONGNAME.TXT"));
    PushKeys(c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_TRUE(comspec.Commands().empty()) << comspec.Commands()[0];
    EXPECT_TRUE(fresh.Exists(c.there));
    EXPECT_EQ(SourceDir.Std(), c.source);
  }
}

// An entry whose file went after the listing is not renamed: the box says
// its file cannot be opened, nothing takes the new name, and the line keeps
// the old one.
TEST_F(DirCommandsTest, RenameOfAnEntryWhoseFileIsGoneSaysSo) {
  start();
  ASSERT_TRUE(CursorTo("README.TXT"));
  std::filesystem::remove(root.path + "/readme.txt");
  std::string box;
  ASSERT_TRUE(runShowingBox("Right Alt-D NOTES.DOC Enter", box));
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
  EXPECT_EQ(box, "Error Opening Source File");
  EXPECT_FALSE(root.Exists("notes.doc"));
  EXPECT_GT(SlotOf("README.TXT"), 0);
}

// A host file listed under a name no new entry may have keeps it when the
// line is left as it is or with Esc, and the prompt ends.
TEST_F(DirCommandsTest, RenameOfAFileNamedLikeADeviceCanBeLeft) {
  for (const char* keys : {"Right Enter", "Right Esc"}) {
    SCOPED_TRACE(keys);
    StartHeadless();
    TempDir fresh;
    fresh.Write("con", "data");
    shelltest::StartIn(fresh, fresh.path);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(CursorTo("CON"));
    PushKeys(std::string(keys) + " F4 AFTER Enter");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(fresh.Read("con"), "data");
    EXPECT_TRUE(fresh.Exists("after")) << "the keys after the prompt reach the file list";
  }
}

TEST_F(DirCommandsTest, RenameKeepsTheReadOnlyAttribute) {
  chmod((root.path + "/readme.txt").c_str(), 0444);
  start();
  ASSERT_TRUE(CursorTo("README.TXT"));
  PushKeys("Right Alt-D NOTES.DOC Enter");
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(root.Exists("notes.doc"));
  EXPECT_FALSE(writable(root.path + "/notes.doc"));
  // A refused rename gives the attribute back to the old name.
  ASSERT_TRUE(CursorTo("NOTES.DOC"));
  PushKeys("Right Alt-D LETTER.TXT Enter");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(writable(root.path + "/notes.doc"));
  EXPECT_TRUE(writable(root.path + "/letter.txt"));
}

// A host tree whose paths pass the host's limit of 4,096 bytes below a DOS
// path of less than 200 characters: 20 directories of 200-byte names, one
// inside the other, made through descriptors (no host path can name the
// bottom of it). deep is the 20th; in it stand the directory and the file of
// 200-byte names that cannot be reached by a path, a short file, and the
// directory deeper, whose own path is 4,090 bytes, so that one more short
// name passes the limit.
class DeepTree {
 public:
  static constexpr int levels = 20;
  const std::string longDir = std::string(200, 'a');
  const std::string longFile = std::string(200, 'b');
  std::string deep, deeper;
  int deepFd = -1, deeperFd = -1;

  explicit DeepTree(const TempDir& root) {
    std::string path = root.path;
    int fd = open(root.path.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      mkdirat(fd, longDir.c_str(), 0755);
      int below = openat(fd, longDir.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = below;
      path += "/" + longDir;
    }
    deepFd = fd;
    deep = path;
    std::string last(4090 - deep.size() - 1, 'c');
    deeper = deep + "/" + last;
    mkdirat(deepFd, longDir.c_str(), 0755);
    close(openat(deepFd, longFile.c_str(), O_WRONLY | O_CREAT, 0644));
    close(openat(deepFd, "short.txt", O_WRONLY | O_CREAT, 0644));
    mkdirat(deepFd, last.c_str(), 0755);
    deeperFd = openat(deepFd, last.c_str(), O_RDONLY | O_DIRECTORY);
  }
  ~DeepTree() {
    close(deeperFd);
    close(deepFd);
  }
  bool Made() const { return deeperFd >= 0 && deeper.size() == 4090; }
  // Whether name stands in the directory of fd (never through a link).
  static bool Has(int fd, const std::string& name) {
    struct stat st {};
    return fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  // Removes everything below the directory of fd, by descriptor, at most
  // depth levels down (a host path could not name the bottom).
  static void Clear(int fd, int depth) {
    DIR* d = depth > 0 ? fdopendir(dup(fd)) : nullptr;
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    for (const std::string& n : names) {
      int sub = openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0) {
        Clear(sub, depth - 1);
        close(sub);
        unlinkat(fd, n.c_str(), AT_REMOVEDIR);
      } else {
        unlinkat(fd, n.c_str(), 0);
      }
    }
  }
};

// F4, rename and Enter on entries whose host paths pass the host's limit:
// each either does its work or says in the error box that it failed; none
// fails without a word. A failure leaves the entries as they were, and
// Enter lists the directory it stayed in again.
TEST_F(DirCommandsTest, CommandsPastTheHostPathLimitDoTheirWorkOrSaySo) {
  struct Case {
    const char* what;
    bool inDeeper;      // started in deeper, else in deep
    const std::string DeepTree::*entry;  // the entry the cursor is put on; nullptr: none
    const char* keys;
    // Whether the command did its work; when it did not, nothing may have
    // changed.
    std::function<bool(const DeepTree&, const std::string& startDir)> done, unchanged;
  };
  const Case cases[] = {
      {"F4 of a name one past the limit", true, nullptr, "F4 NEWDIR Enter",
       [](const DeepTree& t, const std::string&) {
         return DeepTree::Has(t.deeperFd, "newdir") && SlotOf("NEWDIR") > 0;
       },
       [](const DeepTree& t, const std::string&) { return !DeepTree::Has(t.deeperFd, "newdir"); }},
      {"rename of a 200-byte name", false, &DeepTree::longFile, "Right Alt-D NEW.TXT Enter",
       [](const DeepTree& t, const std::string&) {
         return DeepTree::Has(t.deepFd, "new.txt") && !DeepTree::Has(t.deepFd, t.longFile) && SlotOf("NEW.TXT") > 0;
       },
       [](const DeepTree& t, const std::string&) {
         return !DeepTree::Has(t.deepFd, "new.txt") && DeepTree::Has(t.deepFd, t.longFile);
       }},
      {"Enter on a directory of a 200-byte name", false, &DeepTree::longDir, "Enter",
       [](const DeepTree&, const std::string& startDir) {
         return SourceDir.Std().size() > startDir.size() && CurrentDirectory() == SourceDir;
       },
       [](const DeepTree& t, const std::string& startDir) {
         // Listed again, from the top.
         return SourceDir.Std() == startDir && CurrentDirectory() == SourceDir && CursorRow == 5 && TopOffset == 0 &&
                SlotOf("SHORT.TXT") > 0 && DeepTree::Has(t.deepFd, t.longDir);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartHeadless();
    TempDir fresh;
    DeepTree tree(fresh);
    ASSERT_TRUE(tree.Made());
    shelltest::StartIn(fresh, c.inDeeper ? tree.deeper : tree.deep);
    ASSERT_TRUE(RunUntilIdle());
    std::string startDir = SourceDir.Std();
    ASSERT_LT(startDir.size(), 200u);
    if (c.entry) {
      int slot = 0;
      for (int i = 1; i <= EntryCount; ++i)
        if (EntryIds[i].name == tree.*c.entry) slot = i;
      ASSERT_GT(slot, 0);
      ASSERT_TRUE(CursorTo(EntryName(FileList[slot], 3, 15).Std()));
    }
    std::string box;
    ASSERT_TRUE(runShowingBox(c.keys, box));
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    bool done = c.done(tree, startDir);
    EXPECT_NE(done, !box.empty()) << (done ? "done, and a box said it failed" : "neither done nor reported");
    if (!done) {
      EXPECT_EQ(box, "Access denied");
      EXPECT_TRUE(c.unchanged(tree, startDir)) << SourceDir.Std();
    }
    DeepTree::Clear(tree.deepFd, 4);
  }
}

TEST_F(DirCommandsTest, FormatBuildsItsCommandFromTheAnswers) {
  struct Case {
    const char* keys;
    Commands commands;
  };
  const std::vector<Case> cases = {
      {"F7 Esc Esc Esc Esc Esc Space", {"FORMAT A:/F:720/Q/U"}},
      {"F7 Enter Enter Enter Enter Enter Space", {"FORMAT A:/F:720/Q/U"}},
      {"F7 Right Enter Right Right Enter Right Enter Left Enter Left Enter Space", {"FORMAT B:/F:1.44/S"}},
      {"F7 Esc Left Esc Esc Esc Esc Space", {"FORMAT A:/F:360/Q/U"}},
      {"F7 Esc Right Esc Esc Esc Esc Space", {"FORMAT A:/F:1.2/Q/U"}},
      {"F7 Esc Right Right Right Esc Esc Esc Esc Space", {"FORMAT A:/F:2.8/Q/U"}},
      // Every format asks again: no switch is left over from the last one.
      {"F7 Esc Esc Right Enter Left Enter Esc Space F7 Esc Esc Esc Esc Esc Space",
       {"FORMAT A:/F:720/S/U", "FORMAT A:/F:720/Q/U"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartHeadless();
    RecordingComSpec comspec;
    start();
    PushKeys(c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(comspec.Commands(), c.commands);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
  }
}

// FORMAT's output begins at the top left of its window, whatever column
// the last question left the cursor in.
TEST_F(DirCommandsTest, FormatWritesFromTheTopLeftOfItsWindow) {
  TempDir bin;
  std::string script = bin.Write("format", "#!/bin/sh\necho FORMATTED\n");
  chmod(script.c_str(), 0755);
  setenv("COMSPEC", script.c_str(), 1);
  start();
  // The loop stops at the pause after FORMAT, its window still showing.
  PushKeys("F7 Esc Esc Esc Esc Esc");
  bool idle = RunUntilIdle();
  unsetenv("COMSPEC");
  ASSERT_TRUE(idle);
  EXPECT_EQ(RowText(3).find("│FORMATTED"), 0u) << RowText(3);
}

TEST_F(DirCommandsTest, FormatOnAnOldDosShowsTheNoticeAndRunsNothing) {
  RecordingComSpec comspec;
  DosSetVersionOverride(4, 0);
  start();
  PushKeys("F7 Esc Esc");
  ASSERT_TRUE(RunUntilIdle());  // waits in the notice
  EXPECT_NE(ScreenText().find("Function not Supported for DOS Version"), std::string::npos);
  DosSetVersionOverride(6, 22);
}

TEST_F(DirCommandsTest, FormatOnAnOldDosReturnsToTheMainScreen) {
  RecordingComSpec comspec;
  DosSetVersionOverride(4, 0);
  start();
  std::string mainRow2 = RowText(2);
  PushKeys("F7 Esc Esc Space");
  ASSERT_TRUE(RunUntilIdle());
  DosSetVersionOverride(6, 22);
  EXPECT_TRUE(comspec.Commands().empty());
  EXPECT_EQ(ScreenText().find("Function not Supported"), std::string::npos);
  EXPECT_EQ(RowText(2), mainRow2);
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
}

}  // namespace
