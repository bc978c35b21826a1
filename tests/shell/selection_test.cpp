// Selection on the real main screen: Space, "+" and "-" with the markers
// they leave and the exact totals of status row 22.
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "tests/fileops/fileops_testutil.h"
#include "tests/shell/shell_support.h"

namespace {

// Dates a host file or directory in the middle of the year.
void SetYear(const std::string& path, int year) { shelltest::SetTime(path, year, 6, 15, 12, 0); }

using shelltest::SlotOf;

std::string SelectedRow() { return RowBytes(22, 37, 62); }

}  // namespace

class SelectionTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    struct F {
      const char* name;
      size_t size;
      int year;
    };
    const F files[] = {{"prog.exe", 1000, 1993}, {"tool.exe", 200, 1993}, {"exec.bat", 30, 1993},
                       {"old.txt", 5, 1992},     {"new.txt", 7, 1993}};
    dir.Make("work/sub");
    for (const F& f : files) SetYear(dir.Write(std::string("work/") + f.name, std::string(f.size, 'x')), f.year);
    // The directories too, so that only OLD.TXT is dated 1992.
    for (const char* d : {"work/sub", "work", ""}) SetYear(dir.path + "/" + d, 1993);
    MapDrives("C=" + dir.path, dir.path + "/work");
    StartHeadless();
    MainStartup();
  }
  uint8_t Marker(const char* name) {
    int slot = SlotOf(name);
    EXPECT_NE(slot, 0) << name;
    return slot ? FileList[slot].At(1) : 0;
  }
};

TEST_F(SelectionTest, PlusSelectsEveryLineHoldingTheText) {
  ASSERT_EQ(EntryCount, 7);  // the parent line, SUB and five files
  RunKeys("+ EXE Enter");
  for (const char* n : {"PROG.EXE", "TOOL.EXE", "EXEC.BAT"}) EXPECT_EQ(Marker(n), '>') << n;
  for (const char* n : {"OLD.TXT", "NEW.TXT", "SUB"}) EXPECT_NE(Marker(n), '>') << n;
  EXPECT_EQ(SelectedRow(), "______1230 In ____3 Files.");
  EXPECT_EQ(CharAt(2, SlotOf("PROG.EXE") + 4), '>') << "the list rows show the new markers";
}

TEST_F(SelectionTest, PlusWithADateTextSelectsThatYear) {
  RunKeys("+ -92 Enter");
  for (int i = 1; i <= EntryCount; ++i)
    EXPECT_EQ(FileList[i].At(1) == '>', i == SlotOf("OLD.TXT")) << FileList[i].Std();
  EXPECT_EQ(SelectedRow(), "_________5 In ____1 Files.");
}

TEST_F(SelectionTest, StarSelectsAllOnceAndMinusStarRestoresTheMarkers) {
  int32_t all = 0;
  for (int i = 1; i <= EntryCount; ++i) all += EntrySizes[i];
  RunKeys("+ * Enter");
  for (int i = 1; i <= EntryCount; ++i) EXPECT_EQ(FileList[i].At(1), '>') << i;
  EXPECT_EQ(SelectedCount, 7);
  EXPECT_EQ(SelectedBytes, all);
  EXPECT_EQ(SelectedRow(), "______1242 In ____7 Files.");
  std::string once = SelectedRow();

  RunKeys("+ * Enter");
  EXPECT_EQ(SelectedRow(), once) << "selected lines are not counted twice";

  RunKeys("- * Enter");
  EXPECT_EQ(FileList[1].At(1), 24) << "the parent line";
  EXPECT_EQ(Marker("SUB"), 26);
  EXPECT_EQ(Marker("PROG.EXE"), ' ');
  EXPECT_EQ(SelectedRow(), "_________0 In ____0 Files.");
}

TEST_F(SelectionTest, TextsThatSelectNothing) {
  // No wild cards: *.EXE is a literal text; an empty text and Esc change nothing.
  for (const char* keys : {"+ *.EXE Enter", "+ Enter", "+ EXE Esc", "- * Esc"}) {
    SCOPED_TRACE(keys);
    RunKeys(keys);
    EXPECT_EQ(SelectedCount, 0);
    EXPECT_EQ(SelectedRow(), "_________0 In ____0 Files.");
  }
}

