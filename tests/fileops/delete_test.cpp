// Deletion by name whatever the attributes, wildcard patterns, directories
// left alone, and the test of typed names.
#include "fileops/delete.h"

#include <sys/stat.h>

#include "platform/dos/dos.h"
#include "tests/fileops/fileops_testutil.h"

// Checks the typed-name test against a table of accepted and refused names, then checks deletion
// on real files. The deletion tests share a fixture that maps drive C to a fresh temporary
// directory, so each one creates host files in lower case, deletes them by DOS name or pattern,
// and looks at the host directory for what is gone and what stayed.
TEST(IsValidNameTest, RejectsEmptyForbiddenDeviceAndMalformedNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Near misses mark the limits: COM4 is refused but COM5 passes, PRN. is refused but A. passes,
  // and an asterisk passes where a question mark does not. Length is no ground for refusal.
  const Case cases[] = {
      {"", false},     {"A B", false},  {"A:B", false},    {"A\\B", false}, {"A/B", false},
      {"A?", false},   {"A+B", false},  {"[X]", false},    {"A;B", false},  {"A>B", false},
      {"A.B", true},   {"README", true}, {"*.*", true},    {"A,B", false},  {"Q\"R", false},
      {"A\tB", false}, {"C\x01", false}, {"{X}", false},    {"~A-B_!#", true},
      // Device names under any extension, and names of no 8.3 form.
      {"CON", false},  {"nul.txt", false}, {"LPT1.DOC", false}, {"Aux.X", false}, {"COM4", false},
      {"PRN.", false}, {"COM5", true},  {"CONS", true},     {"LPT", true},    {"NULL.TXT", true},
      {"...", false},  {".", false},    {"..", false},      {".X", false},    {"A.B.C", false},
      {"A.", true},    {"LONGFILENAME.TEXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidName(c.name), c.valid) << "'" << c.name << "'";
}

class DeleteMatchingTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    dir.Make("sub");
    // Bare names such as RO.TXT resolve in this directory, as do paths that start with C:\.
    MapDrives("C=" + dir.path, dir.path);
    StartHeadless();
  }
};

TEST_F(DeleteMatchingTest, DeletesReadOnlyHiddenAndSystemFilesByName) {
  dir.Write("ro.txt", "r");
  chmod((dir.path + "/ro.txt").c_str(), 0444);
  dir.Write(".hidden", "h");
  ASSERT_EQ(mkfifo((dir.path + "/pipe").c_str(), 0644), 0);
  dir.Write("keep.txt", "k");

  // The hidden file's DOS name is an alias; ask the directory for it.
  SearchRec rec{};
  ASSERT_EQ(DosFindFirst("C:\\*.*", AttrHidden, rec), DosOk);
  std::string hiddenName;
  // The first search has already filled rec, so its name is examined before the next one is
  // fetched.
  do {
    if (rec.attr & AttrHidden) hiddenName = rec.name;
  } while (DosFindNext(rec) == DosOk);
  ASSERT_FALSE(hiddenName.empty());

  DeleteMatching("RO.TXT");
  DeleteMatching(Str(hiddenName.c_str()));
  DeleteMatching("PIPE");
  EXPECT_FALSE(dir.Exists("ro.txt"));
  EXPECT_FALSE(dir.Exists(".hidden"));
  EXPECT_FALSE(dir.Exists("pipe"));
  EXPECT_TRUE(dir.Exists("keep.txt"));
}

TEST_F(DeleteMatchingTest, NeverTouchesDirectories) {
  dir.Make("sub/inner");
  DeleteMatching("SUB");
  DeleteMatching("*.*");
  EXPECT_TRUE(dir.Exists("sub/inner"));
}

TEST_F(DeleteMatchingTest, WildcardPatternsInTheCurrentOrANamedDirectory) {
  for (const char* f : {"a.bak", "b.bak", "c.bak", "d.txt", "sub/e.bak", "sub/f.bak", "sub/g.txt"}) dir.Write(f, "x");
  // The read-only file sits among the matches, so one pattern must remove it along with the
  // writable ones.
  chmod((dir.path + "/b.bak").c_str(), 0444);

  DeleteMatching("*.BAK");
  EXPECT_FALSE(dir.Exists("a.bak"));
  EXPECT_FALSE(dir.Exists("b.bak"));
  EXPECT_FALSE(dir.Exists("c.bak"));
  EXPECT_TRUE(dir.Exists("d.txt"));
  EXPECT_TRUE(dir.Exists("sub/e.bak")) << "only the current directory is searched";

  // This pattern holds a colon, backslashes and a question mark, which IsValidName refuses, yet
  // DeleteMatching must act on it.
  DeleteMatching("C:\\SUB\\?.BAK");
  EXPECT_FALSE(dir.Exists("sub/e.bak"));
  EXPECT_FALSE(dir.Exists("sub/f.bak"));
  EXPECT_TRUE(dir.Exists("sub/g.txt"));

  DeleteMatching("NOTHING.*");  // matches nothing, reports nothing
  EXPECT_TRUE(dir.Exists("d.txt"));
}

TEST_F(DeleteMatchingTest, DeletingALinkByNameNeverChangesItsTarget) {
  // A link to a read-only file outside the drive: the link goes, the
  // target keeps its mode.
  TempDir outside;
  outside.Write("target.txt", "not yours");
  ASSERT_EQ(chmod((outside.path + "/target.txt").c_str(), 0444), 0);
  ASSERT_EQ(symlink((outside.path + "/target.txt").c_str(), (dir.path + "/link.txt").c_str()), 0);
  DeleteMatching("LINK.TXT");
  struct stat st {};
  // lstat examines the link itself, while stat would follow it to the target.
  EXPECT_NE(lstat((dir.path + "/link.txt").c_str(), &st), 0);
  ASSERT_EQ(stat((outside.path + "/target.txt").c_str(), &st), 0);
  // The mask drops the file-type bits, so a regular file's 0100444 compares as 0444.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}
