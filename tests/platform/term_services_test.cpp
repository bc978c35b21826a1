// The PC services beside the screen, in headless mode: the speaker's log and
// bell, delays and the key test on the virtual clock, the date and time, a
// program starving on an empty key script, the BIOS video calls and the DOS
// console on the screen and on streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/speaker.h"
#include "platform/pc/terminal.h"
#include "platform/pc/termio.h"
#include "platform/pc/video.h"

namespace {

class TermServices : public ::testing::Test {
 protected:
  void SetUp() override {
    static char arg0[] = "kivos";
    static char* argv[] = {arg0, nullptr};
    ConsoleUseStream(false);
    PlatformStart(PlatformMode::Headless, 1, argv);
  }
  void TearDown() override {
    ConsoleUseStream(false);
    ConsoleStreamFds(0, 1);
  }
};

TEST_F(TermServices, LongTonesRingTheBellOnceShortOnesAreSilent) {
  const struct {
    const char* name;
    std::vector<int> steps;  // > 0 a tone of n Hz, 0 off, < 0 a delay of -n ms
    int bells;
    std::vector<uint32_t> durations;
  } cases[] = {
      {"key click", {1000, -1, 0}, 0, {1}},
      {"49 ms", {440, -49, 0}, 0, {49}},
      {"50 ms", {440, -50, 0}, 1, {50}},
      {"long tone in short delays", {440, -30, -30, -30, 0}, 1, {90}},
      {"one long tone", {440, -500, -500, 0}, 1, {1000}},
      {"two long tones", {440, -100, 880, -100, 0}, 2, {100, 100}},
      {"tone ended by the next, no delay", {440, 880, 0}, 0, {0, 0}},
      {"off without a tone", {0}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearToneLog();
    int before = BellCount();
    for (int s : c.steps) {
      if (s > 0) SpeakerTone(static_cast<uint16_t>(s));
      else if (s == 0) SpeakerOff();
      else DelayMs(static_cast<uint32_t>(-s));
    }
    EXPECT_EQ(BellCount() - before, c.bells);
    std::vector<uint32_t> got;
    for (const ToneRecord& r : ToneLog()) got.push_back(r.durationMs);
    EXPECT_EQ(got, c.durations);
  }
}

TEST_F(TermServices, TimedToneEndsOnTheSpeakersClockWithoutWaiting) {
  ClearToneLog();
  int before = BellCount();
  SpeakerTone(1000);
  uint64_t t0 = PlatformMillis();
  SpeakerToneFor(50, 5);  // ends the 1000 Hz tone, runs 5 ms by itself
  SpeakerToneFor(50, 5);
  EXPECT_EQ(PlatformMillis(), t0) << "nothing waits for a timed tone";
  EXPECT_EQ(BellCount(), before) << "short tones stay silent";
  SpeakerToneFor(440, 60);
  EXPECT_EQ(BellCount(), before + 1) << "a long one rings as it starts";
  std::vector<std::pair<int, uint32_t>> got;
  for (const ToneRecord& r : ToneLog()) got.push_back({r.hz, r.durationMs});
  EXPECT_EQ(got, (std::vector<std::pair<int, uint32_t>>{{1000, 0}, {50, 5}, {50, 5}, {440, 60}}));
  EXPECT_FALSE(BiosKeyWaiting());
  EXPECT_EQ(PlatformMillis(), t0 + 50) << "and it does not count as a delay that paces the key test";
}

TEST_F(TermServices, KeyTestWaitsUnlessPacedByDelays) {
  uint64_t t0 = PlatformMillis();
  EXPECT_FALSE(BiosKeyWaiting());
  EXPECT_EQ(PlatformMillis() - t0, 50u) << "an idle key test waits 50 ms";
  // The blanker's loop: 3,000 times a 1 ms delay and a key test.
  t0 = PlatformMillis();
  for (int i = 0; i < 3000; ++i) {
    DelayMs(1);
    ASSERT_FALSE(BiosKeyWaiting());
  }
  EXPECT_EQ(PlatformMillis() - t0, 3000u) << "delays pace the loop, key tests add nothing";
  EXPECT_FALSE(BiosKeyWaiting());
  EXPECT_EQ(PlatformMillis() - t0, 3050u);
  HeadlessPushKey('a');
  t0 = PlatformMillis();
  EXPECT_TRUE(BiosKeyWaiting());
  EXPECT_EQ(PlatformMillis(), t0) << "a waiting key is reported at once";
  EXPECT_EQ(BiosReadKey(), 'a');
}

TEST_F(TermServices, VirtualClockGivesDateAndTime) {
  HeadlessSetClock(2024, 2, 29, 23, 59, 59);
  DelayMs(1250);
  uint16_t year;
  uint8_t month, day, dow, h, m, s, hs;
  DosGetDate(year, month, day, dow);
  DosGetTime(h, m, s, hs);
  EXPECT_EQ(year, 2024);
  EXPECT_EQ(month, 3);
  EXPECT_EQ(day, 1);
  EXPECT_EQ(dow, 5);  // Friday
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(hs, 25);
}

TEST_F(TermServices, WaitingOnAnEmptyScriptEndsTheTest) {
  EXPECT_EXIT(BiosReadKey(), ::testing::ExitedWithCode(3), "waits for a key but the key script is empty");
  // A clock loop that only tests for keys starves after ten virtual minutes.
  EXPECT_EXIT(
      {
        for (;;) BiosKeyWaiting();
      },
      ::testing::ExitedWithCode(3), "key script is empty");
  // Keys still in the script are read first; the scan code of an extended
  // key comes without a wait.
  HeadlessPushKey(0, 0x3B);
  EXPECT_EQ(BiosReadKey(), 0);
  EXPECT_EQ(BiosReadKey(), 0x3B);
  EXPECT_EXIT(BiosReadKey(), ::testing::ExitedWithCode(3), "key script is empty");
}

TEST_F(TermServices, BiosWriteAndScroll) {
  // A count past the row's end runs on into the next row and stops at the
  // end of the screen.
  BiosSetCursor(0, 0, 78);
  BiosWriteCharAttr(0, 'x', 0x1F, 4);
  EXPECT_EQ(HeadlessRowText(1).substr(78), "xx");
  EXPECT_EQ(HeadlessRowText(2).substr(0, 3), "xx ");
  EXPECT_EQ(HeadlessRowAttrs(2)[1], 0x1F);
  BiosSetCursor(0, 24, 79);
  BiosWriteCharAttr(0, 'y', 0x07, 100);
  EXPECT_EQ(HeadlessRowText(25).substr(79), "y");
  uint8_t r, c, s, e;
  BiosReadCursor(0, r, c, s, e);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(c, 79) << "the cursor does not move";

  for (int row = 0; row < 5; ++row) {
    BiosSetCursor(0, static_cast<uint8_t>(row), 10);
    BiosWriteCharAttr(0, static_cast<uint8_t>('A' + row), 0x07, 5);
  }
  BiosScrollUp(2, 0x70, 1, 11, 4, 13);  // rows 2-5, columns 12-14
  EXPECT_EQ(HeadlessRowText(1).substr(10, 5), "AAAAA");
  EXPECT_EQ(HeadlessRowText(2).substr(10, 5), "BDDDB");
  EXPECT_EQ(HeadlessRowText(3).substr(10, 5), "CEEEC");
  EXPECT_EQ(HeadlessRowText(4).substr(10, 5), "D   D");
  EXPECT_EQ(HeadlessRowAttrs(4)[12], 0x70);
  EXPECT_EQ(HeadlessRowText(5).substr(10, 5), "E   E");
  BiosScrollUp(0, 0x07, 0, 0, 30, 99);  // clamped to the screen: clears it all
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(HeadlessRowText(row), std::string(80, ' ')) << row;
}

TEST_F(TermServices, ConsoleOnTheScreenWrapsScrollsAndKeepsFarewellRows) {
  ConsoleSetFore(14);
  ConsoleSetBack(1);
  ConsoleGotoXY(75, 1);
  ConsoleWrite(Str("abcdefgh"));  // wraps after column 80
  EXPECT_EQ(HeadlessRowText(1).substr(74), "abcdef");
  EXPECT_EQ(HeadlessRowText(2).substr(0, 3), "gh ");
  EXPECT_EQ(HeadlessRowAttrs(2)[0], 0x1E);
  ConsoleWriteLn(Str("\bX"));  // backspace, then CR LF
  EXPECT_EQ(HeadlessRowText(2).substr(0, 3), "gX ");
  int rows = 0;
  ASSERT_TRUE(ConsoleFarewellRows(rows));
  EXPECT_EQ(rows, 2);

  ConsoleGotoXY(1, 25);
  ConsoleWriteLn(Str("last"));  // the whole screen scrolls up
  EXPECT_EQ(HeadlessRowText(24).substr(0, 4), "last");
  EXPECT_EQ(HeadlessRowAttrs(25)[0], 0x1E) << "the new row in the text colours";
  EXPECT_EQ(HeadlessRowText(1).substr(0, 3), "gX ");

  // Line input on the screen: echoed, Backspace edits, extended keys ignored.
  ConsoleGotoXY(1, 10);
  HeadlessPushTerminalBytes("ab\x7f\x1b[Acd\r");
  Str line;
  EXPECT_EQ(ConsoleReadLn(line), 0);
  EXPECT_EQ(line.Std(), "acd");
  EXPECT_EQ(HeadlessRowText(10).substr(0, 4), "acd ");
}

TEST_F(TermServices, ConsoleOnStreamsReadsLinesAndWritesPlainText) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ConsoleUseStream(true);
  ConsoleStreamFds(in[0], out[1]);
  const std::string typed = "first\r\nCaf\xc3\xa9\nno newline";
  ASSERT_EQ(write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  close(in[1]);
  Str line;
  EXPECT_EQ(ConsoleReadLn(line), 0);
  EXPECT_EQ(line.Std(), "first");
  EXPECT_EQ(ConsoleReadLn(line), 0);
  EXPECT_EQ(line.Std(), "Caf\x82");
  EXPECT_EQ(ConsoleReadLn(line), 0);
  EXPECT_EQ(line.Std(), "no newline");
  EXPECT_EQ(ConsoleReadLn(line), ConsoleErrEndOfInput);

  ConsoleSetFore(12);
  ConsoleWrite(Str("\xC9\xCD"));
  ConsoleWriteLn(Str(" ok"));
  EXPECT_EQ(ConsoleLastError(), 0);
  close(out[1]);
  char buf[64];
  ssize_t n = read(out[0], buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "╔═ ok\n") << "no colours into a pipe";

  // A write to a closed pipe is an error code, not the end of the program.
  int dead[2];
  ASSERT_EQ(pipe(dead), 0);
  close(dead[0]);
  ConsoleStreamFds(in[0], dead[1]);
  ConsoleWriteLn(Str("lost"));
  EXPECT_NE(ConsoleLastError(), 0);
  ConsoleStreamFds(in[0], out[0]);
  close(dead[1]);
  close(in[0]);
  close(out[0]);
}

}  // namespace
