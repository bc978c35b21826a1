// Tests of the typed command line through the key loop: the keys that open
// it, the line reaching the command interpreter in the case it was typed in,
// and Esc or an emptied line running nothing and leaving the screen as it was.
#include <string>
#include <vector>

#include "shell/filelist.h"
#include "shell/mainloop.h"
#include "tests/shell/openentry_support.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"

namespace {

using opentest::RecordingComSpec;
using shelltest::RunUntilIdle;
using Commands = std::vector<std::string>;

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
