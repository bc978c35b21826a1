// The fixture of kivocmd's tests: the built interpreter runs as a real child
// in a temporary tree mapped as drive C:, with a bin directory of small
// recording scripts on PATH; its output, exit status, the files it leaves
// and the DOS state it hands back are what the tests look at.
#pragma once

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "tests/support/fixture.h"

namespace kivocmdtest {

// Drives the traced process pid from its start, system call by system call,
// entries and exits alike, until stop picks one; the process then goes on
// untraced. A signal of the process's own is passed on to it. The wait
// status when it ended before, else -1.
using SyscallStop = std::function<bool(pid_t, const struct __ptrace_syscall_info&)>;
inline int TraceUntil(pid_t pid, const SyscallStop& stop) {
  int ws = 0, sig = 0;
  if (waitpid(pid, &ws, 0) != pid || !WIFSTOPPED(ws)) return ws;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, sig) != 0) return -1;
    if (waitpid(pid, &ws, 0) != pid || !WIFSTOPPED(ws)) return ws;
    sig = WSTOPSIG(ws) == (SIGTRAP | 0x80) || WSTOPSIG(ws) == SIGTRAP ? 0 : WSTOPSIG(ws);
    struct __ptrace_syscall_info info {};
    if (sig || ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
    if (!stop(pid, info)) continue;
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return -1;
  }
}

struct CmdRun {
  int status = -1;
  std::string out, err, state;
};

inline std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class KivocmdTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string drive, bin;
  // The address space the interpreter may take, in bytes (0: no limit of
  // the test's own), so that a test can show that it needs no more.
  rlim_t memoryLimit = 0;
  // When set, the interpreter runs traced (it stops at its start) and this
  // gets its process id, to drive it, before the run waits for its end: it
  // gives back the wait status when it waited for that end itself, else -1.
  std::function<int(pid_t)> tracer;

  void SetUp() override {
    drive = tmp.Make("c");
    bin = tmp.Make("bin");
    // Records its arguments one a line, then its working directory.
    script("recargs", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$ARGLOG\"\npwd >>\"$ARGLOG\"\n");
    script("exitwith", "exit \"$1\"\n");
  }

  void script(const std::string& name, const std::string& body) {
    std::string p = tmp.Write("bin/" + name, "#!/bin/sh\n" + body);
    chmod(p.c_str(), 0755);
  }

  std::string argLog() const { return tmp.path + "/args.log"; }

  // Runs kivocmd with the arguments in dir (default: the root of C:), with
  // extra environment entries (replacing those of the same name) and the
  // given standard input. The log of an earlier run is removed first.
  CmdRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& input = "", const std::string& dir = "") {
    std::remove(argLog().c_str());
    std::string program = std::string(KIVOS_BIN_DIR) + "/command/kivocmd";
    std::vector<std::string> envs = {"PATH=" + bin + ":/usr/bin:/bin", "KIVOS_DRIVES=C=" + drive,
                                     "ARGLOG=" + argLog(), "TERM=dumb", "KIVOS_STATEFD=3"};
    for (const std::string& e : env) {
      std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(envs, [&](const std::string& b) { return b.compare(0, name.size(), name) == 0; });
      envs.push_back(e);
    }
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    std::fputs(input.c_str(), in);
    std::fflush(in);
    lseek(fileno(in), 0, SEEK_SET);
    int state[2];
    if (pipe(state) != 0) ADD_FAILURE() << "pipe";
    std::string cwd = dir.empty() ? drive : dir;
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      if (chdir(cwd.c_str()) != 0) _exit(120);
      dup2(fileno(in), 0);
      dup2(fileno(out), 1);
      dup2(fileno(err), 2);
      dup2(state[1], 3);
      close(state[0]);
      alarm(20);  // a hung interpreter ends instead of blocking the suite
      if (memoryLimit) {
        struct rlimit as = {memoryLimit, memoryLimit};
        if (setrlimit(RLIMIT_AS, &as) != 0) _exit(121);
      }
      if (tracer && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(122);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(state[1]);
    CmdRun r;
    int ws = tracer ? tracer(pid) : -1;
    if (ws == -1) waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.state = readAll(state[0]);
    close(state[0]);
    r.out = readAll(fileno(out));
    r.err = readAll(fileno(err));
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return r;
  }

  CmdRun runC(const std::string& line, const std::vector<std::string>& env = {}, const std::string& dir = "") {
    return run({"/C", line}, env, "", dir);
  }
};

}  // namespace kivocmdtest
