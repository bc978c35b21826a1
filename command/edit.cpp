// This file contains kivocmd's line editing at a terminal prompt, as DOS
// and DOSKEY offer it: the last line is the template that F1 (one character),
// F2 x (up to the next x) and F3 (the rest) copy from, F4 x deletes up to the
// next x, F5 makes the line the template and starts again; Up and Down walk
// the history of lines, PgUp and PgDn go to its oldest and newest; Left,
// Right, Home and End move, Ins switches between overwrite (the start mode)
// and insert, Del and Backspace delete, Esc clears the line.
// Globals: the history, the template. No start-up step.
#include <cstring>

#include "command/kivocmd.h"

static std::vector<std::string> history;
static std::string templ;  // the line entered last
static constexpr size_t historyMax = 100;

enum EditKey {
  KeyNone, KeyLeft, KeyRight, KeyUp, KeyDown, KeyHome, KeyEnd, KeyIns, KeyDel,
  KeyPgUp, KeyPgDn, KeyF1, KeyF2, KeyF3, KeyF4, KeyF5, KeyEsc
};

// The escape sequences of the keys (after ESC), as xterm sends them in its
// normal and application cursor modes (xterm control sequences, "PC-Style
// Function Keys").
static const struct {
  const char* seq;
  EditKey key;
} sequences[] = {
    {"[D", KeyLeft},  {"OD", KeyLeft},  {"[C", KeyRight}, {"OC", KeyRight}, {"[A", KeyUp},   {"OA", KeyUp},
    {"[B", KeyDown},  {"OB", KeyDown},  {"[H", KeyHome},  {"OH", KeyHome},  {"[1~", KeyHome}, {"[7~", KeyHome},
    {"[F", KeyEnd},   {"OF", KeyEnd},   {"[4~", KeyEnd},  {"[8~", KeyEnd},  {"[2~", KeyIns}, {"[3~", KeyDel},
    {"[5~", KeyPgUp}, {"[6~", KeyPgDn}, {"OP", KeyF1},    {"[11~", KeyF1},  {"OQ", KeyF2},  {"[12~", KeyF2},
    {"OR", KeyF3},    {"[13~", KeyF3},  {"OS", KeyF4},    {"[14~", KeyF4},  {"[15~", KeyF5},
};

// How long a sequence that has begun may pause between two bytes (a
// terminal's answer can come in parts over a slow line).
static constexpr int sequenceGapMs = 100;

// The key of the sequence after an ESC, read as ECMA-48 forms it: CSI (ESC
// [) with its parameter and intermediate bytes up to a final byte, SS3 (ESC
// O) and one byte, or a control string (ESC ] OSC, ESC P DCS, ESC _ APC,
// ESC ^ PM, ESC X SOS) up to BEL or ST (ESC \). ESC alone is Esc. A key is
// a sequence of the table; any other sequence is no key, and all of it is
// read: a terminal's answer to a program's query (device attributes, the
// cursor position, colours, settings) that comes in at the prompt never
// reaches the line as typed text, and the keys typed after it stay.
static EditKey escapeKey() {
  int first = HostReadByte(30);
  if (first < 0) return KeyEsc;
  std::string seq(1, static_cast<char>(first));
  if (first == '[') {
    // The Linux console's F1-F5 are ESC [ [ and a letter.
    int c = HostReadByte(sequenceGapMs);
    if (c == '[') {
      seq.push_back('[');
      c = HostReadByte(sequenceGapMs);
    }
    // Parameters and intermediates are 0x20-0x3F, the final byte 0x40-0x7E;
    // only the start of a long one is kept, to be matched.
    for (; c >= 0x20 && c < 0x40; c = HostReadByte(sequenceGapMs))
      if (seq.size() < 16) seq.push_back(static_cast<char>(c));
    if (c < 0x40 || c > 0x7E) return KeyNone;
    seq.push_back(static_cast<char>(c));
  } else if (first == 'O') {
    int c = HostReadByte(sequenceGapMs);
    if (c < 0) return KeyNone;
    seq.push_back(static_cast<char>(c));
  } else if (std::strchr("]P_^X", first)) {
    for (int c = 0, before = 0; (c = HostReadByte(sequenceGapMs)) >= 0 && c != 7 && !(before == 0x1b && c == '\\');)
      before = c;
    return KeyNone;
  } else {
    return KeyNone;  // ESC and one character: Alt with a key
  }
  for (const auto& s : sequences)
    if (seq == s.seq) return s.key;
  return KeyNone;
}

// The editing state: the line, the cursor (0-based), the column the line
// starts in and the width of the terminal.
struct Edit {
  std::string line;
  size_t cursor = 0;
  bool insert = false;
  size_t historyAt = 0;
  size_t start = 0, width = 80;
};

// Moves the terminal's cursor from the place of character from to that of
// character to, over as many rows as the line wraps.
static std::string moveBetween(const Edit& e, size_t from, size_t to) {
  size_t a = e.start + from, b = e.start + to;
  std::string out;
  if (a / e.width > b / e.width) out += "\x1b[" + std::to_string(a / e.width - b / e.width) + "A";
  if (b / e.width > a / e.width) out += "\x1b[" + std::to_string(b / e.width - a / e.width) + "B";
  out += "\r";
  if (b % e.width) out += "\x1b[" + std::to_string(b % e.width) + "C";
  return out;
}

