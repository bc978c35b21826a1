// The path calls that change a directory (delete, rename, create, make and
// remove directory) while another program swaps the directory named for a
// link to another one that holds entries of the same names: the other
// directory is never changed. And a link in the last component of a path
// is never followed by a create, nor by a change of attributes that looked
// at another file.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/platform/dos_testutil.h"

namespace {

std::string SwapRoot;  // the test's directory, for the seam

// SUB moves aside and a link to OTHER takes its name.
void SwapInTheLink() {
  rename((SwapRoot + "/sub").c_str(), (SwapRoot + "/sub.named").c_str());
  symlink((SwapRoot + "/other").c_str(), (SwapRoot + "/sub").c_str());
}

bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class DosSwapTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    SwapRoot = tmp.path;
  }
  void TearDown() override {
    DosTestBeforeChange(nullptr);
    DosTest::TearDown();
  }
  // sub and other, each with a.txt and an empty directory old.
  void Fresh() {
    for (const char* d : {"sub", "sub.named", "other"}) std::filesystem::remove_all(tmp.path + "/" + d);
    tmp.Write("sub/a.txt", "named");
    tmp.Make("sub/old");
    tmp.Write("other/a.txt", "other");
    tmp.Make("other/old");
  }
};

}  // namespace

TEST_F(DosSwapTest, ALinkSwappedInForTheDirectoryAfterTheChecksNeverTakesTheChange) {
  // The swap comes after every check of the call, just before it acts: the
  // change is made in the directory the path named when it was resolved,
  // and other keeps its a.txt and old as they were.
  uint16_t h = 0;
  struct Case {
    const char* call;
    std::function<uint16_t()> run;
    const char* a;      // sub's a.txt afterwards: its content, nullptr when gone
    const char* comes;  // the entry that comes in sub ("" none)
    bool oldStays;
  } cases[] = {
      {"delete", [] { return DosDelete(Str("C:\\SUB\\A.TXT")); }, nullptr, "", true},
      {"rename", [] { return DosRename(Str("C:\\SUB\\A.TXT"), Str("C:\\SUB\\B.TXT")); }, nullptr, "b.txt", true},
      {"make directory", [] { return DosMkDir(Str("C:\\SUB\\NEW")); }, "named", "new", true},
      {"remove directory", [] { return DosRmDir(Str("C:\\SUB\\OLD")); }, "named", "", false},
      {"create a new file", [&h] { return DosCreate(Str("C:\\SUB\\C.TXT"), 0, h); }, "named", "c.txt", true},
      {"create over a file", [&h] { return DosCreate(Str("C:\\SUB\\A.TXT"), 0, h); }, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Fresh();
    DosInvalidateCache();
    DosTestBeforeChange(SwapInTheLink);
    h = 0;
    EXPECT_EQ(c.run(), DosOk);
    if (h) DosClose(h);
    ASSERT_TRUE(Present(tmp.path + "/sub.named")) << "the seam ran";
    EXPECT_EQ(tmp.Read("other/a.txt"), "other");
    EXPECT_TRUE(Present(tmp.path + "/other/old"));
    for (const char* name : {"b.txt", "new", "c.txt"}) EXPECT_FALSE(Present(tmp.path + "/other/" + name)) << name;
    std::string named = tmp.path + "/sub.named/";
    if (c.a) {
      EXPECT_EQ(tmp.Read("sub.named/a.txt"), c.a);
    } else {
      EXPECT_FALSE(Present(named + "a.txt"));
    }
    if (*c.comes) {
      EXPECT_TRUE(Present(named + c.comes));
    }
    EXPECT_EQ(Present(named + "old"), c.oldStays);
  }
}

TEST_F(DosSwapTest, AProgramSwappingTheDirectoryToAndFroNeverHasItsChecksPassForAnotherFile) {
  // Another thread flips sub's name between the directory and a link to
  // other, as fast as it can, while every file of sub is deleted (or
  // replaced by a create) by its path. other holds read-only files of the
  // same names, which both calls refuse: a path that leads into other while
  // it is resolved is refused, so a file of other changes only when a call
  // checked one directory and acted in another. Rounds go on until enough
  // of them ran or the time is up.
  const int files = 400;
  std::string sub = tmp.path + "/sub", aside = tmp.path + "/sub.aside", other = tmp.path + "/other";
  struct Case {
    const char* call;
    uint16_t (*run)(const Str& path);
  } cases[] = {
      {"delete", [](const Str& path) { return DosDelete(path); }},
      {"create over a file",
       [](const Str& path) {
         uint16_t h = 0;
         uint16_t rc = DosCreate(path, 0, h);
         if (rc == DosOk) DosClose(h);
         return rc;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int round = 0; round < 20 && std::chrono::steady_clock::now() < deadline; ++round) {
      for (const std::string& d : {sub, aside, other}) std::filesystem::remove_all(d);
      for (int i = 0; i < files; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        tmp.Write("sub/" + name, "named");
        ASSERT_EQ(chmod(tmp.Write("other/" + name, "other").c_str(), 0444), 0);
      }
      std::atomic<bool> stop{false};
      std::thread flipper([&] {
        while (!stop.load()) {
          if (rename(sub.c_str(), aside.c_str()) != 0) continue;
          symlink(other.c_str(), sub.c_str());
          unlink(sub.c_str());
          rename(aside.c_str(), sub.c_str());
        }
      });
      for (int i = 0; i < files; ++i) c.run(Str("C:\\SUB\\F" + std::to_string(i) + ".TXT"));
      stop = true;
      flipper.join();
      int kept = 0;
      for (int i = 0; i < files; ++i) kept += tmp.Read("other/f" + std::to_string(i) + ".txt") == "other";
      if (kept != files) {
        ADD_FAILURE() << "round " << round << ": " << files - kept << " files of other were changed";
        break;
      }
    }
  }
}

TEST_F(DosSwapTest, ACreateNeverWritesThroughALinkOfTheName) {
  // A link to a file outside takes the name a create replaces: the create
  // is refused and the file outside keeps its content.
  TempDir outside;
  outside.Write("target.txt", "not yours");
  ASSERT_EQ(symlink((outside.path + "/target.txt").c_str(), (tmp.path + "/link.txt").c_str()), 0);
  uint16_t h = 0;
  EXPECT_EQ(DosCreate(Str("C:\\LINK.TXT"), 0, h), DosErrAccessDenied);
  EXPECT_EQ(outside.Read("target.txt"), "not yours");
}

namespace {
std::string OutsideTarget;  // the file the seam's link leads to
// sub/a.txt gives way to a link to the file outside.
void SwapALinkInForTheFile() {
  unlink((SwapRoot + "/sub/a.txt").c_str());
  symlink(OutsideTarget.c_str(), (SwapRoot + "/sub/a.txt").c_str());
}
}  // namespace

TEST_F(DosSwapTest, TheReadOnlyAttributeIsSetOnTheFileLookedAtNeverOnALinkPutInItsPlace) {
  // The file is replaced by a link to a writable file outside after its
  // mode was read: the mode worked out from it is set on it, and the file
  // outside keeps its own.
  TempDir outside;
  OutsideTarget = outside.Write("target.txt", "not yours");
  ASSERT_EQ(chmod(OutsideTarget.c_str(), 0666), 0);
  Fresh();
  DosTestBeforeChange(SwapALinkInForTheFile);
  DosSetAttr(Str("C:\\SUB\\A.TXT"), AttrReadOnly);
  struct stat st;
  ASSERT_EQ(lstat((tmp.path + "/sub/a.txt").c_str(), &st), 0);
  ASSERT_TRUE(S_ISLNK(st.st_mode)) << "the seam ran";
  ASSERT_EQ(stat(OutsideTarget.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}
