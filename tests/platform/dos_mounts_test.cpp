// Drives a mount engine serves, before any engine runs: what a target
// means (and the hostile ones refused), the per-user drive file with
// KIVOS_DRIVES over it, and the private runtime directory the mount points
// lie in.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dos/dos_mounts.h"
#include "tests/platform/dos_testutil.h"

namespace {

TEST(DosTargetKindTest, TargetsAndTheOnesRefused) {
  TempDir tmp;
  std::string dir = tmp.Make("dir"), archive = tmp.Write("a.zip", "PK");
  const struct {
    std::string target;
    DosDriveKind kind;
  } cases[] = {
      {"ssh://host/srv", DriveSsh},
      {"ssh://ann@files.example.org:2222/home/ann", DriveSsh},
      {"ssh://host_alias/", DriveSsh},
      {"rclone:bucket:photos/2024", DriveRclone},
      {"rclone:my remote:", DriveRclone},
      {dir, DriveHostDir},
      {archive, DriveArchive},
      // What could reach ssh or rclone as an option, or hold a line end.
      {"ssh://-oProxyCommand=touch%20x/srv", DriveBadTarget},
      {"ssh://-p/srv", DriveBadTarget},
      {"ssh://-ann@host/srv", DriveBadTarget},
      {"ssh://host;rm/srv", DriveBadTarget},
      {"ssh://host$(id)/srv", DriveBadTarget},
      {"ssh://host/srv\nD=/", DriveBadTarget},
      {"ssh://host:0/srv", DriveBadTarget},
      {"ssh://host:65536/srv", DriveBadTarget},
      {"ssh://host:22x/srv", DriveBadTarget},
      {"ssh://host", DriveBadTarget},
      {"ssh:///srv", DriveBadTarget},
      {"rclone:-config:x", DriveBadTarget},
      {"rclone: bucket:x", DriveBadTarget},
      {"rclone:nocolon", DriveBadTarget},
      {"rclone:bad/name:x", DriveBadTarget},
      {"relative/dir", DriveBadTarget},
      {tmp.path + "/missing", DriveBadTarget},
      {"/dev/null", DriveBadTarget},
      {"", DriveBadTarget},
      {"/" + std::string(2000, 'a'), DriveBadTarget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string why;
    EXPECT_EQ(DosTargetKind(c.target, &why), c.kind);
    EXPECT_EQ(why.empty(), c.kind != DriveBadTarget) << why;
  }
}

// The drive file of a HOME of the test's own; KIVOS_DRIVES names C: and
// maps the rest.
class DriveFileTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string c, run;
  // The values the test replaces, given back at its end.
  std::vector<std::pair<const char*, std::string>> saved;
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
    c = tmp.Make("c");
    run = tmp.Make("run");
    chmod(run.c_str(), 0700);
    tmp.Make("home/.config/kivos");
    setenv("HOME", (tmp.path + "/home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) unsetenv(name);
    for (const auto& [name, value] : saved) setenv(name, value.c_str(), 1);
    if (chdir("/") != 0) ADD_FAILURE() << "cannot leave " << tmp.path;
  }
  // Starts with the drive file text and KIVOS_DRIVES; the lines on
  // standard error.
  std::string start(const std::string& file, const std::string& drives) {
    tmp.Write("home/.config/kivos/drives", file);
    fflush(stderr);
    testing::internal::CaptureStderr();
    MapDrives(drives, c);
    return testing::internal::GetCapturedStderr();
  }
};

bool Mapped(char letter) {
  Str cur;
  return DosGetCurDir(static_cast<uint8_t>(letter - 'A' + 1), cur) == DosOk;
}

TEST_F(DriveFileTest, LinesMapDrivesAndKivosDrivesWins) {
  std::string d = tmp.Make("d"), e = tmp.Make("e"), f = tmp.Make("f");
  std::string err = start("# my drives\n\n  D=" + d + "  \r\nE=ssh://host/srv\nC=" + f + "\n", "C=" + c + ",F=" + e);
  EXPECT_EQ(err, "");
  EXPECT_EQ(DosHostPath(Str("C:\\")), c);  // KIVOS_DRIVES has C:
  EXPECT_EQ(DosHostPath(Str("F:\\")), e);
  EXPECT_EQ(DosHostPath(Str("D:\\")), d);  // the file adds D: and E:
  EXPECT_TRUE(Mapped('E'));
  EXPECT_TRUE(DosDriveReadOnly(3) == false);
  // A remote drive's root is its private mount point, nothing is mounted
  // by the start: its directory is not even made yet.
  std::string point = DosMountPoint("ssh://host/srv");
  EXPECT_EQ(point.rfind(run + "/kivos/ssh-", 0), 0u) << point;
  struct stat st;
  EXPECT_NE(stat(point.c_str(), &st), 0);
}

TEST_F(DriveFileTest, BadLinesGiveOneLineEachAndAreSkipped) {
  std::string d = tmp.Make("d");
  const struct {
    std::string line;
    const char* says;
  } bad[] = {
      {"nonsense", "not LETTER=target"},
      {"1=" + d, "not LETTER=target"},
      {"G=ssh://-oProxyCommand=x/y", "host of an ssh:// drive"},
      {"H=relative", "host path"},
      {"I=" + tmp.path + "/missing", "no such directory"},
      {"J=/" + std::string(1100, 'x'), "at most 1024"},
      {"K=/tmp\x1b[2J", "printable characters"},
  };
  std::string file = "D=" + d + "\n";
  for (const auto& b : bad) file += b.line + "\n";
  std::string err = start(file, "C=" + c);
  std::vector<std::string> lines;
  for (size_t i = 0, j; i < err.size(); i = j + 1) {
    j = err.find('\n', i);
    if (j == std::string::npos) j = err.size();
    lines.push_back(err.substr(i, j - i));
  }
  ASSERT_EQ(lines.size(), std::size(bad)) << err;
  for (size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(bad[i].line.substr(0, 40));
    EXPECT_NE(lines[i].find("line " + std::to_string(i + 2) + ": "), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(bad[i].says), std::string::npos) << lines[i];
    // The line on the terminal holds no control character of the file.
    EXPECT_EQ(lines[i].find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(DosHostPath(Str("D:\\")), d);  // the good line still counts
  for (char letter : {'G', 'H', 'I', 'J', 'K'}) EXPECT_FALSE(Mapped(letter)) << letter;
}

TEST_F(DriveFileTest, ADriveFileThatIsNoRegularFileIsNotRead) {
  std::string path = tmp.path + "/home/.config/kivos/drives";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // A FIFO is not opened for reading in a way that waits for a writer.
  testing::internal::CaptureStderr();
  MapDrives("C=" + c, c);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(Mapped('D'));
}

// The runtime directory is private: one another user could enter or write
// is not used, so a remote drive there is not mapped at all.
TEST_F(DriveFileTest, ARuntimeDirectoryOthersCanReachIsNotUsed) {
  std::string open = tmp.Make("open/kivos");
  chmod(open.c_str(), 0777);
  setenv("XDG_RUNTIME_DIR", (tmp.path + "/open").c_str(), 1);
  EXPECT_EQ(DosMountPoint("ssh://host/srv"), "");
  std::string err = start("E=ssh://host/srv\n", "C=" + c);
  EXPECT_NE(err.find("no private runtime directory"), std::string::npos) << err;
  EXPECT_FALSE(Mapped('E'));
}

}  // namespace
