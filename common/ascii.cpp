/*
 * Applies the header's one-byte rules across whole texts, so folding never changes a text's
 * length.
 */
#include "common/ascii.h"

#include <algorithm>

namespace ascii {

std::string Lowered(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

std::string Uppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
  // Passing both ends makes unequal lengths compare false, so "abc" against "abcd" never reads
  // past the shorter text.
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

bool HasControl(std::string_view text) { return std::any_of(text.begin(), text.end(), IsControl); }

}  // namespace ascii
