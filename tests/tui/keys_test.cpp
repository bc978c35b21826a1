// Key codes from BIOS keys, swallowed extended keys, the key click, the key
// filter, and the cursor position and shapes.
#include "tui/keys.h"

#include <gtest/gtest.h>

#include "platform/pc/clock.h"
#include "platform/pc/headless.h"
#include "platform/pc/speaker.h"
#include "tests/support/fixture.h"
#include "tui/screen.h"

// Scripts keys on the headless keyboard and checks the one-byte code that ReadKeyCode makes of
// them, whether they arrive as BIOS pairs or as raw terminal bytes, then the click and the filter
// that accompany a read, and finally the cursor calls. Key script, filter, click, tone log and
// display are shared by the whole process, so the fixture empties the script and initialises the
// keyboard before each test, and initialises it again afterwards. Keys have to be queued before
// the read that is to fetch them.
class Keys : public KivoTest {
 protected:
  void SetUp() override {
    KivoTest::SetUp();
    HeadlessClearKeys();
    InitKeyboard();
  }
  void TearDown() override {
    InitKeyboard();
    HeadlessSetDisplay(true);
  }
};

// The expected codes follow two sums: scan codes from 0x0F to 0x7F gain 128, so F1 is 0x3B + 128 =
// 187, and those from 0x80 to 0x8C gain 6, so F11 is 0x85 + 6 = 139. The second sum is needed
// because adding 128 there would overflow a byte.
TEST_F(Keys, ExtendedKeysFoldIntoTheUpperHalf) {
  struct Case {
    uint8_t scan, code;
    const char* key;
  } cases[] = {
      {0x0F, 143, "Shift-Tab"}, {0x10, 144, "Alt-Q"},      {0x19, 153, "Alt-P"},      {0x1E, 158, "Alt-A"},
      {0x26, 166, "Alt-L"},     {0x2C, 172, "Alt-Z"},      {0x30, 176, "Alt-B"},      {0x32, 178, "Alt-M"},
      {0x3B, 187, "F1"},        {0x41, 193, "F7"},         {0x44, 196, "F10"},        {0x47, 199, "Home"},
      {0x48, 200, "Up"},        {0x49, 201, "PgUp"},       {0x4B, 203, "Left"},       {0x4D, 205, "Right"},
      {0x4F, 207, "End"},       {0x50, 208, "Down"},       {0x51, 209, "PgDn"},       {0x52, 210, "Ins"},
      {0x53, 211, "Del"},       {0x54, 212, "Shift-F1"},   {0x5E, 222, "Ctrl-F1"},    {0x71, 241, "Alt-F10"},
      {0x73, 243, "Ctrl-Left"}, {0x77, 247, "Ctrl-Home"},  {0x78, 248, "Alt-1"},      {0x7F, 255, "Alt-8"},
      {0x80, 134, "Alt-9"},     {0x81, 135, "Alt-0"},      {0x82, 136, "Alt-minus"},  {0x83, 137, "Alt-equals"}, {0x84, 138, "Ctrl-PgUp"},  {0x85, 139, "F11"},
      {0x86, 140, "F12"},       {0x8C, 146, "last of the +6 range"},
  };
  for (const Case& c : cases) {
    HeadlessPushKey(0, c.scan);
    EXPECT_EQ(ReadKeyCode(), c.code) << c.key;
  }
}

