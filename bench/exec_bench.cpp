// The cost of running a program in a window: a trivial child (/bin/true)
// through the platform's load-and-execute and through ExecInWindow, against
// a plain fork, exec and wait of the same program; and a child that writes
// 64 KiB of text, drawn in the window, against the same child writing into
// a pipe that is read to its end; a flood of 200,000 lines (and the rate of
// frames it is shown at); and kivocmd running its shortest command
// (/C VER) against sh -c 'echo x'. Quote the ratios of each pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exec/winexec.h"
#include "platform/dos/exec.h"
#include "platform/pc/headless.h"
#include "platform/pc/terminal.h"
#include "shell/mainloop.h"

namespace {

void startHeadless() {
  static bool started = false;
  if (started) return;
  static char arg0[] = "kivos";
  static char* argv[] = {arg0, nullptr};
  PlatformStart(PlatformMode::Headless, 1, argv);
  RunModuleStartup();
  started = true;
}

// A text file of 64 KiB in lines of 64 characters.
const std::string& textFile() {
  static std::string path;
  if (!path.empty()) return path;
  char tmpl[] = "/tmp/kivo-exec-bench.XXXXXX";
  int fd = mkstemp(tmpl);
  std::string line(63, 'x');
  line += '\n';
  for (int i = 0; i < 1024; ++i) (void)!write(fd, line.data(), line.size());
  close(fd);
  path = tmpl;
  std::atexit([] { std::remove(path.c_str()); });
  return path;
}

// fork, exec and wait with the output into a pipe read to its end.
void plainRun(const char* program, const char* arg, const char* arg2 = nullptr) {
  int p[2];
  if (pipe(p) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
    execl(program, program, arg, arg2, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(p[1]);
  char buf[16384];
  while (read(p[0], buf, sizeof buf) > 0) {
  }
  close(p[0]);
  int status;
  waitpid(pid, &status, 0);
}

void BM_PlainForkExecWait_True(benchmark::State& state) {
  for (auto _ : state) plainRun("/bin/true", nullptr);
}
BENCHMARK(BM_PlainForkExecWait_True)->Unit(benchmark::kMicrosecond);

void BM_DosExec_True(benchmark::State& state) {
  startHeadless();
  for (auto _ : state) benchmark::DoNotOptimize(DosExec("/bin/true", "", TermWindow{1, 2, 78, 23, 0x0F, false}));
}
BENCHMARK(BM_DosExec_True)->Unit(benchmark::kMicrosecond);

void BM_ExecInWindow_True(benchmark::State& state) {
  startHeadless();
  for (auto _ : state) benchmark::DoNotOptimize(ExecInWindow("/bin/true", "", 2, 3, 79, 24, 0x0F));
}
BENCHMARK(BM_ExecInWindow_True)->Unit(benchmark::kMicrosecond);

void BM_PlainForkExecWait_Cat64K(benchmark::State& state) {
  const std::string& file = textFile();
  for (auto _ : state) plainRun("/bin/cat", file.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_PlainForkExecWait_Cat64K)->Unit(benchmark::kMicrosecond);

void BM_ExecInWindow_Cat64K(benchmark::State& state) {
  startHeadless();
  Str tail(textFile());
  for (auto _ : state) benchmark::DoNotOptimize(ExecInWindow("/bin/cat", tail, 2, 3, 79, 24, 0x0F));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_ExecInWindow_Cat64K)->Unit(benchmark::kMicrosecond);

// A flood of output through the window, as the presenter shows it on an
// xterm-256color terminal of 80 x 25 (frames into a text sink): seq 200000
// against the same seq into a pipe. The frames counter is the presents a
// second of real time during the flood (at most 60).
void BM_PlainForkExecWait_Seq200K(benchmark::State& state) {
  for (auto _ : state) plainRun("/usr/bin/seq", "200000");
}
BENCHMARK(BM_PlainForkExecWait_Seq200K)->Unit(benchmark::kMillisecond);

void BM_ExecInWindow_Seq200K(benchmark::State& state) {
  startHeadless();
  std::string sink;
  if (!PresenterAttachSink("xterm-256color", 80, 25, &sink)) {
    state.SkipWithError("terminfo has no xterm-256color");
    return;
  }
  uint64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    uint64_t before = PresenterFrameCount();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ExecInWindow("/usr/bin/seq", "200000", 2, 3, 79, 24, 0x0F));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += PresenterFrameCount() - before;
    sink.clear();
  }
  PresenterDetachSink();
  state.counters["frames_per_s"] = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
}
BENCHMARK(BM_ExecInWindow_Seq200K)->Unit(benchmark::kMillisecond);

void BM_Sh_EchoX(benchmark::State& state) {
  for (auto _ : state) plainRun("/bin/sh", "-c", "echo x");
}
BENCHMARK(BM_Sh_EchoX)->Unit(benchmark::kMicrosecond);

// The kivocmd built beside this benchmark, found as the file manager finds it.
void BM_Kivocmd_Ver(benchmark::State& state) {
  std::string kivocmd = DosDefaultComSpec().Std();
  if (kivocmd.empty()) {
    state.SkipWithError("kivocmd is not built beside the benchmark");
    return;
  }
  for (auto _ : state) plainRun(kivocmd.c_str(), "/C", "VER");
}
BENCHMARK(BM_Kivocmd_Ver)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
