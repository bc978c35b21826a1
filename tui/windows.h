// This unit provides boxes in five frame styles (with shadow and growing from
// the centre), stacked pop-up windows that restore what they covered, ten
// whole-screen save slots, and the message and notice boxes.
// Globals: WindowStack, WindowDepth, the screen slots, ScreenRows,
// ShadowColor, ExplodeDelay, ExplodeSound. Start-up: InitWindows.
#pragma once

#include <cstdint>

#include "platform/pc/video.h"
#include "util/pstr.h"

constexpr int MaxWindows = 10;
constexpr int MaxScreenSlots = 10;

// One open pop-up window: the covered cells (row by row, the rectangle cut to
// the screen), the rectangle itself and the cursor found when it opened.
struct WindowRecord {
  VideoCell* cells;  // null when nothing could be saved
  uint8_t left, top, right, bottom;
  uint8_t cursorCol, cursorRow, cursorStart, cursorEnd;
};
// Entries 1..WindowDepth are the open windows; entry WindowDepth is the top.
extern WindowRecord* WindowStack[MaxWindows + 1];

extern uint8_t ScreenRows;
extern uint8_t ShadowColor;
extern uint32_t ExplodeDelay;
extern bool ExplodeSound;
extern uint8_t WindowDepth;

// Start-up step: empties the slots and the stack, ScreenRows from the
// screen's height, ShadowColor 8, ExplodeDelay 200, ExplodeSound off.
void InitWindows();
// The border only, in one of the frame styles (0 blank, 1 single, 2 double,
// 3 and 4 mixed, any other value that character); cells off the screen are
// skipped.
void DrawFrame(int left, int top, int right, int bottom, int fore, int back, int style);
// DrawFrame, then the interior blanked in the same colours.
void DrawBox(int left, int top, int right, int bottom, int fore, int back, int style);
// The box growing from its centre, one frame per ExplodeDelay ms, with a
// tone per frame when ExplodeSound is on; ends with the full DrawBox.
void ExplodeBox(int left, int top, int right, int bottom, int fore, int back, int style);
// Saves the covered rectangle (one column more on the left and one row more
// below for a shadowed style 5..9 not at column 1) and the cursor, then draws
// the box and the shadow. With ten windows open a further window is drawn
// but not saved; its CloseWindow then only pairs up with it.
void OpenWindow(int left, int top, int right, int bottom, int fore, int back, int style);
// As OpenWindow, the box drawn by ExplodeBox.
void OpenExplodingWindow(int left, int top, int right, int bottom, int fore, int back, int style);
// Pushes a window record for the rectangle without drawing anything, so that
// the next CloseWindow puts the area back (for output that reaches outside a
// window's box).
void SaveWindowArea(int left, int top, int right, int bottom);
// Puts back the top window's cells and cursor and pops it; nothing when no
// window is open. With ExplodeSound on, five short falling tones.
void CloseWindow();
// Copies the cursor and the first ScreenRows rows into slot 1..10; other
// slot numbers are ignored, and a slot whose memory cannot be had stays empty.
void SaveScreen(int slot);
// Puts a slot's rows and cursor back; the slot keeps them. An empty slot or a
// number outside 1..10 does nothing.
void RestoreScreen(int slot);
// Empties a slot; an empty slot or a number outside 1..10 does nothing.
void FreeScreen(int slot);
// A one-line message in a box of three rows centred on the screen from row,
// with "[ Press Any Key to Continue ]" on its bottom border when showPrompt;
// waits for a key, closes the box and returns the key code.
uint8_t MessageBox(int row, int fore, int back, int style, const Str& text, bool showPrompt);
// MessageBox with the prompt; a text shorter than 31 characters is centred
// in 31 columns first.
void ShowNotice(int row, int fore, int back, int style, const Str& text);