// The whole way from what a terminal sends to the key code: one key of each
// row of the key-code table (xterm's sequences, and the Linux console's
// where they differ).
TEST_F(Keys, TerminalSequencesReachTheirKeyCodes) {
  // Some literals are split after \x1b because a hex escape takes in every hex digit that follows:
  // unsplit, the "a" of Alt-A would become part of the escape.
  struct Case {
    const char* bytes;
    uint8_t code;
    const char* key;
  } cases[] = {
      {"\x1b[Z", 143, "Shift-Tab"},     {"\x1bq", 144, "Alt-Q"},          {"\x1bp", 153, "Alt-P"},
      {"\x1b" "a", 158, "Alt-A"},       {"\x1bl", 166, "Alt-L"},          {"\x1bz", 172, "Alt-Z"},
      {"\x1b" "b", 176, "Alt-B"},       {"\x1bm", 178, "Alt-M"},          {"\x1bOP", 187, "F1"},
      {"\x1b[[A", 187, "F1 console"},   {"\x1b[18~", 193, "F7"},          {"\x1b[21~", 196, "F10"},
      {"\x1b[H", 199, "Home"},          {"\x1b[1~", 199, "Home console"}, {"\x1b[A", 200, "Up"},
      {"\x1b[5~", 201, "PgUp"},         {"\x1b[D", 203, "Left"},          {"\x1b[C", 205, "Right"},
      {"\x1b[F", 207, "End"},           {"\x1b[4~", 207, "End console"},  {"\x1b[B", 208, "Down"},
      {"\x1b[6~", 209, "PgDn"},         {"\x1b[2~", 210, "Ins"},          {"\x1b[3~", 211, "Del"},
      {"\x1b[1;2P", 212, "Shift-F1"},   {"\x1b[1;5P", 222, "Ctrl-F1"},    {"\x1b[21;3~", 241, "Alt-F10"},
      {"\x1b[1;5D", 243, "Ctrl-Left"},  {"\x1b[1;5C", 244, "Ctrl-Right"}, {"\x1b[1;5F", 245, "Ctrl-End"},
      {"\x1b[6;5~", 246, "Ctrl-PgDn"},  {"\x1b[1;5H", 247, "Ctrl-Home"},  {"\x1b" "1", 248, "Alt-1"},
      {"\x1b" "8", 255, "Alt-8"},       {"\x1b" "9", 134, "Alt-9"},       {"\x1b" "0", 135, "Alt-0"},
      {"\x1b-", 136, "Alt-minus"},      {"\x1b[5;5~", 138, "Ctrl-PgUp"},  {"\x1b[23~", 139, "F11"},
      {"\x1b[24~", 140, "F12"},         {"\x1b", 27, "lone Esc"},         {"\r", 13, "Enter"},
      {"\xc3\xa9", 130, "e acute typed in UTF-8"},
  };
  for (const Case& c : cases) {
    // Each case reads one key and leaves the 'x' queued, which the next case would otherwise read
    // first.
    HeadlessClearKeys();
    HeadlessPushTerminalBytes(c.bytes);
    HeadlessPushKey('x', 0x2D);  // a swallowed or lost key would show this instead
    EXPECT_EQ(ReadKeyCode(), c.code) << c.key;
  }
  // Keypad 5 decodes to a BIOS key that the reader swallows.
  HeadlessClearKeys();
  HeadlessPushTerminalBytes("\x1b[E");
  HeadlessPushKey('x', 0x2D);
  EXPECT_EQ(ReadKeyCode(), 'x');
}

TEST_F(Keys, CharactersComeThroughAsTyped) {
  // Character 203 typed as such cannot be told from Left.
  const uint8_t chars[] = {'a', 'Z', 13, 27, 8, 9, 1, 130, 203, 255};
  for (uint8_t ch : chars) {
    // The scan code is the same for every character, which shows that a character other than 0
    // decides the code alone.
    HeadlessPushKey(ch, 0x1E);
    EXPECT_EQ(ReadKeyCode(), ch) << int(ch);
  }
}

// Several cases sit right beside the accepted ranges: 0x0E is one below Shift-Tab, 0x1A one above
// Alt-P, and 0x8D one above the last code that gains 6.
TEST_F(Keys, UnmappedExtendedKeysAreSwallowed) {
  struct Case {
    uint8_t scan;
    const char* key;
  } cases[] = {
      {0x00, "scan 0"},   {0x01, "Alt-Esc"},   {0x0E, "Alt-Backspace"}, {0x1A, "Alt-["},
      {0x1C, "Alt-Enter"}, {0x1D, "scan 1Dh"}, {0x27, "Alt-;"},         {0x2B, "Alt-\\"},
      {0x33, "Alt-,"},    {0x3A, "scan 3Ah"},  {0x45, "scan 45h"},      {0x46, "scan 46h"},
      {0x4A, "grey minus"}, {0x4C, "keypad 5"}, {0x4E, "grey plus"},    {0x8D, "Ctrl-Up"},
      {0xFF, "scan FFh"},
  };
  for (const Case& c : cases) {
    HeadlessPushKey(0, c.scan);
    HeadlessPushKey('x', 0x2D);
    EXPECT_EQ(ReadKeyCode(), 'x') << c.key;
    // An empty script shows that a single call consumed both keys, dropping the first and
    // returning the second.
    EXPECT_EQ(HeadlessKeysLeft(), 0u) << c.key;
  }
}

