// This unit provides the BIOS keyboard (interrupt 16h) over terminal input:
// a character byte, or 0 followed by a PC scan code, decoded from the
// terminal's byte sequences (xterm's and the Linux console's), with a lone Esc
// told apart after ESCDELAY ms (else 100 ms) and UTF-8 input arriving as code
// page 437 (and, for a child's terminal, as the character typed).
// Globals: the decoded key queue. Start-up: part of PlatformStart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Function 00h: waits for a key (presenting the screen first). Returns the
// character, or 0 for an extended key, whose scan code the next call returns
// without waiting.
uint8_t BiosReadKey();
// Function 01h: is a key waiting? Presents the screen and waits up to 50 ms
// for input, unless a millisecond delay ran since the previous call.
bool BiosKeyWaiting();
// Waits for a key until the time of day reaches its next second (just
// past it), presenting the screen and running the idle work first: true
// when a key is waiting. A resize met meanwhile is presented at once. A
// loop that shows the time with seconds wakes once a second while idle.
// Headless: virtual time moves on as far as the wait would take.
bool BiosWaitKeyOrNextSecond();
// Takes the first lone Esc typed so far out of the keys waiting, without
// waiting for more: true when there was one. Every other key stays, in its
// order, for BiosReadKey (long work that Esc interrupts between its steps).
bool BiosTakeEsc();
// Work to be done while the program waits for a key: BiosKeyWaiting runs it
// once the screen is presented, before it waits, on a terminal (the idle
// call a resident program would hook). nullptr for none.
void BiosSetIdleWork(void (*work)());

// One decoded key: ch, or ch = 0 and scan. A key typed with Alt (Esc and a
// printable ASCII character) also carries that character exactly as typed,
// shifted or not, in text: the BIOS key stands for the key, a child's
// terminal gets the character. A character typed in UTF-8 beyond ASCII
// carries itself in typed, and ch is its code page 437 code; one that code
// page 437 has no code for has ch = 0 and scan = 0 and is for a child's
// terminal only (the BIOS calls never return it).
struct BiosKey {
  uint8_t ch;
  uint8_t scan;
  uint8_t text = 0;
  char32_t typed = 0;
};
// The extended keys of a PC keyboard, and the modifiers of a key.
enum PcExtKey {
  KUp, KDown, KRight, KLeft, KHome, KEnd, KIns, KDel, KPgUp, KPgDn, KPad5, KShiftTab,
  KF1, KF2, KF3, KF4, KF5, KF6, KF7, KF8, KF9, KF10, KF11, KF12, KNone
};
enum : uint8_t { ModShift = 1, ModAlt = 2, ModCtrl = 4 };
// The extended key a scan code stands for, with its modifiers in mods;
// KNone when it is none of them.
PcExtKey ExtendedKeyOf(uint8_t scan, int& mods);
// The character of an Alt-letter, Alt-digit or Alt-punctuation scan code
// (lower case, unshifted), or 0.
char AltCharOf(uint8_t scan);

// Decodes raw terminal bytes into BIOS keys. Bytes that begin an incomplete
// sequence stay in `pending` for the next call; when `flush` is true (the
// Esc timeout ran out) a pending lone Esc is delivered as 27. Unmapped
// sequences are swallowed. A character beyond ASCII gives its key with
// typed set, also one code page 437 has no code for (ch 0, scan 0).
void DecodeTerminalBytes(std::string& pending, bool flush, std::vector<BiosKey>& out);

// The milliseconds after which an Esc that no more bytes follow is a key
// of its own (ESCDELAY when set, else 100).
int KeyboardEscDelayMs();

// A key typed while a child runs goes to the child; the decoder hands it raw.
// The terminal's input descriptor (to poll beside a child's pty), or -1 in
// headless mode and when no terminal is held.
int PlatformInputFd();
// Appends to bytes the raw terminal input that has arrived and is not yet
// decoded into keys, without waiting: typed characters exactly as the
// terminal sent them (Enter is CR, Ctrl-C is 03h, cursor keys are escape
// sequences). Keys already decoded stay for BiosReadKey. What arrives while
// the too-small notice hides the screen is dropped, here as for the BIOS
// calls. In headless mode it
// hands out what HeadlessPushChildInput queued. Returns true when it added
// anything.
bool PlatformTakeRawInput(std::string& bytes);
