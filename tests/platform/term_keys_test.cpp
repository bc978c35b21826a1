// Key decoding: raw terminal bytes (xterm's, the Linux console's, rxvt's)
// to BIOS keys to the program's one-byte key codes, incomplete sequences,
// swallowed sequences and typed UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/terminal.h"
#include "tui/keys.h"

namespace {

// Lies outside 0 to 255, so it cannot be confused with a byte-sized ch or key code. 0 would not
// do, since it is the ch of the extended keys.
constexpr int None = -1;  // the key gives no key code: the reader waits on

// For extended keys up to scan 0x7F the key code is the scan code plus 128: F1 is 0x3B = 59,
// giving 187. From 0x80 on the table adds 6 instead: Alt-9 is 128, giving 134. The second range
// overlaps the first, so a key code need not name one key: Alt-F12 and Alt-E both give 146.
struct KeyCase {
  const char* name;
  // Ends at the first NUL, so a row cannot contain a zero byte. Where a hex digit follows the
  // escape, the literal is split, as in "\x1b" "a", because \x1ba would be read as one hex escape.
  const char* bytes;
  int ch, scan;  // the BIOS key; ch None when the decoder drops the bytes
  int code;      // ReadKeyCode's key code, None when it swallows the key
};

// Every key of the key-code table that a terminal can send, in the forms the
// common terminals send it, and the keys around it that must not leak through.
const KeyCase keyCases[] = {
    {"Enter", "\r", 13, 0x1C, 13},
    {"Ctrl-J", "\n", 10, 0x1C, 10},
    {"Backspace (DEL)", "\x7f", 8, 0x0E, 8},
    {"Ctrl-H", "\x08", 8, 0x0E, 8},
    {"Tab", "\t", 9, 0x0F, 9},
    {"Ctrl-C", "\x03", 3, 0x2E, 3},
    {"Space", " ", ' ', 0x39, ' '},
    {"letter", "a", 'a', 0x1E, 'a'},
    {"Shift-Tab", "\x1b[Z", 0, 0x0F, 143},
    {"Alt-Q", "\x1bq", 0, 0x10, 144},
    {"Alt-P", "\x1bp", 0, 0x19, 153},
    {"Alt-A", "\x1b" "a", 0, 0x1E, 158},
    {"Alt-L", "\x1bl", 0, 0x26, 166},
    {"Alt-Z", "\x1bz", 0, 0x2C, 172},
    {"Alt-B", "\x1b" "b", 0, 0x30, 176},
    {"Alt-Shift-B", "\x1b" "B", 0, 0x30, 176},
    {"Alt-M", "\x1bm", 0, 0x32, 178},
    {"F1 xterm", "\x1bOP", 0, 0x3B, 187},
    {"F1 vt220", "\x1b[11~", 0, 0x3B, 187},
    {"F1 Linux console", "\x1b[[A", 0, 0x3B, 187},
    {"F2 xterm", "\x1bOQ", 0, 0x3C, 188},
    {"F3 xterm", "\x1bOR", 0, 0x3D, 189},
    {"F4 xterm", "\x1bOS", 0, 0x3E, 190},
    {"F4 Linux console", "\x1b[[D", 0, 0x3E, 190},
    {"F5", "\x1b[15~", 0, 0x3F, 191},
    {"F5 Linux console", "\x1b[[E", 0, 0x3F, 191},
    {"F6", "\x1b[17~", 0, 0x40, 192},
    {"F7", "\x1b[18~", 0, 0x41, 193},
    {"F8", "\x1b[19~", 0, 0x42, 194},
    {"F9", "\x1b[20~", 0, 0x43, 195},
    {"F10", "\x1b[21~", 0, 0x44, 196},
    {"Home", "\x1b[H", 0, 0x47, 199},
    {"Home app mode", "\x1bOH", 0, 0x47, 199},
    {"Home Linux console", "\x1b[1~", 0, 0x47, 199},
    {"Home rxvt", "\x1b[7~", 0, 0x47, 199},
    {"Up", "\x1b[A", 0, 0x48, 200},
    {"Up app mode", "\x1bOA", 0, 0x48, 200},
    {"Shift-Up", "\x1b[1;2A", 0, 0x48, 200},
    {"PgUp", "\x1b[5~", 0, 0x49, 201},
    {"Left", "\x1b[D", 0, 0x4B, 203},
    {"Right", "\x1b[C", 0, 0x4D, 205},
    {"End", "\x1b[F", 0, 0x4F, 207},
    {"End app mode", "\x1bOF", 0, 0x4F, 207},
    {"End Linux console", "\x1b[4~", 0, 0x4F, 207},
    {"End rxvt", "\x1b[8~", 0, 0x4F, 207},
    {"Down", "\x1b[B", 0, 0x50, 208},
    {"PgDn", "\x1b[6~", 0, 0x51, 209},
    {"Ins", "\x1b[2~", 0, 0x52, 210},
    {"Del", "\x1b[3~", 0, 0x53, 211},
    {"Shift-F1", "\x1b[1;2P", 0, 0x54, 212},
    {"Shift-F1 old xterm", "\x1bO2P", 0, 0x54, 212},
    {"Shift-F3 rxvt", "\x1b[25~", 0, 0x56, 214},
    {"Shift-F5", "\x1b[15;2~", 0, 0x58, 216},
    {"Shift-F10", "\x1b[21;2~", 0, 0x5D, 221},
    {"Ctrl-F1", "\x1b[1;5P", 0, 0x5E, 222},
    {"Ctrl-F4", "\x1b[1;5S", 0, 0x61, 225},
    {"Ctrl-F10", "\x1b[21;5~", 0, 0x67, 231},
    {"Alt-F1", "\x1b[1;3P", 0, 0x68, 232},
    {"Alt-F1 as Esc prefix", "\x1b\x1bOP", 0, 0x68, 232},
    {"Alt-F10", "\x1b[21;3~", 0, 0x71, 241},
    {"Ctrl-Alt-F2 takes Alt", "\x1b[1;7Q", 0, 0x69, 233},
    {"Ctrl-Left", "\x1b[1;5D", 0, 0x73, 243},
    {"Ctrl-Right", "\x1b[1;5C", 0, 0x74, 244},
    {"Ctrl-End", "\x1b[1;5F", 0, 0x75, 245},
    {"Ctrl-PgDn", "\x1b[6;5~", 0, 0x76, 246},
    {"Ctrl-Home", "\x1b[1;5H", 0, 0x77, 247},
    {"Alt-1", "\x1b" "1", 0, 0x78, 248},
    {"Alt-8", "\x1b" "8", 0, 0x7F, 255},
    {"Alt-9", "\x1b" "9", 0, 0x80, 134},
    {"Alt-0", "\x1b" "0", 0, 0x81, 135},
    {"Alt-minus", "\x1b-", 0, 0x82, 136},
    {"Alt-equals", "\x1b=", 0, 0x83, 137},
    {"Ctrl-PgUp", "\x1b[5;5~", 0, 0x84, 138},
    {"F11", "\x1b[23~", 0, 0x85, 139},
    {"F12", "\x1b[24~", 0, 0x86, 140},
    {"Shift-F11", "\x1b[23;2~", 0, 0x87, 141},
    {"Alt-F12", "\x1b[24;3~", 0, 0x8C, 146},
    // Keys a PC has but the program ignores: the reader waits on.
    {"Alt-Enter", "\x1b\r", 0, 0x1C, None},
    {"keypad 5 xterm", "\x1b[E", 0, 0x4C, None},
    {"keypad 5 Linux console", "\x1b[G", 0, 0x4C, None},
    {"Ctrl-Up", "\x1b[1;5A", 0, 0x8D, None},
    {"Alt-Up", "\x1b[1;3A", 0, 0x98, None},
    {"Alt-Up as Esc prefix", "\x1b\x1b[A", 0, 0x98, None},
    {"Alt-[", "\x1b[", 0, 0x1A, None},
    // Typed UTF-8: the code page 437 byte; a character the code page has
    // none for is a key for a child's terminal only (0 and scan code 0).
    {"e acute", "\xc3\xa9", 0x82, 0, 0x82},
    {"u umlaut", "\xc3\xbc", 0x81, 0, 0x81},
    {"light shade", "\xe2\x96\x91", 0xB0, 0, 0xB0},
    {"beta as sharp s", "\xce\xb2", 0xE1, 0, 0xE1},
    {"character not in the code page", "\xe2\x82\xac", 0, 0, None},
    {"invalid UTF-8", "\xff", None, 0, None},
    // Sequences that are no key at all: swallowed whole.
    {"device attributes reply", "\x1b[?1;2c", None, 0, None},
    {"bracketed paste start", "\x1b[200~", None, 0, None},
    {"focus in", "\x1b[I", None, 0, None},
    {"unknown tilde key", "\x1b[99~", None, 0, None},
    {"unknown SS3 final", "\x1bOz", None, 0, None},
    {"sequence with intermediate", "\x1b[2 q", None, 0, None},
    {"Ctrl-Alt-letter", "\x1b\x01", None, 0, None},
};

// Decodes with the flush flag set, meaning that no more bytes will follow: a prefix such as
// "\x1b[" must then resolve to Alt-[ instead of waiting. The decoder removes what it consumes from
// pending, hence the copy.
std::vector<BiosKey> decodeAll(const std::string& bytes) {
  std::string pending = bytes;
  std::vector<BiosKey> keys;
  DecodeTerminalBytes(pending, true, keys);
  EXPECT_EQ(pending, "") << "bytes left over after a flush";
  return keys;
}

class TermKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since argv takes char* and not a literal. Both arrays are static so that
    // the pointers stay valid after SetUp returns.
    static char arg0[] = "kivos";
    static char* argv[] = {arg0, nullptr};
    PlatformStart(PlatformMode::Headless, 1, argv);
    InitKeyboard();
  }
};

