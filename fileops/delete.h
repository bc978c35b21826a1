// This unit provides file deletion by name whatever the attributes, and the
// test of typed names. Globals: ForbiddenNameChars. Start-up: InitDeletion.
#pragma once

#include "util/pstr.h"

extern const char ForbiddenNameChars[16];

void InitDeletion();
bool IsValidName(const Str& name);
void DeleteMatching(const Str& pattern);
