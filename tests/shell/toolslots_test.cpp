// The command words of a tool slot: a value split into words as a POSIX
// shell splits them (nothing expanded), and the shipped EDITOR and PAGER
// standing for $VISUAL, $EDITOR and $PAGER.
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/toolslots.h"
#include "tests/support/fixture.h"

namespace {

using Words = std::vector<std::string>;

TEST(ShellWords, SplitAsAShellSplitsThem) {
  struct Case {
    const char* text;
    bool ok;
    Words words;
  };
  const Case cases[] = {
      {"vim", true, {"vim"}},
      {"  less   -s\t-R  ", true, {"less", "-s", "-R"}},
      {"", true, {}},
      {"code --wait 'my dir/x'", true, {"code", "--wait", "my dir/x"}},
      {"a'b c'd", true, {"ab cd"}},  // quotes join onto the word
      {"e \"a \\\"q\\\" \\$x \\\\ \\y\"", true, {"e", "a \"q\" $x \\ \\y"}},  // only $ ` \" \\ escape in "..."
      {"a\\ b \\'c", true, {"a b", "'c"}},
      {"x '' \"\"", true, {"x", "", ""}},  // empty quoted words stay words
      {"'it''s'", true, {"its"}},
      {"vim 'unclosed", false, {}},
      {"vim \"unclosed", false, {}},
      {"vim $HOME *.txt ~", true, {"vim", "$HOME", "*.txt", "~"}},  // nothing is expanded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Words words;
    std::string why;
    EXPECT_EQ(SplitShellWords(c.text, words, why), c.ok);
    if (c.ok) {
      EXPECT_EQ(words, c.words);
    }
    if (!c.ok) {
      EXPECT_NE(why.find("not closed"), std::string::npos) << why;
    }
  }
}

// The shipped names as the slots hold them: HEXEDIT never follows the
// environment; EDITOR takes $VISUAL before $EDITOR, a blank value counting
// as none, else Debian's editor; PAGER takes $PAGER, else Debian's pager; a
// character code page 437 lacks is refused.
TEST(ToolWordsTest, ShippedNamesFollowTheEnvironment) {
  struct Case {
    const char* visual;
    const char* editor;
    const char* pager;
    int slot;
    bool ok;
    Words words;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, TextEditorSlot, true, {"editor"}},  // Debian's, found along PATH
      {nullptr, nullptr, nullptr, BrowserSlot, true, {"pager"}},
      {nullptr, "nano -w", nullptr, TextEditorSlot, true, {"nano", "-w"}},
      {"vim", "nano", nullptr, TextEditorSlot, true, {"vim"}},
      {" \t", "nano", nullptr, TextEditorSlot, true, {"nano"}},
      {"", "", nullptr, TextEditorSlot, true, {"editor"}},
      {nullptr, nullptr, "less -R", BrowserSlot, true, {"less", "-R"}},
      {"vim", "nano", "less", BinaryEditorSlot, true, {"HEXEDIT"}},
      {nullptr, "caf\xC3\xA9 -x", nullptr, TextEditorSlot, true, {"caf\x82", "-x"}},  // é is 130 in code page 437
      {nullptr, "\xE6\x97\xA5", nullptr, TextEditorSlot, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.slot) + " " + (c.visual ? c.visual : "-") + " " + (c.editor ? c.editor : "-") +
                 " " + (c.pager ? c.pager : "-"));
    const char* values[] = {c.visual, c.editor, c.pager};
    const char* names[] = {"VISUAL", "EDITOR", "PAGER"};
    for (int i = 0; i < 3; ++i) {
      if (values[i])
        setenv(names[i], values[i], 1);
      else
        unsetenv(names[i]);
    }
    Words words;
    std::string why;
    EXPECT_EQ(ToolWords(c.slot, words, why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(words, c.words);
    }
  }
  for (const char* name : {"VISUAL", "EDITOR", "PAGER"}) unsetenv(name);
}

}  // namespace
