// This file contains the DOS console: in screen mode text written into
// VideoMemory at the cursor in the current attribute (BEL, BS, LF and CR act,
// everything else is a glyph; the whole screen scrolls up at the bottom row);
// in stream mode standard output with the attribute as SGR colours (only
// when standard output is a terminal and NO_COLOR is unset) and line input
// from standard input. Globals: the mode, the text attribute, the stream
// descriptors, the last write error. Start-up: ConsoleReset, run by PlatformStart.
#include "platform/pc/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc/cp437.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/termio.h"
#include "platform/pc/video.h"

static constexpr uint8_t StartAttr = 0x07;

static bool streamMode;
static uint8_t textAttr = StartAttr;
static bool screenUsed;  // the program wrote through the console (screen mode)
static int inFd = 0, outFd = 1;
static int streamColour = -1;  // -1 not decided yet, 0 plain text, 1 SGR colours
static int emittedAttr = -1;   // attribute the stream's SGR state shows
static uint16_t lastError;

void ConsoleReset() {
  textAttr = StartAttr;
  screenUsed = false;
  streamColour = -1;
  emittedAttr = -1;
  lastError = 0;
}

void ConsoleUseStream(bool stream) {
  streamMode = stream;
  if (stream) {
    // A write to a closed pipe is an error code, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (TerminalActive()) TerminalRelease();
  }
}

bool ConsoleStreamMode() { return streamMode; }

void ConsoleStreamFds(int in, int out) {
  inFd = in;
  outFd = out;
  streamColour = -1;
  emittedAttr = -1;
}

void ConsoleSetFore(uint8_t fore) { textAttr = static_cast<uint8_t>((textAttr & 0x70) | (fore & 0x8F)); }

void ConsoleSetBack(uint8_t back) { textAttr = static_cast<uint8_t>((textAttr & 0x8F) | ((back & 0x07) << 4)); }

void ConsoleRestoreStartAttr() { textAttr = StartAttr; }

uint8_t ConsoleTextAttr() { return textAttr; }

// ---------------------------------------------------------------------------
// Stream mode.

static uint16_t dosErrorOfWrite(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosErrDiskFull;
    case EBADF:
      return DosErrInvalidHandle;
    default:
      return 29;  // write fault
  }
}

