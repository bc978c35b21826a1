// Reading a directory into the file list: LoadDirectory over a directory of
// 1,000 and of 100,000 files (headless, the directory table cached after the
// first read, as in the running program), and the sort of a full table alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc/terminal.h"
#include "shell/filelist.h"
#include "shell/mainloop.h"

namespace {

// A directory of n empty files with 8.3 names below a fresh temporary root,
// made once per size and kept for the run.
std::string fixture(int n) {
  std::string root = std::filesystem::temp_directory_path() / ("kivos-filelist-bench-" + std::to_string(n));
  std::string dir = root + "/d";
  if (!std::filesystem::exists(dir + "/f" + std::to_string(n - 1) + ".txt")) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < n; ++i) std::fclose(std::fopen((dir + "/f" + std::to_string(i) + ".txt").c_str(), "w"));
  }
  return root;
}

void startIn(const std::string& root) {
  static char name[] = "kivos";
  static char* argv[] = {name, nullptr};
  setenv("KIVOS_DRIVES", ("C=" + root).c_str(), 1);
  std::filesystem::current_path(root + "/d");
  PlatformStart(PlatformMode::Headless, 1, argv);
  RunModuleStartup();
  SourceDir = CurrentDirectory();
  DestDir = SourceDir;
}

void BM_LoadDirectory(benchmark::State& state) {
  startIn(fixture(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    LoadDirectory();
    benchmark::DoNotOptimize(EntryCount);
  }
  state.counters["entries"] = EntryCount;
}
BENCHMARK(BM_LoadDirectory)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SortFullTable(benchmark::State& state) {
  startIn(fixture(1000));
  LoadDirectory();
  EntryLine unsorted[MaxEntries + 1];
  // Reverse order: every exchange of the partition sort has work to do.
  for (int i = 1; i <= EntryCount; ++i) unsorted[i] = FileList[EntryCount + 1 - i];
  for (auto _ : state) {
    for (int i = 1; i <= EntryCount; ++i) FileList[i] = unsorted[i];
    SortDirectory();
  }
}
BENCHMARK(BM_SortFullTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
