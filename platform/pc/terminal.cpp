// This file contains the platform's life cycle and the presenter: start-up
// in a terminal or headless, the terminal's raw mode and its restoring on
// every exit path (signals included), and the showing of VideoMemory in the
// terminal through the terminfo database of ncursesw: code page 437 glyphs
// (in a UTF-8 locale the characters kept behind a cell, VideoChars), 16
// colours (or bold and reverse on a monochrome display), the cursor shape,
// and only the cells that changed since the last frame.
// Globals: the mode, the parameters, the terminal state, the shadow of what
// the terminal shows. Start-up: PlatformStart.
#include "platform/pc/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/exec.h"
#include "platform/pc/clock.h"
#include "platform/pc/cp437.h"
#include "platform/pc/headless.h"
#include "platform/pc/termio.h"
#include "platform/pc/video.h"

// terminfo last: it defines macros with common names.
#include <curses.h>
#include <term.h>

static PlatformMode platformMode = PlatformMode::Headless;
static std::vector<std::string> params;
static std::string programName = "kivos";

// ---------------------------------------------------------------------------
// Terminal state.

static bool termActive;
static pid_t ownerPid;
static const int inFd = 0, outFd = 1;
static termios savedTermios, rawTermios;
static std::string restoreSeq;  // written on every exit path, signal handlers too
static std::string enterSeq;    // alternate screen, Alt as ESC prefix, no auto-wrap
static volatile sig_atomic_t resizePending, continuePending;
static uint64_t bytesWritten, frameCount;
// Tests and benchmarks: the frames go into this text instead of a terminal.
static std::string* sinkOut;
static uint64_t lastPresentMs;
// Headless tests: every frame presented, as the screen's text.
static std::vector<std::string>* frameLog;

// Capabilities.
static std::string capCup, capCuf, capClear, capCivis, capCnorm, capSmacs, capRmacs, capSgr0, capSs, capSe;
static bool hasRmcup, linuxConsole;
static int colourCount;  // 0 (none or NO_COLOR), 8, or 16 and more
static bool monoRender;

// The glyph bytes of each code and whether it is drawn from the line-drawing set.
static std::string glyph[256];
static bool glyphAcs[256];

// Geometry: terminal size, where the 80 x 25 screen sits, too small to show it.
static int termCols = 80, termRows = 25, offX, offY;
static bool tooSmall;

// What the terminal shows: the cells and the characters behind them.
static VideoCell shadow[VideoRows][VideoCols];
static VideoText shadowChars[VideoRows][VideoCols];
// VideoCharsWrites when shadowChars was last made what VideoChars holds (in a
// UTF-8 locale), and the rows of shadowChars with characters behind a cell.
static uint64_t charsWritesShown;
static bool shadowRowChars[VideoRows];
static bool unicodeOut;  // the locale is UTF-8: characters behind cells are shown
static bool shadowValid, needFullRedraw;
static int curRow = -1, curCol = -1;  // terminal cursor in screen cells, -1 unknown
static int shownCursor = -1;          // cursor kind shown, -1 unknown
static bool inAcs;

// An SGR rendition: colour codes (0 = the terminal's default) and flags.
struct Rendition {
  int fg, bg;
  bool bold, reverse, underline;
  bool operator==(const Rendition&) const = default;
};
static Rendition renditionOf[256];
static Rendition rendition;
static bool renditionKnown;

bool TerminalActive() { return termActive; }
int TerminalInputFd() { return inFd; }
bool PresenterColorTerminal() { return !monoRender; }
uint64_t PresenterBytesWritten() { return bytesWritten; }
uint64_t PresenterFrameCount() { return frameCount; }

static bool toTerminal() { return termActive || sinkOut != nullptr; }
static bool presenting() { return toTerminal() || frameLog != nullptr; }