// Checks each row twice: the decoder alone, then the whole path through the headless key queue and
// ReadKeyCode.
TEST_F(TermKeys, TerminalBytesToBiosKeysToKeyCodes) {
  for (const KeyCase& k : keyCases) {
    SCOPED_TRACE(k.name);
    std::vector<BiosKey> keys = decodeAll(k.bytes);
    if (k.ch == None) {
      EXPECT_TRUE(keys.empty());
    } else {
      // Fatal, because keys[0] is read next and must exist.
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].ch, k.ch);
      // With ch 0 the scan code is the key's only identity and is always compared. Rows for typed
      // UTF-8 have a real ch and scan 0, which leaves the decoder's scan code unchecked.
      if (k.ch == 0 || k.scan != 0) {
        EXPECT_EQ(keys[0].scan, k.scan);
      }
    }
    // Through the program's reader; a marker key shows what was swallowed.
    HeadlessClearKeys();
    HeadlessPushTerminalBytes(k.bytes);
    // ReadKeyCode waits on after a swallowed key, so without the marker such rows would never
    // return. It is pushed by a separate call because a row like "\x1b[" expects Alt-[, not a
    // longer sequence that continues with '#'.
    HeadlessPushTerminalBytes("#");
    uint8_t first = ReadKeyCode();
    if (k.code == None) {
      EXPECT_EQ(first, '#');
    } else {
      EXPECT_EQ(first, k.code);
      // The marker coming straight after shows that the key gave exactly one code and left no scan
      // code behind.
      EXPECT_EQ(ReadKeyCode(), '#');
    }
  }
}