// Shows the line again from its first character: the cursor goes back to
// the start, the text is written and what is left of an older, longer one
// cleared, and the cursor put where it belongs. A line that ends in the
// last column gets the cursor onto the next row, so every position has one
// place (xterm's pending wrap would leave it on the row before).
static void redraw(Edit& e, size_t shownCursor, const std::string& old) {
  std::string out = moveBetween(e, shownCursor, 0);
  out += ToHost(e.line);
  size_t end = e.line.size();
  if (end > 0 && (e.start + end) % e.width == 0) out += " \b";
  if (e.line.size() < old.size()) out += "\x1b[J";
  out += moveBetween(e, end, e.cursor);
  OutRaw(out);
  OutFlush();
}

static void putText(Edit& e, const std::string& text) {
  for (char c : text) {
    if (e.insert || e.cursor >= e.line.size())
      e.line.insert(e.cursor, 1, c);
    else
      e.line[e.cursor] = c;
    ++e.cursor;
  }
}

// One key's change of the line.
static void applyKey(Edit& e, EditKey key) {
  switch (key) {
    case KeyLeft:
      if (e.cursor > 0) --e.cursor;
      break;
    case KeyRight:
      // At the end of the line Right copies one character of the template.
      if (e.cursor < e.line.size())
        ++e.cursor;
      else if (e.cursor < templ.size())
        putText(e, templ.substr(e.cursor, 1));
      break;
    case KeyHome: e.cursor = 0; break;
    case KeyEnd: e.cursor = e.line.size(); break;
    case KeyIns: e.insert = !e.insert; break;
    case KeyDel:
      if (e.cursor < e.line.size()) e.line.erase(e.cursor, 1);
      break;
    case KeyF1:
      if (e.cursor < templ.size()) putText(e, templ.substr(e.cursor, 1));
      break;
    case KeyF3:
      if (e.cursor < templ.size()) putText(e, templ.substr(e.cursor));
      break;
    case KeyF2:
    case KeyF4: {
      // The character to go up to is the next key.
      int c = HostReadByte(-1);
      if (c < 0x20) break;
      const std::string& from = key == KeyF2 ? templ : e.line;
      size_t k = e.cursor < from.size() ? from.find(static_cast<char>(c), e.cursor + 1) : std::string::npos;
      if (k == std::string::npos) break;
      if (key == KeyF2)
        putText(e, templ.substr(e.cursor, k - e.cursor));
      else
        e.line.erase(e.cursor, k - e.cursor);
      break;
    }
    case KeyPgUp:
    case KeyPgDn:
      if (history.empty()) break;
      e.historyAt = key == KeyPgUp ? 0 : history.size() - 1;
      e.line = history[e.historyAt];
      e.cursor = e.line.size();
      break;
    case KeyUp:
    case KeyDown:
      if (history.empty()) break;
      if (key == KeyUp && e.historyAt > 0) --e.historyAt;
      if (key == KeyDown && e.historyAt + 1 < history.size()) ++e.historyAt;
      e.line = history[e.historyAt];
      e.cursor = e.line.size();
      break;
    case KeyEsc:
      e.line.clear();
      e.cursor = 0;
      e.historyAt = history.size();
      break;
    case KeyF5:  // handled by the caller: it moves to the next row
    case KeyNone: break;
  }
}

bool EditInputLine(std::string& line, size_t startColumn) {
  if (!HostRawInput(true)) return ReadInputLine(line);
  OutFlush();
  Edit e;
  e.historyAt = history.size();
  e.width = static_cast<size_t>(TerminalColumns());
  e.start = startColumn % e.width;
  bool done = false, ok = true;
  while (!done) {
    int c = HostReadByte(-1);
    size_t shownCursor = e.cursor;
    std::string old = e.line;
    if (c < 0) {
      // Ctrl-C or the end of the input; Ctrl-D on an empty line ends too.
      ok = false;
      break;
    }
    if (c == '\r' || c == '\n') {
      done = true;
      continue;
    }
    if (c == 4 && e.line.empty()) {
      ok = false;
      break;
    }
    if (c == 0x7f || c == 8) {
      if (e.cursor == 0) continue;
      e.line.erase(--e.cursor, 1);
    } else if (c == 0x1b) {
      EditKey key = escapeKey();
      if (key == KeyF5) {
        // DOS shows "@" and goes on in the next row with an empty line.
        OutRaw(moveBetween(e, shownCursor, old.size()) + "@\r\n");
        templ = e.line;
        e.line.clear();
        e.cursor = 0;
        e.start = 0;
        OutFlush();
        continue;
      }
      applyKey(e, key);
    } else if (c >= 0x20) {
      // A UTF-8 character comes whole; the line holds code page 437.
      std::string bytes(1, static_cast<char>(c));
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      for (int k = 0; k < more; ++k) {
        int d = HostReadByte(30);
        if (d >= 0) bytes.push_back(static_cast<char>(d));
      }
      putText(e, FromHost(bytes));
    } else {
      continue;
    }
    redraw(e, shownCursor, old);
  }
  HostRawInput(false);
  if (!ok) {
    line.clear();
    return false;
  }
  OutRaw("\n");
  line = e.line;
  if (!line.empty()) {
    templ = line;
    if (history.empty() || history.back() != line) history.push_back(line);
    if (history.size() > historyMax) history.erase(history.begin());
  }
  return true;
}
