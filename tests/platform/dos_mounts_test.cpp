// Drives a mount engine serves: what a target means (and the hostile ones
// refused), the per-user drive file with KIVOS_DRIVES over it, the private
// runtime directory the mount points lie in, the kernel's mount table read
// line by line, an engine's reason, and the unmount at exit.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
      {"ssh://host/srv\xc2\x9b" "2J", DriveBadTarget},  // a C1 control (CSI) in UTF-8
      {"rclone:bucket:a\xc2\x85", DriveBadTarget},       // NEL
      {"ssh://host/caf\xc3\xa9/\xe2\x94\x82", DriveSsh},     // other characters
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

// The mount table as the kernel writes it, one case a text: a line longer
// than the 8 KiB a fixed buffer holds is one line still, and its tail never
// reads as a line of its own that names our mount point.
TEST(DosMountListedTest, EachLineIsReadWholeAndAnOverlongOneIsSkipped) {
  const std::string ours = "/run/user/0/kivos/archive-0123456789abcdef";
  const std::string tail = "1 2 0:1 / " + ours + " rw - fuse archivemount rw\n";
  std::string head = "36 35 98:0 / /";
  // A first line whose bytes from the 8,192nd on look like a line of ours.
  std::string split = head + std::string(8191 - head.size(), 'A') + tail;
  std::string huge = "37 35 98:0 / " + ours + " rw - fuse x " + std::string(70000, 'o') + "\n";
  const struct {
    const char* what;
    std::string table, path;
    bool listed;
  } cases[] = {
      {"a line of the mount", "36 35 98:0 / / rw - ext4 /dev/x rw\n" + tail, ours, true},
      {"the last line has no line end", tail.substr(0, tail.size() - 1), ours, true},
      {"blanks and backslashes written as \\ooo", "1 2 0:1 / /a\\040b\\134c rw - fuse x rw\n", "/a b\\c", true},
      {"a mount point below ours", "1 2 0:1 / " + ours + "/x rw - fuse x rw\n", ours, false},
      {"a line of fewer than five fields", "1 2 0:1\n", ours, false},
      {"the tail of a line past 8 KiB", split, ours, false},
      {"the mount point of a line past 8 KiB", split, "/" + std::string(8191 - head.size(), 'A') + "1", true},
      {"a line past 64 KiB, skipped whole", huge, ours, false},
      {"the line after one past 64 KiB", huge + tail, ours, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* f = fmemopen(const_cast<char*>(c.table.data()), c.table.size(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DosMountListed(f, c.path), c.listed);
    std::fclose(f);
  }
}

// An engine of the test's own on PATH, in a runtime directory of the
// test's own.
class EngineTest : public DriveFileTest {
 protected:
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    DriveFileTest::TearDown();
  }
  // archivemount as a shell script of the given body, alone on PATH.
  void fakeArchivemount(const std::string& body) {
    std::string tools = tmp.Make("tools");
    std::string script = tmp.Write("tools/archivemount", "#!/bin/sh\n" + body);
    chmod(script.c_str(), 0755);
    setenv("PATH", (tools + ":/usr/bin:/bin").c_str(), 1);
  }
};

// A chatty engine writes far more than 4 KiB before its reason: the reason
// shown is its last line, not one of the first 4 KiB.
TEST_F(EngineTest, TheReasonIsTheLastLineOfAChattyEngine) {
  fakeArchivemount(
      "i=0\nwhile [ $i -lt 300 ]; do echo \"debug1: reading the archive, step $i of many\" >&2; i=$((i+1)); done\n"
      "echo 'archivemount: the archive is damaged at entry 12' >&2\nexit 1\n");
  std::string archive = tmp.Write("a.zip", "PK");
  std::string reason;
  EXPECT_EQ(DosMountEnsure(archive, reason), DosErrInvalidDrive);
  EXPECT_EQ(reason, "archivemount: the archive is damaged at entry 12");
}

// The unmount at exit runs after the terminal was given back: it serves no
// wait hook then, so nothing is drawn. The child mounts a real archive,
// marks its exit on a pipe and exits; whatever the hook writes after the
// mark came from the exit path.
int hookPipe = -1;
void markWait() { (void)!write(hookPipe, "w", 1); }

TEST_F(EngineTest, TheUnmountAtExitServesNoWaitHook) {
  if (access("/dev/fuse", F_OK) != 0 ||
      system("{ command -v archivemount && command -v fusermount3 && command -v tar; } >/dev/null") != 0)
    GTEST_SKIP() << "no FUSE mounts, or no archivemount, fusermount3 or tar on this machine";
  tmp.Make("content/sub");
  tmp.Write("content/sub/a.txt", "a\n");
  std::string archive = tmp.path + "/a.tar";
  ASSERT_EQ(system(("tar -C " + tmp.path + "/content -cf " + archive + " sub").c_str()), 0);
  std::string point = DosMountPoint(archive);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);  // the engine's daemon holds no end of it
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    hookPipe = fds[1];
    DosSetWaitHook(markWait);
    std::string reason;
    if (DosMountEnsure(archive, reason) != DosOk) _exit(3);
    (void)!write(hookPipe, "E", 1);
    std::exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[256];
  struct pollfd pfd = {fds[0], POLLIN, 0};
  for (ssize_t n = 1; n > 0 && poll(&pfd, 1, 60000) == 1;) {
    n = read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the archive was not mounted";
  ASSERT_NE(got.find('E'), std::string::npos);
  EXPECT_EQ(got.substr(got.find('E')), "E") << "the wait hook ran at exit";
  std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(DosMountListed(f, point)) << "the exit did not unmount " << point;
  std::fclose(f);
}

}  // namespace
