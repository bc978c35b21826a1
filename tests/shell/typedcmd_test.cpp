// Tests of the typed command line through the key loop: the keys that open
// it, the line reaching the command interpreter in the case it was typed in,
// and Esc or an emptied line running nothing and leaving the screen as it was.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/filelist.h"
#include "shell/mainloop.h"
#include "tests/shell/openentry_support.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"

namespace {

using opentest::RecordingComSpec;
using shelltest::RunUntilIdle;
using Commands = std::vector<std::string>;
namespace fs = std::filesystem;

class TypedCommandTest : public KivoTest {
 protected:
  TempDir root;
  void SetUp() override {
    KivoTest::SetUp();
    root.Write("readme.txt", "read me");
  }
};

// Every cell of the screen, characters and attributes, but the clock row's
// time, which the key clicks move on.
std::string cells() {
  std::string s;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      if (row == 19 && col >= 60) continue;
      s.push_back(static_cast<char>(CharAt(col, row)));
      s.push_back(static_cast<char>(AttrAt(col, row)));
    }
  return s;
}

TEST_F(TypedCommandTest, TheLineReachesTheInterpreterAsTyped) {
  const struct {
    const char* keys;  // Space after Enter answers the pause
    Commands commands;
  } cases[] = {
      {"printf Space %s Space MiXeD Enter Space", {"printf %s MiXeD"}},
      {"ls Space -lS Enter Space", {"ls -lS"}},
      {"grep Space \"bin:x\" Space -m1 Enter Space", {"grep \"bin:x\" -m1"}},
      {"DIR Enter Space", {"DIR"}},
      {"d Enter Space", {"d"}},
      {"./configure Enter Space", {"./configure"}},
      {"/bin/echo Space Hi Enter Space", {"/bin/echo Hi"}},
      {"~/bin/tool Enter Space", {"~/bin/tool"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    StartHeadless();
    RecordingComSpec comspec;
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
    PushKeys(c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(comspec.Commands(), c.commands);
  }
}

// Only Enter runs the line, whatever the length of the directory before it
// or of the line itself: a deep directory (C:\ and eight levels of eight
// letters, 74 characters) leaves a field of 40 columns after "...", and a
// line longer than the field scrolls inside it.
std::string promptRow, fieldAttrs;
std::string attrsOfRow25() {
  std::string a;
  for (int col = 1; col <= 80; ++col) a.push_back(static_cast<char>(AttrAt(col, 25)));
  return a;
}

TEST_F(TypedCommandTest, OnlyEnterRunsTheWholeLineInAnyDirectory) {
  std::string deep = root.path;
  for (char c = 'a'; c <= 'h'; ++c) deep += "/" + std::string(8, c);
  fs::create_directories(deep);
  std::string longArg(70, 'x');
  const struct {
    const char* what;
    bool inDeep;
    std::string keys;
    Commands commands;
  } cases[] = {
      {"two letters in the deep directory", true, "ls Space -l Enter Space", {"ls -l"}},
      {"a line longer than the field", true, "echo Space " + longArg + " Enter Space", {"echo " + longArg}},
      {"a line longer than the field at the root", false, "echo Space " + longArg + " Enter Space",
       {"echo " + longArg}},
      {"the cursor onto the last character goes on", true, "ab Home Right c Enter Space", {"ac"}},
      {"typed characters of high codes", false, "echo Space caf\x82 Space \xa0 Enter Space", {"echo caf\xc3\xa9 \xc3\xa1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartHeadless();
    RecordingComSpec comspec;
    shelltest::StartIn(root, c.inDeep ? deep : root.path);
    ASSERT_TRUE(RunUntilIdle());
    PushKeys(c.keys);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(comspec.Commands(), c.commands);
  }
  // The prompt shows the end of the deep directory and a field of 40
  // columns (as the editor reads the Esc after the "l").
  StartHeadless();
  RecordingComSpec comspec;
  shelltest::StartIn(root, deep);
  ASSERT_TRUE(RunUntilIdle());
  KeyFilter = [](uint8_t& code) {
    if (code != 27) return;
    promptRow = RowBytes(25, 1, 80);
    fieldAttrs = attrsOfRow25();
  };
  PushKeys("l Esc");
  ASSERT_TRUE(RunUntilIdle());
  KeyFilter = nullptr;
  EXPECT_EQ(promptRow.substr(2, 34), "...E\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH> l") << promptRow;
  for (int col = 36; col <= 76; ++col)
    EXPECT_EQ(fieldAttrs[col - 1], col <= 75 ? fieldAttrs[35] : fieldAttrs[1]) << col;
  EXPECT_TRUE(comspec.Commands().empty());
}

TEST_F(TypedCommandTest, EscOrAnEmptiedLineRunsNothingAndLeavesTheScreen) {
  for (const char* keys : {"w Esc", "rm Space -rf Space x Esc", ". Esc", "ls Backspace Backspace Enter"}) {
    SCOPED_TRACE(keys);
    StartHeadless();
    RecordingComSpec comspec;
    shelltest::StartIn(root, root.path);
    ASSERT_TRUE(RunUntilIdle());
    std::string before = cells();
    PushKeys(keys);
    // The loop still runs: the Esc was the prompt's, not the loop's.
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(comspec.Commands().empty());
    EXPECT_TRUE(cells() == before) << ScreenText();
  }
}

}  // namespace
