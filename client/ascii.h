// Whether a text is plain ASCII, the fast path of every name conversion.
#pragma once

#include <string_view>

namespace nds {

// One OR over the bytes without an early exit, which the compiler vectorizes:
// names are short and nearly always ASCII.
inline bool IsAscii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

}  // namespace nds
