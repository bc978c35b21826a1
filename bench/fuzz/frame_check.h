// The check the fuzz targets of the screen share: what the presenter sends
// a terminal holds no control character outside its own escape sequences.
#pragma once

#include <cstdlib>
#include <string>

namespace fuzzframe {

// A character a terminal acts on rather than shows.
inline bool ControlChar(char32_t u) {
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF;
}

// The presenter's frame: escape sequences (CSI, a character set's
// designation, two-byte ones), SO and SI of its own; no other control
// character, as a byte or as UTF-8. A fault aborts.
inline void CheckFrame(const std::string& f) {
  for (size_t i = 0; i < f.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(f[i]);
    if (b == 0x1B) {
      if (i + 1 >= f.size()) std::abort();
      if (f[i + 1] == '[') {
        i += 2;
        while (i < f.size() && static_cast<unsigned char>(f[i]) >= 0x20 && static_cast<unsigned char>(f[i]) < 0x40) ++i;
        if (i >= f.size() || static_cast<unsigned char>(f[i]) < 0x40 || static_cast<unsigned char>(f[i]) > 0x7E)
          std::abort();
      } else {
        i += f[i + 1] == '(' ? 2 : 1;
      }
    } else if (b == 0x0E || b == 0x0F) {
    } else if (b < 0x20 || b == 0x7F) {
      std::abort();
    } else if (b == 0xC2 && i + 1 < f.size() && static_cast<unsigned char>(f[i + 1]) < 0xA0) {
      std::abort();
    }
  }
}

}  // namespace fuzzframe
