// Tests of kivocmd's changes while a neighbour who can write in the parent
// swaps the directory a command works in for a link to another directory
// holding files of the same names: DEL, REN, > and COPY act in the
// directory they looked in or not at all, and the other directory loses
// nothing. The
// interpreter runs traced, and the swap comes at an exact system call.
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include "tests/command/kivocmd_fixture.h"

namespace {

using namespace kivocmdtest;

// The text of the path at address addr of process pid (up to 4,095 bytes).
std::string pathAt(pid_t pid, uint64_t addr) {
  char buf[4096];
  struct iovec local = {buf, sizeof buf - 1}, remote = {reinterpret_cast<void*>(addr), sizeof buf - 1};
  ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

// Where the swap comes: at the entry of a system call the predicate picks.
using Seam = std::function<bool(pid_t, const struct __ptrace_syscall_info&)>;

// Drives the traced process pid from its start, system call by system call,
// until it enters a call at picks; act runs there, before the call goes
// on, and the process goes on untraced (acted tells that it came to that).
// The wait status when it ended before, else -1.
int actAt(pid_t pid, const Seam& at, const std::function<void()>& act, bool& acted) {
  return TraceUntil(pid, [&](pid_t p, const struct __ptrace_syscall_info& info) {
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !at(p, info)) return false;
    act();
    acted = true;
    return true;
  });
}

// The first open of the directory dir (either spelling) by a descriptor
// that only names what is in it (O_PATH): the program reaches the
// directory to act in it, after its search or look-up read it by path.
Seam opensToAct(const std::vector<std::string>& dir) {
  return [dir](pid_t pid, const struct __ptrace_syscall_info& info) {
    if (info.entry.nr != SYS_openat || !(info.entry.args[2] & O_PATH)) return false;
    std::string path = pathAt(pid, info.entry.args[1]);
    return std::find(dir.begin(), dir.end(), path) != dir.end();
  };
}

// The first call of number nr: the first file deleted or renamed.
Seam enters(long nr) {
  return [nr](pid_t, const struct __ptrace_syscall_info& info) { return static_cast<long>(info.entry.nr) == nr; };
}

// The path of what descriptor fd of process pid is.
std::string fdPath(pid_t pid, uint64_t fd) {
  char buf[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// The n-th write of data to the file path.
Seam writesTo(const std::string& path, int n) {
  auto seen = std::make_shared<int>(0);
  return [path, n, seen](pid_t pid, const struct __ptrace_syscall_info& info) {
    long nr = static_cast<long>(info.entry.nr);
    bool to = nr == SYS_copy_file_range ? fdPath(pid, info.entry.args[2]) == path
              : nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev ? fdPath(pid, info.entry.args[0]) == path
                                                                          : false;
    return to && ++*seen == n;
  };
}

class DirSwapTest : public KivocmdTest {
 protected:
  // C:\SUB with A.TXT and B.TXT, and beside it VICTIM with files of the same
  // names, writable, that a command in SUB must never reach.
  void fresh() {
    std::filesystem::remove_all(drive);
    tmp.Make("c");
    tmp.Write("c/sub/a.txt", "listed a\n");
    tmp.Write("c/sub/b.txt", "listed b\n");
    tmp.Write("c/victim/a.txt", "victim a\n");
    tmp.Write("c/victim/b.txt", "victim b\n");
  }
  // SUB moves aside (to SUB.LISTED, still the same directory) and a link
  // to VICTIM takes its name.
  void swap() {
    rename((drive + "/sub").c_str(), (drive + "/sub.listed").c_str());
    symlink((drive + "/victim").c_str(), (drive + "/sub").c_str());
  }
  std::vector<std::string> subPaths() {
    return {drive + "/sub", std::filesystem::canonical(drive).string() + "/sub"};
  }
  // The names in the directory rel of C:, in order.
  std::vector<std::string> names(const std::string& rel) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(drive + "/" + rel))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

// A swap between the search that lists the names and the command's first
// act: nothing is done, neither in the directory listed (it is no longer
// at its name) nor in the other one, and each name is refused with DOS's
// message. A swap while the command acts (at its first delete or rename):
// the command goes on in the directory listed, and is done there whole.
TEST_F(DirSwapTest, DelAndRenActInTheDirectoryTheyListedOnly) {
  const std::vector<std::string> none = {"a.txt", "b.txt"};
  const struct {
    const char* line;
    const char* seam;
    bool ok;
    const char* err;
    std::vector<std::string> listed;  // SUB.LISTED afterwards
  } cases[] = {
      {"DEL SUB\\*.TXT", "search", false, "File not found - A.TXT", {"a.txt", "b.txt"}},
      {"REN SUB\\*.TXT *.OLD", "search", false, "Duplicate file name or file not found", {"a.txt", "b.txt"}},
      {"DEL SUB\\*.TXT", "act", true, "", {}},
      {"REN SUB\\*.TXT *.OLD", "act", true, "", {"a.old", "b.old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " swapped at the " + c.seam);
    fresh();
    bool del = std::string(c.line).rfind("DEL", 0) == 0;
    Seam at = std::string(c.seam) == "search" ? opensToAct(subPaths()) : enters(del ? SYS_unlinkat : SYS_renameat2);
    bool swapped = false;
    tracer = [&](pid_t pid) { return actAt(pid, at, [&] { swap(); }, swapped); };
    CmdRun r = runC(c.line);
    tracer = nullptr;
    ASSERT_TRUE(swapped) << "the seam never came";
    EXPECT_EQ(r.status == 0, c.ok) << r.out << r.err;
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(names("sub.listed"), c.listed);
    EXPECT_EQ(names("victim"), none);
    EXPECT_EQ(tmp.Read("c/victim/a.txt"), "victim a\n");
    EXPECT_EQ(tmp.Read("c/victim/b.txt"), "victim b\n");
  }
}

// > and >> of a new name: the swap comes after the name was looked up in
// SUB, when the directory is opened to create the file in. The file is not
// made in the other directory, nor anywhere: "File creation error".
TEST_F(DirSwapTest, RedirectionCreatesInTheDirectoryItLookedInOnly) {
  for (const char* line : {"ECHO pwned > SUB\\NEW.TXT", "ECHO pwned >> SUB\\NEW.TXT"}) {
    SCOPED_TRACE(line);
    fresh();
    bool swapped = false;
    tracer = [&](pid_t pid) { return actAt(pid, opensToAct(subPaths()), [&] { swap(); }, swapped); };
    CmdRun r = runC(line);
    tracer = nullptr;
    ASSERT_TRUE(swapped) << "the seam never came";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("File creation error"), std::string::npos) << r.err;
    EXPECT_EQ(names("victim"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(names("sub.listed"), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

// Ctrl-C stops a COPY (and a join, while it adds its second file) whose
// destination directory was swapped while it wrote: the file the COPY made
// goes, in the directory it made it in, and the other directory's file of
// that name stays.
TEST_F(DirSwapTest, ACopyStoppedRemovesOnlyTheFileItMade) {
  const std::string big(24 << 20, 'x');  // more than one block
  const struct {
    const char* line;
    int writes;  // the write to the file the swap and Ctrl-C come at
  } cases[] = {
      {"COPY BIG.DAT SUB\\NEW.DAT", 1},
      {"COPY A.TXT+BIG.DAT SUB\\NEW.DAT", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fresh();
    tmp.Write("c/big.dat", big);
    tmp.Write("c/a.txt", "alpha\n");
    tmp.Write("c/victim/new.dat", "victim new\n");
    const std::string made = std::filesystem::canonical(drive).string() + "/sub/new.dat";
    bool swapped = false;
    tracer = [&](pid_t pid) {
      return actAt(pid, writesTo(made, c.writes), [&] {
        swap();
        kill(pid, SIGINT);
      }, swapped);
    };
    CmdRun r = runC(c.line);
    tracer = nullptr;
    ASSERT_TRUE(swapped) << "no write to " << made << " seen";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(tmp.Read("c/victim/new.dat"), "victim new\n");
    EXPECT_EQ(names("sub.listed"), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}