TEST_F(TermKeys, EveryAltLetterGivesItsKeyCode) {
  // The three letter rows of a PC keyboard and their key-code ranges.
  const struct {
    const char* letters;
    // Scan codes run on along a keyboard row, so the first letter's code fixes the rest.
    int firstCode;
  } rows[] = {{"qwertyuiop", 144}, {"asdfghjkl", 158}, {"zxcvbnm", 172}};
  for (const auto& row : rows)
    for (int i = 0; row.letters[i]; ++i) {
      SCOPED_TRACE(row.letters[i]);
      HeadlessClearKeys();
      // The left side must be a std::string: a literal plus a char would be pointer arithmetic.
      HeadlessPushTerminalBytes(std::string("\x1b") + row.letters[i]);
      // 'p' is at index 9 of the first row, giving 144 + 9 = 153, and 'm' at index 6 of the last,
      // giving 172 + 6 = 178; both agree with keyCases.
      EXPECT_EQ(ReadKeyCode(), row.firstCode + i);
    }
}

// An extended key takes two reads, 0 and then the scan code. A caller that polls between them must
// still see a key waiting, or it would take the 0 for the whole key.
TEST_F(TermKeys, ExtendedKeyIsZeroThenScanCodeWithoutWaiting) {
  HeadlessPushTerminalBytes("\x1bOP");
  EXPECT_TRUE(BiosKeyWaiting());
  // The count is of reads still to come, not of keys: one F1 counts as 2.
  EXPECT_EQ(HeadlessKeysLeft(), 2u);
  EXPECT_EQ(BiosReadKey(), 0);
  EXPECT_TRUE(BiosKeyWaiting());  // the scan code is owed
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
  EXPECT_EQ(BiosReadKey(), 0x3B);
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
}

