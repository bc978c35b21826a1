// The presenter's cost per frame: a full repaint of a file-manager-like
// screen against a frame in which one cell changed and one in which nothing
// did. Frames go to /dev/null through the presenter's sink, as they would go
// to a terminal of type xterm-256color; the bytes per frame are counters.
// Compare BM_PresentOneCell and BM_PresentNoChange with BM_PresentFullRepaint
// (time and bytes) to quote what sending only the changed cells saves;
// BM_PresentCursorBarMove is the cost of one step of the cursor bar.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pc/headless.h"
#include "platform/pc/terminal.h"
#include "platform/pc/video.h"

// A screen in the main screen's style: a title row, a framed list with a
// highlighted bar, a help panel and status rows, in five attributes.
static void paintScreen() {
  static const char* names[] = {"AUTOEXEC.BAT", "COMMAND.COM", "CONFIG.SYS", "DOS", "GAMES", "README.TXT",
                                "TOOLS", "WINDOWS", "KIVOS.EXE", "KIVOSET.EXE"};
  for (int r = 0; r < VideoRows; ++r)
    for (int c = 0; c < VideoCols; ++c) VideoMemory[r][c] = {' ', 0x07};
  const char* title = " Kivo's v2.5 - the Kivo's project";
  for (int c = 0; c < VideoCols; ++c)
    VideoMemory[0][c] = {static_cast<uint8_t>(c < static_cast<int>(std::strlen(title)) ? title[c] : ' '), 0x4F};
  for (int r = 3; r <= 20; ++r) {
    for (int c = 0; c < 48; ++c) {
      bool edge = r == 3 || r == 20;
      uint8_t ch = edge ? 0xC4 : (c == 0 || c == 47) ? 0xB3 : ' ';
      if (edge && c == 0) ch = r == 3 ? 0xDA : 0xC0;
      if (edge && c == 47) ch = r == 3 ? 0xBF : 0xD9;
      VideoMemory[r][c] = {ch, static_cast<uint8_t>(ch == ' ' ? 0x70 : 0x0F)};
    }
    if (r > 3 && r < 20) {
      const char* n = names[(r - 4) % 10];
      for (int k = 0; n[k]; ++k) VideoMemory[r][2 + k] = {static_cast<uint8_t>(n[k]), 0x70};
    }
  }
  for (int c = 1; c < 47; ++c) VideoMemory[6][c].attr = 0x1E;  // the cursor bar
  for (int r = 3; r <= 17; ++r)
    for (int c = 58; c < 80; ++c) {
      bool edge = r == 3 || r == 17 || c == 58 || c == 79;
      VideoMemory[r][c] = {static_cast<uint8_t>(edge ? 0xCD : (c % 7 == 0 ? '.' : 'F')), 0x0E};
    }
  for (int r = 21; r < 24; ++r)
    for (int c = 0; c < 62; ++c) VideoMemory[r][c] = {static_cast<uint8_t>(c % 9 ? '_' : '0'), 0x0F};
}

namespace {

struct BenchTerminal {
  std::string frame;
  std::FILE* devNull = nullptr;

  BenchTerminal() {
    static char arg0[] = "present_bench";
    static char* argv[] = {arg0, nullptr};
    std::setlocale(LC_ALL, "C.UTF-8");
    PlatformStart(PlatformMode::Headless, 1, argv);
    PresenterAttachSink("xterm-256color", 80, 25, &frame);
    devNull = std::fopen("/dev/null", "wb");
    paintScreen();
    send();
  }
  ~BenchTerminal() {
    PresenterDetachSink();
    if (devNull) std::fclose(devNull);
  }
  // Presents and hands the frame to the terminal; returns its size.
  size_t send() {
    frame.clear();
    PresentScreen();
    std::fwrite(frame.data(), 1, frame.size(), devNull);
    std::fflush(devNull);
    return frame.size();
  }
};

// One frame per iteration: change alters VideoMemory (or the terminal),
// then the frame is presented and sent; bytes_per_frame is its average size.
template <typename Change>
void runFrames(benchmark::State& state, Change change) {
  BenchTerminal t;
  size_t bytes = 0;
  for (auto _ : state) {
    change();
    bytes += t.send();
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_PresentFullRepaint(benchmark::State& state) {
  runFrames(state, [] { PresenterResizeSink(80, 25); });  // the terminal asks for everything again
}
BENCHMARK(BM_PresentFullRepaint);

// Every cell changes (the screen switches between two pictures), drawn as
// changed cells without clearing the terminal first.
void BM_PresentAllCellsChanged(benchmark::State& state) {
  runFrames(state, [] {
    for (auto& row : VideoMemory)
      for (VideoCell& c : row) c.attr = static_cast<uint8_t>(c.attr ^ 0x08);
  });
}
BENCHMARK(BM_PresentAllCellsChanged);

// The clock's second digit changes: one cell.
void BM_PresentOneCell(benchmark::State& state) {
  uint8_t digit = 0;
  runFrames(state, [&] {
    digit = static_cast<uint8_t>((digit + 1) % 10);
    VideoMemory[18][75] = {static_cast<uint8_t>('0' + digit), 0x0E};
  });
}
BENCHMARK(BM_PresentOneCell);

// The cursor bar moves one row: the attributes of two 46-cell rows change
// and no character does.
void BM_PresentCursorBarMove(benchmark::State& state) {
  int row = 6;
  runFrames(state, [&] {
    int next = row == 6 ? 7 : 6;
    for (int c = 1; c < 47; ++c) {
      VideoMemory[row][c].attr = 0x70;
      VideoMemory[next][c].attr = 0x1E;
    }
    row = next;
  });
}
BENCHMARK(BM_PresentCursorBarMove);

void BM_PresentNoChange(benchmark::State& state) {
  runFrames(state, [] {});
}
BENCHMARK(BM_PresentNoChange);

}  // namespace

BENCHMARK_MAIN();
