// Speed of the DOS file services on a directory of 100,000 entries, each
// against the plain host calls doing the same work in the same run: a
// listing through find first / find next (short names included) against a
// readdir + stat loop and against find(1), and 1,000 attribute lookups or
// opens by short name against 1,000 stat() calls. The dir_reads counter
// shows how often the services read the directory per iteration.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"

namespace {

constexpr int entryCount = 100000;

// The benchmark directory: half 8.3 names, half long names that get
// aliases; mapped as C: and current.
struct BigDir {
  std::string path;
  std::vector<Str> dosNames;     // 1,000 short names spread over the directory
  std::vector<std::string> hostNames;  // the same entries' host paths

  BigDir() {
    char tmpl[] = "/tmp/kivobench.XXXXXX";
    path = mkdtemp(tmpl);
    char name[64];
    for (int i = 0; i < entryCount; ++i) {
      if (i % 2)
        std::snprintf(name, sizeof name, "%s/f%06d.txt", path.c_str(), i);
      else
        std::snprintf(name, sizeof name, "%s/A long file name %d.text", path.c_str(), i);
      int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        if (i % 7 == 0 && write(fd, name, 10) != 10) std::perror("write");
        close(fd);
      }
    }
    // Old enough for the directory cache to trust its stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    setenv("KIVOS_DRIVES", ("C=" + path).c_str(), 1);
    if (chdir(path.c_str()) != 0) std::perror("chdir");
    DosStart();
    SearchRec rec;
    int k = 0;
    for (uint16_t rc = DosFindFirst(Str("C:\\*.*"), 0x37, rec); rc == DosOk; rc = DosFindNext(rec), ++k)
      if (k % (entryCount / 1000) == 0 && dosNames.size() < 1000) {
        dosNames.push_back(Str(std::string("C:\\") + rec.name));
        hostNames.push_back(DosHostPath(dosNames.back()));
      }
  }
  ~BigDir() {
    if (chdir("/") != 0) std::perror("chdir");
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

BigDir& Dir() {
  static BigDir dir;
  return dir;
}

int DosListing() {
  SearchRec rec;
  int n = 0;
  for (uint16_t rc = DosFindFirst(Str("C:\\*.*"), 0x37, rec); rc == DosOk; rc = DosFindNext(rec)) {
    benchmark::DoNotOptimize(rec);
    ++n;
  }
  return n;
}

// Directory reads per iteration since the count was reads.
benchmark::Counter readsSince(uint64_t reads) {
  return benchmark::Counter(static_cast<double>(DosDirectoryReads() - reads), benchmark::Counter::kAvgIterations);
}

// The listing with the directory table already cached.
void BM_DosFindListing(benchmark::State& state) {
  Dir();
  DosListing();
  uint64_t reads = DosDirectoryReads();
  int n = 0;
  for (auto _ : state) n = DosListing();
  state.counters["entries"] = n;
  state.counters["dir_reads"] = readsSince(reads);
}
BENCHMARK(BM_DosFindListing)->Unit(benchmark::kMillisecond);

// The listing of a directory seen for the first time: read, short names
// assigned, every entry looked at.
void BM_DosFindListingUncached(benchmark::State& state) {
  Dir();
  int n = 0;
  uint64_t reads = DosDirectoryReads();
  for (auto _ : state) {
    DosInvalidateCache();
    n = DosListing();
  }
  state.counters["entries"] = n;
  state.counters["dir_reads"] = readsSince(reads);
}
BENCHMARK(BM_DosFindListingUncached)->Unit(benchmark::kMillisecond);

// The plain host loop: readdir and a stat of every entry.
void BM_ReaddirStat(benchmark::State& state) {
  const std::string& path = Dir().path;
  int n = 0;
  for (auto _ : state) {
    n = 0;
    DIR* d = opendir(path.c_str());
    int fd = dirfd(d);
    while (struct dirent* e = readdir(d)) {
      struct stat st;
      if (fstatat(fd, e->d_name, &st, 0) == 0) benchmark::DoNotOptimize(st);
      ++n;
    }
    closedir(d);
  }
  state.counters["entries"] = n;
}
BENCHMARK(BM_ReaddirStat)->Unit(benchmark::kMillisecond);

// find DIR -maxdepth 1 -printf '%s %T@\n' > /dev/null, process start included.
void BM_FindTool(benchmark::State& state) {
  std::string cmd = "find '" + Dir().path + "' -maxdepth 1 -printf '%s %T@\\n' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
}
BENCHMARK(BM_FindTool)->Unit(benchmark::kMillisecond);

void BM_DosGetAttr1000(benchmark::State& state) {
  BigDir& dir = Dir();
  DosListing();
  uint64_t reads = DosDirectoryReads();
  for (auto _ : state)
    for (const Str& n : dir.dosNames) {
      uint16_t attr;
      benchmark::DoNotOptimize(DosGetAttr(n, attr));
    }
  state.counters["names"] = static_cast<double>(dir.dosNames.size());
  state.counters["dir_reads"] = readsSince(reads);
}
BENCHMARK(BM_DosGetAttr1000)->Unit(benchmark::kMicrosecond);

void BM_DosOpenClose1000(benchmark::State& state) {
  BigDir& dir = Dir();
  DosListing();
  uint64_t reads = DosDirectoryReads();
  for (auto _ : state)
    for (const Str& n : dir.dosNames) {
      uint16_t h;
      if (DosOpen(n, 0, h) == DosOk) DosClose(h);
    }
  state.counters["dir_reads"] = readsSince(reads);
}
BENCHMARK(BM_DosOpenClose1000)->Unit(benchmark::kMicrosecond);

void BM_Stat1000(benchmark::State& state) {
  BigDir& dir = Dir();
  for (auto _ : state)
    for (const std::string& p : dir.hostNames) {
      struct stat st;
      benchmark::DoNotOptimize(stat(p.c_str(), &st));
    }
}
BENCHMARK(BM_Stat1000)->Unit(benchmark::kMicrosecond);

void BM_OpenClose1000(benchmark::State& state) {
  BigDir& dir = Dir();
  for (auto _ : state)
    for (const std::string& p : dir.hostNames) {
      int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
}
BENCHMARK(BM_OpenClose1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