// The tones of the log as (hz, duration) pairs.
static std::vector<std::pair<int, int>> tones() {
  std::vector<std::pair<int, int>> out;
  for (const ToneRecord& t : ToneLog()) out.push_back({t.hz, static_cast<int>(t.durationMs)});
  return out;
}

TEST_F(Keys, ClickFollowsEveryKeyIncludingSwallowedOnes) {
  using Tones = std::vector<std::pair<int, int>>;
  // One click is two log records, 1000 Hz for 0 ms and then 50 Hz for 5 ms.
  const Tones click = {{1000, 0}, {50, 5}};

  HeadlessPushKey('a', 0x1E);
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_TRUE(tones().empty()) << "the click starts off";

  SetKeyClick(true);
  ClearToneLog();
  HeadlessPushKey(0, 0x3B);  // F1: one click for its two bytes
  // Taken before the read, so that any waiting for the 5 ms tone would show as a later time.
  uint64_t t0 = PlatformMillis();
  EXPECT_EQ(ReadKeyCode(), 187);
  EXPECT_EQ(tones(), click);
  EXPECT_EQ(PlatformMillis(), t0) << "the click holds up neither the key nor the next one";

  ClearToneLog();
  HeadlessPushKey(0, 0x4C);  // keypad 5, swallowed, still clicks
  HeadlessPushKey(0, 0x1C);  // Alt-Enter, the same
  HeadlessPushKey('b', 0x30);
  EXPECT_EQ(ReadKeyCode(), 'b');
  Tones three;
  // One ReadKeyCode call passes three keys, two swallowed and one returned, so the log must hold
  // six records.
  for (int i = 0; i < 3; ++i) three.insert(three.end(), click.begin(), click.end());
  EXPECT_EQ(tones(), three);
}

static void filterAToB(uint8_t& code) {
  if (code == 'a') code = 'b';
  // 203 is Left after mapping, 0x4B + 128; a filter given the raw scan code 75 would not match.
  // The resulting 0 is returned to the caller like any other code, not skipped.
  if (code == 203) code = 0;
}

TEST_F(Keys, KeyFilterSeesTheFinalCode) {
  KeyFilter = filterAToB;
  HeadlessPushKey('a', 0x1E);
  HeadlessPushKey(0, 0x4B);
  HeadlessPushKey('c', 0x2E);
  EXPECT_EQ(ReadKeyCode(), 'b');
  EXPECT_EQ(ReadKeyCode(), 0);  // the code after mapping, not the scan code
  EXPECT_EQ(ReadKeyCode(), 'c');
}

TEST_F(Keys, CursorPositionIsOneBased) {
  SetCursorPos(10, 5);
  uint8_t col, row, start, end;
  GetCursor(col, row, start, end);
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 5);
  // The bottom right corner is the largest valid position, where a slip between counting from 0
  // and from 1 would show.
  SetCursorPos(80, 25);
  GetCursor(col, row, start, end);
  EXPECT_EQ(col, 80);
  EXPECT_EQ(row, 25);
}

TEST_F(Keys, CursorShapesPerDisplay) {
  struct Case {
    bool color;
    void (*shape)();
    uint8_t start, end;
    const char* name;
  } cases[] = {
      {false, NormalCursor, 12, 13, "mono normal"}, {false, InsertCursor, 8, 13, "mono insert"},
      {false, HideCursor, 14, 0, "mono hidden"},    {true, NormalCursor, 6, 7, "colour normal"},
      {true, InsertCursor, 4, 7, "colour insert"},  {true, HideCursor, 14, 0, "colour hidden"},
  };
  for (const Case& c : cases) {
    HeadlessSetDisplay(c.color);
    // InitVideo comes after the display switch and before the shape call, so the screen code is
    // initialised on the display that the case expects.
    InitVideo();
    c.shape();
    uint8_t col, row, start, end;
    GetCursor(col, row, start, end);
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
}

TEST_F(Keys, CursorOffBitIsNotReadBack) {
  // A shape saved while the cursor is off comes back visible.
  SetCursorShape(0x20 | 6, 7);
  uint8_t col, row, start, end;
  GetCursor(col, row, start, end);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 7);
}
