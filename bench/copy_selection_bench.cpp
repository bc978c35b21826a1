// F1 on a full list of 1,000 small files (100 to 4,100 bytes) with the
// verify pass on, in-process: headless, every frame drawn into a sink as on
// an xterm of 80 x 25, the files on the disk of /var/tmp. Each iteration
// first (not timed) empties the destination, writes it to the disk and lets
// its stamp age, and selects every entry again. Run one iteration
// (--benchmark_min_time=0.000001) for a copy in a fresh process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fileops/copy.h"
#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/pc/terminal.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/mainloop.h"

namespace {

// The process's user and system time so far, in milliseconds.
void cpuTimes(double& user, double& sys) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  user = u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3;
  sys = u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}

// src with 1,000 files of 100 to 4,100 bytes and an empty dst below a fresh
// directory of the run's own; removed at exit.
std::string fixture() {
  static std::string root;
  if (!root.empty()) return root;
  char tmpl[] = "/var/tmp/kivos-copysel-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  root = tmpl;
  std::filesystem::create_directories(root + "/src");
  std::filesystem::create_directories(root + "/dst");
  std::string data(4100, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + (i >> 7)) & 0xFF);
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/src/f%04d.txt", i);
    FILE* f = std::fopen((root + name).c_str(), "wb");
    std::fwrite(data.data(), 1, 100 + (i * 37) % 4000, f);
    std::fclose(f);
    // Read once, as anything that looked at the new files would have: the
    // copy's reads then find their access times set.
    f = std::fopen((root + name).c_str(), "rb");
    std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  // The destination has held as many files before, as a directory that is
  // copied into again and again has: it does not grow while the copy runs.
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/dst/f%04d.txt", i);
    std::fclose(std::fopen((root + name).c_str(), "wb"));
  }
  std::atexit([] { std::filesystem::remove_all(root); });
  return root;
}

void BM_CopySelectionSmallFiles(benchmark::State& state) {
  std::string root = fixture();
  static char name[] = "kivos";
  static char* argv[] = {name, nullptr};
  setenv("KIVOS_DRIVES", ("C=" + root + "/dst,D=" + root + "/src").c_str(), 1);
  std::filesystem::current_path(root + "/src");
  PlatformStart(PlatformMode::Headless, 1, argv);
  std::string sink;
  PresenterAttachSink("xterm-256color", 80, 25, &sink);
  RunModuleStartup();
  SourceDir = CurrentDirectory();
  DestDir = "C:\\";
  VerifyCopies = true;
  double user = 0, sys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& e : std::filesystem::directory_iterator(root + "/dst")) std::filesystem::remove(e.path());
    // As in use, the destination's last change is on the disk and older
    // than the time a directory's stamp needs to show a later one.
    sync();
    usleep(50000);
    LoadDirectory();
    SelectedCount = 0;
    for (int i = 1; i <= EntryCount; ++i)
      if (FileList[i].At(1) == MarkFile) {
        FileList[i].At(1) = MarkSelected;
        ++SelectedCount;
      }
    sink.clear();
    double u0, s0, u1, s1;
    cpuTimes(u0, s0);
    state.ResumeTiming();
    CopySelection();
    state.PauseTiming();
    cpuTimes(u1, s1);
    user += u1 - u0;
    sys += s1 - s0;
    state.ResumeTiming();
  }
  state.counters["files"] = EntryCount;
  // Per copy of the whole list: the time spent in the program itself and
  // in the kernel.
  state.counters["user_ms"] = benchmark::Counter(user, benchmark::Counter::kAvgIterations);
  state.counters["sys_ms"] = benchmark::Counter(sys, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CopySelectionSmallFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
