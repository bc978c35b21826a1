// This unit declares the commands that the main loop's key table calls; each
// lives in the unit of its own area (opening, selection, file commands,
// directory and disk commands, typed command line).
#pragma once

#include <cstdint>

// Enter: open the entry under the cursor.
void OpenEntry();
// Space, "+" and "-".
void ToggleSelection();
void SelectByText();
void DeselectByText();
// F1, F2, F3.
void CopySelection();
void DeleteSelection();
void MoveSelection();
// F4, F5, F6, Right, F7.
void MakeDirectory();
void ChangeSource();
void ChangeDest();
void RenameEntry();
void FormatDisk();
// Letter keys, ".", "/" and "~": the typed command line.
void TypedCommand();
