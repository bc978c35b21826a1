// This unit provides boxes in five frame styles (with shadow and growing from
// the centre), stacked pop-up windows that restore what they covered, ten
// whole-screen save slots, and the message and notice boxes.
// Globals: WindowStack, WindowDepth, the screen slots, ScreenRows,
// ShadowColor, ExplodeDelay, ExplodeSound. Start-up: InitWindows.
#pragma once

#include <cstdint>

#include "util/pstr.h"

constexpr int MaxWindows = 10;
constexpr int MaxScreenSlots = 10;

extern uint8_t ScreenRows;
extern uint8_t ShadowColor;
extern uint32_t ExplodeDelay;
extern bool ExplodeSound;
extern uint8_t WindowDepth;

void InitWindows();
void DrawFrame(int left, int top, int right, int bottom, int fore, int back, int style);
void DrawBox(int left, int top, int right, int bottom, int fore, int back, int style);
void ExplodeBox(int left, int top, int right, int bottom, int fore, int back, int style);
void OpenWindow(int left, int top, int right, int bottom, int fore, int back, int style);
void OpenExplodingWindow(int left, int top, int right, int bottom, int fore, int back, int style);
void CloseWindow();
void SaveScreen(int slot);
void RestoreScreen(int slot);
void FreeScreen(int slot);
// Returns the key code that closed the box.
uint8_t MessageBox(int row, int fore, int back, int style, const Str& text, bool showPrompt);
void ShowNotice(int row, int fore, int back, int style, const Str& text);