TEST_F(SelectionTest, PatternPromptIsShownAndTheScreenRestored) {
  // The rows the prompt covers, as they stand while the loop waits (the
  // clock and date rows drawn; the time itself moves on, so row 19 is
  // compared left of the clock only).
  RunKeys("Home");
  auto coveredRows = [] { return RowText(18) + RowText(20) + RowText(21) + RowText(19).substr(0, 58); };
  std::string before = coveredRows();
  RunKeys("+ EXE Enter");
  EXPECT_EQ(coveredRows(), before);

  PushKeys("+");
  EXPECT_FALSE(RunUntilStarved([] { MainLoopPass(); }));
  EXPECT_NE(RowText(18).find("  Enter SEARCH PATTERN (* = ALL)  "), std::string::npos) << RowText(18);
  EXPECT_NE(ScreenText().find("Search String: "), std::string::npos);
}

TEST_F(SelectionTest, SpaceTogglesAndStopsAtTheLastEntry) {
  RunKeys("Space");
  EXPECT_EQ(FileList[1].At(1), '>') << "the parent line can be selected";
  EXPECT_EQ(CursorRow, 6);
  RunKeys("Up Space");
  EXPECT_EQ(FileList[1].At(1), 24);
  EXPECT_EQ(SelectedRow(), "_________0 In ____0 Files.");

  RunKeys("Down Down Down Down Down Space");
  EXPECT_EQ(FileList[EntryCount].At(1), '>');
  EXPECT_EQ(CursorRow, EntryCount + 4) << "the cursor stays on the last entry";
  EXPECT_EQ(SelectedCount, 1);
  EXPECT_EQ(SelectedBytes, EntrySizes[EntryCount]);
  RunKeys("Space");
  EXPECT_NE(FileList[EntryCount].At(1), '>');
  EXPECT_EQ(CursorRow, EntryCount + 4);
  EXPECT_EQ(SelectedRow(), "_________0 In ____0 Files.");
}

TEST_F(SelectionTest, SpaceBelowTheListTogglesNoStaleLine) {
  // A slot past the end of the listing may still hold a line of a longer
  // earlier listing; it is not an entry and must not count.
  FileList[EntryCount + 1] = FileList[2];
  EntrySizes[EntryCount + 1] = 999;
  CursorRow = static_cast<int16_t>(EntryCount + 5);
  ToggleSelection();
  EXPECT_EQ(SelectedCount, 0);
  EXPECT_EQ(SelectedBytes, 0);
}

TEST(SelectionEmptyListTest, SpaceInAnEmptyListDoesNothing) {
  TempDir empty;
  MapDrives("C=" + empty.path, empty.path);
  StartHeadless();
  MainStartup();
  ASSERT_EQ(EntryCount, 0);
  RunKeys("Space");
  EXPECT_EQ(CursorRow, 5);
  EXPECT_EQ(SelectedCount, 0);
  EXPECT_EQ(RowBytes(22, 37, 62), "_________0 In ____0 Files.");
}

TEST_F(SelectionTest, TheSearchPromptEndsOnlyAtEnterSoItsEnterNeverReachesTheList) {
  // Eight characters fill the field; the Enter typed after them ends the
  // prompt and does nothing else, wherever the cursor is: on the parent line
  // it would leave the directory, on SUB enter it, on a file open its menu.
  struct Case {
    const char* keys;
    int slot;  // the cursor's entry
    int32_t selected;
    const char* marked;  // an entry selected afterwards
  };
  const Case cases[] = {
      {"+ 06-15-92 Enter", 1, 1, "OLD.TXT"},
      {"+ 06-15-92 Enter", 2, 1, "OLD.TXT"},
      {"+ 06-15-92 Enter", 3, 1, "OLD.TXT"},
      {"+ * Enter - 06-15-93 Enter", 3, 1, "OLD.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " on slot " + std::to_string(c.slot));
    MapDrives("C=" + dir.path, dir.path + "/work");
    StartHeadless();
    MainStartup();
    CursorRow = static_cast<int16_t>(c.slot + 4);
    RunKeys(c.keys);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_EQ(SourceDir.Std(), "C:\\WORK");
    EXPECT_EQ(CursorIndex(), c.slot);
    EXPECT_EQ(SelectedCount, c.selected);
    EXPECT_EQ(Marker(c.marked), '>');
  }
}