static bool streamWrite(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(outFd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError = dosErrorOfWrite(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

static bool useColour() {
  if (streamColour < 0) {
    const char* nc = std::getenv("NO_COLOR");
    streamColour = isatty(outFd) && !(nc && *nc) ? 1 : 0;
  }
  return streamColour == 1;
}

// SGR of an attribute in 16 colours; the start-up attribute is the
// terminal's own default rendition.
static void appendSgr(std::string& out, uint8_t attr) {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour order to ANSI's
  if (attr == StartAttr) {
    out += "\033[0m";
    return;
  }
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  out += "\033[0;";
  out += std::to_string(fg < 8 ? 30 + ansi[fg] : 90 + ansi[fg - 8]);
  out += ';';
  out += std::to_string(40 + ansi[bg]);
  out += 'm';
}

static void streamText(const Str& text, bool newline) {
  std::string out;
  if (useColour() && emittedAttr != textAttr && (text.len > 0 || newline)) {
    appendSgr(out, textAttr);
    emittedAttr = textAttr;
  }
  for (int i = 0; i < text.len; ++i) {
    uint8_t b = text.ch[i];
    if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13)
      out += static_cast<char>(b);
    else
      out += Cp437ToUtf8(b);
  }
  if (newline) out += '\n';
  streamWrite(out);
}

// Shuts the stream's colours off at the end of the program.
void ConsoleStreamFinish() {
  if (streamMode && emittedAttr >= 0 && emittedAttr != StartAttr) {
    std::string out;
    appendSgr(out, StartAttr);
    streamWrite(out);
    emittedAttr = StartAttr;
  }
}

// ---------------------------------------------------------------------------
// Screen mode.

static void cursorOf(int& row, int& col) {
  uint8_t r, c, s, e;
  BiosReadCursor(0, r, c, s, e);
  row = r < VideoRows ? r : VideoRows - 1;
  col = c < VideoCols ? c : VideoCols - 1;
}

static void nextRow(int& row) {
  if (++row >= VideoRows) {
    BiosScrollUp(1, textAttr, 0, 0, VideoRows - 1, VideoCols - 1);
    row = VideoRows - 1;
  }
}

static void screenText(const Str& text, bool newline) {
  screenUsed = true;
  int row, col;
  cursorOf(row, col);
  auto put = [&](uint8_t b) {
    switch (b) {
      case 7:
        RingTerminalBell();
        break;
      case 8:
        if (col > 0) --col;
        break;
      case 10:
        nextRow(row);
        break;
      case 13:
        col = 0;
        break;
      default:
        VideoMemory[row][col] = {b, textAttr};
        if (++col >= VideoCols) {
          col = 0;
          nextRow(row);
        }
    }
  };
  for (int i = 0; i < text.len; ++i) put(text.ch[i]);
  if (newline) {
    put(13);
    put(10);
  }
  BiosSetCursor(0, static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}

void ConsoleGotoXY(int col, int row) {
  if (streamMode) {
    if (useColour()) streamWrite("\033[" + std::to_string(row) + ';' + std::to_string(col) + 'H');
    return;
  }
  screenUsed = true;
  BiosSetCursor(0, static_cast<uint8_t>(row - 1), static_cast<uint8_t>(col - 1));
}

void ConsoleClearScreen() {
  if (streamMode) {
    if (useColour()) {
      std::string out;
      appendSgr(out, textAttr);
      emittedAttr = textAttr;
      out += "\033[H\033[2J";
      streamWrite(out);
    }
    return;
  }
  screenUsed = true;
  BiosScrollUp(0, textAttr, 0, 0, VideoRows - 1, VideoCols - 1);
  BiosSetCursor(0, 0, 0);
}

static void writeText(const Str& text, bool newline) {
  lastError = 0;
  if (streamMode)
    streamText(text, newline);
  else
    screenText(text, newline);
}

void ConsoleWrite(const Str& text) { writeText(text, false); }

void ConsoleWriteLn(const Str& text) { writeText(text, true); }

uint16_t ConsoleLastError() { return lastError; }

bool ConsoleFarewellRows(int& rows) {
  if (streamMode || !screenUsed) return false;
  uint8_t r, c, s, e;
  BiosReadCursor(0, r, c, s, e);
  rows = r < VideoRows ? r : VideoRows;
  return true;
}

// ---------------------------------------------------------------------------
// Line input.

static uint16_t streamReadLn(Str& line) {
  std::string bytes;
  bool any = false;
  for (;;) {
    char b;
    ssize_t n = read(inFd, &b, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? DosErrInvalidHandle : 30;  // read fault
    }
    if (n == 0) {
      if (!any) return ConsoleErrEndOfInput;
      break;
    }
    any = true;
    if (b == '\n') break;
    bytes += b;
  }
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  line = Str(Utf8ToCp437(bytes));
  return 0;
}

// Screen mode: echoed at the console cursor, Backspace takes back a character.
static uint16_t screenReadLn(Str& line) {
  line.Clear();
  for (;;) {
    uint8_t c = BiosReadKey();
    if (c == 0) {
      BiosReadKey();  // extended keys do nothing here
      continue;
    }
    if (c == 13) {
      ConsoleWriteLn(Str());
      return 0;
    }
    if (c == 8) {
      if (line.len > 0) {
        line.len--;
        ConsoleWrite(Str("\b \b"));
      }
      continue;
    }
    if (c < 32 || line.len >= Str::Capacity) continue;
    line.Append(c);
    ConsoleWrite(Str::Char(c));
  }
}

uint16_t ConsoleReadLn(Str& line) {
  line.Clear();
  return streamMode ? streamReadLn(line) : screenReadLn(line);
}
