// This unit provides the target of a listed symbolic link, for the list's
// border. Globals: none. No start-up step.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

// The longest target read; a longer one is cut there.
constexpr size_t DosLinkTargetMax = 4095;

// The target of the symbolic link ref names, its bytes as the link holds
// them (at most DosLinkTargetMax), read through a descriptor of the link
// itself, opened in ref's directory without following it, while that
// directory (when ref knows it) and the entry (when ref is known) are the
// ones ref was made from. DosOk; 2 when the entry is gone, is another file
// or is no link.
uint16_t DosRefLinkTarget(const DosFileRef& ref, std::string& target);