static void writeAll(const char* p, size_t n) {
  if (sinkOut) {
    sinkOut->append(p, n);
    bytesWritten += n;
    return;
  }
  while (n > 0) {
    ssize_t w = write(outFd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone: nothing more to show
    }
    bytesWritten += static_cast<uint64_t>(w);
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void TerminalWriteRaw(const char* p, size_t n) {
  if (toTerminal()) writeAll(p, n);
}

static std::string capString(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return s;
}

// ---------------------------------------------------------------------------
// Exit paths.

// Async-signal-safe: only write and tcsetattr.
static void restoreTerminalNow() {
  const char* p = restoreSeq.data();
  size_t n = restoreSeq.size();
  while (n > 0) {
    ssize_t w = write(outFd, p, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  tcsetattr(inFd, TCSADRAIN, &savedTermios);
}

static const int fatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// A signal that ends the program: the terminal is restored, the sessions of
// its children are ended, then the program dies of the same signal (a fault
// re-raises at once).
static void onFatalSignal(int sig) {
  if (termActive && getpid() == ownerPid) {
    termActive = false;
    restoreTerminalNow();
    DosEndChildren();
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

static void onResize(int) { resizePending = 1; }

// A stop signal from outside (Ctrl-Z itself is a key): the terminal is
// given back while the program is stopped; when it continues, onContinue
// takes it again and the next frame shows the whole screen.
static void onStop(int sig) {
  int savedErrno = errno;
  if (termActive && getpid() == ownerPid) restoreTerminalNow();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_DFL;
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until SIGCONT
  sa.sa_handler = onStop;
  sigaction(sig, &sa, nullptr);
  errno = savedErrno;
}

static void onContinue(int) {
  if (termActive && getpid() == ownerPid) {
    tcsetattr(inFd, TCSANOW, &rawTermios);
    continuePending = 1;
  }
}

static void installSignals(bool on) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on ? onFatalSignal : SIG_DFL;
  for (int sig : fatalSignals) sigaction(sig, &sa, nullptr);
  sa.sa_handler = on ? onResize : SIG_DFL;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on ? onContinue : SIG_DFL;
  sigaction(SIGCONT, &sa, nullptr);
  sa.sa_handler = on ? onStop : SIG_DFL;
  sigaction(SIGTSTP, &sa, nullptr);
}

// ---------------------------------------------------------------------------
// Glyphs and renditions.

// Box, shade and block glyphs and the VT100 line-drawing character that
// stands for each in a locale without UTF-8 (double lines become single).
struct AcsGlyph {
  char32_t u;
  char vt100;
  char ascii;
};
static const AcsGlyph acsGlyphs[] = {
    {0x2500, 'q', '-'}, {0x2550, 'q', '='}, {0x2502, 'x', '|'}, {0x2551, 'x', '|'}, {0x250C, 'l', '+'},
    {0x2554, 'l', '+'}, {0x2552, 'l', '+'}, {0x2553, 'l', '+'}, {0x2510, 'k', '+'}, {0x2557, 'k', '+'},
    {0x2555, 'k', '+'}, {0x2556, 'k', '+'}, {0x2514, 'm', '+'}, {0x255A, 'm', '+'}, {0x2558, 'm', '+'},
    {0x2559, 'm', '+'}, {0x2518, 'j', '+'}, {0x255D, 'j', '+'}, {0x255B, 'j', '+'}, {0x255C, 'j', '+'},
    {0x251C, 't', '+'}, {0x2560, 't', '+'}, {0x255E, 't', '+'}, {0x255F, 't', '+'}, {0x2524, 'u', '+'},
    {0x2563, 'u', '+'}, {0x2561, 'u', '+'}, {0x2562, 'u', '+'}, {0x252C, 'w', '+'}, {0x2566, 'w', '+'},
    {0x2564, 'w', '+'}, {0x2565, 'w', '+'}, {0x2534, 'v', '+'}, {0x2569, 'v', '+'}, {0x2567, 'v', '+'},
    {0x2568, 'v', '+'}, {0x253C, 'n', '+'}, {0x256C, 'n', '+'}, {0x256A, 'n', '+'}, {0x256B, 'n', '+'},
    {0x2591, 'a', '#'}, {0x2592, 'a', '#'}, {0x2593, 'a', '#'}, {0x2588, '0', '#'}, {0x2584, '0', '#'},
    {0x2580, '0', '#'}, {0x258C, '0', '#'}, {0x2590, '0', '#'}, {0x25A0, '0', '#'}, {0x00B7, '~', '.'},
    {0x2219, '~', '.'}, {0x00B0, 'f', 'o'}, {0x00B1, 'g', '+'}, {0x2264, 'y', '<'}, {0x2265, 'z', '>'},
    {0x03C0, '{', 'p'}, {0x2191, '-', '^'}, {0x2193, '.', 'v'}, {0x2190, ',', '<'}, {0x2192, '+', '>'},
};
// Plain stand-ins for the other pictures.
static const std::pair<char32_t, char> asciiStandIns[] = {
    {0x25BA, '>'}, {0x25C4, '<'}, {0x25B2, '^'}, {0x25BC, 'v'}, {0x2195, '|'}, {0x2194, '-'}, {0x21A8, '|'},
    {0x263C, '*'}, {0x2022, '*'}, {0x25CB, 'o'}, {0x25D8, '#'}, {0x25D9, '#'}, {0x263A, ':'}, {0x263B, ':'},
    {0x2302, '^'}, {0x00A0, ' '}, {0x2007, ' '}, {0x221A, 'v'}, {0x00F7, '/'}, {0x2248, '~'}, {0x2261, '='},
};

static void buildGlyphs(bool utf8) {
  std::string acsc = capString("acsc");
  for (int c = 0; c < 256; ++c) {
    glyphAcs[c] = false;
    char32_t u = Cp437ToUnicode[c];
    if (c == 0 || c == 255) {
      glyph[c] = " ";  // blank cells: a plain space shows in every font
      continue;
    }
    if (utf8) {
      glyph[c] = Cp437ToUtf8(static_cast<uint8_t>(c));
      continue;
    }
    if (u >= 0x20 && u < 0x7F) {
      glyph[c] = std::string(1, static_cast<char>(u));
      continue;
    }
    glyph[c] = "?";
    bool done = false;
    for (const AcsGlyph& a : acsGlyphs) {
      if (a.u != u) continue;
      for (size_t k = 0; k + 1 < acsc.size(); k += 2)
        if (acsc[k] == a.vt100 && !capSmacs.empty()) {
          glyph[c] = std::string(1, acsc[k + 1]);
          glyphAcs[c] = true;
          done = true;
          break;
        }
      if (!done) glyph[c] = std::string(1, a.ascii);
      done = true;
      break;
    }
    if (done) continue;
    // The locale's own character set may have it (Latin-1 has the accents).
    char mb[MB_LEN_MAX];
    std::mbstate_t st{};
    size_t n = std::wcrtomb(mb, static_cast<wchar_t>(u), &st);
    if (n != static_cast<size_t>(-1) && n > 0) {
      glyph[c] = std::string(mb, n);
      continue;
    }
    for (const auto& s : asciiStandIns)
      if (s.first == u) glyph[c] = std::string(1, s.second);
  }
}

// The rendition of each attribute. Colour: foreground and background in the
// 16 colours (bright backgrounds, no blink); with only 8 colours a bright
// foreground is bold and a bright background its dark form. Monochrome: a
// coloured background is reverse video, a bright foreground bold, 01h an
// underline as on the monochrome adapter.
static void buildRenditions() {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour order to ANSI's
  for (int a = 0; a < 256; ++a) {
    int fg = a & 0x0F, bg = a >> 4;
    Rendition r{0, 0, false, false, false};
    if (monoRender) {
      r.reverse = (bg & 7) != 0;
      r.bold = (fg & 8) != 0;
      r.underline = !r.reverse && (fg & 7) == 1;
    } else if (colourCount >= 16) {
      r.fg = fg < 8 ? 30 + ansi[fg] : 90 + ansi[fg - 8];
      r.bg = bg < 8 ? 40 + ansi[bg] : 100 + ansi[bg - 8];
    } else {
      r.fg = 30 + ansi[fg & 7];
      r.bold = (fg & 8) != 0;
      r.bg = 40 + ansi[bg & 7];
    }
    renditionOf[a] = r;
  }
}

static void appendNumber(std::string& out, int n) {
  char digits[12];
  int k = 0;
  unsigned v = n < 0 ? 0u : static_cast<unsigned>(n);
  do {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (k) out.push_back(digits[--k]);
}

// Sends the SGR that takes the terminal from its rendition to want: only
// the parts that change, or a reset first when a flag must go off.
static void setRendition(std::string& out, const Rendition& want) {
  if (renditionKnown && rendition == want) return;
  std::string p;
  auto add = [&](int n) {
    if (!p.empty()) p += ';';
    appendNumber(p, n);
  };
  bool reset = !renditionKnown || (rendition.bold && !want.bold) || (rendition.reverse && !want.reverse) ||
               (rendition.underline && !want.underline) || (rendition.fg && !want.fg) || (rendition.bg && !want.bg);
  Rendition from = reset ? Rendition{0, 0, false, false, false} : rendition;
  if (reset) add(0);
  if (want.bold && !from.bold) add(1);
  if (want.underline && !from.underline) add(4);
  if (want.reverse && !from.reverse) add(7);
  if (want.fg != from.fg) add(want.fg);
  if (want.bg != from.bg) add(want.bg);
  out += "\033[";
  out += p;
  out += 'm';
  rendition = want;
  renditionKnown = true;
}

static void setAcs(std::string& out, bool on) {
  if (on == inAcs) return;
  out += on ? capSmacs : capRmacs;
  inAcs = on;
}

static void appendCell(std::string& out, const VideoCell& cell) {
  uint8_t ch = cell.ch;
  // Monochrome 00h is invisible; so the blanker's cells stay dark.
  if (monoRender && (cell.attr & 0x77) == 0) ch = ' ';
  setRendition(out, renditionOf[cell.attr]);
  // A space is the same in both character sets: no switch for it.
  if (glyph[ch] != " ") setAcs(out, glyphAcs[ch]);
  out += glyph[ch];
}

// ---------------------------------------------------------------------------
// The characters behind the cells.

// How a cell is shown: its code page 437 glyph, or the characters kept
// behind it (one cell, or both cells of a wide character).
enum ShownKind : uint8_t { ShowGlyph, ShowChars, ShowWide, ShowWideSecond };
struct Shown {
  ShownKind kind;
  const VideoText* text;  // for the kinds other than ShowGlyph
};

static bool sameCell(const VideoCell& a, const VideoCell& b) { return a.ch == b.ch && a.attr == b.attr; }

// The characters, as the terminal's widths take them: a character of the
// width the cell gives it and marks of none (so the terminal's cursor ends
// where the screen's next cell is).
static bool showable(const VideoText& t, int width) {
  if (VideoCharWidth(t.chars[0]) != width) return false;
  for (int i = 1; i < VideoMaxChars && t.chars[i] != 0; ++i)
    if (VideoCharWidth(t.chars[i]) != 0) return false;
  return true;
}

// How each cell of a row of cells with its characters is shown.
static void shownRow(const VideoCell* cells, const VideoText* text, Shown* out) {
  for (int c = 0; c < VideoCols; ++c) out[c] = Shown{ShowGlyph, nullptr};
  if (!unicodeOut) return;
  for (int c = 0; c < VideoCols; ++c) {
    const VideoText& t = text[c];
    if (t.chars[0] == 0 || !sameCell(t.cell, cells[c])) continue;
    if (monoRender && (cells[c].attr & 0x77) == 0) continue;  // invisible: a blank glyph
    if (t.width == 1 && showable(t, 1)) {
      out[c] = Shown{ShowChars, &t};
    } else if (t.width == 2 && c + 1 < VideoCols) {
      const VideoText& second = text[c + 1];
      if (second.width == 0 && sameCell(second.cell, cells[c + 1]) &&
          std::memcmp(second.chars, t.chars, sizeof t.chars) == 0 && showable(t, 2)) {
        out[c] = Shown{ShowWide, &t};
        out[++c] = Shown{ShowWideSecond, &t};
      }
    }
  }
}

static bool sameShown(const Shown& a, const VideoCell& ca, const Shown& b, const VideoCell& cb) {
  if (a.kind != b.kind) return false;
  if (a.kind == ShowGlyph) return sameCell(ca, cb);
  return ca.attr == cb.attr && std::memcmp(a.text->chars, b.text->chars, sizeof a.text->chars) == 0;
}

static void appendChars(std::string& out, const VideoCell& cell, const VideoText& t) {
  setRendition(out, renditionOf[cell.attr]);
  setAcs(out, false);
  for (int i = 0; i < VideoMaxChars && t.chars[i] != 0; ++i) AppendUtf8(out, t.chars[i]);
}

// ---------------------------------------------------------------------------
// Presenting.

static void placeScreen() {
  tooSmall = termCols < VideoCols || termRows < VideoRows;
  offX = tooSmall ? 0 : (termCols - VideoCols) / 2;
  offY = tooSmall ? 0 : (termRows - VideoRows) / 2;
}

static void querySize() {
  winsize ws;
  if (sinkOut == nullptr && ioctl(outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    termCols = ws.ws_col;
    termRows = ws.ws_row;
  }
  placeScreen();
}

// The cursor addressing of almost every terminal (ANSI CUP, 1-based), which
// is then written directly: terminfo's formatter parses the capability
// anew at each call, and a frame places the cursor dozens of times.
static bool cupIsAnsi = false, cufIsAnsi = false;

static std::string cupTo(int row, int col) {
  if (!cupIsAnsi) return tiparm(capCup.c_str(), offY + row, offX + col);
  std::string s = "\033[";
  appendNumber(s, offY + row + 1);
  s.push_back(';');
  appendNumber(s, offX + col + 1);
  s.push_back('H');
  return s;
}

static std::string cufBy(int n) {
  if (!cufIsAnsi) return tiparm(capCuf.c_str(), n);
  std::string s = "\033[";
  appendNumber(s, n);
  s.push_back('C');
  return s;
}

// shown: how each cell of the row is shown.
static void moveTo(std::string& out, int row, int col, const Shown* shown) {
  if (curRow == row && curCol == col) return;
  std::string cup = cupTo(row, col);
  if (curRow == row && curCol >= 0 && curCol < col) {
    // Rewriting the few unchanged cells in between can be shorter than a
    // cursor movement, when they are glyphs that need no change of rendition.
    std::string bridge;
    bool plain = true;
    for (int c = curCol; c < col && plain; ++c) {
      if (shown[c].kind != ShowGlyph) {
        plain = false;
        break;
      }
      const VideoCell& v = VideoMemory[row][c];
      uint8_t ch = monoRender && (v.attr & 0x77) == 0 ? ' ' : v.ch;
      bool sameSet = glyphAcs[ch] == inAcs || glyph[ch] == " ";
      if (!(renditionOf[v.attr] == rendition) || !sameSet || bridge.size() >= cup.size()) plain = false;
      bridge += glyph[ch];
    }
    std::string forward = capCuf.empty() ? cup : cufBy(col - curCol);
    if (plain && bridge.size() <= forward.size() && bridge.size() < cup.size()) {
      out += bridge;
      curCol = col;
      return;
    }
    if (forward.size() < cup.size()) cup = forward;
  }
  out += cup;
  curRow = row;
  curCol = col;
}

// The notice of a terminal too small for the screen: the longest of its
// forms that fits the terminal's width.
static void showNotice(std::string& out) {
  char text[3][96];
  std::snprintf(text[0], sizeof text[0], "Kivo's needs a terminal of at least %d x %d; this one is %d x %d.", VideoCols,
                VideoRows, termCols, termRows);
  std::snprintf(text[1], sizeof text[1], "Kivo's needs %d x %d, this is %d x %d", VideoCols, VideoRows, termCols,
                termRows);
  std::snprintf(text[2], sizeof text[2], "%dx%d needed", VideoCols, VideoRows);
  std::string line = text[2];
  for (const char* t : text)
    if (static_cast<int>(std::strlen(t)) <= termCols) {
      line = t;
      break;
    }
  if (static_cast<int>(line.size()) > termCols) line.resize(static_cast<size_t>(termCols));
  out += tiparm(capCup.c_str(), 0, 0);
  out += line;
  out += capCivis;
  shownCursor = 0;
  curRow = curCol = -1;
}

static void presentCursor(std::string& out) {
  int kind = VideoCursorKind();
  if (kind != 0) {
    uint8_t r, c, s, e;
    BiosReadCursor(0, r, c, s, e);
    if (curRow != r || curCol != c) {
      out += cupTo(r, c);
      curRow = r;
      curCol = c;
    }
  }
  if (kind == shownCursor) return;
  if (kind == 0) {
    out += capCivis;
  } else {
    if (shownCursor <= 0) out += capCnorm;
    // DECSCUSR 3 / 1: blinking underline / block, as on the PC; the Linux
    // console has its own: CSI ? 2 c underline, CSI ? 8 c block.
    if (!capSs.empty())
      out += tiparm(capSs.c_str(), kind == 1 ? 3 : 1);
    else if (linuxConsole)
      out += kind == 1 ? "\033[?2c" : "\033[?8c";
  }
  shownCursor = kind;
}

// Sends the cells of row r that show otherwise than the terminal shows
// them. A wide character is drawn, and drawn over, as a whole: a terminal
// blanks the rest of one that a cell is written over, and the other cell of
// a wide character that changed shows otherwise too (its code page 437
// form, as shownRow pairs only whole ones), so it is sent again as well.
// plain: neither the row nor what the terminal shows of it has characters
// behind a cell, so every cell shows its glyph.
static void presentRow(std::string& out, int r, bool plain) {
  if (plain) {
    static const Shown glyphsOnly[VideoCols] = {};  // every cell ShowGlyph
    for (int c = 0; c < VideoCols; ++c) {
      if (shadowValid && sameCell(VideoMemory[r][c], shadow[r][c])) continue;
      moveTo(out, r, c, glyphsOnly);
      appendCell(out, VideoMemory[r][c]);
      curCol = offX + c + 1 < termCols ? c + 1 : -1;  // no wrap: the last column keeps the cursor
    }
    return;
  }
  Shown want[VideoCols], was[VideoCols];
  bool redo[VideoCols];
  shownRow(VideoMemory[r], VideoChars[r], want);
  if (shadowValid) shownRow(shadow[r], shadowChars[r], was);
  for (int c = 0; c < VideoCols; ++c)
    redo[c] = !shadowValid || !sameShown(want[c], VideoMemory[r][c], was[c], shadow[r][c]);
  for (int c = 0; c < VideoCols; ++c) {
    if (!redo[c] || want[c].kind == ShowWideSecond) continue;  // the second cell goes with the first
    moveTo(out, r, c, want);
    int width = 1;
    if (want[c].kind == ShowGlyph) {
      appendCell(out, VideoMemory[r][c]);
    } else {
      appendChars(out, VideoMemory[r][c], *want[c].text);
      if (want[c].kind == ShowWide) width = 2;
    }
    curCol = offX + c + width < termCols ? c + width : -1;  // no wrap: the last column keeps the cursor
  }
}

void PresentScreen() {
  if (!presenting()) return;
  lastPresentMs = PlatformMillis();
  if (!toTerminal()) {
    frameLog->push_back(HeadlessScreenText());
    return;
  }
  // One buffer for every frame: the clock's frame each second allocates nothing.
  static std::string out;
  out.clear();
  if (continuePending) {
    continuePending = 0;
    out += enterSeq;
    resizePending = 1;
  }
  if (resizePending) {
    resizePending = 0;
    bool wasHidden = tooSmall;
    querySize();
    needFullRedraw = true;
    // Keys typed while the notice showed and not read yet are discarded
    // before the screen comes back: none of them acts on what was unseen.
    if (wasHidden && !tooSmall && termActive) tcflush(inFd, TCIFLUSH);
  }
  if (needFullRedraw) {
    needFullRedraw = false;
    out += capSgr0;
    inAcs = false;
    renditionKnown = false;
    out += capClear;
    shadowValid = false;
    curRow = curCol = -1;
    shownCursor = -1;
    if (tooSmall) showNotice(out);
  }
  if (!tooSmall) {
    // With no characters written behind the cells since the last frame,
    // shadowChars still holds VideoChars and only the cells are compared: the
    // clock's frame each second reads none of the characters. They show
    // only in a UTF-8 locale.
    bool charsKept = shadowValid && VideoCharsWrites == charsWritesShown;
    bool charsCount = unicodeOut && !charsKept;
    for (int r = 0; r < VideoRows; ++r) {
      if (shadowValid && std::memcmp(shadow[r], VideoMemory[r], sizeof shadow[r]) == 0 &&
          (!charsCount || std::memcmp(shadowChars[r], VideoChars[r], sizeof shadowChars[r]) == 0))
        continue;
      presentRow(out, r, !unicodeOut || (charsKept && !shadowRowChars[r]));
      std::memcpy(shadow[r], VideoMemory[r], sizeof shadow[r]);
      if (charsKept) continue;
      std::memcpy(shadowChars[r], VideoChars[r], sizeof shadowChars[r]);
      bool any = false;
      for (int c = 0; c < VideoCols && !any; ++c) any = shadowChars[r][c].chars[0] != 0;
      shadowRowChars[r] = any;
    }
    shadowValid = true;
    charsWritesShown = VideoCharsWrites;
    presentCursor(out);
  }
  if (!out.empty()) {
    writeAll(out.data(), out.size());
    ++frameCount;
  }
}

bool PresenterScreenHidden() { return termActive && tooSmall; }

bool PresenterRedrawPending() { return toTerminal() && (resizePending || continuePending); }

void PresentIfDue() {
  if (presenting() && PlatformMillis() - lastPresentMs >= 34) PresentScreen();  // 34 ms: never more than 30 a second
}

int TerminalWaitInput(int timeoutMs) {
  if (!termActive) return 0;
  uint64_t start = PlatformMillis();
  for (;;) {
    int left = timeoutMs;
    if (timeoutMs > 0) {
      uint64_t spent = PlatformMillis() - start;
      left = spent >= static_cast<uint64_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
    }
    pollfd p{inFd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r > 0) return (p.revents & POLLIN) ? 1 : -1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
    if (resizePending || continuePending) PresentScreen();
    if (timeoutMs == 0) return 0;
  }
}

// ---------------------------------------------------------------------------
// Start and end.

static bool failStart(const char* what) {
  std::fprintf(stderr, "%s: %s\n", programName.c_str(), what);
  return false;
}

static std::string startDirArg;

void PlatformSetStartDir(const std::string& dir) { startDirArg = dir; }

[[noreturn]] static void failStartDir(const char* why) {
  std::string shown = startDirArg;  // one line, whatever the name holds
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fprintf(stderr, "%s: cannot start in '%s': %s\n", programName.c_str(), shown.c_str(), why);
  std::exit(2);
}

// Starts the DOS services in the start directory: a host directory becomes
// the working directory they start from; anything else is a DOS path
// changed to once they have started.
static void startDosIn() {
  if (startDirArg.empty()) {
    DosStart();
    return;
  }
  struct stat st;
  bool hostDir = stat(startDirArg.c_str(), &st) == 0;
  if (hostDir && !S_ISDIR(st.st_mode)) failStartDir("not a directory");
  if (hostDir && chdir(startDirArg.c_str()) != 0)
    failStartDir(errno == EACCES ? "access denied" : "it cannot be entered");
  DosStart();
  if (hostDir) {
    if (*DosStartProblem()) failStartDir(DosStartProblem());
    return;
  }
  uint16_t rc = startDirArg.size() > 255 ? DosErrPathNotFound : DosChDir(Str(startDirArg));
  if (rc == DosErrInvalidDrive) failStartDir("no such drive");
  if (rc == DosErrAccessDenied) failStartDir("access denied");
  if (rc != DosOk) failStartDir("no such directory");
}

// Reads the terminal type's capabilities from terminfo and decides the
// display kind (NO_COLOR or fewer than 8 colours: monochrome), the glyph of
// each code (the locale's codeset: UTF-8 or the line-drawing set) and the
// rendition of each attribute. false (with the reason in why) when terminfo
// does not know the type or it cannot place the cursor.
static bool loadCapabilities(const std::string& termName, int fd, std::string& why) {
  int err = 0;
  if (cur_term != nullptr) del_curterm(cur_term);
  if (termName.empty() || setupterm(termName.c_str(), fd, &err) != OK) {
    why = "unknown terminal type (TERM=" + termName + ")";
    return false;
  }
  capCup = capString("cup");
  if (capCup.empty()) {
    why = "the terminal (TERM=" + termName + ") cannot place the cursor; a terminal such as xterm is needed";
    return false;
  }
  capCuf = capString("cuf");
  cupIsAnsi = capCup == "\033[%i%p1%d;%p2%dH";
  cufIsAnsi = capCuf == "\033[%p1%dC";
  capClear = capString("clear");
  if (capClear.empty()) capClear = "\033[H\033[2J";
  capCivis = capString("civis");
  capCnorm = capString("cnorm");
  capSmacs = capString("smacs");
  capRmacs = capString("rmacs");
  capSgr0 = "\033[0m" + capRmacs;
  capSs = capString("Ss");
  capSe = capString("Se");
  if (!capSs.empty() && capSe.empty()) capSe = "\033[0 q";
  linuxConsole = termName.rfind("linux", 0) == 0;
  int colours = tigetnum(const_cast<char*>("colors"));
  const char* noColour = std::getenv("NO_COLOR");
  colourCount = colours < 8 || (noColour && *noColour) ? 0 : colours;
  monoRender = colourCount == 0;
  const char* codeset = nl_langinfo(CODESET);
  unicodeOut = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  buildGlyphs(unicodeOut);
  buildRenditions();
  return true;
}

static bool takeTerminal() {
  if (!isatty(inFd) || !isatty(outFd)) return failStart("standard input and output must be a terminal");
  // Only the character set matters here (UTF-8 or not): the other
  // categories would be loaded for nothing at every start.
  std::setlocale(LC_CTYPE, "");
  const char* term = std::getenv("TERM");
  std::string why;
  if (!loadCapabilities(term ? term : "", outFd, why)) return failStart(why.c_str());
  std::string smcup = capString("smcup"), rmcup = capString("rmcup");
  hasRmcup = !rmcup.empty();

  if (tcgetattr(inFd, &savedTermios) != 0) return failStart("cannot read the terminal's settings");
  rawTermios = savedTermios;
  // Raw input: every key reaches the program (Ctrl-C and Ctrl-S as bytes).
  rawTermios.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | PARMRK | INPCK);
  rawTermios.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  rawTermios.c_cflag |= CS8;
  // Output as written: every frame places the cursor itself and sends no
  // line feed that needs a carriage return put before it.
  rawTermios.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  rawTermios.c_cc[VMIN] = 1;
  rawTermios.c_cc[VTIME] = 0;

  // xterm: CSI ? 1036 s/h/r save, set and restore "meta sends Escape";
  // rmam/smam auto-wrap off/on; Se the user's own cursor style.
  enterSeq = smcup + "\033[?1036s\033[?1036h" + capString("rmam");
  restoreSeq = capSgr0 + capCnorm + capSe + capString("smam") + "\033[?1036r";
  if (linuxConsole) restoreSeq += "\033[?0c";  // the console's own cursor
  restoreSeq += hasRmcup ? rmcup : capClear;

  ownerPid = getpid();
  tcsetattr(inFd, TCSANOW, &rawTermios);
  termActive = true;
  installSignals(true);
  static bool atExitSet = false;
  if (!atExitSet) {
    std::atexit(PlatformShutdown);
    atExitSet = true;
  }
  writeAll(enterSeq.data(), enterSeq.size());
  querySize();
  needFullRedraw = true;
  return true;
}

bool PresenterAttachSink(const char* termName, int cols, int rows, std::string* sink) {
  std::string why;
  sinkOut = nullptr;
  if (termActive || sink == nullptr || !loadCapabilities(termName ? termName : "", outFd, why)) return false;
  sinkOut = sink;
  VideoReset(!monoRender);
  PresenterResizeSink(cols, rows);
  return true;
}

void PresenterResizeSink(int cols, int rows) {
  termCols = cols;
  termRows = rows;
  placeScreen();
  needFullRedraw = true;
}

void PresenterDetachSink() { sinkOut = nullptr; }

void HeadlessLogFrames(std::vector<std::string>* log) { frameLog = log; }

static void resetPresenter() {
  sinkOut = nullptr;
  frameLog = nullptr;
  shadowValid = false;
  needFullRedraw = true;
  curRow = curCol = -1;
  shownCursor = -1;
  renditionKnown = false;
  inAcs = false;
  bytesWritten = 0;
  frameCount = 0;
  lastPresentMs = 0;
  resizePending = 0;
  continuePending = 0;
}

void TerminalRelease() {
  if (!termActive || getpid() != ownerPid) return;
  termActive = false;
  restoreTerminalNow();
  installSignals(false);
}

bool PlatformStart(PlatformMode mode, int argc, char** argv) {
  if (termActive) TerminalRelease();
  platformMode = mode;
  params.clear();
  for (int i = 0; i < argc; ++i) params.push_back(argv[i] ? argv[i] : "");
  if (argc > 0 && argv[0]) {
    const char* slash = std::strrchr(argv[0], '/');
    programName = slash ? slash + 1 : argv[0];
  }
  bool headless = mode == PlatformMode::Headless;
  ClockReset(headless);
  SpeakerReset();
  VideoReset(true);
  KeyboardReset();
  ConsoleReset();
  resetPresenter();
  if (headless) {
    HeadlessReset();
    startDosIn();
    return true;
  }
  if (ConsoleStreamMode()) {  // a plain console program: no screen of its own
    startDosIn();
    return true;
  }
  // The DOS services may report a bad drive map or start directory on
  // standard error: before the screen is taken, so the line stays readable
  // (and a bad start directory is told even without a terminal).
  startDosIn();
  if (!isatty(inFd) || !isatty(outFd)) return failStart("standard input and output must be a terminal");
  if (!takeTerminal()) return false;
  VideoReset(!monoRender);
  return true;
}

// The farewell rows the console left above its cursor, on the normal screen
// in their colours, so the shell's prompt follows them.
static void printFarewell() {
  int rows;
  if (!ConsoleFarewellRows(rows) || rows <= 0) return;
  std::string out;
  renditionKnown = false;
  inAcs = false;
  for (int r = 0; r < rows; ++r) {
    int last = VideoCols;
    while (last > 0 && VideoMemory[r][last - 1].ch == ' ' && (VideoMemory[r][last - 1].attr & 0x70) == 0) --last;
    for (int c = 0; c < last; ++c) appendCell(out, VideoMemory[r][c]);
    setAcs(out, false);
    out += "\033[0m\r\n";
    renditionKnown = false;
  }
  writeAll(out.data(), out.size());
}

void PlatformShutdown() {
  DosEndChildren();
  if (ConsoleStreamMode()) ConsoleStreamFinish();
  if (!termActive || getpid() != ownerPid) return;
  termActive = false;
  restoreTerminalNow();
  installSignals(false);
  printFarewell();
}

void PlatformExit(int code) {
  PlatformShutdown();
  std::exit(code);
}

bool PlatformHeadless() { return platformMode == PlatformMode::Headless; }

std::string PlatformParamStr(int n) {
  if (n < 0 || n >= static_cast<int>(params.size())) return "";
  return params[static_cast<size_t>(n)];
}

int PlatformParamCount() { return params.empty() ? 0 : static_cast<int>(params.size()) - 1; }
