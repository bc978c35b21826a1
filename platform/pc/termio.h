// This header joins the platform's own units for the screen, the presenter,
// the keyboard, the speaker, the clock, the console and headless mode: the
// reset steps PlatformStart runs and the few calls they make on each other.
// Nothing above the platform includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc/keyboard.h"

// video.cpp: all cells space on 07h, cursor at 0,0 in the normal shape of
// the display; the display kind decides video mode and combination code.
void VideoReset(bool colorDisplay);
void VideoSetColorDisplay(bool color);
bool VideoColorDisplay();

// terminal.cpp
bool TerminalActive();
// Gives the terminal back (as at the end, without the farewell rows): the
// console switched to stream mode.
void TerminalRelease();
// Writes bytes to the terminal (counted in PresenterBytesWritten).
void TerminalWriteRaw(const char* p, size_t n);
// Waits up to timeoutMs (-1: no limit) for terminal input, presenting again
// after a resize. 1: input readable, 0: time ran out, -1: the terminal is gone.
int TerminalWaitInput(int timeoutMs);
int TerminalInputFd();
// A resize or a continue after a stop has come and is not presented yet
// (the next PresentScreen draws the whole screen again, or the notice).
bool PresenterRedrawPending();
// The terminal is too small: its notice stands in for the screen, so a key
// typed now would act unseen (the keyboard drops what it reads meanwhile).
bool PresenterScreenHidden();
bool PresenterColorTerminal();

// keyboard.cpp
void KeyboardReset();
void KeyboardPush(const BiosKey& key);
size_t KeyboardBiosBytesLeft();
void KeyboardClear();
// A millisecond delay ran: the next key test does not wait.
void KeyboardNoteDelay();

// speaker.cpp: empty tone log, bell count 0.
void SpeakerReset();
// Rings the terminal bell once (counted in BellCount): a BEL written to the console.
void RingTerminalBell();
// A delay of ms begins: a running tone that it makes long enough rings now.
void SpeakerNoteDelay(uint32_t ms);

// clock.cpp: the clock from the host or (headless) virtual at 1992-03-05
// 09:07:00 and 0 ms; the generator at its fixed seed.
void ClockReset(bool headless);
// Headless: lets virtual time pass (a key test that found nothing).
void ClockAdvance(uint32_t ms);

// console.cpp
void ConsoleReset();
// Screen mode: whether the program wrote through the console, and the rows
// above the cursor (the farewell lines kept after the program ends).
bool ConsoleFarewellRows(int& rows);
bool ConsoleStreamMode();
// Stream mode at the end: back to the terminal's own colours.
void ConsoleStreamFinish();

// headless.cpp
void HeadlessReset();
// The program waits for a key and the script is empty.
[[noreturn]] void HeadlessStarve();
// Bytes queued for a child program's input (HeadlessPushChildInput).
bool HeadlessTakeChildInput(std::string& bytes);
