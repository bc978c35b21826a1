// Placeholder until this unit is written.
#include "tui/windows.h"
uint8_t ScreenRows = 25;
uint8_t ShadowColor = 8;
uint32_t ExplodeDelay = 200;
bool ExplodeSound = false;
uint8_t WindowDepth = 0;
void InitWindows() {}
void DrawFrame(int, int, int, int, int, int, int) {}
void DrawBox(int, int, int, int, int, int, int) {}
void ExplodeBox(int, int, int, int, int, int, int) {}
void OpenWindow(int, int, int, int, int, int, int) {}
void OpenExplodingWindow(int, int, int, int, int, int, int) {}
void CloseWindow() {}
void SaveScreen(int) {}
void RestoreScreen(int) {}
void FreeScreen(int) {}
uint8_t MessageBox(int, int, int, int, const Str&, bool) { return 27; }
void ShowNotice(int, int, int, int, const Str&) {}