// Without the flush flag, a prefix that could still grow into a key must stay in the buffer.
TEST(TermDecoder, IncompleteSequencesWaitForTheirRest) {
  struct Split {
    const char* name;
    const char* first;
    const char* rest;
    int ch, scan;
  } splits[] = {
      {"Esc alone is not yet a key", "\x1b", "[A", 0, 0x48},
      {"CSI parameters", "\x1b[1;", "5D", 0, 0x73},
      {"SS3 prefix", "\x1bO", "P", 0, 0x3B},
      {"Linux console prefix", "\x1b[[", "B", 0, 0x3C},
      {"Esc Esc may begin an Alt key", "\x1b\x1b", "[1~", 0, 0x97},
      {"UTF-8 lead byte", "\xc3", "\xa9", 0x82, 0},
  };
  for (const Split& s : splits) {
    SCOPED_TRACE(s.name);
    std::string pending = s.first;
    std::vector<BiosKey> keys;
    DecodeTerminalBytes(pending, false, keys);
    EXPECT_TRUE(keys.empty());
    // The prefix must be left whole, since the next read is appended to it. "\x1b[1;" followed by
    // "5D" becomes Ctrl-Left, scan 0x73; had the decoder taken the Esc early, the rest would come
    // out as typed text.
    EXPECT_EQ(pending, s.first);
    pending += s.rest;
    DecodeTerminalBytes(pending, false, keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].ch, s.ch);
    EXPECT_EQ(keys[0].scan, s.scan);
    EXPECT_EQ(pending, "");
  }
}

TEST(TermDecoder, FlushGivesLoneEscapesAndDropsBrokenSequences) {
  struct FlushCase {
    const char* name;
    const char* bytes;
    // Only ch is compared, so Alt-O shows as a single 0. In the last row the control byte 1 cannot
    // belong to the parameters: "\x1b[12" is dropped, and 1 and 'x' are decoded as keys of their
    // own.
    std::vector<uint8_t> chars;  // ch of each key (0 for extended)
  } cases[] = {
      {"lone Esc", "\x1b", {27}},
      {"two presses of Esc", "\x1b\x1b", {27, 27}},
      {"Esc then O alone is Alt-O", "\x1bO", {0}},
      {"broken-off parameters", "\x1b[1;5", {}},
      {"broken-off UTF-8", "\xe2\x96", {}},
      {"key after garbage", "\x1b[12\x01x", {1, 'x'}},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pending = c.bytes;
    std::vector<BiosKey> keys;
    DecodeTerminalBytes(pending, true, keys);
    std::vector<uint8_t> got;
    for (const BiosKey& k : keys) got.push_back(k.ch);
    EXPECT_EQ(got, c.chars);
    // Holds for the dropped sequences too; leftover bytes would otherwise be joined to the next
    // key typed.
    EXPECT_EQ(pending, "");
  }
}

TEST(TermDecoder, SeveralKeysInOneReadAndOverlongGarbage) {
  // Up, Down, x, Ctrl-Right and y. No flush is needed, because each sequence ends with its own
  // final byte.
  std::string pending = "\x1b[A\x1b[Bx\x1b[1;5Cy";
  std::vector<BiosKey> keys;
  DecodeTerminalBytes(pending, false, keys);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].scan, 0x48);
  EXPECT_EQ(keys[1].scan, 0x50);
  EXPECT_EQ(keys[2].ch, 'x');
  EXPECT_EQ(keys[3].scan, 0x74);
  EXPECT_EQ(keys[4].ch, 'y');

  // Parameters that never end are given up rather than waited for forever.
  pending = "\x1b[" + std::string(40, '1');
  // Still holds the five keys from above, which would spoil the check for no new keys.
  keys.clear();
  DecodeTerminalBytes(pending, false, keys);
  EXPECT_TRUE(keys.empty());
  pending += "~z";
  DecodeTerminalBytes(pending, false, keys);
  // How many keys come out is left open, as '~' may count as typed text once the digits are given
  // up. What matters is that z is still decoded and nothing stays pending.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back().ch, 'z');
  EXPECT_EQ(pending, "");
}

}  // namespace
