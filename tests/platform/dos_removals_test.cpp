// Removals on the workers: each entry goes only while it is the one it was
// queued for (never another file put in its place, a directory, a link),
// and the outcomes come back in the order queued.
#include "platform/dos/dos_removals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/platform/dos_testutil.h"

namespace {

bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(DosTest, ARemovalOnAWorkerTakesOnlyTheEntryItWasQueuedFor) {
  tmp.Write("outside.txt", "outside");
  const std::string outside = tmp.path + "/outside.txt";
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& outside);  // after the entry was looked at
    uint16_t rc;
    bool stays;  // an entry has the name afterwards
  } cases[] = {
      {"the same file", [](const std::string&, const std::string&) {}, DosOk, false},
      {"another file renamed over it",
       [](const std::string& p, const std::string&) {
         std::string other = p + ".new";
         FILE* f = fopen(other.c_str(), "w");
         fputs("other", f);
         fclose(f);
         rename(other.c_str(), p.c_str());
       },
       DosErrFileNotFound, true},
      {"a directory in its place",
       [](const std::string& p, const std::string&) {
         unlink(p.c_str());
         mkdir(p.c_str(), 0755);
       },
       DosErrFileNotFound, true},
      {"a link in its place",
       [](const std::string& p, const std::string& out) {
         unlink(p.c_str());
         symlink(out.c_str(), p.c_str());
       },
       DosErrFileNotFound, true},
      {"gone", [](const std::string& p, const std::string&) { unlink(p.c_str()); }, DosErrFileNotFound, false},
  };
  DosTreeDir dir;
  ASSERT_EQ(DosTreeOpenHost(tmp.path, 0, 0, dir), DosOk);
  const uint64_t firstTag = 40;
  uint64_t tag = firstTag;
  for (const Case& c : cases) {
    std::string name = std::string("f") + std::to_string(tag);
    tmp.Write(name, "data");
    DosTreeStat st;
    ASSERT_EQ(DosTreeStatAt(dir, name, st), DosOk) << c.what;
    c.change(tmp.path + "/" + name, outside);
    ASSERT_EQ(DosTreeRemovalQueue(dir, name, st, tag++), DosOk) << c.what;
  }
  uint64_t want = firstTag;
  for (const Case& c : cases) {
    uint64_t got = 0;
    uint16_t rc = 0xFFFF;
    ASSERT_TRUE(DosTreeRemovalDone(true, got, rc)) << c.what;
    EXPECT_EQ(got, want) << c.what << ": in the order queued";
    EXPECT_EQ(rc, c.rc) << c.what;
    std::string path = tmp.path + "/f" + std::to_string(want);
    EXPECT_EQ(Present(path), c.stays) << c.what;
    ++want;
  }
  uint64_t got = 0;
  uint16_t rc = 0;
  EXPECT_FALSE(DosTreeRemovalDone(true, got, rc)) << "nothing is left queued";
  EXPECT_EQ(tmp.Read("outside.txt"), "outside");
  DosTreeClose(dir);
}
