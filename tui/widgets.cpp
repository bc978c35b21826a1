// Placeholder until this unit is written.
#include "tui/widgets.h"
WidgetSettingsRec WidgetSettings;
uint8_t LastKey = 0;
uint8_t SavedCursorCol, SavedCursorRow, SavedCursorStart, SavedCursorEnd;
void InitWidgets() {}
void EditLine(int, int, int, int, int, int, Str&) {}
void DrawPrompt(int&, int&, int, const Str&, int) {}
void AskString(int, int, int, const Str&, int, PStr<80>&) {}
void AskYesNo(int, int, const Str&, int, bool&) {}
