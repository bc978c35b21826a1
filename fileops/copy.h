// This unit provides the copy engine: one file copied from the source to the
// destination directory with the overwrite question, a progress window and
// bar, a verify pass, and the error box on failure.
// Globals: AutoOverwrite, VerifyCopies, CopyBuffer. Start-up: InitCopyEngine.
#pragma once

#include <cstdint>

#include "util/pstr.h"

enum : uint8_t {
  CopyOk = 0,
  SameFile = 1,
  SourceOpenFailed = 2,
  DestCreateFailed = 3,
  CopyFailed = 4,
  OverwriteDeclined = 5,
};

constexpr int CopyBufferSize = 32000;

extern bool AutoOverwrite;
extern bool VerifyCopies;

void InitCopyEngine();
bool CopyEntry(int index, const Str& operation);
uint8_t CopyFile(const Str& source, const Str& dest, const Str& operation);
bool FileExists(const Str& path);
void AdvanceProgress(int32_t bytes);
