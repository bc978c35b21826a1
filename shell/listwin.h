// This unit provides the list window: the framed list of entry lines with its
// cursor bar, scrolling and paging, the directory rows, the three status rows
// and the command prompt row. Globals: CursorRow, TopOffset, VisibleRows.
// Start-up: the main program's.
#pragma once

#include <cstdint>

extern int16_t CursorRow;
extern int16_t TopOffset;
extern int16_t VisibleRows;

int CursorIndex();
void RedrawListScreen();
void DrawListRows();
void DrawSelectedLine();
void DrawSourceLine();
void DrawDestLine();
void DrawCommandPrompt();
// Row 21 of the list window, its bottom border: the real host name of the
// entry under the cursor from column 3 (cut to column 46 with "...") when
// its short name is an alias, else the plain border.
void DrawHostNameBorder();
void AdjustCursor();
// Puts the cursor bar on entry index (1-based, clamped to the list), on the
// window row it stands on now where the list allows it.
void PlaceCursorOn(int index);
// The navigation keys: Home, End, PgUp, PgDn, Up, Down.
void NavigateKey(uint8_t keyCode);
