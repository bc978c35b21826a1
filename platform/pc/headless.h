// This unit provides headless mode for tests: no terminal, a script of keys,
// the screen read back as text and attributes, and a hook for a program that
// waits on an empty key script (by default one clear line and exit code 3).
// A program that only tests for a key (the clock loop, the blanker) lets
// virtual time pass: 50 ms per test that found nothing, unless a delay ran
// since the previous test; after 10 minutes of virtual time with an empty
// script it counts as waiting too. Globals: the starvation hook, the child
// input queue. Start-up: part of PlatformStart (headless).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appends one BIOS key to the script: a character, or ch 0 and a scan code.
void HeadlessPushKey(uint8_t ch, uint8_t scan = 0);
// Appends raw terminal bytes; they go through the key decoder as typed keys.
void HeadlessPushTerminalBytes(const std::string& bytes);
// Queues raw bytes for a child program's input: PlatformTakeRawInput hands
// them out in headless mode (a test types at a child), no sooner than
// afterMs of real time after the bytes queued before them went out (the
// first chunk: after the first take).
void HeadlessPushChildInput(const std::string& bytes, int afterMs = 0);
// Keys still waiting in the script, counted in BIOS bytes (an extended key
// is two: 0 and its scan code).
size_t HeadlessKeysLeft();
void HeadlessClearKeys();
// Called when the program waits for a key and the script is empty. The hook
// must not return (it may longjmp or exit); the default prints a line to
// standard error and exits with code 3.
void HeadlessOnStarve(void (*hook)());

// The display the headless screen pretends to be: colour (display
// combination code 8, video mode 3, the default) or monochrome (code 7, mode 7).
void HeadlessSetDisplay(bool color);

// Tests and benchmarks: the presenter draws every frame into *sink as it
// would draw it on a terminal of type termName (terminfo) with cols x rows
// cells, without taking a terminal. Run after PlatformStart in headless mode;
// the display detection follows termName and NO_COLOR, the glyphs the
// locale's codeset, as at a real start (the screen is reset). false when
// terminfo does not know termName. PlatformStart ends it.
bool PresenterAttachSink(const char* termName, int cols, int rows, std::string* sink);
// The sink terminal changed size (what SIGWINCH reports): the next frame is
// drawn in full.
void PresenterResizeSink(int cols, int rows);
void PresenterDetachSink();

// Tests: from now on every frame that would be presented (PresentScreen,
// and PresentIfDue when due on the virtual clock) appends the screen's text
// (HeadlessScreenText) to *log; nullptr ends it, as does PlatformStart.
// Headless mode presents nothing else, so the log holds exactly the frames
// that long work showed.
void HeadlessLogFrames(std::vector<std::string>* log);

// The screen as 25 lines of UTF-8 text (code page 437 glyphs), joined with '\n'.
std::string HeadlessScreenText();
// One row (1-based) as UTF-8.
std::string HeadlessRowText(int row);
// The attribute bytes of a row (1-based), 80 of them.
std::vector<uint8_t> HeadlessRowAttrs(int row);
