// Plain ASCII text, the fast path of every name conversion, and word-at-a-time
// helpers for it: names are short and nearly always ASCII.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace nds {

// One OR over the bytes without an early exit, which the compiler vectorizes.
inline bool IsAscii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes of text as one word.
inline std::uint64_t LoadWord(const char* text) {
  std::uint64_t word = 0;
  std::memcpy(&word, text, 8);
  return word;
}

// The last n (fewer than 8) bytes of a text as one word, the rest of it zero;
// StoreTail puts them back. A fixed-size copy compiles to one load, so the
// tail goes byte by byte rather than through a copy of variable size.
inline std::uint64_t LoadTail(const char* text, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return word;
}

inline void StoreTail(char* text, std::uint64_t word, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(word >> (8 * i));
}

inline bool AsciiWord(std::uint64_t word) { return (word & kHighBits) == 0; }

// Lowers A to Z in each byte of a word of ASCII bytes. A byte plus 0x3F
// reaches the high bit from 'A' up, plus 0x25 from past 'Z'; no byte carries.
inline std::uint64_t LowerAsciiWord(std::uint64_t word) {
  const std::uint64_t fromA = word + 0x3F3F3F3F3F3F3F3Full;
  const std::uint64_t pastZ = word + 0x2525252525252525ull;
  return word | (((fromA & ~pastZ) & kHighBits) >> 2);
}

}  // namespace nds
