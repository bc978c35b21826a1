// Delete (F2) while another program swaps the listed directory for a link to
// another directory that holds files of the same names: the other
// directory loses nothing, whenever the swap comes.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos/dos.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "tests/fileops/fileops_testutil.h"
#include "tests/shell/shell_support.h"

namespace {

std::string SwapRoot;  // the test's directory, for the seam

// The listed directory moves aside and a link to victim takes its name.
void SwapInTheLink() {
  rename((SwapRoot + "/src").c_str(), (SwapRoot + "/src.listed").c_str());
  symlink((SwapRoot + "/victim").c_str(), (SwapRoot + "/src").c_str());
}

bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

class DeleteSwapTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override { SwapRoot = dir.path; }
  void TearDown() override { DosTestBeforeChange(nullptr); }
  // A fresh src and victim, and nothing else.
  void Fresh() {
    for (const char* d : {"src", "src.listed", "src.real", "victim"}) std::filesystem::remove_all(dir.path + "/" + d);
    dir.Make("src");
    dir.Make("victim");
  }
  // The program in C:\SRC with its .TXT files selected.
  void StartSelected() {
    MapDrives("C=" + dir.path, dir.path + "/src");
    StartHeadless();
    MainStartup();
    RunKeys("Home + .TXT Enter");
    RecordScreensAtKeys();
  }
};

TEST_F(DeleteSwapTest, ALinkSwappedInForTheListedDirectoryNeverTakesItsDeletes) {
  // During the command the swap comes at the worst moment, after a file was
  // checked and before it goes: the command goes on in the directory it
  // listed. Before the command the listed directory is gone from its name:
  // nothing is deleted, not even where the other directory's files are
  // links of the listed ones (the same files by device and inode), and each
  // file is reported.
  struct Case {
    const char* when;
    bool during;
  } cases[] = {
      {"during the command", true},
      {"after the listing, before the command", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Fresh();
    dir.Write("src/a.txt", "listed a");
    dir.Write("src/b.txt", "listed b");
    for (const char* name : {"a.txt", "b.txt"}) {
      std::string victim = dir.path + "/victim/" + name;
      if (c.during)
        dir.Write(std::string("victim/") + name, "victim");
      else
        ASSERT_EQ(link((dir.path + "/src/" + name).c_str(), victim.c_str()), 0);
    }
    StartSelected();
    ASSERT_EQ(SelectedCount, 2);
    if (c.during) {
      DosTestBeforeChange(SwapInTheLink);
      RunKeys("F2 y");
    } else {
      SwapInTheLink();
      RunKeys("F2 y x x");
    }
    EXPECT_TRUE(Present(dir.path + "/victim/a.txt"));
    EXPECT_TRUE(Present(dir.path + "/victim/b.txt"));
    if (c.during) {
      EXPECT_TRUE(ErrorsShown().empty());
      EXPECT_FALSE(Present(dir.path + "/src.listed/a.txt")) << "the listed files went";
      EXPECT_FALSE(Present(dir.path + "/src.listed/b.txt"));
    } else {
      EXPECT_EQ(ErrorsShown(), (std::vector<int>{2, 2}));
      EXPECT_EQ(dir.Read("src.listed/a.txt"), "listed a");
      EXPECT_EQ(dir.Read("src.listed/b.txt"), "listed b");
    }
  }
}

TEST_F(DeleteSwapTest, AProgramSwappingTheListedDirectoryToAndFroNeverHasAnotherFileDeleted) {
  // Another thread flips the listed directory's name between the directory
  // and a link to victim, as fast as it can, for as long as each F2 runs;
  // victim holds files of every listed name. Rounds go on until enough of
  // them ran or the time is up.
  const int files = 150;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string src = dir.path + "/src", real = dir.path + "/src.real", victim = dir.path + "/victim";
  int rounds = 0;
  for (; rounds < 8 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    Fresh();
    for (int i = 0; i < files; ++i) {
      std::string name = "f" + std::to_string(i) + ".txt";
      dir.Write("src/" + name, "listed");
      dir.Write("victim/" + name, "victim");
    }
    StartSelected();
    ASSERT_EQ(SelectedCount, files);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
      while (!stop.load()) {
        if (rename(src.c_str(), real.c_str()) != 0) continue;
        symlink(victim.c_str(), src.c_str());
        unlink(src.c_str());
        rename(real.c_str(), src.c_str());
      }
    });
    // Each file found missing meanwhile is reported: an answer for every one.
    std::string answers = "y";
    for (int i = 0; i < files; ++i) answers += " x";
    PushKeys(answers);
    RunUntilStarved(DeleteSelection);
    stop = true;
    flipper.join();
    HeadlessClearKeys();
    if (Present(real)) {
      unlink(src.c_str());
      rename(real.c_str(), src.c_str());
    }
    int kept = 0;
    for (int i = 0; i < files; ++i) kept += Present(victim + "/f" + std::to_string(i) + ".txt");
    ASSERT_EQ(kept, files) << "round " << rounds << ": files of victim were deleted";
  }
  EXPECT_GE(rounds, 1);
}
