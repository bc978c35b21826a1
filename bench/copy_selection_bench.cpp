// F1 on a full list of 1,000 small files (100 to 4,100 bytes) with the
// verify pass on, in-process: headless, every frame drawn into a sink as on
// an xterm of 80 x 25, the files on the disk of /var/tmp. Each iteration
// empties the destination first and lets its stamp age (not timed) and selects every entry again.
#include <benchmark/benchmark.h>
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
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& e : std::filesystem::directory_iterator(root + "/dst")) std::filesystem::remove(e.path());
    // As in use, the destination's last change is older than the time a
    // directory's stamp needs to show a later one.
    usleep(50000);
    LoadDirectory();
    SelectedCount = 0;
    for (int i = 1; i <= EntryCount; ++i)
      if (FileList[i].At(1) == MarkFile) {
        FileList[i].At(1) = MarkSelected;
        ++SelectedCount;
      }
    sink.clear();
    state.ResumeTiming();
    CopySelection();
  }
  state.counters["files"] = EntryCount;
}
BENCHMARK(BM_CopySelectionSmallFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
