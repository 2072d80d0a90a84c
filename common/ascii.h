// ASCII's letters and control bytes, for texts whose case a program folds
// without asking the locale (the archive's markers, LDAP's names, keywords
// and OIDs) and for the bytes that no console, log or archive line takes raw.
#pragma once

#include <string>
#include <string_view>

namespace ascii {

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// text with its letters A to Z made lower case; every other byte as it was.
std::string Lowered(std::string text);
// text with its letters a to z made upper case.
std::string Uppered(std::string_view text);

// Whether the texts are equal but for the case of letters A to Z.
bool EqualsIgnoringCase(std::string_view left, std::string_view right);

// A control byte: below 0x20, or 0x7F.
constexpr bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}
// Whether text holds a control byte.
bool HasControl(std::string_view text);

}  // namespace ascii
