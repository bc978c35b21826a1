// Helpers shared by the DOS service tests: a fixture that maps a fresh
// temporary directory as drive C:, a drive's current directory, a search
// that lists a directory as the host names behind its short names, and a
// forked child with a deadline so that a call that hangs (a FIFO opened by
// mistake) fails instead of waiting.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/fixture.h"

// A temporary directory mapped as C: and made current.
class DosTest : public ::testing::Test {
 protected:
  TempDir tmp;
  void SetUp() override { MapDrives("C=" + tmp.path, tmp.path); }
  void TearDown() override {
    // Leave the temporary tree before it goes, and start the next test clean.
    if (chdir("/") != 0) ADD_FAILURE() << "cannot leave " << tmp.path;
  }
};

// The short names a search finds, in the order it finds them.
inline std::vector<std::string> FindAll(const std::string& pattern, uint8_t mask, uint16_t* firstRc = nullptr) {
  std::vector<std::string> out;
  SearchRec rec;
  uint16_t rc = DosFindFirst(Str(pattern), mask, rec);
  if (firstRc) *firstRc = rc;
  while (rc == DosOk) {
    out.push_back(rec.name);
    rc = DosFindNext(rec);
  }
  return out;
}

// The current directory of a drive (0 the current one, 1 A:), "error N" when
// there is none.
inline std::string CurDir(uint8_t drive = 0) {
  Str s;
  uint16_t rc = DosGetCurDir(drive, s);
  return rc ? "error " + std::to_string(rc) : s.Std();
}

// count host names "<stem>N.txt" of no 8.3 form whose first hash forms
// clash (the same low 16 bits of their FNV-1a hash), found by searching, in
// byte order. With a stem of six characters or more (spaces not counted)
// their readable aliases clash as well.
inline std::vector<std::string> ClashingNames(const std::string& stem, size_t count) {
  std::map<uint32_t, std::vector<std::string>> byHash;
  for (int i = 0;; ++i) {
    std::string name = stem + std::to_string(i) + ".txt";
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    auto& group = byHash[h & 0xFFFF];
    group.push_back(name);
    if (group.size() == count) {
      std::sort(group.begin(), group.end());
      return group;
    }
  }
}

// The directory part of a DOS pattern, with its trailing backslash.
inline std::string DosDirOf(const std::string& pattern) {
  size_t cut = pattern.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

// The last component of a host path.
inline std::string HostBase(const std::string& host) {
  size_t cut = host.rfind('/');
  return cut == std::string::npos ? host : host.substr(cut + 1);
}

// Host name -> short name of every entry a search of dir (a DOS directory
// with its trailing backslash) finds with all attributes.
inline std::map<std::string, std::string> ShortNamesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& s : FindAll(dir + "*.*", 0x37)) {
    if (s == "." || s == "..") continue;
    out[HostBase(DosHostPath(Str(dir + s)))] = s;
  }
  return out;
}

// The outcome of RunChild: the text the child returned, or why it has none.
struct ChildResult {
  bool finished = false;  // exited by itself before the deadline
  bool timedOut = false;
  std::string out;
};

// Runs fn in a forked child and returns its text; a child still running
// after the deadline is killed and counts as timed out.
inline ChildResult RunChild(const std::function<std::string()>& fn, int seconds = 10) {
  ChildResult r;
  int p[2];
  if (pipe(p) != 0) return r;
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    close(p[0]);
    std::string s = fn();
    const char* d = s.data();
    size_t left = s.size();
    while (left > 0) {
      ssize_t n = write(p[1], d, left);
      if (n <= 0) break;
      d += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(p[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      break;
    }
    pollfd pf{p[0], POLLIN, 0};
    int n = poll(&pf, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r.timedOut = true;
      break;
    }
    ssize_t got = read(p[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    r.out.append(buf, static_cast<size_t>(got));
  }
  close(p[0]);
  if (r.timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  r.finished = !r.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}
